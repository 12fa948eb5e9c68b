#include "MemoryAdvice.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr qsizetype bigBuffer = qsizetype(4) << 20;

std::uintptr_t pageSize()
{
    static const std::uintptr_t size = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void adviseHugePages(void *data, qsizetype size)
{
#ifdef MADV_HUGEPAGE
    if (size < bigBuffer)
        return;
    // Outward to whole pages: buffers this big are mappings of their own.
    const std::uintptr_t mask = pageSize() - 1;
    const std::uintptr_t begin = std::uintptr_t(data) & ~mask;
    const std::uintptr_t end = (std::uintptr_t(data) + std::uintptr_t(size) + mask) & ~mask;
    ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

void releasePagesBehind(const char *&released, const char *reader)
{
#ifdef MADV_DONTNEED
    if (reader - released < bigBuffer)
        return;
    // Inward to whole pages: the bytes around them are still wanted.
    const std::uintptr_t mask = pageSize() - 1;
    const std::uintptr_t begin = (std::uintptr_t(released) + mask) & ~mask;
    const std::uintptr_t end = std::uintptr_t(reader) & ~mask;
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
    released = reinterpret_cast<const char *>(end);
#else
    Q_UNUSED(released);
    Q_UNUSED(reader);
#endif
}
