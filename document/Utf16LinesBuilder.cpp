#include "Utf16LinesBuilder.h"

#include "MemoryAdvice.h"
#include "StoreUtf8.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Runs are written in chunks of at most this many units, so that the index
// can end a block near the size it builds blocks at, also inside a long line.
constexpr qsizetype ChunkUnits = LineIndex::BlockSizes().built / 4;

const char16_t *findBreakOrNul(const char16_t *p, const char16_t *end)
{
#if defined(__SSE2__)
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('\r')),
                                                       _mm_cmpeq_epi16(v, _mm_set1_epi16('\n'))),
                                          _mm_cmpeq_epi16(v, _mm_setzero_si128()));
        const unsigned mask = unsigned(_mm_movemask_epi8(hits));
        if (mask != 0)
            return p + std::countr_zero(mask) / 2;
    }
#endif
    while (p != end && *p != u'\r' && *p != u'\n' && *p != 0)
        ++p;
    return p;
}

} // namespace

Utf16LinesBuilder::Utf16LinesBuilder(qint64 expectedBytes)
    : m_room(TextBuffer::roomFor(expectedBytes))
{
    ensureRoom(expectedBytes);
}

void Utf16LinesBuilder::ensureRoom(qint64 bytes)
{
    const qint64 needed = m_room + m_size + bytes;
    if (needed <= m_store.size())
        return;
    const qint64 capacity = std::max(needed, m_store.size() + m_store.size() / 4);
    // Grown in place where the allocator can: a big block is remapped, not copied.
    m_store.reserve(capacity);
    m_store.resize(capacity);
    adviseHugePages(m_store.data(), m_store.size());
}

bool Utf16LinesBuilder::append(QStringView units)
{
    if (m_ended)
        return false;
    if (units.isEmpty())
        return true;
    m_seen += units.size();
    // At most three bytes a unit, and what was pending from the piece before.
    ensureRoom(units.size() * 3 + 4);
    const char16_t *p = units.utf16();
    const char16_t *const end = p + units.size();
    if (m_pendingBreak == Break::Cr && *p == u'\n') {
        m_pendingBreak = Break::CrLf;
        ++p;
    }
    while (p != end) {
        const char16_t c = *p;
        if (c != u'\r' && c != u'\n' && c != 0) {
            writePendingBreak();
            const char16_t *const stop = findBreakOrNul(p, end);
            writeRun(p, stop, stop == end);
            p = stop;
            continue;
        }
        writePendingHigh(p, p);
        writePendingBreak();
        if (c == 0) {
            m_ended = true;
            return false;
        }
        if (c == u'\n') {
            m_pendingBreak = Break::Lf;
            ++p;
        } else if (end - p >= 2 && p[1] == u'\n') {
            m_pendingBreak = Break::CrLf;
            p += 2;
        } else {
            m_pendingBreak = Break::Cr;
            ++p;
        }
    }
    return true;
}

void Utf16LinesBuilder::writeRun(const char16_t *p, const char16_t *stop, bool pieceEnds)
{
    writePendingHigh(p, stop);
    if (pieceEnds && p != stop && QChar::isHighSurrogate(stop[-1]))
        m_pendingHigh = *--stop;
    while (p != stop) {
        const char16_t *chunkEnd = stop - p > ChunkUnits ? p + ChunkUnits : stop;
        if (chunkEnd != stop && QChar::isHighSurrogate(chunkEnd[-1]))
            ++chunkEnd;  // a pair stays in one chunk
        char *const out = end();
        m_size += StoreUtf8::fromUtf16(QStringView(p, chunkEnd), out) - out;
        m_units += chunkEnd - p;
        m_index.reach(m_size, m_units);
        p = chunkEnd;
    }
}

// The high surrogate that ended the piece before: one character with a low
// one at p, where one is, otherwise a surrogate of its own.
void Utf16LinesBuilder::writePendingHigh(const char16_t *&p, const char16_t *stop)
{
    if (m_pendingHigh == 0)
        return;
    const char16_t units[2] = {m_pendingHigh, p != stop ? *p : char16_t(0)};
    const qsizetype count = QChar::isLowSurrogate(units[1]) ? 2 : 1;
    char *const out = end();
    m_size += StoreUtf8::fromUtf16(QStringView(units, count), out) - out;
    m_units += count;
    p += count - 1;
    m_pendingHigh = 0;
    m_index.reach(m_size, m_units);
}

void Utf16LinesBuilder::writePendingBreak()
{
    if (m_pendingBreak == Break::None)
        return;
    *end() = '\n';
    ++m_size;
    ++m_units;
    ++m_breaks;
    m_index.lineStart(m_size);
    m_index.reach(m_size, m_units);
    m_pendingBreak = Break::None;
}

TextLines Utf16LinesBuilder::finish()
{
    if (m_seen == 0)
        return TextLines();
    ensureRoom(4);
    if (!m_ended) {
        const char16_t *none = nullptr;
        writePendingHigh(none, none);
        if (m_pendingBreak == Break::CrLf && m_seen > 2)
            writePendingBreak();
    }
    const qsizetype count = m_breaks + 1;
    LineIndex index = m_index.finish(m_size, m_units);
    m_store.truncate(m_room + m_size);
    m_store.squeeze();
    return {TextBuffer::adopt(std::move(m_store), m_room, std::move(index)), count};
}
