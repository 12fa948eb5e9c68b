#pragma once

#include <QtGlobal>

class TextBuffer;

// Grapheme and word boundaries in a text, found in a window around the
// position so that the cost does not grow with the length of a line. A line
// break is a boundary of both kinds. Words follow ICU's word boundaries for
// Japanese, whose dictionary keeps a run of kanji or kana together.
class TextBoundaries
{
public:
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

private:
    struct Line
    {
        qsizetype start;
        qsizetype end;  // before the line break
    };
    Line lineOf(qsizetype position) const;

    const TextBuffer &m_buffer;
};
