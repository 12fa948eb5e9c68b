#pragma once

#include "TextBuffer.h"

// The lines of a text, in the store's form with '\n' between lines. Lines
// never contain CR, LF or NUL. count == 0 means no lines at all; an empty
// text with count 1 is one empty line.
struct TextLines
{
    TextBuffer text;
    qsizetype count = 0;
};
