/*
 * Reads a file whole and turns a nonzero error code into an exception.
 */
#include "TextFileIo.h"

#include "FileErrors.h"
#include "FileReader.h"

FileContents readTextFile(const QString &fileName, RoomBefore room)
{
    FileContents contents = readWholeFile(fileName, MaxTextFileSize, room);
    if (contents.error != 0)
        throw EFOpenError(shownPath(fileName), systemErrorReason(contents.error));
    // The error field is 0 here, so callers need not test it.
    return contents;
}
