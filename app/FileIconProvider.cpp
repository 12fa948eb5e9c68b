/*
 * Answers the file dialog's requests for icons and type names from icons fetched once and from
 * file metadata. The constructor takes the icons from the style and icon() picks among them.
 * type() goes by the suffix of a regular file, and asks stat() about what is neither a folder nor
 * a regular file. Roots are tested before folders, as a root is a folder too.
 */
#include "FileIconProvider.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyle>

#include <sys/stat.h>

#include "UiTexts.h"

FileIconProvider::FileIconProvider()
    : m_homePath(QDir::homePath())
{
    // Made here, on the GUI thread; copies are all the model's thread gets.
    QStyle *style = QApplication::style();
    m_drive = style->standardIcon(QStyle::SP_DriveHDIcon);
    m_folder = style->standardIcon(QStyle::SP_DirIcon);
    m_folderLink = style->standardIcon(QStyle::SP_DirLinkIcon);
    m_home = style->standardIcon(QStyle::SP_DirHomeIcon);
    m_file = style->standardIcon(QStyle::SP_FileIcon);
    m_fileLink = style->standardIcon(QStyle::SP_FileLinkIcon);
}

QIcon FileIconProvider::icon(IconType type) const
{
    switch (type) {
    case Drive:
        return m_drive;
    case Folder:
        return m_folder;
    case File:
        return m_file;
    // Only the kinds without a stored icon reach Qt's provider.
    default:
        return QFileIconProvider::icon(type);
    }
}

QIcon FileIconProvider::icon(const QFileInfo &info) const
{
    if (info.isRoot())
        return m_drive;
    // isDir() follows links, so a link to a folder comes here too; being a link is tested before
    // being the home folder.
    if (info.isDir()) {
        if (info.isSymLink())
            return m_folderLink;
        return info.absoluteFilePath() == m_homePath ? m_home : m_folder;
    }
    return info.isSymLink() ? m_fileLink : m_file;
}

QString FileIconProvider::type(const QFileInfo &info) const
{
    if (info.isRoot())
        return UiTexts::DriveType;
    if (info.isDir())
        return UiTexts::FolderType;
    if (info.isFile()) {
        const QString suffix = info.suffix();
        if (suffix.isEmpty())
            return UiTexts::FileType;
        if (suffix.compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0)
            return UiTexts::TextDocumentType;
        // suffix() is what follows the last dot: "a.tar.gz" is named for "GZ".
        return UiTexts::FileTypeOfExtension.arg(suffix.toUpper());
    }
    // stat() follows links, so a link to a device is named as a device.
    struct stat st;
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0)
        return info.isSymLink() ? UiTexts::ShortcutType : UiTexts::FileType;  // a dangling link
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return UiTexts::DeviceType;
    if (S_ISFIFO(st.st_mode))
        return UiTexts::PipeType;
    if (S_ISSOCK(st.st_mode))
        return UiTexts::SocketType;
    return UiTexts::FileType;
}
