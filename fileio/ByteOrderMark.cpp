/*
 * Recognises a byte-order mark and turns UTF-16 or UTF-8 bytes into a QString. The decoders strip
 * no mark, so a caller that wants none in the text skips the detected size first.
 */
#include "ByteOrderMark.h"

#include "FreshMemory.h"

#include <QStringDecoder>
#include <QtEndian>

DetectedMark detectByteOrderMark(QByteArrayView bytes)
{
    struct Candidate
    {
        QByteArrayView bytes;
        ByteOrderMark mark;
    };
    static const Candidate candidates[] = {
        {QByteArrayView("\xEF\xBB\xBF", 3), ByteOrderMark::Utf8},
        {QByteArrayView("\xFF\xFE", 2), ByteOrderMark::Utf16Le},
        {QByteArrayView("\xFE\xFF", 2), ByteOrderMark::Utf16Be},
    };
    for (const Candidate &c : candidates) {
        if (bytes.startsWith(c.bytes))
            return {c.mark, c.bytes.size()};
    }
    // No match gives None with size 0, so skipping size bytes is right here too.
    return {};
}

QString decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    FreshMemory(text, text.data(), units * qsizetype(sizeof(QChar))).prepareAll();
    decodeUtf16(bytes, bigEndian, reinterpret_cast<char16_t *>(text.data()));
    return text;
}

void decodeUtf16(QByteArrayView bytes, bool bigEndian, char16_t *out)
{
    const qsizetype units = bytes.size() / 2;
    // The bytes 00 41 become U+0041 as big-endian, but U+4100 as little-endian.
    if (bigEndian)
        qFromBigEndian<char16_t>(bytes.data(), units, out);
    else
        qFromLittleEndian<char16_t>(bytes.data(), units, out);
}

QString decodeUtf8Exactly(QByteArrayView bytes)
{
    // Without this flag the decoder swallows a leading mark.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}
