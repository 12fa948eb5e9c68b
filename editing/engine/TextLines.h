#pragma once

#include "TextBuffer.h"

// What a loader gives: a text in the store's form with '\n' between lines,
// none of which holds CR, LF or NUL, ready to become a document's store
// without a copy.
struct TextLines
{
    TextBuffer text;
};
