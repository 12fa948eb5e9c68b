#include "FileReader.h"

#include "MemoryAdvice.h"

#include <QFile>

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

FileContents readWholeFile(const QString &path, qint64 maxSize)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        // O_NONBLOCK: opening a FIFO or a device must not wait.
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {{}, errno};
    FdCloser closer(fd);

    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {{}, errno};
    if (S_ISDIR(st.st_mode))
        return {{}, EISDIR};
    if (!S_ISREG(st.st_mode))
        return {{}, NotRegularFileError};
    if (st.st_size >= maxSize)
        return {{}, EFBIG};

    // One byte more than the size, so that the end shows without growing;
    // the file may still change while it is read.
    QByteArray data(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    adviseHugePages(data.data(), data.size());
    qsizetype total = 0;
    for (;;) {
        if (total == data.size()) {
            if (data.size() >= maxSize)
                return {{}, EFBIG};
            data.resize(qMin<qint64>(maxSize, qMax<qsizetype>(data.size() * 2, 65536)));
        }
        const ssize_t n = ::read(fd, data.data() + total, size_t(data.size() - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {{}, errno};
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total >= maxSize)
        return {{}, EFBIG};
    data.truncate(total);
    return {std::move(data), 0};
}
