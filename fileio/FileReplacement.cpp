#include "FileReplacement.h"

#include "PosixCalls.h"
#include "SaveTarget.h"

#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr char AccessAcl[] = "system.posix_acl_access";
constexpr char TemporaryPrefix[] = ".quorvel-";

} // namespace

FileReplacement::FileReplacement(const SaveTarget &target)
    : m_target(target)
{
}

FileReplacement::~FileReplacement()
{
    if (!m_temporaryName.isEmpty())
        ::unlinkat(m_target.folder(), m_temporaryName.constData(), 0);
}

FileReplacement::Outcome FileReplacement::failed(int error)
{
    m_error = error != 0 ? error : EIO;
    return Outcome::Failed;
}

FileReplacement::Outcome FileReplacement::open()
{
    const auto refused = [this](int error) {
        // A folder that takes no new files may still hold a file that may be written.
        if (m_target.exists() && (error == EACCES || error == EPERM))
            return Outcome::InPlace;
        return failed(error);
    };
    // A new file gets what the system gives new files (the umask, or the
    // folder's default ACL). One that is to replace a file starts private and
    // has that file's mode before the first byte goes into it.
    const mode_t createMode = m_target.exists() ? (m_target.mode & 0600) : 0666;
#ifdef O_TMPFILE
    // An unnamed file vanishes by itself if the writer is killed.
    if (Posix::canNameUnnamedFiles()) {
        m_fd.reset(Posix::openAt(m_target.folder(), ".", O_TMPFILE | O_RDWR, createMode));
        if (m_fd.valid())
            m_unnamed = true;
        else if (errno == EACCES || errno == EPERM || errno == EROFS)
            return refused(errno);
    }
#endif
    for (int attempt = 0; !m_fd.valid() && attempt < 100; ++attempt) {
        const QByteArray name = Posix::randomName(TemporaryPrefix);
        m_fd.reset(Posix::openAt(m_target.folder(), name.constData(), O_RDWR | O_CREAT | O_EXCL, createMode));
        if (m_fd.valid())
            m_temporaryName = name;
        else if (errno != EEXIST)
            return refused(errno);
    }
    if (!m_fd.valid())
        return failed(EEXIST);
    return m_target.exists() ? takeOverMetadata() : Outcome::Done;
}

FileReplacement::Outcome FileReplacement::takeOverMetadata()
{
    if (!keepsOwnerAndGroup() || !copyAttributes())
        return Outcome::InPlace;
    // After fchown, which clears the set-id bits. A file system that stores
    // no modes (FAT, some FUSE and network mounts) gives every file the same.
    struct stat st;
    if (::fstat(m_fd.get(), &st) != 0)
        return failed(errno);
    if ((st.st_mode & 07777) != m_target.mode && ::fchmod(m_fd.get(), m_target.mode) != 0
        && errno != EPERM && !Posix::isUnsupported(errno))
        return failed(errno);
    return Outcome::Done;
}

// The new file must belong to whom the former one belonged: root saving a
// user's file leaves it theirs, and a user saving another's writable file
// must not take it over (then it is written in place).
bool FileReplacement::keepsOwnerAndGroup()
{
    struct stat st;
    if (::fstat(m_fd.get(), &st) != 0)
        return false;
    if (st.st_uid == m_target.owner && st.st_gid == m_target.group)
        return true;
    if (::fchown(m_fd.get(), m_target.owner, m_target.group) == 0)
        return true;
    // A file system without owners shows the same one for every file and cannot change it.
    return Posix::isUnsupported(errno);
}

// The former file's extended attributes on the new one. One that cannot be
// copied is left out, except its ACL: false when that one cannot be given,
// or when what the former file has cannot be told.
bool FileReplacement::copyAttributes()
{
    // Read from the very file examined: opened where it may be read, through
    // /proc where it may be written but not read, which still shows its ACL.
    UniqueFd source(Posix::openAt(m_target.folder(), m_target.name().constData(),
                                  O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    if (source.valid() && (::fstat(source.get(), &st) != 0 || st.st_dev != m_target.device || st.st_ino != m_target.inode))
        source.reset();
    const QByteArray examined = "/proc/self/fd/" + QByteArray::number(m_target.examined());
    const std::optional<QByteArray> names = Posix::readSized([&](char *list, size_t size) {
        return source.valid() ? ::flistxattr(source.get(), list, size) : ::listxattr(examined.constData(), list, size);
    });
    if (!names)
        return Posix::isUnsupported(errno);
    bool hadAcl = false;
    bool aclCarried = true;
    for (const QByteArray &name : names->split('\0')) {
        if (name.isEmpty())
            continue;
        const bool acl = name == AccessAcl;
        hadAcl = hadAcl || acl;
        const std::optional<QByteArray> value = Posix::readSized([&](char *bytes, size_t size) {
            return source.valid() ? ::fgetxattr(source.get(), name.constData(), bytes, size)
                                  : ::getxattr(examined.constData(), name.constData(), bytes, size);
        });
        // Some cannot be set by this process (another's security label, trusted.*); they go.
        if ((!value || ::fsetxattr(m_fd.get(), name.constData(), value->constData(), size_t(value->size()), 0) != 0)
            && acl)
            aclCarried = false;
    }
    // The folder's default ACL gives one to new files, which the former file did not have.
    if (!hadAcl)
        ::fremovexattr(m_fd.get(), AccessAcl);
    return aclCarried;
}

FileReplacement::Outcome FileReplacement::commit(const RenameOver &renameOver)
{
    if (::fdatasync(m_fd.get()) != 0)
        return failed(errno);
    for (int attempt = 0; m_unnamed && m_temporaryName.isEmpty() && attempt < 100; ++attempt) {
        const QByteArray name = Posix::randomName(TemporaryPrefix);
        if (Posix::nameUnnamed(m_fd.get(), m_target.folder(), name))
            m_temporaryName = name;
        else if (errno != EEXIST)
            return failed(errno);
    }
    if (m_temporaryName.isEmpty())
        return failed(EEXIST);
    if (!renameOver(m_target.folder(), m_temporaryName, m_target.name())) {
        // The folder takes new files but will not let this one be replaced:
        // another user's file in a sticky folder (EPERM), a mount point
        // (EBUSY, EXDEV). It may still be written.
        if (m_target.exists() && (errno == EPERM || errno == EBUSY || errno == EXDEV))
            return Outcome::InPlace;
        return failed(errno);
    }
    m_temporaryName.clear();
    Posix::syncFolder(m_target.folder());
    return Outcome::Done;
}
