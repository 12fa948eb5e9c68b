// libFuzzer entry for what Open and Save As do with a file's bytes: decoded
// where they lie, after room for edits (decodeOwnedText), then encoded as Save
// As writes them; the saved bytes decode to the same text, with U+FFFD for
// each unpaired surrogate. The decoded view of the same bytes agrees, and so
// does a legacy file converted in pieces of another size. The first byte picks
// the default encoding and the room, the second the size of the pieces.
#include "ByteOrderMark.h"
#include "LegacyTextDecoder.h"
#include "TextDecoding.h"
#include "TextLoader.h"
#include "Utf8CrLfEncoder.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// What saving and loading again make of a text: unpaired surrogates become U+FFFD.
QString pairedOnly(const QString &text)
{
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i].isHighSurrogate() && i + 1 < result.size() && result[i + 1].isLowSurrogate())
            ++i;
        else if (result[i].isSurrogate())
            result[i] = QChar(0xFFFD);
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const DefaultEncoding encodings[] = {
        DefaultEncoding::utf8WithFallback("windows-932"), DefaultEncoding::codepage("windows-932"),
        DefaultEncoding::codepage("EUC-JP"), DefaultEncoding::codepage("GB18030"),
        DefaultEncoding::codepage("ISO-2022-JP"), DefaultEncoding::utf8WithFallback("windows-1250"),
    };
    const DefaultEncoding &encoding = encodings[data[0] % std::size(encodings)];
    const qsizetype room = data[0] / std::size(encodings) % 5;
    const qsizetype piece = 1 + data[1] % 32;
    const QByteArrayView bytes(data + 2, qsizetype(size - 2));

    QByteArray owned = QByteArray(room, '#') + bytes.toByteArray();
    const TextBuffer lines = decodeOwnedText(std::move(owned), room, encoding);
    const QString text = lines.toString();
    check(lines.length() == text.size() && !text.contains(u'\r') && !text.contains(QChar(0)));
    check(lines.lineCount() == text.count(u'\n') + 1);

    const TextBuffer viewed = decodeText(bytes, encoding);
    check(viewed.toString() == text);

    if (detectByteOrderMark(bytes).mark == ByteOrderMark::None
        && (encoding.kind() == DefaultEncoding::Kind::Codepage || !TextLoader::isValidUtf8(bytes))) {
        const TextBuffer inPieces = LegacyTextDecoder(encoding.icuName(), piece).decode(bytes);
        check(inPieces.toString() == text);
    }

    QByteArray saved;
    Utf8CrLfEncoder encoder([&saved](QByteArrayView block) { saved += block; }, 7 + piece);
    lines.forEachChunk([&encoder](QByteArrayView chunk) { encoder.append(chunk); });
    encoder.finish();
    check(saved.startsWith("\xEF\xBB\xBF"));
    // One or two empty lines save as the mark alone or one CR LF, which reads back as fewer.
    if (text.isEmpty() || text == QStringLiteral("\n"))
        return 0;
    const TextBuffer reloaded = decodeText(saved, encoding);
    check(reloaded.toString() == pairedOnly(text));
    return 0;
}
