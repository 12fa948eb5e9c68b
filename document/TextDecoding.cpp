#include "TextDecoding.h"

#include "ByteOrderMark.h"
#include "LegacyTextDecoder.h"
#include "MemoryAdvice.h"
#include "TextLoader.h"

#include <memory>

namespace {

// UTF-16 of either order to lines, a piece at a time.
TextLines decodeUtf16Lines(QByteArrayView bytes, bool bigEndian, LegacyTextDecoder::Input input)
{
    const qsizetype pieceUnits = qMin(LegacyTextDecoder::DefaultPieceSize, bytes.size() / 2 + 1);
    TextLoader lines(bytes.size());
    std::unique_ptr<char16_t[]> piece(new char16_t[pieceUnits]);
    const char *released = bytes.data();
    for (qsizetype from = 0; bytes.size() - from >= 2; from += pieceUnits * 2) {
        const QByteArrayView slice = bytes.sliced(from, qMin(pieceUnits * 2, bytes.size() - from));
        decodeUtf16(slice, bigEndian, piece.get());
        if (!lines.appendUtf16(QStringView(piece.get(), slice.size() / 2)))
            break;
        if (input == LegacyTextDecoder::Input::Released)
            releasePagesBehind(released, slice.data() + slice.size());
    }
    return lines.finish();
}

// The file's bytes are `bytes`; an owner holds them from ownerStart on.
TextLines decode(QByteArrayView bytes, const DefaultEncoding &fallback, QByteArray *owner, qsizetype ownerStart,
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
    TextLines lines;
    switch (mark.mark) {
    case ByteOrderMark::Utf8:
        return convertUtf8From(mark.size);
    case ByteOrderMark::Utf16Le:
    case ByteOrderMark::Utf16Be:
        lines = decodeUtf16Lines(rest, mark.mark == ByteOrderMark::Utf16Be, input);
        break;
    case ByteOrderMark::None:
        // Only UTF-8 without a flaw counts as UTF-8; anything else is a legacy file.
        if (fallback.kind() == DefaultEncoding::Kind::Utf8WithFallback
            && TextLoader::isValidUtf8(rest, implementation))
            return convertUtf8From(0);
        lines = LegacyTextDecoder(fallback.icuName()).decode(rest, input);
        break;
    }
    release();
    return lines;
}

} // namespace

TextLines decodeText(QByteArrayView bytes, const DefaultEncoding &fallback, ScanImplementation implementation)
{
    return decode(bytes, fallback, nullptr, 0, implementation);
}

TextLines decodeOwnedText(QByteArray &&bytes, qsizetype start, const DefaultEncoding &fallback,
                          ScanImplementation implementation)
{
    QByteArray owned = std::move(bytes);
    return decode(QByteArrayView(owned).sliced(start), fallback, &owned, start, implementation);
}
