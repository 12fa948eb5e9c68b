// libFuzzer entry for the decoder; the first input byte picks the default
// encoding. The SIMD and the portable scans must agree; a legacy file reads as
// ICU converts it in one call, through the code page's table or not, and a
// UTF-16 file as its units; and what was decoded must save without trouble.
#include "ByteOrderMark.h"
#include "IcuReference.h"
#include "TextDecoding.h"
#include "TextLoader.h"
#include "Utf8CrLfEncoder.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace {

// What the lines must be, where something other than the decoder can say.
std::optional<QStringList> expectedLines(QByteArrayView bytes, const DefaultEncoding &encoding)
{
    const DetectedMark mark = detectByteOrderMark(bytes);
    const QByteArrayView rest = bytes.sliced(mark.size);
    if (mark.mark == ByteOrderMark::Utf16Le || mark.mark == ByteOrderMark::Utf16Be)
        return referenceLines(decodeUtf16(rest, mark.mark == ByteOrderMark::Utf16Be));
    if (mark.mark == ByteOrderMark::None
        && (encoding.kind() == DefaultEncoding::Kind::Codepage || !TextLoader::isValidUtf8(rest)))
        return referenceLegacyLines(rest, encoding.icuName().constData());
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const DefaultEncoding encodings[] = {
        DefaultEncoding::utf8WithFallback("windows-932"), DefaultEncoding::codepage("windows-1252"),
        DefaultEncoding::codepage("EUC-JP"),              DefaultEncoding::codepage("GB18030"),
        DefaultEncoding::codepage("windows-932"),         DefaultEncoding::codepage("windows-936"),
        DefaultEncoding::codepage("windows-949"),         DefaultEncoding::codepage("windows-950"),
        DefaultEncoding::utf8WithFallback("windows-874"), DefaultEncoding::utf8WithFallback("windows-1251"),
        DefaultEncoding::codepage("windows-1255"),        DefaultEncoding::codepage("windows-1258"),
    };
    const DefaultEncoding &encoding = encodings[data[0] % std::size(encodings)];
    const QByteArrayView bytes(data + 1, qsizetype(size - 1));
    const TextBuffer lines = decodeText(bytes, encoding);
    const TextBuffer narrow = decodeText(bytes, encoding, ScanImplementation::Narrow);
    const TextBuffer portable = decodeText(bytes, encoding, ScanImplementation::Portable);
    const QString text = lines.toString();
    if (text != portable.toString() || text != narrow.toString() || lines.length() != text.size()
        || text.contains(u'\r') || text.contains(QChar(0)) || lines.lineCount() != text.count(u'\n') + 1)
        std::abort();
    if (const std::optional<QStringList> expected = expectedLines(bytes, encoding)) {
        if (text != expected->join(u'\n'))
            std::abort();
    }
    Utf8CrLfEncoder encoder([](QByteArrayView) {}, 7);
    lines.forEachChunk([&encoder](QByteArrayView chunk) { encoder.append(chunk); });
    encoder.finish();
    return 0;
}
