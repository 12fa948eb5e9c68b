#pragma once

#include <QAccessibleWidget>

#include "TextUnits.h"

class TextView;
struct TextChange;

// Gives assistive technology a TextView's text, caret and selection. The view
// knows nothing of it: whoever makes a view accessible calls follow().
class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    explicit TextViewAccessible(TextView *view);

    // Makes the view accessible: this interface answers for it, and the view's
    // document's notices are told to assistive technology as they come, after
    // the view followed them. Events only for what really changed, and only
    // while assistive technology listens.
    static void follow(TextView *view);

    // For QAccessible::installFactory.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(QAccessible::Text kind) const override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                         int *startOffset, int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    static void announceChange(TextView *view, const TextChange &change);
    static void announceSelection(TextView *view);

    TextView *view() const;
    using UnitQuestion = TextUnits::Range (TextUnits::*)(TextUnits::Kind, qsizetype) const;
    // Every boundary question is answered by the engine, in a window around the offset.
    QString answer(UnitQuestion question, int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                   int *endOffset) const;

    // The caret and selection as last told.
    qsizetype m_toldAnchor = 0;
    qsizetype m_toldPosition = 0;
    // The whole text was replaced since: the caret is in a new text even where its offset stays.
    bool m_textReplaced = false;
};
