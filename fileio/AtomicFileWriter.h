#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

#include "SaveTarget.h"

class FileReplacement;
class InPlaceRewrite;

// Replaces a file with bytes handed over in pieces, so that no failure (a full
// disk, a file-size limit, a removed device, the process killed) leaves the
// former file damaged.
//
// The target is looked at once, in the folder that holds it, and every step
// after works relative to that folder (SaveTarget). A symbolic link, or a
// chain of them, is followed and stays a link. Files through which the system
// shows its own state (/proc, /sys, /dev) are refused.
//
// Usually the new bytes go to a temporary file in that folder, which takes
// the target's place once all of them are on disk, with the target's owner,
// group, permissions, extended attributes and ACL (FileReplacement). A file
// that must keep its inode, or whose owner, group or ACL a new file could not
// be given, is rewritten in place after a whole copy of its former bytes is
// on disk in the recovery folder (InPlaceRewrite); a save that cannot make
// that copy is refused.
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

    // Of the last failure: an errno value, NotRegularFileError,
    // FileReplacedError or SystemFileError (FileErrorCodes.h).
    int error() const { return m_error; }
    // The last failure was that the copy of the former bytes could not be made.
    bool recoveryCopyFailed() const { return m_recoveryCopyFailed; }

    // Private to the user: $XDG_STATE_HOME/quorvel/recovery, by default
    // ~/.local/state/quorvel/recovery.
    static QString recoveryFolder();

protected:
    // Gives the temporary file `from` the target's name `to` in `folder`, as
    // renameat(2) does, setting errno on failure. Tests stand in for refusals
    // they cannot cause.
    virtual bool renameOver(int folder, const QByteArray &from, const QByteArray &to);

private:
    bool fail(int error, bool recoveryCopy = false);
    bool openInPlace();
    bool commitInPlace(int newBytes);
    void discard();

    QString m_path;
    SaveTarget m_target;
    std::unique_ptr<FileReplacement> m_replacement;
    std::unique_ptr<InPlaceRewrite> m_inPlace;
    int m_fd = -1;  // where the new bytes go, owned by one of the two
    qint64 m_written = 0;
    int m_error = 0;
    bool m_recoveryCopyFailed = false;
    bool m_failed = false;
    bool m_committed = false;
};
