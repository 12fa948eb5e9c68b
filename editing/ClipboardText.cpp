/*
 * Turns stored text into clipboard text, and readies clipboard text for insertion. The two
 * conversions out of the store first make room for the longest possible result, then fill it in
 * one pass: UTF-8 without a byte order mark, or UTF-16. Incoming text is only cut, its breaks left
 * alone.
 */
#include "ClipboardText.h"

#include "FreshMemory.h"
#include "StoreUtf8.h"
#include "Utf8BomEncoder.h"

#include <cstring>

namespace ClipboardText {

QByteArray utf8FromStore(QByteArrayView storeText)
{
    QByteArray utf8;
    // Never longer than this: an unpaired surrogate takes the three bytes of U+FFFD.
    utf8.reserve(storeText.size() + StoreUtf8::lineBreaksIn(storeText));
    FreshMemory fresh(utf8, utf8.data(), utf8.capacity());
    Utf8BomEncoder encoder([&](QByteArrayView block) {
        fresh.prepareBefore(utf8.constData() + utf8.size() + block.size());
        utf8.append(block);
    },
                           Utf8BomEncoder::DefaultBlockBytes, Utf8BomEncoder::Mark::Omitted);
    encoder.append(storeText);
    encoder.finish();
    return utf8;
}

QString fromStore(QByteArrayView storeText)
{
    // Never more units than bytes, and one more for each break.
    QString text(storeText.size() + StoreUtf8::lineBreaksIn(storeText), Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    const char *p = storeText.data();
    const char *const end = p + storeText.size();
    while (p != end) {
        const auto *lineFeed = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *const lineEnd = lineFeed != nullptr ? lineFeed : end;
        out = StoreUtf8::toUtf16(QByteArrayView(p, lineEnd - p), out);
        if (lineFeed == nullptr)
            break;
        *out++ = u'\r';
        *out++ = u'\n';
        // After a final '\n' this equals end, so the loop stops with the CR LF already written.
        p = lineFeed + 1;
    }
    // The size was an upper bound: units past out were never initialized and must go.
    text.truncate(out - begin);
    return text;
}

QString forInsertion(const QString &clipboardText)
{
    // A NUL at index 3 keeps three units; one at index 0 leaves an empty string.
    const qsizetype nul = clipboardText.indexOf(QChar(0));
    return nul < 0 ? clipboardText : clipboardText.left(nul);
}

}
