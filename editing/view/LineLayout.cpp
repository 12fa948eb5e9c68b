#include "LineLayout.h"

#include "TextBoundaries.h"
#include "TextBuffer.h"

#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

// Same as the tab stop of the text area this view replaced.
constexpr qreal TabStopDistance = 80;
// No wrapping: the width only has to exceed any piece.
constexpr qreal UnboundedWidth = 1e9;
// A remainder shorter than this joins the piece before it.
constexpr qsizetype SmallestPiece = LineLayout::PieceUnits / 4;

// What the layout gets in place of a character it would break the line at, or draw as nothing.
QChar shownAs(QChar c)
{
    if (c == QChar::LineSeparator)
        return QChar(0x21B5);  // ↵
    if (c == QChar::ParagraphSeparator)
        return QChar(0x00B6);  // ¶
    return c;
}

bool isMarked(QChar c)
{
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

qreal nextTabStop(qreal x)
{
    return (std::floor(x / TabStopDistance) + 1) * TabStopDistance;
}

} // namespace

LineLayoutStyle::LineLayoutStyle(const QFont &font)
    : m_font(font)
    , m_metrics(font)
    , m_basicAdvances(0x10000, -1.0f)
{
}

qreal LineLayoutStyle::tabStopDistance() const
{
    return TabStopDistance;
}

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

LineLayout::LineLayout(const LineLayoutStyle &style, const TextBuffer &buffer, qsizetype lineStart, qsizetype length)
    : m_style(style)
    , m_buffer(buffer)
    , m_length(length)
{
    chunk(lineStart, 0, length, 0, m_pieces);
}

LineLayout::~LineLayout() = default;

qsizetype LineLayout::laidOutPieceCount() const
{
    return std::count_if(m_pieces.begin(), m_pieces.end(), [](const Piece &piece) { return piece.layout != nullptr; });
}

// Pieces for the columns [from, to), each ending at a grapheme boundary.
void LineLayout::chunk(qsizetype lineStart, qsizetype from, qsizetype to, qreal x, std::vector<Piece> &into) const
{
    const TextBoundaries boundaries(m_buffer);
    qsizetype start = from;
    do {
        qsizetype end = to;
        if (to - start > PieceUnits + SmallestPiece && m_length > LongLineUnits) {
            end = boundaries.graphemeStart(lineStart + start + PieceUnits) - lineStart;
            if (end <= start)  // one cluster longer than a piece
                end = boundaries.nextGrapheme(lineStart + start + PieceUnits) - lineStart;
        }
        Piece piece;
        piece.start = start;
        piece.length = end - start;
        // A short line is laid out whole as soon as anything asks: no estimate needed.
        if (m_length > LongLineUnits)
            piece.width = estimateWidth(m_buffer.text(lineStart + start, end - start), x);
        x += piece.width;
        into.push_back(std::move(piece));
        start = end;
    } while (start < to);
    m_offsetsValid = false;
}

qreal LineLayout::estimateWidth(const QString &text, qreal x) const
{
    const qreal start = x;
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *const end = p + text.size();
    while (p != end) {
        char32_t c = *p++;
        if (c == u'\t') {
            x = nextTabStop(x);
            continue;
        }
        if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        x += m_style.advance(c);
    }
    return x - start;
}

void LineLayout::updateOffsets() const
{
    if (m_offsetsValid)
        return;
    m_offsets.resize(m_pieces.size() + 1);
    qreal x = 0;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        m_offsets[i] = x;
        x += m_pieces[i].width;
    }
    m_offsets.back() = x;
    m_offsetsValid = true;
}

qreal LineLayout::width() const
{
    updateOffsets();
    return m_offsets.back();
}

qreal LineLayout::pieceX(qsizetype piece) const
{
    updateOffsets();
    return m_offsets[size_t(piece)];
}

qsizetype LineLayout::pieceOfColumn(qsizetype column) const
{
    const auto after = std::upper_bound(m_pieces.begin(), m_pieces.end(), column,
                                        [](qsizetype c, const Piece &piece) { return c < piece.start; });
    return std::max<qsizetype>(0, (after - m_pieces.begin()) - 1);
}

qsizetype LineLayout::pieceAtX(qreal x) const
{
    updateOffsets();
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
    if (piece == preeditPiece() && column > m_preeditColumn)
        cursor += m_preedit.size();
    return int(cursor);
}

QTextLayout &LineLayout::laidOut(qsizetype lineStart, qsizetype index)
{
    Piece &piece = m_pieces[size_t(index)];
    const qreal x = pieceX(index);
    if (piece.layout && (piece.laidOutAt == x || !piece.layout->text().contains(u'\t')))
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

    auto layout = std::make_unique<QTextLayout>(text, m_style.font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // Every line runs left to right; bidi still reorders runs inside it.
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTabStopDistance(TabStopDistance);
    if (x != 0 && text.contains(u'\t')) {
        // Tab stops count from the line's start, not from this piece's.
        const qsizetype tabs = text.count(u'\t');
        const qreal reach = estimateWidth(text, x) + TabStopDistance * (tabs + 1);
        QList<qreal> stops;
        for (qreal stop = nextTabStop(x); stop < x + reach; stop += TabStopDistance)
            stops.append(stop - x);
        option.setTabArray(stops);
    }
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);

    if (index == preeditPiece()) {
        const int column = int(m_preeditColumn - piece.start);
        layout->setPreeditArea(column, m_preedit);
        for (QTextLayout::FormatRange &range : formats) {
            if (range.start >= column)
                range.start += int(m_preedit.size());
        }
        for (const QTextLayout::FormatRange &range : m_preeditFormats)
            formats.append({column + range.start, range.length, range.format});
    }
    layout->setFormats(formats);

    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(UnboundedWidth);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();

    const qreal width = line.isValid() ? line.naturalTextWidth() : 0;
    if (!piece.exact || piece.width != width)
        m_offsetsValid = false;
    piece.width = width;
    piece.exact = true;
    piece.laidOutAt = x;
    piece.layout = std::move(layout);
    return *piece.layout;
}

void LineLayout::edit(qsizetype lineStart, qsizetype column, qsizetype removed, qsizetype inserted)
{
    const qsizetype end = column + removed;
    // An edit at a seam goes to the piece before it, so that text typed at a
    // piece's end stays with it; a seam the edit may have moved into a
    // grapheme is laid anew with the pieces around it.
    qsizetype first = pieceOfColumn(column);
    if (first > 0 && m_pieces[size_t(first)].start == column)
        --first;
    qsizetype last = std::max(first, pieceOfColumn(end));
    if (last + 1 < pieceCount())
        ++last;
    const qsizetype delta = inserted - removed;
    m_length += delta;
    const qsizetype from = m_pieces[size_t(first)].start;
    const qsizetype to = m_pieces[size_t(last)].start + m_pieces[size_t(last)].length + delta;

    std::vector<Piece> replacement;
    chunk(lineStart, from, to, pieceX(first), replacement);
    auto firstIt = m_pieces.begin() + first;
    m_pieces.erase(firstIt, m_pieces.begin() + last + 1);
    for (auto it = m_pieces.begin() + first; it != m_pieces.end(); ++it)
        it->start += delta;
    m_pieces.insert(m_pieces.begin() + first, std::make_move_iterator(replacement.begin()),
                    std::make_move_iterator(replacement.end()));
    if (m_length <= LongLineUnits && m_pieces.size() > 1) {
        // Short again: one piece.
        m_pieces.clear();
        chunk(lineStart, 0, m_length, 0, m_pieces);
    }
    m_offsetsValid = false;
}

void LineLayout::setPreedit(qsizetype column, const QString &text, const QList<QTextLayout::FormatRange> &formats)
{
    clearPreedit();
    m_preeditColumn = std::clamp<qsizetype>(column, 0, m_length);
    m_preedit = text;
    m_preeditFormats = formats;
    Piece &piece = m_pieces[size_t(preeditPiece())];
    piece.layout.reset();
    piece.exact = false;
    m_offsetsValid = false;
}

void LineLayout::clearPreedit()
{
    if (m_preeditColumn < 0)
        return;
    Piece &piece = m_pieces[size_t(preeditPiece())];
    piece.layout.reset();
    piece.exact = false;
    m_preeditColumn = -1;
    m_preedit.clear();
    m_preeditFormats.clear();
    m_offsetsValid = false;
}

qreal LineLayout::xOf(qsizetype lineStart, qsizetype column)
{
    column = std::clamp<qsizetype>(column, 0, m_length);
    qsizetype index = pieceOfColumn(column);
    // The end of the line is measured in the last piece; a seam at the preedit in the one before.
    if (index > 0 && column == m_pieces[size_t(index)].start && index - 1 == preeditPiece())
        --index;
    QTextLayout &layout = laidOut(lineStart, index);
    const qreal x = pieceX(index);
    return layout.lineCount() > 0 ? x + layout.lineAt(0).cursorToX(layoutCursor(index, column)) : x;
}

qreal LineLayout::preeditCursorX(qsizetype lineStart, int cursor)
{
    const qsizetype index = preeditPiece();
    if (index < 0)
        return 0;
    QTextLayout &layout = laidOut(lineStart, index);
    const int at = int(m_preeditColumn - m_pieces[size_t(index)].start) + cursor;
    const qreal x = pieceX(index);
    return layout.lineCount() > 0 ? x + layout.lineAt(0).cursorToX(at) : x;
}

qsizetype LineLayout::columnAt(qsizetype lineStart, qreal x, QTextLine::CursorPosition mode)
{
    // Laying a piece out may move those after it, so look again until the piece holds x.
    qsizetype index = pieceAtX(x);
    for (int attempt = 0; attempt < 4; ++attempt) {
        laidOut(lineStart, index);
        const qsizetype again = pieceAtX(x);
        if (again == index)
            break;
        index = again;
    }
    QTextLayout &layout = laidOut(lineStart, index);
    const Piece &piece = m_pieces[size_t(index)];
    if (layout.lineCount() == 0)
        return piece.start;
    int cursor = layout.lineAt(0).xToCursor(x - pieceX(index), mode);
    if (index == preeditPiece()) {
        const int preeditAt = int(m_preeditColumn - piece.start);
        if (cursor > preeditAt + m_preedit.size())
            cursor -= int(m_preedit.size());
        else if (cursor > preeditAt)
            cursor = preeditAt;
    }
    return piece.start + std::clamp<qsizetype>(cursor, 0, piece.length);
}

void LineLayout::draw(QPainter &painter, qsizetype lineStart, QPointF origin, qreal fromX, qreal toX,
                      qsizetype selectionFrom, qsizetype selectionTo, const QTextCharFormat &selected)
{
    for (qsizetype index = pieceAtX(fromX); index < pieceCount(); ++index) {
        QTextLayout &layout = laidOut(lineStart, index);
        const qreal x = pieceX(index);
        if (x >= toX)
            break;
        const Piece &piece = m_pieces[size_t(index)];
        QList<QTextLayout::FormatRange> selections;
        const qsizetype from = std::max(selectionFrom, piece.start);
        const qsizetype to = std::min(selectionTo, piece.start + piece.length);
        if (from < to) {
            const int start = layoutCursor(index, from);
            selections.append({start, layoutCursor(index, to) - start, selected});
        }
        layout.draw(&painter, origin + QPointF(x, 0), selections);
    }
}
