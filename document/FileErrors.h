#pragma once

#include <QFileInfo>
#include <QString>

#include <stdexcept>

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
        : FileError(QStringLiteral("ファイル %1 は開けません。 %2 ").arg(fileName, reason)) {}
};

// A file cannot be created or replaced.
class EFCreateError : public FileError
{
public:
    EFCreateError(const QString &fileName, const QString &reason)
        : FileError(QStringLiteral("ファイル \"%1\" を作成できません。%2").arg(fileName, reason)) {}
};

// Writing the contents failed midway; the former file is left as it was.
class EWriteError : public FileError
{
public:
    EWriteError() : FileError(QStringLiteral("ストリームへの書き込みエラー")) {}
};

// The path as messages show it: absolute, links not resolved.
inline QString shownPath(const QString &fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

// The reason given for FIFOs, sockets and devices.
inline QString notRegularFileReason()
{
    return QStringLiteral("通常のファイルではありません");
}
