// libFuzzer entry for the decoder; the first input byte picks the default
// encoding. The SIMD and the portable scans must agree, and what was decoded
// must save without trouble.
#include "TextDecoding.h"
#include "Utf8BomEncoder.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const DefaultEncoding encodings[] = {
        DefaultEncoding::utf8WithFallback("windows-932"), DefaultEncoding::codepage("windows-1252"),
        DefaultEncoding::codepage("EUC-JP"), DefaultEncoding::codepage("GB18030"),
    };
    const DefaultEncoding &encoding = encodings[data[0] % std::size(encodings)];
    const QByteArrayView bytes(data + 1, qsizetype(size - 1));
    const TextLines lines = decodeText(bytes, encoding);
    const TextLines narrow = decodeText(bytes, encoding, ScanImplementation::Narrow);
    const TextLines portable = decodeText(bytes, encoding, ScanImplementation::Portable);
    const QString text = lines.text.toString();
    if (text != portable.text.toString() || text != narrow.text.toString() || lines.text.length() != text.size()
        || text.contains(u'\r') || text.contains(QChar(0)) || lines.text.lineCount() != text.count(u'\n') + 1)
        std::abort();
    Utf8BomEncoder encoder([](QByteArrayView) {}, 7);
    lines.text.forEachChunk([&encoder](QByteArrayView chunk) { encoder.append(chunk); });
    encoder.finish();
    return 0;
}
