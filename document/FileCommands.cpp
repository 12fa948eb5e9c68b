#include "FileCommands.h"

#include <QFileInfo>

#include "FileCommandPrompts.h"
#include "LinesFile.h"
#include "Memo.h"
#include "PathParts.h"
#include "UiTexts.h"

namespace {

constexpr int Yes = 6;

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

void FileCommands::New()
{
    if (m_prompts.Confirm(UiTexts::NewQuestion) != Yes)
        return;
    m_memo.SetSelLength(0);
    m_memo.SetSelStart(0);
    m_memo.Lines().Clear();
}

void FileCommands::Open()
{
    const PathParts seed = PathParts::Of(m_fileName);
    const std::optional<QString> chosen = m_prompts.ChooseFileToOpen(seed.folder, seed.name);
    if (!chosen || !isExistingFile(*chosen))
        return;
    // Decode everything before touching the text area, so a failure loses nothing.
    TextLines text = ReadLinesFromFile(*chosen);
    m_memo.SetSelLength(0);
    m_memo.SetSelStart(0);
    AssignLines(m_memo.Lines(), std::move(text));
    m_memo.SetSelStart(0);
    m_fileName = *chosen;
}

void FileCommands::SaveAs()
{
    const PathParts seed = PathParts::Of(m_fileName);
    const std::optional<QString> chosen = m_prompts.ChooseFileToSave(seed.folder, seed.name);
    if (!chosen)
        return;
    SaveToFile(m_memo.Lines(), *chosen, TextEncoding::Utf8);
    m_fileName = *chosen;
}
