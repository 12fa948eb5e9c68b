#pragma once

#include "DefaultEncoding.h"
#include "MemoryAdvice.h"
#include "TextLines.h"

#include <QByteArray>
#include <QByteArrayView>

// Bytes of a text file to lines. A byte-order mark (UTF-8, UTF-16LE, UTF-16BE)
// picks the encoding, otherwise `fallback` does. After a UTF-8 mark each
// invalid sequence becomes U+FFFD, as ICU and browsers count them. Lines end
// at CR LF, CR or LF; everything from the first NUL on is dropped. Never
// throws for any input.
TextLines decodeText(QByteArrayView bytes, const DefaultEncoding &fallback);

// How decodeOwnedText gives back the bytes of a UTF-8 file while decoding it.
struct SliceRelease
{
    qsizetype sliceBytes = qsizetype(8) << 20;
    // Called for each decoded slice; the bytes there may read as anything afterwards.
    void (*release)(const void *begin, const void *end) = discardPages;
};

// The same, taking the bytes: they are freed as soon as they are no longer
// needed (after a UTF-8 mark even while decoding, a slice at a time), so that
// a big file is not held twice. `bytes` is empty afterwards.
TextLines decodeOwnedText(QByteArray &&bytes, const DefaultEncoding &fallback, const SliceRelease &slices = {});
