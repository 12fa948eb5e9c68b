#pragma once

#include <QByteArrayView>
#include <QStringView>

// Where a path's last separator is, or -1: the folder part ends there and the
// name starts after it. "/", and on Windows also "\" and a drive's ":".
qsizetype lastPathSeparator(QStringView path);
// The same for a path in the file system's bytes.
qsizetype lastPathSeparator(QByteArrayView path);
