#pragma once

#include <QtGlobal>

// Advice to the kernel about big buffers: loading and saving a file, the text store.
// Both do nothing for buffers under a few MB or where the advice is unknown.

// Back the buffer with huge pages where the system grants them on request:
// otherwise the first touch of every 4 KB page costs more than decoding it.
// Call before writing to the buffer.
void adviseHugePages(void *data, qsizetype size);

// For a big buffer read once, front to back, before it is freed: gives the
// whole pages between `released` and `reader` back to the system once they
// add up to a few MB, and moves `released` on. They read as zeros afterwards.
void releasePagesBehind(const char *&released, const char *reader);

// Gives the whole pages inside the range back to the system, whatever its
// size: for memory touched once and not wanted now. They read as zeros afterwards.
void releasePages(void *data, qsizetype size);
