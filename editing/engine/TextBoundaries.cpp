/*
 * Finds grapheme, word and sentence boundaries around a position in a text buffer, one line at a
 * time and without reading the whole of a long line. Each search takes the position's line, has
 * graphemeWindow choose a start that does not upset grapheme pairing, runs Qt's or ICU's boundary
 * rules over that window, and adds window.from to turn the result back into a buffer position. A
 * boundary at a cut edge proves nothing, so the searches widen the window until the answer lies
 * clear of it, the line ends or a size limit is met.
 */
#include "TextBoundaries.h"

#include "TextBuffer.h"

#include <QTextBoundaryFinder>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Units looked at on each side of a position; a window grows while a cluster
// or word runs on past its edge.
constexpr qsizetype GraphemeContext = 128;
// How far nextWord and previousWord first look in their own direction; WordContext is what they
// take on the other side, so that the word around the position is seen from further back.
constexpr qsizetype WordWindow = 1024;
constexpr qsizetype WordContext = 64;
constexpr qsizetype SegmentWindow = 256;
// What ICU needs to see around a boundary to decide it as in the whole line.
constexpr qsizetype SegmentContext = 64;

// Lets a unique_ptr own an ICU iterator, which is then closed when its thread ends.
struct BreakIteratorCloser
{
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};

// An iterator carries its text and place, so each thread has its own pair, opened together on
// first use and owned here. One that failed to open stays null for that thread, and
// segmentBoundaries falls back to Qt.
UBreakIterator *breakIterator(TextBoundaries::Segment kind)
{
    const auto open = [](UBreakIteratorType type) {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator *opened = ubrk_open(type, "ja", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(U_SUCCESS(status) ? opened : nullptr);
    };
    thread_local const auto words = open(UBRK_WORD);
    thread_local const auto sentences = open(UBRK_SENTENCE);
    return kind == TextBoundaries::Segment::Word ? words.get() : sentences.get();
}

// Every boundary of the kind in the text, 0 and the text's length included;
// all of them grapheme boundaries.
std::vector<qsizetype> segmentBoundaries(TextBoundaries::Segment kind, const QString &text)
{
    std::vector<qsizetype> boundaries;
    UBreakIterator *iterator = breakIterator(kind);
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads the text in place instead of copying it, so the string must stay alive and
    // unchanged through the loop below. The next call sets a new text before it reads anything.
    if (iterator != nullptr)
        ubrk_setText(iterator, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    // The status is still a success when there is no iterator, so both tests are needed.
    if (iterator != nullptr && U_SUCCESS(status)) {
        for (int32_t at = ubrk_first(iterator); at != UBRK_DONE; at = ubrk_next(iterator))
            boundaries.push_back(at);
    } else {
        QTextBoundaryFinder finder(kind == TextBoundaries::Segment::Word ? QTextBoundaryFinder::Word
                                                                         : QTextBoundaryFinder::Sentence,
                                   text);
        // Starts at 0 by hand, because toNextBoundary() gives only later ones; -1 ends the loop.
        for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
            boundaries.push_back(at);
    }
    // ICU's word rules split a Hangul syllable from a trailing jamo, which is one grapheme.
    // Sentences end only after a terminator or separator, never inside a grapheme.
    if (kind == TextBoundaries::Segment::Sentence)
        return boundaries;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // Drops word boundaries that fall inside a grapheme, so a caller never lands in the middle of
    // one.
    std::erase_if(boundaries, [&](qsizetype at) {
        graphemes.setPosition(at);
        return !graphemes.isAtBoundary();
    });
    return boundaries;
}

// Needs at > 0. Joins a surrogate pair, since regional indicators and many emoji lie above U+FFFF.
char32_t codePointBefore(const QString &text, qsizetype at)
{
    if (at >= 2 && text.at(at - 1).isLowSurrogate() && text.at(at - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(at - 2), text.at(at - 1));
    return text.at(at - 1).unicode();
}

char32_t codePointAt(const QString &text, qsizetype at)
{
    // At the end of the text 0 stands for no character, which decidedByContext answers with false.
    if (at >= text.size())
        return 0;
    if (at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    return text.at(at).unicode();
}

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether the text before these two code points decides if a grapheme ends
// between them: regional indicators pair up from the start of their run, and
// an emoji after U+200D joins only an emoji sequence.
bool decidedByContext(char32_t before, char32_t after)
{
    return (isRegionalIndicator(before) && isRegionalIndicator(after))
        || (before == 0x200D && u_hasBinaryProperty(UChar32(after), UCHAR_EXTENDED_PICTOGRAPHIC));
}

} // namespace

TextBoundaries::TextBoundaries(const TextBuffer &buffer)
    : m_buffer(buffer)
{
}

TextBoundaries::Line TextBoundaries::lineOf(qsizetype position) const
{
    const qsizetype line = m_buffer.lineOfPosition(position);
    const qsizetype start = m_buffer.lineStart(line);
    return {start, start + m_buffer.lineLength(line)};
}

// Gives text from a safe start at or before `from` up to at least `to`. It reads back from `from`
// and walks the boundaries found there towards the start until one does not depend on earlier
// text. Take x at 200 and two flags, their indicators at 201, 203, 205 and 207, with from = 205:
// the boundary at 205 lies between two indicators and is passed over, the one at 201 follows x, so
// the window starts at 201.
TextBoundaries::Window TextBoundaries::graphemeWindow(const Line &line, qsizetype from, qsizetype to) const
{
    // The code point at `from` takes part in deciding whether `from` is safe.
    const qsizetype headEnd = std::min(line.end, from + 2);
    // Keeps text after `from` in the window. Without it isGraphemeBoundary would test the very end
    // of its window, which always passes as a boundary.
    to = std::max(to, headEnd);
    for (qsizetype size = GraphemeContext;; size *= 2) {
        qsizetype start = std::max(line.start, from - size);
        // Half a surrogate pair would pass for a character of its own.
        if (start > line.start && m_buffer.at(start).isLowSurrogate())
            --start;
        // Nothing before the line's start can matter, so no search is needed.
        if (start == line.start)
            return {start, m_buffer.text(start, to - start)};
        const QString head = m_buffer.text(start, headEnd - start);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
        finder.setPosition(from - start);
        // Stops before 0, as that boundary is just the cut itself; if no other will do, the next
        // round reads twice as far back.
        for (qsizetype at = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary(); at > 0;
             at = finder.toPreviousBoundary()) {
            if (!decidedByContext(codePointBefore(head, at), codePointAt(head, at)))
                return {start + at, m_buffer.text(start + at, to - start - at)};
        }
        // Only a run of regional indicators this long: pairs count from the cut.
        if (size >= Reach)
            return {start, m_buffer.text(start, to - start)};
    }
}

bool TextBoundaries::isGraphemeBoundary(qsizetype position) const
{
    const Line line = lineOf(position);
    if (position <= line.start || position >= line.end)
        return true;
    const Window window = graphemeWindow(line, position, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.text);
    finder.setPosition(position - window.from);
    return finder.isAtBoundary();
}

// From inside a grapheme, previousGrapheme goes to the start of that same grapheme, not to the one
// before.
qsizetype TextBoundaries::graphemeStart(qsizetype position) const
{
    return isGraphemeBoundary(position) ? position : previousGrapheme(position);
}

qsizetype TextBoundaries::nextGrapheme(qsizetype position) const
{
    const Line line = lineOf(position);
    // At the line's end the step is one unit, held to the end of the buffer.
    if (position >= line.end)
        return std::min(position + 1, m_buffer.length());
    for (qsizetype size = GraphemeContext;; size *= 2) {
        const Window window = graphemeWindow(line, position, std::min(line.end, position + size));
        const qsizetype windowEnd = window.from + window.text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.text);
        finder.setPosition(position - window.from);
        const qsizetype next = finder.toNextBoundary();
        // No more text of this line can move the boundary, so the answer is final.
        if (windowEnd == line.end)
            return next < 0 ? line.end : window.from + next;
        // A boundary at the window's edge may only be where the window was cut.
        if (next >= 0 && window.from + next < windowEnd)
            return window.from + next;
        // A cluster that still runs on at this size is cut at the window's edge, which bounds the
        // work.
        if (size >= Reach)
            return windowEnd;
    }
}

qsizetype TextBoundaries::previousGrapheme(qsizetype position) const
{
    const Line line = lineOf(position);
    if (position <= line.start)
        return std::max<qsizetype>(position - 1, 0);
    // The window is asked for from position - 1, so it starts before the position and has a
    // boundary to go back to.
    const Window window = graphemeWindow(line, position - 1, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.text);
    finder.setPosition(position - window.from);
    return window.from + std::max<qsizetype>(finder.toPreviousBoundary(), 0);
}

// Goes to the next word boundary that is not followed by a space. In "foo bar" from 0, the
// boundary at 3 stands before the space and is skipped, and 4 is returned; from 4 the line's end,
// 7, is returned.
qsizetype TextBoundaries::nextWord(qsizetype position) const
{
    const Line line = lineOf(position);
    if (position >= line.end)
        return std::min(position + 1, m_buffer.length());
    for (qsizetype size = WordWindow;; size *= 4) {
        const Window window = graphemeWindow(line, std::max(line.start, position - WordContext),
                                             std::min(line.end, position + size));
        const qsizetype windowEnd = window.from + window.text.size();
        for (const qsizetype boundary : segmentBoundaries(Segment::Word, window.text)) {
            const qsizetype at = window.from + boundary;
            if (at <= position)
                continue;
            // The edge may be a mere cut, so it ends the search of this window; it also keeps the
            // character read below within the text.
            if (at == windowEnd)
                break;
            if (!window.text.at(boundary).isSpace())
                return at;
        }
        if (windowEnd == line.end || size >= Reach)
            return windowEnd;
    }
}

// Mirrors nextWord. In "foo bar" 7 leads to 4, and 4 leads to 0, as the boundary at 3 stands
// before a space. The line's start is returned even when a space is there.
qsizetype TextBoundaries::previousWord(qsizetype position) const
{
    const Line line = lineOf(position);
    if (position <= line.start)
        return std::max<qsizetype>(position - 1, 0);
    for (qsizetype size = WordWindow;; size *= 4) {
        const Window window = graphemeWindow(line, std::max(line.start, position - size),
                                             std::min(line.end, position + WordContext));
        const std::vector<qsizetype> boundaries = segmentBoundaries(Segment::Word, window.text);
        for (auto it = boundaries.rbegin(); it != boundaries.rend(); ++it) {
            const qsizetype at = window.from + *it;
            if (at >= position)
                continue;
            // The window's start may be a cut; it counts only if it is the line's start or the
            // size limit is reached.
            if (*it == 0)
                break;
            if (!window.text.at(*it).isSpace())
                return at;
        }
        if (window.from == line.start || size >= Reach)
            return window.from;
    }
}

// Looks at most Reach units to each side, so a longer word is cut off there.
void TextBoundaries::wordAt(qsizetype position, qsizetype &start, qsizetype &end) const
{
    const Line line = lineOf(position);
    const Range word = segmentAt(Segment::Word, position, std::max(line.start, position - Reach),
                                 std::min(line.end, position + Reach));
    start = word.start;
    end = word.end;
}

// Finds the segment holding the position, clipped to [from, to) within the line. An empty range
// gives an empty result at the position.
TextBoundaries::Range TextBoundaries::segmentAt(Segment kind, qsizetype position, qsizetype from, qsizetype to) const
{
    const Line line = lineOf(position);
    from = std::clamp(from, line.start, line.end);
    to = std::clamp(to, from, line.end);
    if (from == to)
        return {position, position};
    // A position at the end takes the segment before it: in "foo bar" 7 becomes 6 and gives [4,
    // 7).
    const qsizetype inside = std::clamp(position, from, to - 1);
    for (qsizetype size = SegmentWindow;; size *= 4) {
        // The wanted part is what can be believed, the window adds context around it. With inside
        // = 1000 in a long line and size 256, the wanted part is [744, 1257) and the window is
        // asked for as [680, 1321).
        const qsizetype wantedFrom = std::max(from, inside - size);
        const qsizetype wantedTo = std::min(to, inside + 1 + size);
        const Window window = graphemeWindow(line, std::max(line.start, wantedFrom - SegmentContext),
                                             std::min(line.end, wantedTo + SegmentContext));
        const std::vector<qsizetype> boundaries = segmentBoundaries(kind, window.text);
        const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), inside - window.from);
        // There is a boundary before `after`, because the list starts with 0 and the window starts
        // at or before `inside`.
        const qsizetype start = window.from + *(after - 1);
        const qsizetype end = after == boundaries.end() ? window.from + window.text.size() : window.from + *after;
        // Boundaries outside the wanted part may be where the window was cut.
        const bool startKnown = start >= wantedFrom || wantedFrom == from;
        const bool endKnown = end <= wantedTo || wantedTo == to;
        // A side whose wanted part already reaches the caller's limit needs no more text, since
        // the result is clipped there. In the example above a start at 700 lies before 744, so the
        // next round looks 1024 units to each side.
        if (startKnown && endKnown)
            return {std::max(start, from), std::min(end, to)};
    }
}
