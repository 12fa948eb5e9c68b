#pragma once

#include <QFileIconProvider>
#include <QIcon>

// Icons and Japanese type names for the file dialogs, from a file's name and
// stat alone. Qt's own provider, and the desktop themes it asks, guess a
// file's type by reading it, which blocks for good on a file that never
// answers (/proc/kmsg, a stalled FUSE file). Safe to use from the dialog
// model's own thread.
class FileIconProvider : public QFileIconProvider
{
public:
    FileIconProvider();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;

private:
    QIcon m_drive;
    QIcon m_folder;
    QIcon m_folderLink;
    QIcon m_home;
    QIcon m_file;
    QIcon m_fileLink;
    QString m_homePath;
};
