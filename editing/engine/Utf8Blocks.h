#pragma once

#include "LineIndex.h"
#include "ScanImplementation.h"

#include <QtGlobal>

// The fast paths of loading UTF-8: blocks of 32 bytes with AVX2, or of 16
// with SSSE3 (ScanImplementation::Narrow, or where the processor has no AVX2),
// chosen at run time. Each stops at a sequence boundary before what it cannot
// take whole, for the byte-by-byte code to carry on from there. With
// ScanImplementation::Portable they do nothing.

// The end of the longest prefix of [p, end) shown to be well-formed UTF-8;
// p must be at a sequence boundary. The bytes after it are unchecked.
const uchar *wellFormedUtf8Prefix(const uchar *p, const uchar *end, ScanImplementation implementation);

struct Utf8BlockCopy
{
    const uchar *in;  // the next byte to read, at a sequence boundary
    char *out;        // where it goes: at most `in`, or in another buffer with room
    qint64 outByte;   // the offset of `out` in the text
    qint64 units;     // UTF-16 units of the text before `out`
};

// Copies whole blocks from copy.in up to `end` while they are well-formed
// UTF-8 without CR or NUL, indexing their line starts and offering the index
// a block end wherever a block ends with a whole sequence.
void copyUtf8Blocks(Utf8BlockCopy &copy, const uchar *end, LineIndex::Builder &index,
                    ScanImplementation implementation);
