#include "MemoContextMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextDocument>

#include "Memo.h"
#include "UiTexts.h"

MemoContextMenu::MemoContextMenu(Memo &memo)
    : QMenu(&memo)
{
    const QTextCursor cursor = memo.textCursor();
    const bool hasSelectedText = !cursor.selectedText().isEmpty();
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    const bool clipboardHasText = clipboard != nullptr && clipboard->hasText();
    const int textEnd = memo.document()->characterCount() - 1;
    const bool allSelected = cursor.selectionStart() == 0 && cursor.selectionEnd() == textEnd;

    addAction(UiTexts::ContextCut, &memo, &Memo::CutToClipboard)->setEnabled(hasSelectedText);
    addAction(UiTexts::ContextCopy, &memo, &Memo::CopyToClipboard)->setEnabled(hasSelectedText);
    addAction(UiTexts::ContextPaste, &memo, &Memo::PasteFromClipboard)->setEnabled(clipboardHasText);
    addAction(UiTexts::ContextDelete, &memo, &Memo::DeleteSelection)->setEnabled(hasSelectedText);
    addSeparator();
    addAction(UiTexts::ContextSelectAll, &memo, &Memo::selectAll)->setEnabled(!allSelected);
}
