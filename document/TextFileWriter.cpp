#include "TextFileWriter.h"

#include "FileErrors.h"
#include "TextFileIo.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows symbolic links the way QSaveFile does, so that the checks below look
// at the file that will be replaced. Empty on a link loop.
QString resolveLinks(const QString &fileName)
{
    QFileInfo info(fileName);
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth == 128)
            return {};
        info.setFile(info.symLinkTarget());
    }
    return info.filePath();
}

} // namespace

TextFileWriter::TextFileWriter(const QString &fileName)
{
    const auto createError = [&fileName](int error) {
        return EFCreateError(shownPath(fileName), systemErrorReason(error));
    };

    const QString target = resolveLinks(fileName);
    if (target.isEmpty())
        throw createError(ELOOP);
    const QByteArray nativeTarget = QFile::encodeName(target);

    // Check first, so that a refused save changes nothing and leaves no temporary file.
    struct stat st;
    if (::stat(nativeTarget.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw createError(EISDIR);
        if (!S_ISREG(st.st_mode))
            throw EFCreateError(shownPath(fileName), notRegularFileReason());
        if (::access(nativeTarget.constData(), W_OK) != 0)
            throw createError(errno);
    } else if (errno == ENOENT) {
        const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
        if (::stat(folder.constData(), &st) != 0)
            throw createError(errno);
        if (!S_ISDIR(st.st_mode))
            throw createError(ENOTDIR);
        if (::access(folder.constData(), W_OK | X_OK) != 0)
            throw createError(errno);
    } else {
        throw createError(errno);
    }

    m_file.setFileName(target);
    // A folder that forbids new files but holds a writable file: write in place.
    m_file.setDirectWriteFallback(true);
    errno = 0;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw createError(errno != 0 ? errno : EIO);
}

TextFileWriter::~TextFileWriter()
{
    if (!m_committed)
        m_file.cancelWriting();
}

void TextFileWriter::write(QByteArrayView bytes)
{
    // commit() can lose a failed write, so check every step here.
    const char *data = bytes.data();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 n = m_file.write(data, left);
        if (n <= 0) {
            m_file.cancelWriting();
            throw EWriteError();
        }
        data += n;
        left -= n;
    }
}

void TextFileWriter::commit()
{
    if (!m_file.flush() || !m_file.commit()) {
        m_file.cancelWriting();
        throw EWriteError();
    }
    m_committed = true;
}
