#include "FileReader.h"

#include "MemoryAdvice.h"
#include "PosixCalls.h"
#include "UniqueFd.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileContents readWholeFile(const QString &path, qint64 maxSize, RoomBefore room)
{
    // Looked at before it is opened: opening a device can act (a serial line,
    // a watchdog), and opening a FIFO can release a writer waiting on it.
    const QByteArray native = QFile::encodeName(path);
    const UniqueFd examined(Posix::openAt(AT_FDCWD, native.constData(), O_PATH | O_NOCTTY));
    const int pathFd = examined.get();
    if (pathFd < 0)
        return {{}, 0, errno};
    struct stat st;
    if (::fstat(pathFd, &st) != 0)
        return {{}, 0, errno};
    if (S_ISDIR(st.st_mode))
        return {{}, 0, EISDIR};
    if (!S_ISREG(st.st_mode))
        return {{}, 0, NotRegularFileError};
    if (st.st_size >= maxSize)
        return {{}, 0, EFBIG};

    // Through /proc the very file looked at opens; without /proc, the name
    // again, which may by now lead elsewhere.
    int fd = Posix::openAt(AT_FDCWD, ("/proc/self/fd/" + QByteArray::number(pathFd)).constData(), O_RDONLY | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        fd = Posix::openAt(AT_FDCWD, native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            return {{}, 0, NotRegularFileError};
        }
    }
    if (fd < 0)
        return {{}, 0, errno};
    const UniqueFd closer(fd);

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
