#pragma once

#include <QString>

#include "TextLines.h"

class MemoLines;

enum class TextEncoding { Utf8 };

// Reads and decodes a whole file; throws EFOpenError.
TextLines readLinesFromFile(const QString &FileName);
// Replaces every line within one update bracket; the text area keeps the string.
void assignLines(MemoLines &Lines, TextLines &&text);
// readLinesFromFile, then assignLines: a file that cannot be read leaves the lines untouched.
void LoadFromFile(MemoLines &Lines, const QString &FileName);
// Writes the lines as UTF-8 with a byte-order mark and CR LF between lines;
// throws EFCreateError or EWriteError and never leaves a half-written file.
void SaveToFile(const MemoLines &Lines, const QString &FileName, TextEncoding Encoding);
