#pragma once

#include <QByteArray>
#include <QString>

// Why a read was refused where the system gave no errno of its own.
inline constexpr int NotRegularFileError = -1;

struct FileContents
{
    QByteArray bytes;
    // 0, an errno value, or NotRegularFileError.
    int error = 0;
};

// The whole file, read in one piece. Folders (EISDIR), FIFOs, sockets and
// devices (NotRegularFileError) are refused without blocking, and so are files
// of maxSize bytes or more (EFBIG), also when they grow while being read.
FileContents readWholeFile(const QString &path, qint64 maxSize);
