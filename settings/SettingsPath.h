#pragma once

#include <QString>

// The settings file beside the executable: its extension replaced by ".ini".
// The extension starts at the last "." after the last path separator; without
// one, ".ini" is appended. A name such as ".hidden" counts as all extension.
QString settingsPathFor(const QString &executablePath);
