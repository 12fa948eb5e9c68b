/*
 * Wraps the system calls so that callers get a descriptor or a bool and find the reason in errno.
 * copyBytes() reads a block at an explicit offset and hands it to writeAll(), which carries on
 * after short writes, so neither descriptor's file position matters or moves. Naming and renaming
 * work on folder descriptors and fail when the new name is taken.
 */
#include "PosixCalls.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Posix {

int openAt(int folder, const char *name, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        // A negative offset writes at the descriptor's own position and advances it.
        const ssize_t n = offset < 0 ? ::write(fd, data, size_t(size)) : ::pwrite(fd, data, size_t(size), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
        if (offset >= 0)
            offset += n;
    }
    return true;
}

bool copyBytes(int from, int to, qint64 size, char *buffer, qint64 bufferSize)
{
    for (qint64 offset = 0; offset < size;) {
        const ssize_t n = ::pread(from, buffer, size_t(qMin(bufferSize, size - offset)), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        if (!writeAll(to, buffer, n, offset))
            return false;
        offset += n;
    }
    return true;
}

void syncFolder(int folder)
{
    // Opened anew because the caller's descriptor may be an O_PATH one, which fsync() refuses.
    const int fd = openAt(folder, ".", O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool canNameUnnamedFiles()
{
    return ::access("/proc/self/fd", X_OK) == 0;
}

bool nameUnnamed(int fd, int folder, const QByteArray &name)
{
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // The /proc entry is a symbolic link; without AT_SYMLINK_FOLLOW the link itself would be the
    // source, not the open file.
    return ::linkat(AT_FDCWD, self, folder, name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

bool renameNoReplace(int folder, const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // The fallback replaces nothing either, as linkat() gives EEXIST for a taken name.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that rename: a second name, then the first one goes.
    if (::linkat(folder, from.constData(), folder, to.constData(), 0) != 0)
        return false;
    ::unlinkat(folder, from.constData(), 0);
    return true;
}

QByteArray randomName(const char *prefix)
{
    return prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

bool exceedsFileSizeLimit(qint64 size)
{
    rlimit limit;
    // A limit that cannot be read counts as none, and a size equal to the limit still fits.
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && quint64(size) > quint64(limit.rlim_cur);
}

bool isUnsupported(int error)
{
    return error == ENOSYS || error == EOPNOTSUPP;
}

}
