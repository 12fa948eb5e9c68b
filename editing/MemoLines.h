#pragma once

#include <QString>
#include <QStringList>

class QPlainTextEdit;

// The text area's content as a list of lines without their breaks.
// An empty text area has no lines.
class MemoLines
{
public:
    explicit MemoLines(QPlainTextEdit &edit);

    int Count() const;
    QString Strings(int index) const;
    QStringList ToList() const;

    void Clear();
    // Replaces every line; the text holds the lines separated by '\n' and
    // no line holds CR or LF. Clears the undo history.
    void SetText(const QString &linesSeparatedByLf);

    // Nested brackets: the area repaints once, after the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();

private:
    QPlainTextEdit &m_edit;
    int m_updateDepth = 0;
};
