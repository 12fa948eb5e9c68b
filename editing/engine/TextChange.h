#pragma once

#include <QString>
#include <QStringView>

class TextBuffer;

// One change of a document's text, as every change is told: an edit, the
// revert of one by undo, or the whole text replaced.
struct TextChange
{
    // Where the change happened, and the line that holds that place.
    qsizetype position = 0;
    qsizetype line = 0;
    // What went, and what came in its place (valid only while the change is told).
    QString removed;
    QStringView inserted;
    // Line breaks in each, so lines from line + removedBreaks + 1 on moved by
    // insertedBreaks - removedBreaks.
    qsizetype removedBreaks = 0;
    qsizetype insertedBreaks = 0;
    // The whole text was replaced (a load or a clear); nothing above holds.
    bool reset = false;
    // The text a reset replaced (valid only while the change is told).
    const TextBuffer *replaced = nullptr;

    bool movesLines() const { return removedBreaks != insertedBreaks; }
};
