#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

// The vector operations of 16 bytes that every x86-64 processor has, for the
// scans written once for any vector width (the *Kernel.inc files). A kernel
// for a wider instruction set adds to them or brings its own.
struct Sse2Vector
{
    using Reg = __m128i;
    static constexpr int Width = 16;
    static constexpr unsigned AllBits = 0xFFFF;

    static Reg load(const void *p) { return _mm_loadu_si128(static_cast<const Reg *>(p)); }
    static void store(void *p, Reg v) { _mm_storeu_si128(static_cast<Reg *>(p), v); }
    static Reg zero() { return _mm_setzero_si128(); }
    static Reg set1(char c) { return _mm_set1_epi8(c); }
    static Reg eq(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
    static Reg lessSigned(Reg a, Reg b) { return _mm_cmplt_epi8(a, b); }
    static Reg maxUnsigned(Reg a, Reg b) { return _mm_max_epu8(a, b); }
    static Reg subs(Reg a, Reg b) { return _mm_subs_epu8(a, b); }
    static Reg add(Reg a, Reg b) { return _mm_add_epi8(a, b); }
    static Reg andd(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg andNot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }
    static Reg orr(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg xorr(Reg a, Reg b) { return _mm_xor_si128(a, b); }
    static unsigned mask(Reg v) { return unsigned(_mm_movemask_epi8(v)); }
    static Reg highNibbles(Reg v) { return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F)); }
    template<typename... Bytes>
    static Reg table(Bytes... bytes) { return _mm_setr_epi8(char(bytes)...); }
    // The sum of all bytes.
    static int sum(Reg v)
    {
        const Reg sums = _mm_sad_epu8(v, _mm_setzero_si128());
        return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
};

#endif
