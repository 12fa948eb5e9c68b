#include "MemoContextMenu.h"

#include "ClipboardOwner.h"
#include "Memo.h"
#include "UiTexts.h"

MemoContextMenu::MemoContextMenu(Memo &memo)
    : QMenu(&memo)
{
    const bool hasSelectedText = memo.SelLength() > 0;
    const bool clipboardHasText = ClipboardOwner::hasText();
    const bool allSelected = memo.SelStart() == 0 && memo.SelLength() == memo.document().length();

    addAction(UiTexts::ContextCut, &memo, &Memo::CutToClipboard)->setEnabled(hasSelectedText);
    addAction(UiTexts::ContextCopy, &memo, &Memo::CopyToClipboard)->setEnabled(hasSelectedText);
    addAction(UiTexts::ContextPaste, &memo, &Memo::PasteFromClipboard)->setEnabled(clipboardHasText);
    addAction(UiTexts::ContextDelete, &memo, &Memo::DeleteSelection)->setEnabled(hasSelectedText);
    addSeparator();
    addAction(UiTexts::ContextSelectAll, &memo, &Memo::selectAll)->setEnabled(!allSelected);
}
