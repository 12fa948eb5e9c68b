/*
 * Drops the pages of memory already used through madvise(), a few megabytes at a time behind a
 * moving reader, or at once for a given range.
 */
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

void releasePagesBehind(const char *&released, const char *reader)
{
    if (reader - released < bigBuffer)
        return;
    releasePages(const_cast<char *>(released), reader - released);
    // The page the reader stands in was not released and belongs to the next range: with 4096-byte
    // pages, a reader at 0x501234 puts released at 0x501000.
    released = reinterpret_cast<const char *>(std::uintptr_t(reader) & ~(pageSize() - 1));
}

void releasePages(void *data, qsizetype size)
{
#ifdef MADV_DONTNEED
    // Inward to whole pages: the bytes around them are still wanted.
    const std::uintptr_t mask = pageSize() - 1;
    const std::uintptr_t begin = (std::uintptr_t(data) + mask) & ~mask;
    const std::uintptr_t end = (std::uintptr_t(data) + std::uintptr_t(size)) & ~mask;
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}
