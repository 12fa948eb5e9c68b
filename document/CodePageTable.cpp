#include "CodePageTable.h"

#include <QtEndian>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void substituteReplacementCharacter(const void *, UConverterToUnicodeArgs *args, const char *, int32_t,
                                    UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

struct ConverterCloser
{
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};

// What ICU gives for a few bytes, each unit with the index of the byte it came from.
struct Conversion
{
    UChar units[8];
    int32_t offsets[8];
    int count = 0;
    bool failed = false;
};

Conversion convert(UConverter *converter, const char *bytes, int length)
{
    Conversion result;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter);
    UChar *target = result.units;
    const char *source = bytes;
    ucnv_toUnicode(converter, &target, result.units + 8, &source, bytes + length, result.offsets, true, &err);
    result.count = int(target - result.units);
    result.failed = U_FAILURE(err) || source != bytes + length;
    return result;
}

// UTF-16 units as an entry's UTF-8, or nothing when they are not whole
// characters or take more than the entry holds.
std::optional<std::uint64_t> entryOf(const UChar *units, int count)
{
    char bytes[8] = {};
    int length = 0;
    for (int i = 0; i < count; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            return std::nullopt;
        const int size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (length + size > 6)
            return std::nullopt;
        if (size == 1) {
            bytes[length] = char(c);
        } else {
            const int shift = 6 * (size - 1);
            bytes[length] = char((size == 2 ? 0xC0 : size == 3 ? 0xE0 : 0xF0) | (c >> shift));
            for (int k = 1; k < size; ++k)
                bytes[length + k] = char(0x80 | ((c >> (6 * (size - 1 - k))) & 0x3F));
        }
        length += size;
    }
    // Its UTF-16 units, less one, in bits 59 and 60.
    if (length == 0 || count > 4)
        return std::nullopt;
    std::uint64_t entry = 0;
    std::memcpy(&entry, bytes, 6);
    return qFromLittleEndian(entry) | std::uint64_t(length) << 48 | std::uint64_t(count - 1) << 59;
}

int lengthOf(std::uint64_t entry)
{
    return int((entry >> 48) & 0xFF);
}

void put(std::uint64_t entry, char *out)
{
    const std::uint64_t bytes = qToLittleEndian(entry);
    std::memcpy(out, &bytes, 8);
}

// The bits set, without a call: the build assumes no POPCNT instruction.
inline int bitsSet(std::uint64_t x)
{
    x -= x >> 1 & 0x5555555555555555;
    x = (x & 0x3333333333333333) + (x >> 2 & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return int(x * 0x0101010101010101 >> 56);
}

// Keeps the compiler from turning the branch it stands in into arithmetic.
inline void keepBranch()
{
#if defined(__GNUC__)
    asm volatile("");
#endif
}

} // namespace

const CodePageTable *CodePageTable::forCharset(const QByteArray &icuName)
{
    static std::mutex mutex;
    static std::map<QByteArray, std::unique_ptr<CodePageTable>> tables;
    const std::lock_guard lock(mutex);
    const auto found = tables.find(icuName);
    if (found != tables.end())
        return found->second.get();
    return tables.emplace(icuName, build(icuName.constData())).first->second.get();
}

std::unique_ptr<CodePageTable> CodePageTable::build(const char *icuName)
{
    UErrorCode err = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(icuName, &err));
    if (U_FAILURE(err) || !converter)
        return nullptr;
    ucnv_setToUCallBack(converter.get(), substituteReplacementCharacter, nullptr, nullptr, nullptr, &err);
    const UConverterType type = ucnv_getType(converter.get());
    const int maxBytes = ucnv_getMaxCharSize(converter.get());
    const bool tableShaped = type == UCNV_SBCS || type == UCNV_DBCS || type == UCNV_MBCS || type == UCNV_LATIN_1
        || type == UCNV_US_ASCII;
    if (U_FAILURE(err) || !tableShaped || maxBytes > 2)
        return nullptr;

    std::unique_ptr<CodePageTable> table(new CodePageTable);
    // Each byte alone, the input ending after it: its character, or for the
    // first byte of a pair, what a cut character gives.
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const Conversion alone = convert(converter.get(), &byte, 1);
        const std::optional<std::uint64_t> entry = entryOf(alone.units, alone.count);
        if (alone.failed || !entry)
            return nullptr;
        table->m_single[b] = *entry;
        table->m_leadAtEnd[b] = *entry;
    }
    // Each pair: read as one character (both units from the first byte), or
    // the first byte alone and the second read again, as it reads alone.
    for (int b = 0; b < 256 && maxBytes == 2; ++b) {
        std::uint64_t row[256];
        bool lead = false;
        for (int t = 0; t < 256; ++t) {
            const char bytes[2] = {char(b), char(t)};
            const Conversion pair = convert(converter.get(), bytes, 2);
            int fromFirst = 0;
            while (fromFirst < pair.count && pair.offsets[fromFirst] == 0)
                ++fromFirst;
            for (int i = fromFirst; i < pair.count; ++i) {
                if (pair.offsets[i] != 1)
                    return nullptr;
            }
            const std::optional<std::uint64_t> first = entryOf(pair.units, fromFirst);
            if (pair.failed || !first)
                return nullptr;
            if (fromFirst == pair.count) {
                row[t] = *first | TakesTwo;
                lead = true;
                continue;
            }
            const std::optional<std::uint64_t> second = entryOf(pair.units + fromFirst, pair.count - fromFirst);
            if (!second || *second != table->m_leadAtEnd[t])
                return nullptr;
            row[t] = *first;
        }
        if (!lead) {
            // A single byte, whatever follows it.
            for (const std::uint64_t entry : row) {
                if (entry != table->m_single[b])
                    return nullptr;
            }
            continue;
        }
        std::uint64_t shared = std::uint64_t(lengthOf(row[0])) << 48;
        for (const std::uint64_t entry : row) {
            if (std::uint64_t(lengthOf(entry)) << 48 != shared)
                shared = 0;
        }
        table->m_single[b] = Lead | shared | table->m_pairs.size() / 256;
        table->m_pairs.insert(table->m_pairs.end(), row, row + 256);
    }

    for (int b = 0; b < 256; ++b) {
        const std::uint64_t single = table->m_single[b];
        if (single & Lead || lengthOf(single) != 1)
            continue;
        const char c = char(single & 0xFF);
        table->m_stops[b] = c == '\n' ? Stop::Lf : c == '\r' ? Stop::Cr : c == 0 ? Stop::Nul : Stop::None;
        if (table->m_stops[b] != Stop::None)
            table->m_single[b] |= Break;
    }
    int exceptions = 0;
    std::memset(table->m_asciiExceptions, 0x80, sizeof table->m_asciiExceptions);
    for (int b = 0; b < 0x80; ++b) {
        if (table->m_single[b] == (std::uint64_t(b) | std::uint64_t(1) << 48) || table->m_stops[b] != Stop::None)
            continue;
        if (exceptions == int(sizeof table->m_asciiExceptions))
            return table;
        table->m_asciiExceptions[exceptions++] = std::uint8_t(b);
    }
    table->m_asciiRuns = true;
    table->findLeadRanges();
    return table;
}

void CodePageTable::findLeadRanges()
{
    // CR, LF and NUL are the bytes the blocks take for them, and LF stands for itself.
    if (m_stops[int('\r')] != Stop::Cr || m_stops[int('\n')] != Stop::Lf || m_stops[0] != Stop::Nul
        || m_single[int('\n')] != (std::uint64_t('\n') | std::uint64_t(1) << 48 | Break))
        return;
    int ranges = 0;
    std::uint8_t from[2] = {};
    std::uint8_t span[2] = {};
    for (int b = 0; b < 256; ++b) {
        const bool lead = m_single[b] & Lead;
        if (b < 0x80 && (lead || (m_stops[b] != Stop::None && b != '\r' && b != '\n' && b != 0)))
            return;
        if (!lead || (b > 0x80 && m_single[b - 1] & Lead))
            continue;
        if (ranges == 2)
            return;
        int last = b;
        while (last < 255 && m_single[last + 1] & Lead)
            ++last;
        from[ranges] = std::uint8_t(b);
        span[ranges] = std::uint8_t(last - b);
        ++ranges;
    }
    if (ranges == 0)
        return;  // a page of single bytes: its runs of bytes 80 and over are short
    if (ranges == 1) {
        from[1] = from[0];
        span[1] = span[0];
    }
#if defined(__SSE2__)
    for (int i = 0; i < 2; ++i) {
        m_blockConstants.leadFrom[i] = _mm_set1_epi8(char(from[i]));
        m_blockConstants.leadSpan[i] = _mm_set1_epi8(char(span[i]));
    }
    for (int i = 0; i < 3; ++i)
        m_blockConstants.exceptions[i] = _mm_set1_epi8(char(m_asciiExceptions[i]));
    m_blocks = true;
#endif
}

CodePageTable::Stop CodePageTable::stopAt(const char *p) const
{
    return m_stops[uchar(*p)];
}

CodePageTable::Decoded CodePageTable::decodeRun(const char *p, const char *runEnd, const char *inputEnd, char *out) const
{
    const auto *in = reinterpret_cast<const uchar *>(p);
    const auto *const stop = reinterpret_cast<const uchar *>(runEnd);
    const auto *const end = reinterpret_cast<const uchar *>(inputEnd);
    const std::uint64_t *const pairs = m_pairs.data();
    qint64 units = 0;
    qint64 breaks = 0;
    const auto done = [&] { return Decoded{reinterpret_cast<const char *>(in), out, units, breaks}; };
#if defined(__SSE2__)
    const __m128i exception0 = _mm_set1_epi8(char(m_asciiExceptions[0]));
    const __m128i exception1 = _mm_set1_epi8(char(m_asciiExceptions[1]));
    const __m128i exception2 = _mm_set1_epi8(char(m_asciiExceptions[2]));
#endif
    while (in < stop) {
#if defined(__SSE2__)
        if (m_blocks) {
            while (stop - in > 0 && end - in >= BlockReach) {
                const Block block = decodeBlock(in, int(std::min<std::ptrdiff_t>(64, stop - in)), out);
                in = block.in;
                out = block.out;
                units += block.units;
                breaks += block.breaks;
                if (block.stopped)
                    return done();
            }
            if (in >= stop)
                break;
        }
        // A run of bytes that stand for themselves, 16 at a time.
        if (*in < 0x80 && m_asciiRuns) {
            while (end - in >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
                const __m128i others = _mm_or_si128(
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, exception0), _mm_cmpeq_epi8(v, exception1)),
                                 _mm_cmpeq_epi8(v, exception2)),
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                 _mm_cmpeq_epi8(v, _mm_setzero_si128())));
                const unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(v, others)));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
                const int n = mask == 0 ? 16 : std::countr_zero(mask);
                in += n;
                out += n;
                units += n;
                if (n != 16 || in >= stop)
                    break;
            }
            if (in >= stop)
                break;
        }
#endif
        // Then one character at a time, through a run of others (kana and
        // kanji come in runs), up to the next byte below 80.
        do {
            const std::uint64_t single = m_single[*in];
            if (!(single & Lead)) {
                if (Q_UNLIKELY(single & Break))
                    return done();
                put(single, out);
                out += lengthOf(single);
                units += 1 + (single >> UnitsShift & 3);
                ++in;
                continue;
            }
            if (Q_UNLIKELY(end - in < 2)) {
                put(m_leadAtEnd[*in], out);
                out += lengthOf(m_leadAtEnd[*in]);
                units += 1 + (m_leadAtEnd[*in] >> UnitsShift & 3);
                ++in;
                continue;
            }
            const std::uint64_t pair = pairs[size_t(single & 0xFFFF) << 8 | in[1]];
            put(pair, out);
            // A length every pair of the row shares needs no wait for the pair's entry either.
            if (Q_LIKELY(lengthOf(single) != 0)) {
                out += lengthOf(single);
            } else {
                keepBranch();
                out += lengthOf(pair);
            }
            units += 1 + (pair >> UnitsShift & 3);
            // A branch, not arithmetic on the entry: the next character's
            // bytes are then read before this one's entry has arrived.
            in += 2;
            if (Q_UNLIKELY(!(pair & TakesTwo))) {
                keepBranch();
                --in;
            }
        } while (in < stop && *in >= 0x80);
    }
    return done();
}

#if defined(__SSE2__)
// The characters that start in the 64 bytes from `in` on, the first `limit`
// of them only, `in` being the start of one, with the line breaks among them.
// A byte that is not the first of a pair is followed by the start of a
// character, so in each run of first bytes of pairs the pairs start at every
// other byte from the run's first: their starts come from the bits of the run
// at once, and only the bytes that stand for other than themselves (pairs,
// bytes of 80 and over, the exceptions, CR and NUL) are looked up, the bytes
// between them copied as they are. A first byte whose pair ICU does not take
// ends the block: what follows it is not what the bits said.
CodePageTable::Block CodePageTable::decodeBlock(const uchar *in, int limit, char *out) const
{
    const BlockConstants &c = m_blockConstants;
    std::uint64_t leads = 0;
    std::uint64_t others = 0;
    std::uint64_t lineFeeds = 0;
    for (int k = 0; k < 64; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + k));
        const __m128i t0 = _mm_sub_epi8(v, c.leadFrom[0]);
        const __m128i t1 = _mm_sub_epi8(v, c.leadFrom[1]);
        const __m128i lead = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(t0, c.leadSpan[0]), t0),
                                          _mm_cmpeq_epi8(_mm_min_epu8(t1, c.leadSpan[1]), t1));
        const __m128i other = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c.exceptions[0]), _mm_cmpeq_epi8(v, c.exceptions[1])),
                         _mm_cmpeq_epi8(v, c.exceptions[2])),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
        const unsigned leadBits = unsigned(_mm_movemask_epi8(lead));
        leads |= std::uint64_t(leadBits) << k;
        // Bytes of 80 and over stand for other than themselves, as do the exceptions.
        others |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(v, other))) & ~leadBits) << k;
        lineFeeds |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))))) << k;
    }
    constexpr std::uint64_t even = 0x5555555555555555;
    const std::uint64_t runStarts = leads & ~(leads << 1);
    // The carry of adding a run's first bit runs through the run and clears it.
    const std::uint64_t evenRuns = leads & ~(leads + (runStarts & even));
    const std::uint64_t pairStarts = (evenRuns & even) | (leads & ~evenRuns & ~even);
    const std::uint64_t starts = ~(pairStarts << 1);
    std::uint64_t events = pairStarts | (others & starts);
    if (limit < 64)
        events &= (std::uint64_t(1) << limit) - 1;

    const std::uint64_t *const pairs = m_pairs.data();
    int at = 0;
    // Units beyond one a character, less the CRs of CR LF, which give none.
    qint64 moreUnits = 0;
    qint64 breaks = 0;
    // The characters and LFs before byte `to`, all read.
    const auto result = [&](int to, bool stopped) {
        const std::uint64_t before = to >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << to) - 1;
        return Block{in + to, out, bitsSet(starts & before) + moreUnits, breaks + bitsSet(lineFeeds & starts & before),
                     stopped};
    };
    // The bytes [at, to) as they are, 16 at a time; what is written past them is written over later.
    const auto copy = [&](int to) {
        const int count = to - at;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at)));
        for (int k = 16; Q_UNLIKELY(k < count); k += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at + k)));
        }
        out += count;
    };
    for (; events != 0; events &= events - 1) {
        const int i = std::countr_zero(events);
        copy(i);
        const std::uint64_t single = m_single[in[i]];
        if (Q_LIKELY(single & Lead)) {
            const std::uint64_t pair = pairs[size_t(single & 0xFFFF) << 8 | in[i + 1]];
            put(pair, out);
            out += lengthOf(pair);
            moreUnits += pair >> UnitsShift & 3;
            if (Q_UNLIKELY(!(pair & TakesTwo)))
                return result(i + 1, false);
            at = i + 2;
            continue;
        }
        at = i + 1;
        if (!(single & Break)) {
            put(single, out);
            out += lengthOf(single);
            moreUnits += single >> UnitsShift & 3;
            continue;
        }
        switch (m_stops[in[i]]) {
        case Stop::Nul:
            return result(i, true);
        case Stop::Cr:
            // The LF of a CR LF stands for the break, and is read as it is.
            if (m_stops[in[i + 1]] == Stop::Lf) {
                --moreUnits;
                continue;
            }
            [[fallthrough]];
        default:
            *out++ = '\n';
            ++breaks;
        }
    }
    if (at < limit)
        copy(limit);
    return result(std::max(at, limit), false);
}
#endif
