#pragma once

#include "RecoveryFolder.h"
#include "UniqueFd.h"

#include <QtGlobal>

#include <memory>

class SaveTarget;

// A save that keeps the target's inode: for a file with several names, one
// whose folder refuses new files or will not let it be replaced, one whose
// owner, group or ACL a new file could not be given. The new bytes wait in a
// staging file; then a whole copy of the former bytes goes to the recovery
// folder, room for the new bytes is reserved, and the target is rewritten. A
// failure puts the former bytes back and removes the copy; a writer killed
// midway leaves the copy.
class InPlaceRewrite
{
public:
    enum class Staging { Own, Elsewhere };

    explicit InPlaceRewrite(const SaveTarget &target);
    ~InPlaceRewrite();
    InPlaceRewrite(const InPlaceRewrite &) = delete;
    InPlaceRewrite &operator=(const InPlaceRewrite &) = delete;

    // Opens the target (the very file examined) and the recovery folder, and
    // with Staging::Own an unnamed file there for the new bytes.
    bool open(Staging staging);
    int stagingFd() const { return m_staging.get(); }
    // Puts `size` bytes of `newBytes` in the target's place.
    bool commit(int newBytes, qint64 size);

    // Of the last failure: an errno value or FileReplacedError (FileErrorCodes.h).
    int error() const { return m_error; }
    // The last failure was that the copy of the former bytes could not be made.
    bool recoveryCopyFailed() const { return m_recoveryCopyFailed; }

private:
    bool failed(int error);
    bool failedCopy(int error);
    bool restoreFormerBytes();

    const SaveTarget &m_target;
    UniqueFd m_file;
    UniqueFd m_staging;
    RecoveryFolder m_recovery;
    qint64 m_formerSize = 0;
    // Allocated before the target changes, so that putting its bytes back cannot fail for memory.
    std::unique_ptr<char[]> m_buffer;
    int m_error = 0;
    bool m_recoveryCopyFailed = false;
};
