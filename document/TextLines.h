#pragma once

#include <QString>

// Lines of a text, held as one string with '\n' between lines.
// Lines never contain CR, LF or NUL. count == 0 means no lines at all;
// text "" with count 1 is one empty line.
struct TextLines
{
    QString text;
    qsizetype count = 0;

    bool operator==(const TextLines &other) const = default;
};
