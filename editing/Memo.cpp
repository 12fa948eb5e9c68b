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
#include "TextMimeData.h"

namespace {

// A selection up to this long is copied for the primary selection once it
// settles; a longer one is read from the text only when asked for, as long
// as the text stays unchanged.
constexpr qsizetype PrimaryCopyLimit = qsizetype(1) << 20;

}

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
    connect(&document(), &TextDocument::selectionChanged, &m_offerSelectionTimer, qOverload<>(&QTimer::start));
    connect(&document(), &TextDocument::changed, this, &Memo::withdrawStaleSelection);
}

int Memo::SelStart() const
{
    return int(document().selectionStart());
}

void Memo::setSelStart(int position)
{
    document().setSelection(position, position);
}

int Memo::SelLength() const
{
    return int(document().selectionEnd() - document().selectionStart());
}

void Memo::setSelLength(int length)
{
    const qsizetype position = document().position();
    if (length <= 0)
        document().setSelection(position, position);
    else
        document().setSelection(SelStart(), SelStart() + length);
}

qsizetype Memo::textLength() const
{
    const TextBuffer &text = document().buffer();
    return text.length() + text.lineCount() - 1;
}

void Memo::UnDo()
{
    document().undo();
}

void Memo::CopyToClipboard()
{
    if (!document().hasSelection())
        return;
    QApplication::clipboard()->setMimeData(new TextMimeData(document().selectedStoreText()));
}

void Memo::CutToClipboard()
{
    if (!document().hasSelection())
        return;
    // The clipboard and the undo history share the one copy of the text.
    QApplication::clipboard()->setMimeData(new TextMimeData(document().takeSelection()));
}

void Memo::DeleteSelection()
{
    document().removeSelection();
}

void Memo::selectAll()
{
    document().selectAll();
}

void Memo::PasteFromClipboard()
{
    const ClipboardOwner::Contents clipboard = ClipboardOwner::read();
    if (!insertMimeText(clipboard.data()))
        DeleteSelection();  // a paste replaces the selection, also with nothing
}

bool Memo::insertMimeText(const QMimeData *data)
{
    if (data == nullptr || !data->hasText())
        return false;
    // One undo step, also when it replaces a selection; the caret ends after the text.
    // Text this editor put there goes in as it is stored, without a conversion.
    if (const auto *own = qobject_cast<const TextMimeData *>(data)) {
        const QByteArray text = own->storeText();
        if (!text.isNull()) {
            document().insertStoreText(text);
            return true;
        }
    }
    document().insert(ClipboardText::forInsertion(data->text()));
    return true;
}

void Memo::offerSelection()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (!document().hasSelection() || !clipboard->supportsSelection())
        return;
    const qsizetype start = document().selectionStart();
    const qsizetype end = document().selectionEnd();
    if (end - start <= PrimaryCopyLimit)
        clipboard->setMimeData(new TextMimeData(document().selectedStoreText()), QClipboard::Selection);
    else
        clipboard->setMimeData(new TextMimeData(document(), start, end), QClipboard::Selection);
}

void Memo::withdrawStaleSelection()
{
    // A primary selection that reads the text cannot give it once the text changed.
    QClipboard *clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection() || !clipboard->ownsSelection())
        return;
    const auto *offered = qobject_cast<const TextMimeData *>(clipboard->mimeData(QClipboard::Selection));
    if (offered != nullptr && offered->readsDocument())
        clipboard->clear(QClipboard::Selection);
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
    // The platform's other undo keys (the menu owns Ctrl+Z) run the same command.
    if (event->matches(QKeySequence::Undo)) {
        event->accept();
        UnDo();
        return;
    }
    if (combination == QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)) {
        event->accept();
        showContextMenu(viewport()->mapToGlobal(positionRect(int(document().position())).bottomLeft()));
        return;
    }
    if (combination == QKeyCombination(Qt::ShiftModifier, Qt::Key_Delete)) {
        event->accept();
        if (document().hasSelection())
            CutToClipboard();
        else
            document().deleteForward();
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
        : viewport()->mapToGlobal(positionRect(int(document().position())).bottomLeft());
    showContextMenu(position);
}

void Memo::showContextMenu(const QPoint &globalPosition)
{
    MemoContextMenu menu(*this);
    menu.exec(globalPosition);
}

bool Memo::insideSelection(QPoint viewportPoint) const
{
    if (!document().hasSelection())
        return false;
    const int at = positionAt(viewportPoint);
    return at >= SelStart() && at < SelStart() + SelLength();
}

void Memo::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QApplication::clipboard();
        if (clipboard->supportsSelection()) {
            const ClipboardOwner::Contents selection = ClipboardOwner::read(QClipboard::Selection);
            const QMimeData *data = selection.data();
            if (data != nullptr && data->hasText()) {
                const int at = positionAt(point);
                TextDocument::EditTransaction paste(document());
                document().setSelection(at, at);
                insertMimeText(data);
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
        document().setSelection(at, at);
        event->accept();
        return;
    }
    TextView::mouseReleaseEvent(event);
}

void Memo::startDrag()
{
    const int start = SelStart();
    const int length = SelLength();
    auto *data = new TextMimeData(document().selectedStoreText());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    if (drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction) != Qt::MoveAction || drag->target() == nullptr)
        return;
    if (drag->target() != viewport() && drag->target() != this) {
        // Moved into another program: the text leaves this one.
        document().setSelection(start, start + length);
        document().removeSelection();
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
    const int at = positionAt(event->position().toPoint());
    const bool move = event->source() == this && event->dropAction() == Qt::MoveAction;
    if (move && at >= SelStart() && at <= SelStart() + SelLength())
        return;
    // A move within the text is one undo step: the selection goes, and comes back where it landed.
    TextDocument::EditTransaction drop(document());
    qsizetype target = at;
    if (move) {
        const qsizetype start = SelStart();
        const qsizetype length = SelLength();
        document().removeSelection();
        if (target > start)
            target -= length;
    }
    document().setSelection(target, target);
    insertMimeText(event->mimeData());
    event->acceptProposedAction();
}
