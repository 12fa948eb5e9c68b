#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QInputMethodEvent>
#include <QList>
#include <QString>

#include "LineLayout.h"
#include "LineLayoutCache.h"
#include "TextDocument.h"

#include <memory>

// Shows and edits a TextDocument: lays out and draws the lines on screen,
// scrolls, turns keys, the mouse and input methods into the document's
// operations, and answers input-method and accessibility queries. Lines never
// wrap. The view follows the document's change notices only.
class TextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TextView(QWidget *parent = nullptr);
    ~TextView() override;

    TextDocument &document() { return m_document; }
    const TextDocument &document() const { return m_document; }

    int lineHeight() const { return m_lineHeight; }
    int firstVisibleLine() const;
    // Lines that fit whole in the viewport (at least one).
    int visibleLineCount() const;

    // In viewport coordinates: the caret box before a position, and the
    // position nearest to a point.
    QRect positionRect(int position) const;
    // Where the character at a position is drawn (the caret box at a line's end).
    QRect characterRect(int position) const;
    int positionAt(QPoint viewportPoint) const;
    void scrollToPosition(int position);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void followChange(const TextChange &change);
    void followSelection();

    LineLayout &layoutFor(qsizetype line) const;
    void showPreedit();
    // The part of the caret's line that input methods see, as [from, to).
    std::pair<qsizetype, qsizetype> surroundingText() const;

    int lineTop(qsizetype line) const;
    qsizetype lineAtY(int y) const;
    void drawCaret(QPainter &painter, const QRectF &caret) const;

    void moveTo(qsizetype position, bool extend);
    qsizetype verticalMove(qsizetype lines) const;
    qreal xOf(qsizetype position) const;
    QRectF rectOf(qsizetype position) const;
    void ensureVisible(qsizetype position);
    // Repaints the lines from firstLine to lastLine where they are on screen.
    void updateLines(qsizetype firstLine, qsizetype lastLine);
    void updateScrollBars();
    void updateMetrics();
    void restartBlink();
    bool handleNavigation(QKeyEvent *event);

    TextDocument m_document;
    std::unique_ptr<LineLayoutStyle> m_style;

    // Laid out on demand, also from queries.
    mutable LineLayoutCache m_layouts{m_document.buffer()};

    int m_lineHeight = 1;

    // The selection as last drawn, to repaint only what a move changed.
    qsizetype m_shownAnchor = 0;
    qsizetype m_shownPosition = 0;
    // Up/Down and page moves keep this x; negative when unset.
    qreal m_desiredX = -1;
    bool m_keepDesiredX = false;

    QString m_preedit;
    int m_preeditCursor = 0;
    QList<QTextLayout::FormatRange> m_preeditFormats;
    qsizetype m_preeditLine = -1;

    QBasicTimer m_blinkTimer;
    bool m_caretShown = true;

    bool m_dragging = false;
    QBasicTimer m_tripleClickTimer;
    QBasicTimer m_scrollBarTimer;
    QPoint m_tripleClickPoint;
    // Once the view is idle after a caret move, the buffer makes room at the caret.
    QBasicTimer m_prepareEditTimer;
};
