#include "TextDecoding.h"

#include "ByteOrderMark.h"
#include "LegacyTextDecoder.h"
#include "MemoryAdvice.h"
#include "TextLoader.h"

#include <QSysInfo>

#include <memory>

namespace {

// UTF-16 of either order to lines, a piece at a time. Bytes an owner holds
// from ownerStart on become the text where they lie.
TextBuffer decodeUtf16Lines(QByteArrayView bytes, bool bigEndian, QByteArray *owner, qsizetype ownerStart)
{
    const qsizetype pieceUnits = qMin(LegacyTextDecoder::DefaultPieceSize, bytes.size() / 2 + 1);
    const bool swapped = bigEndian != (QSysInfo::ByteOrder == QSysInfo::BigEndian);
    if (owner && quintptr(bytes.data()) % alignof(char16_t) == 0) {
        qsizetype at = bytes.data() - owner->constData();
        // Half the room stays room for edits; the text starts in the other
        // half, ahead of the units, where it has space to grow.
        TextLoader lines(std::move(*owner), ownerStart / 2 & ~qsizetype(15));
        for (qsizetype left = bytes.size() / 2; left > 0;) {
            const qsizetype units = qMin(pieceUnits, left);
            // Converted where they lie, the units stay ahead of their own text.
            at = lines.roomBefore(at, units + 8);
            auto *const piece = reinterpret_cast<char16_t *>(lines.input() + at);
            if (swapped)
                decodeUtf16(QByteArrayView(lines.input() + at, units * 2), bigEndian, piece);
            if (!lines.appendUtf16(QStringView(piece, units)))
                break;
            at += units * 2;
            left -= units;
        }
        return lines.finish();
    }
    TextLoader lines(bytes.size());
    std::unique_ptr<char16_t[]> piece(new char16_t[pieceUnits]);
    for (qsizetype from = 0; bytes.size() - from >= 2; from += pieceUnits * 2) {
        const QByteArrayView slice = bytes.sliced(from, qMin(pieceUnits * 2, bytes.size() - from));
        decodeUtf16(slice, bigEndian, piece.get());
        if (!lines.appendUtf16(QStringView(piece.get(), slice.size() / 2)))
            break;
    }
    return lines.finish();
}

// The file's bytes are `bytes`; an owner holds them from ownerStart on.
TextBuffer decode(QByteArrayView bytes, const DefaultEncoding &fallback, QByteArray *owner, qsizetype ownerStart,
                  ScanImplementation implementation)
{
    // Only an owner of unshared bytes may have them converted where they lie.
    if (owner && !owner->isDetached())
        owner = nullptr;
    const auto convertUtf8From = [&](qsizetype from) {
        if (owner)
            return TextLoader::fromUtf8InPlace(std::move(*owner), ownerStart, ownerStart + from, implementation);
        return TextLoader::fromUtf8(bytes.sliced(from), implementation);
    };
    const auto release = [owner] {
        if (owner)
            *owner = QByteArray();
    };

    // What is converted from bytes an owner holds need not stay in memory.
    const auto input = owner ? LegacyTextDecoder::Input::Released : LegacyTextDecoder::Input::Kept;
    const DetectedMark mark = detectByteOrderMark(bytes);
    const QByteArrayView rest = bytes.sliced(mark.size);
    TextBuffer lines;
    switch (mark.mark) {
    case ByteOrderMark::Utf8:
        return convertUtf8From(mark.size);
    case ByteOrderMark::Utf16Le:
    case ByteOrderMark::Utf16Be:
        lines = decodeUtf16Lines(rest, mark.mark == ByteOrderMark::Utf16Be, owner, ownerStart);
        break;
    case ByteOrderMark::None:
        // Only UTF-8 without a flaw counts as UTF-8; anything else is a legacy file.
        if (fallback.kind() == DefaultEncoding::Kind::Utf8WithFallback
            && TextLoader::isValidUtf8(rest, implementation))
            return convertUtf8From(0);
        if (owner)
            return LegacyTextDecoder(fallback.icuName()).decode(std::move(*owner), ownerStart, rest.data() - owner->constData());
        lines = LegacyTextDecoder(fallback.icuName()).decode(rest, input);
        break;
    }
    release();
    return lines;
}

} // namespace

TextBuffer decodeText(QByteArrayView bytes, const DefaultEncoding &fallback, ScanImplementation implementation)
{
    return decode(bytes, fallback, nullptr, 0, implementation);
}

TextBuffer decodeOwnedText(QByteArray &&bytes, qsizetype start, const DefaultEncoding &fallback,
                           ScanImplementation implementation)
{
    QByteArray owned = std::move(bytes);
    return decode(QByteArrayView(owned).sliced(start), fallback, &owned, start, implementation);
}
