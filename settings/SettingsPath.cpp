/*
 * Builds the settings path from the last dot: "/opt/a.b/tool" has none after its separator and
 * becomes "/opt/a.b/tool.ini".
 */
#include "SettingsPath.h"

#include "PathSeparator.h"

QString settingsPathFor(const QString &executablePath)
{
    const qsizetype separator = lastPathSeparator(executablePath);
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    if (dot > separator)
        return executablePath.left(dot) + QStringLiteral(".ini");
    return executablePath + QStringLiteral(".ini");
}
