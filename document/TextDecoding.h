#pragma once

#include "DefaultEncoding.h"
#include "TextLines.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

// Bytes of a text file to lines. A byte-order mark (UTF-8, UTF-16LE, UTF-16BE)
// picks the encoding, otherwise `fallback` does. Invalid UTF-8 after a UTF-8 mark
// gives no lines. Lines end at CR LF, CR or LF; everything from the first NUL on
// is dropped. Never throws for any input.
TextLines DecodeText(QByteArrayView bytes, const DefaultEncoding &fallback);

// EF BB BF, then the lines in UTF-8 joined by CR LF, nothing after the last one.
// An unpaired surrogate is written as U+FFFD.
QByteArray EncodeUtf8WithBom(const QStringList &lines);
QByteArray EncodeUtf8WithBom(const TextLines &lines);
