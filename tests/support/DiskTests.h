/*
 * Runs a function in a forked child with another user's rights, and describes files so that a test
 * can compare a folder before and after. The child sends its result through a pipe; checks made or
 * variables changed inside it do not reach the test. inChild() is the short way into inChildAs(),
 * with the user nobody() finds. The remaining functions are small wrappers for preparing and
 * inspecting files.
 */
#pragma once

// Helpers for tests that look at what is on disk, and for running a piece of a
// test as another user or under limits in a child process.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QList>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DiskTests {

struct User
{
    uid_t uid = 65534;
    gid_t gid = 65534;
    // If left empty, the child drops the groups it inherited.
    QList<gid_t> groups;  // supplementary groups
};

// Root ignores file permissions, so permission cases run as this user.
inline User nobody()
{
    User user;
    // The ids are copied at once because getpwnam may reuse its buffer. Without such a user, the
    // defaults stay.
    if (const passwd *pw = ::getpwnam("nobody")) {
        user.uid = pw->pw_uid;
        user.gid = pw->pw_gid;
    }
    return user;
}

// The literal is split because "\x01c" would be read as one longer hex escape.
inline const QByteArray CannotSwitchUser = QByteArrayLiteral("\x01" "cannot switch user");
inline const QByteArray ChildDied = QByteArrayLiteral("\x01" "child died");

// Runs `body` in a child process, as `user` when one is given, after
// `prepare`; returns what the body returned, or CannotSwitchUser / ChildDied.
inline QByteArray inChildAs(const User *user, const std::function<QByteArray()> &body,
                            const std::function<void()> &prepare = {})
{
    int fds[2];
    if (::pipe(fds) != 0)
        return ChildDied;
    const pid_t pid = ::fork();
    if (pid < 0)
        return ChildDied;
    // The child leaves through _exit, so it never returns into the test run or runs its exit
    // handlers.
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray result;
        // Groups come first: once the user id is given up, the process may no longer change them.
        if (user != nullptr && (::setgroups(size_t(user->groups.size()), user->groups.constData()) != 0
                                || ::setresgid(user->gid, user->gid, user->gid) != 0
                                || ::setresuid(user->uid, user->uid, user->uid) != 0)) {
            result = CannotSwitchUser;
        } else {
            if (prepare)
                prepare();
            result = body();
        }
        const char *p = result.constData();
        qsizetype left = result.size();
        // One write may take only part of the data, so p and left move on by what was taken.
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, size_t(left));
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray result;
    char buffer[4096];
    // Reads to the end before waiting: a child with more output than the pipe holds would
    // otherwise block forever. The end comes only because the parent closed its own writing end.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            result.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal counts as dead, even if some bytes arrived.
    if (!WIFEXITED(status))
        return ChildDied;
    return result;
}

// The same as "nobody" when asked.
inline QByteArray inChild(const std::function<QByteArray()> &body, bool asNobody,
                          const std::function<void()> &prepare = {})
{
    const User user = nobody();
    return inChildAs(asNobody ? &user : nullptr, body, prepare);
}

// Everything on disk under `folder`: names, kinds, modes, owners, inodes and contents.
inline QStringList snapshot(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // lstat describes a link itself, not its target.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            entries << path + QStringLiteral(" gone");
            continue;
        }
        QString entry = QStringLiteral("%1 mode=%2 owner=%3:%4 inode=%5 size=%6")
                            .arg(path)
                            .arg(st.st_mode, 0, 8)
                            .arg(st.st_uid)
                            .arg(st.st_gid)
                            .arg(st.st_ino)
                            .arg(st.st_size);
        // Only regular files are opened, as a FIFO could block. From 16 MB on, the contents are
        // not hashed.
        if (S_ISREG(st.st_mode) && st.st_size < (1 << 24)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry += QStringLiteral(" md5=") + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
        }
        entries << entry;
    }
    // Directory order is not fixed; sorting makes two snapshots comparable.
    entries.sort();
    return entries;
}

inline QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Truncating keeps an existing file's inode and mode.
inline bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

inline QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Changes a link itself, whereas setMode() follows it; the supplementary groups play no part.
inline bool setOwner(const QString &path, User user)
{
    return ::lchown(QFile::encodeName(path).constData(), user.uid, user.gid) == 0;
}

// Follows links, unlike snapshot().
inline struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

}
