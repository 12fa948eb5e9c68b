#pragma once

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

// Replaces a file atomically with bytes written in pieces (a symbolic link is
// followed and stays a link; permissions are kept). Until commit() the former
// file stays whole; a writer destroyed without commit() leaves it untouched.
class TextFileWriter
{
public:
    // Throws EFCreateError when the file may not be written; nothing is changed then.
    explicit TextFileWriter(const QString &fileName);
    ~TextFileWriter();
    TextFileWriter(const TextFileWriter &) = delete;
    TextFileWriter &operator=(const TextFileWriter &) = delete;

    // Throws EWriteError.
    void write(QByteArrayView bytes);
    // Throws EWriteError.
    void commit();

private:
    QSaveFile m_file;
    bool m_committed = false;
};
