#include "FreshMemory.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr qsizetype bigBuffer = qsizetype(4) << 20;
// A slice is one huge page: the unit the kernel backs a huge-page fault with.
constexpr std::uintptr_t slice = std::uintptr_t(2) << 20;
// The other kind is timed after this many slices, then after twice as many each time.
constexpr int firstPause = 16;
constexpr int longestPause = 1 << 9;
// Less than clearing a slice's bytes takes anywhere: pages that were there already.
constexpr qint64 leastSliceNs = 20000;

std::uintptr_t smallPage()
{
    static const std::uintptr_t size = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    return size;
}

// Writes a byte in every small page of [begin, end), which brings the page in.
// A write, not a read: reading fresh memory first maps the zero page, and the
// write after it would fault a second time.
void touch(char *begin, char *end)
{
    for (char *p = begin; p < end; p += smallPage())
        *static_cast<volatile char *>(p) = 0;
}

// What a slice of each kind cost when last timed, and when to time the one
// that lost again. One per process: the kernel's memory is shared by all buffers.
class SliceCosts
{
public:
    static SliceCosts &instance()
    {
        static SliceCosts costs;
        return costs;
    }

    // The kind a buffer's next slice gets: small pages first, then a huge
    // page, then whichever cost less, except that now and then the other.
    bool sliceHuge() const
    {
        if (m_fixed >= 0)
            return m_fixed == 1;
        if (m_ns[0] < 0 || m_ns[1] < 0)
            return m_ns[0] >= 0;
        return m_untilOther == 0 ? !hugeWins() : hugeWins();
    }

    // What a new buffer is advised to get, before its slices are timed.
    bool huge() const { return m_fixed >= 0 ? m_fixed == 1 : hugeWins(); }

    // A slice of that kind came in, taking ns (or -1 when it was no fair measure).
    void timed(bool huge, qint64 ns)
    {
        if (m_fixed >= 0 || ns < leastSliceNs)
            return;
        const bool bothKnown = m_ns[0] >= 0 && m_ns[1] >= 0;
        m_ns[huge] = ns;
        if (!bothKnown)
            return;
        if (m_untilOther > 0) {
            --m_untilOther;
            return;
        }
        // The other kind was timed on one of the buffer's own slices: next
        // time later, whether it won or lost, as a slice that wins may be one
        // of the few still backed, and the slices after it turn the choice back.
        m_untilOther = m_pause;
        m_pause = std::min(m_pause * 2, longestPause);
    }

private:
    SliceCosts()
    {
        const QByteArray fixed = qgetenv("QUORVEL_FRESH_PAGES");
        if (fixed == "small" || fixed == "huge")
            m_fixed = fixed == "huge" ? 1 : 0;
    }

    qint64 m_ns[2] = {-1, -1};  // small, huge
    bool hugeWins() const { return m_ns[1] >= 0 && m_ns[0] >= 0 && m_ns[1] < m_ns[0]; }

    int m_pause = firstPause * 2;
    int m_untilOther = firstPause;
    int m_fixed = -1;
};

} // namespace

FreshMemory::FreshMemory(QByteArray &array, void *begin, qsizetype size)
    : FreshMemory(array.data_ptr().d_ptr(), begin, size)
{
}

FreshMemory::FreshMemory(QString &string, void *begin, qsizetype size)
    : FreshMemory(string.data_ptr().d_ptr(), begin, size)
{
}

FreshMemory::FreshMemory(const void *block, void *begin, qsizetype size)
    : m_begin(static_cast<char *>(begin))
    , m_size(std::max<qsizetype>(size, 0))
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    // A block glibc mapped on its own starts a page with its 16-byte header
    // and ends where its usable size says: the whole mapping.
    if (block && m_size >= bigBuffer && (std::uintptr_t(block) - 16) % smallPage() == 0) {
        m_block = static_cast<char *>(const_cast<void *>(block)) - 16;
        m_blockSize = qsizetype(::malloc_usable_size(const_cast<void *>(block))) + 16;
    }
#else
    Q_UNUSED(block);
#endif
    if (!m_block) {
        m_prepared = m_size;
        return;
    }
    m_huge = SliceCosts::instance().huge();
    advise(m_huge);
}

void FreshMemory::advise(bool huge)
{
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    // Small pages are asked for too, where the system gives huge ones unasked.
    ::madvise(m_block, size_t(m_blockSize), huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    Q_UNUSED(huge);
#endif
}

bool FreshMemory::nextBufferHuge()
{
    return SliceCosts::instance().huge();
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
    const std::uintptr_t bufferBegin = std::uintptr_t(m_begin);
    const std::uintptr_t bufferEnd = bufferBegin + std::uintptr_t(m_size);
    std::uintptr_t at = bufferBegin + std::uintptr_t(m_prepared);
    // Up to the end of the slice `end` falls in.
    const std::uintptr_t stop = std::min(bufferEnd, (bufferBegin + std::uintptr_t(end) + slice - 1) & ~(slice - 1));
    while (at < stop) {
        const std::uintptr_t sliceBegin = at & ~(slice - 1);
        const std::uintptr_t sliceEnd = std::min(sliceBegin + slice, bufferEnd);
        // Only a whole slice that starts untouched is a fair measure, and only
        // such a slice is worth advice of its own: the whole block gets it.
        const bool whole = at == sliceBegin && sliceEnd == sliceBegin + slice;
        const bool huge = whole ? costs.sliceHuge() : m_huge;
        if (huge != m_huge) {
            m_huge = huge;
            advise(m_huge);
        }
        QElapsedTimer timer;
        timer.start();
        touch(reinterpret_cast<char *>(at), reinterpret_cast<char *>(sliceEnd));
        if (whole)
            costs.timed(huge, timer.nsecsElapsed());
        at = sliceEnd;
    }
    m_prepared = qsizetype(stop - bufferBegin);
}
