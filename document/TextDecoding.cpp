#include "TextDecoding.h"

#include "ByteOrderMark.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <bit>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum class Invalid { Stop, Replace };

// The length of the well-formed UTF-8 sequence at p (2 to 4 bytes), or minus
// the length of its maximal ill-formed part (1 to 3 bytes): overlong forms,
// encoded surrogates, values above U+10FFFF, stray and cut sequences.
int sequenceAt(const uchar *p, const uchar *end)
{
    const auto continues = [](uchar c) { return (c & 0xC0) == 0x80; };
    const uchar b = p[0];
    const qsizetype left = end - p;
    if (b < 0xC2)
        return -1;
    if (b < 0xE0)
        return left >= 2 && continues(p[1]) ? 2 : -1;
    if (b < 0xF0) {
        const uchar low = b == 0xE0 ? 0xA0 : 0x80;
        const uchar high = b == 0xED ? 0x9F : 0xBF;
        if (left < 2 || p[1] < low || p[1] > high)
            return -1;
        return left >= 3 && continues(p[2]) ? 3 : -2;
    }
    if (b < 0xF5) {
        const uchar low = b == 0xF0 ? 0x90 : 0x80;
        const uchar high = b == 0xF4 ? 0x8F : 0xBF;
        if (left < 2 || p[1] < low || p[1] > high)
            return -1;
        if (left < 3 || !continues(p[2]))
            return -2;
        return left >= 4 && continues(p[3]) ? 4 : -3;
    }
    return -1;
}

enum class Stopped { AtLimit, AtNul, AtInvalid };

// UTF-8 to UTF-16 in one pass, with line breaks as '\n', for the sequences that
// start before `limit` (they may run on up to `end`). Leaves p after the last
// sequence converted, or at a NUL (when writing), or, with Invalid::Stop, at
// the first ill-formed sequence. Never writes more units than it reads bytes.
// Without Write it only checks.
template<bool Write, Invalid OnInvalid>
Stopped convertUtf8(const uchar *&pRef, const uchar *const limit, const uchar *const end, char16_t *&outRef,
                    qsizetype &breaksRef)
{
    const uchar *p = pRef;
    Stopped stopped = Stopped::AtLimit;
    char16_t *out = outRef;
    qsizetype breaks = 0;
    while (p < limit) {
#if defined(__SSE2__)
        // ASCII 16 bytes at a time, up to the first byte that needs a closer look.
        while (limit - p >= 16) {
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
        if (p >= limit)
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
                    stopped = Stopped::AtNul;
                    break;
                } else {
                    *out++ = b;
                }
            }
            continue;
        }
        const int length = sequenceAt(p, end);
        if (length < 0) {
            if constexpr (OnInvalid == Invalid::Stop) {
                stopped = Stopped::AtInvalid;
                break;
            }
            if constexpr (Write)
                *out++ = 0xFFFD;
            p -= length;
            continue;
        }
        if constexpr (Write) {
            if (length == 2) {
                *out++ = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
            } else if (length == 3) {
                *out++ = char16_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            } else {
                const char32_t c = char32_t((b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
                *out++ = QChar::highSurrogate(c);
                *out++ = QChar::lowSurrogate(c);
            }
        }
        p += length;
    }
    pRef = p;
    outRef = out;
    breaksRef += breaks;
    return stopped;
}

// The lines of UTF-8 bytes without a mark; with Invalid::Stop nothing when
// they are not UTF-8. With `slices`, the bytes already decoded are given back
// on the way (they must belong to a buffer that is freed afterwards).
std::optional<TextLines> decodeUtf8Lines(QByteArrayView bytes, Invalid onInvalid, const SliceRelease *slices)
{
    if (bytes.isEmpty())
        return TextLines{};

    // Read everything the trailing-break rule needs now: a released slice may
    // already read as zeros when the loop ends.
    const uchar lastByte = uchar(bytes.back());
    const bool endsWithBreak = lastByte == '\r' || lastByte == '\n';
    const bool keepsEmptyLastLine = bytes.size() > 2 && bytes.endsWith("\r\n");

    QString text(bytes.size(), Qt::Uninitialized);  // never more UTF-16 units than bytes
    adviseHugePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    qsizetype breaks = 0;
    const uchar *const first = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = first + bytes.size();

    const uchar *p = first;
    Stopped stopped = Stopped::AtLimit;
    while (p != end && stopped == Stopped::AtLimit) {
        // A slice may end inside a sequence or a CR LF: they are read on to their end.
        const uchar *const limit = slices && end - p > slices->sliceBytes ? p + slices->sliceBytes : end;
        const uchar *const from = p;
        stopped = onInvalid == Invalid::Stop ? convertUtf8<true, Invalid::Stop>(p, limit, end, out, breaks)
                                             : convertUtf8<true, Invalid::Replace>(p, limit, end, out, breaks);
        if (stopped == Stopped::AtInvalid)
            return std::nullopt;
        if (slices)
            slices->release(from, p);
    }

    if (stopped == Stopped::AtNul) {
        // The text ends at the NUL, but the rest must still be UTF-8.
        char16_t *none = nullptr;
        qsizetype unused = 0;
        if (onInvalid == Invalid::Stop && convertUtf8<false, Invalid::Stop>(p, end, end, none, unused) != Stopped::AtLimit)
            return std::nullopt;
    } else if (endsWithBreak && !keepsEmptyLastLine) {
        // A final break ends the last line rather than starting one, except that
        // a final CR LF after some text leaves an empty last line.
        --out;
        --breaks;
    }
    text.truncate(out - begin);
    return TextLines{std::move(text), breaks + 1};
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
    adviseHugePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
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

TextLines decode(QByteArrayView bytes, const DefaultEncoding &fallback, QByteArray *owner, const SliceRelease &slices)
{
    // Only an owner of unshared bytes may have them freed early.
    if (owner && !owner->isDetached())
        owner = nullptr;
    const auto release = [owner] {
        if (owner)
            *owner = QByteArray();
    };

    const DetectedMark mark = detectByteOrderMark(bytes);
    const QByteArrayView rest = bytes.sliced(mark.size);

    QString text;
    switch (mark.mark) {
    case ByteOrderMark::Utf8: {
        std::optional<TextLines> lines = decodeUtf8Lines(rest, Invalid::Replace, owner ? &slices : nullptr);
        release();
        lines->text.squeeze();
        return std::move(*lines);
    }
    case ByteOrderMark::Utf16Le:
    case ByteOrderMark::Utf16Be:
        text = decodeUtf16(rest, mark.mark == ByteOrderMark::Utf16Be);
        break;
    case ByteOrderMark::None:
        if (fallback.kind() == DefaultEncoding::Kind::Utf8WithFallback) {
            // Only UTF-8 without a flaw counts as UTF-8; anything else is a legacy file.
            if (std::optional<TextLines> lines = decodeUtf8Lines(rest, Invalid::Stop, nullptr)) {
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

TextLines decodeText(QByteArrayView bytes, const DefaultEncoding &fallback)
{
    return decode(bytes, fallback, nullptr, {});
}

TextLines decodeOwnedText(QByteArray &&bytes, const DefaultEncoding &fallback, const SliceRelease &slices)
{
    QByteArray owned = std::move(bytes);
    return decode(owned, fallback, &owned, slices);
}
