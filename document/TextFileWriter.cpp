#include "TextFileWriter.h"

#include "FileErrors.h"
#include "TextFileIo.h"

TextFileWriter::TextFileWriter(const QString &fileName)
    : m_file(fileName)
{
    if (!m_file.open())
        throw EFCreateError(shownPath(fileName), systemErrorReason(m_file.error()));
}

void TextFileWriter::write(QByteArrayView bytes)
{
    if (!m_file.write(bytes))
        throw EWriteError();
}

void TextFileWriter::commit()
{
    if (!m_file.commit())
        throw EWriteError();
}
