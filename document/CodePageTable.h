#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A legacy code page of one- and two-byte characters (the Windows code pages
// of East Asia, Thai and the 125x pages, the ISO-8859 pages) decoded straight
// to UTF-8 through a table. ICU stays the authority on every mapping: the
// table is ICU's own conversion of every byte and every pair of bytes, U+FFFD
// where ICU substitutes, and a byte that ICU does not take as the second of
// a pair is read again on its own, as ICU reads it. A code page whose
// conversions do not fit that shape (longer characters, shift states) has no
// table and stays with ICU's converter.
class CodePageTable
{
public:
    // Built on the first use of the charset and kept; null where there is none.
    static const CodePageTable *forCharset(const QByteArray &icuName);

    // The most a byte of input gives, and what the output needs beyond that.
    static constexpr int MaxBytesPerByte = 3;
    static constexpr int OutputSlack = 16;

    // What a byte stands for when it is no character of a run.
    enum class Stop { None, Lf, Cr, Nul };

    struct Decoded
    {
        const char *in;
        char *out;
        qint64 units;  // UTF-16 units of the bytes written
        qint64 breaks;  // the '\n' among them
    };
    // Decodes the characters that start in [p, runEnd), reading a pair's
    // second byte past runEnd while inputEnd allows, to UTF-8 at out, which
    // has room for MaxBytesPerByte bytes a byte and OutputSlack more, up to
    // the first byte that stands for NUL, or for CR or LF where the input
    // has few bytes left after it, which is left unread; the breaks before
    // it become '\n'. A first byte of a pair that is the last byte of the
    // input is a cut character.
    Decoded decodeRun(const char *p, const char *runEnd, const char *inputEnd, char *out) const;
    // For a byte decodeRun() stopped at.
    Stop stopAt(const char *p) const;

private:
    CodePageTable() = default;
    static std::unique_ptr<CodePageTable> build(const char *icuName);
    void findLeadRanges();
    // What decodeBlock() read and wrote, and whether it stopped at a break.
    struct Block
    {
        const unsigned char *in;
        char *out;
        qint64 units;
        qint64 breaks;
        bool stopped;  // at a NUL
    };
    // What a block reads from its start on: 64 bytes, a pair's second byte and what its copies load.
    static constexpr int BlockReach = 80;
    Block decodeBlock(const unsigned char *in, int limit, char *out) const;

    // An entry is up to 6 bytes of UTF-8, their count in bits 48-55 and the
    // flags in bits 56-63; the low bytes go out as one 8-byte store.
    // A single: the first byte of pairs, its row of m_pairs in the low bits,
    // and in the count's place the length all the row's entries share, or 0.
    static constexpr std::uint64_t Lead = std::uint64_t(1) << 56;
    static constexpr std::uint64_t TakesTwo = std::uint64_t(1) << 57;  // a pair: both bytes are read
    static constexpr std::uint64_t Break = std::uint64_t(1) << 58;     // a single: CR, LF or NUL
    // The UTF-16 units of the entry's characters, less one, in bits 59-60.
    static constexpr int UnitsShift = 59;

    std::uint64_t m_single[256] = {};
    std::uint64_t m_leadAtEnd[256] = {};
    std::vector<std::uint64_t> m_pairs;
    // The bytes below 80 that ICU maps to themselves, except up to three that
    // it does not, and CR, LF and NUL, which end runs.
    bool m_asciiRuns = false;
    std::uint8_t m_asciiExceptions[3] = {};
    // The first bytes of pairs, where they are one or two ranges of bytes from
    // 80 on: blocks of 64 bytes then find their characters all at once.
    bool m_blocks = false;
#if defined(__SSE2__)
    struct BlockConstants
    {
        __m128i leadFrom[2];
        __m128i leadSpan[2];
        __m128i exceptions[3];
    };
    BlockConstants m_blockConstants = {};
#endif
    Stop m_stops[256] = {};
};
