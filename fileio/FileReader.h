#pragma once

#include <QByteArray>
#include <QString>

#include "FileErrorCodes.h"

struct FileContents
{
    // The file's bytes from `start` on.
    QByteArray bytes;
    qsizetype start = 0;
    // 0, an errno value, or NotRegularFileError.
    int error = 0;
};

// How many bytes of no meaning to leave before a file's bytes, given its size.
using RoomBefore = qint64 (*)(qint64 size);

// The whole file, read in one piece, after room(size) bytes left for the
// caller when `room` is given. Folders (EISDIR), FIFOs, sockets and devices
// (NotRegularFileError) are refused without being opened, and so are files of
// maxSize bytes or more (EFBIG), also when they grow while being read.
FileContents readWholeFile(const QString &path, qint64 maxSize, RoomBefore room = nullptr);
