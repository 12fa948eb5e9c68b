#pragma once

#include <QByteArray>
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
// every text that comes in is normalised first. Every edit, undo included,
// goes through one path (apply) and is told once, by changed(); the caret and
// the selection follow each change the way a text cursor does, before it is
// told. Replacing the whole text (setText: a load or a clear) is told by the
// same notice, marked reset, but takes another path: the new store is taken
// as it is, the undo history cleared and the caret put at 0, with no edit to
// record. A moved caret or selection is told by selectionChanged(), once an
// operation (or a transaction) is complete.
class TextDocument : public QObject
{
    Q_OBJECT

public:
    using EditKind = UndoHistory::EditKind;

    // Brackets a compound edit: everything done while it lives is one undo
    // step, and the selection is told once, when it ends. Transactions nest.
    class EditTransaction
    {
    public:
        explicit EditTransaction(TextDocument &document);
        ~EditTransaction();
        EditTransaction(const EditTransaction &) = delete;
        EditTransaction &operator=(const EditTransaction &) = delete;

    private:
        TextDocument &m_document;
    };

    explicit TextDocument(QObject *parent = nullptr);

    const TextBuffer &buffer() const { return m_buffer; }
    qsizetype length() const { return m_buffer.length(); }
    // Goes up with every change of the text.
    quint64 revision() const { return m_revision; }

    // Replaces the whole text, whose lines are separated by '\n' alone (as a
    // decoded file's are). Clears the undo history; the caret goes to 0.
    void setText(QStringView textWithLf);
    // The same for a text a loader built in the store's form.
    void setText(TextBuffer &&text);

    qsizetype anchor() const { return m_anchor; }
    qsizetype position() const { return m_position; }
    bool hasSelection() const { return m_anchor != m_position; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_position); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_position); }
    // The selection in the store's form: a copy of its bytes, no conversion.
    QByteArray selectedStoreText() const;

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
    // The same for text in the store's form that holds no CR and no NUL (as
    // selectedStoreText() gives it).
    void insertStoreText(const QByteArray &text);
    // An input method's commit: removes the selection, then replaces the text
    // [position + replacementStart, + replacementLength) of the caret's line,
    // kept within that line, by the commit; the caret follows as a text
    // cursor would. One undo step.
    void commitInput(const QString &text, qsizetype replacementStart = 0, qsizetype replacementLength = 0);

    // Removes the selection, as one undo step, and gives its text in the store's form.
    QByteArray deleteSelection();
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
    // Defers selectionChanged() to its end.
    class SelectionNotice
    {
    public:
        explicit SelectionNotice(TextDocument &document);
        ~SelectionNotice();
        SelectionNotice(const SelectionNotice &) = delete;
        SelectionNotice &operator=(const SelectionNotice &) = delete;

    private:
        TextDocument &m_document;
    };

    // The one path by which the text changes: count units at position go,
    // `inserted` (store form, `insertedLength` units) comes, the carets follow
    // and the change is told. Returns what went, in the store's form, which
    // the caller may already know.
    QByteArray apply(qsizetype position, qsizetype count, QByteArray inserted, qsizetype insertedLength,
                     const QByteArray *knownRemoved = nullptr);
    // An edit the history records; returns what went, in the store's form.
    QByteArray edit(qsizetype position, qsizetype count, const QByteArray &text, qsizetype length, EditKind kind);
    void replaceSelection(const QByteArray &text, qsizetype length, EditKind kind);
    void placeCaret(qsizetype position);
    void selectionMoved();
    UndoHistory::Selection selection() const { return {m_anchor, m_position}; }

    TextBuffer m_buffer;
    TextBoundaries m_boundaries{m_buffer};
    UndoHistory m_history;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    quint64 m_revision = 0;
    int m_noticeDepth = 0;
    bool m_selectionPending = false;
};
