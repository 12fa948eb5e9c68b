#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "LineLayoutStyle.h"
#include "LineSeams.h"
#include "WidthSums.h"

class QPainter;
class TextBuffer;

// One line of the text. A line longer than LongLineUnits is laid out in
// pieces of about PieceUnits, cut only where the whole line would lay out
// exactly as its pieces do (LineSeams), each piece after the character whose
// script is in force where it starts. So a line of any length shows the same
// glyphs in the same order, with the same caret positions, as one layout of
// the whole line, while an edit lays out again only its own piece; a stretch
// with no such place (right-to-left text, say) stays one piece. Widths and
// positions add up in Qt's own unit, 1/64 pixel, as one layout adds them.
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

    // Where the pieces the last edit laid out anew start: what lies before
    // them looks as it did.
    qreal editedFrom() const;

    // Draws the pieces that meet [fromX, toX) with the line's start at origin,
    // the columns [selectionFrom, selectionTo) in the selected format. Returns
    // whether measuring pieces before fromX moved what lies after them.
    bool draw(QPainter &painter, qsizetype lineStart, QPointF origin, qreal fromX, qreal toX,
              qsizetype selectionFrom, qsizetype selectionTo, const QTextCharFormat &selected);

private:
    // Widths and positions in 1/64 pixel.
    using Fixed = qint64;

    struct Piece
    {
        qsizetype start = 0;
        qsizetype length = 0;
        // The width of a piece without a tab. One with a tab is as wide as its
        // text before the first tab, then up to that tab's stop, then from
        // there on: only the middle depends on where the piece starts.
        Fixed width = 0;
        Fixed beforeTab = 0;
        Fixed afterTabStop = 0;
        // How far its last glyph reaches past its advance.
        Fixed overhang = 0;
        bool hasTab = false;
        bool exact = false;
        // False for the rest of a line not cut into pieces yet, whose width is an estimate of where it ends.
        bool cut = true;
        // What the text before the piece leaves in force where it starts.
        LineSeams::Context context;
        std::unique_ptr<QTextLayout> layout;
        Fixed laidOutAt = 0;  // the piece's x in the line when laid out, which its tab stops follow
        Fixed contextWidth = 0;  // where the piece's own text starts in its layout
        int contextUnits = 0;
        quint64 lastUse = 0;
    };

    // Cuts the columns [from, to) into pieces appended to `into`, at the
    // seams in `keep` (increasing) where they are still good, and at those in
    // `wanted` however short the pieces, where Qt's runs alone show them
    // safe; `context` is what is in force at `from`. Once the pieces reach
    // `until`, the rest of the line (where `to` is its end) is left in one
    // stretch not cut yet. Returns whether an explicit embedding or isolate
    // is still open at `to`.
    bool cut(qsizetype lineStart, qsizetype from, qsizetype to, const LineSeams::Context &context,
             std::vector<Piece> &into, const std::vector<qsizetype> &keep = {},
             qsizetype until = std::numeric_limits<qsizetype>::max(), const std::vector<qsizetype> &wanted = {}) const;
    // Cuts the rest of the line so far that the pieces reach `column` and well past it.
    void cutTo(qsizetype lineStart, qsizetype column);
    // The same for the pieces that reach x.
    void cutToX(qsizetype lineStart, Fixed x);
    // The estimated width of the columns [from, to) for a piece starting at x.
    Fixed estimateBetween(qsizetype lineStart, qsizetype from, qsizetype to, Fixed x) const;
    // What is in force where the line starts.
    LineSeams::Context lineStartContext() const;
    // Finds the line's first character with a script of its own, from `column` on.
    void findFirstScript(qsizetype lineStart, qsizetype column);
    // What an edit brought that a cut far from it may hang on.
    struct Arrival
    {
        bool turnsDirection = false;
        std::vector<QChar::Script> scripts;
        bool empty = true;
        bool endsInFlag = false;  // a regional indicator
        static Arrival of(const QString &text);
    };
    // Whether an edit at [column, column + removed) changed what a piece
    // after it, or before the line's first script, depends on.
    bool editReaches(const Piece &piece, qsizetype column, qsizetype removed, const Arrival &inserted,
                     bool firstScriptChanged) const;
    void estimate(const QString &text, Piece &piece) const;
    Fixed widthAt(const Piece &piece, Fixed x) const;
    // The piece holding a column; a column at a seam belongs to the later piece.
    qsizetype pieceOfColumn(qsizetype column) const;
    qsizetype pieceAtX(Fixed x) const;
    Fixed pieceX(qsizetype piece) const;
    // Brings the offsets of the pieces up to `upTo` (and the end, past the last) up to date.
    void updateOffsets(qsizetype upTo) const;
    void offsetsChangeAfter(qsizetype piece) const;
    // The piece's width changed: the offsets after it move.
    void widthChanged(qsizetype piece);
    // The steps of edit(). What an edit at [column, column + removed) that
    // brought `inserted` units (`insertedText`) did to the line's first
    // script: whether it changed.
    bool followFirstScript(qsizetype lineStart, qsizetype column, qsizetype removed, qsizetype inserted,
                           const QString &insertedText);
    // The new pieces that the edit left as they were, among the old pieces
    // [first, last], keep what was measured of them. Gives where what is drawn
    // again starts, the first piece not taken over, or -1 when all were.
    qsizetype takeOverMeasured(std::vector<Piece> &replacement, qsizetype first, qsizetype last, qsizetype column,
                               qsizetype editEnd, qsizetype delta);
    // The old pieces [first, last] give way to `replacement`; those after it move by delta.
    void replacePieces(qsizetype first, qsizetype last, std::vector<Piece> &&replacement, qsizetype delta);
    // What the pieces an edit replaced had: how many had a tab, and how many hung on a far column.
    struct Gone
    {
        qsizetype tabs = 0;
        qsizetype far = 0;
    };
    // `count` pieces from `first` on replaced pieces that had `gone`.
    void piecesReplaced(qsizetype first, qsizetype count, Gone gone);
    // Whether the piece's cut hangs on a column farther than LineSeams::Reach before it.
    static bool farReaching(const Piece &piece) { return farReaching(piece.context, piece.start); }
    static bool farReaching(const LineSeams::Context &context, qsizetype start);
    // Whether the flags after an edit at [column, column + removed) that
    // brought `inserted` still pair as they did, from `flagsFrom` on.
    static bool flagsPairAsBefore(qsizetype flagsFrom, qsizetype column, qsizetype removed, const Arrival &inserted);
    // Measures the pieces before `piece` within ExactReach that are still
    // estimated; returns whether any width changed.
    bool measureBefore(qsizetype lineStart, qsizetype piece);
    // Makes the piece's width exact, laying it out unless the same piece was measured before.
    void measure(qsizetype lineStart, qsizetype piece);
    // The character the piece is laid out after.
    char32_t contextOf(const Piece &piece) const;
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
    qsizetype m_farPieces = 0;
    WidthSums m_sums;
    mutable std::vector<Fixed> m_offsets;  // the x each piece starts at; one more for the end
    mutable qsizetype m_offsetsKnown = 0;  // how many of them are up to date
    quint64 m_useCounter = 0;
    qsizetype m_layoutCount = 0;

    // The line's first character with a script of its own, and its column; 0 and -1 when none.
    char32_t m_firstScript = 0;
    qsizetype m_firstScriptAt = -1;

    // The column from which the last edit laid the line out anew.
    qsizetype m_editedFrom = 0;

    qsizetype m_preeditColumn = -1;
    QString m_preedit;
    QList<QTextLayout::FormatRange> m_preeditFormats;
};
