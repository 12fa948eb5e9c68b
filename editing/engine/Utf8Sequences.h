#pragma once

#include <QtGlobal>

// The rules of UTF-8 sequences, for the store (StoreUtf8.h), the loader and
// the encoder alike. Only the checks of a file's bytes keep to UTF-8 proper;
// the store's form also has the 3-byte sequences of surrogates.
namespace Utf8 {

inline bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence that starts with this byte (1 for a continuation byte).
inline int sequenceLength(uchar lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The UTF-16 units a byte starts: one a sequence, two for a 4-byte one (a
// surrogate pair), none for a continuation byte.
inline int unitsStartedBy(uchar byte)
{
    return !isContinuation(byte) + (byte >= 0xF0);
}

// The length of the well-formed sequence at p (2 to 4 bytes), p being at a
// byte of 80 or above, or minus the length of its maximal ill-formed part (1
// to 3 bytes): overlong forms, encoded surrogates, values above U+10FFFF,
// stray and cut sequences.
inline int wellFormedLengthAt(const uchar *p, const uchar *end)
{
    const uchar b = p[0];
    const qsizetype left = end - p;
    if (b < 0xC2)
        return -1;
    if (b < 0xE0)
        return left >= 2 && isContinuation(p[1]) ? 2 : -1;
    if (b < 0xF0) {
        const uchar low = b == 0xE0 ? 0xA0 : 0x80;
        const uchar high = b == 0xED ? 0x9F : 0xBF;
        if (left < 2 || p[1] < low || p[1] > high)
            return -1;
        return left >= 3 && isContinuation(p[2]) ? 3 : -2;
    }
    if (b < 0xF5) {
        const uchar low = b == 0xF0 ? 0x90 : 0x80;
        const uchar high = b == 0xF4 ? 0x8F : 0xBF;
        if (left < 2 || p[1] < low || p[1] > high)
            return -1;
        if (left < 3 || !isContinuation(p[2]))
            return -2;
        return left >= 4 && isContinuation(p[3]) ? 4 : -3;
    }
    return -1;
}

// The start of the sequence `at` falls inside, if its lead is one of the three
// bytes before `at` and after `floor`; `at` itself otherwise.
inline const uchar *sequenceStartAround(const uchar *at, const uchar *floor)
{
    for (int back = 1; back <= 3 && at - back >= floor; ++back) {
        const uchar byte = at[-back];
        if (byte < 0x80)
            break;
        if (byte >= 0xC0)
            return sequenceLength(byte) > back ? at - back : at;
    }
    return at;
}

// The 3-byte forms of a surrogate on its own: ED A0..AF a high one, ED B0..BF
// a low one. p has three bytes.
inline bool isHighSurrogateAt(const uchar *p)
{
    return p[0] == 0xED && p[1] >= 0xA0 && p[1] <= 0xAF;
}

inline bool isLowSurrogateAt(const uchar *p)
{
    return p[0] == 0xED && p[1] >= 0xB0;
}

// Writes the sequence of `length` bytes (2 to 4) for a code point of that
// length, a surrogate's 3 included, and returns the new end.
template<int Length>
inline char *put(char32_t c, char *out)
{
    static_assert(Length >= 2 && Length <= 4);
    constexpr uchar lead = Length == 2 ? 0xC0 : Length == 3 ? 0xE0 : 0xF0;
    out[0] = char(lead | (c >> (6 * (Length - 1))));
    for (int i = 1; i < Length; ++i)
        out[i] = char(0x80 | ((c >> (6 * (Length - 1 - i))) & 0x3F));
    return out + Length;
}

// The code point of the whole sequence of `length` bytes (2 to 4) at p.
template<int Length>
inline char32_t codePointAt(const uchar *p)
{
    static_assert(Length >= 2 && Length <= 4);
    constexpr uchar leadBits = Length == 2 ? 0x1F : Length == 3 ? 0x0F : 0x07;
    char32_t c = p[0] & leadBits;
    for (int i = 1; i < Length; ++i)
        c = (c << 6) | (p[i] & 0x3F);
    return c;
}

// U+FFFD, which stands for what cannot be kept.
inline constexpr char replacementCharacter[] = "\xEF\xBF\xBD";

}
