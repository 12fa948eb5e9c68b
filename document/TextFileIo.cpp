#include "TextFileIo.h"

#include "FileErrors.h"
#include "MemoryAdvice.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reason given for folders' siblings: FIFOs, sockets and devices.
QString notRegularFileReason()
{
    return QStringLiteral("通常のファイルではありません");
}

QString shownPath(const QString &fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

class FdCloser
{
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() { ::close(m_fd); }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;

private:
    int m_fd;
};

// Follows symbolic links the way QSaveFile does, so that the checks below look
// at the file that will be replaced. Empty on a link loop.
QString resolveLinks(const QString &fileName)
{
    QFileInfo info(fileName);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == 128)
            return {};
        info.setFile(info.symLinkTarget());
    }
    return info.filePath();
}

} // namespace

QString systemErrorReason(int error)
{
    QString reason = qt_error_string(error);
    qsizetype end = reason.size();
    while (end > 0) {
        const QChar c = reason.at(end - 1);
        if (!c.isSpace() && c.category() != QChar::Other_Control && c != u'.' && c != u'。')
            break;
        --end;
    }
    reason.truncate(end);
    return reason;
}

QByteArray ReadTextFile(const QString &fileName)
{
    const auto fail = [&fileName](int error) {
        return EFOpenError(shownPath(fileName), systemErrorReason(error));
    };

    const QByteArray native = QFile::encodeName(fileName);
    int fd;
    do {
        // O_NONBLOCK: opening a FIFO or a device must not wait.
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw fail(errno);
    FdCloser closer(fd);

    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw fail(errno);
    if (S_ISDIR(st.st_mode))
        throw fail(EISDIR);
    if (!S_ISREG(st.st_mode))
        throw EFOpenError(shownPath(fileName), notRegularFileReason());
    if (st.st_size >= MaxTextFileSize)
        throw fail(EFBIG);

    // One byte more than the size, so that the end shows without growing;
    // the file may still change while it is read.
    QByteArray data(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    AdviseHugePages(data.data(), data.size());
    qsizetype total = 0;
    for (;;) {
        if (total == data.size()) {
            if (data.size() >= MaxTextFileSize)
                throw fail(EFBIG);
            data.resize(qMin<qint64>(MaxTextFileSize, qMax<qsizetype>(data.size() * 2, 65536)));
        }
        const ssize_t n = ::read(fd, data.data() + total, size_t(data.size() - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw fail(errno);
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total >= MaxTextFileSize)
        throw fail(EFBIG);
    data.truncate(total);
    return data;
}

void WriteTextFile(const QString &fileName, const QByteArray &bytes)
{
    const auto createError = [&fileName](int error) {
        return EFCreateError(shownPath(fileName), systemErrorReason(error));
    };

    const QString target = resolveLinks(fileName);
    if (target.isEmpty())
        throw createError(ELOOP);
    const QByteArray nativeTarget = QFile::encodeName(target);

    // Check first, so that a refused save changes nothing and leaves no temporary file.
    struct stat st;
    if (::stat(nativeTarget.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw createError(EISDIR);
        if (!S_ISREG(st.st_mode))
            throw EFCreateError(shownPath(fileName), notRegularFileReason());
        if (::access(nativeTarget.constData(), W_OK) != 0)
            throw createError(errno);
    } else if (errno == ENOENT) {
        const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
        if (::stat(folder.constData(), &st) != 0)
            throw createError(errno);
        if (!S_ISDIR(st.st_mode))
            throw createError(ENOTDIR);
        if (::access(folder.constData(), W_OK | X_OK) != 0)
            throw createError(errno);
    } else {
        throw createError(errno);
    }

    QSaveFile file(target);
    // A folder that forbids new files but holds a writable file: write in place.
    file.setDirectWriteFallback(true);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw createError(errno != 0 ? errno : EIO);

    // commit() can lose a failed write, so check every step here.
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 n = file.write(data, left);
        if (n <= 0) {
            file.cancelWriting();
            throw EWriteError();
        }
        data += n;
        left -= n;
    }
    if (!file.flush() || !file.commit()) {
        file.cancelWriting();
        throw EWriteError();
    }
}
