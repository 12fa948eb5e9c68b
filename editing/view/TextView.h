#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QHash>
#include <QInputMethodEvent>
#include <QList>
#include <QString>

#include "LineLayout.h"
#include "LineLayoutCache.h"
#include "TextDocument.h"
#include "TextInteractionHost.h"

#include <functional>
#include <memory>

class QMimeData;
class TextInteraction;

// Shows and edits a TextDocument as Qt's plain text widget does: lays out and
// draws the lines on screen, scrolls, and answers input-method and
// accessibility queries; keys, the mouse and drags go to its TextInteraction.
// Lines never wrap. The view follows the document's change notices only; the
// document is its owner's and outlives the view.
//
// A subclass decides what the clipboard and drags carry through the same
// hooks as Qt's widget (createMimeDataFromSelection, canInsertFromMimeData,
// insertFromMimeData).
class TextView : public QAbstractScrollArea, private TextInteractionHost
{
    Q_OBJECT

public:
    explicit TextView(TextDocument &document, QWidget *parent = nullptr);
    ~TextView() override;

    TextDocument &document() override { return m_document; }
    const TextDocument &document() const { return m_document; }

    int lineHeight() const override { return m_lineHeight; }
    int firstVisibleLine() const override;
    // Lines that fit whole at the bottom of the text, as the scroll bar's page.
    int visibleLineCount() const;

    // In viewport coordinates: the caret box before a position, and the
    // position a click at a point gives.
    QRect positionRect(int position) const;
    // Where the character at a position is drawn (the caret box at a line's end).
    QRect characterRect(int position) const;
    int positionAt(QPoint viewportPoint) const override;
    void scrollToPosition(int position);

    // The clipboard, through the hooks below.
    void copy() override;
    void cut() override;
    void paste(QClipboard::Mode mode = QClipboard::Clipboard) override;

    // Keys the view never claims, so that the window's shortcuts get them.
    void setUnclaimedKeys(const QList<QKeyCombination> &keys);
    // A key that runs `command` in place of the view's own binding; the view
    // claims it before any shortcut.
    void bindKey(QKeyCombination key, std::function<void()> command);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

protected:
    // The text being copied, cut or dragged, in the store's form.
    QMimeData *createMimeDataFromSelection(const QByteArray &storeText) const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    // A paste or a drop; for a paste `source` is null when the clipboard
    // cannot be read.
    void insertFromMimeData(const QMimeData *source) override;
    // The clipboard's data, or null where reading it would hang.
    virtual const QMimeData *clipboardData(QClipboard::Mode mode) const;

    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    QWidget *widget() override { return this; }
    QWidget *viewportWidget() const override { return viewport(); }
    QScrollBar *horizontalBar() const override { return horizontalScrollBar(); }
    QScrollBar *verticalBar() const override { return verticalScrollBar(); }

    void followChange(const TextChange &change);
    void followSelection();

    LineLayout &layoutFor(qsizetype line) const override;
    void showPreedit();
    void commitPreedit() override;
    bool isPreediting() const override { return !m_preedit.isEmpty(); }
    int preeditOffsetAt(QPoint viewportPoint) const override;
    // The part of the caret's line that input methods see, as [from, to).
    std::pair<qsizetype, qsizetype> surroundingText() const;

    int lineTop(qsizetype line) const override;
    qsizetype lineAtY(int y) const;
    void setTopLine(int line) override;
    int topOffset() const override;

    void drawCaret(QPainter &painter, qsizetype position) const;
    // The ascent and descent of the font the caret takes its height from.
    std::pair<qreal, qreal> caretExtent(qsizetype position) const;
    qreal xOf(qsizetype position) const override;
    QRectF rectOf(qsizetype position) const;
    // A line that is cut off comes up to the bottom or down to the top; sideways to the middle.
    void ensureVisible(qsizetype position) override;
    void selectInPlace(qsizetype anchor, qsizetype position) override;
    // Repaints the lines from firstLine to lastLine where they are on screen, from x in them on.
    void updateLines(qsizetype firstLine, qsizetype lastLine, qreal fromX = 0);
    void updateCaret(qsizetype position) override;
    void updateScrollBars();
    void updateMetrics();
    void restartBlink() override;
    void scrollbarAction(int action);

    TextDocument &m_document;
    std::unique_ptr<LineLayoutStyle> m_style;
    std::unique_ptr<TextInteraction> m_interaction;

    // Laid out on demand, also from queries.
    mutable LineLayoutCache m_layouts{m_document.buffer()};
    // By the character before the caret.
    mutable QHash<QString, std::pair<qreal, qreal>> m_caretExtents;

    int m_lineHeight = 1;
    // Off while the mouse extends the selection: Qt's widget scrolls then only past an edge.
    bool m_scrollToCaret = true;

    // The selection as last drawn, to repaint only what a move changed.
    qsizetype m_shownAnchor = 0;
    qsizetype m_shownPosition = 0;

    QString m_preedit;
    int m_preeditCursor = 0;
    // The input method hides the caret while it composes.
    bool m_preeditHidesCaret = false;
    QList<QTextLayout::FormatRange> m_preeditFormats;
    qsizetype m_preeditLine = -1;

    QBasicTimer m_blinkTimer;
    bool m_caretShown = true;

    QBasicTimer m_scrollBarTimer;
    // Once the view is idle after a caret move, the buffer makes room at the caret.
    QBasicTimer m_prepareEditTimer;
};
