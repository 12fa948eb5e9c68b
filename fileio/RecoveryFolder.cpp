#include "RecoveryFolder.h"

#include "PosixCalls.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A copy being written; its writer holds a lock on it until it is named.
constexpr char TemporaryPrefix[] = ".partial-";

} // namespace

QString RecoveryFolder::path()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!base.startsWith(u'/'))
        base = qEnvironmentVariable("HOME") + QStringLiteral("/.local/state");
    return base + QStringLiteral("/quorvel/recovery");
}

// Each part is opened below the one before, so that none can be swapped
// between its check and its use. This user's own folder is made private if it is not.
int RecoveryFolder::open()
{
    const QByteArray folder = QFile::encodeName(path());
    UniqueFd fd(Posix::openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
    const QList<QByteArray> parts = folder.split('/');
    qsizetype last = parts.size() - 1;
    while (last > 0 && parts[last].isEmpty())
        --last;
    for (qsizetype i = 0; fd.valid() && i <= last; ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty())
            continue;
        if (::mkdirat(fd.get(), part.constData(), 0700) == 0)
            Posix::syncFolder(fd.get());  // the new entry is on disk before anything goes in it
        else if (errno != EEXIST)
            return errno;
        // The parts above need only be searchable; the folder itself is read and synced.
        fd.reset(Posix::openAt(fd.get(), part.constData(),
                               i == last ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW : O_PATH | O_DIRECTORY));
    }
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0))
        return EACCES;
    m_fd = std::move(fd);
    clearAbandonedTemporaries();
    return 0;
}

// A temporary that nobody holds locked belongs to a writer that died.
void RecoveryFolder::clearAbandonedTemporaries()
{
    const int listFd = Posix::openAt(m_fd.get(), ".", O_RDONLY | O_DIRECTORY);
    if (listFd < 0)
        return;
    DIR *list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return;
    }
    QList<QByteArray> abandoned;
    while (const dirent *entry = ::readdir(list)) {
        if (qstrncmp(entry->d_name, TemporaryPrefix, sizeof TemporaryPrefix - 1) != 0)
            continue;
        UniqueFd temporary(Posix::openAt(m_fd.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
        if (temporary.valid() && ::flock(temporary.get(), LOCK_EX | LOCK_NB) == 0)
            abandoned.append(entry->d_name);
    }
    ::closedir(list);
    for (const QByteArray &name : abandoned)
        ::unlinkat(m_fd.get(), name.constData(), 0);
}

int RecoveryFolder::keepCopy(int from, qint64 size, const QByteArray &fileName, mode_t mode, char *buffer,
                             qint64 bufferSize)
{
    QByteArray temporaryName;
    UniqueFd copy;
    for (int attempt = 0; !copy.valid() && attempt < 100; ++attempt) {
        temporaryName = Posix::randomName(TemporaryPrefix);
        copy.reset(Posix::openAt(m_fd.get(), temporaryName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
        if (!copy.valid() && errno != EEXIST)
            return errno;
    }
    if (!copy.valid())
        return EEXIST;
    const auto failed = [&] {
        const int error = errno != 0 ? errno : EIO;
        ::unlinkat(m_fd.get(), temporaryName.constData(), 0);
        return error;
    };
    // Held until the copy has its name, and by the kernel only while this process lives.
    if (::flock(copy.get(), LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && !Posix::isUnsupported(errno))
        return failed();
    if (!Posix::copyBytes(from, copy.get(), size, buffer, bufferSize) || ::fdatasync(copy.get()) != 0)
        return failed();

    const QByteArray stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = fileName.left(200) + '.' + stamp;
        if (attempt > 0)
            name += '-' + QByteArray::number(attempt);
        if (Posix::renameNoReplace(m_fd.get(), temporaryName, name)) {
            m_copyName = name;
            m_copy = std::move(copy);
            if (::fsync(m_fd.get()) == 0)
                return 0;
            const int error = errno;
            removeCopy();
            return error;
        }
        if (errno != EEXIST)
            return failed();
    }
    errno = EEXIST;
    return failed();
}

void RecoveryFolder::removeCopy()
{
    if (!m_copyName.isEmpty())
        ::unlinkat(m_fd.get(), m_copyName.constData(), 0);
    keepCopyForGood();
}

void RecoveryFolder::keepCopyForGood()
{
    m_copyName.clear();
    m_copy.reset();
}
