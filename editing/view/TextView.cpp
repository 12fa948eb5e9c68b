#include "TextView.h"

#include "StoreUtf8.h"
#include "TextInteraction.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>

namespace {

constexpr int caretWidth = 1;
constexpr int scrollBarDelay = 10;  // ms
constexpr size_t minimumLayoutCache = 256;
// Input methods see this much of the caret's line on each side, however long the line.
constexpr qsizetype surroundingTextReach = 1024;
// As Qt's widget steps sideways.
constexpr int horizontalStep = 20;

} // namespace

TextView::TextView(TextDocument &document, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_document(document)
    , m_interaction(std::make_unique<TextInteraction>(static_cast<TextInteractionHost &>(*this)))
{
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(&m_document, &TextDocument::changed, this, &TextView::followChange);
    connect(&m_document, &TextDocument::selectionChanged, this, &TextView::followSelection);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &TextView::scrollbarAction);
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
    return std::max(1, verticalScrollBar()->pageStep());
}

int TextView::topOffset() const
{
    return firstVisibleLine() == 0 ? -TopMargin : 0;
}

int TextView::lineTop(qsizetype line) const
{
    // The top margin scrolls away with the first line.
    return int(line - firstVisibleLine()) * m_lineHeight - topOffset();
}

qsizetype TextView::lineAtY(int y) const
{
    const int first = firstVisibleLine();
    // Rounded down, not toward zero, so that a point just above the viewport gives row -1. A drag
    // past the upper edge thereby reaches the line before the first visible one.
    const qsizetype row = qsizetype(std::floor(qreal(y - lineTop(first)) / m_lineHeight));
    return std::clamp<qsizetype>(first + row, 0, m_document.buffer().lineCount() - 1);
}

void TextView::setTopLine(int line)
{
    verticalScrollBar()->setValue(line);
}

void TextView::setUnclaimedKeys(const QList<QKeyCombination> &keys)
{
    m_interaction->setUnclaimedKeys(keys);
}

void TextView::bindKey(QKeyCombination key, std::function<void()> command)
{
    m_interaction->bindKey(key, std::move(command));
}

// --- following the document ----------------------------------------------

void TextView::followChange(const TextChange &change)
{
    m_layouts.follow(change);
    if (change.reset) {
        m_preedit.clear();
        m_preeditLine = -1;
        m_preeditHidesCaret = false;
        updateScrollBars();
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        viewport()->update();
        return;
    }

    if (change.removedBreaks == 0 && change.insertedBreaks == 0) {
        // Within a line only what the edit laid out anew changes, and all after it.
        const LineLayout *layout = m_layouts.find(change.line);
        updateLines(change.line, change.line, layout != nullptr ? layout->editedFrom() : 0);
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
    updateScrollBars();
}

void TextView::followSelection()
{
    if (!m_preedit.isEmpty())
        showPreedit();
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype anchor = m_document.anchor();
    const qsizetype position = m_document.position();
    // The lines whose caret or selection changed: between the old ends and the new.
    const qsizetype length = buffer.length();
    const auto [lowest, highest] = std::minmax({std::min(m_shownAnchor, length), std::min(m_shownPosition, length),
                                                anchor, position});
    if (m_shownAnchor == m_shownPosition && anchor == position) {
        // Only the caret moved: where it was, and where it is.
        updateCaret(std::min(m_shownPosition, length));
        updateCaret(position);
    } else {
        updateLines(buffer.lineOfPosition(lowest), buffer.lineOfPosition(highest));
    }
    m_shownAnchor = anchor;
    m_shownPosition = position;

    updateScrollBars();
    if (m_scrollToCaret)
        ensureVisible(position);
    restartBlink();
    m_prepareEditTimer.start(0, this);
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void TextView::selectInPlace(qsizetype anchor, qsizetype position)
{
    m_scrollToCaret = false;
    m_document.setSelection(anchor, position);
    m_scrollToCaret = true;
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

void TextView::commitPreedit()
{
    if (!isPreediting())
        return;
    QGuiApplication::inputMethod()->commit();
    if (!isPreediting())
        return;
    // No input method took it: as Qt's widget, the composition is dropped.
    if (m_preeditLine >= 0) {
        if (LineLayout *layout = m_layouts.find(m_preeditLine))
            layout->clearPreedit();
        updateLines(m_preeditLine, m_preeditLine);
    }
    m_preedit.clear();
    m_preeditFormats.clear();
    m_preeditLine = -1;
    m_preeditCursor = 0;
    m_preeditHidesCaret = false;
    viewport()->update();
}

int TextView::preeditOffsetAt(QPoint viewportPoint) const
{
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype position = m_document.position();
    if (!isPreediting() || lineAtY(viewportPoint.y()) != m_preeditLine)
        return -1;
    const qsizetype start = buffer.lineStart(m_preeditLine);
    LineLayout &layout = layoutFor(m_preeditLine);
    const qreal x = viewportPoint.x() - HorizontalMargin + horizontalScrollBar()->value();
    // Nearer to the text before or after the preedit than to its ends: not the preedit's.
    const qreal first = layout.preeditCursorX(start, 0);
    const qreal last = layout.preeditCursorX(start, int(m_preedit.size()));
    if (position > start && x < (layout.xOf(start, m_document.previousGrapheme(position) - start) + first) / 2)
        return -1;
    const qsizetype lineEnd = start + buffer.lineLength(m_preeditLine);
    if (position < lineEnd && x > (layout.xOf(start, m_document.nextGrapheme(position) - start) + last) / 2)
        return -1;
    int nearest = 0;
    for (int offset = 1; offset <= m_preedit.size(); ++offset) {
        if (std::abs(layout.preeditCursorX(start, offset) - x) < std::abs(layout.preeditCursorX(start, nearest) - x))
            nearest = offset;
    }
    return nearest;
}

// --- geometry ------------------------------------------------------------

void TextView::updateLines(qsizetype firstLine, qsizetype lastLine, qreal fromX)
{
    const qsizetype top = firstVisibleLine();
    const qsizetype from = std::max(firstLine, top);
    const qsizetype to = std::min<qsizetype>(lastLine, top + viewport()->height() / m_lineHeight + 1);
    if (from > to)
        return;
    // A glyph may reach past its advance into its neighbours: a line's height more is drawn again.
    const int left = std::max(0, int(std::floor(HorizontalMargin - horizontalScrollBar()->value() + fromX)) - m_lineHeight);
    viewport()->update(QRect(left, lineTop(from), viewport()->width() - left, int(to - from + 1) * m_lineHeight));
}

void TextView::updateCaret(qsizetype position)
{
    viewport()->update(rectOf(position).toAlignedRect().adjusted(-1, -1, 1, 1));
}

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
    const qreal x = HorizontalMargin - horizontalScrollBar()->value() + xOf(position);
    return QRectF(x, lineTop(line), caretWidth, m_lineHeight);
}

QRect TextView::positionRect(int position) const
{
    return rectOf(std::clamp<qsizetype>(position, 0, m_document.length())).toAlignedRect();
}

// As Qt's widget hits text: above the first line is the text's start, below
// the last its end, and on a line the caret position nearest to x.
int TextView::positionAt(QPoint viewportPoint) const
{
    const TextBuffer &buffer = m_document.buffer();
    const int first = firstVisibleLine();
    const qsizetype line = first + qsizetype(std::floor(qreal(viewportPoint.y() - lineTop(first)) / m_lineHeight));
    if (line < 0)
        return 0;
    if (line >= buffer.lineCount())
        return int(buffer.length());
    const qreal x = viewportPoint.x() - HorizontalMargin + horizontalScrollBar()->value();
    const qsizetype start = buffer.lineStart(line);
    return int(start + layoutFor(line).columnAt(start, x, QTextLine::CursorBetweenCharacters));
}

void TextView::scrollToPosition(int position)
{
    ensureVisible(std::clamp<qsizetype>(position, 0, m_document.length()));
}

void TextView::ensureVisible(qsizetype position)
{
    const qsizetype line = m_document.buffer().lineOfPosition(position);
    const qsizetype height = m_lineHeight;
    const qsizetype viewHeight = viewport()->height();
    // Measured from the first line shown, as Qt measures.
    const qsizetype top = (line - firstVisibleLine()) * height;
    if (top + height >= topOffset() + viewHeight) {
        // Up to the bottom: as many lines above it as fit whole, the first line's margin included.
        qsizetype first = line;
        qsizetype reached = height;
        while (reached < viewHeight && first > 0) {
            --first;
            reached += height;
        }
        if (reached + (first == 0 ? TopMargin : 0) > viewHeight)
            ++first;
        setTopLine(int(first));
    } else if (top < topOffset()) {
        setTopLine(int(line));
    }

    const qreal x = xOf(position);
    // Measuring x may have laid the line out for the first time.
    m_layouts.noteWidth(line);
    updateScrollBars();
    // As Qt's text widget: a caret that leaves the viewport sideways comes
    // back to its middle, so typing scrolls once per half a viewport.
    QScrollBar *horizontal = horizontalScrollBar();
    const QRect caret = QRectF(HorizontalMargin - horizontal->value() + x, 0, caretWidth, 1).toRect();
    const QRect viewRect = viewport()->rect();
    if (caret.left() < viewRect.left() || caret.right() > viewRect.right())
        horizontal->setValue(caret.center().x() + horizontal->value() - viewRect.width() / 2);
}

void TextView::updateScrollBars()
{
    // As Qt's widget: the last line may come up to the top margin's height
    // above the bottom, and the page is what fits there.
    const qsizetype lines = m_document.buffer().lineCount();
    const qsizetype room = viewport()->height() - TopMargin - 1;
    qsizetype fitting = 0;
    for (qsizetype used = m_lineHeight + TopMargin; fitting < lines && used <= room; used += m_lineHeight)
        ++fitting;
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, int(lines - fitting));
    vertical->setPageStep(int(fitting));
    vertical->setSingleStep(1);

    const qreal widest = m_layouts.widestLine();
    QScrollBar *horizontal = horizontalScrollBar();
    // As Qt's widget: the margins, not the caret, beside the widest line.
    const int contentWidth = int(std::min<qreal>(widest + 2 * HorizontalMargin, INT_MAX / 2));
    const int maximum = std::max(0, contentWidth - viewport()->width());
    if (maximum != horizontal->maximum() && horizontal->maximum() > 0 && maximum > 0 && horizontal->updatesEnabled()) {
        // Typing in the widest line changes the range at every key: the
        // text is drawn first, the bar a frame later.
        horizontal->setUpdatesEnabled(false);
        m_scrollBarTimer.start(scrollBarDelay, this);
    }
    horizontal->setRange(0, maximum);
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(horizontalStep);
}

void TextView::scrollbarAction(int action)
{
    // A page of the scroll bar is the page of PageUp and PageDown, without the caret.
    if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub)
        m_interaction->scrollPage(action == QAbstractSlider::SliderPageStepAdd);
}

void TextView::updateMetrics()
{
    m_style = std::make_unique<LineLayoutStyle>(font());
    m_lineHeight = m_style->lineHeight();
    m_caretExtents.clear();
    QColor mark = palette().color(QPalette::Text);
    mark.setAlphaF(0.45f);
    m_style->markColour = mark;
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

// --- the clipboard -------------------------------------------------------

void TextView::copy()
{
    if (m_document.hasSelection())
        QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection(m_document.selectedStoreText()));
}

void TextView::cut()
{
    if (!m_document.hasSelection())
        return;
    // The clipboard and the undo history share the one copy of the text.
    const QByteArray text = m_document.deleteSelection();
    QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection(text));
}

void TextView::paste(QClipboard::Mode mode)
{
    insertFromMimeData(clipboardData(mode));
}

QMimeData *TextView::createMimeDataFromSelection(const QByteArray &storeText) const
{
    auto *data = new QMimeData;
    data->setText(StoreUtf8::toUtf16(storeText));
    return data;
}

bool TextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source != nullptr && source->hasText();
}

void TextView::insertFromMimeData(const QMimeData *source)
{
    if (source != nullptr && source->hasText())
        m_document.insert(source->text());
}

const QMimeData *TextView::clipboardData(QClipboard::Mode mode) const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection())
        return nullptr;
    return clipboard->mimeData(mode);
}

// --- events --------------------------------------------------------------

bool TextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (m_interaction->leavesAlone(key)) {
            event->ignore();
            return true;
        }
        if (m_interaction->claims(key)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool TextView::focusNextPrevChild(bool)
{
    // Tab and Shift+Tab are text here, not focus moves.
    return false;
}

void TextView::keyPressEvent(QKeyEvent *event)
{
    m_interaction->keyPress(event);
}

void TextView::mousePressEvent(QMouseEvent *event)
{
    m_interaction->mousePress(event);
}

void TextView::mouseMoveEvent(QMouseEvent *event)
{
    m_interaction->mouseMove(event);
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    m_interaction->mouseRelease(event);
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_interaction->mouseDoubleClick(event);
}

void TextView::dragEnterEvent(QDragEnterEvent *event)
{
    m_interaction->dragEnter(event);
}

void TextView::dragMoveEvent(QDragMoveEvent *event)
{
    m_interaction->dragMove(event);
}

void TextView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_interaction->dragLeave(event);
}

void TextView::dropEvent(QDropEvent *event)
{
    m_interaction->drop(event);
}

void TextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette &colours = palette();
    painter.setPen(colours.color(QPalette::Text));

    const TextBuffer &buffer = m_document.buffer();
    const int first = firstVisibleLine();
    const int rows = viewport()->height() / m_lineHeight + 1;
    const qsizetype last = std::min<qsizetype>(buffer.lineCount() - 1, qsizetype(first) + rows - 1);
    const qreal scrolled = horizontalScrollBar()->value();
    const qreal xOffset = HorizontalMargin - scrolled;
    const bool focused = hasFocus();
    const qsizetype selectionStart = m_document.selectionStart();
    const qsizetype selectionEnd = m_document.selectionEnd();
    // A drag's drop caret takes the caret's place, as in Qt's widget.
    qsizetype caret = m_interaction->dropCaret();
    if (caret < 0 && focused && m_caretShown && !m_preeditHidesCaret)
        caret = m_document.position();
    const qsizetype caretLine = caret >= 0 ? buffer.lineOfPosition(caret) : -1;

    QTextCharFormat selectedFormat;
    selectedFormat.setBackground(colours.brush(QPalette::Highlight));
    selectedFormat.setForeground(colours.brush(QPalette::HighlightedText));

    for (qsizetype line = first; line <= last; ++line) {
        const int y = lineTop(line);
        if (!event->rect().intersects(QRect(0, y, viewport()->width(), m_lineHeight)))
            continue;
        LineLayout &layout = layoutFor(line);
        const qsizetype start = buffer.lineStart(line);
        const qsizetype end = start + buffer.lineLength(line);

        qsizetype selectedFrom = 0;
        qsizetype selectedTo = 0;
        bool breakSelected = false;
        if (focused && selectionStart < selectionEnd && selectionStart <= end && selectionEnd > start) {
            selectedFrom = std::max(selectionStart, start) - start;
            selectedTo = std::min(selectionEnd, end) - start;
            breakSelected = selectionEnd > end;
        }
        // Only what meets the area drawn again, and a line's height beside it for glyphs that reach across.
        const QRect area = event->rect();
        if (layout.draw(painter, start, QPointF(xOffset, y), scrolled + area.left() - m_lineHeight,
                        scrolled + area.right() + 1 + m_lineHeight, selectedFrom, selectedTo, selectedFormat))
            viewport()->update();  // measuring what lies before moved what is shown

        m_layouts.noteWidth(line);
        if (breakSelected) {
            // As Qt draws a selected line break: a quarter of the line's height wide.
            QPainterPath box;
            box.addRect(QRectF(xOffset + layout.width(), y, m_lineHeight / 4.0, m_lineHeight));
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(colours.brush(QPalette::Highlight));
            painter.drawPath(box);
            painter.restore();
        }
        if (line == caretLine)
            drawCaret(painter, caret);
    }
    if (m_layouts.widestChanged())
        updateScrollBars();
}

std::pair<qreal, qreal> TextView::caretExtent(qsizetype position) const
{
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype line = buffer.lineOfPosition(position);
    const qsizetype lineStart = buffer.lineStart(line);
    const qsizetype lineEnd = lineStart + buffer.lineLength(line);
    // At a line's start, the first character's font stands in for the line's tallest.
    qsizetype before = position;
    qsizetype after = position;
    if (position > lineStart)
        before = m_document.previousGrapheme(position);
    else if (lineEnd > lineStart)
        after = m_document.nextGrapheme(position);
    const QString character = buffer.text(before, after - before);
    if (const auto known = m_caretExtents.constFind(character); known != m_caretExtents.constEnd())
        return known.value();
    std::pair<qreal, qreal> extent;
    const std::unique_ptr<QTextLayout> probe = m_style->layOut(character.isEmpty() ? QStringLiteral(" ") : character, 0);
    if (probe->lineCount() > 0)
        extent = {probe->lineAt(0).ascent(), probe->lineAt(0).descent()};
    if (m_caretExtents.size() > 4096)
        m_caretExtents.clear();
    m_caretExtents.insert(character, extent);
    return extent;
}

void TextView::drawCaret(QPainter &painter, qsizetype position) const
{
    // As Qt draws its text cursor: as tall as the font of the character
    // before it, on that character's baseline, inverting what is under it,
    // and under a fractional scale a line of whole device pixels.
    const QRectF box = rectOf(position);
    const auto [ascent, descent] = caretExtent(position);
    const qreal top = box.top() + m_style->baseline() - ascent;
    const qreal height = ascent + descent;

    painter.save();
    if (painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    const QBrush brush = palette().brush(QPalette::Text);
    const qreal scale = painter.deviceTransform().m11();
    if (painter.deviceTransform().type() != QTransform::TxScale || std::trunc(scale) == scale) {
        painter.fillRect(QRectF(box.left(), top, caretWidth, height), brush);
    } else {
        QPen pen(brush, qRound(caretWidth * scale), Qt::SolidLine, Qt::FlatCap);
        pen.setCosmetic(true);
        painter.setPen(pen);
        const qreal centre = box.left() + qreal(caretWidth) / 2;
        painter.drawLine(QPointF(centre, top), QPointF(centre, top + height));
    }
    painter.restore();
}

QRect TextView::characterRect(int position) const
{
    const TextBuffer &buffer = m_document.buffer();
    position = int(std::clamp<qsizetype>(position, 0, buffer.length()));
    QRect caret = positionRect(position);
    if (position >= buffer.length() || buffer.at(position) == u'\n')
        return caret;
    const qsizetype line = buffer.lineOfPosition(position);
    const qsizetype start = buffer.lineStart(line);
    const auto [left, right] = layoutFor(line).characterExtent(start, position - start);
    const qreal x = HorizontalMargin - horizontalScrollBar()->value();
    const int from = int(std::floor(x + left));
    caret.setLeft(from);
    caret.setWidth(std::max(1, int(std::ceil(x + right)) - from));
    return caret;
}

void TextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Room for every line on screen, twice over, and the caret's.
    m_layouts.setCapacity(std::max(minimumLayoutCache, size_t(viewport()->height() / m_lineHeight + 1) * 2 + 8));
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
                                                   firstVisibleLine() + viewport()->height() / m_lineHeight);
        const int bottom = std::min(viewport()->height(), lineTop(last) + 2 * m_lineHeight);
        viewport()->scroll(dx, 0, QRect(0, 0, viewport()->width(), bottom));
    } else
        viewport()->update();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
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
        updateCaret(m_document.position());
    } else if (event->timerId() == m_scrollBarTimer.timerId()) {
        m_scrollBarTimer.stop();
        horizontalScrollBar()->setUpdatesEnabled(true);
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
    const bool preeditChanged = event->preeditString() != m_preedit;
    const bool empty = event->preeditString().isEmpty() && event->commitString().isEmpty()
        && event->attributes().isEmpty();
    if (m_preeditLine >= 0) {
        if (LineLayout *layout = m_layouts.find(m_preeditLine))
            layout->clearPreedit();
        updateLines(m_preeditLine, m_preeditLine);
    }
    m_preedit.clear();
    m_preeditLine = -1;

    {
        TextDocument::EditTransaction input(m_document);
        if (edits)
            m_document.commitInput(event->commitString(), event->replacementStart(), event->replacementLength());
        else if (preeditChanged)
            m_document.deleteSelection();  // composing over a selection replaces it, as typing does
        for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
            if (attribute.type == QInputMethodEvent::Selection)
                m_document.setSelection(origin + attribute.start, origin + attribute.start + attribute.length);
        }
    }

    // As Qt's widget: the preedit is drawn as the input method formats it,
    // plain where it gives no format, with the caret where it says, or none.
    m_preedit = event->preeditString();
    m_preeditCursor = int(m_preedit.size());
    m_preeditHidesCaret = false;
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = std::clamp(attribute.start, 0, int(m_preedit.size()));
            m_preeditHidesCaret = attribute.length == 0;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.isValid() && attribute.length > 0)
                m_preeditFormats.append({attribute.start, attribute.length, format});
        }
    }
    if (!m_preedit.isEmpty())
        showPreedit();
    event->accept();
    if (!empty)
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
    return inputMethodQuery(query, QVariant());
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const
{
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype position = m_document.position();
    const auto [from, to] = surroundingText();
    // Where a point lands, for an input method that asks about one (in viewport coordinates, as the rectangles).
    const QPointF point = argument.toPointF();
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImReadOnly:
        return false;
    case Qt::ImHints:
    case Qt::ImInputItemClipRectangle:
        return QWidget::inputMethodQuery(query);
    // In viewport coordinates, as Qt's widget gives them.
    case Qt::ImCursorRectangle:
        return rectOf(position);
    case Qt::ImAnchorRectangle:
        return rectOf(m_document.anchor());
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        return buffer.text(from, to - from);
    case Qt::ImCursorPosition:
        if (!point.isNull())
            return int(positionAt(point.toPoint()) - from);
        return int(position - from);
    case Qt::ImAnchorPosition:
        return int(std::clamp<qsizetype>(m_document.anchor(), from, to) - from);
    case Qt::ImAbsolutePosition:
        if (!point.isNull())
            return positionAt(point.toPoint());
        return int(position);
    case Qt::ImCurrentSelection: {
        // The part of the selection within the surrounding text: a selection of the whole text can be huge.
        const qsizetype start = std::clamp(m_document.selectionStart(), from, to);
        const qsizetype end = std::clamp(m_document.selectionEnd(), from, to);
        return buffer.text(start, end - start);
    }
    case Qt::ImTextBeforeCursor:
        return buffer.text(from, position - from);
    case Qt::ImTextAfterCursor:
        return buffer.text(position, to - position);
    default:
        return QVariant();
    }
}
