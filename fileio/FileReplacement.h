#pragma once

#include "UniqueFd.h"

#include <QByteArray>

#include <functional>

class SaveTarget;

// The usual save: the new bytes go to a temporary file in the target's
// folder, which gets the target's owner, group, mode, extended attributes
// and ACL before the first byte, and takes its place only once all of them
// are on disk. Where the new file could not keep what the former had (its
// owner, group or ACL) or the folder will not let it be replaced, the caller
// writes the target in place instead.
class FileReplacement
{
public:
    enum class Outcome { Done, InPlace, Failed };
    // rename(2) within a folder, setting errno on failure.
    using RenameOver = std::function<bool(int folder, const QByteArray &from, const QByteArray &to)>;

    explicit FileReplacement(const SaveTarget &target);
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    Outcome open();
    // Where the new bytes go; after InPlace from commit() it still holds them.
    int fd() const { return m_fd.get(); }
    Outcome commit(const RenameOver &renameOver);
    // Of the last Failed: an errno value.
    int error() const { return m_error; }

private:
    Outcome failed(int error);
    Outcome takeOverMetadata();
    bool keepsOwnerAndGroup();
    bool copyAttributes();

    const SaveTarget &m_target;
    UniqueFd m_fd;
    bool m_unnamed = false;  // m_fd has no name yet (O_TMPFILE)
    QByteArray m_temporaryName;  // a named temporary file, removed unless it took the target's place
    int m_error = 0;
};
