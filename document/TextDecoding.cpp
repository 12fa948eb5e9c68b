#include "TextDecoding.h"

#include "MemoryAdvice.h"

#include <QtEndian>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum class Mark { None, Utf8, Utf16Le, Utf16Be };

Mark detectMark(QByteArrayView bytes, qsizetype *markSize)
{
    struct Candidate { QByteArrayView bytes; Mark mark; };
    static const Candidate candidates[] = {
        {QByteArrayView("\xEF\xBB\xBF", 3), Mark::Utf8},
        {QByteArrayView("\xFF\xFE", 2), Mark::Utf16Le},
        {QByteArrayView("\xFE\xFF", 2), Mark::Utf16Be},
    };
    for (const Candidate &c : candidates) {
        if (bytes.startsWith(c.bytes)) {
            *markSize = c.bytes.size();
            return c.mark;
        }
    }
    *markSize = 0;
    return Mark::None;
}

// Strict UTF-8 to UTF-16 in one pass, with line breaks as '\n'. Returns where
// it stopped: at `end`, at a NUL (when writing), or nullptr at the first
// overlong, encoded surrogate, value above U+10FFFF, stray or truncated
// sequence. Never writes more units than it reads bytes. Without Write it
// only checks.
template<bool Write>
const uchar *convertUtf8(const uchar *p, const uchar *const end, char16_t *&outRef, qsizetype &breaksRef)
{
    char16_t *out = outRef;
    qsizetype breaks = 0;
    while (p != end) {
#if defined(__SSE2__)
        // ASCII 16 bytes at a time, up to the first byte that needs a closer look.
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            unsigned stop = unsigned(_mm_movemask_epi8(v));
            if constexpr (Write) {
                const __m128i zero = _mm_setzero_si128();
                stop |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))))
                        | unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
                const unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(v, zero));
                const int n = stop == 0 ? 16 : std::countr_zero(stop);
                breaks += std::popcount(lf & ((1u << n) - 1));
                p += n;
                out += n;
            } else {
                p += stop == 0 ? 16 : std::countr_zero(stop);
            }
            if (stop != 0)
                break;
        }
        if (p == end)
            break;
#endif
        const uchar b = *p;
        if (b < 0x80) {
            ++p;
            if constexpr (Write) {
                if (b == '\r' || b == '\n') {
                    if (b == '\r' && p != end && *p == '\n')
                        ++p;
                    *out++ = u'\n';
                    ++breaks;
                } else if (b == 0) {
                    --p;
                    break;
                } else {
                    *out++ = b;
                }
            }
        } else if (b < 0xE0) {
            if (b < 0xC2 || end - p < 2 || (p[1] & 0xC0) != 0x80)
                return nullptr;
            if constexpr (Write)
                *out++ = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (b < 0xF0) {
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                return nullptr;
            const char32_t c = char32_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            if (c < 0x800 || QChar::isSurrogate(c))
                return nullptr;
            if constexpr (Write)
                *out++ = char16_t(c);
            p += 3;
        } else {
            if (b > 0xF4 || end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80
                || (p[3] & 0xC0) != 0x80)
                return nullptr;
            const char32_t c = char32_t((b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
            if (c < 0x10000 || c > 0x10FFFF)
                return nullptr;
            if constexpr (Write) {
                *out++ = QChar::highSurrogate(c);
                *out++ = QChar::lowSurrogate(c);
            }
            p += 4;
        }
    }
    outRef = out;
    breaksRef += breaks;
    return p;
}

// The lines of UTF-8 bytes without a mark, or nothing when they are not UTF-8.
// With `discard`, the bytes already decoded are given back to the system on the
// way (they must belong to a buffer that is freed afterwards).
std::optional<TextLines> decodeUtf8Lines(QByteArrayView bytes, bool discard)
{
    if (bytes.isEmpty())
        return TextLines{};

    QString text(bytes.size(), Qt::Uninitialized);  // never more UTF-16 units than bytes
    AdviseHugePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    qsizetype breaks = 0;
    const uchar *const first = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = first + bytes.size();

    const uchar *p = first;
    bool atNul = false;
    // In blocks when discarding, cut so that no sequence and no CR LF is split.
    constexpr qsizetype block = qsizetype(8) << 20;
    while (p != end && !atNul) {
        const uchar *blockEnd = end;
        if (discard && end - p > block) {
            blockEnd = p + block;
            while ((*blockEnd & 0xC0) == 0x80 && blockEnd > p + block - 3)
                --blockEnd;
            if (blockEnd[-1] == '\r')
                --blockEnd;  // keeps CR LF together
        }
        const uchar *const stop = convertUtf8<true>(p, blockEnd, out, breaks);
        if (!stop)
            return std::nullopt;
        atNul = stop != blockEnd;
        if (discard)
            DiscardPages(p, stop);
        p = stop;
    }

    if (atNul) {
        // The text ends at the NUL, but the rest must still be UTF-8.
        char16_t *none = nullptr;
        qsizetype unused = 0;
        if (!convertUtf8<false>(p, end, none, unused))
            return std::nullopt;
    } else if (end[-1] == '\r' || end[-1] == '\n') {
        // A final break ends the last line rather than starting one, except that
        // a final CR LF after some text leaves an empty last line.
        if (!(bytes.size() > 2 && bytes.endsWith("\r\n"))) {
            --out;
            --breaks;
        }
    }
    text.truncate(out - begin);
    return TextLines{std::move(text), breaks + 1};
}

QString decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    const qsizetype units = bytes.size() / 2;  // a last odd byte is dropped
    QString text(units, Qt::Uninitialized);
    AdviseHugePages(text.data(), units * qsizetype(sizeof(QChar)));
    if (bigEndian)
        qFromBigEndian<char16_t>(bytes.data(), units, text.data());
    else
        qFromLittleEndian<char16_t>(bytes.data(), units, text.data());
    return text;
}

void substituteReplacementCharacter(const void *, UConverterToUnicodeArgs *args, const char *, int32_t,
                                    UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason > UCNV_IRREGULAR)
        return;  // reset, close, clone: nothing to write
    *err = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

UConverter *openConverter(const QByteArray &icuName)
{
    for (const char *name : {icuName.constData(), "windows-1252"}) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *conv = ucnv_open(name, &err);
        if (U_SUCCESS(err) && conv)
            return conv;
    }
    return nullptr;
}

// Never fails: unmapped or malformed bytes become U+FFFD; an unknown charset
// is read as windows-1252, and without that as Latin-1.
QString decodeLegacy(QByteArrayView bytes, const QByteArray &icuName)
{
    UConverter *conv = openConverter(icuName);
    if (!conv)
        return QString::fromLatin1(bytes);

    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv, substituteReplacementCharacter, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
        ucnv_close(conv);
        return QString::fromLatin1(bytes);
    }

    QString text(bytes.size() + 16, Qt::Uninitialized);
    AdviseHugePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
    const char *source = bytes.data();
    const char *const sourceEnd = source + bytes.size();
    qsizetype written = 0;
    for (;;) {
        UChar *target = reinterpret_cast<UChar *>(text.data()) + written;
        UChar *const targetStart = target;
        UChar *const targetEnd = reinterpret_cast<UChar *>(text.data()) + text.size();
        err = U_ZERO_ERROR;
        ucnv_toUnicode(conv, &target, targetEnd, &source, sourceEnd, nullptr, true, &err);
        written += target - targetStart;
        if (err != U_BUFFER_OVERFLOW_ERROR)
            break;
        text.resize(text.size() + qMax<qsizetype>(sourceEnd - source, 16) * 2);
    }
    ucnv_close(conv);
    text.truncate(written);
    return text;
}

// In place: CR LF, CR and LF become '\n', the text is cut at the first NUL,
// and a final CR LF (unless the text is only that) yields an empty last line.
TextLines splitLines(QString text)
{
    const qsizetype size = text.size();
    if (size == 0)
        return {};
    const bool extraEmptyLine = size > 2 && text.endsWith(u"\r\n");

    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    const char16_t *const end = begin + size;
    const char16_t *read = begin;
    char16_t *write = begin;
    qsizetype count = 0;
    bool stoppedAtNul = false;
    for (;;) {
        while (read != end && *read != u'\r' && *read != u'\n' && *read != 0)
            *write++ = *read++;
        ++count;
        if (read == end)
            break;
        if (*read == 0) {
            stoppedAtNul = true;
            break;
        }
        if (*read++ == u'\r' && read != end && *read == u'\n')
            ++read;
        if (read == end)
            break;
        *write++ = u'\n';
    }
    if (extraEmptyLine && !stoppedAtNul) {
        // The final CR LF wrote nothing, so there is room.
        *write++ = u'\n';
        ++count;
    }
    text.truncate(write - begin);
    return {std::move(text), count};
}

// Worst case of encodeUtf8: a '\n' as CR LF, a BMP unit as 3 bytes, a pair as 4.
constexpr qsizetype maxBytesPerUnit = 3;

// UTF-8 for `text` at `out`, each '\n' as CR LF when LfAsCrLf is set; returns
// the new end. An unpaired surrogate becomes U+FFFD. A high surrogate at the
// end is left in *pendingHigh, to be paired with the next piece, and one found
// there on entry is paired now.
template<bool LfAsCrLf>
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
            if constexpr (LfAsCrLf) {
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
            if (LfAsCrLf && c == u'\n')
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

char *finishUtf8(char *out, char16_t *pendingHigh)
{
    if (*pendingHigh != 0) {
        *pendingHigh = 0;
        const char replacement[] = "\xEF\xBF\xBD";
        std::memcpy(out, replacement, 3);
        out += 3;
    }
    return out;
}

const QByteArray utf8Mark("\xEF\xBB\xBF", 3);

// Gives back what a worst-case allocation did not use; cheap, as shrinking a
// big block is done in place.
void shrinkToFit(QByteArray &bytes, qsizetype size)
{
    bytes.truncate(size);
    bytes.squeeze();
}

TextLines decode(QByteArrayView bytes, const DefaultEncoding &fallback, QByteArray *owner)
{
    // Only an owner of unshared bytes may have them freed early.
    if (owner && !owner->isDetached())
        owner = nullptr;
    const auto release = [owner] {
        if (owner)
            *owner = QByteArray();
    };

    qsizetype markSize = 0;
    const Mark mark = detectMark(bytes, &markSize);
    const QByteArrayView rest = bytes.sliced(markSize);

    QString text;
    switch (mark) {
    case Mark::Utf8: {
        // Invalid UTF-8 gives no lines, so the bytes can go as soon as they are read.
        std::optional<TextLines> lines = decodeUtf8Lines(rest, owner != nullptr);
        release();
        if (!lines)
            return {};
        lines->text.squeeze();
        return std::move(*lines);
    }
    case Mark::Utf16Le:
    case Mark::Utf16Be:
        text = decodeUtf16(rest, mark == Mark::Utf16Be);
        break;
    case Mark::None:
        if (fallback.kind() == DefaultEncoding::Kind::Utf8WithFallback) {
            if (std::optional<TextLines> lines = decodeUtf8Lines(rest, false)) {
                release();
                lines->text.squeeze();
                return std::move(*lines);
            }
        }
        text = decodeLegacy(rest, fallback.icuName());
        break;
    }
    release();
    TextLines lines = splitLines(std::move(text));
    lines.text.squeeze();
    return lines;
}

} // namespace

TextLines DecodeText(QByteArrayView bytes, const DefaultEncoding &fallback)
{
    return decode(bytes, fallback, nullptr);
}

TextLines DecodeOwnedText(QByteArray &&bytes, const DefaultEncoding &fallback)
{
    QByteArray owned = std::move(bytes);
    return decode(owned, fallback, &owned);
}

Utf8BomEncoder::Utf8BomEncoder(qsizetype unitCount)
{
    reserve(unitCount);
    std::memcpy(m_bytes.data(), utf8Mark.constData(), utf8Mark.size());
    m_size = utf8Mark.size();
}

void Utf8BomEncoder::reserve(qsizetype unitCount)
{
    // A pending high surrogate may add one unit's worth.
    const qsizetype needed = m_size + (unitCount + 1) * maxBytesPerUnit + utf8Mark.size();
    if (needed <= m_bytes.size())
        return;
    // No huge pages here: measured slower for this output than small ones.
    m_bytes.resize(m_bytes.isEmpty() ? needed : qMax(needed, m_bytes.size() * 2));
}

void Utf8BomEncoder::append(QStringView text)
{
    reserve(text.size());
    char *const begin = m_bytes.data();
    m_size = encodeUtf8<true>(text, begin + m_size, &m_pendingHigh) - begin;
}

QByteArray Utf8BomEncoder::take()
{
    reserve(0);
    char *const begin = m_bytes.data();
    m_size = finishUtf8(begin + m_size, &m_pendingHigh) - begin;
    shrinkToFit(m_bytes, m_size);
    QByteArray bytes = std::move(m_bytes);
    m_bytes = QByteArray();
    m_size = 0;
    return bytes;
}

QByteArrayView Utf8BomEncoder::drain()
{
    const QByteArrayView bytes(m_bytes.constData(), m_size);
    m_size = 0;
    return bytes;
}

QByteArrayView Utf8BomEncoder::finish()
{
    reserve(0);
    char *const begin = m_bytes.data();
    m_size = finishUtf8(begin + m_size, &m_pendingHigh) - begin;
    return drain();
}

QByteArray EncodeUtf8WithBom(const TextLines &lines)
{
    Utf8BomEncoder encoder(lines.text.size());
    encoder.append(lines.text);
    return encoder.take();
}

QByteArray EncodeUtf8WithBom(const QStringList &lines)
{
    // Each line on its own: a '\n' inside a line stays LF, a surrogate never pairs across lines.
    qsizetype worst = utf8Mark.size();
    for (const QString &line : lines)
        worst += (line.size() + 1) * maxBytesPerUnit;
    QByteArray bytes(worst, Qt::Uninitialized);
    char *const begin = bytes.data();
    char *out = begin;
    std::memcpy(out, utf8Mark.constData(), utf8Mark.size());
    out += utf8Mark.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            *out++ = '\r';
            *out++ = '\n';
        }
        char16_t pendingHigh = 0;
        out = encodeUtf8<false>(lines[i], out, &pendingHigh);
        out = finishUtf8(out, &pendingHigh);
    }
    shrinkToFit(bytes, out - begin);
    return bytes;
}
