#pragma once

#include "TextBuffer.h"

// The lines of a text, in the store's form with '\n' between lines. Lines
// never contain CR, LF or NUL; an empty text is no lines at all, as the text
// area counts them.
struct TextLines
{
    TextBuffer text;
};
