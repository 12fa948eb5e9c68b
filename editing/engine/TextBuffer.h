#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include "LineIndex.h"

#include <algorithm>

// The text of the editor: UTF-16 units in one gap buffer, lines separated by a
// single '\n' (a break is one position), with a line index beside it.
// Positions count UTF-16 units; keeping surrogate pairs whole is up to the caller.
// Out-of-range positions and counts are clamped to the text.
class TextBuffer
{
public:
    explicit TextBuffer(qsizetype maxIndexBlockLines = LineIndex::defaultMaxBlockLines);

    // Takes over the string's storage when it is not shared: pass it with
    // std::move to load a big text without a second copy.
    void setText(QString textWithLf);
    void clear();

    qsizetype length() const { return m_index.length(); }
    bool isEmpty() const { return length() == 0; }
    // An empty text has one empty line.
    qsizetype lineCount() const { return m_index.lineCount(); }
    qsizetype lineStart(qsizetype line) const;
    // Without the line's break.
    qsizetype lineLength(qsizetype line) const;
    qsizetype lineOfPosition(qsizetype position) const;

    // A null QChar outside the text.
    QChar at(qsizetype position) const;
    QString text(qsizetype from, qsizetype count) const;
    QString lineText(qsizetype line) const;
    QString toString() const;

    void insert(qsizetype position, QStringView textWithLf);
    // Makes room at the position ahead of an edit there, so that the edit itself
    // moves no text: the cost of a far jump is paid once, before the next key.
    void prepareEditAt(qsizetype position);
    void remove(qsizetype position, qsizetype count);

    // Hands the text in at most two pieces, in order, without copying it.
    // The views are valid until the next edit or prepareEditAt().
    template<typename Function>
    void forEachChunk(Function &&function) const
    {
        forEachChunk(0, length(), function);
    }
    template<typename Function>
    void forEachChunk(qsizetype from, qsizetype count, Function &&function) const
    {
        clampRange(from, count);
        if (count == 0)
            return;
        const QChar *data = m_storage.constData();
        const qsizetype end = from + count;
        if (from < m_gapStart)
            function(QStringView(data + from, std::min(end, m_gapStart) - from));
        if (end > m_gapStart) {
            const qsizetype afterGapFrom = std::max(from, m_gapStart);
            function(QStringView(data + afterGapFrom + gapLength(), end - afterGapFrom));
        }
    }

private:
    qsizetype gapLength() const { return m_gapEnd - m_gapStart; }
    void clampRange(qsizetype &from, qsizetype &count) const;
    void moveGap(qsizetype position);
    void reserveGap(qsizetype needed);
    void shrinkGap();

    // Its size is the capacity; units [m_gapStart, m_gapEnd) are the gap.
    QString m_storage;
    qsizetype m_gapStart = 0;
    qsizetype m_gapEnd = 0;
    LineIndex m_index;
};
