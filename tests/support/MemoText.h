#pragma once

#include <QStringList>

#include "Memo.h"

// The text area's lines, for comparing with what a test expects.
inline QStringList linesOf(const Memo &memo)
{
    QStringList lines;
    for (int i = 0; i < memo.Lines().count(); ++i)
        lines.append(memo.Lines().line(i));
    return lines;
}
