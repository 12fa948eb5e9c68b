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
    // Throws EFCreateError when the file may not be written; nothing is changed then.
    explicit TextFileWriter(const QString &fileName);

    // Throws EWriteError.
    void write(QByteArrayView bytes);
    // Throws EWriteError.
    void commit();

private:
    AtomicFileWriter m_file;
};
