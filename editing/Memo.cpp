#include "Memo.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QScroller>
#include <QScrollBar>

#include "ClipboardOwner.h"
#include "ClipboardText.h"
#include "MemoContextMenu.h"

Memo::Memo(QWidget *parent)
    : TextView(parent)
    , m_lines(*this)
{
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    // X11 keeps the last selection as the primary selection, for middle-click pasting.
    m_offerSelectionTimer.setSingleShot(true);
    m_offerSelectionTimer.setInterval(100);
    connect(&m_offerSelectionTimer, &QTimer::timeout, this, &Memo::offerSelection);
    connect(this, &TextView::selectionChanged, &m_offerSelectionTimer, qOverload<>(&QTimer::start));
}

int Memo::SelStart() const
{
    return std::min(anchor(), position());
}

void Memo::setSelStart(int position)
{
    setSelection(position, position);
}

int Memo::SelLength() const
{
    return std::abs(anchor() - position());
}

void Memo::setSelLength(int length)
{
    if (length <= 0)
        setSelection(position(), position());
    else
        setSelection(SelStart(), SelStart() + length);
}

qsizetype Memo::textLength() const
{
    const TextBuffer &text = buffer();
    return text.length() + text.lineCount() - 1;
}

void Memo::UnDo()
{
    undo();
}

void Memo::CopyToClipboard()
{
    if (!hasSelection())
        return;
    QApplication::clipboard()->setText(ClipboardText::fromSelection(selectedText()));
}

void Memo::CutToClipboard()
{
    if (!hasSelection())
        return;
    CopyToClipboard();
    DeleteSelection();
}

void Memo::DeleteSelection()
{
    if (hasSelection())
        removeSelection();
}

void Memo::PasteFromClipboard()
{
    const QMimeData *data = ClipboardOwner::answers() ? QApplication::clipboard()->mimeData() : nullptr;
    if (data != nullptr && data->hasText())
        insertClipboardText(data->text());
    else
        DeleteSelection();  // a paste replaces the selection, also with nothing
}

void Memo::insertClipboardText(const QString &text)
{
    // One undo step, also when it replaces a selection; the caret ends after the text.
    insertText(ClipboardText::forInsertion(text));
}

void Memo::offerSelection()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(ClipboardText::fromSelection(selectedText()), QClipboard::Selection);
}

void Memo::setMenuKeys(const QList<QKeyCombination> &keys)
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
    return TextView::event(event);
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
        showContextMenu(viewport()->mapToGlobal(positionRect(position()).bottomLeft()));
        return;
    }
    if (combination == QKeyCombination(Qt::ShiftModifier, Qt::Key_Delete)) {
        event->accept();
        if (hasSelection()) {
            CutToClipboard();
        } else {
            QKeyEvent deleteKey(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            TextView::keyPressEvent(&deleteKey);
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
    TextView::keyPressEvent(event);
}

void Memo::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    const QPoint position = event->reason() == QContextMenuEvent::Mouse
        ? event->globalPos()
        : viewport()->mapToGlobal(positionRect(this->position()).bottomLeft());
    showContextMenu(position);
}

void Memo::showContextMenu(const QPoint &globalPosition)
{
    MemoContextMenu menu(*this);
    menu.exec(globalPosition);
}

bool Memo::insideSelection(QPoint viewportPoint) const
{
    if (!hasSelection())
        return false;
    const int at = positionAt(viewportPoint);
    return at >= SelStart() && at < SelStart() + SelLength();
}

void Memo::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QApplication::clipboard();
        if (clipboard->supportsSelection() && ClipboardOwner::answers(QClipboard::Selection)) {
            const QString text = clipboard->text(QClipboard::Selection);
            if (!text.isEmpty()) {
                const int at = positionAt(point);
                setSelection(at, at);
                insertClipboardText(text);
            }
        }
        event->accept();
        return;
    }
    m_mayDrag = event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && insideSelection(point);
    if (m_mayDrag) {
        m_pressPoint = point;
        event->accept();
        return;
    }
    TextView::mousePressEvent(event);
}

void Memo::mouseMoveEvent(QMouseEvent *event)
{
    if (m_mayDrag) {
        if ((event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            m_mayDrag = false;
            startDrag();
        }
        event->accept();
        return;
    }
    TextView::mouseMoveEvent(event);
}

void Memo::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_mayDrag) {
        // A click on the selection without dragging places the caret there.
        m_mayDrag = false;
        const int at = positionAt(event->position().toPoint());
        setSelection(at, at);
        event->accept();
        return;
    }
    TextView::mouseReleaseEvent(event);
}

void Memo::startDrag()
{
    const int start = SelStart();
    const int length = SelLength();
    auto *data = new QMimeData;
    data->setText(ClipboardText::fromSelection(selectedText()));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    if (drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction) != Qt::MoveAction || drag->target() == nullptr)
        return;
    if (drag->target() != viewport() && drag->target() != this) {
        // Moved into another program: the text leaves this one.
        setSelection(start, start + length);
        removeSelection();
    }
}

void Memo::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void Memo::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasText())
        return;
    const int at = positionAt(event->position().toPoint());
    const bool ontoItsOwnSelection = event->source() == this && at >= SelStart() && at <= SelStart() + SelLength();
    if (ontoItsOwnSelection)
        event->ignore();
    else
        event->acceptProposedAction();
}

void Memo::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasText())
        return;
    int at = positionAt(event->position().toPoint());
    const QString text = event->mimeData()->text();
    if (event->source() == this && event->dropAction() == Qt::MoveAction) {
        const int start = SelStart();
        const int length = SelLength();
        if (at >= start && at <= start + length)
            return;
        // Moving within the text: remove the selection first, then insert where it landed.
        removeSelection();
        if (at > start)
            at -= length;
    }
    setSelection(at, at);
    insertClipboardText(text);
    event->acceptProposedAction();
}
