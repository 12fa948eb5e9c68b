#pragma once

#include <QByteArray>
#include <QString>

// The largest file ReadTextFile accepts is one byte under this.
inline constexpr qint64 MaxTextFileSize = qint64(1) << 31;

// The whole file. Folders, FIFOs, sockets and devices are refused without
// blocking, and so are files of MaxTextFileSize bytes or more.
// Throws EFOpenError.
QByteArray ReadTextFile(const QString &fileName);

// Replaces the file atomically (a symbolic link is followed and stays a link;
// permissions are kept). On failure the former file is left whole.
// Throws EFCreateError before anything is changed, EWriteError when writing fails.
void WriteTextFile(const QString &fileName, const QByteArray &bytes);

// The operating system's text for errno `error`, without a trailing full stop or blanks.
QString systemErrorReason(int error);
