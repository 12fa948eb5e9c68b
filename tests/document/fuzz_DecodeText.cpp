// libFuzzer entry for the decoder; the first input byte picks the default encoding.
#include "TextDecoding.h"
#include "Utf8BomEncoder.h"

#include <cstdint>
#include <iterator>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const DefaultEncoding encodings[] = {
        DefaultEncoding::utf8WithFallback("windows-932"), DefaultEncoding::codepage("windows-1252"),
        DefaultEncoding::codepage("EUC-JP"), DefaultEncoding::codepage("GB18030"),
    };
    const DefaultEncoding &encoding = encodings[data[0] % std::size(encodings)];
    const TextLines lines = decodeText(QByteArrayView(data + 1, qsizetype(size - 1)), encoding);
    if (lines.text.contains(u'\r') || lines.text.contains(QChar(0))
        || (lines.count == 0 ? !lines.text.isEmpty() : lines.text.count(u'\n') != lines.count - 1))
        std::abort();
    Utf8BomEncoder encoder([](QByteArrayView) {}, 7);
    encoder.append(lines.text);
    encoder.finish();
    return 0;
}
