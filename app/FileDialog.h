#pragma once

#include <QString>

class QWidget;

// A file dialog set up before each use: the folder and name it starts with,
// and after a confirmed choice the chosen full path in FileName.
class FileDialog
{
public:
    enum class Kind { Open, Save };

    explicit FileDialog(Kind kind);

    QString DefaultExt = QStringLiteral("txt");
    QString InitialDir;
    QString FileName;

    // Modal to the owner; true when the user confirmed a file.
    bool Execute(QWidget *owner);

private:
    Kind m_kind;
};
