// What the first touch of fresh memory costs, with 4 KiB pages and with
// transparent huge pages asked for (MADV_HUGEPAGE): the editor asks for them
// for the memory its text lives in, and this shows whether that pays here.
// Usage: first_touch [RUNS]
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const size_t mib = size_t(1) << 20;
    std::printf("%8s | %-14s | %9s | %9s | %9s\n", "MB", "pages", "min ms", "median ms", "max ms");
    for (const size_t size : {1 * mib, 10 * mib, 100 * mib, 1024 * mib}) {
        for (const bool huge : {false, true}) {
            std::vector<double> times;
            for (int run = 0; run < runs; ++run) {
                const auto start = std::chrono::steady_clock::now();
                auto *bytes = static_cast<char *>(
                    mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
                if (bytes == MAP_FAILED)
                    return 1;
                if (huge)
                    madvise(bytes, size, MADV_HUGEPAGE);
                std::memset(bytes, 1, size);
                times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                munmap(bytes, size);
            }
            std::sort(times.begin(), times.end());
            std::printf("%8zu | %-14s | %9.1f | %9.1f | %9.1f\n", size / mib, huge ? "huge (madvise)" : "4 KiB",
                        times.front(), times[times.size() / 2], times.back());
        }
    }
    return 0;
}
