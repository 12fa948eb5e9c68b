#pragma once

#include <QClipboard>
#include <QPoint>
#include <QtGlobal>

class LineLayout;
class QByteArray;
class QMimeData;
class QScrollBar;
class QWidget;
class TextDocument;

// What TextInteraction needs of the widget it turns input into edits for:
// its document, geometry and scrolling, its preedit, and the clipboard and
// drag hooks. TextView is that widget.
class TextInteractionHost
{
public:
    // The margins of Qt's text widget: the first line's marks stay whole.
    static constexpr int HorizontalMargin = 4;
    static constexpr int TopMargin = 4;

    virtual TextDocument &document() = 0;
    virtual QWidget *widget() = 0;
    virtual QWidget *viewportWidget() const = 0;
    virtual QScrollBar *horizontalBar() const = 0;
    virtual QScrollBar *verticalBar() const = 0;

    virtual int lineHeight() const = 0;
    virtual int firstVisibleLine() const = 0;
    virtual int lineTop(qsizetype line) const = 0;
    // Where the first line shown starts in the viewport, less the top margin while it shows.
    virtual int topOffset() const = 0;
    virtual void setTopLine(int line) = 0;
    virtual LineLayout &layoutFor(qsizetype line) const = 0;
    // The caret's x before a position, from its line's start.
    virtual qreal xOf(qsizetype position) const = 0;
    virtual int positionAt(QPoint viewportPoint) const = 0;

    // Scrolls as Qt's widget does for its cursor.
    virtual void ensureVisible(qsizetype position) = 0;
    // A selection change without the scroll, as a drag with the mouse makes it.
    virtual void selectInPlace(qsizetype anchor, qsizetype position) = 0;
    virtual void updateCaret(qsizetype position) = 0;
    virtual void restartBlink() = 0;

    virtual bool isPreediting() const = 0;
    // The place in the preedit text a point is nearest to, or -1 when it is nearer to other text.
    virtual int preeditOffsetAt(QPoint viewportPoint) const = 0;
    // Drops a preedit the input method did not commit when asked to.
    virtual void commitPreedit() = 0;

    virtual void copy() = 0;
    virtual void cut() = 0;
    virtual void paste(QClipboard::Mode mode) = 0;
    virtual QMimeData *createMimeDataFromSelection(const QByteArray &storeText) const = 0;
    virtual bool canInsertFromMimeData(const QMimeData *source) const = 0;
    virtual void insertFromMimeData(const QMimeData *source) = 0;

protected:
    ~TextInteractionHost() = default;
};
