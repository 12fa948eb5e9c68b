#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "WidthSums.h"

class QPainter;
class TextBuffer;

// What laying out a line depends on besides its text. One for the whole view.
class LineLayoutStyle
{
public:
    explicit LineLayoutStyle(const QFont &font);

    const QFont &font() const { return m_font; }
    qreal tabStopDistance() const;
    // The advance of one character alone: enough to estimate the width of
    // text that is not laid out yet.
    qreal advance(char32_t character) const;
    // Whether the text gives the same glyphs and advances laid out whole as
    // laid out in two, cut at `at`: no kerning, ligature or other shaping
    // reaches across the cut. Remembered for each text asked about.
    bool shapesApartAt(const QString &text, qsizetype at) const;
    // A hit this far from the caret position it found went astray.
    qreal lostClickDistance() const;
    // Every line's height and the baseline of all its text, room enough for
    // Latin and Japanese text alike; a line's fallback fonts never move it.
    int lineHeight() const { return m_lineHeight; }
    qreal baseline() const { return m_baseline; }
    // A layout of shown text on one unbounded line, as every line is laid
    // out, for text that starts at x in its line.
    std::unique_ptr<QTextLayout> layOut(const QString &text, qreal x,
                                        const QList<QTextLayout::FormatRange> &formats = {}) const;

    // Drawn in place of the characters that would end a laid-out line.
    QColor markColour;

private:
    QFont m_font;
    QFontMetricsF m_metrics;
    qreal m_baseline = 0;
    int m_lineHeight = 1;
    mutable std::vector<float> m_basicAdvances;  // by code unit, below U+10000; negative: not known yet
    mutable std::unordered_map<char32_t, qreal> m_otherAdvances;
    mutable QHash<QString, bool> m_shapesApart;
};

// One line of the text. A line longer than LongLineUnits is laid out in
// pieces of about PieceUnits, cut only where the whole line would lay out
// exactly as its pieces do: between two strong left-to-right letters, outside
// any explicit embedding or isolate, at a grapheme boundary, and where
// shaping joins nothing across the cut. So a line of any length shows the
// same glyphs in the same order, with the same caret positions, as one layout
// of the whole line, while an edit lays out again only its own piece; a
// stretch with no such place (right-to-left text, say) stays one piece.
//
// A piece gets its QTextLayout only when something needs it (it is drawn, or
// a position in it is measured); until then its width is estimated from the
// characters' advances. Positions are measured exactly within ExactReach of
// the piece that holds them, so a line of megabytes costs what is around the
// caret and the screen.
//
// Characters that would end a laid-out line (U+2028) or draw as nothing
// (U+2029) are shown as a mark one character wide; the caret steps through them.
//
// Positions are columns of the line, without its break; every call that needs
// the text gets the line's current start in the buffer.
class LineLayout
{
public:
    static constexpr qsizetype PieceUnits = 128;
    // A line up to this long is one piece.
    static constexpr qsizetype LongLineUnits = 1024;
    static constexpr qsizetype ExactReach = 64 * 1024;

    LineLayout(const LineLayoutStyle &style, const TextBuffer &buffer, qsizetype lineStart, qsizetype length);
    ~LineLayout();

    qsizetype length() const { return m_length; }
    qsizetype pieceCount() const { return qsizetype(m_pieces.size()); }
    qsizetype laidOutPieceCount() const;
    // Where the pieces start, after the first.
    std::vector<qsizetype> seams() const;

    // An edit inside the line: the units [column, column + removed) were
    // replaced by `inserted` units, and no line break came or went.
    void edit(qsizetype lineStart, qsizetype column, qsizetype removed, qsizetype inserted);

    // Input-method text shown at column, before the text there.
    void setPreedit(qsizetype column, const QString &text, const QList<QTextLayout::FormatRange> &formats);
    void clearPreedit();

    // The width of the whole line, estimated where it is not laid out.
    qreal width() const;
    // The caret's x before a column, from the line's start.
    qreal xOf(qsizetype lineStart, qsizetype column);
    // The caret's x at a cursor position inside the preedit text.
    qreal preeditCursorX(qsizetype lineStart, int cursor);
    // The column at x; with CursorOnCharacter the one whose glyph holds x.
    qsizetype columnAt(qsizetype lineStart, qreal x, QTextLine::CursorPosition mode);
    // Where the character at a column is drawn, from its left edge to its right.
    std::pair<qreal, qreal> characterExtent(qsizetype lineStart, qsizetype column);

    // Draws the pieces that meet [fromX, toX) with the line's start at origin,
    // the columns [selectionFrom, selectionTo) in the selected format.
    void draw(QPainter &painter, qsizetype lineStart, QPointF origin, qreal fromX, qreal toX,
              qsizetype selectionFrom, qsizetype selectionTo, const QTextCharFormat &selected);

private:
    struct Piece
    {
        qsizetype start = 0;
        qsizetype length = 0;
        // The width of a piece without a tab. One with a tab is as wide as its
        // text before the first tab, then up to that tab's stop, then from
        // there on: only the middle depends on where the piece starts.
        qreal width = 0;
        qreal beforeTab = 0;
        qreal afterTabStop = 0;
        bool hasTab = false;
        bool exact = false;
        std::unique_ptr<QTextLayout> layout;
        qreal laidOutAt = 0;  // the piece's x in the line when laid out, which its tab stops follow
        quint64 lastUse = 0;
    };

    // Cuts the columns [from, to) into pieces appended to `into`, at the
    // seams in `keep` (increasing) where they are still good. Returns
    // whether an explicit embedding or isolate is still open at `to`.
    bool cut(qsizetype lineStart, qsizetype from, qsizetype to, std::vector<Piece> &into,
             const std::vector<qsizetype> &keep = {}) const;
    void estimate(const QString &text, Piece &piece) const;
    qreal widthAt(const Piece &piece, qreal x) const;
    // The piece holding a column; a column at a seam belongs to the later piece.
    qsizetype pieceOfColumn(qsizetype column) const;
    qsizetype pieceAtX(qreal x) const;
    qreal pieceX(qsizetype piece) const;
    // Brings the offsets of the pieces up to `upTo` (and the end, past the last) up to date.
    void updateOffsets(qsizetype upTo) const;
    void offsetsChangeAfter(qsizetype piece) const;
    // The piece's width changed: the offsets after it move.
    void widthChanged(qsizetype piece);
    // `count` pieces from `first` on replaced pieces of which `tabsGone` had a tab.
    void piecesReplaced(qsizetype first, qsizetype count, qsizetype tabsGone);
    // Lays out the pieces before `piece` within ExactReach that are still estimated.
    void measureBefore(qsizetype lineStart, qsizetype piece);
    QTextLayout &laidOut(qsizetype lineStart, qsizetype piece);
    void forgetLeastUsedLayout();
    void forgetLayout(qsizetype piece);
    qsizetype preeditPiece() const;
    // The layout cursor of a column of a piece, past the preedit text when it comes first.
    int layoutCursor(qsizetype piece, qsizetype column) const;

    const LineLayoutStyle &m_style;
    const TextBuffer &m_buffer;
    qsizetype m_length = 0;
    std::vector<Piece> m_pieces;
    // Where the pieces start: summed in a tree while no piece has a tab, else
    // one after the other, since a tab's width depends on where it stands.
    qsizetype m_tabPieces = 0;
    WidthSums m_sums;
    mutable std::vector<qreal> m_offsets;  // the x each piece starts at; one more for the end
    mutable qsizetype m_offsetsKnown = 0;  // how many of them are up to date
    quint64 m_useCounter = 0;
    qsizetype m_layoutCount = 0;

    qsizetype m_preeditColumn = -1;
    QString m_preedit;
    QList<QTextLayout::FormatRange> m_preeditFormats;
};
