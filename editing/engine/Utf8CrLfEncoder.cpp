/*
 * Encodes text in the store's form block by block and hands the result to a sink. append() cuts
 * each chunk into blocks, and encodeBlock() writes each into one reused buffer before calling the
 * sink. A mark still owed and a high surrogate awaiting its other half carry over between blocks,
 * so chunks must come in text order, with finish() last.
 */
#include "Utf8CrLfEncoder.h"

#include "Utf8Sequences.h"

#include <QChar>

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The 4-byte sequence of the character a high and a low surrogate form.
char *putPair(char *out, const uchar *high, const uchar *low)
{
    // ED A0 BD and ED B8 80 decode to D83D and DE00, which join as U+1F600 and go out as F0 9F 98
    // 80.
    const char32_t c =
        QChar::surrogateToUcs4(char16_t(Utf8::codePointAt<3>(high)), char16_t(Utf8::codePointAt<3>(low)));
    return Utf8::put<4>(c, out);
}

} // namespace

Utf8CrLfEncoder::Utf8CrLfEncoder(Sink sink, qsizetype blockBytes, Mark mark)
    : m_sink(std::move(sink))
    , m_blockBytes(qMax<qsizetype>(4, blockBytes))
    , m_markWritten(mark == Mark::Omitted)
{
}

void Utf8CrLfEncoder::append(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        // With blocks of 4, the bytes 61 C3 A9 E2 82 AC are cut at 3, since byte 4 continues the
        // sequence E2 starts.
        qsizetype cut = qMin(m_blockBytes, bytes.size());
        // Blocks end between sequences.
        while (cut < bytes.size() && cut > 0 && Utf8::isContinuation(uchar(bytes[cut])))
            --cut;
        if (cut == 0)
            cut = qMin<qsizetype>(4, bytes.size());
        encodeBlock(bytes.first(cut));
        bytes = bytes.sliced(cut);
    }
}

void Utf8CrLfEncoder::encodeBlock(QByteArrayView block)
{
    // A '\n' grows to two bytes; nothing else grows.
    const qsizetype needed = block.size() * 2 + 16;
    // The 16 spare bytes hold the mark and what a carried surrogate becomes, even when the block
    // is empty.
    if (m_buffer.size() < needed)
        m_buffer.resize(needed);
    char *const begin = m_buffer.data();
    char *out = begin;
    if (!m_markWritten) {
        std::memcpy(out, "\xEF\xBB\xBF", 3);
        out += 3;
        m_markWritten = true;
    }
    const uchar *p = reinterpret_cast<const uchar *>(block.data());
    const uchar *const end = p + block.size();
    if (!m_pendingHigh.isEmpty()) {
        const auto *high = reinterpret_cast<const uchar *>(m_pendingHigh.constData());
        if (end - p >= 3 && Utf8::isLowSurrogateAt(p)) {
            out = putPair(out, high, p);
            p += 3;
        } else {
            std::memcpy(out, Utf8::replacementCharacter, 3);
            out += 3;
        }
        m_pendingHigh.clear();
    }
    while (p != end) {
#if defined(__SSE2__)
        // 16 bytes at a time up to the first '\n' or ED, which may open a surrogate.
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned stop = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))))
                | unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xED)))));
            // All 16 bytes are stored, but out moves on by n only, so whatever follows a stop is
            // overwritten.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
            const int n = stop == 0 ? 16 : std::countr_zero(stop);
            p += n;
            out += n;
            if (stop != 0)
                break;
        }
        if (p == end)
            break;
#endif
        const uchar b = *p;
        if (b == '\n') {
            *out++ = '\r';
            *out++ = '\n';
            ++p;
        } else if (b == 0xED && end - p >= 3 && p[1] >= 0xA0) {
            // ED 80..9F starts ordinary characters and never gets here.
            if (Utf8::isHighSurrogateAt(p) && end - p >= 6 && Utf8::isLowSurrogateAt(p + 3)) {
                out = putPair(out, p, p + 3);
                p += 6;
            } else if (Utf8::isHighSurrogateAt(p) && end - p == 3) {
                m_pendingHigh = QByteArray(reinterpret_cast<const char *>(p), 3);
                p += 3;
            } else {
                // Only these three bytes are consumed, so what follows an unpaired half is still
                // read on its own.
                std::memcpy(out, Utf8::replacementCharacter, 3);
                out += 3;
                p += 3;
            }
        } else {
            // Any other sequence goes as it is.
            const int length = qMin<int>(Utf8::sequenceLength(b), int(end - p));
            // The 16-byte steps may stop inside a sequence; its remaining continuation bytes count
            // as length 1 and are copied singly.
            std::memcpy(out, p, size_t(length));
            out += length;
            p += length;
        }
    }
    // The view points into m_buffer, which the next block overwrites, so the sink must use the
    // bytes before it returns.
    if (out != begin)
        m_sink(QByteArrayView(begin, out - begin));
}

void Utf8CrLfEncoder::finish()
{
    // An empty block still writes the mark for an empty text, and turns a waiting high surrogate
    // into U+FFFD.
    encodeBlock({});
    if (!m_pendingHigh.isEmpty()) {
        m_pendingHigh.clear();
        m_sink(QByteArrayView(Utf8::replacementCharacter, 3));
    }
}
