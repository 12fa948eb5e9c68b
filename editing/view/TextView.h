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
class TextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TextView(TextDocument &document, QWidget *parent = nullptr);
    ~TextView() override;

    TextDocument &document() { return m_document; }
    const TextDocument &document() const { return m_document; }

    int lineHeight() const { return m_lineHeight; }
    int firstVisibleLine() const;
    // Lines that fit whole at the bottom of the text, as the scroll bar's page.
    int visibleLineCount() const;

    // In viewport coordinates: the caret box before a position, and the
    // position a click at a point gives.
    QRect positionRect(int position) const;
    // Where the character at a position is drawn (the caret box at a line's end).
    QRect characterRect(int position) const;
    int positionAt(QPoint viewportPoint) const;
    void scrollToPosition(int position);

    // The clipboard, through the hooks below.
    void copy();
    void cut();
    void paste(QClipboard::Mode mode = QClipboard::Clipboard);

    // Keys the view never claims, so that the window's shortcuts get them.
    void setUnclaimedKeys(const QList<QKeyCombination> &keys);
    // A key that runs `command` in place of the view's own binding; the view
    // claims it before any shortcut.
    void bindKey(QKeyCombination key, std::function<void()> command);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

protected:
    // The text being copied, cut or dragged, in the store's form.
    virtual QMimeData *createMimeDataFromSelection(const QByteArray &storeText) const;
    virtual bool canInsertFromMimeData(const QMimeData *source) const;
    // A paste or a drop; for a paste `source` is null when the clipboard
    // cannot be read.
    virtual void insertFromMimeData(const QMimeData *source);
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
    friend class TextInteraction;

    // The margins of Qt's text widget: the first line's marks stay whole.
    static constexpr int HorizontalMargin = 4;
    static constexpr int TopMargin = 4;

    void followChange(const TextChange &change);
    void followSelection();

    LineLayout &layoutFor(qsizetype line) const;
    void showPreedit();
    // Drops a preedit the input method did not commit when asked to.
    void commitPreedit();
    bool isPreediting() const { return !m_preedit.isEmpty(); }
    // The place in the preedit text a point is nearest to, or -1 when it is nearer to other text.
    int preeditOffsetAt(QPoint viewportPoint) const;
    // The part of the caret's line that input methods see, as [from, to).
    std::pair<qsizetype, qsizetype> surroundingText() const;

    int lineTop(qsizetype line) const;
    qsizetype lineAtY(int y) const;
    void setTopLine(int line);
    // Where the first line shown starts in the viewport, less the top margin while it shows.
    int topOffset() const;

    void drawCaret(QPainter &painter, qsizetype position) const;
    // The ascent and descent of the font the caret takes its height from.
    std::pair<qreal, qreal> caretExtent(qsizetype position) const;
    // The caret's x before a position, from its line's start.
    qreal xOf(qsizetype position) const;
    QRectF rectOf(qsizetype position) const;
    // Scrolls as Qt's widget does for its cursor: a line that is cut off
    // comes up to the bottom or down to the top; sideways to the middle.
    void ensureVisible(qsizetype position);
    // The same selection change without the scroll, as a drag with the mouse makes it.
    void selectInPlace(qsizetype anchor, qsizetype position);
    // Repaints the lines from firstLine to lastLine where they are on screen, from x in them on.
    void updateLines(qsizetype firstLine, qsizetype lastLine, qreal fromX = 0);
    void updateCaret(qsizetype position);
    void updateScrollBars();
    void updateMetrics();
    void restartBlink();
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
