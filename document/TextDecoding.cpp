#include "TextDecoding.h"

#include "ByteOrderMark.h"
#include "LegacyTextDecoder.h"
#include "LineIndex.h"
#include "MemoryAdvice.h"
#include "StoreUtf8.h"
#include "Utf16LinesBuilder.h"
#include "Utf8Blocks.h"

#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Implementation = ScanImplementation;

// The length of the well-formed UTF-8 sequence at p (2 to 4 bytes), or minus
// the length of its maximal ill-formed part (1 to 3 bytes): overlong forms,
// encoded surrogates, values above U+10FFFF, stray and cut sequences.
int sequenceAt(const uchar *p, const uchar *end)
{
    const auto continues = [](uchar c) { return (c & 0xC0) == 0x80; };
    const uchar b = p[0];
    const qsizetype left = end - p;
    if (b < 0xC2)
        return -1;
    if (b < 0xE0)
        return left >= 2 && continues(p[1]) ? 2 : -1;
    if (b < 0xF0) {
        const uchar low = b == 0xE0 ? 0xA0 : 0x80;
        const uchar high = b == 0xED ? 0x9F : 0xBF;
        if (left < 2 || p[1] < low || p[1] > high)
            return -1;
        return left >= 3 && continues(p[2]) ? 3 : -2;
    }
    if (b < 0xF5) {
        const uchar low = b == 0xF0 ? 0x90 : 0x80;
        const uchar high = b == 0xF4 ? 0x8F : 0xBF;
        if (left < 2 || p[1] < low || p[1] > high)
            return -1;
        if (left < 3 || !continues(p[2]))
            return -2;
        return left >= 4 && continues(p[3]) ? 4 : -3;
    }
    return -1;
}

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
const uchar *firstInvalid(const uchar *p, const uchar *end, Implementation implementation)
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
            const int length = sequenceAt(p, end);
            if (length < 0)
                return p;
            p += length;
        }
    }
    return end;
}

// Valid bytes [p, q) go to the output as they are; their lines are indexed.
template<bool Simd>
void copyValid(const uchar *p, const uchar *q, Output &out, LineIndex::Builder &index, qint64 &units,
               qsizetype &breaks)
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
                 lf &= lf - 1) {
                index.lineStart(base + (p - start) + std::countr_zero(lf) + 1);
                ++breaks;
            }
        }
    }
#endif
    for (; p != q; ++p) {
        if (out.data()[base + (p - start)] == '\n') {
            index.lineStart(base + (p - start) + 1);
            ++breaks;
        }
    }
    units += StoreUtf8::unitsIn(QByteArrayView(out.data() + base, q - start),
                                Simd ? Implementation::Best : Implementation::Portable);
}

// UTF-8 bytes from `from` on to the store's form, where they lie from
// `textStart` (at most `from`) on: line breaks become '\n', each ill-formed
// sequence U+FFFD, the text ends at its first NUL, and the line index is built
// on the way. Whole blocks go by the fast path; what it leaves goes in pieces
// up to the next CR or NUL, each checked, copied and indexed in bulk.
template<bool Simd>
TextLines convertUtf8(QByteArray &buffer, qsizetype textStart, qsizetype from, Implementation implementation)
{
    const uchar *p = reinterpret_cast<const uchar *>(buffer.constData()) + from;
    const uchar *const end = reinterpret_cast<const uchar *>(buffer.constData()) + buffer.size();
    if (p == end)
        return TextLines();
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
    qsizetype breaks = 0;
    while (p < runsEnd) {
        if constexpr (Simd) {
            Utf8BlockCopy copy{p, out.end(), out.size(), units, breaks};
            copyUtf8Blocks(copy, runsEnd, index, implementation);
            out.advance(copy.out - out.end());
            p = copy.in;
            units = copy.units;
            breaks = copy.breaks;
        }
        const uchar *const pieceEnd = runsEnd - p > piece ? sequenceStartAround(p + piece, p) : runsEnd;
        const uchar *const stop = findCrOrNul<Simd>(p, pieceEnd);
        const uchar *const bad = firstInvalid<Simd>(p, stop, implementation);
        copyValid<Simd>(p, bad, out, index, units, breaks);
        p = bad;
        if (p != stop) {
            const int length = -sequenceAt(p, stop);
            out.reserve(3, p + length, end);
            out.put("\xEF\xBF\xBD", 3);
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
            ++breaks;
            ++units;
            index.reach(out.size(), units);
        }
    }
    const qsizetype size = out.size();
    LineIndex built = index.finish(size, units);
    QByteArray bytes = out.take();
    bytes.squeeze();
    return {TextBuffer::adopt(std::move(bytes), textStart, std::move(built)), breaks + 1};
}

TextLines convert(QByteArray &buffer, qsizetype textStart, qsizetype from, Implementation implementation)
{
    return implementation == Implementation::Portable
        ? convertUtf8<false>(buffer, textStart, from, implementation)
        : convertUtf8<true>(buffer, textStart, from, implementation);
}

// UTF-16 of either order to lines, a piece at a time.
TextLines decodeUtf16Lines(QByteArrayView bytes, bool bigEndian, LegacyTextDecoder::Input input)
{
    const qsizetype pieceUnits = qMin(LegacyTextDecoder::DefaultPieceSize, bytes.size() / 2 + 1);
    Utf16LinesBuilder lines(bytes.size());
    std::unique_ptr<char16_t[]> piece(new char16_t[pieceUnits]);
    const char *released = bytes.data();
    for (qsizetype from = 0; bytes.size() - from >= 2; from += pieceUnits * 2) {
        const QByteArrayView slice = bytes.sliced(from, qMin(pieceUnits * 2, bytes.size() - from));
        decodeUtf16(slice, bigEndian, piece.get());
        if (!lines.append(QStringView(piece.get(), slice.size() / 2)))
            break;
        if (input == LegacyTextDecoder::Input::Released)
            releasePagesBehind(released, slice.data() + slice.size());
    }
    return lines.finish();
}

// The file's bytes are `bytes`; an owner holds them from ownerStart on.
TextLines decode(QByteArrayView bytes, const DefaultEncoding &fallback, QByteArray *owner, qsizetype ownerStart,
                 Implementation implementation)
{
    // Only an owner of unshared bytes may have them converted where they lie.
    if (owner && !owner->isDetached())
        owner = nullptr;
    const auto convertUtf8From = [&](qsizetype from) {
        if (owner)
            return convert(*owner, ownerStart, ownerStart + from, implementation);
        const qsizetype size = bytes.size() - from;
        const qsizetype room = qsizetype(TextBuffer::roomFor(size));
        QByteArray copy(room + size, Qt::Uninitialized);
        std::memcpy(copy.data() + room, bytes.data() + from, size_t(size));
        return convert(copy, room, room, implementation);
    };
    const auto release = [owner] {
        if (owner)
            *owner = QByteArray();
    };

    // What is converted from bytes an owner holds need not stay in memory.
    const auto input = owner ? LegacyTextDecoder::Input::Released : LegacyTextDecoder::Input::Kept;
    const DetectedMark mark = detectByteOrderMark(bytes);
    const QByteArrayView rest = bytes.sliced(mark.size);
    TextLines lines;
    switch (mark.mark) {
    case ByteOrderMark::Utf8:
        return convertUtf8From(mark.size);
    case ByteOrderMark::Utf16Le:
    case ByteOrderMark::Utf16Be:
        lines = decodeUtf16Lines(rest, mark.mark == ByteOrderMark::Utf16Be, input);
        break;
    case ByteOrderMark::None:
        // Only UTF-8 without a flaw counts as UTF-8; anything else is a legacy file.
        if (fallback.kind() == DefaultEncoding::Kind::Utf8WithFallback && isValidUtf8(rest, implementation))
            return convertUtf8From(0);
        lines = LegacyTextDecoder(fallback.icuName()).decode(rest, input);
        break;
    }
    release();
    return lines;
}

} // namespace

bool isValidUtf8(QByteArrayView bytes, Implementation implementation)
{
    const uchar *begin = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *end = begin + bytes.size();
    return (implementation == Implementation::Portable ? firstInvalid<false>(begin, end, implementation)
                                                       : firstInvalid<true>(begin, end, implementation))
        == end;
}

TextLines decodeText(QByteArrayView bytes, const DefaultEncoding &fallback, Implementation implementation)
{
    return decode(bytes, fallback, nullptr, 0, implementation);
}

TextLines decodeOwnedText(QByteArray &&bytes, qsizetype start, const DefaultEncoding &fallback,
                          Implementation implementation)
{
    QByteArray owned = std::move(bytes);
    return decode(QByteArrayView(owned).sliced(start), fallback, &owned, start, implementation);
}
