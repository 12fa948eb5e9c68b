/*
 * Builds a popup menu whose entries run functions handed in by the caller, so it needs no
 * knowledge of the text area.
 */
#include "MemoContextMenu.h"

#include "UiTexts.h"

MemoContextMenu::MemoContextMenu(QWidget *parent, Command cut, Command copy, Command paste, Command deleteSelection,
                                 Command selectAll)
    : QMenu(parent)
{
    add(UiTexts::ContextCut, std::move(cut));
    add(UiTexts::ContextCopy, std::move(copy));
    add(UiTexts::ContextPaste, std::move(paste));
    add(UiTexts::ContextDelete, std::move(deleteSelection));
    addSeparator();
    add(UiTexts::ContextSelectAll, std::move(selectAll));
}

void MemoContextMenu::add(const QString &text, Command command)
{
    QAction *action = addAction(text);
    // Set once, while the menu is built: a later change of selection or clipboard does not reach
    // it.
    action->setEnabled(command.enabled);
    connect(action, &QAction::triggered, this, [run = std::move(command.run)] { run(); });
}
