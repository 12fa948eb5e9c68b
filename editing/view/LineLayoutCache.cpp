/*
 * Maps line numbers to their layouts and keeps a running maximum of their widths. A layout is
 * built on request, and every width taken goes through noteWidth, which raises the maximum at once
 * but only flags a possible drop. The costly rescan of the lines at hand waits until widestLine is
 * called. setStyle has to come before the first layout, since building one dereferences the style
 * pointer.
 */
#include "LineLayoutCache.h"

#include "TextBuffer.h"
#include "TextChange.h"

#include <algorithm>
#include <utility>

LineLayoutCache::LineLayoutCache(const TextBuffer &buffer)
    : m_buffer(buffer)
{
}

void LineLayoutCache::setStyle(const LineLayoutStyle &style)
{
    // Only the address is kept, so the style must outlive its use here. Layouts hold a reference
    // to the style they were made with, hence the clear.
    m_style = &style;
    clear();
}

void LineLayoutCache::clear()
{
    m_lines.clear();
    m_widest = 0;
    m_widestChanged = true;
    m_remeasure = false;
}

LineLayout *LineLayoutCache::find(qsizetype line)
{
    const auto found = m_lines.find(line);
    return found != m_lines.end() ? found->second.layout.get() : nullptr;
}

LineLayout &LineLayoutCache::layout(qsizetype line, bool *made)
{
    if (made != nullptr)
        *made = false;
    if (const auto found = m_lines.find(line); found != m_lines.end()) {
        found->second.lastUse = ++m_useCounter;
        return *found->second.layout;
    }
    // Making room before inserting keeps the new entry, whose lastUse is still 0, from being
    // picked as the oldest.
    if (m_lines.size() >= m_capacity) {
        const auto oldest = std::min_element(m_lines.begin(), m_lines.end(), [](const auto &a, const auto &b) {
            return a.second.lastUse < b.second.lastUse;
        });
        m_lines.erase(oldest);
    }
    Entry &entry = m_lines[line];
    entry.layout = std::make_unique<LineLayout>(*m_style, m_buffer, m_buffer.lineStart(line), m_buffer.lineLength(line));
    entry.lastUse = ++m_useCounter;
    noteWidth(entry);
    if (made != nullptr)
        *made = true;
    return *entry.layout;
}

void LineLayoutCache::follow(const TextChange &change)
{
    if (change.reset) {
        clear();
        return;
    }
    if (change.removedBreaks == 0 && change.insertedBreaks == 0) {
        // Within one line: its layout follows the edit piece by piece.
        if (const auto found = m_lines.find(change.line); found != m_lines.end()) {
            const qsizetype lineStart = m_buffer.lineStart(change.line);
            found->second.layout->edit(lineStart, change.position - lineStart, change.removedLength,
                                       change.insertedLength);
            noteWidth(found->second);
        }
        return;
    }
    const qsizetype lastRemoved = change.line + change.removedBreaks;
    const qsizetype moved = change.insertedBreaks - change.removedBreaks;
    // Shifted keys go into a second map, as in place they could collide with entries not visited
    // yet.
    std::unordered_map<qsizetype, Entry> kept;
    kept.reserve(m_lines.size());
    for (auto &[line, entry] : m_lines) {
        if (line < change.line)
            kept.emplace(line, std::move(entry));
        else if (line > lastRemoved)
            kept.emplace(line + moved, std::move(entry));
        else if (entry.layout->width() >= m_widest)
            m_remeasure = true;
    }
    m_lines = std::move(kept);
}

void LineLayoutCache::noteWidth(qsizetype line)
{
    if (const auto found = m_lines.find(line); found != m_lines.end())
        noteWidth(found->second);
}

void LineLayoutCache::noteWidth(Entry &entry)
{
    const qreal width = entry.layout->width();
    if (width > m_widest) {
        m_widest = width;
        // Only a line that held the maximum matters: at a widest of 500, shrinking from 500 to 450
        // asks for a rescan, from 300 to 200 does not.
        m_widestChanged = true;
    } else if (width < entry.notedWidth && entry.notedWidth >= m_widest) {
        // The widest line got narrower (edited, or measured exactly where it was estimated).
        m_remeasure = true;
        m_widestChanged = true;
    }
    entry.notedWidth = width;
}

qreal LineLayoutCache::widestLine()
{
    if (m_remeasure) {
        m_widest = 0;
        for (const auto &[line, entry] : m_lines)
            m_widest = std::max(m_widest, entry.layout->width());
        m_remeasure = false;
    }
    m_widestChanged = false;
    return m_widest;
}
