#include "LegacyTextDecoder.h"

#include "CodePageTable.h"
#include "MemoryAdvice.h"
#include "TextLoader.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <memory>

namespace {

// ICU passes the error in already set; it has to be cleared first, as ucnv_cbToUWriteUChars writes
// nothing while it stands.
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

// Through the charset's table straight into the loader's store, a run of
// characters at a time; the breaks a run stops at (those near the end of the
// input, NUL) are the loader's to write. The input is `view`, or where
// the loader writes the text over it, the loader's own buffer from `at` on.
TextBuffer decodeWithTable(const CodePageTable &table, TextLoader &&lines, QByteArrayView view, qsizetype at,
                           qsizetype left, qsizetype runBytes)
{
    const bool inPlace = view.isNull();
    // Runs short enough for the index to end its blocks near the size it builds them at.
    runBytes = qBound<qsizetype>(1, runBytes, TextLoader::RunBytes / CodePageTable::MaxBytesPerByte);
    while (left > 0) {
        const char *source = (inPlace ? lines.input() : view.data()) + at;
        const CodePageTable::Stop stop = table.stopAt(source);
        if (stop != CodePageTable::Stop::None) {
            if (stop == CodePageTable::Stop::Nul) {
                lines.nul();
                break;
            }
            const bool crLf = stop == CodePageTable::Stop::Cr && left >= 2
                && table.stopAt(source + 1) == CodePageTable::Stop::Lf;
            const qsizetype length = crLf ? 2 : 1;
            if (inPlace)
                at = lines.roomBefore(at, 1);
            lines.lineBreak(crLf);
            at += length;
            left -= length;
            continue;
        }
        const qsizetype count = qMin(runBytes, left);
        // The run's text (and the break before it) may go over the bytes read, not over those still to be read.
        const qint64 room = count * CodePageTable::MaxBytesPerByte + CodePageTable::OutputSlack;
        if (inPlace) {
            at = lines.roomBefore(at, room + 1);
            source = lines.input() + at;
        }
        char *const out = lines.runStart(room);
        const CodePageTable::Decoded decoded = table.decodeRun(source, source + count, source + left, out);
        lines.runWritten(decoded.out - out, decoded.units, decoded.breaks);
        at += decoded.in - source;
        left -= decoded.in - source;
    }
    return lines.finish();
}

} // namespace

// At least one, since a piece of zero bytes would never move through the input.
LegacyTextDecoder::LegacyTextDecoder(QByteArray icuName, qsizetype pieceSize)
    : m_icuName(std::move(icuName))
    , m_pieceSize(qMax<qsizetype>(1, pieceSize))
{
}

TextBuffer LegacyTextDecoder::decode(QByteArray &&buffer, qsizetype room, qsizetype from) const
{
    QByteArray owned = std::move(buffer);
    from = std::clamp<qsizetype>(from, 0, owned.size());
    room = std::clamp<qsizetype>(room, 0, from);
    const CodePageTable *table = CodePageTable::forCharset(knownName(m_icuName));
    if (!table || !owned.isDetached())
        return decode(QByteArrayView(owned).sliced(from), owned.isDetached() ? Input::Released : Input::Kept);
    const qsizetype left = owned.size() - from;
    // Half the room stays room for edits; the text starts in the other half,
    // ahead of the bytes, where it has space to grow.
    return decodeWithTable(*table, TextLoader(std::move(owned), room / 2), QByteArrayView(), from, left, m_pieceSize);
}

TextBuffer LegacyTextDecoder::decode(QByteArrayView bytes, Input input) const
{
    const QByteArray charset = knownName(m_icuName);
    if (const CodePageTable *table = CodePageTable::forCharset(charset)) {
        // Most text grows by half at most (two bytes of CJK to three); the loader grows beyond.
        return decodeWithTable(*table, TextLoader(bytes.size() + bytes.size() / 2), bytes.isNull() ? QByteArrayView("") : bytes,
                               0, bytes.size(), m_pieceSize);
    }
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
