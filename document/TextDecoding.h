#pragma once

#include "DefaultEncoding.h"
#include "ScanImplementation.h"
#include "TextBuffer.h"

#include <QByteArray>
#include <QByteArrayView>

// Bytes of a text file to lines in the store's form. A byte-order mark (UTF-8,
// UTF-16LE, UTF-16BE) picks the encoding, otherwise `fallback` does. After a
// UTF-8 mark each invalid sequence becomes U+FFFD, as ICU and browsers count
// them. Lines end at CR LF, CR or LF; everything from the first NUL on is
// dropped. Never throws for any input. `implementation` picks the SIMD or
// the portable form of the UTF-8 scans, which give the same results.
TextBuffer decodeText(QByteArrayView bytes, const DefaultEncoding &fallback,
                      ScanImplementation implementation = ScanImplementation::Best);

// The same, taking the bytes of a file that starts at `start`: UTF-8 is
// converted where it lies, so that the file's bytes become the text without a
// second copy, and the bytes before `start` become room for edits. `bytes` is
// empty afterwards.
TextBuffer decodeOwnedText(QByteArray &&bytes, qsizetype start, const DefaultEncoding &fallback,
                           ScanImplementation implementation = ScanImplementation::Best);
