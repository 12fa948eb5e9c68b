/*
 * Presents a document as a list of lines, reading from its buffer and replacing text through the
 * document, with nested update brackets sharing one edit transaction.
 */
#include "MemoLines.h"

MemoLines::MemoLines(TextDocument &document)
    : m_document(document)
{
}

const TextBuffer &MemoLines::buffer() const
{
    return m_document.buffer();
}

int MemoLines::count() const
{
    // The buffer always holds one line; an empty one means no lines.
    return buffer().isEmpty() ? 0 : int(buffer().lineCount());
}

qint64 MemoLines::byteLength() const
{
    return buffer().byteLength();
}

QString MemoLines::line(int index) const
{
    return buffer().lineText(index);
}

void MemoLines::Clear()
{
    m_document.setText(QString());
}

void MemoLines::setText(QString linesSeparatedByLf)
{
    m_document.setText(std::move(linesSeparatedByLf));
}

void MemoLines::setText(TextBuffer &&lines)
{
    m_document.setText(std::move(lines));
}

void MemoLines::BeginUpdate()
{
    // Only the outermost call opens the transaction: two nested pairs take the depth through 1, 2,
    // 1, 0.
    if (m_updateDepth++ == 0)
        m_update.emplace(m_document);
}

void MemoLines::EndUpdate()
{
    // An EndUpdate without a BeginUpdate is ignored, so the depth never goes negative.
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        m_update.reset();
}

MemoLines::Update::Update(MemoLines &lines)
    : m_lines(lines)
{
    m_lines.BeginUpdate();
}

MemoLines::Update::~Update()
{
    m_lines.EndUpdate();
}
