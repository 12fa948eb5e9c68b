#pragma once

#include "UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Where copies of files' former bytes wait while those files are written in
// place: private to the user, and refused when it is a link or someone else's.
// A copy is written under a temporary name and named only once it is whole
// on disk, so that a name there always holds a whole copy; the temporary of a
// writer that was killed is cleared by the next one.
class RecoveryFolder
{
public:
    // $XDG_STATE_HOME/quorvel/recovery, by default ~/.local/state/quorvel/recovery.
    static QString path();

    // Opens it, made where missing. 0 or an errno value.
    int open();

    // A whole copy of [0, size) of `from`, named after `fileName` and the
    // time. 0 or an errno value; nothing of the copy is left on failure.
    int keepCopy(int from, qint64 size, const QByteArray &fileName, mode_t mode, char *buffer, qint64 bufferSize);
    // The copy made last, open for reading it back.
    int copyFd() const { return m_copy.get(); }
    // The copy is no longer needed: the file it was made of is whole.
    void removeCopy();
    // A copy that is still needed stays where it is.
    void keepCopyForGood();

    int fd() const { return m_fd.get(); }

private:
    void clearAbandonedTemporaries();

    UniqueFd m_fd;
    UniqueFd m_copy;
    QByteArray m_copyName;
};
