#pragma once

#include "FileCommandPrompts.h"

class TForm1;

// Answers the file commands' questions with the Confirmation box and the window's file dialogs.
class DialogPrompts : public FileCommandPrompts
{
public:
    explicit DialogPrompts(TForm1 &form);

    ConfirmationAnswer confirm(const QString &question) override;
    std::optional<QString> chooseFileToOpen(const QString &initialDir, const QString &fileName) override;
    std::optional<QString> chooseFileToSave(const QString &initialDir, const QString &fileName) override;

private:
    TForm1 &m_form;
};
