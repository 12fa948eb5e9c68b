#pragma once

#include "FileCommandPrompts.h"

class TForm1;

// Answers the file commands' questions with the Confirmation box and the window's file dialogs.
class DialogPrompts : public FileCommandPrompts
{
public:
    explicit DialogPrompts(TForm1 &form);

    int Confirm(const QString &question) override;
    std::optional<QString> ChooseFileToOpen(const QString &initialDir, const QString &fileName) override;
    std::optional<QString> ChooseFileToSave(const QString &initialDir, const QString &fileName) override;

private:
    TForm1 &m_form;
};
