#include "Utf8BomEncoder.h"

#include <QChar>

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Worst case of encodeUtf8: a '\n' as CR LF, a BMP unit as 3 bytes, a pair as 4.
constexpr qsizetype maxBytesPerUnit = 3;

// UTF-8 for `text` at `out`, each '\n' as CR LF; returns
// the new end. An unpaired surrogate becomes U+FFFD. A high surrogate at the
// end is left in *pendingHigh, to be paired with the next piece, and one found
// there on entry is paired now.
char *encodeUtf8(QStringView text, char *out, char16_t *pendingHigh)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    const auto put3 = [&out](char32_t c) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        out += 3;
    };
    const auto putPair = [&out](char16_t high, char16_t low) {
        const char32_t u = QChar::surrogateToUcs4(high, low);
        out[0] = char(0xF0 | (u >> 18));
        out[1] = char(0x80 | ((u >> 12) & 0x3F));
        out[2] = char(0x80 | ((u >> 6) & 0x3F));
        out[3] = char(0x80 | (u & 0x3F));
        out += 4;
    };

    if (*pendingHigh != 0 && p != end) {
        if (QChar::isLowSurrogate(*p))
            putPair(*pendingHigh, *p++);
        else
            put3(0xFFFD);
        *pendingHigh = 0;
    }
    while (p != end) {
#if defined(__SSE2__)
        // 16 ASCII units at a time (no '\n' when it grows), up to the first other one.
        while (end - p >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
            const __m128i highBits = _mm_set1_epi16(qint16(0xFF80));
            const __m128i zero = _mm_setzero_si128();
            __m128i specialA = _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(a, highBits), zero), _mm_set1_epi16(-1));
            __m128i specialB = _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(b, highBits), zero), _mm_set1_epi16(-1));
            {
                const __m128i lf = _mm_set1_epi16('\n');
                specialA = _mm_or_si128(specialA, _mm_cmpeq_epi16(a, lf));
                specialB = _mm_or_si128(specialB, _mm_cmpeq_epi16(b, lf));
            }
            const unsigned stop = unsigned(_mm_movemask_epi8(_mm_packs_epi16(specialA, specialB)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(a, b));
            const int n = stop == 0 ? 16 : std::countr_zero(stop);
            p += n;
            out += n;
            if (stop != 0)
                break;
        }
        if (p == end)
            break;
#endif
        const char16_t c = *p++;
        if (c < 0x80) {
            if (c == u'\n')
                *out++ = '\r';
            *out++ = char(c);
        } else if (c < 0x800) {
            out[0] = char(0xC0 | (c >> 6));
            out[1] = char(0x80 | (c & 0x3F));
            out += 2;
        } else if (!QChar::isSurrogate(c)) {
            put3(c);
        } else if (QChar::isHighSurrogate(c) && p == end) {
            *pendingHigh = c;
        } else if (QChar::isHighSurrogate(c) && QChar::isLowSurrogate(*p)) {
            putPair(c, *p++);
        } else {
            put3(0xFFFD);
        }
    }
    return out;
}

} // namespace

Utf8BomEncoder::Utf8BomEncoder(Sink sink, qsizetype blockUnits)
    : m_sink(std::move(sink))
    , m_blockUnits(qMax<qsizetype>(1, blockUnits))
{
}

void Utf8BomEncoder::append(QStringView text)
{
    for (qsizetype from = 0; from < text.size(); from += m_blockUnits)
        encodeBlock(text.mid(from, m_blockUnits));
}

void Utf8BomEncoder::encodeBlock(QStringView block)
{
    // A pending high surrogate may add one unit's worth, the mark three bytes.
    const qsizetype needed = (block.size() + 1) * maxBytesPerUnit + 3;
    if (m_buffer.size() < needed)
        m_buffer.resize(needed);
    char *const begin = m_buffer.data();
    char *out = begin;
    if (!m_markWritten) {
        std::memcpy(out, "\xEF\xBB\xBF", 3);
        out += 3;
        m_markWritten = true;
    }
    out = encodeUtf8(block, out, &m_pendingHigh);
    if (out != begin)
        m_sink(QByteArrayView(begin, out - begin));
}

void Utf8BomEncoder::finish()
{
    encodeBlock({});
    if (m_pendingHigh != 0) {
        m_pendingHigh = 0;
        m_sink(QByteArrayView("\xEF\xBF\xBD", 3));
    }
}
