#pragma once

#include <QString>

#include <optional>

#include "ConfirmationAnswer.h"

// What the file commands need to ask the user. The main window answers with the
// real boxes and dialogs; tests answer directly.
class FileCommandPrompts
{
public:
    virtual ~FileCommandPrompts() = default;

    // The Confirmation box.
    virtual ConfirmationAnswer confirm(const QString &question) = 0;
    // The chosen full path, or nothing when the user cancelled.
    virtual std::optional<QString> chooseFileToOpen(const QString &initialDir, const QString &fileName) = 0;
    virtual std::optional<QString> chooseFileToSave(const QString &initialDir, const QString &fileName) = 0;
};
