#pragma once

#include <QtGlobal>

// Advice to the kernel about big buffers read once (FreshMemory is the one
// for buffers about to be written). Nothing happens where it is unknown.

// For a big buffer read once, front to back, before it is freed: gives the
// whole pages between `released` and `reader` back to the system once they
// add up to a few MB, and moves `released` on. They read as zeros afterwards.
void releasePagesBehind(const char *&released, const char *reader);

// Gives the whole pages inside the range back to the system, whatever its
// size: for memory touched once and not wanted now. They read as zeros afterwards.
void releasePages(void *data, qsizetype size);
