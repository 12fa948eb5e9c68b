#pragma once

#include <QList>
#include <QKeyCombination>
#include <QTimer>

#include <memory>

#include "ClipboardOwner.h"
#include "MemoLines.h"
#include "TextDocument.h"
#include "TextView.h"

class MemoContextMenu;
class QMimeData;

// The editor's text area. Text positions count a line break as one position;
// the length of Text counts it as two (CR LF).
class Memo : public TextView
{
    Q_OBJECT

public:
    explicit Memo(QWidget *parent = nullptr);

    MemoLines &Lines() { return m_lines; }
    const MemoLines &Lines() const { return m_lines; }

    int SelStart() const;
    // Moves the caret, removes the selection and scrolls the caret into view;
    // the position is clamped to the text.
    void setSelStart(int position);
    int SelLength() const;
    // 0 removes the selection without moving the caret; more selects forward from SelStart.
    void setSelLength(int length);
    // Length of the whole text with CR LF between lines.
    qsizetype textLength() const;

    void UnDo();
    void CutToClipboard();
    void CopyToClipboard();
    // Replaces the selection with the clipboard's text (with nothing when it
    // holds none) and leaves the caret right after the pasted text. Every paste
    // ends that way, Shift+Insert and the context menu's included, and a line
    // break at the end of the clipboard text is inserted too.
    void PasteFromClipboard();
    void DeleteSelection();
    void selectAll();

    // Keys that the menu bar owns: the text area never claims them, so the
    // menu's command always runs.
    void setMenuKeys(const QList<QKeyCombination> &keys);

    void showContextMenu(const QPoint &globalPosition);
    // The context menu as it would open now.
    std::unique_ptr<MemoContextMenu> createContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The clipboard's rules: CR LF between lines, the text converted only
    // when asked for, no wait on a clipboard owner that does not answer.
    QMimeData *createMimeDataFromSelection(const QByteArray &storeText) const override;
    void insertFromMimeData(const QMimeData *source) override;
    const QMimeData *clipboardData(QClipboard::Mode mode) const override;

private:
    // The document is a child of the text area, so that it outlives the view's part.
    Memo(std::unique_ptr<TextDocument> text, QWidget *parent);

    // Inserts a clipboard's, selection's or drop's text; false when it holds none.
    bool insertMimeText(const QMimeData *data);
    void offerSelection();
    void withdrawStaleSelection();
    QPoint caretMenuPoint() const;

    MemoLines m_lines;
    // What the clipboard held when a paste read it, until the paste is done.
    mutable ClipboardOwner::Contents m_clipboardContents;
    // The primary selection is offered once the selection has settled: copying a
    // big selection on every Shift+arrow would slow each key.
    QTimer m_offerSelectionTimer;
};
