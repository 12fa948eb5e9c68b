#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

#include "TextBoundaries.h"
#include "TextBuffer.h"
#include "TextChange.h"
#include "UndoHistory.h"

// The text being edited, apart from any view: the text itself, its undo
// history, the caret and selection, and every edit with its grouping rules.
//
// Positions count UTF-16 units and a line break as one; the caret and the
// selection's ends never stop inside a grapheme. Lines break only at '\n':
// every text that comes in is normalised first. Every change, undo and load
// included, goes through one path and is told once, by changed(); a moved
// caret or selection is told by selectionChanged().
class TextDocument : public QObject
{
    Q_OBJECT

public:
    using EditKind = UndoHistory::EditKind;

    explicit TextDocument(QObject *parent = nullptr);

    const TextBuffer &buffer() const { return m_buffer; }
    qsizetype length() const { return m_buffer.length(); }

    // Replaces the whole text, whose lines are separated by '\n' alone (as a
    // decoded file's are). Clears the undo history; the caret goes to 0. Pass a
    // big text with std::move: the document then keeps the string as it is.
    void setText(QString textWithLf);
    // The same for a text a loader built in the store's form.
    void setText(TextBuffer &&text);

    qsizetype anchor() const { return m_anchor; }
    qsizetype position() const { return m_position; }
    bool hasSelection() const { return m_anchor != m_position; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_position); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_position); }
    QString selectedText() const;

    // Clamped to the text and to grapheme boundaries. A caret move ends a
    // typing run, even a move to where the caret already is.
    void setSelection(qsizetype anchor, qsizetype position);
    void selectAll();

    // Each of these replaces the selection and leaves the caret after what came in.
    // Typed text; consecutive characters make one undo step.
    void type(const QString &text);
    // A line break is an undo step of its own, as typists expect.
    void insertLineBreak();
    // A paste, a drop, an accessibility insert: one undo step.
    void insert(const QString &text);
    // An input method's commit, which may first replace the text
    // [position + replacementStart, + replacementLength) of the caret's line. One undo step.
    void commitInput(const QString &text, qsizetype replacementStart = 0, qsizetype replacementLength = 0);

    void removeSelection();
    // The selection, or else the character before the caret (a surrogate pair whole).
    void deleteBackward();
    // The selection, or else the grapheme after the caret.
    void deleteForward();
    // The selection, or else back to the previous word boundary; one undo step.
    void deleteWordBackward();

    bool canUndo() const { return m_history.canUndo(); }
    void undo();

    // Makes room at the caret, so that the next edit there moves no text; for idle time.
    void prepareEditAtCaret();

    qsizetype nextGrapheme(qsizetype position) const { return m_boundaries.nextGrapheme(position); }
    qsizetype previousGrapheme(qsizetype position) const { return m_boundaries.previousGrapheme(position); }
    qsizetype nextWord(qsizetype position) const { return m_boundaries.nextWord(position); }
    qsizetype previousWord(qsizetype position) const { return m_boundaries.previousWord(position); }
    void wordAt(qsizetype position, qsizetype &start, qsizetype &end) const { m_boundaries.wordAt(position, start, end); }

    // The document's own line breaks: CR LF, lone CR and lone LF become '\n'.
    // NUL characters, which no saved line can hold, are dropped. A text that
    // needs no change is returned as it is, without a copy.
    static QString normalised(const QString &text);

signals:
    void changed(const TextChange &change);
    void selectionChanged();

private:
    // The one path by which the text changes: `removed` (which is the text at
    // position) goes, `inserted` comes, and the change is told.
    void apply(qsizetype position, const QString &removed, const QString &inserted);
    // An edit the history records: count units at position go, text comes.
    void edit(qsizetype position, qsizetype count, const QString &text, EditKind kind);
    void replaceSelection(const QString &text, EditKind kind);
    void placeCaret(qsizetype position);
    UndoHistory::Selection selection() const { return {m_anchor, m_position}; }

    TextBuffer m_buffer;
    TextBoundaries m_boundaries{m_buffer};
    UndoHistory m_history;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
};
