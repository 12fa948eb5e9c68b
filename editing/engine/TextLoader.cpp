#include "TextLoader.h"

#include "StoreUtf8.h"
#include "Utf8Blocks.h"
#include "Utf8Sequences.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Where the converted bytes go: over the input itself from `textStart` on, as
// long as they never overtake what is still to be read, else into a copy with
// room to spare. The bytes before textStart are left as they are.
class Output
{
public:
    Output(QByteArray &buffer, qsizetype textStart)
        : m_buffer(buffer)
        , m_textStart(textStart)
        , m_base(buffer.data() + textStart)
    {
    }

    qsizetype size() const { return m_size; }
    char *data() { return m_base; }
    char *end() { return m_base + m_size; }
    // Room for `count` more bytes without writing over the unread input from `readAt` on.
    void reserve(qsizetype count, const uchar *readAt, const uchar *inputEnd)
    {
        if (!m_inPlace || m_base + m_size + count <= reinterpret_cast<const char *>(readAt))
            return;
        m_copy = QByteArray(m_textStart + m_size + (inputEnd - readAt) * 3 + 16, Qt::Uninitialized);
        std::memcpy(m_copy.data() + m_textStart, m_base, size_t(m_size));
        m_base = m_copy.data() + m_textStart;
        m_inPlace = false;
    }
    void put(const void *bytes, qsizetype count)
    {
        std::memmove(m_base + m_size, bytes, size_t(count));
        m_size += count;
    }
    void put(char byte) { m_base[m_size++] = byte; }
    void advance(qsizetype count) { m_size += count; }
    // textStart bytes of no meaning, then the text.
    QByteArray take()
    {
        QByteArray result = m_inPlace ? std::move(m_buffer) : std::move(m_copy);
        result.truncate(m_textStart + m_size);
        return result;
    }

private:
    QByteArray &m_buffer;
    QByteArray m_copy;
    qsizetype m_textStart;
    char *m_base;
    qsizetype m_size = 0;
    bool m_inPlace = true;
};

// The first CR or NUL in [p, end), or end: the only bytes a line's text cannot hold as they are.
template<bool Simd>
const uchar *findCrOrNul(const uchar *p, const uchar *end)
{
#if defined(__SSE2__)
    if constexpr (Simd) {
        for (; end - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))))
                | unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
            if (found != 0)
                return p + std::countr_zero(found);
        }
    }
#endif
    while (p != end && *p != '\r' && *p != 0)
        ++p;
    return p;
}

// The first ill-formed sequence in [p, end), or end.
template<bool Simd>
const uchar *firstInvalid(const uchar *p, const uchar *end, ScanImplementation implementation)
{
    while (p != end) {
        const uchar *stop = end;
        if constexpr (Simd) {
            p = wellFormedUtf8Prefix(p, end, implementation);
            // The block check stopped at a fault, at the end or at what it cannot
            // check: a closer look past the block it stopped in, then blocks again.
            stop = end - p > 64 ? p + 64 : end;
        }
        while (p < stop) {
            if (*p < 0x80) {
                ++p;
                continue;
            }
            const int length = Utf8::wellFormedLengthAt(p, end);
            if (length < 0)
                return p;
            p += length;
        }
    }
    return end;
}

// Valid bytes [p, q) go to the output as they are; their lines are indexed.
template<bool Simd>
void copyValid(const uchar *p, const uchar *q, Output &out, LineIndex::Builder &index, qint64 &units)
{
    const qsizetype base = out.size();
    if (reinterpret_cast<const uchar *>(out.end()) == p)
        out.advance(q - p);  // nothing moved yet: the bytes are already where they belong
    else
        out.put(p, q - p);
    const uchar *const start = p;
#if defined(__SSE2__)
    if constexpr (Simd) {
        for (; q - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out.data() + base + (p - start)));
            for (unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))); lf != 0;
                 lf &= lf - 1)
                index.lineStart(base + (p - start) + std::countr_zero(lf) + 1);
        }
    }
#endif
    for (; p != q; ++p) {
        if (out.data()[base + (p - start)] == '\n')
            index.lineStart(base + (p - start) + 1);
    }
    units += StoreUtf8::unitsIn(QByteArrayView(out.data() + base, q - start),
                                Simd ? ScanImplementation::Best : ScanImplementation::Portable);
}

// UTF-8 bytes from `from` on to the store's form, where they lie from
// `textStart` (at most `from`) on: line breaks become '\n', each ill-formed
// sequence U+FFFD, the text ends at its first NUL, and the line index is built
// on the way. Whole blocks go by the fast path; what it leaves goes in pieces
// up to the next CR or NUL, each checked, copied and indexed in bulk.
template<bool Simd>
TextBuffer convertUtf8(QByteArray &buffer, qsizetype textStart, qsizetype from, ScanImplementation implementation)
{
    const uchar *p = reinterpret_cast<const uchar *>(buffer.constData()) + from;
    const uchar *const end = reinterpret_cast<const uchar *>(buffer.constData()) + buffer.size();
    if (p == end)
        return TextBuffer();
    // A final break ends the last line rather than starting one, except that a
    // final CR LF after some text leaves an empty last line. A final LF alone
    // is left out of the runs, to be dropped.
    const bool keepsFinalBreak = end - p > 2 && end[-2] == '\r' && end[-1] == '\n';
    const uchar *const runsEnd = end[-1] == '\n' ? end - 1 : end;
    // Pieces are no bigger than an index block, so a long line still gets blocks.
    constexpr qsizetype piece = LineIndex::BlockSizes().built;

    Output out(buffer, textStart);
    LineIndex::Builder index;
    qint64 units = 0;
    while (p < runsEnd) {
        if constexpr (Simd) {
            Utf8BlockCopy copy{p, out.end(), out.size(), units};
            copyUtf8Blocks(copy, runsEnd, index, implementation);
            out.advance(copy.out - out.end());
            p = copy.in;
            units = copy.units;
        }
        const uchar *const pieceEnd = runsEnd - p > piece ? Utf8::sequenceStartAround(p + piece, p) : runsEnd;
        const uchar *const stop = findCrOrNul<Simd>(p, pieceEnd);
        const uchar *const bad = firstInvalid<Simd>(p, stop, implementation);
        copyValid<Simd>(p, bad, out, index, units);
        p = bad;
        if (p != stop) {
            const int length = -Utf8::wellFormedLengthAt(p, stop);
            out.reserve(3, p + length, end);
            out.put(Utf8::replacementCharacter, 3);
            ++units;
            p += length;
        }
        index.reach(out.size(), units);
        if (p == stop && stop != pieceEnd) {
            if (*p == 0)
                break;
            // A CR, with the LF that may follow it.
            ++p;
            if (p != end && *p == '\n')
                ++p;
            if (p == end && !keepsFinalBreak)
                break;
            out.put('\n');
            index.lineStart(out.size());
            ++units;
            index.reach(out.size(), units);
        }
    }
    const qsizetype size = out.size();
    LineIndex built = index.finish(size, units);
    QByteArray bytes = out.take();
    bytes.squeeze();
    return TextBuffer::adopt(std::move(bytes), textStart, std::move(built));
}

TextBuffer convert(QByteArray &buffer, qsizetype textStart, qsizetype from, ScanImplementation implementation)
{
    return implementation == ScanImplementation::Portable
        ? convertUtf8<false>(buffer, textStart, from, implementation)
        : convertUtf8<true>(buffer, textStart, from, implementation);
}

} // namespace

TextBuffer TextLoader::fromUtf8(QByteArrayView bytes, ScanImplementation implementation)
{
    const qsizetype room = qsizetype(TextBuffer::roomFor(bytes.size()));
    QByteArray copy(room + bytes.size(), Qt::Uninitialized);
    std::memcpy(copy.data() + room, bytes.data(), size_t(bytes.size()));
    return convert(copy, room, room, implementation);
}

TextBuffer TextLoader::fromUtf8InPlace(QByteArray &&buffer, qsizetype textStart, qsizetype from,
                                       ScanImplementation implementation)
{
    QByteArray owned = std::move(buffer);
    from = std::clamp<qsizetype>(from, 0, owned.size());
    textStart = std::clamp<qsizetype>(textStart, 0, from);
    // Bytes shared with another owner are not ours to write over.
    if (!owned.isDetached())
        return fromUtf8(QByteArrayView(owned).sliced(from), implementation);
    return convert(owned, textStart, from, implementation);
}

bool TextLoader::isValidUtf8(QByteArrayView bytes, ScanImplementation implementation)
{
    const uchar *begin = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *end = begin + bytes.size();
    return (implementation == ScanImplementation::Portable ? firstInvalid<false>(begin, end, implementation)
                                                           : firstInvalid<true>(begin, end, implementation))
        == end;
}

namespace {

// Runs are written at most this many units at a time, so that the index can
// end a block near the size it builds blocks at, also inside a long line.
constexpr qsizetype StepUnits = LineIndex::BlockSizes().built / 4;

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

TextLoader::TextLoader(qint64 expectedBytes)
    : m_room(TextBuffer::roomFor(expectedBytes))
{
    // Its pages come in as the text reaches them.
    grow(m_room + expectedBytes);
}

TextLoader::TextLoader(QByteArray &&buffer, qsizetype textStart)
    : m_store(std::move(buffer))
    , m_inPlace(m_store.isDetached())
    , m_inputEnd(m_store.size())
    , m_room(std::clamp<qsizetype>(textStart, 0, m_store.size()))
{
    if (!m_inPlace) {
        m_input = std::move(m_store);
        m_store = QByteArray();
        grow(m_room + m_input.size());
    }
}

qsizetype TextLoader::roomBefore(qsizetype unread, qint64 bytes)
{
    if (!m_inPlace) {
        ensureRoom(bytes);
        return unread;
    }
    const qint64 textEnd = m_room + m_size;
    if (textEnd + bytes <= unread)
        return unread;
    // What the input left would add at the rate the text has grown over the
    // input so far, and a little more, so that this seldom happens twice.
    // Whole 16 bytes keep UTF-16 input aligned.
    const qint64 left = m_inputEnd - unread;
    const qint64 read = std::max<qint64>(1, unread - m_room);
    const qint64 shift = (std::max(textEnd + bytes - unread, (m_size - read) * left / read + left / 16 + 65536) + 15)
        & ~qint64(15);
    const qint64 oldSize = m_store.size();
    // Grown in place where the allocator can: a big block is remapped, not copied.
    m_store.reserve(oldSize + shift);
    m_store.resize(oldSize + shift);
    FreshMemory(m_store, m_store.data() + oldSize, shift).prepareAll();
    std::memmove(m_store.data() + unread + shift, m_store.constData() + unread, size_t(left));
    m_inputEnd += shift;
    return unread + shift;
}

void TextLoader::ensureRoom(qint64 bytes)
{
    const qint64 needed = m_room + m_size + bytes;
    if (needed > m_store.size())
        grow(needed);
    if (m_fresh)
        m_fresh->prepareBefore(m_store.constData() + needed);
}

void TextLoader::grow(qint64 needed)
{
    const qint64 capacity = std::max(needed, m_store.size() + m_store.size() / 4);
    const qint64 oldCapacity = m_store.size();
    // Grown in place where the allocator can: a big block is remapped, not copied.
    m_store.reserve(capacity);
    m_store.resize(capacity);
    // The room before the text is left untouched: it needs no memory until an edit.
    const qint64 freshFrom = std::max(oldCapacity, m_room);
    m_fresh.emplace(m_store, m_store.data() + freshFrom, capacity - freshFrom);
}

bool TextLoader::appendUtf16(QStringView units)
{
    if (m_ended)
        return false;
    if (units.isEmpty())
        return true;
    m_seen += units.size();
    // At most three bytes a unit, and what was pending from the piece before.
    if (!m_inPlace)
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
            if (m_pendingHigh == 0) {
                p = writeLines(p, end);
                if (*p == u'\r' || *p == u'\n' || *p == 0)
                    continue;
            }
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

char *TextLoader::runStart(qint64 bytes)
{
    if (!m_inPlace)
        ensureRoom(bytes + 1);
    writePendingBreak();
    return end();
}

void TextLoader::runWritten(qint64 bytes, qint64 units, qint64 breaks)
{
    m_index.lineStarts(breaks);
    m_size += bytes;
    m_units += units;
    m_seen += bytes;
    m_index.reach(m_size, m_units);
}

void TextLoader::lineBreak(bool crLf)
{
    if (!m_inPlace)
        ensureRoom(1);
    writePendingBreak();
    m_pendingBreak = crLf ? Break::CrLf : Break::Lf;
    m_seen += crLf ? 2 : 1;
}

void TextLoader::nul()
{
    if (!m_inPlace)
        ensureRoom(1);
    writePendingBreak();
    ++m_seen;
    m_ended = true;
}

void TextLoader::writeRun(const char16_t *p, const char16_t *stop, bool pieceEnds)
{
    writePendingHigh(p, stop);
    if (pieceEnds && p != stop && QChar::isHighSurrogate(stop[-1]))
        m_pendingHigh = *--stop;
    while (p != stop) {
        const char16_t *stepEnd = stop - p > StepUnits ? p + StepUnits : stop;
        if (stepEnd != stop && QChar::isHighSurrogate(stepEnd[-1]))
            ++stepEnd;  // a pair is written in one step
        char *const out = end();
        m_size += StoreUtf8::fromUtf16(QStringView(p, stepEnd), out) - out;
        m_units += stepEnd - p;
        m_index.reach(m_size, m_units);
        p = stepEnd;
    }
}

// Lines up to the first NUL or surrogate, or to the last units of the piece:
// a break among them is not the text's last, and is written at once.
const char16_t *TextLoader::writeLines(const char16_t *p, const char16_t *end)
{
    while (end - p >= 28) {
        const char16_t *const stepEnd = end - p > StepUnits + 16 ? p + StepUnits : end - 16;
        char *const out = this->end();
        const StoreUtf8::Utf16Lines written = StoreUtf8::fromUtf16Lines(QStringView(p, stepEnd), out);
        m_index.lineStarts(written.lineFeeds);
        m_size += written.out - out;
        m_units += written.in - p - written.carriageReturns;
        m_index.reach(m_size, m_units);
        const bool stopped = stepEnd - written.in >= 12;
        p = written.in;
        if (stopped)
            break;
    }
    return p;
}

// The high surrogate that ended the piece before: one character with a low
// one at p, where one is, otherwise a surrogate of its own.
void TextLoader::writePendingHigh(const char16_t *&p, const char16_t *stop)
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

void TextLoader::writePendingBreak()
{
    if (m_pendingBreak == Break::None)
        return;
    *end() = '\n';
    ++m_size;
    ++m_units;
    m_index.lineStart(m_size);
    m_index.reach(m_size, m_units);
    m_pendingBreak = Break::None;
}

TextBuffer TextLoader::finish()
{
    if (m_seen == 0)
        return TextBuffer();
    if (!m_inPlace || m_room + m_size + 4 > m_store.size())
        ensureRoom(4);
    if (!m_ended) {
        const char16_t *none = nullptr;
        writePendingHigh(none, none);
        if (m_pendingBreak == Break::CrLf && m_seen > 2)
            writePendingBreak();
    }
    LineIndex index = m_index.finish(m_size, m_units);
    m_store.truncate(m_room + m_size);
    m_store.squeeze();
    return TextBuffer::adopt(std::move(m_store), m_room, std::move(index));
}
