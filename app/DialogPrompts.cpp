/*
 * Puts the file commands' questions to the user through a modal box and two file dialogs owned
 * elsewhere. Both choosers share one helper, which seeds the dialog and turns a cancel into an
 * empty optional.
 */
#include "DialogPrompts.h"

#include "ConfirmationBox.h"
#include "FileDialog.h"

namespace {

std::optional<QString> choose(FileDialog &dialog, QWidget *owner, const QString &initialDir, const QString &fileName)
{
    dialog.InitialDir = initialDir;
    dialog.FileName = fileName;
    // FileName is input and output: Execute() replaces the proposed name with the full path only
    // when it returns true.
    if (!dialog.Execute(owner))
        return std::nullopt;
    return dialog.FileName;
}

}

DialogPrompts::DialogPrompts(QWidget &window, FileDialog &openDialog, FileDialog &saveDialog)
    : m_window(window)
    , m_openDialog(openDialog)
    , m_saveDialog(saveDialog)
{
}

ConfirmationAnswer DialogPrompts::confirm(const QString &question)
{
    return ConfirmationBox::ask(question);
}

std::optional<QString> DialogPrompts::chooseFileToOpen(const QString &initialDir, const QString &fileName)
{
    return choose(m_openDialog, &m_window, initialDir, fileName);
}

std::optional<QString> DialogPrompts::chooseFileToSave(const QString &initialDir, const QString &fileName)
{
    return choose(m_saveDialog, &m_window, initialDir, fileName);
}
