/*
 * Stands in for the user in tests: confirmations consume scripted answers from the front, while
 * both file dialogs go through choose() and return the same preset path each time.
 */
#pragma once

#include <QStringList>

#include "FileCommandPrompts.h"

// Answers the boxes and dialogs from a script, and records what was asked.
class FakePrompts : public FileCommandPrompts
{
public:
    QList<ConfirmationAnswer> answers;
    QStringList questions;
    std::optional<QString> chosenPath;
    QString seenFolder;
    QString seenName;
    int dialogsShown = 0;

    ConfirmationAnswer confirm(const QString &question) override
    {
        questions.append(question);
        // Once the script runs out, further questions are still recorded but get NotShown.
        return answers.isEmpty() ? ConfirmationAnswer::NotShown : answers.takeFirst();
    }
    std::optional<QString> chooseFileToOpen(const QString &initialDir, const QString &fileName) override
    {
        return choose(initialDir, fileName);
    }
    std::optional<QString> chooseFileToSave(const QString &initialDir, const QString &fileName) override
    {
        return choose(initialDir, fileName);
    }

private:
    std::optional<QString> choose(const QString &initialDir, const QString &fileName)
    {
        // The count adds up over both kinds of dialog, but the folder and name are those of the
        // latest one.
        ++dialogsShown;
        seenFolder = initialDir;
        seenName = fileName;
        return chosenPath;
    }
};
