#include "FreshMemory.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr qsizetype bigBuffer = qsizetype(4) << 20;
// A slice is one huge page: the unit the kernel backs a huge-page fault with.
constexpr std::uintptr_t slice = std::uintptr_t(2) << 20;
// Less than clearing a slice's bytes takes anywhere.
constexpr qint64 leastSliceNs = 20000;
// The kind that lost is tried again after this many slices, then twice as many each time it loses again.
constexpr int firstPause = 16;
// Beyond this many slices, the kind that lost is tried no less often.
constexpr int longestPause = 1 << 9;

std::uintptr_t smallPage()
{
    static const std::uintptr_t size = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    return size;
}

// What one slice of each kind cost when last timed, and when to try again
// the one that lost. One per process: the kernel's memory is shared by all buffers.
class SliceCosts
{
public:
    bool nextHuge() const
    {
        if (m_fixed >= 0)
            return m_fixed == 1;
        // Both are timed first, small pages first.
        if (m_ns[0] < 0 || m_ns[1] < 0)
            return m_ns[0] >= 0;
        const bool hugeWins = m_ns[1] < m_ns[0];
        return m_untilRetry == 0 ? !hugeWins : hugeWins;
    }

    void timed(bool huge, qint64 ns)
    {
        if (m_fixed >= 0)
            return;
        const bool bothKnown = m_ns[0] >= 0 && m_ns[1] >= 0;
        const bool retry = bothKnown && m_untilRetry == 0;
        m_ns[huge] = ns;
        if (!retry) {
            if (m_untilRetry > 0 && bothKnown)
                --m_untilRetry;
            return;
        }
        // A retry that lost waits twice as long for the next one; one that won
        // makes its kind the choice, and the other is tried again soon.
        m_pause = ns <= m_ns[!huge] ? firstPause : std::min(m_pause * 2, longestPause);
        m_untilRetry = m_pause;
    }

    static SliceCosts &instance()
    {
        static SliceCosts costs;
        return costs;
    }

private:
    SliceCosts()
    {
        const QByteArray fixed = qgetenv("QUORVEL_FRESH_PAGES");
        if (fixed == "small" || fixed == "huge")
            m_fixed = fixed == "huge" ? 1 : 0;
    }

    qint64 m_ns[2] = {-1, -1};  // small, huge
    int m_pause = firstPause;
    int m_untilRetry = firstPause;
    int m_fixed = -1;
};

// Writes a byte in every small page of [begin, end), which brings the page in.
// A write, not a read: reading fresh memory first maps the zero page, and the
// write after it would fault a second time.
void touch(char *begin, char *end)
{
    for (char *p = begin; p < end; p += smallPage())
        *static_cast<volatile char *>(p) = 0;
}

} // namespace

FreshMemory::FreshMemory(void *begin, qsizetype size)
    : m_begin(static_cast<char *>(begin))
    , m_size(std::max<qsizetype>(size, 0))
{
    // Small buffers come from the allocator's own pages, which may be in use.
    if (m_size < bigBuffer)
        m_prepared = m_size;
}

bool FreshMemory::nextSliceHuge()
{
    return SliceCosts::instance().nextHuge();
}

void FreshMemory::copy(void *to, const void *from, qsizetype count)
{
    // A step that stays in the cache between its pages coming in and the copy.
    constexpr qsizetype step = qsizetype(1) << 20;
    char *out = static_cast<char *>(to);
    const char *in = static_cast<const char *>(from);
    for (qsizetype done = 0; done < count;) {
        const qsizetype n = std::min(step, count - done);
        prepareBefore(out + done + n);
        std::memcpy(out + done, in + done, size_t(n));
        done += n;
    }
}

void FreshMemory::prepareBefore(const void *endPointer)
{
    const qsizetype end = std::clamp<qsizetype>(static_cast<const char *>(endPointer) - m_begin, 0, m_size);
    if (end <= m_prepared)
        return;
    SliceCosts &costs = SliceCosts::instance();
    // Whole slices, and the parts of the first and the last that the buffer holds.
    const std::uintptr_t bufferBegin = std::uintptr_t(m_begin);
    const std::uintptr_t bufferEnd = bufferBegin + std::uintptr_t(m_size);
    std::uintptr_t at = bufferBegin + std::uintptr_t(m_prepared);
    const std::uintptr_t stop = std::min(bufferEnd, ((bufferBegin + std::uintptr_t(end)) + slice - 1) & ~(slice - 1));
    while (at < stop) {
        const std::uintptr_t sliceBegin = at & ~(slice - 1);
        const std::uintptr_t sliceEnd = std::min(sliceBegin + slice, bufferEnd);
        const bool whole = sliceBegin >= bufferBegin && sliceEnd == sliceBegin + slice;
        const bool huge = whole && costs.nextHuge();
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
        // Outward to small pages: a buffer this big is a mapping of its own.
        const std::uintptr_t adviseBegin = std::max(sliceBegin, bufferBegin & ~(smallPage() - 1));
        const std::uintptr_t adviseEnd = (sliceEnd + smallPage() - 1) & ~(smallPage() - 1);
        ::madvise(reinterpret_cast<void *>(adviseBegin), adviseEnd - adviseBegin, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
        QElapsedTimer timer;
        timer.start();
        touch(reinterpret_cast<char *>(at), reinterpret_cast<char *>(sliceEnd));
        // Only a whole slice that started untouched is a fair measure, and
        // one quicker than clearing its bytes held pages already.
        const qint64 ns = timer.nsecsElapsed();
        if (whole && at == sliceBegin && ns >= leastSliceNs)
            costs.timed(huge, ns);
        at = sliceEnd;
    }
    m_prepared = qsizetype(stop - bufferBegin);
}
