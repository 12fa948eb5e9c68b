#include "TextBuffer.h"

#include <cstring>
#include <functional>

namespace {

constexpr qsizetype minimumSpareGap = 4096;
constexpr qsizetype maximumSpareGap = 8 * 1024 * 1024;

// Room left after a resize: an eighth of the text keeps growth amortised
// without doubling a big file's memory.
qsizetype spareGapFor(qsizetype length)
{
    return std::clamp(length / 8, minimumSpareGap, maximumSpareGap);
}

}

TextBuffer::TextBuffer(qsizetype maxIndexBlockLines)
    : m_index(maxIndexBlockLines)
{
}

void TextBuffer::setText(QString textWithLf)
{
    m_storage = std::move(textWithLf);
    m_storage.data();  // detaches now, not on the first edit
    m_gapStart = m_gapEnd = m_storage.size();
    m_index.build(m_storage);
}

void TextBuffer::clear()
{
    m_storage = QString();
    m_gapStart = m_gapEnd = 0;
    m_index.clear();
}

qsizetype TextBuffer::lineStart(qsizetype line) const
{
    return m_index.lineStart(std::clamp<qsizetype>(line, 0, lineCount() - 1));
}

qsizetype TextBuffer::lineLength(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, lineCount() - 1);
    const qsizetype end = line + 1 < lineCount() ? m_index.lineStart(line + 1) - 1 : length();
    return end - m_index.lineStart(line);
}

qsizetype TextBuffer::lineOfPosition(qsizetype position) const
{
    return m_index.lineOfPosition(std::clamp<qsizetype>(position, 0, length()));
}

QChar TextBuffer::at(qsizetype position) const
{
    if (position < 0 || position >= length())
        return QChar();
    return m_storage.at(position < m_gapStart ? position : position + gapLength());
}

QString TextBuffer::text(qsizetype from, qsizetype count) const
{
    clampRange(from, count);
    QString result(count, Qt::Uninitialized);
    QChar *out = result.data();
    forEachChunk(from, count, [&out](QStringView chunk) {
        std::memcpy(out, chunk.data(), chunk.size() * sizeof(QChar));
        out += chunk.size();
    });
    return result;
}

QString TextBuffer::lineText(qsizetype line) const
{
    return text(lineStart(line), lineLength(line));
}

QString TextBuffer::toString() const
{
    return text(0, length());
}

void TextBuffer::insert(qsizetype position, QStringView textWithLf)
{
    position = std::clamp<qsizetype>(position, 0, length());
    if (textWithLf.isEmpty())
        return;
    // A view of this very buffer would dangle once the storage grows.
    QString copy;
    const std::less<const QChar *> before;
    if (!before(textWithLf.data(), m_storage.constData())
        && before(textWithLf.data(), m_storage.constData() + m_storage.size())) {
        copy = textWithLf.toString();
        textWithLf = copy;
    }
    reserveGap(textWithLf.size());
    moveGap(position);
    std::memcpy(m_storage.data() + m_gapStart, textWithLf.data(), textWithLf.size() * sizeof(QChar));
    m_gapStart += textWithLf.size();
    m_index.insert(position, textWithLf);
}

void TextBuffer::prepareEditAt(qsizetype position)
{
    reserveGap(minimumSpareGap);
    moveGap(std::clamp<qsizetype>(position, 0, length()));
}

void TextBuffer::remove(qsizetype position, qsizetype count)
{
    clampRange(position, count);
    if (count == 0)
        return;
    // Whichever side the gap comes from, the removed units need not move.
    if (m_gapStart >= position + count) {
        moveGap(position + count);
        m_gapStart = position;
    } else {
        moveGap(position);
        m_gapEnd += count;
    }
    m_index.remove(position, count);
    shrinkGap();
}

void TextBuffer::clampRange(qsizetype &from, qsizetype &count) const
{
    from = std::clamp<qsizetype>(from, 0, length());
    count = std::clamp<qsizetype>(count, 0, length() - from);
}

void TextBuffer::moveGap(qsizetype position)
{
    if (gapLength() == 0) {
        m_gapStart = m_gapEnd = position;
        return;
    }
    QChar *data = m_storage.data();
    if (position < m_gapStart) {
        const qsizetype count = m_gapStart - position;
        std::memmove(data + m_gapEnd - count, data + position, count * sizeof(QChar));
        m_gapStart -= count;
        m_gapEnd -= count;
    } else if (position > m_gapStart) {
        const qsizetype count = position - m_gapStart;
        std::memmove(data + m_gapStart, data + m_gapEnd, count * sizeof(QChar));
        m_gapStart += count;
        m_gapEnd += count;
    }
}

void TextBuffer::reserveGap(qsizetype needed)
{
    if (gapLength() >= needed)
        return;
    const qsizetype tail = m_storage.size() - m_gapEnd;
    const qsizetype capacity = length() + needed + spareGapFor(length() + needed);
    // reserve() allocates exactly; resize() alone would round the block up.
    m_storage.reserve(capacity);
    m_storage.resize(capacity);
    QChar *data = m_storage.data();
    std::memmove(data + capacity - tail, data + m_gapEnd, tail * sizeof(QChar));
    m_gapEnd = capacity - tail;
}

void TextBuffer::shrinkGap()
{
    const qsizetype spare = spareGapFor(length());
    if (gapLength() <= 4 * spare)
        return;
    const qsizetype tail = m_storage.size() - m_gapEnd;
    QChar *data = m_storage.data();
    std::memmove(data + m_gapStart + spare, data + m_gapEnd, tail * sizeof(QChar));
    m_gapEnd = m_gapStart + spare;
    m_storage.resize(m_gapEnd + tail);
    m_storage.squeeze();
}
