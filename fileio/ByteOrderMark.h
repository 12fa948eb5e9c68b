#pragma once

#include <QByteArrayView>
#include <QString>

// Byte-order marks, tried in this order: UTF-8 (EF BB BF), UTF-16LE (FF FE),
// UTF-16BE (FE FF). A file shorter than a mark cannot match it.
enum class ByteOrderMark { None, Utf8, Utf16Le, Utf16Be };

struct DetectedMark
{
    ByteOrderMark mark = ByteOrderMark::None;
    qsizetype size = 0;  // bytes the mark takes at the start
};

DetectedMark detectByteOrderMark(QByteArrayView bytes);

// Two bytes a code unit, without validation: unpaired surrogates pass through;
// a last odd byte is dropped.
QString decodeUtf16(QByteArrayView bytes, bool bigEndian);
// The same written at `out`, which has room for bytes.size() / 2 units.
void decodeUtf16(QByteArrayView bytes, bool bigEndian, char16_t *out);

// UTF-8 to UTF-16 keeping every U+FEFF, also a leading one, which
// QString::fromUtf8 would drop. Invalid sequences become U+FFFD.
QString decodeUtf8Exactly(QByteArrayView bytes);
