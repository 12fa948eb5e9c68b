#pragma once

#include <QBasicTimer>
#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QPoint>

#include <functional>
#include <utility>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;
class TextDocument;
class TextInteractionHost;
struct TextChange;

// Turns the keys, the mouse and drags its host (a TextView) gets into moves
// and edits of its document, with the rules of Qt's plain text widget: its key
// bindings, page moves, clicks, double and triple clicks and what dragging
// after them extends by, drag-and-drop, the primary selection's middle click
// and the scrolling while the mouse is held past an edge.
class TextInteraction : public QObject
{
public:
    explicit TextInteraction(TextInteractionHost &view);

    void setUnclaimedKeys(const QList<QKeyCombination> &keys) { m_unclaimedKeys = keys; }
    void bindKey(QKeyCombination key, std::function<void()> command);

    // Whether the view takes a key before the window's shortcuts.
    bool claims(const QKeyEvent *event) const;
    // Whether the view leaves the key to the window's shortcuts.
    bool leavesAlone(const QKeyEvent *event) const;
    void keyPress(QKeyEvent *event);

    void mousePress(QMouseEvent *event);
    void mouseMove(QMouseEvent *event);
    void mouseRelease(QMouseEvent *event);
    void mouseDoubleClick(QMouseEvent *event);

    void dragEnter(QDragEnterEvent *event);
    void dragMove(QDragMoveEvent *event);
    void dragLeave(QDragLeaveEvent *event);
    void drop(QDropEvent *event);
    // Where a drag would drop its text, or -1.
    qsizetype dropCaret() const { return m_dropCaret; }

    // A page of the view, as the scroll bar's page step: the view scrolls, the caret stays.
    void scrollPage(bool down);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Range
    {
        qsizetype anchor = 0;
        qsizetype position = 0;
        qsizetype start() const { return std::min(anchor, position); }
        qsizetype end() const { return std::max(anchor, position); }
        bool isEmpty() const { return anchor == position; }
    };

    TextDocument &document() const;
    void followChange(const TextChange &change);
    void followSelection();

    bool moveByKey(QKeyEvent *event);
    bool editByKey(QKeyEvent *event);
    void moveTo(qsizetype position, bool extend);
    qsizetype lineMove(qsizetype position, qsizetype lines) const;
    qreal desiredX() const;
    void page(bool down, bool extend, bool moveCaret);
    void deleteToLineEnd();

    void placeCaretAt(QPoint viewportPoint);
    void extendByWords(qsizetype position, qreal mouseX);
    void extendByLines(qsizetype position);
    void startDrag();
    void autoScroll();

    TextInteractionHost &m_view;
    QList<QKeyCombination> m_unclaimedKeys;
    QList<std::pair<QKeyCombination, std::function<void()>>> m_boundKeys;

    // Up, Down and page moves keep this x; negative when unset.
    qreal m_desiredX = -1;
    bool m_keepDesiredX = false;
    // A run of page moves keeps the caret at this height in the viewport.
    int m_pageCaretY = 0;
    bool m_pageCaretYKnown = false;
    bool m_paging = false;
    qsizetype m_lastPosition = 0;

    QPoint m_pressPoint;
    bool m_mousePressed = false;
    // A press on the selection becomes a drag of it once the mouse moves far enough.
    bool m_mightStartDrag = false;
    // What the last double and triple click selected; a drag or Shift+click
    // after them extends by words or lines.
    Range m_doubleClickedWord;
    Range m_tripleClickedLine;
    QBasicTimer m_tripleClickTimer;
    QPoint m_tripleClickPoint;

    QBasicTimer m_autoScrollTimer;
    bool m_inDrag = false;
    QPoint m_autoScrollDragPoint;
    qsizetype m_dropCaret = -1;
};
