/*
 * Draws and edits plain text held in a line buffer, one unwrapped row per line, with a caret, a
 * selection, undo and input method composition. Keys, mouse and input method events end in two
 * paths: edits go through editInsert and editRemove and finish with afterEdit, while caret moves
 * go through setSelectionInternal. Both paths share the anchor and caret positions, which count a
 * line break as one, and a cache of line layouts that has to follow the buffer's line numbers. The
 * vertical scroll bar counts lines, the horizontal one pixels, and geometry is worked out from
 * both.
 */
#include "TextView.h"

#include "TextViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

constexpr int horizontalMargin = 4;
constexpr int caretWidth = 1;
// Same as the tab stop of the text area this view replaces.
constexpr qreal tabStopDistance = 80;
constexpr size_t minimumLayoutCache = 256;
// No wrapping: the width only has to exceed any line.
constexpr qreal unboundedLineWidth = 1e7;

// Decides whether a key's text is typed into the document. Control characters fail, so Tab and
// Return need branches of their own in keyPressEvent; format characters such as the zero width
// joiner pass although isPrint refuses them.
bool isInsertableText(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Going through UCS-4 judges a surrogate pair as one character; its halves taken singly would
    // be refused.
    for (const char32_t character : text.toUcs4()) {
        if (!QChar::isPrint(character) && QChar::category(character) != QChar::Other_Format)
            return false;
    }
    return true;
}

}

TextView::TextView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // The static initialiser runs once per process, so several views install the factory a single
    // time.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&TextViewAccessible::create);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // updateScrollBars divides by the line height through visibleLineCount, so the metrics are
    // measured first.
    updateMetrics();
    updateScrollBars();
}

TextView::~TextView() = default;

void TextView::setText(QString textWithLf)
{
    // Positions, history and layouts refer to the old text, so they are reset before anything
    // below measures or paints. A desired x of -1 means that the next vertical move starts from
    // the caret's own x.
    m_buffer.setText(std::move(textWithLf));
    m_history.clear();
    m_anchor = m_position = 0;
    m_desiredX = -1;
    m_preedit.clear();
    m_preeditLine = -1;
    forgetAllLayouts();
    m_widestLine = 0;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    restartBlink();
    viewport()->update();
    // Fires once the event loop runs again; timerEvent then prepares the buffer for an edit at the
    // caret.
    m_prepareEditTimer.start(0, this);
    emit textChanged();
    notifyCaretMoved();
}

void TextView::setSelection(int anchor, int position)
{
    setSelectionInternal(anchor, position);
}

void TextView::selectAll()
{
    setSelectionInternal(0, m_buffer.length());
}

QString TextView::selectedText() const
{
    const qsizetype start = std::min(m_anchor, m_position);
    return m_buffer.text(start, std::abs(m_position - m_anchor));
}

void TextView::insertText(const QString &textWithLf)
{
    // replaceSelection opens a second group inside this one when a selection exists, so the pairs
    // have to nest and close in order.
    m_history.beginGroup();
    replaceSelection(textWithLf, EditKind::Other);
    m_history.endGroup();
    afterEdit();
}

void TextView::removeSelection()
{
    if (!hasSelection())
        return;
    editRemove(std::min(m_anchor, m_position), std::abs(m_position - m_anchor), EditKind::Other);
    afterEdit();
}

void TextView::undo()
{
    // The history hands back only the selection to restore, not the lines it changed, so the whole
    // layout cache goes. When nothing comes back, the method leaves early and emits no signal.
    const std::optional<UndoHistory::Selection> restored = m_history.undo(m_buffer);
    if (!restored)
        return;
    forgetAllLayouts();
    m_anchor = std::clamp<qsizetype>(restored->anchor, 0, m_buffer.length());
    m_position = std::clamp<qsizetype>(restored->caret, 0, m_buffer.length());
    afterEdit();
}

int TextView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int TextView::visibleLineCount() const
{
    // Counts whole rows only, and at least one so that paging still has a distance: a 410 pixel
    // viewport with 20 pixel lines gives 20, although paintEvent draws a partial 21st row.
    return std::max(1, viewport()->height() / m_lineHeight);
}

// --- layouts -------------------------------------------------------------

QTextLayout &TextView::layoutFor(qsizetype line) const
{
    // Lays a line out on first use and caches it. The returned reference holds until the entry is
    // forgotten or evicted by a later call, so callers use it at once and do not store it.
    if (const auto found = m_layouts.find(line); found != m_layouts.end()) {
        found->second.lastUse = ++m_useCounter;
        return *found->second.layout;
    }
    // Leaves room for two screens of lines, so painting one screen cannot push out its own rows.
    // The fixed minimum rules up to 124 visible lines (124 * 2 + 8 = 256); 125 lines already ask
    // for 258.
    const size_t capacity = std::max(minimumLayoutCache, size_t(visibleLineCount()) * 2 + 8);
    if (m_layouts.size() >= capacity) {
        const auto oldest = std::min_element(m_layouts.begin(), m_layouts.end(), [](const auto &a, const auto &b) {
            return a.second.lastUse < b.second.lastUse;
        });
        m_layouts.erase(oldest);
    }

    auto layout = std::make_unique<QTextLayout>(m_buffer.lineText(line), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // Every line runs left to right; bidi still reorders runs inside it.
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTabStopDistance(tabStopDistance);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);

    // The composition text is not in the buffer; it is laid into the line at the caret's column,
    // which relies on m_preeditLine being the caret's line. Attribute starts count from the
    // composition's beginning, so with the caret at column 5 a range starting at 2 is formatted
    // from 7.
    if (line == m_preeditLine && !m_preedit.isEmpty()) {
        const int column = int(m_position - m_buffer.lineStart(line));
        layout->setPreeditArea(column, m_preedit);
        QList<QTextLayout::FormatRange> formats;
        for (const QInputMethodEvent::Attribute &attribute : m_preeditFormats) {
            const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.isValid() && attribute.length > 0)
                formats.append({column + attribute.start, attribute.length, format});
        }
        // Without a usable format from the input method, the composition is underlined so that it
        // differs from committed text.
        if (formats.isEmpty()) {
            QTextCharFormat underline;
            underline.setFontUnderline(true);
            formats.append({column, int(m_preedit.size()), underline});
        }
        layout->setFormats(formats);
    }

    layout->beginLayout();
    QTextLine textLine = layout->createLine();
    if (textLine.isValid()) {
        textLine.setLineWidth(unboundedLineWidth);
        textLine.setPosition(QPointF(0, 0));
        // Only lines that have been laid out count here, so the horizontal range can grow while
        // the user scrolls. A line that gets shorter does not lower the maximum; setText and
        // updateMetrics reset it.
        m_widestLine = std::max(m_widestLine, textLine.naturalTextWidth());
    }
    layout->endLayout();

    CachedLayout &entry = m_layouts[line];
    entry.layout = std::move(layout);
    entry.lastUse = ++m_useCounter;
    return *entry.layout;
}

void TextView::forgetLayout(qsizetype line) const
{
    m_layouts.erase(line);
}

void TextView::forgetAllLayouts()
{
    m_layouts.clear();
}

void TextView::shiftLayouts(qsizetype from, qsizetype removed, qsizetype insertedBreaks)
{
    const qsizetype first = m_buffer.lineOfPosition(from);
    const qsizetype last = removed > 0 ? m_buffer.lineOfPosition(from + removed) : first;
    const qsizetype delta = insertedBreaks - (last - first);
    std::unordered_map<qsizetype, CachedLayout> kept;
    kept.reserve(m_layouts.size());
    for (auto &[line, entry] : m_layouts) {
        if (line < first)
            kept.emplace(line, std::move(entry));
        else if (line > last)
            kept.emplace(line + delta, std::move(entry));
    }
    m_layouts = std::move(kept);
}

int TextView::layoutColumn(qsizetype line, qsizetype column) const
{
    // Maps a buffer column to a column of the layout, which holds the composition text as well.
    // With 3 characters composed at column 5, column 5 stays 5, in front of them, and column 6
    // becomes 9.
    if (line == m_preeditLine && !m_preedit.isEmpty()) {
        const qsizetype preeditColumn = m_position - m_buffer.lineStart(line);
        if (column > preeditColumn)
            return int(column + m_preedit.size());
    }
    return int(column);
}

// --- editing -------------------------------------------------------------

void TextView::editInsert(qsizetype at, QStringView text, EditKind kind)
{
    // Callers follow up with afterEdit, which repaints and emits the signals; this step changes
    // the text, the caret and the layout cache.
    if (text.isEmpty())
        return;
    const qsizetype breaks = text.count(u'\n');
    // Sticks until afterEdit clears it, so one edit among several that adds or removes a break is
    // enough to repaint the whole viewport.
    m_linesShifted = m_linesShifted || breaks > 0;
    shiftLayouts(at, 0, breaks);
    // The history performs the insertion itself and is given the selection as it was before, so
    // the caret moves afterwards.
    m_history.insert(m_buffer, at, text, kind, {m_anchor, m_position});
    m_anchor = m_position = at + text.size();
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent inserted(this, int(at), text.toString());
        QAccessible::updateAccessibility(&inserted);
    }
}

void TextView::editRemove(qsizetype from, qsizetype count, EditKind kind)
{
    if (count <= 0)
        return;
    // The event carries the text about to vanish, so it is sent before the removal; editInsert
    // reports after its change.
    if (QAccessible::isActive()) {
        QAccessibleTextRemoveEvent removed(this, int(from), m_buffer.text(from, count));
        QAccessible::updateAccessibility(&removed);
    }
    // The range holds a break when its two ends are on different lines; this is asked of the old
    // text, like the shift below.
    m_linesShifted = m_linesShifted || m_buffer.lineOfPosition(from) != m_buffer.lineOfPosition(from + count);
    shiftLayouts(from, count, 0);
    m_history.remove(m_buffer, from, count, kind, {m_anchor, m_position});
    m_anchor = m_position = from;
}

void TextView::replaceSelection(QStringView text, EditKind kind)
{
    if (!hasSelection()) {
        editInsert(m_position, text, kind);
        return;
    }
    // A typed character that replaces a selection still starts a typing run.
    m_history.beginGroup();
    // Leaves the caret at the start of the removed range, which is where the insertion then goes.
    // Empty text makes this a plain removal.
    editRemove(std::min(m_anchor, m_position), std::abs(m_position - m_anchor), EditKind::Other);
    editInsert(m_position, text, kind);
    m_history.endGroup();
}

void TextView::afterEdit()
{
    // Called once after all edits of one action, so listeners hear a single textChanged, with
    // scroll ranges and caret visibility already settled.
    m_desiredX = -1;
    updateScrollBars();
    ensureCaretVisible();
    restartBlink();
    // An edit within one line repaints that line only: typing stays cheap however
    // many lines the window shows.
    if (m_linesShifted || !m_preedit.isEmpty()) {
        viewport()->update();
    } else {
        const qsizetype line = m_buffer.lineOfPosition(m_position);
        updateLines(line, line);
    }
    m_linesShifted = false;
    emit textChanged();
    notifyCaretMoved();
}

// --- caret movement ------------------------------------------------------

void TextView::moveTo(qsizetype position, bool extend)
{
    // Without extend both ends land on the same position, which removes the selection; with it the
    // anchor stays and the caret alone moves.
    setSelectionInternal(extend ? m_anchor : position, position);
}

// Clamps both ends to the text, then pulls them back to a grapheme boundary, so a caller may pass
// any position. Unless keepDesiredX is set, the x remembered for vertical moves is dropped.
// selectionChanged is emitted even when nothing moved.
void TextView::setSelectionInternal(qsizetype anchor, qsizetype position, bool keepDesiredX)
{
    m_history.breakGroup();
    const qsizetype length = m_buffer.length();
    const qsizetype before[] = {m_anchor, m_position};
    m_anchor = snapToGrapheme(std::clamp<qsizetype>(anchor, 0, length));
    m_position = snapToGrapheme(std::clamp<qsizetype>(position, 0, length));
    if (!keepDesiredX)
        m_desiredX = -1;
    // The composition follows the caret. The old line's layout still shows it and the new line's
    // layout lacks it, so both are dropped.
    if (!m_preedit.isEmpty()) {
        forgetLayout(m_preeditLine);
        m_preeditLine = m_buffer.lineOfPosition(m_position);
        forgetLayout(m_preeditLine);
    }
    updateScrollBars();
    ensureCaretVisible();
    restartBlink();
    if (!m_preedit.isEmpty()) {
        viewport()->update();
    } else {
        // The lines whose caret or selection changed: between the old ends and the new.
        const auto [lowest, highest] = std::minmax({before[0], before[1], m_anchor, m_position});
        updateLines(m_buffer.lineOfPosition(lowest), m_buffer.lineOfPosition(highest));
    }
    // Restarted by each move, so several moves made before the event loop reaches the timer
    // prepare the buffer for the last position alone.
    m_prepareEditTimer.start(0, this);
    notifyCaretMoved();
}

void TextView::updateLines(qsizetype firstLine, qsizetype lastLine)
{
    const qsizetype top = firstVisibleLine();
    const qsizetype from = std::max(firstLine, top);
    const qsizetype to = std::min<qsizetype>(lastLine, top + visibleLineCount() + 1);
    if (from > to)
        return;
    viewport()->update(QRect(0, int(from - top) * m_lineHeight, viewport()->width(), int(to - from + 1) * m_lineHeight));
}

qsizetype TextView::snapToGrapheme(qsizetype position) const
{
    const qsizetype line = m_buffer.lineOfPosition(position);
    const qsizetype start = m_buffer.lineStart(line);
    const qsizetype column = position - start;
    // Line start and line end are boundaries anyway, so the text is fetched only for positions
    // inside the line.
    if (column == 0 || column >= m_buffer.lineLength(line))
        return position;
    const QString text = m_buffer.lineText(line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(column);
    if (finder.isAtBoundary())
        return position;
    // Goes backwards: in a line starting at 100 with e followed by a combining accent, position
    // 101 becomes 100. The finder answers -1 when there is no earlier boundary.
    return start + std::max<qsizetype>(0, finder.toPreviousBoundary());
}

qsizetype TextView::nextGrapheme(qsizetype position) const
{
    const qsizetype line = m_buffer.lineOfPosition(position);
    const qsizetype start = m_buffer.lineStart(line);
    const qsizetype length = m_buffer.lineLength(line);
    // At the end of a line the next step is its break, one position, which leads to the start of
    // the following line; at the end of the text the minimum keeps the position.
    if (position - start >= length)
        return std::min(position + 1, m_buffer.length());
    const QString text = m_buffer.lineText(line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position - start);
    const qsizetype next = finder.toNextBoundary();
    return start + (next < 0 ? length : next);
}

qsizetype TextView::previousGrapheme(qsizetype position) const
{
    const qsizetype line = m_buffer.lineOfPosition(position);
    const qsizetype start = m_buffer.lineStart(line);
    // The position before a line start is the end of the line above; at 0 the caret stays.
    if (position == start)
        return std::max<qsizetype>(position - 1, 0);
    const QString text = m_buffer.lineText(line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position - start);
    return start + std::max<qsizetype>(0, finder.toPreviousBoundary());
}

// Word moves stop at word boundaries that are not followed by white space.
qsizetype TextView::nextWord(qsizetype position) const
{
    const qsizetype line = m_buffer.lineOfPosition(position);
    const qsizetype start = m_buffer.lineStart(line);
    const qsizetype length = m_buffer.lineLength(line);
    if (position - start >= length)
        return std::min(position + 1, m_buffer.length());
    const QString text = m_buffer.lineText(line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(position - start);
    qsizetype next;
    // From 0 in "foo  bar" the boundary at 3 is skipped because a space follows, and the move
    // stops at 5. The test against length comes before the character is read, as there is none at
    // the line's end.
    while ((next = finder.toNextBoundary()) >= 0 && next < length && text.at(next).isSpace()) {
    }
    return start + (next < 0 ? length : next);
}

qsizetype TextView::previousWord(qsizetype position) const
{
    const qsizetype line = m_buffer.lineOfPosition(position);
    const qsizetype start = m_buffer.lineStart(line);
    if (position == start)
        return std::max<qsizetype>(position - 1, 0);
    const QString text = m_buffer.lineText(line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(position - start);
    qsizetype previous;
    // Position 0 ends the loop even when the line starts with a space. From 4 in "foo bar" the
    // boundary at 3 is a space, so the move goes on to 0.
    while ((previous = finder.toPreviousBoundary()) > 0 && text.at(previous).isSpace()) {
    }
    return start + std::max<qsizetype>(previous, 0);
}

void TextView::wordAt(qsizetype position, qsizetype &wordStart, qsizetype &wordEnd) const
{
    const qsizetype line = m_buffer.lineOfPosition(position);
    const qsizetype start = m_buffer.lineStart(line);
    const qsizetype length = m_buffer.lineLength(line);
    qsizetype column = position - start;
    // An empty line yields an empty range at the position itself.
    wordStart = wordEnd = position;
    if (length == 0)
        return;
    // A position at the line's end picks the last character's word: in "foo bar" column 7 becomes
    // 6 and the range is 4 to 7.
    if (column >= length)
        column = length - 1;
    const QString text = m_buffer.lineText(line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(column);
    const qsizetype from = finder.isAtBoundary() ? column : finder.toPreviousBoundary();
    // toPreviousBoundary may have moved the finder, so it is put back before searching forwards.
    finder.setPosition(column);
    const qsizetype to = finder.toNextBoundary();
    wordStart = start + std::max<qsizetype>(from, 0);
    wordEnd = start + (to < 0 ? length : to);
}

qsizetype TextView::verticalMove(qsizetype lines) const
{
    const qsizetype line = m_buffer.lineOfPosition(m_position);
    const qsizetype target = std::clamp<qsizetype>(line + lines, 0, m_buffer.lineCount() - 1);
    // A move stopped at the first or last line keeps the caret's column instead of jumping to the
    // desired x.
    if (target == line)
        return m_position;
    const qreal x = m_desiredX >= 0 ? m_desiredX : caretX();
    const int column = layoutFor(target).lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters);
    return m_buffer.lineStart(target) + std::clamp<qsizetype>(column, 0, m_buffer.lineLength(target));
}

// --- geometry ------------------------------------------------------------

qreal TextView::xOf(qsizetype position) const
{
    // The caret's own x follows the input method's cursor inside the composition text, while other
    // positions go through layoutColumn. The result is measured from the line's start, without
    // margin or scrolling.
    const qsizetype line = m_buffer.lineOfPosition(position);
    const qsizetype column = position - m_buffer.lineStart(line);
    int layoutPosition = layoutColumn(line, column);
    if (position == m_position && line == m_preeditLine && !m_preedit.isEmpty())
        layoutPosition = int(column) + m_preeditCursor;
    const QTextLayout &layout = layoutFor(line);
    return layout.lineCount() > 0 ? layout.lineAt(0).cursorToX(layoutPosition) : 0;
}

QRectF TextView::rectOf(qsizetype position) const
{
    const qsizetype line = m_buffer.lineOfPosition(position);
    // With a margin of 4 and the view scrolled by 30, a position at x 50 in its line lands at 24
    // in the viewport.
    const qreal x = horizontalMargin - horizontalScrollBar()->value() + xOf(position);
    const qreal y = qreal(line - firstVisibleLine()) * m_lineHeight;
    return QRectF(x, y, caretWidth, m_lineHeight);
}

QRect TextView::positionRect(int position) const
{
    return rectOf(std::clamp<qsizetype>(position, 0, m_buffer.length())).toAlignedRect();
}

int TextView::positionAt(QPoint viewportPoint) const
{
    // Uses floor, not integer division: y = -5 with 20 pixel lines gives row -1, not 0, so
    // dragging above the viewport reaches the line above and scrolls to it.
    const int row = int(std::floor(qreal(viewportPoint.y()) / m_lineHeight));
    const qsizetype line = std::clamp<qsizetype>(qsizetype(firstVisibleLine()) + row, 0, m_buffer.lineCount() - 1);
    const qreal x = viewportPoint.x() - horizontalMargin + horizontalScrollBar()->value();
    const QTextLayout &layout = layoutFor(line);
    int column = layout.lineCount() > 0 ? layout.lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters) : 0;
    if (line == m_preeditLine && !m_preedit.isEmpty()) {
        // Undoes layoutColumn: with 3 characters composed at column 5, layout column 9 becomes 6,
        // while 6 to 8 belong to the composition and give 5.
        const qsizetype preeditColumn = m_position - m_buffer.lineStart(line);
        if (column > preeditColumn + m_preedit.size())
            column -= int(m_preedit.size());
        else if (column > preeditColumn)
            column = int(preeditColumn);
    }
    return int(m_buffer.lineStart(line) + std::clamp<qsizetype>(column, 0, m_buffer.lineLength(line)));
}

void TextView::scrollToPosition(int position)
{
    ensureVisible(std::clamp<qsizetype>(position, 0, m_buffer.length()));
}

void TextView::ensureVisible(qsizetype position)
{
    updateScrollBars();
    QScrollBar *vertical = verticalScrollBar();
    const qsizetype line = m_buffer.lineOfPosition(position);
    const int visible = visibleLineCount();
    if (line < vertical->value())
        vertical->setValue(int(line));
    else if (line >= vertical->value() + visible)
        vertical->setValue(int(line - visible + 1));

    // Measuring x may lay the line out and raise m_widestLine, so the horizontal range is renewed
    // before it is used. At x 500 with 392 usable pixels the bar goes from 0 to 109, which leaves
    // the caret at the right edge.
    const qreal x = xOf(position);
    updateScrollBars();
    QScrollBar *horizontal = horizontalScrollBar();
    const int width = std::max(1, viewport()->width() - 2 * horizontalMargin);
    if (x < horizontal->value())
        horizontal->setValue(int(std::floor(x)));
    else if (x + caretWidth > horizontal->value() + width)
        horizontal->setValue(int(std::ceil(x + caretWidth - width)));
}

// Runs after edits as well as moves, so selectionChanged is also emitted when the Delete key
// changes the text but leaves the caret in place.
void TextView::notifyCaretMoved()
{
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent cursorEvent(this, int(m_position));
        QAccessible::updateAccessibility(&cursorEvent);
        QAccessibleTextSelectionEvent selectionEvent(this, int(std::min(m_anchor, m_position)),
                                                     int(std::max(m_anchor, m_position)));
        QAccessible::updateAccessibility(&selectionEvent);
    }
    emit selectionChanged();
}

void TextView::updateScrollBars()
{
    const int visible = visibleLineCount();
    QScrollBar *vertical = verticalScrollBar();
    // The value is the first visible line: 100 lines with 20 visible give a range of 0 to 80, and
    // a text that fits gives 0 to 0.
    vertical->setRange(0, int(std::max<qsizetype>(0, m_buffer.lineCount() - visible)));
    vertical->setPageStep(visible);
    vertical->setSingleStep(1);

    QScrollBar *horizontal = horizontalScrollBar();
    const int contentWidth = int(std::ceil(m_widestLine)) + 2 * horizontalMargin + caretWidth;
    horizontal->setRange(0, std::max(0, contentWidth - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(std::max(1, int(QFontMetricsF(font()).averageCharWidth() * 2)));
}

void TextView::updateMetrics()
{
    // Rounded up so that rows do not overlap, and at least 1 because other methods divide by it.
    // Cached layouts and the widest line belong to the old font; callers renew the scroll bars
    // afterwards.
    m_lineHeight = std::max(1, int(std::ceil(QFontMetricsF(font()).lineSpacing())));
    forgetAllLayouts();
    m_widestLine = 0;
}

void TextView::restartBlink()
{
    // An edit or move shows the caret at once, whatever phase the blinking was in. The flash time
    // is a whole cycle, so 1000 ms means a toggle every 500; with 0 or less the caret stays
    // steadily visible.
    m_caretShown = true;
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flashTime > 0)
        m_blinkTimer.start(flashTime / 2, this);
    else
        m_blinkTimer.stop();
}

// --- events --------------------------------------------------------------

bool TextView::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab is text here, not a focus move.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
            keyPressEvent(key);
            return true;
        }
    } else if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepting the override makes Qt deliver the key as a normal press, so a shortcut on a
        // plain letter does not swallow typing.
        const bool commandModifier = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        if (!commandModifier && isInsertableText(key->text())) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette &colours = palette();
    painter.setPen(colours.color(QPalette::Text));

    const int first = firstVisibleLine();
    const int rows = viewport()->height() / m_lineHeight + 1;
    const qsizetype last = std::min<qsizetype>(m_buffer.lineCount() - 1, qsizetype(first) + rows - 1);
    const qreal xOffset = horizontalMargin - horizontalScrollBar()->value();
    const bool focused = hasFocus();
    const qsizetype selectionStart = std::min(m_anchor, m_position);
    const qsizetype selectionEnd = std::max(m_anchor, m_position);
    const qsizetype caretLine = m_buffer.lineOfPosition(m_position);
    // Laying out newly shown lines may raise m_widestLine; the end of the method compares and
    // renews the horizontal range if so.
    const qreal widestBefore = m_widestLine;

    QTextCharFormat selectedFormat;
    selectedFormat.setBackground(colours.brush(QPalette::Highlight));
    selectedFormat.setForeground(colours.brush(QPalette::HighlightedText));

    for (qsizetype line = first; line <= last; ++line) {
        const int y = int(line - first) * m_lineHeight;
        // Rows outside the damaged area are not even laid out, which keeps the narrow updates of
        // updateLines cheap.
        if (!event->rect().intersects(QRect(0, y, viewport()->width(), m_lineHeight)))
            continue;
        QTextLayout &layout = layoutFor(line);
        const qsizetype start = m_buffer.lineStart(line);
        const qsizetype end = start + m_buffer.lineLength(line);

        QList<QTextLayout::FormatRange> selections;
        bool breakSelected = false;
        // A selection that starts at the line's end still counts, as it holds the break; one that
        // ends at the line's start does not. For a line spanning 10 to 15 and a selection from 12
        // to 16, 12 to 15 is highlighted and the break gets a strip one space wide. On the last
        // line the selection cannot pass the end, so no strip appears.
        if (focused && selectionStart < selectionEnd && selectionStart <= end && selectionEnd > start) {
            const int from = layoutColumn(line, std::max(selectionStart, start) - start);
            const int to = layoutColumn(line, std::min(selectionEnd, end) - start);
            if (to > from)
                selections.append({from, to - from, selectedFormat});
            breakSelected = selectionEnd > end;
        }
        layout.draw(&painter, QPointF(xOffset, y), selections);
        if (breakSelected && layout.lineCount() > 0) {
            const qreal x = xOffset + layout.lineAt(0).naturalTextWidth();
            const qreal width = QFontMetricsF(font()).horizontalAdvance(u' ');
            painter.fillRect(QRectF(x, y, width, m_lineHeight), colours.brush(QPalette::Highlight));
        }
        if (focused && m_caretShown && line == caretLine) {
            const QRectF caret = caretRect();
            painter.fillRect(caret, colours.brush(QPalette::Text));
        }
    }
    if (m_widestLine > widestBefore)
        updateScrollBars();
}

void TextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The viewport's size decides how many lines and pixels fit, and with them the ranges and page
    // steps.
    updateScrollBars();
}

void TextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        updateScrollBars();
        viewport()->update();
    }
}

void TextView::scrollContentsBy(int, int)
{
    // The deltas are in scroll bar units, lines vertically, so they cannot serve as pixel offsets;
    // everything is repainted. The input method's window has to follow the caret.
    viewport()->update();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

bool TextView::handleNavigation(QKeyEvent *event)
{
    enum class Move { NextChar, PreviousChar, NextLine, PreviousLine, LineStart, LineEnd,
                      DocumentStart, DocumentEnd, NextPage, PreviousPage, NextWord, PreviousWord };
    struct Binding
    {
        QKeySequence::StandardKey key;
        Move move;
        bool extend;
    };
    static constexpr Binding bindings[] = {
        {QKeySequence::MoveToNextChar, Move::NextChar, false},
        {QKeySequence::SelectNextChar, Move::NextChar, true},
        {QKeySequence::MoveToPreviousChar, Move::PreviousChar, false},
        {QKeySequence::SelectPreviousChar, Move::PreviousChar, true},
        {QKeySequence::MoveToNextLine, Move::NextLine, false},
        {QKeySequence::SelectNextLine, Move::NextLine, true},
        {QKeySequence::MoveToPreviousLine, Move::PreviousLine, false},
        {QKeySequence::SelectPreviousLine, Move::PreviousLine, true},
        {QKeySequence::MoveToStartOfLine, Move::LineStart, false},
        {QKeySequence::SelectStartOfLine, Move::LineStart, true},
        {QKeySequence::MoveToEndOfLine, Move::LineEnd, false},
        {QKeySequence::SelectEndOfLine, Move::LineEnd, true},
        {QKeySequence::MoveToStartOfDocument, Move::DocumentStart, false},
        {QKeySequence::SelectStartOfDocument, Move::DocumentStart, true},
        {QKeySequence::MoveToEndOfDocument, Move::DocumentEnd, false},
        {QKeySequence::SelectEndOfDocument, Move::DocumentEnd, true},
        {QKeySequence::MoveToNextPage, Move::NextPage, false},
        {QKeySequence::SelectNextPage, Move::NextPage, true},
        {QKeySequence::MoveToPreviousPage, Move::PreviousPage, false},
        {QKeySequence::SelectPreviousPage, Move::PreviousPage, true},
        {QKeySequence::MoveToNextWord, Move::NextWord, false},
        {QKeySequence::SelectNextWord, Move::NextWord, true},
        {QKeySequence::MoveToPreviousWord, Move::PreviousWord, false},
        {QKeySequence::SelectPreviousWord, Move::PreviousWord, true},
    };
    const auto binding = std::find_if(std::begin(bindings), std::end(bindings),
                                       [event](const Binding &b) { return event->matches(b.key); });
    // False sends the key on to the editing branches of keyPressEvent.
    if (binding == std::end(bindings))
        return false;

    const bool extend = binding->extend;
    const qsizetype line = m_buffer.lineOfPosition(m_position);
    const qsizetype selectionStart = std::min(m_anchor, m_position);
    const qsizetype selectionEnd = std::max(m_anchor, m_position);
    switch (binding->move) {
    case Move::NextChar:
        // Without extend, a selection collapses to its edge instead of moving on: with 4 to 9
        // selected, the next-character key goes to 9 and the previous-character key to 4.
        moveTo(!extend && hasSelection() ? selectionEnd : nextGrapheme(m_position), extend);
        break;
    case Move::PreviousChar:
        moveTo(!extend && hasSelection() ? selectionStart : previousGrapheme(m_position), extend);
        break;
    case Move::NextLine:
    case Move::PreviousLine:
    case Move::NextPage:
    case Move::PreviousPage: {
        qsizetype lines = binding->move == Move::NextLine ? 1 : binding->move == Move::PreviousLine ? -1 : visibleLineCount();
        if (binding->move == Move::PreviousPage)
            lines = -lines;
        // Read before the caret moves and stored again afterwards, so a run of vertical moves
        // keeps aiming at the first x, even across a short line that holds the caret further left.
        const qreal x = m_desiredX >= 0 ? m_desiredX : caretX();
        const qsizetype target = verticalMove(lines);
        if (binding->move == Move::NextPage || binding->move == Move::PreviousPage)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(lines));
        setSelectionInternal(extend ? m_anchor : target, target, true);
        m_desiredX = x;
        break;
    }
    case Move::LineStart:
        moveTo(m_buffer.lineStart(line), extend);
        break;
    case Move::LineEnd:
        moveTo(m_buffer.lineStart(line) + m_buffer.lineLength(line), extend);
        break;
    case Move::DocumentStart:
        moveTo(0, extend);
        break;
    case Move::DocumentEnd:
        moveTo(m_buffer.length(), extend);
        break;
    case Move::NextWord:
        moveTo(nextWord(m_position), extend);
        break;
    case Move::PreviousWord:
        moveTo(previousWord(m_position), extend);
        break;
    }
    return true;
}

void TextView::keyPressEvent(QKeyEvent *event)
{
    // Exactly Ctrl+Alt counts as typing, while Ctrl, Alt or Meta alone, or all three, count as a
    // command.
    const Qt::KeyboardModifiers command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // AltGr arrives as Ctrl+Alt on some systems and still types text.
    const bool commandModifier = command && command != (Qt::ControlModifier | Qt::AltModifier);

    // The order matters: standard shortcuts and navigation are tried before the editing keys, and
    // text input last. The branch of handleNavigation is empty because the call has done the work;
    // such keys still reach accept below.
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (handleNavigation(event)) {
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        if (hasSelection()) {
            removeSelection();
        } else if (m_position > 0) {
            const qsizetype wordStart = previousWord(m_position);
            editRemove(wordStart, m_position - wordStart, EditKind::Other);
            afterEdit();
        }
    } else if (event->key() == Qt::Key_Backspace && !commandModifier) {
        if (hasSelection()) {
            removeSelection();
        } else if (m_position > 0) {
            // Removes one code point, not a whole grapheme, so a combining accent goes before its
            // letter; both halves of a surrogate pair go together, as one half is no character. At
            // a line's start it is the break that goes, which joins the lines.
            const bool pair = m_position >= 2 && m_buffer.at(m_position - 1).isLowSurrogate()
                && m_buffer.at(m_position - 2).isHighSurrogate();
            editRemove(m_position - (pair ? 2 : 1), pair ? 2 : 1, EditKind::Backspace);
            afterEdit();
        }
    } else if (event->key() == Qt::Key_Delete && !commandModifier) {
        if (hasSelection()) {
            removeSelection();
        } else if (m_position < m_buffer.length()) {
            // Unlike Backspace this takes the whole grapheme, or the break at a line's end.
            editRemove(m_position, nextGrapheme(m_position) - m_position, EditKind::Delete);
            afterEdit();
        }
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !commandModifier) {
        // A line break is an undo step of its own, as typists expect.
        replaceSelection(u"\n", EditKind::Other);
        afterEdit();
    } else if (event->key() == Qt::Key_Tab && !commandModifier) {
        replaceSelection(u"\t", EditKind::Typing);
        afterEdit();
    } else if (!commandModifier && isInsertableText(event->text())) {
        replaceSelection(event->text(), EditKind::Typing);
        afterEdit();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Committing changes the text and ends the composition, so it comes before the point is turned
    // into a position.
    if (!m_preedit.isEmpty())
        QGuiApplication::inputMethod()->commit();
    const QPoint point = event->position().toPoint();
    const qsizetype position = positionAt(point);
    // The timer runs after a double click and turns a nearby press into a line selection. It
    // includes the break, so the caret goes to the start of the next line; on the last line the
    // minimum stops at the text's end. Dragging stays off so that a small movement does not alter
    // it.
    if (m_tripleClickTimer.isActive()
        && (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        m_tripleClickTimer.stop();
        const qsizetype line = m_buffer.lineOfPosition(position);
        const qsizetype start = m_buffer.lineStart(line);
        setSelectionInternal(start, std::min(start + m_buffer.lineLength(line) + 1, m_buffer.length()));
        m_dragging = false;
        return;
    }
    moveTo(position, event->modifiers() & Qt::ShiftModifier);
    m_dragging = true;
}

void TextView::mouseMoveEvent(QMouseEvent *event)
{
    // The anchor set by the press stays, so the selection can grow in either direction.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        moveTo(positionAt(event->position().toPoint()), true);
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const qsizetype row = std::clamp<qsizetype>(firstVisibleLine() + point.y() / m_lineHeight, 0, m_buffer.lineCount() - 1);
    const QTextLayout &layout = layoutFor(row);
    const qreal x = point.x() - horizontalMargin + horizontalScrollBar()->value();
    // CursorOnCharacter picks the character under the pointer; the nearest gap, as positionAt
    // uses, could fall into the next word.
    const int column = layout.lineCount() > 0 ? layout.lineAt(0).xToCursor(x, QTextLine::CursorOnCharacter) : 0;
    qsizetype start = 0;
    qsizetype end = 0;
    wordAt(m_buffer.lineStart(row) + column, start, end);
    setSelectionInternal(start, end);
    m_dragging = false;
    // From here on a press may count as the third click; mousePressEvent tests both this point and
    // the time.
    m_tripleClickPoint = point;
    m_tripleClickTimer.start(QApplication::doubleClickInterval(), this);
}

void TextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    // Selection and caret are drawn only with focus, so gaining or losing it needs a repaint.
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blinkTimer.stop();
    viewport()->update();
}

void TextView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blinkTimer.timerId()) {
        m_caretShown = !m_caretShown;
        viewport()->update(caretRect().toAlignedRect());
    } else if (event->timerId() == m_tripleClickTimer.timerId()) {
        m_tripleClickTimer.stop();
    } else if (event->timerId() == m_prepareEditTimer.timerId()) {
        // A basic timer repeats, so this one is stopped at its first firing; with its zero
        // interval it would otherwise keep the event loop busy.
        m_prepareEditTimer.stop();
        m_buffer.prepareEditAt(m_position);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// --- input methods -------------------------------------------------------

void TextView::inputMethodEvent(QInputMethodEvent *event)
{
    // The old composition goes first, while its line number still fits the text; the edits below
    // may shift lines.
    if (m_preeditLine >= 0)
        forgetLayout(m_preeditLine);
    m_preedit.clear();
    m_preeditLine = -1;

    const bool edits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    if (edits) {
        m_history.beginGroup();
        if (hasSelection())
            editRemove(std::min(m_anchor, m_position), std::abs(m_position - m_anchor), EditKind::Other);
        if (event->replacementLength() > 0) {
            const qsizetype line = m_buffer.lineOfPosition(m_position);
            const qsizetype lineStart = m_buffer.lineStart(line);
            const qsizetype lineEnd = lineStart + m_buffer.lineLength(line);
            // replacementStart counts from the caret, so caret 20 with start -3 and length 3
            // removes 17 to 20. Clamping keeps the range inside the caret's line. The removal
            // leaves the caret at its start, where the committed text then goes.
            const qsizetype from = std::clamp<qsizetype>(m_position + event->replacementStart(), lineStart, lineEnd);
            const qsizetype to = std::clamp<qsizetype>(from + event->replacementLength(), from, lineEnd);
            editRemove(from, to - from, EditKind::Other);
        }
        editInsert(m_position, event->commitString(), EditKind::Other);
        m_history.endGroup();
    }

    m_preedit = event->preeditString();
    // The cursor sits behind the composition unless an attribute places it.
    m_preeditCursor = int(m_preedit.size());
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            m_preeditCursor = std::clamp(attribute.start, 0, int(m_preedit.size()));
        else if (attribute.type == QInputMethodEvent::TextFormat)
            m_preeditFormats.append(attribute);
    }
    // Looked up after the edits, since a commit may have moved the caret to another line.
    if (!m_preedit.isEmpty()) {
        m_preeditLine = m_buffer.lineOfPosition(m_position);
        forgetLayout(m_preeditLine);
    }
    event->accept();

    // Composing alone changes no text, so it emits no textChanged. afterEdit needs the new
    // m_preedit in place, as it repaints the whole viewport while there is one.
    if (edits) {
        afterEdit();
    } else {
        ensureCaretVisible();
        viewport()->update();
    }
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The input method is shown the caret's line as the surrounding text, without the composition,
    // so cursor and anchor are columns in that line; ImAbsolutePosition counts from the start of
    // the text instead.
    const qsizetype line = m_buffer.lineOfPosition(m_position);
    const qsizetype lineStart = m_buffer.lineStart(line);
    const qsizetype lineLength = m_buffer.lineLength(line);
    const qsizetype column = m_position - lineStart;
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // caretRect is relative to the viewport, while the answer has to be relative to the
        // widget.
        return caretRect().translated(viewport()->pos()).toAlignedRect();
    case Qt::ImFont:
        return font();
    case Qt::ImHints:
        return int(inputMethodHints() | Qt::ImhMultiLine);
    case Qt::ImSurroundingText:
        return m_buffer.lineText(line);
    case Qt::ImCursorPosition:
        return int(column);
    case Qt::ImAnchorPosition:
        // An anchor on an earlier line becomes 0, and one on a later line becomes the line's
        // length.
        return int(std::clamp<qsizetype>(m_anchor - lineStart, 0, lineLength));
    case Qt::ImAbsolutePosition:
        return int(m_position);
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImTextBeforeCursor:
        return m_buffer.text(lineStart, column);
    case Qt::ImTextAfterCursor:
        return m_buffer.text(m_position, lineLength - column);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
