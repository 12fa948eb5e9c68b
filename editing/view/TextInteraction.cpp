/*
 * Turns key, mouse and drag-and-drop events into selections and edits of a TextDocument, with a
 * host view that supplies geometry, scrolling and clipboard work. Keys fall through a fixed order
 * until one stage takes them; mouse handlers share the press state, the remembered word or line
 * and two timers. The document's signals come back here: followChange carries remembered ranges
 * through edits, and followSelection drops the x and the page height kept for vertical moves. A
 * vertical move must therefore raise m_keepDesiredX, and a page move m_paging as well, around its
 * selection change.
 */
#include "TextInteraction.h"

#include "LineLayout.h"
#include "TextDocument.h"
#include "TextInteractionHost.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

// As Qt's input filter for text widgets: the first character decides, so a
// private-use character, a format character or a surrogate pair comes in too.
bool isAcceptableInput(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    // AltGr (Ctrl+Alt) still types; Ctrl and Ctrl+Shift do not.
    if (event->modifiers() == Qt::ControlModifier || event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse)
        return true;
    if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return true;
    // A tab is not a printable character, so it has to be let in by name.
    return c == u'\t';
}

// The keys Qt's text widgets take before the window's shortcuts.
bool isCommonTextEditShortcut(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier || modifiers == Qt::KeypadModifier) {
        // Key codes below Key_Escape are those of characters. Claiming them keeps a window
        // shortcut on a bare letter from taking that letter while the user types.
        if (event->key() < Qt::Key_Escape)
            return true;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Backspace:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
            return true;
        default:
            return false;
        }
    }
    static constexpr QKeySequence::StandardKey claimed[] = {
        QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Redo, QKeySequence::Undo,
        QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord, QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument, QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
        QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine, QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock, QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument,
        QKeySequence::SelectAll,
    };
    return std::any_of(std::begin(claimed), std::end(claimed), [event](auto key) { return event->matches(key); });
}

QKeyCombination combinationOf(const QKeyEvent *event)
{
    // Without the keypad flag, one binding fits a key on the main block and its twin on the
    // keypad. Bindings and unclaimed keys must be given without that flag, or they never match.
    return QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
}

// Where a position ends up after an edit, as a text cursor's does.
qsizetype followEdit(qsizetype at, const TextChange &change)
{
    // With 5 units at 10 replaced by 2, position 9 stays, 13 goes to 12 (the end of the new text)
    // and 20 goes to 17. A plain insertion exactly at the position pushes it behind the inserted
    // text.
    if (at < change.position)
        return at;
    if (at < change.position + change.removedLength)
        return change.position + change.insertedLength;
    return at - change.removedLength + change.insertedLength;
}

} // namespace

TextInteraction::TextInteraction(TextInteractionHost &view)
    : m_view(view)
{
    // Listening to the document, rather than updating state in the handlers, covers changes made
    // through any other route too.
    connect(&document(), &TextDocument::changed, this, &TextInteraction::followChange);
    connect(&document(), &TextDocument::selectionChanged, this, &TextInteraction::followSelection);
}

TextDocument &TextInteraction::document() const
{
    return m_view.document();
}

// keyPress stops at the first entry that fits, so of two bindings for the same key the earlier one
// wins.
void TextInteraction::bindKey(QKeyCombination key, std::function<void()> command)
{
    m_boundKeys.append({key, std::move(command)});
}

void TextInteraction::followChange(const TextChange &change)
{
    // After a reset the old positions mean nothing in the new text, so they are dropped rather
    // than shifted; -1 stands for no drop caret.
    if (change.reset) {
        m_doubleClickedWord = {};
        m_tripleClickedLine = {};
        m_dropCaret = -1;
        return;
    }
    // The ranges move with their text, so that extending the selection after an edit still starts
    // from the same word or line. Equal ends move alike, so an empty range stays empty.
    for (Range *range : {&m_doubleClickedWord, &m_tripleClickedLine}) {
        range->anchor = followEdit(range->anchor, change);
        range->position = followEdit(range->position, change);
    }
}

void TextInteraction::followSelection()
{
    // -1 makes desiredX take the caret's own x again. Without the flag, a move up or down would
    // erase the very x it is meant to keep.
    if (!m_keepDesiredX)
        m_desiredX = -1;
    const qsizetype position = document().position();
    // Any caret move other than a page move ends the run of page moves, and the next one measures
    // the caret's height afresh. A selection change that leaves the caret where it was doesn't end
    // the run.
    if (!m_paging && position != m_lastPosition)
        m_pageCaretYKnown = false;
    m_lastPosition = position;
}

// --- keys ----------------------------------------------------------------

bool TextInteraction::leavesAlone(const QKeyEvent *event) const
{
    return m_unclaimedKeys.contains(combinationOf(event));
}

// Tests unclaimed keys before bindings, in the same order as keyPress, so a key that is in both
// lists is neither claimed here nor run there.
bool TextInteraction::claims(const QKeyEvent *event) const
{
    if (leavesAlone(event))
        return false;
    const QKeyCombination combination = combinationOf(event);
    const bool bound = std::any_of(m_boundKeys.begin(), m_boundKeys.end(),
                                   [&](const auto &binding) { return binding.first == combination; });
    return bound || isCommonTextEditShortcut(event);
}

void TextInteraction::keyPress(QKeyEvent *event)
{
    // Ignoring the event lets it travel on to the parent widget.
    if (leavesAlone(event)) {
        event->ignore();
        return;
    }
    const QKeyCombination combination = combinationOf(event);
    for (const auto &[key, command] : m_boundKeys) {
        if (key == combination) {
            // The return below skips the blink restart and the scroll to the caret that end the
            // other paths, so a command that moves the caret has to see to both.
            event->accept();
            command();
            return;
        }
    }

    // Qt's order: pages, then Select All and Copy, moves, edits, and text last.
    TextDocument &text = document();
    if (event->matches(QKeySequence::SelectPreviousPage) || event->matches(QKeySequence::SelectNextPage)) {
        page(event->matches(QKeySequence::SelectNextPage), true, true);
    } else if (event->matches(QKeySequence::MoveToPreviousPage) || event->matches(QKeySequence::MoveToNextPage)) {
        page(event->matches(QKeySequence::MoveToNextPage), false, true);
    } else if (event->matches(QKeySequence::SelectAll)) {
        text.selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        m_view.copy();
    } else if (moveByKey(event)) {
    } else if (!editByKey(event)) {
        // Text that no stage took and that cannot be typed goes on to the parent.
        if (!isAcceptableInput(event)) {
            event->ignore();
            return;
        }
        text.type(event->text());
    }
    // Reached also when a known key changed nothing, such as Up on the first line, so such a key
    // does not leak to the parent widget.
    event->accept();
    m_view.restartBlink();
    m_view.ensureVisible(text.position());
}

// Finds the key in a table of standard sequences, works out a target position and hands it to
// moveTo. Returns true for any key in the table, even if the caret has nowhere to go; otherwise
// keyPress would go on to treat the key as an edit or as text.
bool TextInteraction::moveByKey(QKeyEvent *event)
{
    enum class Move { NextChar, PreviousChar, NextWord, PreviousWord, LineStart, LineEnd, DocumentStart,
                      DocumentEnd, Up, Down };
    struct Binding
    {
        QKeySequence::StandardKey key;
        Move move;
        bool extend;
    };
    // The first matching entry wins, so order matters where a platform gives one key sequence two
    // meanings. Line and block entries lead to the same moves, because a line is laid out on one
    // unbounded row and never wraps.
    static constexpr Binding bindings[] = {
        {QKeySequence::MoveToNextChar, Move::NextChar, false},
        {QKeySequence::MoveToPreviousChar, Move::PreviousChar, false},
        {QKeySequence::SelectNextChar, Move::NextChar, true},
        {QKeySequence::SelectPreviousChar, Move::PreviousChar, true},
        {QKeySequence::SelectNextWord, Move::NextWord, true},
        {QKeySequence::SelectPreviousWord, Move::PreviousWord, true},
        {QKeySequence::SelectStartOfLine, Move::LineStart, true},
        {QKeySequence::SelectEndOfLine, Move::LineEnd, true},
        {QKeySequence::SelectStartOfBlock, Move::LineStart, true},
        {QKeySequence::SelectEndOfBlock, Move::LineEnd, true},
        {QKeySequence::SelectStartOfDocument, Move::DocumentStart, true},
        {QKeySequence::SelectEndOfDocument, Move::DocumentEnd, true},
        {QKeySequence::SelectPreviousLine, Move::Up, true},
        {QKeySequence::SelectNextLine, Move::Down, true},
        {QKeySequence::MoveToNextWord, Move::NextWord, false},
        {QKeySequence::MoveToPreviousWord, Move::PreviousWord, false},
        {QKeySequence::MoveToEndOfBlock, Move::LineEnd, false},
        {QKeySequence::MoveToStartOfBlock, Move::LineStart, false},
        {QKeySequence::MoveToNextLine, Move::Down, false},
        {QKeySequence::MoveToPreviousLine, Move::Up, false},
        {QKeySequence::MoveToStartOfLine, Move::LineStart, false},
        {QKeySequence::MoveToEndOfLine, Move::LineEnd, false},
        {QKeySequence::MoveToStartOfDocument, Move::DocumentStart, false},
        {QKeySequence::MoveToEndOfDocument, Move::DocumentEnd, false},
    };
    const auto binding = std::find_if(std::begin(bindings), std::end(bindings),
                                      [event](const Binding &b) { return event->matches(b.key); });
    if (binding == std::end(bindings))
        return false;

    TextDocument &text = document();
    const TextBuffer &buffer = text.buffer();
    const bool extend = binding->extend;
    const qsizetype position = text.position();
    const qsizetype line = buffer.lineOfPosition(position);
    switch (binding->move) {
    case Move::NextChar:
        // Without Shift, a selection collapses to its edge instead of moving from the caret: with
        // 3 to 7 selected, Right gives 7 and Left gives 3, wherever the caret is. Word moves below
        // don't do this; they start from the caret.
        moveTo(!extend && text.hasSelection() ? text.selectionEnd() : text.nextGrapheme(position), extend);
        break;
    case Move::PreviousChar:
        moveTo(!extend && text.hasSelection() ? text.selectionStart() : text.previousGrapheme(position), extend);
        break;
    case Move::NextWord:
        moveTo(text.nextWord(position), extend);
        break;
    case Move::PreviousWord:
        moveTo(text.previousWord(position), extend);
        break;
    case Move::LineStart:
        moveTo(buffer.lineStart(line), extend);
        break;
    case Move::LineEnd:
        // The length leaves out the line break, so the caret stops before it.
        moveTo(buffer.lineStart(line) + buffer.lineLength(line), extend);
        break;
    case Move::DocumentStart:
        moveTo(0, extend);
        break;
    case Move::DocumentEnd:
        moveTo(buffer.length(), extend);
        break;
    case Move::Up:
    case Move::Down: {
        const bool down = binding->move == Move::Down;
        // Selecting past the first or last line goes to the text's end there.
        if (extend && line == (down ? buffer.lineCount() - 1 : 0)) {
            // This move runs without m_keepDesiredX, so the remembered x is given up and a
            // following vertical move starts from the caret's new place.
            moveTo(down ? buffer.length() : 0, true);
            break;
        }
        // A line move that finds no line leaves the caret and the selection alone.
        const qsizetype target = lineMove(position, down ? 1 : -1);
        if (target < 0)
            break;
        // Read before the move and stored again after it, so x survives short lines: a caret at x
        // 300 that lands at 80 on a short line still aims for 300 on the next one.
        const qreal x = desiredX();
        m_keepDesiredX = true;
        moveTo(target, extend);
        m_keepDesiredX = false;
        m_desiredX = x;
        break;
    }
    }
    return true;
}

bool TextInteraction::editByKey(QKeyEvent *event)
{
    TextDocument &text = document();
    // Tested by key code ahead of the standard sequences, so Shift+Backspace deletes backwards as
    // well. With Ctrl or Alt held, the key goes on to the sequences below.
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::GroupSwitchModifier))) {
        text.deleteBackward();
    } else if (event->matches(QKeySequence::InsertParagraphSeparator)
               || event->matches(QKeySequence::InsertLineSeparator)) {
        // Shift+Return too: a line separator would only show as a mark here.
        text.insertLineBreak();
    } else if (event->matches(QKeySequence::Undo)) {
        text.undo();
    } else if (event->matches(QKeySequence::Redo)) {
        // No redo.
    } else if (event->matches(QKeySequence::Cut)) {
        m_view.cut();
    } else if (event->matches(QKeySequence::Paste)) {
        // As Qt's widgets on X11: Ctrl+Shift+Insert pastes the primary selection.
        const bool primary = combinationOf(event) == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Insert)
            && QGuiApplication::clipboard()->supportsSelection();
        // Where the platform has no selection clipboard, the same keys paste from the ordinary
        // one.
        m_view.paste(primary ? QClipboard::Selection : QClipboard::Clipboard);
    } else if (event->matches(QKeySequence::Delete)) {
        text.deleteForward();
    } else if (event->matches(QKeySequence::Backspace)) {
        text.deleteBackward();
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        // The transaction lasts to the end of this branch, so selecting the word and deleting it
        // count as one edit. An existing selection is deleted in place of the word.
        TextDocument::EditTransaction edit(text);
        if (!text.hasSelection())
            text.setSelection(text.position(), text.nextWord(text.position()));
        text.deleteSelection();
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        text.deleteWordBackward();
    } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
        deleteToLineEnd();
    } else {
        return false;
    }
    // Redo comes here too: it matches and does nothing, and returning true keeps its key from
    // being typed or passed on.
    return true;
}

void TextInteraction::deleteToLineEnd()
{
    // As Qt: from the anchor to the end of the caret's line, or over the
    // line's last character when the caret is just before it.
    TextDocument &text = document();
    const TextBuffer &buffer = text.buffer();
    const qsizetype position = text.position();
    const qsizetype line = buffer.lineOfPosition(position);
    const qsizetype end = buffer.lineStart(line) + buffer.lineLength(line);
    const qsizetype to = position == end - 1 ? text.nextGrapheme(position) : end;
    TextDocument::EditTransaction edit(text);
    // The range runs from the anchor, not from the caret: with the anchor at 10, the caret at 4
    // and the line's end at 8, the text from 8 to 10 goes. With no selection and the caret at the
    // line's end the range is empty, so the line break stays.
    text.setSelection(text.anchor(), to);
    text.deleteSelection();
}

void TextInteraction::moveTo(qsizetype position, bool extend)
{
    document().setSelection(extend ? document().anchor() : position, position);
}

// The x that vertical moves aim for: the remembered one while there is one, else the caret's.
qreal TextInteraction::desiredX() const
{
    return m_desiredX >= 0 ? m_desiredX : m_view.xOf(document().position());
}

qsizetype TextInteraction::lineMove(qsizetype position, qsizetype lines) const
{
    const TextBuffer &buffer = document().buffer();
    const qsizetype line = buffer.lineOfPosition(position);
    const qsizetype target = std::clamp<qsizetype>(line + lines, 0, buffer.lineCount() - 1);
    if (target == line)
        return -1;
    const qsizetype start = buffer.lineStart(target);
    return start + m_view.layoutFor(target).columnAt(start, desiredX(), QTextLine::CursorBetweenCharacters);
}

// Qt's page move: the view scrolls by the lines that fit, and the caret
// follows line by line, keeping its x, until it is back at the height in the
// viewport it had when the run of page moves began.
void TextInteraction::page(bool down, bool extend, bool moveCaret)
{
    TextDocument &text = document();
    const TextBuffer &buffer = text.buffer();
    const qsizetype lines = buffer.lineCount();
    const qsizetype height = m_view.lineHeight();
    const qsizetype viewHeight = m_view.viewportWidget()->height();
    // The last line is followed by the bottom margin.
    const auto lineBox = [&](qsizetype line) { return height + (line == lines - 1 ? TextInteractionHost::TopMargin : 0); };

    const qsizetype caretLine = buffer.lineOfPosition(text.position());
    // The caret may have been scrolled out of sight, so it is brought back before its height is
    // measured. The height is measured once for a run of page moves; measuring at each step would
    // let rounding to whole lines add up.
    if (moveCaret) {
        m_view.ensureVisible(text.position());
        if (!m_pageCaretYKnown)
            m_pageCaretY = m_view.lineTop(caretLine);
    }
    qsizetype caretY = m_pageCaretY;
    const qsizetype top = m_view.firstVisibleLine();
    const qsizetype offset = m_view.topOffset();
    // Walks over the lines that fit whole; the first that doesn't becomes the new top, so a line
    // cut off at the bottom is shown in full next. With 20 pixel lines, a 100 pixel view and no
    // offset, five lines fit and the top moves down by 5.
    if (down) {
        const qsizetype visibleBottom = offset + viewHeight;
        qsizetype line = top;
        qsizetype reached = 0;
        bool atEnd = false;
        while (reached + lineBox(line) <= visibleBottom) {
            if (line == lines - 1) {
                // The last line is already wholly visible, so the view stays put. A caret height
                // at the bottom edge makes the walk below run on to the last line.
                atEnd = true;
                caretY = visibleBottom;
                break;
            }
            reached += lineBox(line);
            ++line;
        }
        if (!atEnd)
            m_view.setTopLine(int(line));
    } else {
        // The mirror of the walk down: it goes up until a line starts beyond one view height, then
        // steps back to the last line that fitted. With 20 pixel lines and a 100 pixel view it
        // stops 6 lines up and settles on 5.
        const qsizetype visibleTop = offset - viewHeight;
        qsizetype line = top;
        qsizetype reached = 0;
        while (reached >= visibleTop) {
            if (line == 0) {
                // Only a view that already stood at the top sends the caret to the first line; one
                // that merely arrives there keeps the caret at its height.
                if (top == 0)
                    caretY = 0;
                break;
            }
            --line;
            reached -= lineBox(line);
        }
        // In a view too low for one line, stepping back would return to the old top and the page
        // key would do nothing, hence the last condition.
        if (reached < visibleTop && line + 1 < lines && line + 1 != top)
            ++line;
        m_view.setTopLine(int(line));
    }
    // Scrolling alone ends here, with the caret, the remembered x and the page height untouched.
    if (!moveCaret)
        return;

    caretY += m_view.topOffset();
    const qsizetype newTop = m_view.firstVisibleLine();
    qsizetype line = caretLine;
    if (down) {
        while (line < lines - 1) {
            ++line;
            if ((line - newTop) * height >= caretY)
                break;
        }
    } else {
        while (line > 0) {
            --line;
            if ((line - newTop) * height <= caretY)
                break;
        }
    }
    // Keeps followSelection from ending the run of page moves when the caret moves below.
    m_paging = true;
    // lineMove returns -1 for a move of no lines, which must not reach moveTo.
    if (line != caretLine) {
        const qreal x = desiredX();
        const qsizetype target = lineMove(text.position(), line - caretLine);
        m_keepDesiredX = true;
        moveTo(target, extend);
        m_keepDesiredX = false;
        m_desiredX = x;
    }
    m_paging = false;
    m_view.ensureVisible(text.position());
    // Set last, so that the next page move reuses m_pageCaretY until some other caret move clears
    // the flag.
    m_pageCaretYKnown = true;
}

void TextInteraction::scrollPage(bool down)
{
    page(down, false, false);
}

// --- the mouse -----------------------------------------------------------

void TextInteraction::placeCaretAt(QPoint viewportPoint)
{
    const qsizetype at = m_view.positionAt(viewportPoint);
    m_view.selectInPlace(at, at);
}

// Starts a new selection, extends the old one, or leaves it alone as the possible start of a drag.
// What mouseMove and mouseRelease do afterwards depends on the flags and ranges set here.
void TextInteraction::mousePress(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    m_pressPoint = point;
    m_mightStartDrag = false;
    // A press inside the preedit text is the input method's.
    if (m_view.isPreediting() && m_view.preeditOffsetAt(point) >= 0) {
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Set only after the early returns, so a press with another button or inside the preedit text
    // never makes later mouse moves select.
    m_mousePressed = true;
    // Committing can change the text, so it comes before any position is taken from the mouse
    // point.
    m_view.commitPreedit();

    TextDocument &text = document();
    const TextBuffer &buffer = text.buffer();
    // The timer runs from a double click for the double-click interval; a press near the same
    // point within that time counts as the third click.
    if (m_tripleClickTimer.isActive()
        && (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        // The caret's line with its break.
        const qsizetype line = buffer.lineOfPosition(text.position());
        const qsizetype start = buffer.lineStart(line);
        // The extra unit is the line break. The last line has none, hence the limit: start 20 and
        // length 5 in a text of 25 units end at 25, not 26.
        text.setSelection(start, std::min(start + buffer.lineLength(line) + 1, buffer.length()));
        m_tripleClickedLine = {text.anchor(), text.position()};
        m_tripleClickTimer.stop();
    } else {
        const qsizetype at = m_view.positionAt(point);
        // Shift must be the only modifier; with Ctrl+Shift the press places a new caret. The line
        // is asked about before the word, since a triple click leaves both remembered.
        if (event->modifiers() == Qt::ShiftModifier) {
            if (!m_tripleClickedLine.isEmpty())
                extendByLines(at);
            else if (!m_doubleClickedWord.isEmpty())
                extendByWords(at, point.x() - TextInteractionHost::HorizontalMargin + m_view.horizontalBar()->value());
            else
                text.setSelection(text.anchor(), at);
        } else {
            // Both edges count as inside. The selection has to survive the press, or there would
            // be nothing left to drag; mouseRelease places the caret if no drag comes of it.
            if (text.hasSelection() && at >= text.selectionStart() && at <= text.selectionEnd()) {
                m_mightStartDrag = true;
                event->accept();
                return;
            }
            // Forgotten here, or the next drag would extend from a word or line chosen earlier.
            m_doubleClickedWord = {};
            m_tripleClickedLine = {};
            text.setSelection(at, at);
        }
    }
    m_view.ensureVisible(text.position());
    event->accept();
}

void TextInteraction::mouseMove(QMouseEvent *event)
{
    // Tells autoScroll to follow the mouse cursor rather than the last point of a drag.
    m_inDrag = false;
    const QPoint point = event->position().toPoint();
    if (event->buttons() & Qt::LeftButton) {
        // While a drag is still possible, small movements must not change the selection, so
        // nothing below runs until the button is released.
        if (m_mightStartDrag) {
            if ((point - m_pressPoint).manhattanLength() > QApplication::startDragDistance())
                startDrag();
            return;
        }
        qsizetype at = m_view.positionAt(point);
        // Moving off the pressed position ends the composition. Both points are looked up again
        // afterwards, because the committed text can shift positions, and the selection restarts
        // from the pressed one.
        if (m_view.isPreediting() && at != m_view.positionAt(m_pressPoint)) {
            m_view.commitPreedit();
            at = m_view.positionAt(point);
            const qsizetype start = m_view.positionAt(m_pressPoint);
            m_view.selectInPlace(start, start);
        }
        // A double click doesn't set m_mousePressed, so it is the remembered word that lets a drag
        // after it extend the selection.
        if (!m_tripleClickedLine.isEmpty())
            extendByLines(at);
        else if (!m_doubleClickedWord.isEmpty())
            extendByWords(at, point.x() - TextInteractionHost::HorizontalMargin + m_view.horizontalBar()->value());
        else if (m_mousePressed && !m_view.isPreediting())
            m_view.selectInPlace(document().anchor(), at);

        // Held past an edge, the view keeps scrolling.
        if (event->source() == Qt::MouseEventNotSynthesized) {
            // The first step comes after 100 ms; from then on autoScroll sets its own pace. A
            // running timer is left alone, since restarting it on each mouse move would keep
            // putting the step off.
            if (m_view.viewportWidget()->rect().contains(point))
                m_autoScrollTimer.stop();
            else if (!m_autoScrollTimer.isActive())
                m_autoScrollTimer.start(100, this);
        }
    }
}

void TextInteraction::mouseRelease(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (m_view.isPreediting()) {
        // A negative offset means that the point is outside the preedit text, and the release is
        // then handled as usual.
        const int offset = m_view.preeditOffsetAt(point);
        if (offset >= 0) {
            QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, offset);
            event->accept();
            return;
        }
    }
    TextDocument &text = document();
    if (m_mightStartDrag && (event->button() & Qt::LeftButton)) {
        // A click on the selection that did not drag it places the caret.
        m_mousePressed = false;
        placeCaretAt(point);
    }
    if (m_mousePressed) {
        // This release ends a selection already made by the press and the moves, so there is
        // nothing more to select. A middle click pastes only when no left press was pending.
        m_mousePressed = false;
    } else if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        placeCaretAt(point);
        m_view.paste(QClipboard::Selection);
    }
    // The caret is brought into view only if the view was scrolling by itself; an ordinary click
    // doesn't move the view here.
    if (m_autoScrollTimer.isActive()) {
        m_autoScrollTimer.stop();
        m_view.ensureVisible(text.position());
    }
    event->accept();
}

// Qt sends this in place of the second press, so the work of mousePress that matters here is
// repeated. A third press goes to mousePress again, which recognises it by the timer started
// below.
void TextInteraction::mouseDoubleClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_mightStartDrag = false;
    m_view.commitPreedit();
    const QPoint point = event->position().toPoint();
    TextDocument &text = document();
    // The word at the caret position the click is nearest to.
    const qsizetype at = m_view.positionAt(point);
    qsizetype start = at;
    qsizetype end = at;
    // An empty line has no word, so both ends stay at the click and only the caret is placed.
    if (text.buffer().lineLength(text.buffer().lineOfPosition(at)) > 0)
        text.wordAt(at, start, end);
    m_view.selectInPlace(start, end);
    m_doubleClickedWord = {text.anchor(), text.position()};
    m_tripleClickPoint = point;
    m_tripleClickTimer.start(QApplication::doubleClickInterval(), this);
    event->accept();
}

// From the double-clicked word to the word at `position`, whichever of its
// ends is nearer to the mouse; nothing changes while the mouse is not over a word.
void TextInteraction::extendByWords(qsizetype position, qreal mouseX)
{
    TextDocument &text = document();
    const Range word = m_doubleClickedWord;
    // Back over the original word, the selection shrinks to that word again.
    if (position >= word.start() && position <= word.end()) {
        m_view.selectInPlace(word.anchor, word.position);
        return;
    }
    qsizetype wordStart = 0;
    qsizetype wordEnd = 0;
    text.wordAt(position, wordStart, wordEnd);
    if (wordStart == wordEnd)
        return;
    // These are positions across the line's content, which is why the callers take off the margin
    // and add the horizontal scroll before passing mouseX.
    const qreal startX = m_view.xOf(wordStart);
    const qreal endX = m_view.xOf(wordEnd);
    if (mouseX < startX || mouseX > endX)
        return;
    // The anchor is the far end of the original word, so that word stays selected in both
    // directions. With word 10 to 14, a mouse at 3 anchors at 14; over a word 20 to 25 and nearer
    // its end, the selection runs from 10 to 25.
    const qsizetype anchor = position < word.position ? word.end() : word.start();
    m_view.selectInPlace(anchor, mouseX - startX < endX - mouseX ? wordStart : wordEnd);
}

// From the triple-clicked line to the start or the end (with its break) of the line at `position`.
void TextInteraction::extendByLines(qsizetype position)
{
    const Range line = m_tripleClickedLine;
    // The line's end lies after its break, at the next line's start, so a mouse there still
    // selects just the one line.
    if (position >= line.start() && position <= line.end()) {
        m_view.selectInPlace(line.anchor, line.position);
        return;
    }
    const TextBuffer &buffer = document().buffer();
    const qsizetype row = buffer.lineOfPosition(position);
    const qsizetype start = buffer.lineStart(row);
    if (position < line.position)
        m_view.selectInPlace(line.end(), start);
    else
        m_view.selectInPlace(line.start(), std::min(start + buffer.lineLength(row) + 1, buffer.length()));
}

void TextInteraction::startDrag()
{
    // exec below runs until the drop, and the press must not go on selecting once it returns.
    m_mousePressed = false;
    TextDocument &text = document();
    auto *drag = new QDrag(m_view.viewportWidget());
    drag->setMimeData(m_view.createMimeDataFromSelection(text.selectedStoreText()));
    // Noted before exec, because events handled while it runs can change the selection; it is set
    // again before the text is deleted.
    const qsizetype start = text.selectionStart();
    const qsizetype end = text.selectionEnd();
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // Moved into another program: the text leaves this one. A move within
    // the view was done by its drop.
    if (action == Qt::MoveAction && drag->target() != m_view.viewportWidget() && drag->target() != m_view.widget()) {
        text.setSelection(start, end);
        text.deleteSelection();
    }
}

// --- drag and drop -------------------------------------------------------

void TextInteraction::dragEnter(QDragEnterEvent *event)
{
    // Set even when the data is refused, since it records where autoScroll should look for the
    // pointer, not whether a drop can succeed.
    m_inDrag = true;
    if (!m_view.canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    m_dropCaret = -1;
    event->acceptProposedAction();
}

void TextInteraction::dragMove(QDragMoveEvent *event)
{
    const QPoint point = event->position().toPoint();
    // Kept for autoScroll, which runs from a timer and has no drag event to ask.
    m_autoScrollDragPoint = point;
    if (!m_autoScrollTimer.isActive())
        m_autoScrollTimer.start(100, this);
    if (!m_view.canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    const qsizetype at = m_view.positionAt(point);
    // Repaints just the old and the new place of the drop caret, and nothing while the position
    // stays the same.
    if (at != m_dropCaret) {
        if (m_dropCaret >= 0)
            m_view.updateCaret(m_dropCaret);
        m_dropCaret = at;
        m_view.updateCaret(at);
    }
    event->acceptProposedAction();
}

void TextInteraction::dragLeave(QDragLeaveEvent *)
{
    m_inDrag = false;
    m_autoScrollTimer.stop();
    if (m_dropCaret >= 0)
        m_view.updateCaret(m_dropCaret);
    // Cleared after the repaint request, which still needs the old position.
    m_dropCaret = -1;
}

void TextInteraction::drop(QDropEvent *event)
{
    m_inDrag = false;
    m_autoScrollTimer.stop();
    if (m_dropCaret >= 0)
        m_view.updateCaret(m_dropCaret);
    m_dropCaret = -1;
    if (!m_view.canInsertFromMimeData(event->mimeData()))
        return;

    TextDocument &text = document();
    qsizetype at = m_view.positionAt(event->position().toPoint());
    // A move within the text is one undo step: the selection goes, and comes back where it landed.
    TextDocument::EditTransaction edit(text);
    // The source is the viewport because startDrag creates its drag with that widget. The dragged
    // text was copied into the mime data then, so deleting the selection first loses nothing.
    if (event->dropAction() == Qt::MoveAction && event->source() == m_view.viewportWidget() && text.hasSelection()) {
        const qsizetype start = text.selectionStart();
        const qsizetype end = text.selectionEnd();
        text.deleteSelection();
        // Corrects the target for the text just removed. With 5 to 9 selected, a drop at 12 lands
        // at 8, a drop at 7 lands at 5 and a drop at 2 stays at 2.
        at = at >= end ? at - (end - start) : std::min(at, start);
    }
    text.setSelection(at, at);
    m_view.insertFromMimeData(event->mimeData());
    m_view.ensureVisible(text.position());
    // startDrag then sees a move whose target is this viewport and does not delete the text a
    // second time.
    event->acceptProposedAction();
}

// --- scrolling past an edge ----------------------------------------------

void TextInteraction::timerEvent(QTimerEvent *event)
{
    // Such a timer repeats until stopped, so its first tick closes the time allowed for a third
    // click.
    if (event->timerId() == m_tripleClickTimer.timerId())
        m_tripleClickTimer.stop();
    else if (event->timerId() == m_autoScrollTimer.timerId())
        autoScroll();
    else
        QObject::timerEvent(event);
}

// Qt's pace: the farther past the edge, the faster, down to a step every few milliseconds.
void TextInteraction::autoScroll()
{
    QWidget *viewport = m_view.viewportWidget();
    QRect visible = viewport->rect();
    QPoint point;
    // A drag scrolls while still inside the view, in a border of up to 20 pixels. The limit of a
    // third leaves a middle zone in a small view: 45 pixels across gives borders of 15.
    if (m_inDrag) {
        point = m_autoScrollDragPoint;
        const int inset = std::min(visible.width() / 3, 20);
        const int insetY = std::min(visible.height() / 3, 20);
        visible.adjust(inset, insetY, -inset, -insetY);
    } else {
        const QPoint global = QCursor::pos();
        point = viewport->mapFromGlobal(global);
        // A mouse held still sends no events, so a move is made up to extend the selection over
        // the text that has scrolled under it. mouseMove also stops the timer when the pointer is
        // back inside.
        QMouseEvent move(QEvent::MouseMove, point, viewport->mapTo(viewport->topLevelWidget(), point), global,
                         Qt::LeftButton, Qt::LeftButton, QGuiApplication::keyboardModifiers());
        mouseMove(&move);
    }
    // Negative inside the rectangle, 0 on the first pixel outside it and growing from there: with
    // rows 0 to 99, a pointer at 120 gives 20.
    const int deltaY = std::max(point.y() - visible.top(), visible.bottom() - point.y()) - visible.height();
    const int deltaX = std::max(point.x() - visible.left(), visible.right() - point.x()) - visible.width();
    int delta = std::max(deltaX, deltaY);
    if (delta < 0)
        return;
    // The floor sets the slowest pace, 4900 / 49 = 100 ms, and rules out division by zero. A
    // distance of 20 gives 12 ms, 35 gives 4 ms, and above 70 the integer division gives 0.
    delta = std::max(delta, 7);
    m_autoScrollTimer.start(4900 / (delta * delta), this);
    // Each axis is tested by itself, so a pointer below the view doesn't scroll sideways. The side
    // of the centre it lies on gives the direction.
    if (deltaY > 0)
        m_view.verticalBar()->triggerAction(point.y() < visible.center().y() ? QAbstractSlider::SliderSingleStepSub
                                                                                   : QAbstractSlider::SliderSingleStepAdd);
    if (deltaX > 0)
        m_view.horizontalBar()->triggerAction(point.x() < visible.center().x() ? QAbstractSlider::SliderSingleStepSub
                                                                                     : QAbstractSlider::SliderSingleStepAdd);
}
