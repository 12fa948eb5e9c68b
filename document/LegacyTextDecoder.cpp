#include "LegacyTextDecoder.h"

#include "CodePageTable.h"
#include "MemoryAdvice.h"
#include "TextLoader.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <memory>

namespace {

void substituteReplacementCharacter(const void *, UConverterToUnicodeArgs *args, const char *, int32_t,
                                    UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason > UCNV_IRREGULAR)
        return;  // reset, close, clone: nothing to write
    *err = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

struct ConverterCloser
{
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The charset's own name when ICU knows it, else windows-1252.
QByteArray knownName(const QByteArray &icuName)
{
    UErrorCode err = U_ZERO_ERROR;
    const Converter converter(ucnv_open(icuName.constData(), &err));
    return U_SUCCESS(err) && converter ? icuName : QByteArray("windows-1252");
}

Converter openConverter(const QByteArray &icuName)
{
    for (const char *name : {icuName.constData(), "windows-1252"}) {
        UErrorCode err = U_ZERO_ERROR;
        Converter converter(ucnv_open(name, &err));
        if (U_FAILURE(err) || !converter)
            continue;
        ucnv_setToUCallBack(converter.get(), substituteReplacementCharacter, nullptr, nullptr, nullptr, &err);
        if (U_SUCCESS(err))
            return converter;
    }
    return nullptr;
}

// Through the charset's table: bytes to UTF-8 a piece at a time, each piece
// into the store.
TextLines decodeWithTable(const CodePageTable &table, QByteArrayView bytes, qsizetype pieceSize,
                          LegacyTextDecoder::Input input)
{
    // Most text grows by half at most (two bytes of CJK to three); the loader grows beyond.
    TextLoader lines(bytes.size() + bytes.size() / 2);
    pieceSize = qMin(pieceSize, bytes.size() + 1);
    std::unique_ptr<char[]> piece(new char[size_t(pieceSize * CodePageTable::MaxBytesPerByte + CodePageTable::OutputSlack)]);
    const char *source = bytes.data();
    const char *const sourceEnd = source + bytes.size();
    const char *released = source;
    bool wanted = true;
    while (wanted && source != sourceEnd) {
        const CodePageTable::Decoded decoded
            = table.decode(source, source + qMin(pieceSize, sourceEnd - source), sourceEnd, piece.get());
        source = decoded.in;
        wanted = lines.appendUtf8(QByteArrayView(piece.get(), decoded.out));
        if (input == LegacyTextDecoder::Input::Released)
            releasePagesBehind(released, source);
    }
    return lines.finish();
}

// The same, the text written over the bytes as they are read (TextLoader).
TextLines decodeWithTable(const CodePageTable &table, QByteArray &&buffer, qsizetype textStart, qsizetype from,
                          qsizetype pieceSize)
{
    qsizetype left = buffer.size() - from;
    pieceSize = qMin(pieceSize, left + 1);
    std::unique_ptr<char[]> piece(new char[size_t(pieceSize * CodePageTable::MaxBytesPerByte + CodePageTable::OutputSlack)]);
    TextLoader lines(std::move(buffer), textStart);
    qsizetype at = from;
    bool wanted = true;
    while (wanted && left > 0) {
        const char *const source = lines.input() + at;
        const CodePageTable::Decoded decoded = table.decode(source, source + qMin(pieceSize, left), source + left, piece.get());
        at += decoded.in - source;
        left -= decoded.in - source;
        // The piece's text may go over the bytes it came from, not over those still to be read.
        at = lines.roomBefore(at, decoded.out - piece.get() + 4);
        wanted = lines.appendUtf8(QByteArrayView(piece.get(), decoded.out));
    }
    return lines.finish();
}

} // namespace

LegacyTextDecoder::LegacyTextDecoder(QByteArray icuName, qsizetype pieceSize)
    : m_icuName(std::move(icuName))
    , m_pieceSize(qMax<qsizetype>(1, pieceSize))
{
}

TextLines LegacyTextDecoder::decode(QByteArray &&buffer, qsizetype room, qsizetype from) const
{
    QByteArray owned = std::move(buffer);
    from = std::clamp<qsizetype>(from, 0, owned.size());
    room = std::clamp<qsizetype>(room, 0, from);
    const CodePageTable *table = CodePageTable::forCharset(knownName(m_icuName));
    if (!table || !owned.isDetached())
        return decode(QByteArrayView(owned).sliced(from), owned.isDetached() ? Input::Released : Input::Kept);
    // Half the room stays room for edits; the text starts in the other half,
    // ahead of the bytes, where it has space to grow.
    return decodeWithTable(*table, std::move(owned), room / 2, from, m_pieceSize);
}

TextLines LegacyTextDecoder::decode(QByteArrayView bytes, Input input) const
{
    const QByteArray charset = knownName(m_icuName);
    if (const CodePageTable *table = CodePageTable::forCharset(charset))
        return decodeWithTable(*table, bytes, m_pieceSize, input);
    TextLoader lines(bytes.size());
    // No bigger than a small file needs; a byte gives at most two units.
    const qsizetype pieceSize = qMin(m_pieceSize, bytes.size() * 2 + 16);
    std::unique_ptr<char16_t[]> piece(new char16_t[size_t(pieceSize)]);
    const char *source = bytes.data();
    const char *const sourceEnd = source + bytes.size();
    const char *released = source;
    const Converter converter = openConverter(charset);
    bool wanted = true;

    while (converter && wanted && source != sourceEnd) {
        const char *const pieceEnd = source + qMin(pieceSize, sourceEnd - source);
        const bool last = pieceEnd == sourceEnd;
        UErrorCode err;
        do {
            // A full output piece stops the call; what ICU holds back comes with the next one.
            err = U_ZERO_ERROR;
            UChar *target = piece.get();
            ucnv_toUnicode(converter.get(), &target, piece.get() + pieceSize, &source, pieceEnd, nullptr, last, &err);
            wanted = lines.appendUtf16(QStringView(piece.get(), target));
        } while (wanted && err == U_BUFFER_OVERFLOW_ERROR);
        if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR)
            break;
        if (input == Input::Released)
            releasePagesBehind(released, source);
    }

    // Without a converter, or after one failed, the bytes left are read as Latin-1.
    while (wanted && source != sourceEnd) {
        const qsizetype count = qMin(pieceSize, sourceEnd - source);
        for (qsizetype i = 0; i < count; ++i)
            piece[size_t(i)] = uchar(source[i]);
        source += count;
        wanted = lines.appendUtf16(QStringView(piece.get(), count));
    }
    return lines.finish();
}
