#include "Memo.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ClipboardText.h"
#include "MemoContextMenu.h"

Memo::Memo(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_lines(*this)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(false);

    // A notepad never flips a whole line because it starts with a right-to-left letter.
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    document()->setDefaultTextOption(option);

    // The selection is hidden while the area is not focused.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);

    // There is no redo anywhere: whatever path an undo took, drop what it could redo.
    connect(document(), &QTextDocument::redoAvailable, this, [this](bool available) {
        if (available)
            document()->clearUndoRedoStacks(QTextDocument::RedoStack);
    });
}

int Memo::SelStart() const
{
    return textCursor().selectionStart();
}

void Memo::SetSelStart(int position)
{
    QTextCursor cursor = textCursor();
    const int end = document()->characterCount() - 1;
    cursor.setPosition(qBound(0, position, end));
    setTextCursor(cursor);
    ensureCursorVisible();
}

int Memo::SelLength() const
{
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void Memo::SetSelLength(int length)
{
    QTextCursor cursor = textCursor();
    if (length <= 0) {
        cursor.clearSelection();
    } else {
        const int start = cursor.selectionStart();
        const int end = document()->characterCount() - 1;
        cursor.setPosition(start);
        cursor.setPosition(qMin(end, start + length), QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
}

qsizetype Memo::TextLength() const
{
    const QTextDocument *text = document();
    // characterCount() counts one separator per block, the last one included.
    return text->characterCount() - 1 + (text->blockCount() - 1);
}

void Memo::UnDo()
{
    undo();
}

void Memo::CopyToClipboard()
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return;
    QApplication::clipboard()->setText(ClipboardText::FromSelection(cursor.selectedText()));
}

void Memo::CutToClipboard()
{
    if (!textCursor().hasSelection())
        return;
    CopyToClipboard();
    DeleteSelection();
}

void Memo::DeleteSelection()
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return;
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

void Memo::PasteFromClipboard()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText())
        return;
    insertClipboardText(data->text());
}

void Memo::insertClipboardText(const QString &text)
{
    QTextCursor cursor = textCursor();
    // One undo step, also when it replaces a selection; the caret ends after the text.
    cursor.beginEditBlock();
    cursor.insertText(ClipboardText::ForInsertion(text));
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void Memo::SetMenuKeys(const QList<QKeyCombination> &keys)
{
    m_menuKeys = keys;
}

QKeyCombination Memo::combinationOf(const QKeyEvent *event)
{
    return QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
}

bool Memo::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QKeyCombination combination = combinationOf(key);
        if (m_menuKeys.contains(combination)) {
            event->ignore();
            return true;
        }
        if (combination == QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void Memo::keyPressEvent(QKeyEvent *event)
{
    const QKeyCombination combination = combinationOf(event);
    if (event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    if (combination == QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)) {
        event->accept();
        ShowContextMenu(viewport()->mapToGlobal(cursorRect().bottomLeft()));
        return;
    }
    if (combination == QKeyCombination(Qt::ShiftModifier, Qt::Key_Delete)) {
        event->accept();
        if (textCursor().hasSelection()) {
            CutToClipboard();
        } else {
            QTextCursor cursor = textCursor();
            cursor.deleteChar();
            setTextCursor(cursor);
        }
        return;
    }
    // The area's own clipboard keys (Ctrl+Insert, Shift+Insert, ...) go through the
    // same operations as the menu, so the clipboard always gets CR LF text.
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        CopyToClipboard();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        event->accept();
        CutToClipboard();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        PasteFromClipboard();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void Memo::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    const QPoint position = event->reason() == QContextMenuEvent::Mouse
        ? event->globalPos()
        : viewport()->mapToGlobal(cursorRect().bottomLeft());
    ShowContextMenu(position);
}

void Memo::ShowContextMenu(const QPoint &globalPosition)
{
    MemoContextMenu menu(*this);
    menu.exec(globalPosition);
}

QMimeData *Memo::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(ClipboardText::FromSelection(textCursor().selectedText()));
    return data;
}

void Memo::insertFromMimeData(const QMimeData *source)
{
    if (source != nullptr && source->hasText())
        insertClipboardText(source->text());
}
