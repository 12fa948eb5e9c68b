#include "TextBoundaries.h"

#include "TextBuffer.h"

#include <QTextBoundaryFinder>

#include <unicode/ubrk.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Units looked at on each side of a position; a window grows while a cluster
// or word runs on past its edge.
constexpr qsizetype GraphemeContext = 128;
constexpr qsizetype WordWindow = 1024;
constexpr qsizetype WordContext = 64;
constexpr qsizetype LongestWord = qsizetype(1) << 16;

struct BreakIteratorCloser
{
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};

UBreakIterator *wordIterator()
{
    thread_local const std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator *opened = ubrk_open(UBRK_WORD, "ja", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(U_SUCCESS(status) ? opened : nullptr);
    }();
    return iterator.get();
}

// Every word boundary of the text, 0 and its length included.
std::vector<qsizetype> wordBoundaries(const QString &text)
{
    std::vector<qsizetype> boundaries;
    UBreakIterator *iterator = wordIterator();
    UErrorCode status = U_ZERO_ERROR;
    if (iterator != nullptr)
        ubrk_setText(iterator, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    if (iterator != nullptr && U_SUCCESS(status)) {
        for (int32_t at = ubrk_first(iterator); at != UBRK_DONE; at = ubrk_next(iterator))
            boundaries.push_back(at);
    } else {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
        for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
            boundaries.push_back(at);
    }
    return boundaries;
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

bool TextBoundaries::isGraphemeBoundary(qsizetype position) const
{
    const Line line = lineOf(position);
    if (position <= line.start || position >= line.end)
        return true;
    const qsizetype from = std::max(line.start, position - GraphemeContext);
    const qsizetype to = std::min(line.end, position + GraphemeContext);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_buffer.text(from, to - from));
    finder.setPosition(position - from);
    return finder.isAtBoundary();
}

qsizetype TextBoundaries::graphemeStart(qsizetype position) const
{
    return isGraphemeBoundary(position) ? position : previousGrapheme(position);
}

qsizetype TextBoundaries::nextGrapheme(qsizetype position) const
{
    const Line line = lineOf(position);
    if (position >= line.end)
        return std::min(position + 1, m_buffer.length());
    for (qsizetype size = GraphemeContext;; size *= 2) {
        const qsizetype from = std::max(line.start, position - GraphemeContext);
        const qsizetype to = std::min(line.end, position + size);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_buffer.text(from, to - from));
        finder.setPosition(position - from);
        const qsizetype next = finder.toNextBoundary();
        if (to == line.end)
            return next < 0 ? line.end : from + next;
        // A boundary at the window's edge may only be where the window was cut.
        if (next >= 0 && from + next < to)
            return from + next;
    }
}

qsizetype TextBoundaries::previousGrapheme(qsizetype position) const
{
    const Line line = lineOf(position);
    if (position <= line.start)
        return std::max<qsizetype>(position - 1, 0);
    for (qsizetype size = GraphemeContext;; size *= 2) {
        const qsizetype from = std::max(line.start, position - size);
        const qsizetype to = std::min(line.end, position + GraphemeContext);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_buffer.text(from, to - from));
        finder.setPosition(position - from);
        const qsizetype previous = finder.toPreviousBoundary();
        if (from == line.start)
            return from + std::max<qsizetype>(previous, 0);
        if (previous > 0)
            return from + previous;
    }
}

qsizetype TextBoundaries::nextWord(qsizetype position) const
{
    const Line line = lineOf(position);
    if (position >= line.end)
        return std::min(position + 1, m_buffer.length());
    for (qsizetype size = WordWindow;; size *= 4) {
        const qsizetype from = std::max(line.start, position - WordContext);
        const qsizetype to = std::min(line.end, position + size);
        const QString text = m_buffer.text(from, to - from);
        for (const qsizetype boundary : wordBoundaries(text)) {
            const qsizetype at = from + boundary;
            if (at <= position)
                continue;
            if (at == to)
                break;
            if (!text.at(boundary).isSpace())
                return at;
        }
        if (to == line.end || size >= LongestWord)
            return to;
    }
}

qsizetype TextBoundaries::previousWord(qsizetype position) const
{
    const Line line = lineOf(position);
    if (position <= line.start)
        return std::max<qsizetype>(position - 1, 0);
    for (qsizetype size = WordWindow;; size *= 4) {
        const qsizetype from = std::max(line.start, position - size);
        const qsizetype to = std::min(line.end, position + WordContext);
        const QString text = m_buffer.text(from, to - from);
        const std::vector<qsizetype> boundaries = wordBoundaries(text);
        for (auto it = boundaries.rbegin(); it != boundaries.rend(); ++it) {
            const qsizetype at = from + *it;
            if (at >= position)
                continue;
            if (*it == 0)
                break;
            if (!text.at(*it).isSpace())
                return at;
        }
        if (from == line.start || size >= LongestWord)
            return from;
    }
}

void TextBoundaries::wordAt(qsizetype position, qsizetype &start, qsizetype &end) const
{
    const Line line = lineOf(position);
    start = end = position;
    if (line.end == line.start)
        return;
    const qsizetype inside = std::min(position, line.end - 1);
    const qsizetype from = std::max(line.start, inside - WordWindow);
    const qsizetype to = std::min(line.end, inside + WordWindow);
    const std::vector<qsizetype> boundaries = wordBoundaries(m_buffer.text(from, to - from));
    const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), inside - from);
    start = from + *(after - 1);
    end = after == boundaries.end() ? to : from + *after;
}
