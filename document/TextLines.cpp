/*
 * Joins lines with '\n' and splits them again.
 */
#include "TextLines.h"

QStringList TextLines::toList() const
{
    // Splitting "" would give one empty line, so no lines at all needs its own case.
    if (count == 0)
        return {};
    return text.split(u'\n');
}

TextLines TextLines::fromList(const QStringList &lines)
{
    return {lines.join(u'\n'), lines.size()};
}
