#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "StoreUtf8.h"

class TextBuffer;

// One change of a document's text, as every change is told: an edit, the
// revert of one by undo, or the whole text replaced.
struct TextChange
{
    // Where the change happened, and the line that holds that place.
    qsizetype position = 0;
    qsizetype line = 0;
    // UTF-16 units that went, and that came in their place.
    qsizetype removedLength = 0;
    qsizetype insertedLength = 0;
    // Line breaks in each, so lines from line + removedBreaks + 1 on moved by
    // insertedBreaks - removedBreaks.
    qsizetype removedBreaks = 0;
    qsizetype insertedBreaks = 0;
    // What went and what came, in the store's form. Shared, not copied: a
    // listener that wants UTF-16 converts only what it needs.
    QByteArray removed;
    QByteArray inserted;
    // The whole text was replaced (a load or a clear): removedLength is the
    // old text's length, insertedLength the new one's; the texts are not given
    // as above, but the old one is `replaced`. It is freed once the change has
    // been told, unless a listener keeps a copy of the change (as a queued
    // connection does), which keeps the old text too.
    bool reset = false;
    std::shared_ptr<const TextBuffer> replaced;

    bool movesLines() const { return removedBreaks != insertedBreaks; }
    QString removedText() const { return StoreUtf8::toUtf16(removed); }
    QString insertedText() const { return StoreUtf8::toUtf16(inserted); }
};
