#include "SettingsPath.h"

#include <algorithm>

QString settingsPathFor(const QString &executablePath)
{
    qsizetype separator = executablePath.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    separator = std::max({separator, executablePath.lastIndexOf(u'\\'), executablePath.lastIndexOf(u':')});
#endif
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    if (dot > separator)
        return executablePath.left(dot) + QStringLiteral(".ini");
    return executablePath + QStringLiteral(".ini");
}
