#include "TextFileIo.h"

#include "FileErrors.h"
#include "MemoryAdvice.h"
#include "TextFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    TextFileWriter writer(fileName);
    writer.write(bytes);
    writer.commit();
}
