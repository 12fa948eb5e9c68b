#include "Utf8Blocks.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define QUORVEL_HAS_BLOCK_CHECK 1
#endif

namespace {

#if defined(QUORVEL_HAS_BLOCK_CHECK)

// Each pair of adjacent bytes is classified by three table lookups (the first
// byte's high and low nibble, the second byte's high nibble); a bit that
// survives in all three is an error of that kind. Longer sequences add a
// check that third and fourth bytes are continuations.
constexpr uchar TooShort = 1 << 0;     // lead followed by ASCII or another lead
constexpr uchar TooLong = 1 << 1;      // ASCII followed by a continuation
constexpr uchar Overlong3 = 1 << 2;    // E0 80..9F
constexpr uchar TooLarge = 1 << 3;     // F4 90..BF, F5..FF
constexpr uchar Surrogate = 1 << 4;    // ED A0..BF
constexpr uchar Overlong2 = 1 << 5;    // C0, C1
constexpr uchar TooLarge1000 = 1 << 6; // F5..FF 80..8F
constexpr uchar Overlong4 = 1 << 6;    // F0 80..8F
constexpr uchar TwoContinuations = 1 << 7;
constexpr uchar Carry = TooShort | TooLong | TwoContinuations;

__attribute__((target("ssse3"))) inline __m128i lookup(__m128i nibbles, __m128i table)
{
    return _mm_shuffle_epi8(table, nibbles);
}

__attribute__((target("ssse3"))) inline __m128i highNibbles(__m128i v)
{
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

#define BYTES(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p)                                                         \
    _mm_setr_epi8(char(a), char(b), char(c), char(d), char(e), char(f), char(g), char(h), char(i), char(j), char(k), \
                  char(l), char(m), char(n), char(o), char(p))

// Non-zero where a byte of `input` is wrong, given the 16 bytes before it.
__attribute__((target("ssse3"))) inline __m128i errorsIn(__m128i input, __m128i previous)
{
    const __m128i firstHighTable = BYTES(TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong,
                                         TwoContinuations, TwoContinuations, TwoContinuations, TwoContinuations,
                                         TooShort | Overlong2, TooShort, TooShort | Overlong3 | Surrogate,
                                         TooShort | TooLarge | TooLarge1000 | Overlong4);
    constexpr uchar Large = Carry | TooLarge | TooLarge1000;
    const __m128i firstLowTable = BYTES(Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry, Carry,
                                        Carry | TooLarge, Large, Large, Large, Large, Large, Large, Large, Large,
                                        Large | Surrogate, Large, Large);
    constexpr uchar Continuation = TooLong | Overlong2 | TwoContinuations;
    const __m128i secondHighTable = BYTES(TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,
                                          TooShort, Continuation | Overlong3 | TooLarge1000 | Overlong4,
                                          Continuation | Overlong3 | TooLarge, Continuation | Surrogate | TooLarge,
                                          Continuation | Surrogate | TooLarge, TooShort, TooShort, TooShort, TooShort);

    const __m128i previous1 = _mm_alignr_epi8(input, previous, 15);
    const __m128i special = _mm_and_si128(
        _mm_and_si128(lookup(highNibbles(previous1), firstHighTable),
                      lookup(_mm_and_si128(previous1, _mm_set1_epi8(0x0F)), firstLowTable)),
        lookup(highNibbles(input), secondHighTable));

    // Bytes two after a 3- or 4-byte lead, or three after a 4-byte lead, must be continuations.
    const __m128i previous2 = _mm_alignr_epi8(input, previous, 14);
    const __m128i previous3 = _mm_alignr_epi8(input, previous, 13);
    const __m128i third = _mm_subs_epu8(previous2, _mm_set1_epi8(char(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(previous3, _mm_set1_epi8(char(0xF0 - 0x80)));
    const __m128i mustContinue = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(char(0x80)));
    return _mm_xor_si128(mustContinue, special);
}

#undef BYTES

// Non-zero where the block ends inside a sequence (a lead among its last bytes
// needing more bytes than are left in the block).
__attribute__((target("ssse3"))) inline __m128i incompleteEnd(__m128i input)
{
    const __m128i limits = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, char(0xF0 - 1),
                                         char(0xE0 - 1), char(0xC0 - 1));
    return _mm_subs_epu8(input, limits);
}

__attribute__((target("ssse3"))) inline bool isZero(__m128i v)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}

__attribute__((target("ssse3"))) const uchar *checkBlocks(const uchar *p, const uchar *end)
{
    __m128i previous = _mm_setzero_si128();
    const uchar *block = p;
    for (; end - block >= 16; block += 16) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
        // Blocks of ASCII after a complete sequence need no lookups.
        if (_mm_movemask_epi8(input) == 0 && _mm_movemask_epi8(previous) == 0) {
            previous = input;
            continue;
        }
        if (!isZero(errorsIn(input, previous)))
            break;
        previous = input;
    }
    return sequenceStartAround(block, p);
}

// UTF-16 units per byte: 1 for ASCII and leads, 2 for 4-byte leads, 0 for continuations.
// Per byte: 1 for ASCII and leads, 2 for 4-byte leads (a surrogate pair), 0 for continuations.
__attribute__((target("ssse3"))) inline __m128i unitsPerByte(__m128i v)
{
    const __m128i one = _mm_set1_epi8(1);
    const __m128i leads = _mm_andnot_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(char(0xC0))), one);
    const __m128i fourByteLeads = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(0xF0))), v), one);
    return _mm_add_epi8(leads, fourByteLeads);
}

// All bytes set in the first `count` (0 to 16).
inline __m128i firstBytes(int count)
{
    static const uchar ones[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(ones + 16 - count));
}

// UTF-16 units counted in byte counters, summed when the total is wanted.
class UnitCounter
{
public:
    explicit UnitCounter(qint64 units) : m_units(units) {}
    __attribute__((target("ssse3"))) void add(__m128i perByte)
    {
        m_counts = _mm_add_epi8(m_counts, perByte);
        if (++m_rounds == 127)  // each round adds at most 2 to a counter
            total();
    }
    void add(int units) { m_units += units; }
    __attribute__((target("ssse3"))) qint64 total()
    {
        const __m128i sums = _mm_sad_epu8(m_counts, _mm_setzero_si128());
        m_units += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        m_counts = _mm_setzero_si128();
        m_rounds = 0;
        return m_units;
    }

private:
    qint64 m_units;
    __m128i m_counts = _mm_setzero_si128();
    int m_rounds = 0;
};

__attribute__((target("ssse3"))) void copyBlocks(Utf8BlockCopy &copy, const uchar *end, LineIndex::Builder &index)
{
    const uchar *in = copy.in;
    char *out = copy.out;
    qint64 outByte = copy.outByte;
    UnitCounter units(copy.units);
    qsizetype breaks = copy.breaks;
    __m128i previous = _mm_setzero_si128();
    bool previousAscii = true;
    int missedSeams = 0;
    const auto indexLineFeeds = [&](__m128i input, unsigned wanted) {
        for (unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(input, _mm_set1_epi8('\n')))) & wanted; lf != 0;
             lf &= lf - 1) {
            index.lineStart(outByte + std::countr_zero(lf) + 1);
            ++breaks;
        }
    };
    while (end - in >= 16) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const unsigned crOrNul = unsigned(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(input, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(input, _mm_setzero_si128()))));
        const bool ascii = _mm_movemask_epi8(input) == 0;
        unsigned errors = 0;
        // ASCII after ASCII needs no lookups.
        if (!(ascii && previousAscii))
            errors = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(errorsIn(input, previous), _mm_setzero_si128()))) ^ 0xFFFF;

        if (crOrNul == 0) {
            if (errors != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), input);
            units.add(unitsPerByte(input));
            indexLineFeeds(input, 0xFFFF);
            in += 16;
            out += 16;
            outByte += 16;
            previous = input;
            previousAscii = ascii;
            if (index.wantsEndAt(outByte)) {
                if (ascii || isZero(incompleteEnd(input))) {
                    index.reach(outByte, units.total());
                    missedSeams = 0;
                } else if (++missedSeams > 512) {
                    break;  // no block ends whole here; the index needs a seam now and then
                }
            }
            continue;
        }

        // A CR: the bytes before it, and the line break. A sequence the CR cuts
        // shows as an error at the CR; a NUL, the final break and faults are the caller's.
        const int at = std::countr_zero(crOrNul);
        const unsigned before = (1u << at) - 1;
        if (in[at] == 0 || (errors & (before | (1u << at))) != 0)
            break;
        const uchar *next = in + at + 1;
        if (next != end && *next == '\n')
            ++next;
        if (next >= end)
            break;
        // The bytes before the CR over what `out` holds: the rest, which may be
        // input still to read, is written back as it was.
        const __m128i wanted = firstBytes(at);
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         _mm_or_si128(_mm_and_si128(wanted, input), _mm_andnot_si128(wanted, kept)));
        units.add(_mm_and_si128(unitsPerByte(input), wanted));
        indexLineFeeds(input, before);
        out += at;
        outByte += at;
        *out++ = '\n';
        ++outByte;
        units.add(1);
        ++breaks;
        index.lineStart(outByte);
        if (index.wantsEndAt(outByte)) {
            index.reach(outByte, units.total());
            missedSeams = 0;
        }
        in = next;
        previous = _mm_setzero_si128();
        previousAscii = true;
    }
    qint64 total = units.total();
    // A sequence cut by the last block copied is left for the caller. Copying
    // in place may have written over its bytes, so they come from the block.
    if (!isZero(incompleteEnd(previous))) {
        alignas(16) uchar last[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(last), previous);
        const uchar *const start = sequenceStartAround(last + 16, last);
        const qsizetype cut = last + 16 - start;
        total -= *start >= 0xF0 ? 2 : 1;
        in -= cut;
        std::memcpy(const_cast<uchar *>(in), start, size_t(cut));
        out -= cut;
        outByte -= cut;
    }
    copy = {in, out, outByte, total, breaks};
}

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#endif

} // namespace

void copyUtf8Blocks(Utf8BlockCopy &copy, const uchar *end, LineIndex::Builder &index)
{
#if defined(QUORVEL_HAS_BLOCK_CHECK)
    if (hasSsse3())
        copyBlocks(copy, end, index);
#else
    Q_UNUSED(copy);
    Q_UNUSED(end);
    Q_UNUSED(index);
#endif
}

const uchar *wellFormedUtf8Prefix(const uchar *p, const uchar *end)
{
#if defined(QUORVEL_HAS_BLOCK_CHECK)
    if (hasSsse3())
        return checkBlocks(p, end);
#endif
#if defined(__SSE2__)
    // Without the lookups, whole blocks of ASCII still go fast.
    while (end - p >= 16 && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))) == 0)
        p += 16;
#endif
    Q_UNUSED(end);
    return p;
}
