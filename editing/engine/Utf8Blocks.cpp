#include "Utf8Blocks.h"

#include "Sse2Vector.h"
#include "Utf8Sequences.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUORVEL_HAS_BLOCK_KERNELS 1
#endif

namespace {

#if defined(QUORVEL_HAS_BLOCK_KERNELS)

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

// All bytes set in the first `count` of a 64-byte window's second half.
const uchar onesThenZeros[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// 16 bytes a block, SSSE3: shuffles and byte shifts across two vectors added
// to what every x86-64 processor has.
namespace narrow {

#define KERNEL __attribute__((target("ssse3")))

struct V : Sse2Vector
{
    KERNEL static Reg lookup(Reg table, Reg nibbles) { return _mm_shuffle_epi8(table, nibbles); }
    // Each byte's N-th predecessor, across the seam with the block before.
    template<int N>
    KERNEL static Reg before(Reg input, Reg previous) { return _mm_alignr_epi8(input, previous, 16 - N); }
    KERNEL static Reg firstBytes(int count) { return load(onesThenZeros + 32 - count); }
    // Limits above which the last three bytes are leads wanting more bytes.
    KERNEL static Reg endLimits()
    {
        return _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, char(0xF0 - 1), char(0xE0 - 1),
                             char(0xC0 - 1));
    }
};

#include "Utf8BlocksKernel.inc"

#undef KERNEL

} // namespace narrow

// 32 bytes a block, AVX2.
namespace wide {

#define KERNEL __attribute__((target("avx2")))

struct V
{
    using Reg = __m256i;
    static constexpr int Width = 32;
    static constexpr unsigned AllBits = 0xFFFFFFFF;

    KERNEL static Reg load(const void *p) { return _mm256_loadu_si256(static_cast<const Reg *>(p)); }
    KERNEL static void store(void *p, Reg v) { _mm256_storeu_si256(static_cast<Reg *>(p), v); }
    KERNEL static Reg zero() { return _mm256_setzero_si256(); }
    KERNEL static Reg set1(char c) { return _mm256_set1_epi8(c); }
    KERNEL static Reg eq(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
    KERNEL static Reg lessSigned(Reg a, Reg b) { return _mm256_cmpgt_epi8(b, a); }
    KERNEL static Reg maxUnsigned(Reg a, Reg b) { return _mm256_max_epu8(a, b); }
    KERNEL static Reg subs(Reg a, Reg b) { return _mm256_subs_epu8(a, b); }
    KERNEL static Reg add(Reg a, Reg b) { return _mm256_add_epi8(a, b); }
    KERNEL static Reg andd(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    KERNEL static Reg andNot(Reg a, Reg b) { return _mm256_andnot_si256(a, b); }
    KERNEL static Reg orr(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    KERNEL static Reg xorr(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
    KERNEL static unsigned mask(Reg v) { return unsigned(_mm256_movemask_epi8(v)); }
    KERNEL static Reg highNibbles(Reg v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F)); }
    // The shuffle looks up within each 16-byte half, so the table is in both.
    KERNEL static Reg lookup(Reg table, Reg nibbles) { return _mm256_shuffle_epi8(table, nibbles); }
    template<typename... Bytes>
    KERNEL static Reg table(Bytes... bytes) { return _mm256_setr_epi8(char(bytes)..., char(bytes)...); }
    template<int N>
    KERNEL static Reg before(Reg input, Reg previous)
    {
        // The high half of previous and the low half of input, shifted into each half.
        return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
    }
    KERNEL static int sum(Reg v)
    {
        const Reg sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
        return int(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) + _mm256_extract_epi64(sums, 2)
                   + _mm256_extract_epi64(sums, 3));
    }
    KERNEL static Reg firstBytes(int count) { return load(onesThenZeros + 32 - count); }
    KERNEL static Reg endLimits()
    {
        return _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                -1, -1, -1, -1, -1, -1, -1, -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    }
};

#include "Utf8BlocksKernel.inc"

#undef KERNEL

} // namespace wide

enum class Kernel { Wide, Narrow, None };

Kernel kernelFor(ScanImplementation implementation)
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    static const bool hasSsse3 = __builtin_cpu_supports("ssse3");
    if (implementation == ScanImplementation::Portable || !hasSsse3)
        return Kernel::None;
    return implementation == ScanImplementation::Best && hasAvx2 ? Kernel::Wide : Kernel::Narrow;
}

#endif

} // namespace

void copyUtf8Blocks(Utf8BlockCopy &copy, const uchar *end, LineIndex::Builder &index,
                    ScanImplementation implementation)
{
#if defined(QUORVEL_HAS_BLOCK_KERNELS)
    switch (kernelFor(implementation)) {
    case Kernel::Wide:
        return wide::copyBlocks(copy, end, index);
    case Kernel::Narrow:
        return narrow::copyBlocks(copy, end, index);
    case Kernel::None:
        return;
    }
#else
    Q_UNUSED(copy);
    Q_UNUSED(end);
    Q_UNUSED(index);
    Q_UNUSED(implementation);
#endif
}

const uchar *wellFormedUtf8Prefix(const uchar *p, const uchar *end, ScanImplementation implementation)
{
#if defined(QUORVEL_HAS_BLOCK_KERNELS)
    switch (kernelFor(implementation)) {
    case Kernel::Wide:
        return wide::checkBlocks(p, end);
    case Kernel::Narrow:
        return narrow::checkBlocks(p, end);
    case Kernel::None:
        break;
    }
#endif
#if defined(__SSE2__)
    // Without the lookups, whole blocks of ASCII still go fast.
    if (implementation != ScanImplementation::Portable) {
        while (end - p >= 16 && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))) == 0)
            p += 16;
    }
#endif
    Q_UNUSED(end);
    Q_UNUSED(implementation);
    return p;
}
