/*
 * Passes the questions of the file commands to a box or dialog and returns the user's choice. Both
 * file choosers go through choose() and differ only in the dialog they give it.
 */
#include "DialogPrompts.h"

#include "ConfirmationBox.h"
#include "FileDialog.h"
#include "TForm1.h"

namespace {

std::optional<QString> choose(FileDialog &dialog, QWidget *owner, const QString &initialDir, const QString &fileName)
{
    dialog.InitialDir = initialDir;
    dialog.FileName = fileName;
    // Execute() writes the chosen path back to FileName, so it is read only after success.
    if (!dialog.Execute(owner))
        return std::nullopt;
    return dialog.FileName;
}

}

DialogPrompts::DialogPrompts(TForm1 &form)
    : m_form(form)
{
}

ConfirmationAnswer DialogPrompts::confirm(const QString &question)
{
    return ConfirmationBox::ask(question);
}

std::optional<QString> DialogPrompts::chooseFileToOpen(const QString &initialDir, const QString &fileName)
{
    return choose(*m_form.OpenDialog1, &m_form, initialDir, fileName);
}

std::optional<QString> DialogPrompts::chooseFileToSave(const QString &initialDir, const QString &fileName)
{
    return choose(*m_form.SaveDialog1, &m_form, initialDir, fileName);
}
