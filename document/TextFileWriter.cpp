/*
 * Passes each step to an AtomicFileWriter and turns its failures into the exceptions whose
 * messages the user sees.
 */
#include "TextFileWriter.h"

#include "FileErrors.h"
#include "TextFileIo.h"

#include <QDir>

TextFileWriter::TextFileWriter(const QString &fileName)
    : m_fileName(fileName)
    , m_file(fileName)
{
    if (!m_file.open()) {
        // The recovery copy is checked first because its error also names the folder; when that
        // was not the cause, this returns and the general error is thrown.
        throwIfRecoveryCopyFailed();
        throw EFCreateError(shownPath(fileName), systemErrorReason(m_file.error()));
    }
}

void TextFileWriter::write(QByteArrayView bytes)
{
    if (!m_file.write(bytes))
        throw EWriteError();
}

void TextFileWriter::commit()
{
    if (!m_file.commit()) {
        throwIfRecoveryCopyFailed();
        throw EWriteError();
    }
}

void TextFileWriter::throwIfRecoveryCopyFailed() const
{
    if (m_file.recoveryCopyFailed()) {
        throw ERecoveryCopyError(shownPath(m_fileName), QDir::toNativeSeparators(AtomicFileWriter::recoveryFolder()),
                                 systemErrorReason(m_file.error()));
    }
}
