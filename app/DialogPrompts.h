#pragma once

#include "FileCommandPrompts.h"

class FileDialog;
class QWidget;

// Answers the file commands' questions with the Confirmation box and the window's file dialogs.
class DialogPrompts : public FileCommandPrompts
{
public:
    DialogPrompts(QWidget &window, FileDialog &openDialog, FileDialog &saveDialog);

    ConfirmationAnswer confirm(const QString &question) override;
    std::optional<QString> chooseFileToOpen(const QString &initialDir, const QString &fileName) override;
    std::optional<QString> chooseFileToSave(const QString &initialDir, const QString &fileName) override;

private:
    QWidget &m_window;
    FileDialog &m_openDialog;
    FileDialog &m_saveDialog;
};
