#pragma once

#include <QFileInfo>
#include <QString>

#include <stdexcept>

#include "UiTexts.h"

// File errors; what() is the UTF-8 message shown to the user.
class FileError : public std::runtime_error
{
public:
    explicit FileError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A file cannot be opened for reading. `fileName` is shown as given: make it absolute first.
class EFOpenError : public FileError
{
public:
    EFOpenError(const QString &fileName, const QString &reason)
        : FileError(UiTexts::FileOpenError.arg(fileName, reason)) {}
};

// A file cannot be created or replaced.
class EFCreateError : public FileError
{
public:
    EFCreateError(const QString &fileName, const QString &reason)
        : FileError(UiTexts::FileCreateError.arg(fileName, reason)) {}
};

// A file to be written in place cannot be, because the copy of its former
// bytes cannot be made first. `folder` is where the copy would have gone.
class ERecoveryCopyError : public FileError
{
public:
    ERecoveryCopyError(const QString &fileName, const QString &folder, const QString &reason)
        : FileError(UiTexts::RecoveryCopyError.arg(fileName, folder, reason)) {}
};

// Writing the contents failed midway; the former file is left as it was.
class EWriteError : public FileError
{
public:
    EWriteError() : FileError(UiTexts::WriteError) {}
};

// The path as messages show it: absolute, links not resolved.
inline QString shownPath(const QString &fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}
