#include "MemoLines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

MemoLines::MemoLines(QPlainTextEdit &edit)
    : m_edit(edit)
{
}

int MemoLines::Count() const
{
    const QTextDocument *document = m_edit.document();
    // The document always holds one block; a lone empty one means no lines.
    if (document->blockCount() == 1 && document->firstBlock().length() == 1)
        return 0;
    return document->blockCount();
}

QString MemoLines::Strings(int index) const
{
    return m_edit.document()->findBlockByNumber(index).text();
}

QStringList MemoLines::ToList() const
{
    QStringList lines;
    if (Count() == 0)
        return lines;
    const QTextDocument *document = m_edit.document();
    lines.reserve(document->blockCount());
    // Block texts are the raw characters; toPlainText() would alter U+00A0 and U+2028.
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

void MemoLines::Clear()
{
    m_edit.clear();
}

void MemoLines::SetText(const QString &linesSeparatedByLf)
{
    m_edit.setPlainText(linesSeparatedByLf);
}

void MemoLines::BeginUpdate()
{
    if (m_updateDepth++ == 0)
        m_edit.setUpdatesEnabled(false);
}

void MemoLines::EndUpdate()
{
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        m_edit.setUpdatesEnabled(true);
}
