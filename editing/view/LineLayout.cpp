#include "LineLayout.h"

#include "TextBuffer.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// A remainder shorter than this joins the piece before it.
constexpr qsizetype SmallestPiece = LineLayout::PieceUnits / 4;
constexpr qsizetype KeptLayouts = 16;
// How much of the line is read at a time when looking for its first script.
constexpr qsizetype ScriptSearchStep = 4096;
// How far past what is needed a line is cut, and read at a time when cutting it.
constexpr qsizetype CutAhead = 2048;
constexpr qsizetype CutWindow = 4096;

qint64 toFixed(qreal x)
{
    return qRound64(x * 64);
}

qreal toReal(qint64 x)
{
    return qreal(x) / 64;
}

QString shown(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (LineLayoutStyle::isMarked(text[i]))
            text[i] = LineLayoutStyle::shownAs(text[i]);
    }
    return text;
}

qint64 nextTabStop(qint64 x, const LineLayoutStyle &style)
{
    const qint64 distance = toFixed(style.tabStopDistance());
    return (x / distance + 1) * distance;
}

// Qt lays out some characters at a far greater cost than Latin letters:
// colour emoji are decoded anew at each layout, and ideographs and kana are
// looked up in the fallback fonts. Pieces of them are kept shorter.
int layoutCost(char32_t c)
{
    if (c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF))
        return 16;
    return c >= 0x2E80 && c < 0xFB00 ? 2 : 1;
}

// Where a piece from `start` has about the cost of PieceUnits letters.
qsizetype pieceEnd(const QString &text, qsizetype start)
{
    qsizetype at = start;
    for (qsizetype cost = 0; cost < LineLayout::PieceUnits && at < text.size(); ++at)
        cost += text[at].isLowSurrogate() && at > start ? layoutCost(QChar::surrogateToUcs4(text[at - 1], text[at])) - 1 : 1;
    return std::max(at, start + SmallestPiece);
}

template<typename Each>
void forEachCodePoint(const QString &text, Each each)
{
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
        each(c, i);
        i += QChar::requiresSurrogates(c) ? 2 : 1;
    }
}

} // namespace

LineLayout::LineLayout(const LineLayoutStyle &style, const TextBuffer &buffer, qsizetype lineStart, qsizetype length)
    : m_style(style)
    , m_buffer(buffer)
    , m_length(length)
{
    findFirstScript(lineStart, 0);
    // Only what is shown or measured first is cut; the rest of a long line waits.
    cut(lineStart, 0, length, lineStartContext(), m_pieces, {}, 2 * CutAhead);
    if (!m_pieces.back().cut) {
        Fixed x = 0;
        for (auto piece = m_pieces.begin(); piece + 1 != m_pieces.end(); ++piece)
            x += widthAt(*piece, x);
        m_pieces.back().width = estimateBetween(lineStart, m_pieces.back().start, m_length, x);
    }
    piecesReplaced(0, pieceCount(), {});
}

LineLayout::Fixed LineLayout::estimateBetween(qsizetype lineStart, qsizetype from, qsizetype to, Fixed x) const
{
    const Fixed start = x;
    while (from < to) {
        qsizetype end = std::min(to, from + CutWindow * 16);
        if (end < to && m_buffer.at(lineStart + end - 1).isHighSurrogate())
            --end;
        forEachCodePoint(m_buffer.text(lineStart + from, end - from), [&](char32_t c, qsizetype) {
            x = c == u'\t' ? nextTabStop(x, m_style) : x + toFixed(m_style.advance(c));
        });
        from = end;
    }
    return x - start;
}

void LineLayout::cutTo(qsizetype lineStart, qsizetype column)
{
    const qsizetype index = pieceCount() - 1;
    const Piece &rest = m_pieces.back();
    if (rest.cut || rest.start > column + CutAhead)
        return;
    const Fixed x = pieceX(index);
    const Fixed end = x + rest.width;
    std::vector<Piece> pieces;
    cut(lineStart, rest.start, m_length, rest.context, pieces, {}, column + 2 * CutAhead);
    Fixed at = x;
    for (Piece &piece : pieces) {
        if (!piece.cut)
            piece.width = std::max<Fixed>(0, end - at);  // what is left of the estimate
        at += widthAt(piece, at);
    }
    const Gone gone{0, farReaching(m_pieces.back())};
    m_pieces.pop_back();
    m_pieces.insert(m_pieces.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    piecesReplaced(index, qsizetype(pieces.size()), gone);
}

void LineLayout::cutToX(qsizetype lineStart, Fixed x)
{
    while (!m_pieces.back().cut && pieceX(pieceCount() - 1) <= x)
        cutTo(lineStart, m_pieces.back().start + CutAhead);
}

LineLayout::~LineLayout() = default;

std::vector<qsizetype> LineLayout::seams() const
{
    std::vector<qsizetype> seams;
    for (size_t i = 1; i < m_pieces.size(); ++i)
        seams.push_back(m_pieces[i].start);
    return seams;
}

LineSeams::Context LineLayout::lineStartContext() const
{
    LineSeams::Context context;
    context.script = m_firstScript;
    return context;
}

void LineLayout::findFirstScript(qsizetype lineStart, qsizetype column)
{
    m_firstScript = 0;
    m_firstScriptAt = -1;
    for (qsizetype from = column; from < m_length && m_firstScriptAt < 0;) {
        // A step ends before a high surrogate, so that no pair is read in halves.
        qsizetype to = std::min(m_length, from + ScriptSearchStep);
        if (to < m_length && m_buffer.at(lineStart + to - 1).isHighSurrogate())
            --to;
        forEachCodePoint(m_buffer.text(lineStart + from, to - from), [&](char32_t c, qsizetype i) {
            if (m_firstScriptAt < 0 && LineSeams::hasOwnScript(c)) {
                m_firstScript = c;
                m_firstScriptAt = from + i;
            }
        });
        from = to;
    }
}

bool LineLayout::cut(qsizetype lineStart, qsizetype from, qsizetype to, const LineSeams::Context &context,
                     std::vector<Piece> &into, const std::vector<qsizetype> &keep, qsizetype until,
                     const std::vector<qsizetype> &wanted) const
{
    if (from == to) {
        Piece empty;
        empty.start = from;
        empty.context = context;
        into.push_back(std::move(empty));
        return false;
    }
    // Only the rest of a line is left uncut; it is read as far as the cutting goes.
    const bool leavesRest = until < to && to == m_length && m_length > LongLineUnits;
    qsizetype readTo = leavesRest ? std::min(to, until + CutWindow) : to;
    auto kept = std::lower_bound(keep.begin(), keep.end(), from);
    auto want = std::upper_bound(wanted.begin(), wanted.end(), from);
    LineSeams::Context pieceContext = context;
    for (;;) {
        // A window ends before a high surrogate, so that no pair is read in halves.
        if (readTo < to && m_buffer.at(lineStart + readTo - 1).isHighSurrogate())
            --readTo;
        const bool whole = readTo == to;
        const QString text = shown(m_buffer.text(lineStart + from, readTo - from));
        const qsizetype size = text.size();
        std::optional<LineSeams> seams;
        // A long line is read through, so that an embedding left open at the end is known.
        if (m_length > LongLineUnits)
            seams.emplace(m_style, text, from, pieceContext);
        qsizetype start = 0;
        bool windowTooShort = false;
        while (start < size) {
            if (leavesRest && start > 0 && from + start >= until) {
                // The rest of the line, from this seam on, is cut when something needs it.
                Piece rest;
                rest.start = from + start;
                rest.length = m_length - rest.start;
                rest.context = pieceContext;
                rest.cut = false;
                into.push_back(std::move(rest));
                return false;
            }
            qsizetype end = size;
            const qsizetype target = seams ? pieceEnd(text, start) : size;
            // Where the window is not the end, the last piece in it needs a seam too.
            const qsizetype last = whole ? size - SmallestPiece : size - SmallestPiece - LineSeams::Reach;
            // Where to look first: a seam the piece had before, which stays
            // while it is safe and the piece not too long, and an edit's ends
            // where Qt's runs part anyway, which lay out what was typed there
            // alone; the nearer first, however short the piece. Then a seam
            // as near the piece's length as can be, leaving no short remainder.
            while (kept != keep.end() && *kept - from <= start)
                ++kept;
            while (want != wanted.end() && *want - from <= start)
                ++want;
            const qsizetype search = seams && (target < last || !whole) ? target : size;
            const qsizetype keptAt = seams && kept != keep.end() && *kept - from <= start + 2 * PieceUnits ? *kept - from : size;
            const qsizetype wantedAt = seams && want != wanted.end() ? *want - from : size;
            for (const qsizetype at : {std::min(keptAt, wantedAt), std::max(keptAt, wantedAt)}) {
                if (end != size || at >= std::min(size, search))
                    break;
                const LineSeams::Scan scan = seams->scan();
                if (seams->isSeam(at, at == keptAt ? LineSeams::Proof::Any : LineSeams::Proof::Itemisation))
                    end = at;
                else
                    seams->rewind(scan);
            }
            for (qsizetype at = search; end == size && at <= last; ++at) {
                if (seams->isSeam(at))
                    end = at;
            }
            if (end == size && !whole) {
                windowTooShort = true;
                break;
            }
            Piece piece;
            piece.start = from + start;
            piece.length = end - start;
            piece.context = pieceContext;
            estimate(text.mid(start, end - start), piece);
            into.push_back(std::move(piece));
            if (seams && end < size)
                pieceContext = seams->context();
            start = end;
        }
        if (!windowTooShort) {
            if (!seams)
                return false;
            seams->scanTo(size);
            return seams->directionOpen();
        }
        // No seam in the rest of the window: read on from the last one, farther each time.
        from += start;
        readTo = std::min(to, readTo + 2 * (readTo - from) + CutWindow);
    }
}

void LineLayout::estimate(const QString &text, Piece &piece) const
{
    const qsizetype firstTab = text.indexOf(u'\t');
    piece.hasTab = firstTab >= 0;
    Fixed x = 0;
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
            x = nextTabStop(x, m_style);
            continue;
        }
        if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        x += toFixed(m_style.advance(c));
    }
    if (piece.hasTab)
        piece.afterTabStop = x;
    else
        piece.width = x;
    piece.exact = false;
}

LineLayout::Fixed LineLayout::widthAt(const Piece &piece, Fixed x) const
{
    if (!piece.hasTab)
        return piece.width;
    return nextTabStop(x + piece.beforeTab, m_style) - x + piece.afterTabStop;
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

bool LineLayout::farReaching(const LineSeams::Context &context, qsizetype start)
{
    const qsizetype near = start - LineSeams::Reach;
    return context.strongAt < near || (context.script != 0 && context.scriptAt < near)
        || (context.flagsFrom >= 0 && context.flagsFrom <= near);
}

void LineLayout::piecesReplaced(qsizetype first, qsizetype count, Gone gone)
{
    const bool summed = m_tabPieces == 0;
    const auto begin = m_pieces.begin() + first;
    m_tabPieces += std::count_if(begin, begin + count, [](const Piece &piece) { return piece.hasTab; }) - gone.tabs;
    m_farPieces += std::count_if(begin, begin + count, [](const Piece &piece) { return farReaching(piece); }) - gone.far;
    offsetsChangeAfter(first - 1);
    if (m_tabPieces > 0)
        return;
    if (!summed || m_sums.size() != pieceCount()) {
        std::vector<Fixed> widths;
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
    const Piece &last = m_pieces.back();
    const Fixed overhang = last.exact ? last.overhang : 0;
    if (m_tabPieces == 0)
        return toReal(m_sums.total() + overhang);
    updateOffsets(pieceCount());
    return toReal(m_offsets.back() + overhang);
}

LineLayout::Fixed LineLayout::pieceX(qsizetype piece) const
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

qsizetype LineLayout::pieceAtX(Fixed x) const
{
    if (m_tabPieces == 0)
        return m_sums.find(x);
    updateOffsets(pieceCount());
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
    qsizetype cursor = p.contextUnits + column - p.start;
    if (piece == preeditPiece() && column > m_preeditColumn)
        cursor += m_preedit.size();
    return int(cursor);
}

bool LineLayout::measureBefore(qsizetype lineStart, qsizetype piece)
{
    const qsizetype reachStart = m_pieces[size_t(piece)].start - ExactReach;
    const Fixed x = pieceX(piece);
    for (qsizetype i = piece - 1; i >= 0 && m_pieces[size_t(i)].start >= reachStart; --i) {
        if (!m_pieces[size_t(i)].exact)
            measure(lineStart, i);
    }
    return pieceX(piece) != x;
}

char32_t LineLayout::contextOf(const Piece &piece) const
{
    // A line in one piece is the whole line.
    return pieceCount() > 1 ? LineLayoutStyle::usableContext(piece.context.script) : 0;
}

void LineLayout::measure(qsizetype lineStart, qsizetype index)
{
    Piece &piece = m_pieces[size_t(index)];
    if (!piece.hasTab && index != preeditPiece()) {
        const QString key = LineLayoutStyle::measureKey(shown(m_buffer.text(lineStart + piece.start, piece.length)),
                                                        contextOf(piece));
        if (const LineLayoutStyle::Measure *known = m_style.measured(key)) {
            const bool changed = piece.width != known->advance;
            piece.width = known->advance;
            piece.overhang = known->overhang;
            piece.exact = true;
            if (changed)
                widthChanged(index);
            return;
        }
    }
    laidOut(lineStart, index);
}

QTextLayout &LineLayout::laidOut(qsizetype lineStart, qsizetype index)
{
    Piece &piece = m_pieces[size_t(index)];
    piece.lastUse = ++m_useCounter;
    const Fixed x = pieceX(index);
    if (piece.layout && (!piece.hasTab || piece.laidOutAt == x))
        return *piece.layout;

    QString text = m_buffer.text(lineStart + piece.start, piece.length);
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat mark;
    mark.setForeground(m_style.markColour);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (LineLayoutStyle::isMarked(text[i])) {
            formats.append({int(i), 1, mark});
            text[i] = LineLayoutStyle::shownAs(text[i]);
        }
    }
    const qsizetype firstTab = text.indexOf(u'\t');
    const bool hasPreedit = index == preeditPiece();
    if (hasPreedit) {
        const int column = int(m_preeditColumn - piece.start);
        text.insert(column, m_preedit);
        for (QTextLayout::FormatRange &range : formats) {
            if (range.start >= column)
                range.start += int(m_preedit.size());
        }
        for (const QTextLayout::FormatRange &range : m_preeditFormats)
            formats.append({column + range.start, range.length, range.format});
    }

    if (!piece.layout)
        ++m_layoutCount;
    const char32_t context = contextOf(piece);
    const QString key = piece.hasTab || hasPreedit ? QString() : LineLayoutStyle::measureKey(text, context);
    piece.layout = m_style.layOut(text, toReal(x), formats, context);
    piece.laidOutAt = x;
    piece.contextUnits = LineLayoutStyle::contextUnits(context);
    const QTextLine line = piece.layout->lineAt(0);
    // The context comes first and runs left to right: it takes the layout's first pixels.
    piece.contextWidth = toFixed(m_style.contextAdvance(context));
    const Fixed before = widthAt(piece, x);
    if (piece.hasTab) {
        const int tab = layoutCursor(index, piece.start + firstTab);
        piece.beforeTab = toFixed(line.cursorToX(tab)) - piece.contextWidth;
        piece.afterTabStop = toFixed(line.horizontalAdvance() - line.cursorToX(tab + 1));
    } else {
        piece.width = toFixed(line.horizontalAdvance()) - piece.contextWidth;
    }
    // Pieces follow each other by their advances; only the line's last glyph
    // may reach past it, which Qt counts in the line's width.
    piece.overhang = toFixed(line.naturalTextWidth() - line.horizontalAdvance());
    if (!key.isNull())
        m_style.remember(key, {piece.width, piece.overhang});
    piece.exact = true;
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

LineLayout::Arrival LineLayout::Arrival::of(const QString &text)
{
    Arrival arrival;
    forEachCodePoint(text, [&](char32_t c, qsizetype) {
        arrival.turnsDirection = arrival.turnsDirection || LineSeams::turnsDirection(c);
        if (LineSeams::hasOwnScript(c)) {
            const QChar::Script script = QChar::script(c);
            if (std::find(arrival.scripts.begin(), arrival.scripts.end(), script) == arrival.scripts.end())
                arrival.scripts.push_back(script);
        }
        arrival.empty = false;
        arrival.endsInFlag = LineSeams::isRegionalIndicator(c);
    });
    return arrival;
}

bool LineLayout::flagsPairAsBefore(qsizetype flagsFrom, qsizetype column, qsizetype removed, const Arrival &inserted)
{
    // From flagsFrom to the edit's end the run was unbroken and paired from
    // flagsFrom on (each indicator two units). A run that began in what was
    // removed may now join one before the edit, and indicators the edit
    // brought may pair into no flag: neither is worked out here.
    if (flagsFrom > column || inserted.endsInFlag)
        return false;
    // Nothing brought: the run goes on across the edit; else a new one starts after it.
    const qsizetype before = (column + removed - flagsFrom) / 2;
    const qsizetype now = inserted.empty ? (column - flagsFrom) / 2 : 0;
    return before % 2 == now % 2;
}

bool LineLayout::editReaches(const Piece &piece, qsizetype column, qsizetype removed, const Arrival &inserted,
                             bool firstScriptChanged) const
{
    const LineSeams::Context &context = piece.context;
    const qsizetype end = column + removed;
    const auto gone = [&](qsizetype at) { return at >= column && at < end; };
    const bool turns = inserted.turnsDirection;
    const bool otherScript = std::any_of(inserted.scripts.begin(), inserted.scripts.end(),
                                         [&](QChar::Script script) { return script != QChar::script(context.script); });
    // The direction: the strong character it hangs on went, or one that turns it came in between.
    const bool direction = context.strongAt >= 0 ? gone(context.strongAt) || (turns && context.strongAt < column)
                                                 : turns && column < piece.start;
    // The script in force: its character went, another script came in between, or the line's first changed.
    const bool script = context.script == 0 || context.scriptAt == LineSeams::LineFirst
        ? firstScriptChanged
        : gone(context.scriptAt) || (otherScript && context.scriptAt < column);
    // A run of flags pairs its indicators from its start.
    const bool flags = context.flagsFrom >= 0 && context.flagsFrom <= end && piece.start >= end
        && !flagsPairAsBefore(context.flagsFrom, column, removed, inserted);
    return direction || script || flags;
}

bool LineLayout::followFirstScript(qsizetype lineStart, qsizetype column, qsizetype removed, qsizetype inserted,
                                   const QString &insertedText)
{
    const qsizetype end = column + removed;
    const qsizetype delta = inserted - removed;
    const char32_t oldFirstScript = m_firstScript;
    const qsizetype oldFirstScriptAt = m_firstScriptAt;
    if (m_firstScriptAt < 0 || m_firstScriptAt >= column) {
        qsizetype at = -1;
        char32_t found = 0;
        forEachCodePoint(insertedText, [&](char32_t c, qsizetype i) {
            if (at < 0 && LineSeams::hasOwnScript(c)) {
                at = column + i;
                found = c;
            }
        });
        if (at >= 0) {
            m_firstScript = found;
            m_firstScriptAt = at;
        } else if (m_firstScriptAt >= end) {
            m_firstScriptAt += delta;
        } else if (m_firstScriptAt >= 0) {
            findFirstScript(lineStart, column + inserted);
        }
    }
    return m_firstScript != oldFirstScript
        || (m_firstScriptAt != oldFirstScriptAt && !(oldFirstScriptAt >= end && m_firstScriptAt == oldFirstScriptAt + delta));
}

qsizetype LineLayout::takeOverMeasured(std::vector<Piece> &replacement, qsizetype first, qsizetype last,
                                       qsizetype column, qsizetype editEnd, qsizetype delta)
{
    qsizetype candidate = first;  // both run in the order of their starts
    qsizetype changedFrom = -1;
    for (Piece &piece : replacement) {
        const bool before = piece.start + piece.length <= column;
        const bool after = piece.start >= editEnd;
        if (!before && !after) {
            if (changedFrom < 0)
                changedFrom = piece.start;
            continue;
        }
        const qsizetype oldStart = after ? piece.start - delta : piece.start;
        while (candidate <= last && m_pieces[size_t(candidate)].start < oldStart)
            ++candidate;
        if (candidate > last) {
            if (changedFrom < 0)
                changedFrom = piece.start;
            break;
        }
        Piece &old = m_pieces[size_t(candidate)];
        if (old.start == oldStart && old.length == piece.length && old.context.script == piece.context.script) {
            const LineSeams::Context context = piece.context;
            piece = std::move(old);
            piece.start = after ? oldStart + delta : oldStart;
            piece.context = context;
            ++candidate;
        } else if (changedFrom < 0) {
            changedFrom = piece.start;
        }
    }
    return changedFrom;
}

void LineLayout::replacePieces(qsizetype first, qsizetype last, std::vector<Piece> &&replacement, qsizetype delta)
{
    // Layouts not taken over go with their pieces.
    Gone gone;
    for (qsizetype i = first; i <= last; ++i) {
        if (m_pieces[size_t(i)].layout)
            --m_layoutCount;
        gone.tabs += m_pieces[size_t(i)].hasTab;
        gone.far += farReaching(m_pieces[size_t(i)]);
    }
    const qsizetype removedPieces = last - first + 1;
    const qsizetype common = std::min<qsizetype>(removedPieces, qsizetype(replacement.size()));
    std::move(replacement.begin(), replacement.begin() + common, m_pieces.begin() + first);
    if (qsizetype(replacement.size()) > removedPieces)
        m_pieces.insert(m_pieces.begin() + first + common, std::make_move_iterator(replacement.begin() + common),
                        std::make_move_iterator(replacement.end()));
    else
        m_pieces.erase(m_pieces.begin() + first + common, m_pieces.begin() + last + 1);
    for (auto it = m_pieces.begin() + first + qsizetype(replacement.size()); it != m_pieces.end(); ++it)
        it->start += delta;
    piecesReplaced(first, qsizetype(replacement.size()), gone);
}

void LineLayout::edit(qsizetype lineStart, qsizetype column, qsizetype removed, qsizetype inserted)
{
    const qsizetype end = column + removed;
    const qsizetype delta = inserted - removed;
    // The pieces the edit touches, and those across a seam near enough to it
    // that the edit may have made the seam unsafe.
    qsizetype first = pieceOfColumn(column);
    while (first > 0 && column - m_pieces[size_t(first)].start < LineSeams::Reach)
        --first;
    qsizetype last = std::max(first, pieceOfColumn(end));
    while (last + 1 < pieceCount() && m_pieces[size_t(last)].start + m_pieces[size_t(last)].length - end < LineSeams::Reach)
        ++last;
    m_length += delta;
    if (m_preeditColumn >= 0) {
        if (m_preeditColumn >= end)
            m_preeditColumn += delta;
        else if (m_preeditColumn > column)
            m_preeditColumn = column;
    }

    const QString insertedText = m_buffer.text(lineStart + column, inserted);
    const Arrival arrival = Arrival::of(insertedText);
    const bool firstScriptChanged = followFirstScript(lineStart, column, removed, inserted, insertedText);
    // Pieces farther away whose cut hangs on what the edit changed are cut anew with it.
    for (qsizetype i = m_farPieces > 0 ? pieceCount() - 1 : last; i > last; --i) {
        if (editReaches(m_pieces[size_t(i)], column, removed, arrival, firstScriptChanged)) {
            last = i;
            break;
        }
    }
    if (firstScriptChanged) {
        for (qsizetype i = 0; i < first; ++i) {
            if (editReaches(m_pieces[size_t(i)], column, removed, arrival, true)) {
                first = i;
                break;
            }
        }
    }

    // The columns the pieces after the edit hang on move with it where they lie after it.
    const auto move = [&](qsizetype &at) { at = at >= end && at != LineSeams::LineFirst ? at + delta : at; };
    for (qsizetype i = last + 1; i < pieceCount(); ++i) {
        Piece &piece = m_pieces[size_t(i)];
        LineSeams::Context &context = piece.context;
        // Flags that pair as before across an edit that brought text: their run now starts after it.
        const bool flagsRestart = context.flagsFrom >= 0 && context.flagsFrom <= end && !arrival.empty;
        const bool wasFar = flagsRestart && farReaching(piece);
        move(context.strongAt);
        move(context.scriptAt);
        if (flagsRestart) {
            context.flagsFrom = column + inserted;
            m_farPieces += qsizetype(farReaching(context, piece.start + delta)) - qsizetype(wasFar);
        } else {
            move(context.flagsFrom);
        }
    }

    const qsizetype from = m_pieces[size_t(first)].start;
    const qsizetype to = m_pieces[size_t(last)].start + m_pieces[size_t(last)].length + delta;
    // The seams inside, where they are now, for the cut to keep where it can.
    std::vector<qsizetype> keep;
    for (qsizetype i = first + 1; i <= last; ++i) {
        // Text typed at a seam joins the piece before it.
        const qsizetype seam = m_pieces[size_t(i)].start;
        if (seam < column || (seam == column && removed > 0))
            keep.push_back(seam);
        else if (seam >= end)
            keep.push_back(seam + delta);
    }
    LineSeams::Context context = first == 0 ? lineStartContext() : m_pieces[size_t(first)].context;
    // Before the line's first script: that script is in force, whichever it now is.
    if (context.scriptAt == LineSeams::LineFirst)
        context.script = m_firstScript;
    std::vector<Piece> replacement;
    // The rest of the line, when the edit reaches it, stays uncut beyond the edit.
    const qsizetype until = m_pieces[size_t(last)].cut ? std::numeric_limits<qsizetype>::max() : column + 2 * CutAhead;
    if (m_length <= LongLineUnits) {
        first = 0;
        last = pieceCount() - 1;
        cut(lineStart, 0, m_length, lineStartContext(), replacement);
    } else if (cut(lineStart, from, to, context, replacement, keep, until, {column, column + inserted})) {
        // An embedding or isolate the edit opened runs on past the pieces it
        // touched, over seams that were safe without it: the rest is cut anew.
        replacement.clear();
        last = pieceCount() - 1;
        cut(lineStart, from, m_length, context, replacement);
    }
    const qsizetype changedFrom = takeOverMeasured(replacement, first, last, column, column + inserted, delta);
    if (!replacement.back().cut) {
        Fixed x = pieceX(first);
        for (auto piece = replacement.begin(); piece + 1 != replacement.end(); ++piece)
            x += widthAt(*piece, x);
        replacement.back().width = estimateBetween(lineStart, replacement.back().start, m_length, x);
    }
    replacePieces(first, last, std::move(replacement), delta);
    m_editedFrom = changedFrom >= 0 ? changedFrom : std::min(column, m_length);
}

qreal LineLayout::editedFrom() const
{
    return toReal(pieceX(pieceOfColumn(m_editedFrom)));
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
    cutTo(lineStart, column);
    qsizetype index = pieceOfColumn(column);
    // The end of the line is measured in the last piece; a seam at the preedit in the one before.
    if (index > 0 && column == m_pieces[size_t(index)].start && index - 1 == preeditPiece())
        --index;
    measureBefore(lineStart, index);
    QTextLayout &layout = laidOut(lineStart, index);
    const Piece &piece = m_pieces[size_t(index)];
    if (layout.lineCount() == 0)
        return toReal(pieceX(index));
    const Fixed at = toFixed(layout.lineAt(0).cursorToX(layoutCursor(index, column))) - piece.contextWidth;
    return toReal(pieceX(index) + at);
}

qreal LineLayout::preeditCursorX(qsizetype lineStart, int cursor)
{
    if (m_preeditColumn < 0)
        return 0;
    cutTo(lineStart, m_preeditColumn);
    const qsizetype index = preeditPiece();
    measureBefore(lineStart, index);
    QTextLayout &layout = laidOut(lineStart, index);
    const Piece &piece = m_pieces[size_t(index)];
    const int at = piece.contextUnits + int(m_preeditColumn - piece.start) + cursor;
    if (layout.lineCount() == 0)
        return toReal(pieceX(index));
    return toReal(pieceX(index) + toFixed(layout.lineAt(0).cursorToX(at)) - piece.contextWidth);
}

qsizetype LineLayout::columnAt(qsizetype lineStart, qreal x, QTextLine::CursorPosition mode)
{
    const Fixed fixedX = toFixed(x);
    // Measuring pieces may move those after them, so look again until the piece holds x.
    cutToX(lineStart, fixedX);
    qsizetype index = pieceAtX(fixedX);
    for (int attempt = 0; attempt < 4; ++attempt) {
        measureBefore(lineStart, index);
        cutToX(lineStart, fixedX);
        laidOut(lineStart, index);
        const qsizetype again = pieceAtX(fixedX);
        if (again == index)
            break;
        index = again;
    }
    QTextLayout &layout = laidOut(lineStart, index);
    const Piece &piece = m_pieces[size_t(index)];
    if (layout.lineCount() == 0)
        return piece.start;
    const QTextLine line = layout.lineAt(0);
    // In the layout's own coordinates, where the piece's text starts after its context.
    const qreal localX = x - toReal(pieceX(index) - piece.contextWidth);
    const qreal textStart = toReal(piece.contextWidth);
    int cursor = std::max(piece.contextUnits, line.xToCursor(localX, mode));
    const int end = int(layout.text().size());
    const int last = layout.previousCursorPosition(end);
    if (cursor == end && last >= piece.contextUnits && localX >= textStart && localX < line.cursorToX(last)
        && line.cursorToX(last) < line.cursorToX(end)) {
        // Qt sends some clicks on emoji sequences to the end of the line, past
        // the last character: take the nearest boundary instead.
        qreal nearest = std::abs(line.cursorToX(end) - localX);
        for (int at = piece.contextUnits; at < end; at = layout.nextCursorPosition(at)) {
            const qreal distance = std::abs(line.cursorToX(at) - localX);
            if (distance < nearest) {
                nearest = distance;
                cursor = at;
            }
        }
    }
    cursor -= piece.contextUnits;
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
    column = std::clamp<qsizetype>(column, 0, std::max<qsizetype>(0, m_length - 1));
    cutTo(lineStart, column);
    const qsizetype index = pieceOfColumn(column);
    measureBefore(lineStart, index);
    QTextLayout &layout = laidOut(lineStart, index);
    const Piece &piece = m_pieces[size_t(index)];
    const qreal x = toReal(pieceX(index) - piece.contextWidth);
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
    if (left > right) {
        const qreal at = layout.lineCount() > 0 ? layout.lineAt(0).cursorToX(cursor) : 0;
        return {x + at, x + at};
    }
    return {x + left, x + right};
}

bool LineLayout::draw(QPainter &painter, qsizetype lineStart, QPointF origin, qreal fromX, qreal toX,
                      qsizetype selectionFrom, qsizetype selectionTo, const QTextCharFormat &selected)
{
    cutToX(lineStart, toFixed(toX));
    qsizetype first = pieceAtX(toFixed(fromX));
    const bool moved = measureBefore(lineStart, first);
    cutToX(lineStart, toFixed(toX));
    first = pieceAtX(toFixed(fromX));
    for (qsizetype index = first; index < pieceCount() && toReal(pieceX(index)) < toX; ++index) {
        // Pieces measured as they are drawn may have brought the rest of the line into view.
        if (!m_pieces[size_t(index)].cut) {
            cutToX(lineStart, toFixed(toX));
            if (!m_pieces[size_t(index)].cut || toReal(pieceX(index)) >= toX)
                break;
        }
        QTextLayout &layout = laidOut(lineStart, index);
        const Piece &piece = m_pieces[size_t(index)];
        QList<QTextLayout::FormatRange> selections;
        const qsizetype from = std::max(selectionFrom, piece.start);
        const qsizetype to = std::min(selectionTo, piece.start + piece.length);
        if (from < to) {
            const int start = layoutCursor(index, from);
            selections.append({start, layoutCursor(index, to) - start, selected});
        }
        // Each piece on the line's baseline, whatever fonts it falls back to.
        const qreal shift = m_style.baseline() - layout.lineAt(0).ascent();
        layout.draw(&painter, origin + QPointF(toReal(pieceX(index) - piece.contextWidth), shift), selections);
    }
    return moved;
}
