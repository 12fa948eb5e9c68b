#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <optional>

// The system calls a save is made of, each retried where a signal interrupts
// it, with errno set when it fails. Paths are relative to a folder's
// descriptor, so that no name is looked up twice.
namespace Posix {

// openat(2) with O_CLOEXEC.
int openAt(int folder, const char *name, int flags, mode_t mode = 0);
// All of the bytes, at `offset` when it is not negative; a write that makes
// no progress counts as a full disk.
bool writeAll(int fd, const char *data, qint64 size, qint64 offset = -1);
// [0, size) of one file to the start of another through `buffer`; a source
// that ends early gives EIO.
bool copyBytes(int from, int to, qint64 size, char *buffer, qint64 bufferSize);
// Makes the folder's entries durable; a folder that cannot be opened for it is left.
void syncFolder(int folder);

// A file opened with O_TMPFILE can be given a name later (through /proc).
bool canNameUnnamedFiles();
// Gives a file opened with O_TMPFILE the name `name` in `folder`; EEXIST when taken.
bool nameUnnamed(int fd, int folder, const QByteArray &name);
// Renames within `folder` without replacing what `to` names (EEXIST then).
bool renameNoReplace(int folder, const QByteArray &from, const QByteArray &to);

// `prefix` followed by random letters and digits.
QByteArray randomName(const char *prefix);
bool exceedsFileSizeLimit(qint64 size);
// The file system does not store this kind of metadata at all (FAT, exFAT, some FUSE and network mounts).
bool isUnsupported(int error);

// What a call that fills a buffer of a size it can also report gives back
// (an attribute list, an attribute); nothing when it fails.
template<typename Read>
std::optional<QByteArray> readSized(Read read)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = read(bytes.data(), size_t(size));
        if (got >= 0) {
            bytes.truncate(got);
            return bytes;
        }
        if (errno != ERANGE)  // grew in between
            return std::nullopt;
    }
    return std::nullopt;
}

}
