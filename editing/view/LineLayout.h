#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <unordered_map>
#include <vector>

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

    // Drawn in place of the characters that would end a laid-out line.
    QColor markColour;

private:
    QFont m_font;
    QFontMetricsF m_metrics;
    mutable std::vector<float> m_basicAdvances;  // by code unit, below U+10000; negative: not known yet
    mutable std::unordered_map<char32_t, qreal> m_otherAdvances;
};

// One line of the text, laid out in pieces of a few thousand units that meet
// at grapheme boundaries. A piece gets its QTextLayout only when something
// needs it (it is drawn, or a position in it is measured); until then its
// width is estimated from the characters' advances. So a line of megabytes
// costs what is on screen, and an edit lays out again only its own piece.
//
// Characters that would end a laid-out line (U+2028) or draw as nothing
// (U+2029) are shown as a mark one character wide; the caret steps through them.
//
// Positions are columns of the line, without its break; every call that needs
// the text gets the line's current start in the buffer.
class LineLayout
{
public:
    static constexpr qsizetype PieceUnits = 2048;
    // A line up to this long is one piece.
    static constexpr qsizetype LongLineUnits = 4096;

    LineLayout(const LineLayoutStyle &style, const TextBuffer &buffer, qsizetype lineStart, qsizetype length);
    ~LineLayout();

    qsizetype length() const { return m_length; }
    qsizetype pieceCount() const { return qsizetype(m_pieces.size()); }
    qsizetype laidOutPieceCount() const;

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

    // Draws the pieces that meet [fromX, toX) with the line's start at origin,
    // the columns [selectionFrom, selectionTo) in the selected format.
    void draw(QPainter &painter, qsizetype lineStart, QPointF origin, qreal fromX, qreal toX,
              qsizetype selectionFrom, qsizetype selectionTo, const QTextCharFormat &selected);

private:
    struct Piece
    {
        qsizetype start = 0;
        qsizetype length = 0;
        qreal width = 0;
        bool exact = false;
        std::unique_ptr<QTextLayout> layout;
        qreal laidOutAt = 0;  // the piece's x when laid out, which its tab stops follow
    };

    // Pieces, with estimated widths, for the columns [from, to) starting at x.
    void chunk(qsizetype lineStart, qsizetype from, qsizetype to, qreal x, std::vector<Piece> &into) const;
    qreal estimateWidth(const QString &text, qreal x) const;
    // The piece holding a column; a column at a seam belongs to the later piece.
    qsizetype pieceOfColumn(qsizetype column) const;
    qsizetype pieceAtX(qreal x) const;
    qreal pieceX(qsizetype piece) const;
    void updateOffsets() const;
    QTextLayout &laidOut(qsizetype lineStart, qsizetype piece);
    qsizetype preeditPiece() const;
    // The layout cursor of a column of a piece, past the preedit text when it comes first.
    int layoutCursor(qsizetype piece, qsizetype column) const;

    const LineLayoutStyle &m_style;
    const TextBuffer &m_buffer;
    qsizetype m_length = 0;
    std::vector<Piece> m_pieces;
    mutable std::vector<qreal> m_offsets;  // the x each piece starts at; one more for the end
    mutable bool m_offsetsValid = false;

    qsizetype m_preeditColumn = -1;
    QString m_preedit;
    QList<QTextLayout::FormatRange> m_preeditFormats;
};
