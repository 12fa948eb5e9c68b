#pragma once

#include "FileReader.h"
#include "SystemErrorReason.h"

#include <QString>

// The largest file readTextFile accepts is one byte under this.
inline constexpr qint64 MaxTextFileSize = qint64(1) << 31;

// The whole file, after room(size) bytes when `room` is given (see
// readWholeFile). Folders, FIFOs, sockets and devices are refused without
// blocking, and so are files of MaxTextFileSize bytes or more.
// Throws EFOpenError.
FileContents readTextFile(const QString &fileName, RoomBefore room = nullptr);
