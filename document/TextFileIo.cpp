/*
 * Turns the error code of a file read into an EFOpenError with a readable reason.
 */
#include "TextFileIo.h"

#include "FileErrors.h"
#include "FileReader.h"

QString systemErrorReason(int error)
{
    // These two codes are the program's own, so they are tested before the system is asked for a
    // text.
    if (error == NotRegularFileError)
        return notRegularFileReason();
    if (error == FileReplacedError)
        return fileReplacedReason();
    QString reason = qt_error_string(error);
    qsizetype end = reason.size();
    // Strips from the end, so "No such file. " becomes "No such file"; a text of nothing but such
    // characters ends up empty.
    while (end > 0) {
        const QChar c = reason.at(end - 1);
        if (!c.isSpace() && c.category() != QChar::Other_Control && c != u'.' && c != u'。')
            break;
        --end;
    }
    reason.truncate(end);
    return reason;
}

FileContents readTextFile(const QString &fileName, RoomBefore room)
{
    FileContents contents = readWholeFile(fileName, MaxTextFileSize, room);
    if (contents.error != 0)
        throw EFOpenError(shownPath(fileName), systemErrorReason(contents.error));
    return contents;
}
