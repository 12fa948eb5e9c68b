/*
 * Turns text between the store's form, UTF-8 with a bare '\n' between lines, and the clipboard's,
 * with CR LF. Each conversion reads its input twice: once to count the line breaks or bytes that
 * size the buffer, then to fill it. Characters are converted by StoreUtf8 or Utf8CrLfEncoder. Text
 * coming in is cut at its first NUL before anything else.
 */
#include "ClipboardText.h"

#include "FreshMemory.h"
#include "StoreUtf8.h"
#include "Utf8CrLfEncoder.h"

#include <cstring>

namespace ClipboardText {

QByteArray utf8FromStore(QByteArrayView storeText)
{
    QByteArray utf8;
    // Never longer than this: an unpaired surrogate takes the three bytes of U+FFFD.
    utf8.reserve(storeText.size() + StoreUtf8::lineBreaksIn(storeText));
    // The reserve above has to come first: fresh is given the buffer's address and capacity, and
    // appends within that capacity do not move it.
    FreshMemory fresh(utf8, utf8.data(), utf8.capacity());
    Utf8CrLfEncoder encoder([&](QByteArrayView block) {
        fresh.prepareBefore(utf8.constData() + utf8.size() + block.size());
        utf8.append(block);
    },
                           Utf8CrLfEncoder::DefaultBlockBytes, Utf8CrLfEncoder::Mark::Omitted);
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
        // A byte search is enough, since no byte of a multi-byte UTF-8 sequence equals '\n'. For
        // "a\nb" the buffer has 3 + 1 units, filled with a, CR, LF, b.
        const auto *lineFeed = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *const lineEnd = lineFeed != nullptr ? lineFeed : end;
        out = StoreUtf8::toUtf16(QByteArrayView(p, lineEnd - p), out);
        if (lineFeed == nullptr)
            break;
        *out++ = u'\r';
        *out++ = u'\n';
        p = lineFeed + 1;
    }
    text.truncate(out - begin);
    return text;
}

QByteArray storeFromText(QStringView clipboardText)
{
    const qsizetype nul = clipboardText.indexOf(QChar(0));
    const QStringView text = nul < 0 ? clipboardText : clipboardText.first(nul);
    // Counts under the rules the second pass writes by: "é\r\n" makes 2 bytes for the letter and 1
    // for the break, 3 in all.
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\r') {
            ++bytes;
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (u < 0x80) {
            ++bytes;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;  // a lone surrogate too, as the store keeps it
        }
    }
    QByteArray store(bytes, Qt::Uninitialized);
    char *out = store.data();
    for (qsizetype from = 0; from < text.size();) {
        qsizetype cr = text.indexOf(u'\r', from);
        if (cr < 0)
            cr = text.size();
        out = StoreUtf8::fromUtf16(text.sliced(from, cr - from), out);
        if (cr == text.size())
            break;
        *out++ = '\n';
        // A CR at the very end has no unit after it to look at.
        from = cr + 1 < text.size() && text[cr + 1] == u'\n' ? cr + 2 : cr + 1;
    }
    Q_ASSERT(out == store.constData() + store.size());
    return store;
}

QString forInsertion(const QString &clipboardText)
{
    const qsizetype nul = clipboardText.indexOf(QChar(0));
    return nul < 0 ? clipboardText : clipboardText.left(nul);
}

}
