#pragma once

#include "ScanImplementation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The form text takes in the store: UTF-8, generalised so that it keeps every
// UTF-16 text whole. A surrogate pair is one 4-byte sequence; a surrogate
// that is not half of a pair is the 3-byte sequence of its own code point
// (ED A0 80 to ED BF BF), as UTF-8 proper would not allow. Lines break at
// '\n' alone. A code point below U+10000 counts one UTF-16 unit, one above two.
namespace StoreUtf8 {

// The UTF-16 units of the store bytes, which must hold whole sequences. Best
// and Narrow both count 16 bytes at a time; only the loader's block scans
// have a wider form.
qsizetype unitsIn(QByteArrayView bytes, ScanImplementation implementation = ScanImplementation::Best);
// The line breaks ('\n') in store bytes.
qsizetype lineBreaksIn(QByteArrayView bytes);

struct Counts
{
    qsizetype units = 0;
    qsizetype breaks = 0;
};
// Units and line breaks together, in one pass.
Counts countsIn(QByteArrayView bytes);

// How far a walk over store bytes from a sequence boundary went: the byte
// where it stopped, and the units and line breaks before that byte.
struct Walk
{
    qsizetype byte = 0;
    qsizetype units = 0;
    qsizetype breaks = 0;
    bool insidePair = false;  // stopped at a 4-byte sequence whose first half was wanted
};
// Walks until `units` units have passed, or to the end of the bytes. When
// they end inside a 4-byte sequence, it stops at the sequence's start.
Walk walkUnits(QByteArrayView bytes, qsizetype units);
// Walks until just after the `breaks`-th line break, or to the end of the bytes.
Walk walkLineBreaks(QByteArrayView bytes, qsizetype breaks);

// The first unit of UTF-16 text that is `a` or `b`, or -1.
qsizetype indexOfEither(QStringView text, char16_t a, char16_t b);

// Appends the store form of UTF-16 text.
void appendUtf16(QByteArray &store, QStringView text);
// Writes the store form of UTF-16 text at out, which has room for three bytes
// a unit, and returns the new end.
char *fromUtf16(QStringView text, char *out);
// How far fromUtf16Lines() went.
struct Utf16Lines
{
    const char16_t *in;
    char *out;
    qsizetype lineFeeds;        // the line breaks written
    qsizetype carriageReturns;  // the CRs of CR LF, which were read and gave nothing
};
// Writes the store form of UTF-16 text from the start of `text` on at out,
// which has room for three bytes a unit, eight units at a time, up to the
// first eight that hold a NUL or a surrogate, or up to the last twelve units;
// the unit after those must be readable. A CR LF, a CR and a LF become '\n'.
// Without the means to do it eight at a time, it writes nothing.
Utf16Lines fromUtf16Lines(QStringView text, char *out);
// The UTF-16 text of store bytes holding whole sequences.
QString toUtf16(QByteArrayView bytes);
// Writes the UTF-16 text of store bytes at out (which has room for
// bytes.size() units) and returns the new end.
char16_t *toUtf16(QByteArrayView bytes, char16_t *out);

}
