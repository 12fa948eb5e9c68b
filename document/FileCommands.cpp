/*
 * Each command asks the user first and returns with nothing changed unless the answer allows it.
 * Open and Save As then pass the chosen path to LoadFromFile or SaveToFile. They store it in the
 * shared file name last, so an exception on the way skips that step.
 */
#include "FileCommands.h"

#include <QFileInfo>

#include "BusyCursor.h"
#include "ConfirmationAnswer.h"
#include "FileCommandPrompts.h"
#include "LinesFile.h"
#include "Memo.h"
#include "PathParts.h"
#include "UiTexts.h"

namespace {

// The open dialog lets the user type any name; only an existing file (links
// followed, so a dangling link is missing) is opened.
bool isExistingFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

}

FileCommands::FileCommands(Memo &memo, QString &FName, FileCommandPrompts &prompts)
    : m_memo(memo)
    , m_fileName(FName)
    , m_prompts(prompts)
{
}

void FileCommands::newDocument()
{
    // NotShown counts as a refusal too, so the text stays when the box could not appear.
    if (m_prompts.confirm(UiTexts::NewQuestion) != ConfirmationAnswer::Yes)
        return;
    m_memo.setSelLength(0);
    m_memo.setSelStart(0);
    m_memo.Lines().Clear();
}

void FileCommands::open()
{
    // For "/home/a/b.txt" the dialog is seeded with the folder "/home/a/" and the name "b.txt".
    const PathParts seed = PathParts::of(m_fileName);
    const std::optional<QString> chosen = m_prompts.chooseFileToOpen(seed.folder, seed.name);
    if (!chosen || !isExistingFile(*chosen))
        return;
    const BusyCursor busy(QFileInfo(*chosen).size());
    LoadFromFile(m_memo.Lines(), *chosen, [this] {
        m_memo.setSelLength(0);
        m_memo.setSelStart(0);
    });
    m_fileName = *chosen;
}

void FileCommands::saveAs()
{
    const PathParts seed = PathParts::of(m_fileName);
    const std::optional<QString> chosen = m_prompts.chooseFileToSave(seed.folder, seed.name);
    if (!chosen)
        return;
    const BusyCursor busy(m_memo.Lines().byteLength());
    SaveToFile(m_memo.Lines(), *chosen, TextEncoding::Utf8);
    m_fileName = *chosen;
}
