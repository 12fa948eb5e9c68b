#include "TextViewAccessible.h"

#include "TextUnits.h"
#include "TextView.h"

#include <algorithm>

TextViewAccessible::TextViewAccessible(TextView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

QAccessibleInterface *TextViewAccessible::create(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<TextView *>(object))
        return new TextViewAccessible(view);
    return nullptr;
}

TextView *TextViewAccessible::view() const
{
    return static_cast<TextView *>(widget());
}

void *TextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void TextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    const TextDocument &document = view()->document();
    if (selectionIndex != 0 || !document.hasSelection())
        return;
    *startOffset = int(document.selectionStart());
    *endOffset = int(document.selectionEnd());
}

int TextViewAccessible::selectionCount() const
{
    return view()->document().hasSelection() ? 1 : 0;
}

void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TextViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view()->document().setSelection(view()->document().position(), view()->document().position());
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view()->document().setSelection(startOffset, endOffset);
}

int TextViewAccessible::cursorPosition() const
{
    return int(view()->document().position());
}

void TextViewAccessible::setCursorPosition(int position)
{
    view()->document().setSelection(position, position);
}

QString TextViewAccessible::text(QAccessible::Text kind) const
{
    // The whole text can be huge; clients read it through the text interface.
    if (kind == QAccessible::Value)
        return QString();
    return QAccessibleWidget::text(kind);
}

QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    return view()->document().buffer().text(startOffset, std::max(0, endOffset - startOffset));
}

QString TextViewAccessible::answer(UnitQuestion question, int offset, QAccessible::TextBoundaryType boundaryType,
                                   int *startOffset, int *endOffset) const
{
    const TextBuffer &buffer = view()->document().buffer();
    const qsizetype length = buffer.length();
    // By convention -1 stands for the text's length.
    const qsizetype at = offset == -1 ? length : offset;
    if (at < 0 || at > length) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    TextUnits::Range range;
    switch (boundaryType) {
    case QAccessible::CharBoundary:
        range = (TextUnits(buffer).*question)(TextUnits::Kind::Character, at);
        break;
    case QAccessible::WordBoundary:
        range = (TextUnits(buffer).*question)(TextUnits::Kind::Word, at);
        break;
    case QAccessible::SentenceBoundary:
        range = (TextUnits(buffer).*question)(TextUnits::Kind::Sentence, at);
        break;
    case QAccessible::ParagraphBoundary:
    case QAccessible::LineBoundary:
        range = (TextUnits(buffer).*question)(TextUnits::Kind::Line, at);
        break;
    case QAccessible::NoBoundary:
        // Not the whole text, which can be huge: the piece of it around the offset.
        range = length == 0 ? TextUnits::Range{} : TextUnits::pieceOf(0, length, std::min(at, length - 1));
        break;
    }
    *startOffset = int(range.start);
    *endOffset = int(range.end);
    return buffer.text(range.start, range.end - range.start);
}

QString TextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    return answer(&TextUnits::before, offset, boundaryType, startOffset, endOffset);
}

QString TextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    return answer(&TextUnits::after, offset, boundaryType, startOffset, endOffset);
}

QString TextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int *startOffset, int *endOffset) const
{
    return answer(&TextUnits::at, offset, boundaryType, startOffset, endOffset);
}

int TextViewAccessible::characterCount() const
{
    return int(view()->document().length());
}

QRect TextViewAccessible::characterRect(int offset) const
{
    const TextView *textView = view();
    const TextBuffer &buffer = textView->document().buffer();
    QRect rect = textView->positionRect(offset);
    if (offset < buffer.length() && buffer.at(offset) != u'\n') {
        const QRect next = textView->positionRect(offset + 1);
        rect.setWidth(std::max(1, std::abs(next.left() - rect.left())));
        rect.moveLeft(std::min(rect.left(), next.left()));
    }
    return QRect(textView->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int TextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QWidget *viewport = view()->viewport();
    const QPoint local = viewport->mapFromGlobal(point);
    if (!viewport->rect().contains(local))
        return -1;
    return view()->positionAt(local);
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    view()->scrollToPosition(endIndex);
    view()->scrollToPosition(startIndex);
}

QString TextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One font for the whole text: no attributes to report.
    *startOffset = 0;
    *endOffset = std::max(offset, characterCount());
    return QString();
}

void TextViewAccessible::deleteText(int startOffset, int endOffset)
{
    TextDocument &document = view()->document();
    document.setSelection(startOffset, endOffset);
    document.removeSelection();
}

void TextViewAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    TextDocument &document = view()->document();
    document.setSelection(startOffset, endOffset);
    document.insert(text);
}
