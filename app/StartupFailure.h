#pragma once

#include <QString>

#include <exception>

// Failures before the window is up: a box titled "アプリケーションエラー", or
// stderr when there is no display, and exit code 1.
namespace StartupFailure {

// The failure's kind, where it happened and its message.
QString describe(const QString &kind, const QString &where, const QString &message);
QString kindOf(const std::exception &failure);

// From here on a fatal Qt error (no display, no platform plugin) prints its
// description and ends the program with exit code 1 instead of aborting.
void installFatalHandler();

void show(const QString &description);

}
