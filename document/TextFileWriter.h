#pragma once

#include <QByteArrayView>
#include <QString>

#include "AtomicFileWriter.h"

// Replaces a text file atomically with bytes written in pieces, reporting
// failures with the messages the user sees. Until commit() the former file
// stays whole; a writer destroyed without commit() leaves it untouched.
class TextFileWriter
{
public:
    // Throws EFCreateError when the file may not be written, or
    // ERecoveryCopyError when it is to be written in place and the copy of
    // its former bytes cannot be made; nothing is changed then.
    explicit TextFileWriter(const QString &fileName);

    // Throws EWriteError.
    void write(QByteArrayView bytes);
    // Throws EWriteError, or ERecoveryCopyError as the constructor does.
    void commit();

private:
    void throwIfRecoveryCopyFailed() const;

    QString m_fileName;
    AtomicFileWriter m_file;
};
