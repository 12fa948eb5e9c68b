#include "SaveTarget.h"

#include "FileErrorCodes.h"
#include "PathSeparator.h"
#include "PosixCalls.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr int MaxLinkDepth = 40;

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = lastPathSeparator(path);
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// The file a chain of symbolic links ends at; a missing end is returned as it
// is, to be created. Empty with *error set on a loop or an unreadable link.
QByteArray resolveLinks(QByteArray path, int *error)
{
    for (int depth = 0;; ++depth) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        if (depth == MaxLinkDepth) {
            *error = ELOOP;
            return {};
        }
        QByteArray target(st.st_size > 0 ? qsizetype(st.st_size) + 1 : 4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size()) {
            *error = length < 0 ? errno : ENAMETOOLONG;
            return {};
        }
        target.truncate(length);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
}

// File systems through which the kernel shows or takes its own state: what
// their files hold is no text, their sizes mean nothing, and writing can act.
bool isSystemFileSystem(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (quint64(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x19800202:  // mqueue
        return true;
    default:
        break;
    }
    // /dev, where it is a file system of its own (devtmpfs reads as tmpfs);
    // /dev/shm and the like are mounts of their own and stay open.
    struct stat st;
    struct stat dev;
    struct stat root;
    return ::fstat(fd, &st) == 0 && ::stat("/dev", &dev) == 0 && ::stat("/", &root) == 0
        && dev.st_dev != root.st_dev && st.st_dev == dev.st_dev;
}

} // namespace

int SaveTarget::examine(const QString &path)
{
    int error = 0;
    const QByteArray resolved = resolveLinks(QFile::encodeName(path), &error);
    if (resolved.isEmpty())
        return error != 0 ? error : ENOENT;
    m_name = resolved.mid(lastPathSeparator(resolved) + 1);
    if (m_name.isEmpty() || m_name == "." || m_name == "..")
        return EISDIR;

    m_folder.reset(Posix::openAt(AT_FDCWD, folderOf(resolved).constData(), O_PATH | O_DIRECTORY));
    if (!m_folder.valid())
        return errno;
    if (isSystemFileSystem(m_folder.get()))
        return SystemFileError;

    // Checked first, so that a refused save changes nothing and leaves no
    // temporary file; a replace would otherwise happily take a read-only file's place.
    m_examined.reset(Posix::openAt(m_folder.get(), m_name.constData(), O_PATH | O_NOFOLLOW));
    struct stat st;
    if (m_examined.valid()) {
        if (::fstat(m_examined.get(), &st) != 0)
            return errno;
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (!S_ISREG(st.st_mode))
            return NotRegularFileError;
        if (isSystemFileSystem(m_examined.get()))
            return SystemFileError;
        if (::faccessat(m_folder.get(), m_name.constData(), W_OK, 0) != 0)
            return errno;
        device = st.st_dev;
        inode = st.st_ino;
        owner = st.st_uid;
        group = st.st_gid;
        mode = st.st_mode & 07777;
        links = st.st_nlink;
        size = st.st_size;
        return 0;
    }
    if (errno != ENOENT)
        return errno;
    if (::faccessat(m_folder.get(), ".", W_OK | X_OK, 0) != 0)
        return errno;
    return 0;
}
