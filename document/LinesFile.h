#pragma once

#include <QString>

#include <functional>

#include "TextBuffer.h"

class MemoLines;

enum class TextEncoding { Utf8 };

// Replaces every line with the file's, the caret at the start and no undo
// history. The whole file is decoded first, so a file that cannot be read
// (EFOpenError) leaves the lines, caret and history untouched; beforeReplacing
// runs after a successful read, just before the lines change.
void LoadFromFile(MemoLines &Lines, const QString &FileName, const std::function<void()> &beforeReplacing = {});
// LoadFromFile's two steps, for timing them apart: reads and decodes a whole
// file (throws EFOpenError), then replaces every line within one update bracket.
TextBuffer readLinesFromFile(const QString &FileName);
void assignLines(MemoLines &Lines, TextBuffer &&text);
// Writes the lines as UTF-8 with a byte-order mark and CR LF between lines;
// throws EFCreateError or EWriteError and never leaves a half-written file.
void SaveToFile(const MemoLines &Lines, const QString &FileName, TextEncoding Encoding);
