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

FileContents readWholeFile(const QString &path, qint64 maxSize, RoomBefore room)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        // O_NONBLOCK: opening a FIFO or a device must not wait.
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {{}, 0, errno};
    FdCloser closer(fd);

    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {{}, 0, errno};
    if (S_ISDIR(st.st_mode))
        return {{}, 0, EISDIR};
    if (!S_ISREG(st.st_mode))
        return {{}, 0, NotRegularFileError};
    if (st.st_size >= maxSize)
        return {{}, 0, EFBIG};

    // One byte more than the size, so that the end shows without growing;
    // the file may still change while it is read.
    const qsizetype start = room ? qsizetype(room(st.st_size)) : 0;
    QByteArray data(start + qsizetype(st.st_size) + 1, Qt::Uninitialized);
    adviseHugePages(data.data(), data.size());
    qsizetype total = 0;
    for (;;) {
        if (start + total == data.size()) {
            if (total >= maxSize)
                return {{}, 0, EFBIG};
            data.resize(start + qMin<qint64>(maxSize, qMax<qsizetype>(total * 2, 65536)));
        }
        const ssize_t n = ::read(fd, data.data() + start + total, size_t(data.size() - start - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {{}, 0, errno};
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total >= maxSize)
        return {{}, 0, EFBIG};
    data.truncate(start + total);
    return {std::move(data), start, 0};
}
