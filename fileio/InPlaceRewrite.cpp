#include "InPlaceRewrite.h"

#include "FileErrorCodes.h"
#include "PosixCalls.h"
#include "SaveTarget.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 CopyBlock = qint64(1) << 20;

} // namespace

InPlaceRewrite::InPlaceRewrite(const SaveTarget &target)
    : m_target(target)
{
}

InPlaceRewrite::~InPlaceRewrite() = default;

bool InPlaceRewrite::failed(int error)
{
    m_error = error != 0 ? error : EIO;
    return false;
}

bool InPlaceRewrite::failedCopy(int error)
{
    m_recoveryCopyFailed = true;
    return failed(error);
}

bool InPlaceRewrite::open(Staging staging)
{
    m_error = 0;
    m_recoveryCopyFailed = false;
    // In the folder examined, and the very file examined then: a link or
    // another file put there since is not written through.
    m_file.reset(Posix::openAt(m_target.folder(), m_target.name().constData(), O_RDWR | O_NOFOLLOW | O_NOCTTY));
    if (!m_file.valid())
        return failed(errno == ELOOP ? FileReplacedError : errno);
    struct stat st;
    if (::fstat(m_file.get(), &st) != 0)
        return failed(errno);
    if (st.st_dev != m_target.device || st.st_ino != m_target.inode)
        return failed(FileReplacedError);
    m_formerSize = st.st_size;

    if (const int error = m_recovery.open())
        return failedCopy(error);
    m_buffer.reset(new char[CopyBlock]);
    if (staging == Staging::Elsewhere)
        return true;

    // The new bytes wait beside the recovery copy, so that their size is
    // known before the target changes.
    const mode_t mode = m_target.mode & 0600;
#ifdef O_TMPFILE
    m_staging.reset(Posix::openAt(m_recovery.fd(), ".", O_TMPFILE | O_RDWR, mode));
#endif
    if (!m_staging.valid()) {
        const QByteArray name = Posix::randomName(".staging-");
        m_staging.reset(Posix::openAt(m_recovery.fd(), name.constData(), O_RDWR | O_CREAT | O_EXCL, mode));
        if (!m_staging.valid())
            return failedCopy(errno);
        ::unlinkat(m_recovery.fd(), name.constData(), 0);
    }
    return true;
}

bool InPlaceRewrite::commit(int newBytes, qint64 size)
{
    if (Posix::exceedsFileSizeLimit(size) || Posix::exceedsFileSizeLimit(m_formerSize))
        return failed(EFBIG);

    // The former bytes first go where a failure, or the user after a crash, can find them.
    if (const int error = m_recovery.keepCopy(m_file.get(), m_formerSize, m_target.name(), m_target.mode & 0600,
                                              m_buffer.get(), CopyBlock))
        return failedCopy(error);

#ifdef FALLOC_FL_KEEP_SIZE
    // Room for the new bytes, reserved before the first byte changes: a full
    // disk then fails here with nothing changed.
    if (size > 0 && ::fallocate(m_file.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 && !Posix::isUnsupported(errno)) {
        const int error = errno;
        m_recovery.removeCopy();
        return failed(error);
    }
#endif

    if (Posix::copyBytes(newBytes, m_file.get(), size, m_buffer.get(), CopyBlock)
        && ::ftruncate(m_file.get(), size) == 0 && ::fdatasync(m_file.get()) == 0) {
        m_recovery.removeCopy();
        return true;
    }
    const int error = errno;
    // While the target is not whole, its copy is the only whole one.
    if (restoreFormerBytes())
        m_recovery.removeCopy();
    else
        m_recovery.keepCopyForGood();
    return failed(error);
}

bool InPlaceRewrite::restoreFormerBytes()
{
    return Posix::copyBytes(m_recovery.copyFd(), m_file.get(), m_formerSize, m_buffer.get(), CopyBlock)
        && ::ftruncate(m_file.get(), m_formerSize) == 0 && ::fdatasync(m_file.get()) == 0;
}
