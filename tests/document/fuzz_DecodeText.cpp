// libFuzzer entry for the decoder; the first input byte picks the default encoding.
#include "TextDecoding.h"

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
    const TextLines lines = DecodeText(QByteArrayView(data + 1, qsizetype(size - 1)), encoding);
    if (lines.text.contains(u'\r') || lines.text.contains(QChar(0))
        || (lines.count == 0 ? !lines.text.isEmpty() : lines.text.count(u'\n') != lines.count - 1))
        std::abort();
    EncodeUtf8WithBom(lines);
    return 0;
}
