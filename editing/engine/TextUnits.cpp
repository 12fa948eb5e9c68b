/*
 * Finds the unit at an offset and its neighbours on either side. Characters go straight to
 * m_boundaries; lines and paragraphs are cut by arithmetic in pieceOf(); words and sentences take
 * their line from lineOf() and go through itemAtOrBefore() and itemAtOrAfter(), which ask for one
 * segment at a time and pass over words that begin with white space. before() and after() start
 * from the unit at the offset, step past its edge and turn to the neighbouring line when their own
 * has no more.
 */
#include "TextUnits.h"

#include "TextBuffer.h"

#include <algorithm>

namespace {

// White space is read this many units at a time.
constexpr qsizetype SpaceStep = 256;

}

TextUnits::TextUnits(const TextBuffer &buffer)
    : m_buffer(buffer)
    , m_boundaries(buffer)
{
}

TextUnits::Range TextUnits::pieceOf(qsizetype start, qsizetype end, qsizetype inside)
{
    // The division rounds down to a multiple of Reach counted from `start`, so `inside` must not
    // lie below it: with start 10 and inside 10 + Reach + 5, the piece starts at 10 + Reach.
    const qsizetype pieceStart = start + (inside - start) / Reach * Reach;
    return {pieceStart, std::min(end, pieceStart + Reach)};
}

TextUnits::Line TextUnits::lineOf(qsizetype offset) const
{
    const qsizetype line = m_buffer.lineOfPosition(offset);
    const qsizetype start = m_buffer.lineStart(line);
    const qsizetype end = start + m_buffer.lineLength(line);
    // The last line has no break, so `next` is held to the text's length and equals `end` there.
    return {start, end, std::min(end + 1, m_buffer.length())};
}

TextUnits::Range TextUnits::at(Kind kind, qsizetype offset) const
{
    const qsizetype length = m_buffer.length();
    switch (kind) {
    case Kind::Character: {
        if (offset >= length)
            return {length, length};
        const qsizetype start = m_boundaries.graphemeStart(offset);
        return {start, m_boundaries.nextGrapheme(start)};
    }
    case Kind::Line:
        return lineAt(offset);
    case Kind::Paragraph:
        return paragraphAt(offset);
    case Kind::Word:
    case Kind::Sentence:
        break;
    }
    return itemAtOrBefore(kind, lineOf(offset), offset).value_or(Range{offset, offset});
}

TextUnits::Range TextUnits::before(Kind kind, qsizetype offset) const
{
    switch (kind) {
    case Kind::Character: {
        const qsizetype start = at(kind, offset).start;
        if (start == 0)
            return {0, 0};
        return {m_boundaries.previousGrapheme(start), start};
    }
    case Kind::Line:
    case Kind::Paragraph: {
        const qsizetype start = at(kind, offset).start;
        // For a paragraph, start - 1 may be the break of the line above, which paragraphAt()
        // counts to that line's last piece.
        return start == 0 ? Range{0, 0} : at(kind, start - 1);
    }
    case Kind::Word:
    case Kind::Sentence:
        break;
    }
    const Line line = lineOf(offset);
    const std::optional<Range> current = itemAtOrBefore(kind, line, offset);
    if (current && current->start > line.start) {
        if (const std::optional<Range> previous = itemAtOrBefore(kind, line, current->start - 1))
            return *previous;
    }
    // Nothing before it on its line: the last of the line above.
    if (line.start == 0)
        return {0, 0};
    const Line above = lineOf(line.start - 1);
    return itemAtOrBefore(kind, above, above.end).value_or(Range{above.end, above.end});
}

TextUnits::Range TextUnits::after(Kind kind, qsizetype offset) const
{
    const qsizetype length = m_buffer.length();
    switch (kind) {
    case Kind::Character:
    case Kind::Line: {
        const Range current = at(kind, offset);
        const qsizetype end = current.start == current.end ? offset : current.end;
        return end >= length ? Range{length, length} : at(kind, end);
    }
    case Kind::Paragraph: {
        const Line line = lineOf(offset);
        const Range current = paragraphAt(offset);
        const qsizetype end = current.start == current.end ? offset : current.end;
        // A long line may have pieces left; only after the last one does the search cross the
        // break. In "ab\ncd", offset 0 gives [0, 2), which ends at line.end, so the answer is [3,
        // 5), found from line.next.
        if (end < line.end)
            return paragraphAt(end);
        return line.end >= length ? Range{length, length} : paragraphAt(line.next);
    }
    case Kind::Word:
    case Kind::Sentence:
        break;
    }
    const Line line = lineOf(offset);
    const std::optional<Range> current = itemAtOrBefore(kind, line, offset);
    // Searching from the current item's end keeps it from being found again.
    if (const std::optional<Range> next = itemAtOrAfter(kind, line, current ? current->end : offset))
        return *next;
    // Nothing after it on its line: the first of the line below.
    if (line.end >= length)
        return {length, length};
    const Line below = lineOf(line.next);
    return itemAtOrAfter(kind, below, below.start).value_or(Range{below.start, below.start});
}

TextUnits::Range TextUnits::lineAt(qsizetype offset) const
{
    const Line line = lineOf(offset);
    // Only an empty last line has neither text nor break. On other lines an offset at the text's
    // end is pulled back to the last unit, so it gets the last piece.
    if (line.start == line.next)
        return {offset, offset};
    return pieceOf(line.start, line.next, std::min(offset, line.next - 1));
}

TextUnits::Range TextUnits::paragraphAt(qsizetype offset) const
{
    const Line line = lineOf(offset);
    if (line.start == line.end)
        return {offset, offset};
    return pieceOf(line.start, line.end, std::min(offset, line.end - 1));
}

TextUnits::Range TextUnits::segment(Kind kind, const Line &line, qsizetype inside) const
{
    // A word or sentence that runs across a multiple of Reach is cut there, as only this piece is
    // searched.
    const Range piece = pieceOf(line.start, line.end, inside);
    const auto segmentKind = kind == Kind::Word ? TextBoundaries::Segment::Word : TextBoundaries::Segment::Sentence;
    return m_boundaries.segmentAt(segmentKind, inside, piece.start, piece.end);
}

bool TextUnits::isItem(Kind kind, const Range &segment) const
{
    return kind == Kind::Sentence || !m_buffer.at(segment.start).isSpace();
}

std::optional<TextUnits::Range> TextUnits::itemAtOrBefore(Kind kind, const Line &line, qsizetype offset) const
{
    if (line.start == line.end)
        return std::nullopt;
    // White space is searched back for no more than Reach units; a longer stretch counts as
    // holding nothing.
    const qsizetype limit = std::max(line.start, offset - Reach);
    Range found = segment(kind, line, std::min(offset, line.end - 1));
    while (!isItem(kind, found)) {
        const qsizetype end = spaceStart(found.start, limit);
        if (end <= limit)
            return std::nullopt;
        found = segment(kind, line, end - 1);
    }
    return found;
}

std::optional<TextUnits::Range> TextUnits::itemAtOrAfter(Kind kind, const Line &line, qsizetype offset) const
{
    if (offset >= line.end)
        return std::nullopt;
    const qsizetype limit = std::min(line.end, offset + Reach);
    Range found = segment(kind, line, offset);
    while (!isItem(kind, found)) {
        const qsizetype start = spaceEnd(found.end, limit);
        if (start >= limit)
            return std::nullopt;
        found = segment(kind, line, start);
    }
    return found;
}

qsizetype TextUnits::spaceStart(qsizetype end, qsizetype limit) const
{
    // With `end` 1000, `limit` 0 and the last other unit at 700, the block from 744 is all space;
    // the next starts at 488 and stops at i = 213, giving 701. A find is above `limit`, so
    // returning `limit` itself means there was none.
    while (end > limit) {
        const qsizetype from = std::max(limit, end - SpaceStep);
        const QString text = m_buffer.text(from, end - from);
        for (qsizetype i = text.size(); i > 0; --i) {
            if (!text.at(i - 1).isSpace())
                return from + i;
        }
        end = from;
    }
    return limit;
}

qsizetype TextUnits::spaceEnd(qsizetype start, qsizetype limit) const
{
    // A find lies below `limit`, so `limit` itself tells the caller that there was only white
    // space.
    while (start < limit) {
        const qsizetype to = std::min(limit, start + SpaceStep);
        const QString text = m_buffer.text(start, to - start);
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!text.at(i).isSpace())
                return start + i;
        }
        start = to;
    }
    return limit;
}
