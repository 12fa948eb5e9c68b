// The least opening a file can cost: a fresh process reads it into freshly
// mapped memory and counts its line feeds. Prints the count. With `huge`, the
// memory is asked for in transparent huge pages (MADV_HUGEPAGE), otherwise in
// the kernel's small pages (MADV_NOHUGEPAGE).
// Usage: open_floor FILE [small|huge]
#include <emmintrin.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "small") != 0 && std::strcmp(argv[2], "huge") != 0)) {
        std::fprintf(stderr, "usage: %s FILE [small|huge]\n", argv[0]);
        return 2;
    }
    const bool huge = argc == 3 && std::strcmp(argv[2], "huge") == 0;
    const int file = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (file < 0 || fstat(file, &status) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t size = size_t(status.st_size);
    auto *bytes = static_cast<char *>(
        mmap(nullptr, size + 16, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (bytes == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    madvise(bytes, size + 16, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    for (size_t done = 0; done < size;) {
        const ssize_t got = read(file, bytes + done, size - done);
        if (got <= 0) {
            std::perror("read");
            return 1;
        }
        done += size_t(got);
    }
    long long lines = 0;
    const __m128i lineFeed = _mm_set1_epi8('\n');
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        lines += __builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lineFeed))));
    }
    for (; i < size; ++i)
        lines += bytes[i] == '\n';
    std::printf("%lld\n", lines);
    return 0;
}
