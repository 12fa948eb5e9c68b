#include "AtomicFileWriter.h"

#include "FileReader.h"
#include "PathSeparator.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>

namespace {

constexpr int MaxLinkDepth = 40;
constexpr qsizetype CopyBlock = qsizetype(1) << 20;
constexpr char AccessAcl[] = "system.posix_acl_access";

int retryOpenAt(int folderFd, const char *path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::openat(folderFd, path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int retryOpen(const char *path, int flags, mode_t mode = 0)
{
    return retryOpenAt(AT_FDCWD, path, flags, mode);
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = lastPathSeparator(path);
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(lastPathSeparator(path) + 1);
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

QByteArray randomSuffix()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

bool writeAll(int fd, const char *data, qint64 size, qint64 offset = -1)
{
    while (size > 0) {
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

// Copies [0, size) of one file to the start of another through a buffer of CopyBlock bytes.
bool copyBytes(int from, int to, qint64 size, char *buffer)
{
    for (qint64 offset = 0; offset < size;) {
        const ssize_t n = ::pread(from, buffer, size_t(qMin<qint64>(CopyBlock, size - offset)), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // the source is shorter than it was
            return false;
        }
        if (!writeAll(to, buffer, n, offset))
            return false;
        offset += n;
    }
    return true;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void syncFolder(const QByteArray &folder)
{
    const int fd = retryOpen(folder.constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool exceedsFileSizeLimit(qint64 size)
{
    rlimit limit;
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && quint64(size) > quint64(limit.rlim_cur);
}

// The recovery folder, opened, and made private to this user where missing.
// Each part is opened below the one before, so that none can be swapped
// between its check and its use. Refused when it is a link or someone
// else's; this user's own is made private if it is not.
int openRecoveryFolder(const QByteArray &folder, int *error)
{
    int fd = retryOpen("/", O_PATH | O_DIRECTORY);
    const QList<QByteArray> parts = folder.split('/');
    qsizetype last = parts.size() - 1;
    while (last > 0 && parts[last].isEmpty())
        --last;
    for (qsizetype i = 0; fd >= 0 && i <= last; ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty())
            continue;
        if (::mkdirat(fd, part.constData(), 0700) == 0) {
            // The new entry is on disk before anything is put in it.
            const int parent = retryOpenAt(fd, ".", O_RDONLY | O_DIRECTORY);
            if (parent >= 0) {
                ::fsync(parent);
                ::close(parent);
            }
        } else if (errno != EEXIST) {
            *error = errno;
            ::close(fd);
            return -1;
        }
        // The parts above need only be searchable; the folder itself is read and synced.
        const int next = retryOpenAt(fd, part.constData(), i == last ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW
                                                                     : O_PATH | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *error = errno;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
        *error = EACCES;
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a call that fills a buffer of a size it can also report gives back
// (an attribute list, an attribute); nothing when it fails.
template<typename Read>
std::optional<QByteArray> readAll(Read read)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = read(bytes.data(), size_t(size));
        if (got >= 0) {
            bytes.truncate(got);
            return bytes;
        }
        if (errno != ERANGE)  // grew in between
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(QString path)
    : m_path(std::move(path))
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (!m_committed)
        discard();
}

QString AtomicFileWriter::recoveryFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!base.startsWith(u'/'))
        base = qEnvironmentVariable("HOME") + QStringLiteral("/.local/state");
    return base + QStringLiteral("/quorvel/recovery");
}

bool AtomicFileWriter::renameOver(const QByteArray &from, const QByteArray &to)
{
    return ::rename(from.constData(), to.constData()) == 0;
}

bool AtomicFileWriter::fail(int error)
{
    m_error = error != 0 ? error : EIO;
    m_failed = true;
    discard();
    return false;
}

bool AtomicFileWriter::failRecoveryCopy(int error)
{
    m_recoveryCopyFailed = true;
    return fail(error);
}

bool AtomicFileWriter::open()
{
    int error = 0;
    m_target = resolveLinks(QFile::encodeName(m_path), &error);
    if (m_target.isEmpty())
        return fail(error != 0 ? error : ENOENT);
    m_folder = folderOf(m_target);

    // Checked first, so that a refused save changes nothing and leaves no
    // temporary file; a replace would otherwise happily take a read-only file's place.
    // Held open until the end: while it is, no other file can take its inode
    // number, which tells whether the file written in place is still this one.
    struct stat st;
    m_examinedFd = retryOpen(m_target.constData(), O_PATH | O_NOFOLLOW);
    if (m_examinedFd >= 0 && ::fstat(m_examinedFd, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR);
        if (!S_ISREG(st.st_mode))
            return fail(NotRegularFileError);
        if (::access(m_target.constData(), W_OK) != 0)
            return fail(errno);
        m_targetExists = true;
        m_device = st.st_dev;
        m_inode = st.st_ino;
        m_owner = st.st_uid;
        m_group = st.st_gid;
        m_mode = st.st_mode & 07777;
        m_formerSize = st.st_size;
    } else if (errno == ENOENT) {
        if (::stat(m_folder.constData(), &st) != 0)
            return fail(errno);
        if (!S_ISDIR(st.st_mode))
            return fail(ENOTDIR);
        if (::access(m_folder.constData(), W_OK | X_OK) != 0)
            return fail(errno);
    } else {
        return fail(errno);
    }

    // A replacement would part the names of a file that has several.
    if (m_targetExists && st.st_nlink > 1)
        return openInPlace();
    switch (openTemporary()) {
    case Temporary::Ready:
        return true;
    case Temporary::InPlace:
        return openInPlace();
    case Temporary::Failed:
        break;
    }
    return false;
}

AtomicFileWriter::Temporary AtomicFileWriter::openTemporary()
{
    const auto refused = [this](int error) {
        // A folder that takes no new files may still hold a file that may be written.
        if (m_targetExists && (error == EACCES || error == EPERM))
            return Temporary::InPlace;
        fail(error);
        return Temporary::Failed;
    };
    // A new file gets what the system gives new files (the umask, or the
    // folder's default ACL). One that is to replace a file starts private and
    // has that file's mode before the first byte goes into it.
    const mode_t createMode = m_targetExists ? (m_mode & 0600) : 0666;
#ifdef O_TMPFILE
    // An unnamed file vanishes by itself if the writer is killed. Naming it
    // later needs /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        m_fd = retryOpen(m_folder.constData(), O_TMPFILE | O_RDWR, createMode);
        if (m_fd >= 0)
            m_unnamed = true;
        else if (errno == EACCES || errno == EPERM || errno == EROFS)
            return refused(errno);
    }
#endif
    for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
        const QByteArray name = m_folder + "/.quorvel-" + randomSuffix();
        m_fd = retryOpen(name.constData(), O_RDWR | O_CREAT | O_EXCL, createMode);
        if (m_fd >= 0)
            m_tempName = name;
        else if (errno != EEXIST)
            return refused(errno);
    }
    if (m_fd < 0) {
        fail(EEXIST);
        return Temporary::Failed;
    }
    if (!m_targetExists)
        return Temporary::Ready;

    // Root saving someone else's file must not make it root's. A process
    // that may not give the file away keeps it as its own.
    if (::fchown(m_fd, m_owner, m_group) != 0 && ::fchown(m_fd, uid_t(-1), m_group) != 0) {
        // Neither may be given away: the file stays this process's own.
    }
    if (!copyAttributes()) {
        discard();
        m_unnamed = false;
        return Temporary::InPlace;
    }
    // After fchown, which clears the set-id bits.
    if (::fchmod(m_fd, m_mode) != 0) {
        fail(errno);
        return Temporary::Failed;
    }
    return Temporary::Ready;
}

// The former file's extended attributes on the new one. One that cannot be
// copied is left out, except its ACL: false when that one cannot be given.
bool AtomicFileWriter::copyAttributes()
{
    // Read from the file examined where it opens; by name where it may be
    // written but not read, which still shows its ACL.
    int source = retryOpen(m_target.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (source >= 0 && (::fstat(source, &st) != 0 || st.st_dev != m_device || st.st_ino != m_inode))
        closeFd(source);
    const char *const target = m_target.constData();
    const std::optional<QByteArray> names = readAll([&](char *list, size_t size) {
        return source >= 0 ? ::flistxattr(source, list, size) : ::llistxattr(target, list, size);
    });
    bool hadAcl = false;
    bool aclCarried = true;
    for (const QByteArray &name : names.value_or(QByteArray()).split('\0')) {
        if (name.isEmpty())
            continue;
        const bool acl = name == AccessAcl;
        hadAcl = hadAcl || acl;
        const std::optional<QByteArray> value = readAll([&](char *bytes, size_t size) {
            return source >= 0 ? ::fgetxattr(source, name.constData(), bytes, size)
                               : ::lgetxattr(target, name.constData(), bytes, size);
        });
        // Some cannot be set by this process (another's security label, trusted.*); they go.
        if ((!value || ::fsetxattr(m_fd, name.constData(), value->constData(), size_t(value->size()), 0) != 0) && acl)
            aclCarried = false;
    }
    // The folder's default ACL gives one to new files, which the former file did not have.
    if (names && !hadAcl)
        ::fremovexattr(m_fd, AccessAcl);
    closeFd(source);
    return aclCarried;
}

bool AtomicFileWriter::openInPlace()
{
    if (!prepareInPlace())
        return false;
    // The new bytes wait in an unnamed file beside the recovery copy, so that
    // their size is known before the target changes.
    const mode_t mode = m_mode & 0600;
#ifdef O_TMPFILE
    m_fd = retryOpenAt(m_recoveryFd, ".", O_TMPFILE | O_RDWR, mode);
#endif
    if (m_fd < 0) {
        const QByteArray name = ".staging-" + randomSuffix();
        m_fd = retryOpenAt(m_recoveryFd, name.constData(), O_RDWR | O_CREAT | O_EXCL, mode);
        if (m_fd < 0)
            return failRecoveryCopy(errno);
        ::unlinkat(m_recoveryFd, name.constData(), 0);
    }
    return true;
}

// Opens the target to be written in place, and the recovery folder.
bool AtomicFileWriter::prepareInPlace()
{
    // At the end of the link chain resolved before, and the very file examined
    // then: a link or another file put there since is not written through.
    m_targetFd = retryOpen(m_target.constData(), O_RDWR | O_NOFOLLOW | O_NOCTTY);
    if (m_targetFd < 0)
        return fail(errno == ELOOP ? FileReplacedError : errno);
    struct stat st;
    if (::fstat(m_targetFd, &st) != 0)
        return fail(errno);
    if (st.st_dev != m_device || st.st_ino != m_inode)
        return fail(FileReplacedError);
    m_formerSize = st.st_size;

    int error = 0;
    m_recoveryFd = openRecoveryFolder(QFile::encodeName(recoveryFolder()), &error);
    if (m_recoveryFd < 0)
        return failRecoveryCopy(error);
    m_copyBuffer.reset(new char[CopyBlock]);
    return true;
}

bool AtomicFileWriter::write(QByteArrayView bytes)
{
    if (m_failed || m_fd < 0)
        return fail(m_error != 0 ? m_error : EBADF);
    if (!writeAll(m_fd, bytes.data(), bytes.size()))
        return fail(errno);
    m_written += bytes.size();
    return true;
}

bool AtomicFileWriter::commit()
{
    if (m_failed || m_fd < 0)
        return fail(m_error != 0 ? m_error : EBADF);
    const bool done = m_targetFd >= 0 ? commitInPlace() : commitReplacement();
    if (!done)
        return false;
    m_committed = true;
    discard();
    return true;
}

bool AtomicFileWriter::commitReplacement()
{
    if (::fdatasync(m_fd) != 0)
        return fail(errno);
#ifdef O_TMPFILE
    if (m_unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        for (int attempt = 0; m_tempName.isEmpty() && attempt < 100; ++attempt) {
            const QByteArray name = m_folder + "/.quorvel-" + randomSuffix();
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
                m_tempName = name;
            else if (errno != EEXIST)
                return fail(errno);
        }
        if (m_tempName.isEmpty())
            return fail(EEXIST);
    }
#endif
    if (!renameOver(m_tempName, m_target)) {
        const int error = errno;
        // The folder takes new files but will not let this one be replaced:
        // another user's file in a sticky folder (EPERM), a mount point
        // (EBUSY, EXDEV). It may still be written.
        if (m_targetExists && (error == EPERM || error == EBUSY || error == EXDEV))
            return prepareInPlace() && commitInPlace();
        return fail(error);
    }
    m_tempName.clear();
    syncFolder(m_folder);
    return true;
}

bool AtomicFileWriter::commitInPlace()
{
    if (exceedsFileSizeLimit(m_written) || exceedsFileSizeLimit(m_formerSize))
        return fail(EFBIG);

    // The former bytes first go where a failure, or the user after a crash, can find them.
    const QByteArray stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
    int backupFd = -1;
    for (int attempt = 0; backupFd < 0 && attempt < 100; ++attempt) {
        QByteArray name = nameOf(m_target).left(200) + '.' + stamp;
        if (attempt > 0)
            name += '-' + QByteArray::number(attempt);
        backupFd = retryOpenAt(m_recoveryFd, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, m_mode & 0600);
        if (backupFd >= 0)
            m_backupName = name;
        else if (errno != EEXIST)
            return failRecoveryCopy(errno);
    }
    if (backupFd < 0)
        return failRecoveryCopy(EEXIST);
    if (!copyBytes(m_targetFd, backupFd, m_formerSize, m_copyBuffer.get()) || ::fdatasync(backupFd) != 0
        || ::fsync(m_recoveryFd) != 0) {
        const int error = errno;
        ::close(backupFd);
        return failRecoveryCopy(error);
    }

#ifdef FALLOC_FL_KEEP_SIZE
    // Room for the new bytes, reserved before the first byte changes: a full
    // disk then fails here with nothing changed.
    if (m_written > 0 && ::fallocate(m_targetFd, FALLOC_FL_KEEP_SIZE, 0, m_written) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        const int error = errno;
        ::close(backupFd);
        return fail(error);
    }
#endif

    m_targetTouched = true;
    if (copyBytes(m_fd, m_targetFd, m_written, m_copyBuffer.get()) && ::ftruncate(m_targetFd, m_written) == 0
        && ::fdatasync(m_targetFd) == 0) {
        m_targetTouched = false;
        ::close(backupFd);
        return true;
    }
    const int error = errno;
    if (restoreFormerBytes(backupFd))
        m_targetTouched = false;
    // Otherwise the copy stays in the recovery folder.
    ::close(backupFd);
    return fail(error);
}

bool AtomicFileWriter::restoreFormerBytes(int backupFd)
{
    return copyBytes(backupFd, m_targetFd, m_formerSize, m_copyBuffer.get())
        && ::ftruncate(m_targetFd, m_formerSize) == 0 && ::fdatasync(m_targetFd) == 0;
}

void AtomicFileWriter::discard()
{
    if (!m_tempName.isEmpty())
        ::unlink(m_tempName.constData());
    m_tempName.clear();
    // While the target is not whole, its copy is the only whole one.
    if (!m_backupName.isEmpty() && !m_targetTouched)
        ::unlinkat(m_recoveryFd, m_backupName.constData(), 0);
    m_backupName.clear();
    closeFd(m_fd);
    closeFd(m_targetFd);
    closeFd(m_recoveryFd);
    closeFd(m_examinedFd);
}
