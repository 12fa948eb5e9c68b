#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Reads a settings number: leading spaces, then either a signed decimal in the
// qint32 range or a hex prefix ("$", "x", "X", "0x", "0X") with up to 32 bits of
// value taken as two's complement. Anything else gives nullopt, so the caller
// falls back to its default.
std::optional<qint32> textToInteger(QStringView text);

// Plain decimal, "-" only when negative.
QString integerToText(qint32 value);
