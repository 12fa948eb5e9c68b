/*
 * Shows a text document in rows of equal height and turns keys, mouse and input method events into
 * edits and selections of it. The document's signals lead back here: followChange brings layouts,
 * composed text and scroll ranges up to date, and followSelection repaints the lines concerned,
 * scrolls to the caret and restarts its blinking. Painting and geometry share the layouts in
 * m_layouts, made on demand, and the widths noted there set the horizontal range. The vertical
 * scroll bar counts lines, not pixels. The metrics must be set before a line is laid out or a row
 * counted.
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
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>

namespace {

// The margins of the text area this view replaced: the first line's marks stay whole.
constexpr int horizontalMargin = 4;
constexpr int topMargin = 4;
constexpr int caretWidth = 1;
constexpr int scrollBarDelay = 10;  // ms
constexpr size_t minimumLayoutCache = 256;
// Input methods see this much of the caret's line on each side, however long the line.
constexpr qsizetype surroundingTextReach = 1024;

// One control character, such as Escape or Ctrl+A produces, rejects the whole text. Format
// characters are let through although they are not printable, since joiners and direction marks
// are part of some scripts' text.
bool isInsertableText(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Converted to whole code points first: half of a surrogate pair is not printable, so an emoji
    // would be refused if its units were tested one by one.
    for (const char32_t character : text.toUcs4()) {
        if (!QChar::isPrint(character) && QChar::category(character) != QChar::Other_Format)
            return false;
    }
    return true;
}

} // namespace

TextView::TextView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // A static local is initialised once, so the factory is installed with the first view and not
    // again for later ones.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&TextViewAccessible::create);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(&m_document, &TextDocument::changed, this, &TextView::followChange);
    connect(&m_document, &TextDocument::selectionChanged, this, &TextView::followSelection);
    // The metrics come first: counting the visible lines divides by m_lineHeight, and the layout
    // cache needs its style.
    updateMetrics();
    updateScrollBars();
}

TextView::~TextView() = default;

int TextView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int TextView::visibleLineCount() const
{
    // At least one, so that paging still moves and the scroll range stays sensible in a viewport
    // lower than a row. A height of 100 with rows of 16 gives (100 - 4) / 16 = 6.
    return std::max(1, (viewport()->height() - topMargin) / m_lineHeight);
}

int TextView::lineTop(qsizetype line) const
{
    // The top margin scrolls away with the first line.
    const int first = firstVisibleLine();
    return int(line - first) * m_lineHeight + (first == 0 ? topMargin : 0);
}

qsizetype TextView::lineAtY(int y) const
{
    const int first = firstVisibleLine();
    // Rounded down, not toward zero, so that a point just above the viewport gives row -1. A drag
    // past the upper edge thereby reaches the line before the first visible one.
    const qsizetype row = qsizetype(std::floor(qreal(y - lineTop(first)) / m_lineHeight));
    return std::clamp<qsizetype>(first + row, 0, m_document.buffer().lineCount() - 1);
}

// --- following the document ----------------------------------------------

void TextView::followChange(const TextChange &change)
{
    TextViewAccessible::announceChange(this, change);
    // The layouts are renumbered before anything below measures them, or an old layout would be
    // taken for the line that now has its number.
    m_layouts.follow(change);
    if (change.reset) {
        // After a reset no old position means anything, so the composed text, the remembered
        // column and both scroll offsets are dropped.
        m_preedit.clear();
        m_preeditLine = -1;
        m_desiredX = -1;
        updateScrollBars();
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        viewport()->update();
        return;
    }

    if (change.removedBreaks == 0 && change.insertedBreaks == 0) {
        updateLines(change.line, change.line);
    } else {
        const qsizetype lastRemoved = change.line + change.removedBreaks;
        if (m_preeditLine > lastRemoved)
            m_preeditLine += change.insertedBreaks - change.removedBreaks;
        else if (m_preeditLine >= change.line)
            m_preeditLine = -1;
        if (change.movesLines()) {
            const QRect below(0, lineTop(change.line), viewport()->width(), viewport()->height());
            viewport()->update(below.intersected(viewport()->rect()));
        } else {
            updateLines(change.line, change.line + change.insertedBreaks);
        }
    }
    // Both ranges may be out of date: the edit can change the number of lines and the widest of
    // them.
    updateScrollBars();
}

void TextView::followSelection()
{
    // A caret move ends the run of vertical moves and forgets their x, unless handleNavigation
    // holds the flag because it is making such a move itself.
    if (!m_keepDesiredX)
        m_desiredX = -1;
    // Composed text sits at the caret, so it has to follow when the caret moves.
    if (!m_preedit.isEmpty())
        showPreedit();
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype anchor = m_document.anchor();
    const qsizetype position = m_document.position();
    // The lines whose caret or selection changed: between the old ends and the new.
    const qsizetype length = buffer.length();
    // The remembered ends may lie past the end of a text that has since become shorter, hence the
    // limit. With the anchor at 20 and the caret going from 40 to 60, the lines from position 20
    // to position 60 are repainted.
    const auto [lowest, highest] = std::minmax({std::min(m_shownAnchor, length), std::min(m_shownPosition, length),
                                                anchor, position});
    updateLines(buffer.lineOfPosition(lowest), buffer.lineOfPosition(highest));
    m_shownAnchor = anchor;
    m_shownPosition = position;

    // The ranges are set before scrolling, since a scroll bar cuts a value down to its range and a
    // caret on a newly added line could stay out of view.
    updateScrollBars();
    ensureVisible(position);
    restartBlink();
    // A timer of zero fires once the pending events are handled. Starting it again replaces the
    // earlier start, so a burst of caret moves prepares for an edit only once.
    m_prepareEditTimer.start(0, this);
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    TextViewAccessible::announceSelection(this);
}

// --- layouts -------------------------------------------------------------

LineLayout &TextView::layoutFor(qsizetype line) const
{
    bool made = false;
    LineLayout &layout = m_layouts.layout(line, &made);
    // A new layout knows only the text of the buffer. If the composing line was dropped from the
    // cache and is made again, its composed text has to be put back here.
    if (made && line == m_preeditLine && !m_preedit.isEmpty())
        layout.setPreedit(m_document.position() - m_document.buffer().lineStart(line), m_preedit, m_preeditFormats);
    return layout;
}

void TextView::showPreedit()
{
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype line = buffer.lineOfPosition(m_document.position());
    // The caret has gone to another line, so the composed text is taken out of the old line's
    // layout. If that layout is no longer cached, there is nothing to clear.
    if (m_preeditLine >= 0 && m_preeditLine != line) {
        if (LineLayout *layout = m_layouts.find(m_preeditLine))
            layout->clearPreedit();
    }
    m_preeditLine = line;
    // Set even if layoutFor has just done so for a new layout: one that was already cached would
    // otherwise keep the composed text at its old place.
    layoutFor(line).setPreedit(m_document.position() - buffer.lineStart(line), m_preedit, m_preeditFormats);
    viewport()->update();
}

// --- caret movement ------------------------------------------------------

void TextView::moveTo(qsizetype position, bool extend)
{
    // Extending keeps the anchor; otherwise both ends go to the new position and the selection is
    // empty.
    m_document.setSelection(extend ? m_document.anchor() : position, position);
}

void TextView::updateLines(qsizetype firstLine, qsizetype lastLine)
{
    const qsizetype top = firstVisibleLine();
    const qsizetype from = std::max(firstLine, top);
    // One row beyond the full ones takes in a line cut off by the lower edge. Limiting the range
    // to the screen also keeps the height below small when an edit or selection covers a huge
    // number of lines.
    const qsizetype to = std::min<qsizetype>(lastLine, top + visibleLineCount() + 1);
    if (from > to)
        return;
    viewport()->update(QRect(0, lineTop(from), viewport()->width(), int(to - from + 1) * m_lineHeight));
}

// Gives the position that many lines away, without moving the caret. Past either end the first or
// last line is the target, and if the caret is already there its position comes back unchanged.
qsizetype TextView::verticalMove(qsizetype lines) const
{
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype position = m_document.position();
    const qsizetype line = buffer.lineOfPosition(position);
    const qsizetype target = std::clamp<qsizetype>(line + lines, 0, buffer.lineCount() - 1);
    if (target == line)
        return position;
    // A negative m_desiredX means that none is remembered, so the caret's own x is used.
    const qreal x = m_desiredX >= 0 ? m_desiredX : xOf(position);
    const qsizetype start = buffer.lineStart(target);
    return start + layoutFor(target).columnAt(start, x, QTextLine::CursorBetweenCharacters);
}

// --- geometry ------------------------------------------------------------

qreal TextView::xOf(qsizetype position) const
{
    // The x returned counts from the left edge of the line's text, without margin or scroll
    // offset; rectOf adds those.
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype line = buffer.lineOfPosition(position);
    const qsizetype start = buffer.lineStart(line);
    LineLayout &layout = layoutFor(line);
    // While composing, the caret stands inside the composed text, which has no positions in the
    // buffer, so the layout is asked for the place of m_preeditCursor instead.
    if (position == m_document.position() && line == m_preeditLine && !m_preedit.isEmpty())
        return layout.preeditCursorX(start, m_preeditCursor);
    return layout.xOf(start, position - start);
}

QRectF TextView::rectOf(qsizetype position) const
{
    const qsizetype line = m_document.buffer().lineOfPosition(position);
    const qreal x = horizontalMargin - horizontalScrollBar()->value() + xOf(position);
    // The rectangle is in viewport coordinates and may lie outside the viewport, as nothing is cut
    // off here.
    return QRectF(x, lineTop(line), caretWidth, m_lineHeight);
}

QRect TextView::positionRect(int position) const
{
    return rectOf(std::clamp<qsizetype>(position, 0, m_document.length())).toAlignedRect();
}

int TextView::positionAt(QPoint viewportPoint) const
{
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype line = lineAtY(viewportPoint.y());
    // Undoes what rectOf adds: with a margin of 4 and a scroll offset of 100, a click at 24 is at
    // 24 - 4 + 100 = 120 within the line.
    const qreal x = viewportPoint.x() - horizontalMargin + horizontalScrollBar()->value();
    const qsizetype start = buffer.lineStart(line);
    return int(start + layoutFor(line).columnAt(start, x, QTextLine::CursorBetweenCharacters));
}

void TextView::scrollToPosition(int position)
{
    ensureVisible(std::clamp<qsizetype>(position, 0, m_document.length()));
}

void TextView::ensureVisible(qsizetype position)
{
    QScrollBar *vertical = verticalScrollBar();
    const qsizetype line = m_document.buffer().lineOfPosition(position);
    const int visible = visibleLineCount();
    if (line < vertical->value())
        vertical->setValue(int(line));
    else if (line >= vertical->value() + visible)
        vertical->setValue(int(line - visible + 1));

    const qreal x = xOf(position);
    // Measuring x may have laid the line out for the first time.
    m_layouts.noteWidth(line);
    // The range must take in the width just noted before the horizontal value is set, or the
    // scroll bar would cut that value down to the old maximum.
    updateScrollBars();
    // As Qt's text widget: a caret that leaves the viewport sideways comes
    // back to its middle, so typing scrolls once per half a viewport.
    QScrollBar *horizontal = horizontalScrollBar();
    const QRect caret = QRectF(horizontalMargin - horizontal->value() + x, 0, caretWidth, 1).toRect();
    const QRect viewRect = viewport()->rect();
    // For a viewport 400 wide and not scrolled, a caret at 450 gives 450 + 0 - 200 = 250, which
    // shows it at 200.
    if (caret.left() < viewRect.left() || caret.right() > viewRect.right())
        horizontal->setValue(caret.center().x() + horizontal->value() - viewRect.width() / 2);
}

void TextView::updateScrollBars()
{
    const int visible = visibleLineCount();
    QScrollBar *vertical = verticalScrollBar();
    // At the greatest value the last line fills the last full row: 100 lines with 30 visible give
    // a range of 0 to 70. A text that fits gives 0 to 0.
    vertical->setRange(0, int(std::max<qsizetype>(0, m_document.buffer().lineCount() - visible)));
    vertical->setPageStep(visible);
    vertical->setSingleStep(1);

    // The flag is taken here because the range is being brought up to date anyway; left set, it
    // would make the next paint do this again.
    m_layouts.takeWidestChange();
    // The width is limited while still a floating-point number, since converting one too large for
    // an int is undefined.
    const qreal widest = m_layouts.widestLine();
    QScrollBar *horizontal = horizontalScrollBar();
    // As Qt's widget: the margins, not the caret, beside the widest line.
    const int contentWidth = int(std::min<qreal>(widest + 2 * horizontalMargin, INT_MAX / 2));
    // A widest line of 500 makes a content width of 508, and in a viewport 400 wide a maximum of
    // 108.
    const int maximum = std::max(0, contentWidth - viewport()->width());
    // Only a change from one scrollable range to another is delayed; a bar that comes or goes is
    // drawn at once. The updatesEnabled test keeps fast typing from restarting the timer at every
    // key and putting the bar off without end.
    if (maximum != horizontal->maximum() && horizontal->maximum() > 0 && maximum > 0 && horizontal->updatesEnabled()) {
        // Typing in the widest line changes the range at every key: the
        // text is drawn first, the bar a frame later.
        horizontal->setUpdatesEnabled(false);
        m_scrollBarTimer.start(scrollBarDelay, this);
    }
    horizontal->setRange(0, maximum);
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(std::max(1, int(QFontMetricsF(font()).averageCharWidth() * 2)));
}

void TextView::updateMetrics()
{
    // The old style is destroyed here while the cache still points to it, so no layout may be
    // asked for until setStyle below.
    m_style = std::make_unique<LineLayoutStyle>(font());
    m_lineHeight = m_style->lineHeight();
    QColor mark = palette().color(QPalette::Text);
    mark.setAlphaF(0.45f);
    m_style->markColour = mark;
    // This forgets every layout, and the composed text with them, which is why changeEvent shows
    // it again afterwards.
    m_layouts.setStyle(*m_style);
}

void TextView::restartBlink()
{
    // Shown at once and for a full phase, so that the caret stays visible while it is being moved
    // or text is typed.
    m_caretShown = true;
    // The flash time is that of a whole cycle, on and off: 1000 ms toggles the caret every 500 ms.
    // With zero or less it stays on without blinking.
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
            // Called directly, because QWidget's own event handling would try to move the focus
            // with Tab first.
            keyPressEvent(key);
            return true;
        }
    } else if (event->type() == QEvent::ShortcutOverride) {
        // Qt asks this before it runs a shortcut. Accepting makes the key arrive as an ordinary
        // key press, so that a shortcut on a plain letter does not swallow typed text.
        auto *key = static_cast<QKeyEvent *>(event);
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

    const TextBuffer &buffer = m_document.buffer();
    const int first = firstVisibleLine();
    // One more than the full rows, for a line cut off at the bottom: a height of 100 with rows of
    // 16 gives 6 + 1 = 7.
    const int rows = viewport()->height() / m_lineHeight + 1;
    const qsizetype last = std::min<qsizetype>(buffer.lineCount() - 1, qsizetype(first) + rows - 1);
    const qreal scrolled = horizontalScrollBar()->value();
    const qreal xOffset = horizontalMargin - scrolled;
    const bool focused = hasFocus();
    const qsizetype selectionStart = m_document.selectionStart();
    const qsizetype selectionEnd = m_document.selectionEnd();
    const qsizetype caretLine = buffer.lineOfPosition(m_document.position());

    QTextCharFormat selectedFormat;
    selectedFormat.setBackground(colours.brush(QPalette::Highlight));
    selectedFormat.setForeground(colours.brush(QPalette::HighlightedText));

    for (qsizetype line = first; line <= last; ++line) {
        const int y = lineTop(line);
        // Lines outside the area to repaint are not even laid out, so a blinking caret costs the
        // drawing of its own line and no more.
        if (!event->rect().intersects(QRect(0, y, viewport()->width(), m_lineHeight)))
            continue;
        LineLayout &layout = layoutFor(line);
        const qsizetype start = buffer.lineStart(line);
        const qsizetype end = start + buffer.lineLength(line);

        qsizetype selectedFrom = 0;
        qsizetype selectedTo = 0;
        bool breakSelected = false;
        // A selection that starts at the end of the line counts, as it takes in the break; one
        // that ends at the line's start does not. For a line from 10 to 15 and a selection from 15
        // to 20, no character is marked but the break is.
        if (focused && selectionStart < selectionEnd && selectionStart <= end && selectionEnd > start) {
            selectedFrom = std::max(selectionStart, start) - start;
            selectedTo = std::min(selectionEnd, end) - start;
            breakSelected = selectionEnd > end;
        }
        layout.draw(painter, start, QPointF(xOffset, y), scrolled, scrolled + viewport()->width(), selectedFrom,
                    selectedTo, selectedFormat);
        // Drawing may replace an estimated width with a measured one, so the cache is told after
        // each line.
        m_layouts.noteWidth(line);
        if (breakSelected) {
            // A selected line break has no glyph, so a space's width is highlighted after the
            // text. This also makes a selected empty line visible.
            const qreal x = xOffset + layout.width();
            const qreal width = QFontMetricsF(font()).horizontalAdvance(u' ');
            painter.fillRect(QRectF(x, y, width, m_lineHeight), colours.brush(QPalette::Highlight));
        }
        // The caret is drawn after its line, so that neither text nor highlight covers it.
        if (focused && m_caretShown && line == caretLine)
            drawCaret(painter, rectOf(m_document.position()));
    }
    // Left until all lines are drawn: a new range can change the scroll value, and every line here
    // has to use the same offset.
    if (m_layouts.takeWidestChange())
        updateScrollBars();
}

void TextView::drawCaret(QPainter &painter, const QRectF &caret) const
{
    // As Qt draws its text cursor: under a fractional scale a line of whole
    // device pixels (two from 1.5 on), never a blurred or vanished one.
    const QBrush brush = palette().brush(QPalette::Text);
    const qreal scale = painter.deviceTransform().m11();
    // With no scaling, or a whole factor such as 2, the plain rectangle already falls on whole
    // device pixels.
    if (painter.deviceTransform().type() != QTransform::TxScale || std::trunc(scale) == scale) {
        painter.fillRect(caret, brush);
        return;
    }
    // A cosmetic pen's width counts in device pixels. A caret 1 wide gets round(1.25) = 1 pixel at
    // a scale of 1.25, and 2 pixels at 1.5.
    QPen pen(brush, std::max(1, qRound(caret.width() * scale)), Qt::SolidLine, Qt::FlatCap);
    pen.setCosmetic(true);
    painter.save();
    painter.setPen(pen);
    const qreal centre = caret.left() + caret.width() / 2;
    painter.drawLine(QPointF(centre, caret.top()), QPointF(centre, std::ceil(caret.bottom())));
    painter.restore();
}

QRect TextView::characterRect(int position) const
{
    const TextBuffer &buffer = m_document.buffer();
    position = int(std::clamp<qsizetype>(position, 0, buffer.length()));
    QRect caret = positionRect(position);
    // The end of the text and a line break have no character to measure, so the caret's rectangle
    // stands for them.
    if (position >= buffer.length() || buffer.at(position) == u'\n')
        return caret;
    const qsizetype line = buffer.lineOfPosition(position);
    const qsizetype start = buffer.lineStart(line);
    const auto [left, right] = layoutFor(line).characterExtent(start, position - start);
    const qreal x = horizontalMargin - horizontalScrollBar()->value();
    const int from = int(std::floor(x + left));
    caret.setLeft(from);
    // Rounded outward to cover the whole character: edges at 10.4 and 17.2 give a left of 10 and a
    // width of 18 - 10 = 8. A character without width still gets one pixel.
    caret.setWidth(std::max(1, int(std::ceil(x + right)) - from));
    return caret;
}

void TextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Room for every line on screen, twice over, and the caret's.
    m_layouts.setCapacity(std::max(minimumLayoutCache, size_t(visibleLineCount()) * 2 + 8));
    updateScrollBars();
}

void TextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        // The palette matters as well as the font, because the style carries the colour of the
        // marks. The steps depend on their order: new style, composed text put back, then ranges
        // from the new layouts.
        updateMetrics();
        if (!m_preedit.isEmpty())
            showPreedit();
        updateScrollBars();
        viewport()->update();
    }
}

void TextView::scrollContentsBy(int dx, int dy)
{
    // Sideways the drawing only moves; a vertical step is a line, and the
    // first line's margin comes and goes with it.
    if (dy == 0) {
        // Below the last line there is only background: nothing to move.
        const qsizetype last = std::min<qsizetype>(m_document.buffer().lineCount() - 1,
                                                   firstVisibleLine() + visibleLineCount());
        const int bottom = std::min(viewport()->height(), lineTop(last) + 2 * m_lineHeight);
        // Moves the pixels already drawn, so that only the strip uncovered at the side needs
        // painting.
        viewport()->scroll(dx, 0, QRect(0, 0, viewport()->width(), bottom));
    } else
        viewport()->update();
    // The caret has moved on screen though not in the text, and an input method places its window
    // by the caret's rectangle.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

// Returns whether the key was a navigation key, even if the caret could not move, so that
// keyPressEvent looks no further.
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
    // Standard keys leave the actual key combinations to the platform. The table is searched in
    // order and the first match is taken.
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
    if (binding == std::end(bindings))
        return false;

    const TextBuffer &buffer = m_document.buffer();
    const bool extend = binding->extend;
    const qsizetype position = m_document.position();
    const qsizetype line = buffer.lineOfPosition(position);
    switch (binding->move) {
    case Move::NextChar:
        // Without extending, a selection collapses to its edge instead of moving on from the
        // caret: from a selection of 5 to 9, right goes to 9 and left to 5.
        moveTo(!extend && m_document.hasSelection() ? m_document.selectionEnd() : m_document.nextGrapheme(position),
               extend);
        break;
    case Move::PreviousChar:
        moveTo(!extend && m_document.hasSelection() ? m_document.selectionStart()
                                                    : m_document.previousGrapheme(position),
               extend);
        break;
    case Move::NextLine:
    case Move::PreviousLine:
    case Move::NextPage:
    case Move::PreviousPage: {
        qsizetype lines = binding->move == Move::NextLine ? 1 : binding->move == Move::PreviousLine ? -1 : visibleLineCount();
        if (binding->move == Move::PreviousPage)
            lines = -lines;
        // Read before the caret moves, because followSelection and the target line would otherwise
        // change what it is measured from.
        const qreal x = m_desiredX >= 0 ? m_desiredX : xOf(position);
        const qsizetype target = verticalMove(lines);
        // The view moves by a page along with the caret, which so keeps its row where the range
        // allows it.
        if (binding->move == Move::NextPage || binding->move == Move::PreviousPage)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + int(lines));
        // setSelection brings followSelection into play while the flag is set, which keeps the
        // remembered x through the move.
        m_keepDesiredX = true;
        m_document.setSelection(extend ? m_document.anchor() : target, target);
        m_keepDesiredX = false;
        // Kept for the next vertical move. From x 200 through a line only 50 wide, the caret comes
        // back to 200 on the next line that is long enough.
        m_desiredX = x;
        break;
    }
    case Move::LineStart:
        moveTo(buffer.lineStart(line), extend);
        break;
    case Move::LineEnd:
        // The line's length leaves out its break, so the caret stops before it and not on the next
        // line.
        moveTo(buffer.lineStart(line) + buffer.lineLength(line), extend);
        break;
    case Move::DocumentStart:
        moveTo(0, extend);
        break;
    case Move::DocumentEnd:
        moveTo(buffer.length(), extend);
        break;
    case Move::NextWord:
        moveTo(m_document.nextWord(position), extend);
        break;
    case Move::PreviousWord:
        moveTo(m_document.previousWord(position), extend);
        break;
    }
    return true;
}

void TextView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // AltGr arrives as Ctrl+Alt on some systems and still types text.
    const bool commandModifier = command && command != (Qt::ControlModifier | Qt::AltModifier);

    if (event->matches(QKeySequence::SelectAll)) {
        m_document.selectAll();
    } else if (handleNavigation(event)) {
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        m_document.deleteWordBackward();
    } else if (event->key() == Qt::Key_Backspace && !commandModifier) {
        m_document.deleteBackward();
    } else if (event->key() == Qt::Key_Delete && !commandModifier) {
        m_document.deleteForward();
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !commandModifier) {
        // Handled by key, since the text of Return is a control character that isInsertableText
        // refuses; the same goes for Tab below.
        m_document.insertLineBreak();
    } else if (event->key() == Qt::Key_Tab && !commandModifier) {
        m_document.type(QStringLiteral("\t"));
    } else if (!commandModifier && isInsertableText(event->text())) {
        m_document.type(event->text());
    } else {
        // Keys with no meaning here go to the base class, and the event is not accepted on this
        // path.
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
    if (!m_preedit.isEmpty())
        QGuiApplication::inputMethod()->commit();
    // The position is looked up only after composed text has been committed, as the commit can
    // change the text and the layout under the pointer.
    const QPoint point = event->position().toPoint();
    const qsizetype position = positionAt(point);
    // A third press soon after a double click and close to it selects the whole line;
    // mouseDoubleClickEvent starts the timer and stores the point.
    if (m_tripleClickTimer.isActive()
        && (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        m_tripleClickTimer.stop();
        const TextBuffer &buffer = m_document.buffer();
        const qsizetype line = buffer.lineOfPosition(position);
        const qsizetype start = buffer.lineStart(line);
        // One more than the length takes in the line break: a line from 10 to 15 is selected from
        // 10 to 16. The last line has no break, so the end of the text is the limit.
        m_document.setSelection(start, std::min(start + buffer.lineLength(line) + 1, buffer.length()));
        // Not a drag, or the slightest move with the button down would replace the line selection
        // with one up to the pointer.
        m_dragging = false;
        return;
    }
    moveTo(position, event->modifiers() & Qt::ShiftModifier);
    m_dragging = true;
}

void TextView::mouseMoveEvent(QMouseEvent *event)
{
    // The anchor stays where the press put it. Outside the viewport positionAt gives lines beyond
    // the edge, and the selection change then scrolls to them.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        moveTo(positionAt(event->position().toPoint()), true);
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

// Qt sends this in place of the second press, so mousePressEvent sees only the first and the third
// click.
void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const TextBuffer &buffer = m_document.buffer();
    const QPoint point = event->position().toPoint();
    const qsizetype row = lineAtY(point.y());
    const qreal x = point.x() - horizontalMargin + horizontalScrollBar()->value();
    const qsizetype lineStart = buffer.lineStart(row);
    // Takes the character under the pointer, not the nearest gap: a click on the right half of a
    // word's last letter would otherwise count as behind the word.
    const qsizetype column = layoutFor(row).columnAt(lineStart, x, QTextLine::CursorOnCharacter);
    qsizetype start = 0;
    qsizetype end = 0;
    m_document.wordAt(lineStart + column, start, end);
    m_document.setSelection(start, end);
    m_dragging = false;
    m_tripleClickPoint = point;
    m_tripleClickTimer.start(QApplication::doubleClickInterval(), this);
}

void TextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    // All of it, since the selection is highlighted only while the view has the focus.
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
        // Only the caret's own rectangle changes, so only that is repainted.
        viewport()->update(rectOf(m_document.position()).toAlignedRect());
    } else if (event->timerId() == m_scrollBarTimer.timerId()) {
        // These timers repeat until stopped, so each one meant to fire once stops itself.
        m_scrollBarTimer.stop();
        horizontalScrollBar()->setUpdatesEnabled(true);
    } else if (event->timerId() == m_tripleClickTimer.timerId()) {
        m_tripleClickTimer.stop();
    } else if (event->timerId() == m_prepareEditTimer.timerId()) {
        m_prepareEditTimer.stop();
        m_document.prepareEditAtCaret();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// --- input methods -------------------------------------------------------

void TextView::inputMethodEvent(QInputMethodEvent *event)
{
    // The input method counts the Selection attribute from the surrounding text it was given.
    const qsizetype origin = surroundingText().first;
    const bool edits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    // Compared now, because the old composed text is cleared before the result is used.
    const bool preeditChanged = event->preeditString() != m_preedit;
    if (m_preeditLine >= 0) {
        if (LineLayout *layout = m_layouts.find(m_preeditLine))
            layout->clearPreedit();
        updateLines(m_preeditLine, m_preeditLine);
    }
    // Cleared before the edits below, so that followSelection, which they can set off, does not
    // show the old composed text again.
    m_preedit.clear();
    m_preeditLine = -1;

    {
        TextDocument::EditTransaction input(m_document);
        if (edits)
            m_document.commitInput(event->commitString(), event->replacementStart(), event->replacementLength());
        else if (preeditChanged)
            m_document.removeSelection();  // composing over a selection replaces it, as typing does
        for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
            // Start and length count from the beginning of the text the input method was given.
            // With an origin of 3000, a start of 10 and a length of 5 select 3010 to 3015.
            if (attribute.type == QInputMethodEvent::Selection)
                m_document.setSelection(origin + attribute.start, origin + attribute.start + attribute.length);
        }
    }

    m_preedit = event->preeditString();
    // The caret goes behind the composed text unless a Cursor attribute below places it elsewhere.
    m_preeditCursor = int(m_preedit.size());
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = std::clamp(attribute.start, 0, int(m_preedit.size()));
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.isValid() && attribute.length > 0)
                m_preeditFormats.append({attribute.start, attribute.length, format});
        }
    }
    // An input method that sends no usable formats gets an underline over the whole, so that
    // composed text can be told from text already in the document.
    if (!m_preedit.isEmpty() && m_preeditFormats.isEmpty()) {
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        m_preeditFormats.append({0, int(m_preedit.size()), underline});
    }
    if (!m_preedit.isEmpty())
        showPreedit();
    event->accept();
    // The caret can move within the composed text while the document's position stays the same, in
    // which case no selection change scrolls to it.
    ensureVisible(m_document.position());
    viewport()->update();
}

std::pair<qsizetype, qsizetype> TextView::surroundingText() const
{
    // Around the caret only, so that a megabyte-long line is not copied at each query.
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype position = m_document.position();
    const qsizetype line = buffer.lineOfPosition(position);
    const qsizetype lineStart = buffer.lineStart(line);
    const qsizetype lineEnd = lineStart + buffer.lineLength(line);
    // Never beyond the caret's line: at position 5000 in a line from 0 to 100000 this gives 3976
    // to 6024, in a short line the whole of it.
    return {std::max(lineStart, position - surroundingTextReach), std::min(lineEnd, position + surroundingTextReach)};
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype position = m_document.position();
    const auto [from, to] = surroundingText();
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // Moved by the viewport's place in the widget, since input methods expect widget
        // coordinates and rectOf gives viewport ones.
        return rectOf(position).translated(viewport()->pos()).toAlignedRect();
    case Qt::ImFont:
        return font();
    case Qt::ImHints:
        return int(inputMethodHints() | Qt::ImhMultiLine);
    case Qt::ImSurroundingText:
        return buffer.text(from, to - from);
    case Qt::ImCursorPosition:
        // Counted from the start of the surrounding text, not of the line or document, so it
        // agrees with ImSurroundingText.
        return int(position - from);
    case Qt::ImAnchorPosition:
        // An anchor outside the surrounding text is moved to its nearer end, as an input method
        // could not find it in the text it has.
        return int(std::clamp<qsizetype>(m_document.anchor(), from, to) - from);
    case Qt::ImAbsolutePosition:
        return int(position);
    case Qt::ImCurrentSelection: {
        // The part of the selection within the surrounding text: a selection of the whole text can be huge.
        const qsizetype start = std::clamp(m_document.selectionStart(), from, to);
        // With surrounding text from 3976 to 6024, a selection of 0 to 5000 is reported as the
        // text from 3976 to 5000.
        const qsizetype end = std::clamp(m_document.selectionEnd(), from, to);
        return buffer.text(start, end - start);
    }
    case Qt::ImTextBeforeCursor:
        return buffer.text(from, position - from);
    case Qt::ImTextAfterCursor:
        return buffer.text(position, to - position);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
