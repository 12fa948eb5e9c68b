/*
 * Lays out one line of text, however long, as a row of pieces, each with its own QTextLayout made
 * on demand and dropped again when too many are held. The cut into pieces first gives widths
 * estimated from character advances; asking for a caret, a hit or a drawing lays out the pieces
 * concerned and puts measured widths in their place. Piece positions come from a sum tree while no
 * piece has a tab, and otherwise from a lazily extended list of offsets. An edit must reach the
 * buffer first, because cutting and layout read the text from there by the line start the caller
 * passes. The style object holds the font and the advance and shaping caches that cutting relies
 * on.
 */
#include "LineLayout.h"

#include "LineSeams.h"
#include "TextBuffer.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

namespace {

// Same as the tab stop of the text area this view replaced.
constexpr qreal TabStopDistance = 80;
// No wrapping: the width only has to exceed any line.
constexpr qreal UnboundedWidth = 1e9;
// A remainder shorter than this joins the piece before it.
constexpr qsizetype SmallestPiece = LineLayout::PieceUnits / 4;
// Layouts one line holds before the least recently used is dropped; the widths measured from it
// stay.
constexpr qsizetype KeptLayouts = 16;
// Answers about cuts to remember before the whole memory is emptied.
constexpr int ShapingMemory = 65536;

// What the layout gets in place of a character it would break the line at, or draw as nothing.
QChar shownAs(QChar c)
{
    // Each replacement is a single UTF-16 unit like the character it stands for, so indexes into
    // the shown text remain columns of the line.
    if (c == QChar::LineSeparator)
        return QChar(0x21B5);  // ↵
    if (c == QChar::ParagraphSeparator)
        return QChar(0x00B6);  // ¶
    return c;
}

// Must name the same characters as shownAs: the piece layout uses this test to decide what to
// colour and replace.
bool isMarked(QChar c)
{
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString shown(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isMarked(text[i]))
            text[i] = shownAs(text[i]);
    }
    return text;
}

// The stop is strictly past x: 0 gives 80, 79 gives 80, and 80 gives 160, so a tab standing on a
// stop still has width.
qreal nextTabStop(qreal x)
{
    return (std::floor(x / TabStopDistance) + 1) * TabStopDistance;
}

} // namespace

// The probe is laid out with m_font, so the members must be initialised before the body runs. An
// advance of -1 marks a character not measured yet, since 0 is a real width.
LineLayoutStyle::LineLayoutStyle(const QFont &font)
    : m_font(font)
    , m_metrics(font)
    , m_basicAdvances(0x10000, -1.0f)
{
    // The font alone and with the fallback its Japanese text is drawn in.
    const std::unique_ptr<QTextLayout> probe = layOut(QStringLiteral(u"Ag\u65E5\u672C\u8A9E"), 0);
    const QTextLine line = probe->lineAt(0);
    m_baseline = std::max(m_metrics.ascent(), line.ascent());
    const qreal descent = std::max(m_metrics.descent(), line.descent());
    // Rounded up to a whole number so that neither ascent nor descent is cut off, and at least 1
    // even for a font that reports no height.
    m_lineHeight = std::max(1, int(std::ceil(std::max(m_metrics.lineSpacing(), m_baseline + descent + m_metrics.leading()))));
}

qreal LineLayoutStyle::tabStopDistance() const
{
    return TabStopDistance;
}

// Measures a character on first use and answers from a cache afterwards: a flat table below
// U+10000, a hash map above it. The caches are mutable, so even this const call writes to the
// shared style.
qreal LineLayoutStyle::advance(char32_t character) const
{
    if (character < 0x10000) {
        float &known = m_basicAdvances[character];
        // Through a string, so that a character the font lacks is measured in the fallback font.
        if (known < 0)
            known = float(m_metrics.horizontalAdvance(QString(shownAs(QChar(char16_t(character))))));
        return known;
    }
    const auto found = m_otherAdvances.find(character);
    if (found != m_otherAdvances.end())
        return found->second;
    const qreal width = m_metrics.horizontalAdvance(QString::fromUcs4(&character, 1));
    m_otherAdvances.emplace(character, width);
    return width;
}

// Builds a fresh layout holding a single line. It repeats only when the text turns out to run
// beyond the tab stops prepared for it.
std::unique_ptr<QTextLayout> LineLayoutStyle::layOut(const QString &text, qreal x,
                                                     const QList<QTextLayout::FormatRange> &formats) const
{
    const qsizetype tabs = text.count(u'\t');
    // A layout counts tab stops from its own start; a piece that starts at x
    // gets the stops that count from the line's, as many as it reaches.
    const bool shiftedTabs = tabs > 0 && std::fmod(x, TabStopDistance) != 0;
    // One tab starts with a reach of 80 * 3 + 4096 = 4336. The reach doubles until the stops go
    // past the text, because beyond the last listed stop a layout falls back to stops counted from
    // its own start.
    for (qreal reach = TabStopDistance * qreal(tabs + 2) + 4096;; reach *= 2) {
        auto layout = std::make_unique<QTextLayout>(text, m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        // Every line runs left to right; bidi still reorders runs inside it.
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        option.setTabStopDistance(TabStopDistance);
        QList<qreal> stops;
        if (shiftedTabs) {
            // With x = 100 the line's next stops are 160 and 240, which the layout gets as 60 and
            // 140.
            for (qreal stop = nextTabStop(x); stop < x + reach; stop += TabStopDistance)
                stops.append(stop - x);
            option.setTabArray(stops);
        }
        // Without this the natural width would leave out spaces at the end, and the piece after
        // one ending in spaces would start too far left.
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout->setTextOption(option);
        // Keeps the shaping result, so that later measuring and drawing of the same layout need
        // not shape the text again.
        layout->setCacheEnabled(true);
        layout->setFormats(formats);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        if (line.isValid())
            line.setLineWidth(UnboundedWidth);
        layout->endLayout();
        // The stops must go more than one tab distance past the end of the text, so that its last
        // tab surely found a listed one. The list is not empty here, as the reach is far longer
        // than one tab distance.
        if (!shiftedTabs || !line.isValid() || line.naturalTextWidth() + TabStopDistance < stops.back())
            return layout;
    }
}

qreal LineLayoutStyle::lostClickDistance() const
{
    // Farther than any one character reaches but a tab.
    return 3 * m_metrics.height();
}

// Lays the text out whole and in two parts, then compares the glyphs as sorted lists. That takes
// three layouts, hence the memory of earlier answers.
bool LineLayoutStyle::shapesApartAt(const QString &text, qsizetype at) const
{
    // The cut position is appended as one code unit, so the same text cut at two places gets two
    // entries. This holds for positions below 65536.
    QString key = text;
    key.append(QChar(char16_t(at)));
    if (const auto found = m_shapesApart.constFind(key); found != m_shapesApart.constEnd())
        return found.value();

    // Every glyph drawn, with its font and where it stands: layouts merge the
    // runs of one font, so the order of runs says nothing. (Fonts are told
    // apart by equality alone: one found for no script has no family name.)
    using Glyph = std::tuple<qint64, quint32, qsizetype>;
    // Shared by the whole text and both parts, so that equal indexes mean equal fonts when the
    // lists are compared.
    std::vector<QRawFont> fonts;
    const auto fontIndex = [&fonts](const QRawFont &font) {
        const auto found = std::find(fonts.begin(), fonts.end(), font);
        if (found != fonts.end())
            return qsizetype(found - fonts.begin());
        fonts.push_back(font);
        return qsizetype(fonts.size()) - 1;
    };
    // Appends the glyphs of a part as if it started at x and returns the part's width. Positions
    // are rounded to 64ths, 10.25 becoming 656, so that tiny floating-point differences do not
    // count.
    const auto shape = [&](const QString &part, std::vector<Glyph> &into, qreal x) {
        const std::unique_ptr<QTextLayout> layout = layOut(part, 0);
        for (const QGlyphRun &run : layout->glyphRuns()) {
            const qsizetype font = fontIndex(run.rawFont());
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
                into.emplace_back(qRound64((x + positions[i].x()) * 64), glyphs[i], font);
        }
        return layout->lineCount() > 0 ? layout->lineAt(0).naturalTextWidth() : 0;
    };
    std::vector<Glyph> whole;
    const qreal wholeWidth = shape(text, whole, 0);
    std::vector<Glyph> parts;
    const qreal leftWidth = shape(text.left(at), parts, 0);
    // The right part is placed where the left one ends, just as a following piece is placed in the
    // line.
    const qreal partsWidth = leftWidth + shape(text.mid(at), parts, leftWidth);
    std::sort(whole.begin(), whole.end());
    std::sort(parts.begin(), parts.end());
    // The widths are compared as well, because glyph positions say nothing about the advance of
    // the last glyph.
    const bool apart = whole == parts && std::abs(wholeWidth - partsWidth) < 1e-3;

    if (m_shapesApart.size() >= ShapingMemory)
        m_shapesApart.clear();
    m_shapesApart.insert(key, apart);
    return apart;
}

// Keeps references to the style and the buffer, so both must outlive it. No QTextLayout is made
// here: the pieces start with estimated widths.
LineLayout::LineLayout(const LineLayoutStyle &style, const TextBuffer &buffer, qsizetype lineStart, qsizetype length)
    : m_style(style)
    , m_buffer(buffer)
    , m_length(length)
{
    cut(lineStart, 0, length, m_pieces);
    piecesReplaced(0, pieceCount(), 0);
}

LineLayout::~LineLayout() = default;

qsizetype LineLayout::laidOutPieceCount() const
{
    return std::count_if(m_pieces.begin(), m_pieces.end(), [](const Piece &piece) { return piece.layout != nullptr; });
}

std::vector<qsizetype> LineLayout::seams() const
{
    std::vector<qsizetype> seams;
    for (size_t i = 1; i < m_pieces.size(); ++i)
        seams.push_back(m_pieces[i].start);
    return seams;
}

// Walks the range from left to right and ends each piece at a kept seam if one fits, else at the
// first seam at least PieceUnits on, else at the end of the range. Even an empty range yields one
// piece, so a line is never without pieces.
bool LineLayout::cut(qsizetype lineStart, qsizetype from, qsizetype to, std::vector<Piece> &into,
                     const std::vector<qsizetype> &keep) const
{
    const QString text = shown(m_buffer.text(lineStart + from, to - from));
    const qsizetype size = text.size();
    auto kept = std::lower_bound(keep.begin(), keep.end(), from);
    qsizetype start = 0;
    bool directionOpen = false;
    do {
        qsizetype end = size;
        std::optional<LineSeams> seams;
        // With seams everywhere, a line of 1100 units becomes eight pieces of 128 and one of 76.
        // At 896 the remaining 204 units exceed 160 and are cut again; the last 76 are not.
        if (m_length > LongLineUnits && size - start > PieceUnits + SmallestPiece) {
            // A seam the piece had before stays while it is safe and the piece not too long or short.
            while (kept != keep.end() && *kept - from < start + SmallestPiece)
                ++kept;
            // A kept seam may make a piece of up to 256 units, twice the usual length. Keeping it
            // lets the pieces after an edit match the old ones, so that edit can take over their
            // measurements.
            if (kept != keep.end() && *kept - from <= start + 2 * PieceUnits && *kept - from <= size - SmallestPiece) {
                seams.emplace(m_style, text, start);
                if (seams->isSeam(*kept - from))
                    end = *kept - from;
                else
                    seams.reset();
            }
            if (end == size) {
                seams.emplace(m_style, text, start);
                // Tries position after position, so a stretch without a seam grows the piece until
                // one is found or too little would remain.
                for (qsizetype at = start + PieceUnits; at <= size - SmallestPiece; ++at) {
                    if (seams->isSeam(at)) {
                        end = at;
                        break;
                    }
                }
            }
        }
        // Reached for the last piece only, as the loop ends once a piece runs to the end of the
        // range. The scan is finished to learn whether a direction control is still open there.
        if (end == size) {
            if (!seams)
                seams.emplace(m_style, text, start);
            seams->scanTo(end);
            directionOpen = seams->directionOpen();
        }
        Piece piece;
        piece.start = from + start;
        piece.length = end - start;
        estimate(text.mid(start, end - start), piece);
        into.push_back(std::move(piece));
        start = end;
    } while (start < size);
    return directionOpen;
}

// Adds up single-character advances, ignoring kerning and ligatures. With characters 10 wide,
// "ab", tab, "c", tab, "d" gives beforeTab 20 and afterTabStop 90: "c" ends at 10, the second tab
// goes to 80, and "d" ends at 90.
void LineLayout::estimate(const QString &text, Piece &piece) const
{
    const qsizetype firstTab = text.indexOf(u'\t');
    piece.hasTab = firstTab >= 0;
    qreal x = 0;
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *const end = p + text.size();
    const char16_t *const tab = piece.hasTab ? p + firstTab : end;
    while (p != end) {
        if (p == tab) {
            // From the first tab's stop on; stops lie on multiples of the distance from there too.
            piece.beforeTab = x;
            x = 0;
            ++p;
            continue;
        }
        char32_t c = *p++;
        if (c == u'\t') {
            x = nextTabStop(x);
            continue;
        }
        // A surrogate pair is measured as one character; an unpaired surrogate is measured by
        // itself.
        if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        x += m_style.advance(c);
    }
    if (piece.hasTab)
        piece.afterTabStop = x;
    else
        piece.width = x;
    piece.exact = false;
}

// For beforeTab 20 and afterTabStop 90 at x = 100, the first tab runs from 120 to the stop at 160,
// so the width is 160 - 100 + 90 = 150. At another x the same piece may have another width.
qreal LineLayout::widthAt(const Piece &piece, qreal x) const
{
    if (!piece.hasTab)
        return piece.width;
    return nextTabStop(x + piece.beforeTab) - x + piece.afterTabStop;
}

// A changed width leaves the piece's own start valid and spoils those after it. For piece 2,
// offsets 0, 1 and 2 stay, so at most 3 are known; -1 forgets them all.
void LineLayout::offsetsChangeAfter(qsizetype piece) const
{
    m_offsetsKnown = std::min(m_offsetsKnown, piece + 1);
}

void LineLayout::updateOffsets(qsizetype upTo) const
{
    // Only from the first piece whose width changed: an edit costs what lies after it.
    if (m_offsetsKnown > upTo)
        return;
    // One entry more than there are pieces, for the end of the line. The size may have changed
    // with an edit, and width and pieceAtX rely on the last entry being the end.
    m_offsets.resize(m_pieces.size() + 1);
    // Continues from the last valid entry: with 3 known and upTo 5, it starts at offset 2, fills
    // in 3, 4 and 5, and then 6 are known.
    qsizetype i = std::max<qsizetype>(m_offsetsKnown, 1) - 1;
    if (i == 0)
        m_offsets[0] = 0;
    for (; i < upTo; ++i)
        m_offsets[size_t(i + 1)] = m_offsets[size_t(i)] + widthAt(m_pieces[size_t(i)], m_offsets[size_t(i)]);
    m_offsetsKnown = upTo + 1;
}

void LineLayout::widthChanged(qsizetype piece)
{
    // The tree is left stale while a piece has a tab; piecesReplaced builds it anew when the last
    // tab goes.
    if (m_tabPieces == 0)
        m_sums.set(piece, m_pieces[size_t(piece)].width);
    offsetsChangeAfter(piece);
}

// Call it once m_pieces holds the new pieces, since it counts their tabs and reads their widths.
// It also decides whether positions come from the tree or from the offset list.
void LineLayout::piecesReplaced(qsizetype first, qsizetype count, qsizetype tabsGone)
{
    const bool summed = m_tabPieces == 0;
    m_tabPieces += std::count_if(m_pieces.begin() + first, m_pieces.begin() + first + count,
                                 [](const Piece &piece) { return piece.hasTab; })
        - tabsGone;
    offsetsChangeAfter(first - 1);
    if (m_tabPieces > 0)
        return;
    // The tree is rebuilt if it was out of use or the number of pieces changed. Otherwise only the
    // replaced entries are set, which keeps ordinary typing cheap.
    if (!summed || m_sums.size() != pieceCount()) {
        std::vector<qreal> widths;
        widths.reserve(m_pieces.size());
        for (const Piece &piece : m_pieces)
            widths.push_back(piece.width);
        m_sums.assign(widths);
        return;
    }
    for (qsizetype i = first; i < first + count; ++i)
        m_sums.set(i, m_pieces[size_t(i)].width);
}

qreal LineLayout::width() const
{
    if (m_tabPieces == 0)
        return m_sums.total();
    updateOffsets(pieceCount());
    return m_offsets.back();
}

// The answer rests on estimates for the pieces before that are not measured. Callers that need an
// exact place run measureBefore first.
qreal LineLayout::pieceX(qsizetype piece) const
{
    if (m_tabPieces == 0)
        return m_sums.before(piece);
    updateOffsets(piece);
    return m_offsets[size_t(piece)];
}

qsizetype LineLayout::pieceOfColumn(qsizetype column) const
{
    // With pieces starting at 0, 128 and 256, column 128 finds the piece at 256 as the first one
    // after it and so gives piece 1. The column at the end of the line gives the last piece.
    const auto after = std::upper_bound(m_pieces.begin(), m_pieces.end(), column,
                                        [](qsizetype c, const Piece &piece) { return c < piece.start; });
    return std::max<qsizetype>(0, (after - m_pieces.begin()) - 1);
}

qsizetype LineLayout::pieceAtX(qreal x) const
{
    if (m_tabPieces == 0)
        return m_sums.find(x);
    updateOffsets(pieceCount());
    // The end offset is left out of the search, so an x past the line gives the last piece; one
    // before the line is clamped to the first.
    const auto after = std::upper_bound(m_offsets.begin(), m_offsets.end() - 1, x);
    return std::clamp<qsizetype>((after - m_offsets.begin()) - 1, 0, qsizetype(m_pieces.size()) - 1);
}

qsizetype LineLayout::preeditPiece() const
{
    if (m_preeditColumn < 0)
        return -1;
    // Preedit text at a seam belongs to the piece before it, so that it follows the text it extends.
    qsizetype piece = pieceOfColumn(m_preeditColumn);
    if (piece > 0 && m_pieces[size_t(piece)].start == m_preeditColumn)
        --piece;
    return piece;
}

int LineLayout::layoutCursor(qsizetype piece, qsizetype column) const
{
    const Piece &p = m_pieces[size_t(piece)];
    qsizetype cursor = column - p.start;
    // With three units of preedit text at column 5 of the first piece, column 5 stays cursor 5,
    // before that text, while column 6 becomes cursor 9.
    if (piece == preeditPiece() && column > m_preeditColumn)
        cursor += m_preedit.size();
    return int(cursor);
}

// Goes back from the piece and stops at the first one that starts too far away. Pieces once
// measured are passed over even if their layout was dropped, so moving about nearby does not lay
// them out again.
void LineLayout::measureBefore(qsizetype lineStart, qsizetype piece)
{
    const qsizetype reachStart = m_pieces[size_t(piece)].start - ExactReach;
    for (qsizetype i = piece - 1; i >= 0 && m_pieces[size_t(i)].start >= reachStart; --i) {
        if (!m_pieces[size_t(i)].exact)
            laidOut(lineStart, i);
    }
}

// Returns the piece's layout, making it if needed and replacing the estimated width with the
// measured one. The reference lasts only until the layout is dropped, which a later call for
// another piece may do.
QTextLayout &LineLayout::laidOut(qsizetype lineStart, qsizetype index)
{
    Piece &piece = m_pieces[size_t(index)];
    piece.lastUse = ++m_useCounter;
    const qreal x = pieceX(index);
    // A piece without a tab looks the same wherever it starts. One with a tab must be laid out
    // again when it has moved, because its stops are fixed to the line.
    if (piece.layout && (!piece.hasTab || piece.laidOutAt == x))
        return *piece.layout;

    QString text = m_buffer.text(lineStart + piece.start, piece.length);
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat mark;
    mark.setForeground(m_style.markColour);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isMarked(text[i])) {
            formats.append({int(i), 1, mark});
            text[i] = shownAs(text[i]);
        }
    }
    // Looked up before the preedit text goes in, so that a tab inside that text is not taken for
    // the piece's own.
    const qsizetype firstTab = text.indexOf(u'\t');
    const bool hasPreedit = index == preeditPiece();
    if (hasPreedit) {
        const int column = int(m_preeditColumn - piece.start);
        text.insert(column, m_preedit);
        // The marks' ranges were recorded without the preedit text, so those at or after the
        // insertion move right by its length.
        for (QTextLayout::FormatRange &range : formats) {
            if (range.start >= column)
                range.start += int(m_preedit.size());
        }
        for (const QTextLayout::FormatRange &range : m_preeditFormats)
            formats.append({column + range.start, range.length, range.format});
    }

    if (!piece.layout)
        ++m_layoutCount;
    piece.layout = m_style.layOut(text, x, formats);
    piece.laidOutAt = x;
    const QTextLine line = piece.layout->lineAt(0);
    // Must be read before the fields below are overwritten: it is the width the current offsets
    // were built on.
    const qreal before = widthAt(piece, x);
    if (piece.hasTab) {
        const int tab = layoutCursor(index, piece.start + firstTab);
        piece.beforeTab = line.cursorToX(tab);
        piece.afterTabStop = line.naturalTextWidth() - line.cursorToX(tab + 1);
    } else {
        piece.width = line.naturalTextWidth();
    }
    piece.exact = true;
    // When an estimate proves exact, the offsets of later pieces stay valid and nothing needs
    // summing again.
    if (widthAt(piece, x) != before)
        widthChanged(index);
    if (m_layoutCount > KeptLayouts)
        forgetLeastUsedLayout();
    return *piece.layout;
}

void LineLayout::forgetLeastUsedLayout()
{
    Piece *oldest = nullptr;
    for (Piece &piece : m_pieces) {
        if (piece.layout && (oldest == nullptr || piece.lastUse < oldest->lastUse))
            oldest = &piece;
    }
    // The piece just asked for carries the current counter value. It must stay, because laidOut is
    // about to return a reference to its layout.
    if (oldest != nullptr && oldest->lastUse != m_useCounter) {
        // Only the layout goes. The measured width and the exact flag remain, so positions do not
        // change.
        oldest->layout.reset();
        --m_layoutCount;
    }
}

// Expects the buffer to hold the new text already, while m_pieces still has the old columns. It
// cuts the touched stretch again, takes over measurements of unchanged pieces, and then shifts
// everything after it.
void LineLayout::edit(qsizetype lineStart, qsizetype column, qsizetype removed, qsizetype inserted)
{
    const qsizetype end = column + removed;
    // The pieces the edit touches, and those across a seam near enough to it
    // that the edit may have made the seam unsafe.
    qsizetype first = pieceOfColumn(column);
    while (first > 0 && column - m_pieces[size_t(first)].start < LineSeams::Reach)
        --first;
    qsizetype last = std::max(first, pieceOfColumn(end));
    while (last + 1 < pieceCount() && m_pieces[size_t(last)].start + m_pieces[size_t(last)].length - end < LineSeams::Reach)
        ++last;
    const qsizetype delta = inserted - removed;
    // Updated before any cutting, because cut decides by the new length whether the line is long
    // enough to be split.
    m_length += delta;
    if (m_preeditColumn >= 0) {
        // With the preedit at 10, replacing columns 4 to 8 by one unit moves it to 7. If its place
        // was itself removed, it falls back to the start of the edit; an insertion exactly at its
        // column pushes it right.
        if (m_preeditColumn >= end)
            m_preeditColumn += delta;
        else if (m_preeditColumn > column)
            m_preeditColumn = column;
    }

    // The start lies at or before the edit and is the same in old and new columns; the end lies at
    // or after it and has to be shifted by delta.
    const qsizetype from = m_pieces[size_t(first)].start;
    const qsizetype to = m_pieces[size_t(last)].start + m_pieces[size_t(last)].length + delta;
    // The seams inside, where they are now, for the cut to keep where it can.
    std::vector<qsizetype> keep;
    // Seams strictly inside the removed text are gone. The others are passed on in new columns,
    // which is what cut expects.
    for (qsizetype i = first + 1; i <= last; ++i) {
        const qsizetype seam = m_pieces[size_t(i)].start;
        if (seam <= column)
            keep.push_back(seam);
        else if (seam >= end)
            keep.push_back(seam + delta);
    }
    std::vector<Piece> replacement;
    // A line that shrinks to 1024 units or fewer becomes one piece again, so all the old pieces
    // are replaced.
    if (m_length <= LongLineUnits) {
        first = 0;
        last = pieceCount() - 1;
        cut(lineStart, 0, m_length, replacement);
    } else if (cut(lineStart, from, to, replacement, keep)) {
        // An embedding or isolate the edit opened runs on past the pieces it
        // touched, over seams that were safe without it: the rest is cut anew.
        replacement.clear();
        last = pieceCount() - 1;
        cut(lineStart, from, m_length, replacement);
    }
    // Pieces the edit left as they were keep what was measured of them.
    const qsizetype editEnd = column + inserted;
    for (Piece &piece : replacement) {
        const bool before = piece.start + piece.length <= column;
        const bool after = piece.start >= editEnd;
        if (!before && !after)
            continue;
        const qsizetype oldStart = after ? piece.start - delta : piece.start;
        for (qsizetype i = first; i <= last; ++i) {
            Piece &old = m_pieces[size_t(i)];
            // Outside the edit the text has not changed, so the same old start and length mean the
            // same text.
            if (old.start == oldStart && old.length == piece.length) {
                piece = std::move(old);
                piece.start = after ? oldStart + delta : oldStart;
                old.start = -1;  // taken
                break;
            }
        }
    }
    // Layouts not taken over go with their pieces.
    qsizetype tabsGone = 0;
    // Moving a piece out empties its layout pointer but leaves hasTab as it was. So a layout taken
    // over stays in m_layoutCount, while its tab is counted as gone here and as new in
    // piecesReplaced.
    for (qsizetype i = first; i <= last; ++i) {
        if (m_pieces[size_t(i)].layout)
            --m_layoutCount;
        tabsGone += m_pieces[size_t(i)].hasTab;
    }
    const qsizetype removedPieces = last - first + 1;
    const qsizetype common = std::min<qsizetype>(removedPieces, qsizetype(replacement.size()));
    // Old slots are overwritten first and only the difference is inserted or erased: five pieces
    // for three overwrite three and insert two.
    std::move(replacement.begin(), replacement.begin() + common, m_pieces.begin() + first);
    if (qsizetype(replacement.size()) > removedPieces)
        m_pieces.insert(m_pieces.begin() + first + common, std::make_move_iterator(replacement.begin() + common),
                        std::make_move_iterator(replacement.end()));
    else
        m_pieces.erase(m_pieces.begin() + first + common, m_pieces.begin() + last + 1);
    // The replacement already has new columns; only the untouched pieces behind it still need the
    // shift.
    for (auto it = m_pieces.begin() + first + qsizetype(replacement.size()); it != m_pieces.end(); ++it)
        it->start += delta;
    piecesReplaced(first, qsizetype(replacement.size()), tabsGone);
}

void LineLayout::setPreedit(qsizetype column, const QString &text, const QList<QTextLayout::FormatRange> &formats)
{
    // The piece that showed the former preedit text must lose its layout too, and it may not be
    // the one that gets the new text.
    clearPreedit();
    m_preeditColumn = std::clamp<qsizetype>(column, 0, m_length);
    m_preedit = text;
    m_preeditFormats = formats;
    forgetLayout(preeditPiece());
}

void LineLayout::clearPreedit()
{
    if (m_preeditColumn < 0)
        return;
    // Must be found before the column is reset, after which preeditPiece answers -1.
    const qsizetype index = preeditPiece();
    m_preeditColumn = -1;
    m_preedit.clear();
    m_preeditFormats.clear();
    forgetLayout(index);
}

void LineLayout::forgetLayout(qsizetype index)
{
    // Measured again, with or without the preedit text, when next used.
    Piece &piece = m_pieces[size_t(index)];
    if (piece.layout)
        --m_layoutCount;
    piece.layout.reset();
    // Makes measureBefore lay the piece out again, since its width may have included the preedit
    // text. Until then the old width serves as the estimate.
    piece.exact = false;
    offsetsChangeAfter(index);
}

qreal LineLayout::xOf(qsizetype lineStart, qsizetype column)
{
    column = std::clamp<qsizetype>(column, 0, m_length);
    qsizetype index = pieceOfColumn(column);
    // The end of the line is measured in the last piece; a seam at the preedit in the one before.
    if (index > 0 && column == m_pieces[size_t(index)].start && index - 1 == preeditPiece())
        --index;
    measureBefore(lineStart, index);
    QTextLayout &layout = laidOut(lineStart, index);
    if (layout.lineCount() == 0)
        return pieceX(index);
    return layout.lineAt(0).cursorToX(layoutCursor(index, column)) + pieceX(index);
}

qreal LineLayout::preeditCursorX(qsizetype lineStart, int cursor)
{
    const qsizetype index = preeditPiece();
    if (index < 0)
        return 0;
    // Unlike a column, the cursor here counts units within the preedit text, so it is added to the
    // place where that text starts.
    measureBefore(lineStart, index);
    QTextLayout &layout = laidOut(lineStart, index);
    const int at = int(m_preeditColumn - m_pieces[size_t(index)].start) + cursor;
    if (layout.lineCount() == 0)
        return pieceX(index);
    return layout.lineAt(0).cursorToX(at) + pieceX(index);
}

qsizetype LineLayout::columnAt(qsizetype lineStart, qreal x, QTextLine::CursorPosition mode)
{
    // Measuring pieces may move those after them, so look again until the piece holds x.
    qsizetype index = pieceAtX(x);
    // Each round puts exact widths in place of estimates, so the piece found normally settles
    // soon; the limit bounds the work if it does not.
    for (int attempt = 0; attempt < 4; ++attempt) {
        measureBefore(lineStart, index);
        laidOut(lineStart, index);
        const qsizetype again = pieceAtX(x);
        if (again == index)
            break;
        index = again;
    }
    // The last round may have moved on to a piece that was not laid out yet.
    QTextLayout &layout = laidOut(lineStart, index);
    const Piece &piece = m_pieces[size_t(index)];
    if (layout.lineCount() == 0)
        return piece.start;
    const QTextLine line = layout.lineAt(0);
    const qreal localX = x - pieceX(index);
    int cursor = line.xToCursor(localX, mode);
    // A click outside the text is rightly far from the nearest caret position, so only hits within
    // it are checked for having gone astray.
    const bool onTheLine = localX >= 0 && localX < line.naturalTextWidth();
    if (onTheLine && std::abs(line.cursorToX(cursor) - localX) > m_style.lostClickDistance()) {
        // Qt sends some clicks on characters its fonts lack (emoji
        // sequences) to the end; take the nearest boundary instead.
        qreal nearest = std::numeric_limits<qreal>::max();
        for (int at = 0; at <= layout.text().size(); at = layout.nextCursorPosition(at)) {
            const qreal distance = std::abs(line.cursorToX(at) - localX);
            if (distance < nearest) {
                nearest = distance;
                cursor = at;
            }
            // At the end nextCursorPosition returns the same position, so without this the loop
            // would not finish.
            if (at == layout.text().size())
                break;
        }
    }
    // Back from layout cursor to column: with three units of preedit text at 5, cursors 6 to 8
    // give column 5, and cursor 9 gives column 6.
    if (index == preeditPiece()) {
        const int preeditAt = int(m_preeditColumn - piece.start);
        if (cursor > preeditAt + m_preedit.size())
            cursor -= int(m_preedit.size());
        else if (cursor > preeditAt)
            cursor = preeditAt;
    }
    return piece.start + std::clamp<qsizetype>(cursor, 0, piece.length);
}

std::pair<qreal, qreal> LineLayout::characterExtent(qsizetype lineStart, qsizetype column)
{
    // The end of the line has no character, so it is taken as the last one; an empty line gives
    // column 0.
    column = std::clamp<qsizetype>(column, 0, std::max<qsizetype>(0, m_length - 1));
    const qsizetype index = pieceOfColumn(column);
    measureBefore(lineStart, index);
    QTextLayout &layout = laidOut(lineStart, index);
    const qreal x = pieceX(index);
    // The glyphs drawn for the character, wherever bidi put them.
    qreal left = std::numeric_limits<qreal>::max();
    qreal right = std::numeric_limits<qreal>::lowest();
    const int cursor = layoutCursor(index, column);
    for (const QGlyphRun &run : layout.glyphRuns(cursor, 1)) {
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(run.glyphIndexes());
        for (qsizetype i = 0; i < positions.size() && i < advances.size(); ++i) {
            left = std::min(left, positions[i].x());
            right = std::max(right, positions[i].x() + advances[i].x());
        }
    }
    // Still the starting values, so no glyph was drawn for the character. The result is an empty
    // extent at its caret position.
    if (left > right) {
        const qreal at = layout.lineCount() > 0 ? layout.lineAt(0).cursorToX(cursor) : 0;
        return {x + at, x + at};
    }
    return {x + left, x + right};
}

void LineLayout::draw(QPainter &painter, qsizetype lineStart, QPointF origin, qreal fromX, qreal toX,
                      qsizetype selectionFrom, qsizetype selectionTo, const QTextCharFormat &selected)
{
    qsizetype first = pieceAtX(fromX);
    measureBefore(lineStart, first);
    // Measuring the pieces before may have moved this one, so the first piece to draw is looked up
    // again.
    first = pieceAtX(fromX);
    // The position is asked for anew at each step, because laying out one piece may shift those
    // after it.
    for (qsizetype index = first; index < pieceCount() && pieceX(index) < toX; ++index) {
        QTextLayout &layout = laidOut(lineStart, index);
        const Piece &piece = m_pieces[size_t(index)];
        QList<QTextLayout::FormatRange> selections;
        const qsizetype from = std::max(selectionFrom, piece.start);
        const qsizetype to = std::min(selectionTo, piece.start + piece.length);
        // The selection is clipped to the piece, and a piece outside it gets none.
        if (from < to) {
            const int start = layoutCursor(index, from);
            selections.append({start, layoutCursor(index, to) - start, selected});
        }
        // Each piece on the line's baseline, whatever fonts it falls back to.
        const qreal shift = m_style.baseline() - layout.lineAt(0).ascent();
        layout.draw(&painter, origin + QPointF(pieceX(index), shift), selections);
    }
}
