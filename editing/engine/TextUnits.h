#pragma once

#include <QtGlobal>

#include "TextBoundaries.h"

#include <optional>

class TextBuffer;

// The parts of a text a screen reader reads by, around an offset: characters
// (grapheme clusters), words and sentences (ICU's rules for Japanese, as word
// moves use), lines with their break and paragraphs (the same lines without it). Each answer is found in a window of
// bounded size, whatever the length of the text or of its lines: a line,
// sentence or word longer than Reach comes in pieces cut at multiples of
// Reach from its line's start, so that reading piece after piece neither
// repeats nor skips anything.
//
// White space after a word belongs to it, as in Qt's text widgets. Where a
// line holds no word or sentence at or before an offset, the answer is the
// empty range there; before the text's start and after its end, the empty
// range at that end.
class TextUnits
{
public:
    enum class Kind { Character, Word, Sentence, Line, Paragraph };
    using Range = TextBoundaries::Range;
    static constexpr qsizetype Reach = TextBoundaries::Reach;

    explicit TextUnits(const TextBuffer &buffer);

    // Offsets run from 0 to the text's length.
    Range at(Kind kind, qsizetype offset) const;
    Range before(Kind kind, qsizetype offset) const;
    Range after(Kind kind, qsizetype offset) const;

    // The piece of [start, end) that holds `inside`.
    static Range pieceOf(qsizetype start, qsizetype end, qsizetype inside);

private:
    struct Line
    {
        qsizetype start;
        qsizetype end;  // before the line break
        qsizetype next;  // after it
    };
    Line lineOf(qsizetype offset) const;

    Range lineAt(qsizetype offset) const;
    Range paragraphAt(qsizetype offset) const;
    Range segment(Kind kind, const Line &line, qsizetype inside) const;
    bool isItem(Kind kind, const Range &segment) const;
    // The word or sentence holding `offset` or else the last one before it on its line.
    std::optional<Range> itemAtOrBefore(Kind kind, const Line &line, qsizetype offset) const;
    // The first word or sentence that starts at or after `offset` on its line.
    std::optional<Range> itemAtOrAfter(Kind kind, const Line &line, qsizetype offset) const;
    // Where the white space that ends at `end` starts, looking no further back than `limit`.
    qsizetype spaceStart(qsizetype end, qsizetype limit) const;
    // Where the white space that starts at `start` ends, looking no further than `limit`.
    qsizetype spaceEnd(qsizetype start, qsizetype limit) const;

    const TextBuffer &m_buffer;
    TextBoundaries m_boundaries;
};
