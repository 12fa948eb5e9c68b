#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

#include <memory>

// Replaces a file with bytes handed over in pieces, so that no failure (a full
// disk, a file-size limit, a removed device, the process killed) leaves the
// former file damaged.
//
// The new bytes go to a temporary file in the target's folder, which takes
// the target's place only once all of them are on disk. A symbolic link, or a
// chain of them, is followed and stays a link; the target keeps its
// permissions, its extended attributes and ACL, and, where the process may set
// them, its owner and group. The temporary file has its final mode before any
// byte goes into it.
//
// Some files must keep their inode: one with more than one hard link, one
// whose ACL a new file cannot be given, one whose folder refuses new files or
// refuses to let it be replaced (another user's file in a sticky folder, a
// bind mount). Such a file is rewritten in place, but only after a copy of its
// former bytes is on disk in recoveryFolder() and room for the new bytes is
// reserved; a failure puts the former bytes back, and a writer killed midway
// leaves the copy there. A save that cannot make that copy is refused.
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(QString path);
    // Without commit() the target stays as it was.
    virtual ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Checks that the target may be replaced and prepares the write. Nothing
    // on disk has changed when it fails.
    bool open();
    bool write(QByteArrayView bytes);
    // Puts the new bytes in place; on failure the former file is whole.
    bool commit();

    // Of the last failure: an errno value, NotRegularFileError or
    // FileReplacedError (FileReader.h).
    int error() const { return m_error; }
    // The last failure was that the copy of the former bytes could not be made.
    bool recoveryCopyFailed() const { return m_recoveryCopyFailed; }

    // Private to the user: $XDG_STATE_HOME/quorvel/recovery, by default
    // ~/.local/state/quorvel/recovery.
    static QString recoveryFolder();

protected:
    // Gives the temporary file the target's name, as rename(2) does, setting
    // errno on failure. Tests stand in for refusals they cannot cause.
    virtual bool renameOver(const QByteArray &from, const QByteArray &to);

private:
    enum class Temporary { Ready, InPlace, Failed };

    bool fail(int error);
    bool failRecoveryCopy(int error);
    Temporary openTemporary();
    bool copyAttributes();
    bool openInPlace();
    bool prepareInPlace();
    bool commitReplacement();
    bool commitInPlace();
    bool restoreFormerBytes(int backupFd);
    void discard();

    QString m_path;
    QByteArray m_target;  // the resolved target, in the file system's encoding
    QByteArray m_folder;
    // The target as examined before anything was written.
    int m_examinedFd = -1;
    bool m_targetExists = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    mode_t m_mode = 0;
    qint64 m_formerSize = 0;

    int m_fd = -1;          // the new bytes: the temporary file, or the staging copy in place
    bool m_unnamed = false; // m_fd has no name yet (O_TMPFILE)
    QByteArray m_tempName;  // a named temporary file to remove unless committed
    int m_targetFd = -1;    // in place: the target itself
    int m_recoveryFd = -1;  // in place: the recovery folder
    QByteArray m_backupName;
    // The target is no longer whole: the recovery copy must stay.
    bool m_targetTouched = false;
    // Allocated before the target changes, so that putting its bytes back cannot fail for memory.
    std::unique_ptr<char[]> m_copyBuffer;
    qint64 m_written = 0;
    int m_error = 0;
    bool m_recoveryCopyFailed = false;
    bool m_failed = false;
    bool m_committed = false;
};
