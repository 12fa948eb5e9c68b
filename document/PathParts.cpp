#include "PathParts.h"

PathParts PathParts::of(const QString &path)
{
#ifdef Q_OS_WIN
    const qsizetype last = qMax(qMax(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/')), path.lastIndexOf(u':'));
#else
    const qsizetype last = path.lastIndexOf(u'/');
#endif
    return {path.left(last + 1), path.mid(last + 1)};
}
