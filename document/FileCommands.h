#pragma once

#include <QString>

class FileCommandPrompts;
class Memo;

// New, Open and Save As on the text area. FName is the current file name:
// it seeds the dialogs and changes only when an Open or Save As succeeded.
class FileCommands
{
public:
    FileCommands(Memo &memo, QString &FName, FileCommandPrompts &prompts);

    void newDocument();
    // A file that cannot be read throws, leaving text, caret and FName as they were.
    void open();
    // A failed save throws, leaving the text area and FName as they were.
    void saveAs();

private:
    Memo &m_memo;
    QString &m_fileName;
    FileCommandPrompts &m_prompts;
};
