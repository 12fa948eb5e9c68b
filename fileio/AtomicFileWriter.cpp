#include "AtomicFileWriter.h"

#include "FileReader.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int MaxLinkDepth = 40;
constexpr qsizetype CopyBlock = qsizetype(1) << 20;

int retryOpen(const char *path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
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

// Copies [0, size) of one file to the start of another.
bool copyBytes(int from, int to, qint64 size)
{
    std::unique_ptr<char[]> buffer(new char[CopyBlock]);
    for (qint64 offset = 0; offset < size;) {
        const ssize_t n = ::pread(from, buffer.get(), size_t(qMin<qint64>(CopyBlock, size - offset)), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // the source is shorter than it was
            return false;
        }
        if (!writeAll(to, buffer.get(), n, offset))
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

// The recovery folder, made private to this user when missing; refused when
// it is anything else (a link, someone else's, open to others).
bool ensurePrivateFolder(const QByteArray &folder, int *error)
{
    for (qsizetype slash = folder.indexOf('/', 1); ; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            *error = errno;
            return false;
        }
        if (slash < 0)
            break;
    }
    struct stat st;
    if (::lstat(folder.constData(), &st) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        *error = EACCES;
        return false;
    }
    return true;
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

bool AtomicFileWriter::fail(int error)
{
    m_error = error != 0 ? error : EIO;
    m_failed = true;
    discard();
    return false;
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
    struct stat st;
    if (::stat(m_target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR);
        if (!S_ISREG(st.st_mode))
            return fail(NotRegularFileError);
        if (::access(m_target.constData(), W_OK) != 0)
            return fail(errno);
        m_targetExists = true;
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

    if (openTemporary())
        return true;
    if (m_targetExists && (errno == EACCES || errno == EPERM))
        return openInPlace();
    return fail(errno);
}

bool AtomicFileWriter::openTemporary()
{
#ifdef O_TMPFILE
    // An unnamed file vanishes by itself if the writer is killed. Naming it
    // later needs /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        m_fd = retryOpen(m_folder.constData(), O_TMPFILE | O_WRONLY, 0666);
        if (m_fd >= 0)
            m_unnamed = true;
        else if (errno == EACCES || errno == EPERM || errno == EROFS)
            return false;
    }
#endif
    for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
        const QByteArray name = m_folder + "/.quorvel-" + randomSuffix();
        m_fd = retryOpen(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (m_fd >= 0)
            m_tempName = name;
        else if (errno != EEXIST)
            return false;
    }
    if (m_fd < 0) {
        errno = EEXIST;
        return false;
    }
    if (m_targetExists) {
        // Root saving someone else's file must not make it root's. A process
        // that may not give the file away keeps it as its own.
        if (::fchown(m_fd, m_owner, m_group) != 0 && ::fchown(m_fd, uid_t(-1), m_group) != 0) {
            // Neither may be given away: the file stays this process's own.
        }
        // After fchown, which clears the set-id bits.
        ::fchmod(m_fd, m_mode);
    }
    return true;
}

bool AtomicFileWriter::openInPlace()
{
    m_targetFd = retryOpen(m_target.constData(), O_RDWR | O_NOCTTY);
    if (m_targetFd < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(m_targetFd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(NotRegularFileError);
    m_formerSize = st.st_size;

    int error = 0;
    const QByteArray folder = QFile::encodeName(recoveryFolder());
    if (!ensurePrivateFolder(folder, &error))
        return fail(error);
    // The new bytes wait in an unnamed file beside the recovery copy, so that
    // their size is known before the target changes.
#ifdef O_TMPFILE
    m_fd = retryOpen(folder.constData(), O_TMPFILE | O_RDWR, 0600);
#endif
    if (m_fd < 0) {
        const QByteArray name = folder + "/.staging-" + randomSuffix();
        m_fd = retryOpen(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (m_fd < 0)
            return fail(errno);
        ::unlink(name.constData());
    }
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
    if (::rename(m_tempName.constData(), m_target.constData()) != 0)
        return fail(errno);
    m_tempName.clear();
    syncFolder(m_folder);
    return true;
}

bool AtomicFileWriter::commitInPlace()
{
    if (exceedsFileSizeLimit(m_written) || exceedsFileSizeLimit(m_formerSize))
        return fail(EFBIG);

    // The former bytes first go where a failure, or the user after a crash, can find them.
    const QByteArray folder = QFile::encodeName(recoveryFolder());
    const QByteArray stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
    int backupFd = -1;
    for (int attempt = 0; backupFd < 0 && attempt < 100; ++attempt) {
        QByteArray name = folder + '/' + nameOf(m_target).left(200) + '.' + stamp;
        if (attempt > 0)
            name += '-' + QByteArray::number(attempt);
        backupFd = retryOpen(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (backupFd >= 0)
            m_backupName = name;
        else if (errno != EEXIST)
            return fail(errno);
    }
    if (backupFd < 0)
        return fail(EEXIST);
    if (!copyBytes(m_targetFd, backupFd, m_formerSize) || ::fdatasync(backupFd) != 0) {
        const int error = errno;
        ::close(backupFd);
        return fail(error);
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

    if (copyBytes(m_fd, m_targetFd, m_written) && ::ftruncate(m_targetFd, m_written) == 0
        && ::fdatasync(m_targetFd) == 0) {
        ::close(backupFd);
        return true;
    }
    const int error = errno;
    if (restoreFormerBytes(backupFd))
        ::unlink(m_backupName.constData());
    // Otherwise the copy stays in the recovery folder.
    m_backupName.clear();
    ::close(backupFd);
    m_error = error != 0 ? error : EIO;
    m_failed = true;
    discard();
    return false;
}

bool AtomicFileWriter::restoreFormerBytes(int backupFd)
{
    return copyBytes(backupFd, m_targetFd, m_formerSize) && ::ftruncate(m_targetFd, m_formerSize) == 0
        && ::fdatasync(m_targetFd) == 0;
}

void AtomicFileWriter::discard()
{
    if (!m_tempName.isEmpty())
        ::unlink(m_tempName.constData());
    m_tempName.clear();
    if (!m_backupName.isEmpty())
        ::unlink(m_backupName.constData());
    m_backupName.clear();
    closeFd(m_fd);
    closeFd(m_targetFd);
}
