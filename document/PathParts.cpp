/*
 * Cuts after the last separator: "/a/b.txt" gives "/a/" and "b.txt".
 */
#include "PathParts.h"

#include "PathSeparator.h"

PathParts PathParts::of(const QString &path)
{
    const qsizetype last = lastPathSeparator(path);
    return {path.left(last + 1), path.mid(last + 1)};
}
