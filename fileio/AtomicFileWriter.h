#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

// Replaces a file with bytes handed over in pieces, so that no failure (a full
// disk, a file-size limit, a removed device, the process killed) leaves the
// former file damaged.
//
// The new bytes go to a temporary file in the target's folder, which takes the
// target's place only once all of them are on disk. A symbolic link, or a chain
// of them, is followed and stays a link; the target keeps its permissions and,
// where the process may set them, its owner and group.
//
// A folder that refuses new files may still hold a file that may be written.
// That file is rewritten in place, but only after a copy of its former bytes is
// on disk in recoveryFolder() and room for the new bytes is reserved; a failure
// puts the former bytes back, and a writer killed midway leaves the copy there.
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(QString path);
    // Without commit() the target stays as it was.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Checks that the target may be replaced and prepares the write. Nothing
    // on disk has changed when it fails.
    bool open();
    bool write(QByteArrayView bytes);
    // Puts the new bytes in place; on failure the former file is whole.
    bool commit();

    // Of the last failure: an errno value, or NotRegularFileError (FileReader.h).
    int error() const { return m_error; }

    // Private to the user: $XDG_STATE_HOME/quorvel/recovery, by default
    // ~/.local/state/quorvel/recovery.
    static QString recoveryFolder();

private:
    bool fail(int error);
    bool openTemporary();
    bool openInPlace();
    bool commitReplacement();
    bool commitInPlace();
    bool restoreFormerBytes(int backupFd);
    void discard();

    QString m_path;
    QByteArray m_target;  // the resolved target, in the file system's encoding
    QByteArray m_folder;
    bool m_targetExists = false;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    mode_t m_mode = 0;
    qint64 m_formerSize = 0;

    int m_fd = -1;          // the new bytes: the temporary file, or the staging copy in place
    bool m_unnamed = false; // m_fd has no name yet (O_TMPFILE)
    QByteArray m_tempName;  // a named temporary file to remove unless committed
    int m_targetFd = -1;    // in place: the target itself
    QByteArray m_backupName;
    qint64 m_written = 0;
    int m_error = 0;
    bool m_failed = false;
    bool m_committed = false;
};
