/*
 * Saves a file by one of two routes and hides from the caller which was taken. open() examines the
 * target and sets up a descriptor, write() sends the bytes there, and commit() either renames the
 * temporary file over the target or has the target rewritten in place. A refusal can move a save
 * from the first route to the second, in open() or as late as commit(). Failures end in fail(),
 * after which write() and commit() keep returning the first error.
 */
#include "AtomicFileWriter.h"

#include "FileReplacement.h"
#include "InPlaceRewrite.h"
#include "PosixCalls.h"
#include "RecoveryFolder.h"

#include <cerrno>
#include <cstdio>

AtomicFileWriter::AtomicFileWriter(QString path)
    : m_path(std::move(path))
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

QString AtomicFileWriter::recoveryFolder()
{
    return RecoveryFolder::path();
}

bool AtomicFileWriter::renameOver(int folder, const QByteArray &from, const QByteArray &to)
{
    return ::renameat(folder, from.constData(), folder, to.constData()) == 0;
}

bool AtomicFileWriter::fail(int error, bool recoveryCopy)
{
    // An error of 0 would read as success, so it becomes EIO.
    m_error = error != 0 ? error : EIO;
    m_recoveryCopyFailed = recoveryCopy;
    m_failed = true;
    discard();
    return false;
}

bool AtomicFileWriter::open()
{
    if (const int error = m_target.examine(m_path))
        return fail(error);
    // A replacement would part the names of a file that has several.
    if (m_target.exists() && m_target.links > 1)
        return openInPlace();
    m_replacement = std::make_unique<FileReplacement>(m_target);
    switch (m_replacement->open()) {
    case FileReplacement::Outcome::Done:
        m_fd = m_replacement->fd();
        return true;
    case FileReplacement::Outcome::InPlace:
        // Nothing has been written yet, so no bytes need carrying over.
        m_replacement.reset();
        return openInPlace();
    case FileReplacement::Outcome::Failed:
        break;
    }
    return fail(m_replacement->error());
}

bool AtomicFileWriter::openInPlace()
{
    m_inPlace = std::make_unique<InPlaceRewrite>(m_target);
    if (!m_inPlace->open(InPlaceRewrite::Staging::Own))
        return fail(m_inPlace->error(), m_inPlace->recoveryCopyFailed());
    m_fd = m_inPlace->stagingFd();
    return true;
}

bool AtomicFileWriter::write(QByteArrayView bytes)
{
    // Before open() or after a commit() no error is stored, which gives EBADF; an earlier failure
    // passes its own code and flag again, since fail() overwrites both.
    if (m_failed || m_fd < 0)
        return fail(m_error != 0 ? m_error : EBADF, m_recoveryCopyFailed);
    if (!Posix::writeAll(m_fd, bytes.data(), bytes.size()))
        return fail(errno);
    m_written += bytes.size();
    return true;
}

bool AtomicFileWriter::commit()
{
    if (m_failed || m_fd < 0)
        return fail(m_error != 0 ? m_error : EBADF, m_recoveryCopyFailed);
    if (m_inPlace) {
        if (!commitInPlace(m_fd))
            return false;
    } else {
        // Goes through the virtual renameOver(), so that a subclass's override takes effect.
        const auto rename = [this](int folder, const QByteArray &from, const QByteArray &to) {
            return renameOver(folder, from, to);
        };
        switch (m_replacement->commit(rename)) {
        case FileReplacement::Outcome::Done:
            break;
        case FileReplacement::Outcome::InPlace:
            // The folder would not let the target be replaced: the bytes
            // written so far go in from the temporary file.
            m_inPlace = std::make_unique<InPlaceRewrite>(m_target);
            if (!m_inPlace->open(InPlaceRewrite::Staging::Elsewhere))
                return fail(m_inPlace->error(), m_inPlace->recoveryCopyFailed());
            // m_replacement must live until this returns: it owns the descriptor the bytes are
            // read from. discard() then removes its temporary file.
            if (!commitInPlace(m_replacement->fd()))
                return false;
            break;
        case FileReplacement::Outcome::Failed:
            return fail(m_replacement->error());
        }
    }
    m_committed = true;
    discard();
    return true;
}

bool AtomicFileWriter::commitInPlace(int newBytes)
{
    if (!m_inPlace->commit(newBytes, m_written))
        return fail(m_inPlace->error(), m_inPlace->recoveryCopyFailed());
    return true;
}

void AtomicFileWriter::discard()
{
    // The descriptor is only borrowed; its owner goes below, and -1 makes later writes fail.
    m_fd = -1;
    m_inPlace.reset();
    m_replacement.reset();
}
