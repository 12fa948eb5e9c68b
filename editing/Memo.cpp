#include "Memo.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QScroller>

#include "ClipboardOwner.h"
#include "ClipboardText.h"
#include "MemoContextMenu.h"
#include "TextMimeData.h"
#include "TextViewAccessible.h"

namespace {

// A selection up to this long is copied for the primary selection once it
// settles; a longer one is read from the text only when asked for, as long
// as the text stays unchanged.
constexpr qsizetype PrimaryCopyLimit = qsizetype(1) << 20;

}

Memo::Memo(QWidget *parent)
    : Memo(std::make_unique<TextDocument>(), parent)
{
}

Memo::Memo(std::unique_ptr<TextDocument> text, QWidget *parent)
    : TextView(*text, parent)
    , m_lines(*text)
{
    text.release()->setParent(this);
    TextViewAccessible::follow(this);
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    // X11 keeps the last selection as the primary selection, for middle-click pasting.
    m_offerSelectionTimer.setSingleShot(true);
    m_offerSelectionTimer.setInterval(100);
    connect(&m_offerSelectionTimer, &QTimer::timeout, this, &Memo::offerSelection);
    connect(&document(), &TextDocument::selectionChanged, &m_offerSelectionTimer, qOverload<>(&QTimer::start));
    connect(&document(), &TextDocument::changed, this, &Memo::withdrawStaleSelection);
    bindKey(QKeyCombination(Qt::ShiftModifier, Qt::Key_F10), [this] { showContextMenu(caretMenuPoint()); });
    bindKey(QKeyCombination(Qt::ShiftModifier, Qt::Key_Delete), [this] {
        if (document().hasSelection())
            CutToClipboard();
        else
            document().deleteForward();
    });
}

int Memo::SelStart() const
{
    return int(document().selectionStart());
}

// Collapses the selection, so to select a range set the start first and the length second:
// setSelStart(3), then setSelLength(4), selects 3 to 7.
void Memo::setSelStart(int position)
{
    document().setSelection(position, position);
}

int Memo::SelLength() const
{
    return int(document().selectionEnd() - document().selectionStart());
}

// Measures from the start of the selection, whichever end the caret is on: with 3 to 8 selected, a
// length of 2 leaves 3 to 5. Zero or less drops the selection at the caret.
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
    // Adds one unit for each line break, of which there is one fewer than there are lines: three
    // lines add 2.
    const TextBuffer &text = document().buffer();
    return text.length() + text.lineCount() - 1;
}

void Memo::UnDo()
{
    document().undo();
}

void Memo::CopyToClipboard()
{
    copy();
}

void Memo::CutToClipboard()
{
    cut();
}

void Memo::DeleteSelection()
{
    document().deleteSelection();
}

void Memo::selectAll()
{
    document().selectAll();
}

void Memo::PasteFromClipboard()
{
    paste();
}

QMimeData *Memo::createMimeDataFromSelection(const QByteArray &storeText) const
{
    return new TextMimeData(storeText);
}

void Memo::insertFromMimeData(const QMimeData *source)
{
    if (!insertMimeText(source))
        DeleteSelection();  // a paste replaces the selection, also with nothing
    // Another program's text read for this paste goes once it is in.
    m_clipboardContents = {};
}

const QMimeData *Memo::clipboardData(QClipboard::Mode mode) const
{
    m_clipboardContents = ClipboardOwner::read(mode);
    return m_clipboardContents.data();
}

// Returns false before touching the document, so the caller decides what a lack of text means: a
// paste then deletes the selection, a middle click does nothing more.
bool Memo::insertMimeText(const QMimeData *data)
{
    if (data == nullptr || !data->hasText())
        return false;
    // One undo step, also when it replaces a selection; the caret ends after the text.
    // Text this editor put there goes in as it is stored, without a conversion.
    if (const auto *own = qobject_cast<const TextMimeData *>(data)) {
        const QByteArray text = own->storeText();
        // Only a null array falls through to the plain text below; an empty one still counts as
        // text and is inserted.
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
    // With nothing selected the earlier offer is left standing, so text can still be
    // middle-clicked after its selection is gone.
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
    // Checking ownership first avoids fetching another program's data on each edit, and clearing a
    // selection that is not ours.
    if (!clipboard->supportsSelection() || !clipboard->ownsSelection())
        return;
    const auto *offered = qobject_cast<const TextMimeData *>(clipboard->mimeData(QClipboard::Selection));
    // An offer that holds its own copy of the text outlives the edit and is kept.
    if (offered != nullptr && offered->readsDocument())
        clipboard->clear(QClipboard::Selection);
}

void Memo::setMenuKeys(const QList<QKeyCombination> &keys)
{
    setUnclaimedKeys(keys);
}

QPoint Memo::caretMenuPoint() const
{
    return viewport()->mapToGlobal(positionRect(int(document().position())).bottomLeft());
}

void Memo::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    showContextMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : caretMenuPoint());
}

void Memo::showContextMenu(const QPoint &globalPosition)
{
    createContextMenu()->exec(globalPosition);
}

std::unique_ptr<MemoContextMenu> Memo::createContextMenu()
{
    const bool hasSelectedText = SelLength() > 0;
    const bool allSelected = SelStart() == 0 && SelLength() == document().length();
    using Command = MemoContextMenu::Command;
    return std::make_unique<MemoContextMenu>(this, Command{[this] { CutToClipboard(); }, hasSelectedText},
                                             Command{[this] { CopyToClipboard(); }, hasSelectedText},
                                             Command{[this] { PasteFromClipboard(); }, ClipboardOwner::hasText()},
                                             Command{[this] { DeleteSelection(); }, hasSelectedText},
                                             Command{[this] { selectAll(); }, !allSelected});
}
