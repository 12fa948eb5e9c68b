/*
 * Counts, walks and converts text between UTF-8, as the store keeps it, and UTF-16. The scans take
 * sixteen bytes or eight units at a time where SSE2 is there, and a scalar loop does the rest.
 * Counting credits a sequence's units to its first byte, so a vector may end inside a character.
 * Conversion to UTF-8 picks an SSSE3 routine at run time if the processor has it, and that one
 * hands its tail to the generic routine; fromUtf16Lines() instead returns where it stopped and
 * leaves the rest to its caller. The pointer-based converters do not check for room.
 */
#include "StoreUtf8.h"

#include "Sse2Vector.h"
#include "Utf8Sequences.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <tmmintrin.h>
#endif

namespace StoreUtf8 {

namespace {

#if defined(__SSE2__)
// The unit counting of the loader's block scans, at the compiler's own level.
namespace sse2 {
using V = Sse2Vector;
#define KERNEL
#include "Utf16UnitsKernel.inc"
#undef KERNEL
}
#endif

// Each byte is judged alone: a lead byte counts for its whole sequence and a continuation byte for
// nothing, so the range may start or end inside a character.
inline qsizetype unitsPortable(const uchar *p, const uchar *end)
{
    qsizetype units = 0;
    for (; p != end; ++p)
        units += Utf8::unitsStartedBy(*p);
    return units;
}

} // namespace

qsizetype unitsIn(QByteArrayView bytes, ScanImplementation implementation)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    qsizetype units = 0;
#if defined(__SSE2__)
    if (implementation != ScanImplementation::Portable) {
        sse2::UnitCounter counter(0);
        for (; end - p >= 16; p += 16)
            counter.add(sse2::unitsPerByte(Sse2Vector::load(p)));
        units = counter.total();
    }
#else
    Q_UNUSED(implementation);
#endif
    return units + unitsPortable(p, end);
}

qsizetype lineBreaksIn(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    qsizetype breaks = 0;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        __m128i counts = _mm_setzero_si128();
        // A match is 0xFF, that is -1, so subtracting it adds one to that byte's counter. After
        // 255 rounds a counter may be full, and one more match would wrap it to 0; hence a sum
        // every 255 * 16 = 4080 bytes.
        for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lineFeed));
        }
        breaks += Sse2Vector::sum(counts);
    }
#endif
    for (; p != end; ++p)
        breaks += *p == '\n';
    return breaks;
}

Counts countsIn(QByteArrayView bytes)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    Counts counts;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        __m128i units = _mm_setzero_si128();
        __m128i breaks = _mm_setzero_si128();
        // Half the rounds of lineBreaksIn(), because a four-byte lead counts as two units: 127 * 2
        // = 254 still fits a byte, 128 * 2 would wrap to 0.
        for (int round = 0; round < 127 && end - p >= 16; ++round, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            units = _mm_add_epi8(units, sse2::unitsPerByte(v));
            breaks = _mm_sub_epi8(breaks, _mm_cmpeq_epi8(v, lineFeed));
        }
        counts.units += Sse2Vector::sum(units);
        counts.breaks += Sse2Vector::sum(breaks);
    }
#endif
    counts.units += unitsPortable(p, end);
    for (; p != end; ++p)
        counts.breaks += *p == '\n';
    return counts;
}

// Finds the byte where the given number of units ends, counting the line breaks passed. If the
// text has fewer units, the walk stops at its end with walk.units short of the request.
Walk walkUnits(QByteArrayView bytes, qsizetype units)
{
    const uchar *const begin = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = begin + bytes.size();
    const uchar *p = begin;
    Walk walk;
#if defined(__SSE2__)
    // Whole vectors while more units are wanted than they hold.
    const __m128i lineFeed = _mm_set1_epi8('\n');
    __m128i breaks = _mm_setzero_si128();
    int rounds = 0;
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int vectorUnits = Sse2Vector::sum(sse2::unitsPerByte(v));
        // A vector holding as many units as are still wanted, or more, is left to the loop below,
        // which goes by whole characters and so finds the exact byte.
        if (vectorUnits >= units - walk.units)
            break;
        walk.units += vectorUnits;
        breaks = _mm_sub_epi8(breaks, _mm_cmpeq_epi8(v, lineFeed));
        p += 16;
        if (++rounds == 255) {
            walk.breaks += Sse2Vector::sum(breaks);
            breaks = _mm_setzero_si128();
            rounds = 0;
        }
    }
    walk.breaks += Sse2Vector::sum(breaks);
    // A vector may have ended inside a sequence: step over its continuation bytes.
    while (p != end && p != begin && Utf8::isContinuation(*p))
        ++p;
#endif
    while (walk.units < units && p < end) {
        const int length = Utf8::sequenceLength(*p);
        if (length == 4) {
            // Only the first half of a pair is wanted, so the walk stops before its four bytes.
            // For "a" and then an emoji with units = 2, it returns byte 1, units 1 and insidePair
            // set.
            if (units - walk.units == 1) {
                walk.insidePair = true;
                break;
            }
            walk.units += 2;
        } else {
            ++walk.units;
            walk.breaks += *p == '\n';
        }
        p += length;
    }
    walk.byte = std::min(p, end) - begin;
    return walk;
}

// Stops just after the wanted '\n', so byte is where the next line starts, with the units before
// it. Zero or fewer breaks gives the start; if there are too few, the walk covers the whole text
// and walk.breaks tells how many there were.
Walk walkLineBreaks(QByteArrayView bytes, qsizetype breaks)
{
    const uchar *const begin = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = begin + bytes.size();
    const uchar *p = begin;
    Walk walk;
    if (breaks <= 0)
        return walk;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // lf has one bit for each '\n' in the vector, and lf & (lf - 1) clears the lowest, so they
        // are met in text order. The whole vector's units are added only if the wanted break is
        // not in it; otherwise just those up to that break.
        for (unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lineFeed))); lf != 0; lf &= lf - 1) {
            if (++walk.breaks == breaks) {
                const uchar *const after = p + std::countr_zero(lf) + 1;
                walk.units += unitsPortable(p, after);
                walk.byte = after - begin;
                return walk;
            }
        }
        walk.units += Sse2Vector::sum(sse2::unitsPerByte(v));
    }
#endif
    for (; p != end; ++p) {
        walk.units += Utf8::unitsStartedBy(*p);
        if (*p == '\n' && ++walk.breaks == breaks) {
            ++p;
            break;
        }
    }
    walk.byte = p - begin;
    return walk;
}

qsizetype indexOfEither(QStringView text, char16_t a, char16_t b)
{
    const char16_t *const begin = text.utf16();
    const char16_t *p = begin;
    const char16_t *const end = p + text.size();
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(qint16(a));
    const __m128i second = _mm_set1_epi16(qint16(b));
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned found =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, first), _mm_cmpeq_epi16(v, second))));
        // The mask has two bits a unit: a match at unit 3 sets bits 6 and 7, and 6 / 2 gives 3
        // again.
        if (found != 0)
            return (p - begin) + std::countr_zero(found) / 2;
    }
#endif
    for (; p != end; ++p) {
        if (*p == a || *p == b)
            return p - begin;
    }
    return -1;
}

void appendUtf16(QByteArray &store, QStringView text)
{
    const qsizetype start = store.size();
    store.resize(start + text.size() * 3);
    char *const end = fromUtf16(text, store.data() + start);
    store.truncate(end - store.constData());
}

namespace {

// One unit, or a surrogate pair, at p.
inline void putUnit(const char16_t *&p, const char16_t *end, char *&out)
{
    // Advances p by one unit or, for a pair, two. A high surrogate that is the last unit counts as
    // unpaired, as p is compared with end before the next unit is read.
    const char16_t c = *p++;
    if (c < 0x80)
        *out++ = char(c);
    else if (c < 0x800)
        out = Utf8::put<2>(c, out);
    else if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p))
        out = Utf8::put<4>(QChar::surrogateToUcs4(c, *p++), out);
    else
        out = Utf8::put<3>(c, out);  // lone surrogates too: the store keeps them
}

char *fromUtf16Generic(const char16_t *p, const char16_t *const end, char *out)
{
    while (p != end) {
#if defined(__SSE2__)
        // 16 ASCII units at a time, up to the first other one.
        while (end - p >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
            const __m128i highBits = _mm_set1_epi16(qint16(0xFF80));
            const __m128i zero = _mm_setzero_si128();
            const __m128i asciiA = _mm_cmpeq_epi16(_mm_and_si128(a, highBits), zero);
            const __m128i asciiB = _mm_cmpeq_epi16(_mm_and_si128(b, highBits), zero);
            const unsigned ascii = unsigned(_mm_movemask_epi8(_mm_packs_epi16(asciiA, asciiB)));
            // Stored before the ASCII run is measured: bytes beyond the first n are wrong, but out
            // moves on by n only and later output covers them. Sixteen units make at least sixteen
            // bytes, so this store stays within the output still to come.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(a, b));
            const int n = ascii == 0xFFFF ? 16 : std::countr_one(ascii);
            p += n;
            out += n;
            if (n != 16)
                break;
        }
#endif
        // Then one unit at a time, through a run of other characters (kana
        // and kanji come in runs), up to the next ASCII one.
        while (p != end) {
            const char16_t c = *p++;
            if (c < 0x80) {
                *out++ = char(c);
                break;
            }
            if (c >= 0x800 && !QChar::isSurrogate(c)) {
                out = Utf8::put<3>(c, out);
            } else {
                --p;
                putUnit(p, end, out);
            }
        }
    }
    return out;
}

#if defined(__SSE2__) && defined(__GNUC__)

// For each group of four units, by which of them take two or more bytes (low
// four bits) and three (high four): where the 4-byte lanes' bytes go, and how many.
struct Compaction
{
    alignas(16) uchar shuffle[256][16];
    uchar length[256];

    // A key's two bits for a lane add to its first byte: key 0x11 gives lane 0 three bytes and the
    // others one, so the order is 0, 1, 2, 4, 8, 12 and the length 6. The remaining places get
    // 0x80, for which the shuffle writes zero.
    Compaction()
    {
        for (int key = 0; key < 256; ++key) {
            int at = 0;
            for (int lane = 0; lane < 4; ++lane) {
                const int bytes = 1 + (key >> lane & 1) + (key >> (4 + lane) & 1);
                for (int i = 0; i < bytes; ++i)
                    shuffle[key][at++] = uchar(4 * lane + i);
            }
            for (int i = at; i < 16; ++i)
                shuffle[key][i] = 0x80;
            length[key] = uchar(at);
        }
    }
};

const Compaction compaction;

// Four units without surrogates, each in a 32-bit lane, to their UTF-8 at out.
__attribute__((target("ssse3"))) inline char *putFour(__m128i c, char *out)
{
    // Every lane is worked out as one, two and three bytes, lead byte lowest, and the compares
    // pick the right one. U+3042 gives E3, 81, 82 in the lane's low three bytes; the shuffle then
    // closes the gaps between lanes. Sixteen bytes are stored whatever the length, of which 4 to
    // 12 count.
    const __m128i low6 = _mm_set1_epi32(0x3F);
    const __m128i continuation = _mm_set1_epi32(0x80);
    const __m128i last = _mm_or_si128(_mm_and_si128(c, low6), continuation);
    const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 6), low6), continuation);
    const __m128i one = c;
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 6), _mm_set1_epi32(0xC0)), _mm_slli_epi32(last, 8));
    const __m128i three = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 12), _mm_set1_epi32(0xE0)),
                                                    _mm_slli_epi32(middle, 8)),
                                       _mm_slli_epi32(last, 16));
    const __m128i twoOrMore = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7F));
    const __m128i isThree = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7FF));
    const __m128i lanes = _mm_or_si128(_mm_and_si128(isThree, three),
                                       _mm_andnot_si128(isThree, _mm_or_si128(_mm_and_si128(twoOrMore, two),
                                                                              _mm_andnot_si128(twoOrMore, one))));
    const int key = _mm_movemask_ps(_mm_castsi128_ps(twoOrMore)) | _mm_movemask_ps(_mm_castsi128_ps(isThree)) << 4;
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i *>(compaction.shuffle[key]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(lanes, order));
    return out + compaction.length[key];
}

// Eight units at a time, each group of four compacted with one shuffle: text
// that mixes ASCII words with kana and kanji changes length every few units.
__attribute__((target("ssse3"))) char *fromUtf16Ssse3(const char16_t *p, const char16_t *const end, char *out)
{
    const __m128i zero = _mm_setzero_si128();
    // Twelve units left at least: the stores of 16 bytes stay within their three bytes a unit.
    while (end - p >= 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i surrogates = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(qint16(0xF800))),
                                                   _mm_set1_epi16(qint16(0xD800)));
        if (_mm_movemask_epi8(surrogates) != 0) {
            // The eighth unit may be a high surrogate whose partner is the ninth: putUnit() then
            // takes both and p ends at stop + 1, hence < and not !=.
            const char16_t *const stop = p + 8;
            while (p < stop)
                putUnit(p, end, out);
            continue;
        }
        out = putFour(_mm_unpacklo_epi16(v, zero), out);
        out = putFour(_mm_unpackhi_epi16(v, zero), out);
        p += 8;
    }
    return fromUtf16Generic(p, end, out);
}

// The CRs among the bytes [from, to), which eight units ending before `next`
// gave: the CR of a CR LF goes, a CR alone becomes a LF. Returns the new end.
char *settleCarriageReturns(char *const from, char *to, const char16_t *next, Utf16Lines &lines)
{
    const __m128i cr = _mm_set1_epi8('\r');
    std::uint32_t found = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)), cr)))
        | std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16)), cr))) << 16;
    // Bits past the bytes written are dropped, as they come from whatever lay in the buffer: with
    // 10 bytes the mask is 0x3FF. Eight units give 24 bytes at most.
    found &= to - from >= 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << (to - from)) - 1;
    // Each CR taken out moves those after it back by one.
    for (int removed = 0; found != 0; found &= found - 1) {
        // "a\r\nb\rcde" has CRs at 1 and 4: the first is removed, the second is then found at 4 -
        // 1 = 3 and becomes '\n', leaving 7 bytes. Going upwards matters: in "\r\r" the first must
        // see its neighbour before that turns into '\n'.
        char *const c = from + std::countr_zero(found) - removed;
        // A CR that is the last byte has its LF, if any, in the units not yet converted; *next can
        // be read because the caller had at least twelve units left.
        const bool crLf = c + 1 < to ? c[1] == '\n' : *next == u'\n';
        if (crLf) {
            std::memmove(c, c + 1, size_t(to - c - 1));
            --to;
            ++removed;
            // The LF of the pair is counted with its own vector, so only the removed CR is counted
            // here; a lone CR adds a line feed of its own.
            ++lines.carriageReturns;
        } else {
            *c = '\n';
            ++lines.lineFeeds;
        }
    }
    return to;
}

// The same, stopping at NUL and surrogates, with the line breaks made and counted on the way.
__attribute__((target("ssse3"))) Utf16Lines fromUtf16LinesSsse3(const char16_t *p, const char16_t *const end,
                                                                  char *out)
{
    const __m128i zero = _mm_setzero_si128();
    Utf16Lines lines{p, out, 0, 0};
    while (end - p >= 12) {
        // Each lane counts down by one a LF, for at most 2^15 steps a round.
        __m128i counts = zero;
        // In 32768 steps a lane goes no lower than -32768, the least that 16 bits hold.
        const char16_t *const roundEnd = end - p > (qsizetype(8) << 15) ? p + (qsizetype(8) << 15) : end;
        for (; roundEnd - p >= 12; p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i stops = _mm_or_si128(
                _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(qint16(0xF800))), _mm_set1_epi16(qint16(0xD800))),
                _mm_cmpeq_epi16(v, zero));
            if (_mm_movemask_epi8(stops) != 0)
                break;
            counts = _mm_add_epi16(counts, _mm_cmpeq_epi16(v, _mm_set1_epi16('\n')));
            char *const from = out;
            out = putFour(_mm_unpacklo_epi16(v, zero), out);
            out = putFour(_mm_unpackhi_epi16(v, zero), out);
            if (Q_UNLIKELY(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16('\r'))) != 0))
                out = settleCarriageReturns(from, out, p + 8, lines);
        }
        // The negated counts, summed as 32-bit lanes.
        const __m128i wide = _mm_madd_epi16(counts, _mm_set1_epi16(-1));
        const __m128i pairs = _mm_add_epi32(wide, _mm_shuffle_epi32(wide, 0x4E));
        lines.lineFeeds += _mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, 0xB1)));
        // Twelve units or more left in the round means a NUL or surrogate broke it off; otherwise
        // the next round goes on.
        if (roundEnd - p >= 12)
            break;
    }
    lines.in = p;
    lines.out = out;
    return lines;
}

#endif

} // namespace

// Converts from the start as far as the vector loop goes: to a group of eight with a NUL or
// surrogate in it, or until fewer than twelve units are left. The result's in and out tell where
// to go on; without SSSE3 nothing is converted and they are the starting points.
Utf16Lines fromUtf16Lines(QStringView text, char *out)
{
    const char16_t *const p = text.utf16();
#if defined(__SSE2__) && defined(__GNUC__)
    static const bool hasSsse3 = __builtin_cpu_supports("ssse3");
    if (hasSsse3)
        return fromUtf16LinesSsse3(p, p + text.size(), out);
#endif
    return {p, out, 0, 0};
}

char *fromUtf16(QStringView text, char *out)
{
    const char16_t *const p = text.utf16();
    const char16_t *const end = p + text.size();
#if defined(__SSE2__) && defined(__GNUC__)
    static const bool hasSsse3 = __builtin_cpu_supports("ssse3");
    if (hasSsse3)
        return fromUtf16Ssse3(p, end, out);
#endif
    return fromUtf16Generic(p, end, out);
}

char16_t *toUtf16(QByteArrayView bytes, char16_t *out)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p != end) {
#if defined(__SSE2__)
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned nonAscii = unsigned(_mm_movemask_epi8(v));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(v, zero));
            // A set bit marks a non-ASCII byte, so the position of the lowest one is the length of
            // the ASCII run. Units stored past it do not count, as out moves on by n only.
            const int n = nonAscii == 0 ? 16 : std::countr_zero(nonAscii);
            p += n;
            out += n;
            if (n != 16)
                break;
        }
        // The vectors may have used up the text, and *p must not be read then.
        if (p == end)
            break;
#endif
        const uchar b = *p;
        const int length = Utf8::sequenceLength(b);
        if (length > end - p || (length == 1 && b >= 0x80)) {
            // Never in the store; a safe answer if it ever were.
            *out++ = 0xFFFD;
            ++p;
            continue;
        }
        switch (length) {
        case 1:
            *out++ = b;
            break;
        case 2:
            *out++ = char16_t(Utf8::codePointAt<2>(p));
            break;
        case 3:
            *out++ = char16_t(Utf8::codePointAt<3>(p));
            break;
        default: {
            const char32_t c = Utf8::codePointAt<4>(p);
            *out++ = QChar::highSurrogate(c);
            *out++ = QChar::lowSurrogate(c);
        }
        }
        p += length;
    }
    return out;
}

QString toUtf16(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);  // never more units than bytes
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    text.truncate(toUtf16(bytes, begin) - begin);
    return text;
}

}
