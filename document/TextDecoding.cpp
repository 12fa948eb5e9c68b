#include "TextDecoding.h"

#include <QStringDecoder>
#include <QtEndian>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstring>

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

// Strict: overlongs, encoded surrogates, values above U+10FFFF and truncated
// sequences all set *ok to false. Works in slices so that a text that is not
// UTF-8 is given up early.
QString decodeUtf8(QByteArrayView bytes, bool *ok)
{
    // ConvertInitialBom: the mark is already gone, a second one is text.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text(bytes.size(), Qt::Uninitialized);  // never more UTF-16 units than bytes
    QChar *const begin = text.data();
    QChar *out = begin;
    constexpr qsizetype sliceSize = 1 << 20;
    while (!bytes.isEmpty()) {
        qsizetype cut = qMin(sliceSize, bytes.size());
        // Cut before a lead or ASCII byte, so no sequence is split between slices.
        while (cut < bytes.size() && cut > sliceSize - 4 && (uchar(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        out = decoder.appendToBuffer(out, bytes.first(cut));
        if (decoder.hasError()) {
            *ok = false;
            return {};
        }
        bytes = bytes.sliced(cut);
    }
    *ok = true;
    text.truncate(out - begin);
    return text;
}

QString decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    const qsizetype units = bytes.size() / 2;  // a last odd byte is dropped
    QString text(units, Qt::Uninitialized);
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

// UTF-8 for `text`, with each '\n' as CR LF when lfAsCrLf is set: the length
// only, or written to `out` as well.
template<bool write>
qsizetype writeUtf8(QStringView text, bool lfAsCrLf, char *out = nullptr)
{
    qsizetype length = 0;
    const auto put = [&](char32_t c) {
        if constexpr (write)
            out[length] = char(c);
        ++length;
    };
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char32_t c = *p++;
        if (c < 0x80) {
            if (c == u'\n' && lfAsCrLf)
                put(u'\r');
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p)) {
            const char32_t u = QChar::surrogateToUcs4(char16_t(c), *p++);
            put(0xF0 | (u >> 18));
            put(0x80 | ((u >> 12) & 0x3F));
            put(0x80 | ((u >> 6) & 0x3F));
            put(0x80 | (u & 0x3F));
        } else {
            const char32_t u = QChar::isSurrogate(c) ? char32_t(0xFFFD) : c;
            put(0xE0 | (u >> 12));
            put(0x80 | ((u >> 6) & 0x3F));
            put(0x80 | (u & 0x3F));
        }
    }
    return length;
}

const QByteArray utf8Mark("\xEF\xBB\xBF", 3);

} // namespace

TextLines DecodeText(QByteArrayView bytes, const DefaultEncoding &fallback)
{
    qsizetype markSize = 0;
    const Mark mark = detectMark(bytes, &markSize);
    const QByteArrayView rest = bytes.sliced(markSize);

    QString text;
    switch (mark) {
    case Mark::Utf8: {
        bool ok = false;
        text = decodeUtf8(rest, &ok);
        if (!ok)
            return {};
        break;
    }
    case Mark::Utf16Le:
    case Mark::Utf16Be:
        text = decodeUtf16(rest, mark == Mark::Utf16Be);
        break;
    case Mark::None:
        if (fallback.kind() == DefaultEncoding::Kind::Utf8WithFallback) {
            bool ok = false;
            text = decodeUtf8(rest, &ok);
            if (!ok)
                text = decodeLegacy(rest, fallback.icuName());
        } else {
            text = decodeLegacy(rest, fallback.icuName());
        }
        break;
    }
    return splitLines(std::move(text));
}

QByteArray EncodeUtf8WithBom(const TextLines &lines)
{
    const qsizetype length = writeUtf8<false>(lines.text, true);
    QByteArray bytes(utf8Mark.size() + length, Qt::Uninitialized);
    std::memcpy(bytes.data(), utf8Mark.constData(), utf8Mark.size());
    writeUtf8<true>(lines.text, true, bytes.data() + utf8Mark.size());
    return bytes;
}

QByteArray EncodeUtf8WithBom(const QStringList &lines)
{
    qsizetype length = utf8Mark.size();
    for (const QString &line : lines)
        length += writeUtf8<false>(line, false) + 2;
    if (!lines.isEmpty())
        length -= 2;

    QByteArray bytes(length, Qt::Uninitialized);
    char *out = bytes.data();
    std::memcpy(out, utf8Mark.constData(), utf8Mark.size());
    out += utf8Mark.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            *out++ = '\r';
            *out++ = '\n';
        }
        out += writeUtf8<true>(lines[i], false, out);
    }
    return bytes;
}
