/*
 * Finds the last separator through one template, so UTF-16 and byte paths follow the same rule; -1
 * remains only when no separator is present.
 */
#include "PathSeparator.h"

#include <algorithm>

namespace {

template<typename Unit, typename Path>
qsizetype lastSeparator(Path path)
{
    qsizetype last = path.lastIndexOf(Unit(u'/'));
#ifdef Q_OS_WIN
    last = std::max({last, path.lastIndexOf(Unit(u'\\')), path.lastIndexOf(Unit(u':'))});
#endif
    return last;
}

}

qsizetype lastPathSeparator(QStringView path)
{
    return lastSeparator<QChar>(path);
}

qsizetype lastPathSeparator(QByteArrayView path)
{
    return lastSeparator<char>(path);
}
