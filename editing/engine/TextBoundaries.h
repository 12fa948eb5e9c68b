#pragma once

#include <QString>
#include <QtGlobal>

class TextBuffer;

// Grapheme, word and sentence boundaries in a text, found in a window around
// the position so that the cost does not grow with the length of a line. A
// line break is a boundary of every kind. Words follow ICU's word boundaries
// for Japanese, whose dictionary keeps a run of kanji or kana together, and
// never split a grapheme. No window grows past `Reach` units from the
// position: a cluster, word or sentence longer than that is cut there.
class TextBoundaries
{
public:
    static constexpr qsizetype Reach = qsizetype(1) << 16;

    enum class Segment { Word, Sentence };
    struct Range
    {
        qsizetype start = 0;
        qsizetype end = 0;
    };

    explicit TextBoundaries(const TextBuffer &buffer);

    bool isGraphemeBoundary(qsizetype position) const;
    // The boundary at or before the position.
    qsizetype graphemeStart(qsizetype position) const;
    qsizetype nextGrapheme(qsizetype position) const;
    qsizetype previousGrapheme(qsizetype position) const;

    // Word moves stop at word boundaries that white space does not follow;
    // at a line's end or start they step over the line break.
    qsizetype nextWord(qsizetype position) const;
    qsizetype previousWord(qsizetype position) const;
    // The word (or run of white space or punctuation) around a position, as [start, end).
    void wordAt(qsizetype position, qsizetype &start, qsizetype &end) const;

    // The word (as above) or sentence holding `position`, looked for only in
    // [from, to), a part of one line that holds the position; a segment that
    // runs on past either end is cut there.
    Range segmentAt(Segment kind, qsizetype position, qsizetype from, qsizetype to) const;

private:
    struct Line
    {
        qsizetype start;
        qsizetype end;  // before the line break
    };
    Line lineOf(qsizetype position) const;

    // The text of [from, to) of a line, with `from` first moved back to a
    // grapheme boundary at or before it that nothing before can move, so that
    // boundaries found in the text are the text's own.
    struct Window
    {
        qsizetype from;
        QString text;
    };
    Window graphemeWindow(const Line &line, qsizetype from, qsizetype to) const;

    const TextBuffer &m_buffer;
};
