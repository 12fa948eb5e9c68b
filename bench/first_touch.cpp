// What the first write to fresh memory costs in a fresh process, as the
// editor meets it: with the kernel's small pages, with transparent huge
// pages asked for (MADV_HUGEPAGE), and as the editor advises it (adviseFreshMemory:
// its own measurement, then the pages it chose). Each figure comes from a
// process of its own, started after the memory freed before it has been left
// alone for a while: a machine that hands freed memory back to its host does
// so only after a few seconds, and memory freed just before is still backed.
// Usage: first_touch [ROUNDS [REST-SECONDS]]
#include "FreshMemory.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

enum Kind { Small, Huge, Editor, KindCount };
const char *const kindNames[] = {"4 KiB", "huge (madvise)", "the editor's choice"};

// In the child: maps and writes `size` bytes, prints the milliseconds and, for
// the editor, the kind its next buffer would get.
int touch(size_t size, Kind kind)
{
    const auto start = std::chrono::steady_clock::now();
    if (kind == Editor) {
        // A buffer as the editor has them: a block of the allocator's, mapped on its own.
        QByteArray buffer(qsizetype(size), Qt::Uninitialized);
        char *const bytes = buffer.data();
        FreshMemory fresh(buffer, bytes, qsizetype(size));
        constexpr size_t step = size_t(1) << 20;
        for (size_t done = 0; done < size; done += step) {
            fresh.prepareBefore(bytes + done + step);
            std::memset(bytes + done, 1, std::min(step, size - done));
        }
    } else {
        auto *bytes = static_cast<char *>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (bytes == MAP_FAILED)
            return 1;
        madvise(bytes, size, kind == Huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
        std::memset(bytes, 1, size);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f %d\n", ms, kind == Editor ? int(FreshMemory::nextBufferHuge()) : -1);
    return 0;
}

struct Result
{
    double ms = 0;
    int huge = -1;
};

Result runChild(const char *self, size_t size, Kind kind)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        const std::string sizeText = std::to_string(size);
        const std::string kindText = std::to_string(int(kind));
        execl(self, self, "--child", sizeText.c_str(), kindText.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    char line[64] = {};
    const ssize_t got = read(pipeEnds[0], line, sizeof line - 1);
    close(pipeEnds[0]);
    waitpid(pid, nullptr, 0);
    Result result;
    if (got <= 0 || std::sscanf(line, "%lf %d", &result.ms, &result.huge) != 2)
        std::exit(1);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return touch(size_t(std::strtoull(argv[2], nullptr, 10)), Kind(std::atoi(argv[3])));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int rest = argc > 2 ? std::max(0, std::atoi(argv[2])) : 10;
    const size_t mib = size_t(1) << 20;
    std::printf("fresh processes, %d s of rest before each; ms\n", rest);
    std::printf("%6s | %-20s | %s\n", "MB", "pages", "rounds, then the median");
    for (const size_t size : {100 * mib, 1024 * mib}) {
        std::vector<double> times[KindCount];
        std::string chosen;
        for (int round = 0; round < rounds; ++round) {
            // Each round in another order, so that no kind always follows the same one.
            for (int k = 0; k < KindCount; ++k) {
                const Kind kind = Kind((k + round) % KindCount);
                std::this_thread::sleep_for(std::chrono::seconds(rest));
                const Result result = runChild(argv[0], size, kind);
                times[kind].push_back(result.ms);
                if (kind == Editor)
                    chosen += result.huge == 1 ? 'H' : 's';
            }
        }
        for (int kind = 0; kind < KindCount; ++kind) {
            std::printf("%6zu | %-20s |", size / mib, kindNames[kind]);
            for (const double ms : times[kind])
                std::printf(" %7.1f", ms);
            std::sort(times[kind].begin(), times[kind].end());
            std::printf(" | %7.1f", times[kind][times[kind].size() / 2]);
            if (kind == Editor)
                std::printf("  (the kind it ended on: %s; s small, H huge)", chosen.c_str());
            std::printf("\n");
        }
    }
    return 0;
}
