#pragma once

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "LineLayout.h"

class TextBuffer;
struct TextChange;

// The laid-out lines of a view: each made when first asked for, the least
// recently used forgotten past a capacity, kept in step with every change of
// the text, and the widest of them known, which sets the scroll range.
class LineLayoutCache
{
public:
    explicit LineLayoutCache(const TextBuffer &buffer);

    // What lines are laid out with; forgets every layout.
    void setStyle(const LineLayoutStyle &style);
    void setCapacity(size_t lines) { m_capacity = lines; }

    // The line's layout, made if it has none; `made` tells which.
    LineLayout &layout(qsizetype line, bool *made = nullptr);
    // The line's layout if it has one.
    LineLayout *find(qsizetype line);
    void clear();

    // A change of the text: a line edited keeps its layout, moved lines take
    // theirs along, and lines that went lose theirs.
    void follow(const TextChange &change);
    // The line's layout was measured anew (drawn, or a position in it asked for).
    void noteWidth(qsizetype line);

    // The widest line laid out, measured again among those at hand when the
    // widest got narrower or went. The scroll range reads it: its change is taken.
    qreal widestLine();
    // Whether the widest line changed since it was last read.
    bool widestChanged() const { return m_widestChanged; }

private:
    struct Entry
    {
        std::unique_ptr<LineLayout> layout;
        quint64 lastUse = 0;
        qreal notedWidth = 0;  // as the widest line last knew it
    };

    void noteWidth(Entry &entry);

    const TextBuffer &m_buffer;
    const LineLayoutStyle *m_style = nullptr;
    size_t m_capacity = 256;
    std::unordered_map<qsizetype, Entry> m_lines;
    quint64 m_useCounter = 0;
    qreal m_widest = 0;
    bool m_widestChanged = false;
    // The widest line got narrower or went: measure the lines at hand again.
    bool m_remeasure = false;
};
