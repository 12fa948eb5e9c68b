#pragma once

#include "UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The file a save is to replace or write in place, looked at once before
// anything is written: the folder that holds it, opened, and the file itself
// as it was then. Every later step works relative to that folder, so that a
// folder swapped for another (or for a link) while the text is written never
// makes the save write outside it.
class SaveTarget
{
public:
    // Follows a chain of symbolic links to the file it ends at (to be created
    // when missing) and checks that it may be written. 0, or why not: an errno
    // value, NotRegularFileError or SystemFileError (FileErrorCodes.h).
    int examine(const QString &path);

    // The folder, opened without read rights (O_PATH).
    int folder() const { return m_folder.get(); }
    // The file's name in it.
    const QByteArray &name() const { return m_name; }
    // The file as examined (O_PATH), held open so that no other file can
    // take its inode number meanwhile; -1 for a new file.
    int examined() const { return m_examined.get(); }

    bool exists() const { return m_examined.valid(); }
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    qint64 size = 0;

private:
    UniqueFd m_folder;
    QByteArray m_name;
    UniqueFd m_examined;
};
