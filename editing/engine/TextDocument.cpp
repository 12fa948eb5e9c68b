#include "TextDocument.h"

#include <algorithm>
#include <utility>

TextDocument::TextDocument(QObject *parent)
    : QObject(parent)
{
}

QString TextDocument::normalised(const QString &text)
{
    if (!text.contains(u'\r') && !text.contains(QChar(0)))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            result += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c != QChar(0)) {
            result += c;
        }
    }
    return result;
}

void TextDocument::setText(QString textWithLf)
{
    TextBuffer text;
    text.setText(textWithLf);
    setText(std::move(text));
}

void TextDocument::setText(TextBuffer &&text)
{
    m_history.clear();
    m_anchor = m_position = 0;
    {
        const TextBuffer replaced = std::exchange(m_buffer, std::move(text));
        TextChange change;
        change.reset = true;
        change.replaced = &replaced;
        emit changed(change);
    }
    emit selectionChanged();
}

QString TextDocument::selectedText() const
{
    return m_buffer.text(selectionStart(), selectionEnd() - selectionStart());
}

void TextDocument::setSelection(qsizetype anchor, qsizetype position)
{
    m_history.breakGroup();
    const qsizetype length = m_buffer.length();
    m_anchor = m_boundaries.graphemeStart(std::clamp<qsizetype>(anchor, 0, length));
    m_position = m_boundaries.graphemeStart(std::clamp<qsizetype>(position, 0, length));
    emit selectionChanged();
}

void TextDocument::selectAll()
{
    setSelection(0, m_buffer.length());
}

void TextDocument::apply(qsizetype position, const QString &removed, const QString &inserted)
{
    TextChange change;
    change.position = position;
    change.line = m_buffer.lineOfPosition(position);
    change.removed = removed;
    change.inserted = inserted;
    change.removedBreaks = removed.count(u'\n');
    change.insertedBreaks = inserted.count(u'\n');
    if (!removed.isEmpty())
        m_buffer.remove(position, removed.size());
    if (!inserted.isEmpty())
        m_buffer.insert(position, inserted);
    emit changed(change);
}

void TextDocument::edit(qsizetype position, qsizetype count, const QString &text, EditKind kind)
{
    position = std::clamp<qsizetype>(position, 0, m_buffer.length());
    count = std::clamp<qsizetype>(count, 0, m_buffer.length() - position);
    if (count == 0 && text.isEmpty())
        return;
    const UndoHistory::Selection before = selection();
    const QString removed = m_buffer.text(position, count);
    if (count > 0 && !text.isEmpty()) {
        // A replacement is one step whatever its kind; its insert may still start a typing run.
        m_history.beginGroup();
        m_history.recordRemove(position, removed, EditKind::Other, before);
        m_history.recordInsert(position, text, kind, before);
        m_history.endGroup();
    } else if (count > 0) {
        m_history.recordRemove(position, removed, kind, before);
    } else {
        m_history.recordInsert(position, text, kind, before);
    }
    apply(position, removed, text);
}

void TextDocument::placeCaret(qsizetype position)
{
    m_anchor = m_position = position;
    emit selectionChanged();
}

void TextDocument::replaceSelection(const QString &text, EditKind kind)
{
    const qsizetype start = selectionStart();
    edit(start, selectionEnd() - start, text, kind);
    placeCaret(start + text.size());
}

void TextDocument::type(const QString &text)
{
    replaceSelection(normalised(text), EditKind::Typing);
}

void TextDocument::insertLineBreak()
{
    replaceSelection(QStringLiteral("\n"), EditKind::Other);
}

void TextDocument::insert(const QString &text)
{
    replaceSelection(normalised(text), EditKind::Other);
}

void TextDocument::commitInput(const QString &text, qsizetype replacementStart, qsizetype replacementLength)
{
    const QString clean = normalised(text);
    m_history.beginGroup();
    if (hasSelection()) {
        const qsizetype start = selectionStart();
        edit(start, selectionEnd() - start, QString(), EditKind::Other);
        m_anchor = m_position = start;
    }
    if (replacementLength > 0) {
        // Only ever within the caret's line, whatever the input method asks.
        const qsizetype line = m_buffer.lineOfPosition(m_position);
        const qsizetype lineStart = m_buffer.lineStart(line);
        const qsizetype lineEnd = lineStart + m_buffer.lineLength(line);
        const qsizetype from = std::clamp<qsizetype>(m_position + replacementStart, lineStart, lineEnd);
        const qsizetype to = std::clamp<qsizetype>(from + replacementLength, from, lineEnd);
        edit(from, to - from, QString(), EditKind::Other);
        if (m_position > from)
            m_position = std::max(from, m_position - (to - from));
        m_anchor = m_position;
    }
    edit(m_position, 0, clean, EditKind::Other);
    m_history.endGroup();
    placeCaret(m_position + clean.size());
}

void TextDocument::removeSelection()
{
    if (!hasSelection())
        return;
    const qsizetype start = selectionStart();
    edit(start, selectionEnd() - start, QString(), EditKind::Other);
    placeCaret(start);
}

void TextDocument::deleteBackward()
{
    if (hasSelection()) {
        removeSelection();
        return;
    }
    if (m_position == 0)
        return;
    const bool pair = m_position >= 2 && m_buffer.at(m_position - 1).isLowSurrogate()
        && m_buffer.at(m_position - 2).isHighSurrogate();
    const qsizetype count = pair ? 2 : 1;
    edit(m_position - count, count, QString(), EditKind::Backspace);
    placeCaret(m_position - count);
}

void TextDocument::deleteForward()
{
    if (hasSelection()) {
        removeSelection();
        return;
    }
    if (m_position >= m_buffer.length())
        return;
    edit(m_position, m_boundaries.nextGrapheme(m_position) - m_position, QString(), EditKind::Delete);
    placeCaret(m_position);
}

void TextDocument::deleteWordBackward()
{
    if (hasSelection()) {
        removeSelection();
        return;
    }
    if (m_position == 0)
        return;
    const qsizetype wordStart = m_boundaries.previousWord(m_position);
    edit(wordStart, m_position - wordStart, QString(), EditKind::Other);
    placeCaret(wordStart);
}

void TextDocument::undo()
{
    std::optional<UndoHistory::Step> step = m_history.takeLastStep();
    if (!step)
        return;
    for (auto edit = step->edits.rbegin(); edit != step->edits.rend(); ++edit) {
        if (edit->inserted)
            apply(edit->position, edit->text, QString());
        else
            apply(edit->position, QString(), edit->text);
    }
    const qsizetype length = m_buffer.length();
    m_anchor = std::clamp<qsizetype>(step->before.anchor, 0, length);
    m_position = std::clamp<qsizetype>(step->before.caret, 0, length);
    emit selectionChanged();
}

void TextDocument::prepareEditAtCaret()
{
    m_buffer.prepareEditAt(m_position);
}
