#pragma once

#include <QString>

// A path split at its last separator: the folder part keeps the separator.
struct PathParts
{
    QString folder;
    QString name;

    static PathParts of(const QString &path);
};
