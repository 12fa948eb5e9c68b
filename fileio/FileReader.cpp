#include "FileReader.h"

#include "FreshMemory.h"
#include "PosixCalls.h"
#include "UniqueFd.h"

#include <QFile>

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype readStep = qsizetype(4) << 20;

} // namespace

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
    // The room before the file's bytes is left untouched: it needs no memory until an edit.
    std::optional<FreshMemory> fresh(std::in_place, data, data.data() + start, data.size() - start);
    qsizetype total = 0;
    for (;;) {
        if (start + total == data.size()) {
            if (total >= maxSize)
                return {{}, 0, EFBIG};
            data.resize(start + qMin<qint64>(maxSize, qMax<qsizetype>(total * 2, 65536)));
            fresh.emplace(data, data.data() + start + total, data.size() - start - total);
        }
        // A few MB a call, each into pages brought in just before it.
        char *const at = data.data() + start + total;
        const size_t count = size_t(qMin<qsizetype>(data.size() - start - total, readStep));
        fresh->prepareBefore(at + count);
        const ssize_t n = ::read(fd, at, count);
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
