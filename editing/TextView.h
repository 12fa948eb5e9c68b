#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QInputMethodEvent>
#include <QList>
#include <QString>
#include <QTextLayout>

#include "TextBuffer.h"
#include "UndoHistory.h"

#include <memory>
#include <unordered_map>

// Shows and edits a TextBuffer, laying out only the lines on screen.
// Positions count UTF-16 units and a line break as one; the caret never stops
// inside a surrogate pair or a grapheme cluster. Lines never wrap.
class TextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TextView(QWidget *parent = nullptr);
    ~TextView() override;

    // After changing the buffer directly, call setSelection() to refresh the view.
    TextBuffer &buffer() { return m_buffer; }
    const TextBuffer &buffer() const { return m_buffer; }

    // Clears the undo history, puts the caret at 0 and scrolls to the top.
    void setText(QString textWithLf);

    int position() const { return int(m_position); }
    int anchor() const { return int(m_anchor); }
    bool hasSelection() const { return m_anchor != m_position; }
    // Clamped to the text and to grapheme boundaries; scrolls the caret into view.
    void setSelection(int anchor, int position);
    void selectAll();
    QString selectedText() const;

    // Replaces the selection; one undo step.
    void insertText(const QString &textWithLf);
    void removeSelection();
    void undo();
    bool canUndo() const { return m_history.canUndo(); }

    int lineHeight() const { return m_lineHeight; }
    int firstVisibleLine() const;
    // Lines that fit whole in the viewport (at least one).
    int visibleLineCount() const;
    qsizetype cachedLayoutCount() const { return qsizetype(m_layouts.size()); }

    // In viewport coordinates: the caret box before a position, and the
    // position nearest to a point.
    QRect positionRect(int position) const;
    int positionAt(QPoint viewportPoint) const;
    void scrollToPosition(int position);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void selectionChanged();
    void textChanged();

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
    using EditKind = UndoHistory::EditKind;

    struct CachedLayout
    {
        std::unique_ptr<QTextLayout> layout;
        quint64 lastUse = 0;
    };

    QTextLayout &layoutFor(qsizetype line) const;
    void forgetLayout(qsizetype line) const;
    void forgetAllLayouts();
    // Before an edit of [from, from + removed) that inserts insertedBreaks breaks.
    void shiftLayouts(qsizetype from, qsizetype removed, qsizetype insertedBreaks);
    // Maps a column of the line to the layout, which holds the preedit text too.
    int layoutColumn(qsizetype line, qsizetype column) const;

    void editInsert(qsizetype at, QStringView text, EditKind kind);
    void editRemove(qsizetype from, qsizetype count, EditKind kind);
    void replaceSelection(QStringView text, EditKind kind);
    void afterEdit();
    // Repaints the lines from firstLine to lastLine where they are on screen.
    void updateLines(qsizetype firstLine, qsizetype lastLine);

    void moveTo(qsizetype position, bool extend);
    void setSelectionInternal(qsizetype anchor, qsizetype position, bool keepDesiredX = false);
    qsizetype snapToGrapheme(qsizetype position) const;
    qsizetype nextGrapheme(qsizetype position) const;
    qsizetype previousGrapheme(qsizetype position) const;
    qsizetype nextWord(qsizetype position) const;
    qsizetype previousWord(qsizetype position) const;
    qreal caretX() const { return xOf(m_position); }
    qsizetype verticalMove(qsizetype lines) const;
    void wordAt(qsizetype position, qsizetype &start, qsizetype &end) const;

    qreal xOf(qsizetype position) const;
    QRectF rectOf(qsizetype position) const;
    QRectF caretRect() const { return rectOf(m_position); }
    void ensureVisible(qsizetype position);
    void ensureCaretVisible() { ensureVisible(m_position); }
    void notifyCaretMoved();
    void updateScrollBars();
    void updateMetrics();
    void restartBlink();
    bool handleNavigation(QKeyEvent *event);

    TextBuffer m_buffer;
    UndoHistory m_history;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    // Up/Down and page moves keep this x; negative when unset.
    qreal m_desiredX = -1;

    mutable std::unordered_map<qsizetype, CachedLayout> m_layouts;
    mutable quint64 m_useCounter = 0;
    mutable qreal m_widestLine = 0;
    int m_lineHeight = 1;

    QString m_preedit;
    int m_preeditCursor = 0;
    QList<QInputMethodEvent::Attribute> m_preeditFormats;
    qsizetype m_preeditLine = -1;

    QBasicTimer m_blinkTimer;
    bool m_caretShown = true;

    // An edit since the last repaint added or removed lines, so every line below moved.
    bool m_linesShifted = false;

    bool m_dragging = false;
    QBasicTimer m_tripleClickTimer;
    // Once the view is idle after a caret move, the buffer makes room at the caret.
    QBasicTimer m_prepareEditTimer;
    QPoint m_tripleClickPoint;
};
