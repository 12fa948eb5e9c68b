/*
 * Lets assistive tools read, watch and edit a TextView through Qt's accessibility interfaces.
 * follow connects the document's change and selection signals to static announcers, which turn
 * them into accessibility events while accessibility is active. The interface object that Qt keeps
 * for the view remembers the selection last told, so that selection news is judged by what differs
 * from it. Questions are answered straight from the document's buffer, with long texts cut to a
 * bounded piece. Edits asked for by a client go through the document's own selection and edit
 * calls, as there is no second copy of the text here.
 */
#include "TextViewAccessible.h"

#include "StoreUtf8.h"
#include "TextUnits.h"
#include "TextView.h"

#include <QFont>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Qt's AT-SPI bridge sends each removed or inserted text whole, as one D-Bus
// signal that carries the text and takes its length from it. So a text longer
// than this is told in pieces of this size, each read from the store only
// when it is sent: a client that applies the events in order holds exactly
// the new text, while no string or message grows past a few megabytes and the
// editor's memory does not grow with the text.
constexpr qsizetype AnnouncedPiece = qsizetype(1) << 20;

// Picks the event type and also how positions run from piece to piece in announcePieces.
enum class Told { Removed, Inserted };

// `nextPiece(count)` gives the next at most `count` units of the text, never
// ending between the halves of a surrogate pair.
template<typename NextPiece>
void announcePieces(TextView *view, Told told, qsizetype position, qsizetype length, NextPiece nextPiece)
{
    // A text of 2.5 Mi units goes out as pieces of 1 Mi, 1 Mi and 0.5 Mi. The loop advances by the
    // size of the piece it got, not the size it asked for, because a piece comes back one unit
    // short when a surrogate pair sits on the cut.
    for (qsizetype done = 0; done < length;) {
        const QString piece = nextPiece(std::min(AnnouncedPiece, length - done));
        // An empty piece would leave the count where it is and the loop would never end.
        if (piece.isEmpty())
            return;
        if (told == Told::Removed) {
            // Each removed piece is told at the same position: once a client has dropped the piece
            // before it, the rest has moved up to there.
            QAccessibleTextRemoveEvent event(view, int(position), piece);
            QAccessible::updateAccessibility(&event);
        } else {
            // An inserted piece goes behind those already sent. For an insertion at 10, the second
            // full piece is told at 1048586.
            QAccessibleTextInsertEvent event(view, int(position + done), piece);
            QAccessible::updateAccessibility(&event);
        }
        done += piece.size();
    }
}

// Tells a whole buffer from position 0, for a reset. The lambda keeps its own read offset, which
// moves in step with the count in announcePieces.
void announceBufferText(TextView *view, Told told, const TextBuffer &buffer)
{
    qsizetype from = 0;
    announcePieces(view, told, 0, buffer.length(), [&](qsizetype count) {
        // The first test keeps the look at the next unit inside the buffer. It also means a piece
        // is never shortened to nothing: a count of 1 is asked for only when one unit is left, and
        // then nothing follows it.
        if (from + count < buffer.length() && buffer.at(from + count - 1).isHighSurrogate()
            && buffer.at(from + count).isLowSurrogate())
            --count;
        const QString piece = buffer.text(from, count);
        from += count;
        return piece;
    });
}

// The length is in UTF-16 units, as positions are, while the text is in the store's bytes: an é is
// one unit but two bytes. So each cut is found by walking units and is then made at the byte where
// the walk stopped.
void announceStoreText(TextView *view, Told told, qsizetype position, const QByteArray &text, qsizetype length)
{
    // Only a view that shrinks from the front, so the byte array must stay alive and unchanged
    // until the last piece is sent.
    QByteArrayView rest(text);
    announcePieces(view, told, position, length, [&](qsizetype count) {
        // A pair the count would cut in two waits for the next piece.
        const qsizetype end = StoreUtf8::walkUnits(rest, count).byte;
        const QString piece = StoreUtf8::toUtf16(rest.first(end));
        rest = rest.sliced(end);
        return piece;
    });
}

} // namespace

// The selection at the time of creation counts as already told, so later events report only what
// differs from it.
TextViewAccessible::TextViewAccessible(TextView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
    , m_toldAnchor(view->document().anchor())
    , m_toldPosition(view->document().position())
{
}

// Call once for each view: a second call would connect the signals again and send every event
// twice. The static makes the factory go in only once per process, at the first call.
void TextViewAccessible::follow(TextView *view)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&TextViewAccessible::create);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    TextDocument &document = view->document();
    // The view is the context object of both connections, so they end with it. That matters
    // because the document outlives the view and the lambdas hold a bare pointer to it.
    QObject::connect(&document, &TextDocument::changed, view,
                     [view](const TextChange &change) { announceChange(view, change); });
    QObject::connect(&document, &TextDocument::selectionChanged, view, [view] { announceSelection(view); });
}

// Qt offers its objects to each installed factory, so a null answer for anything but a TextView,
// or a subclass of it, lets Qt look further. The object returned belongs to Qt's accessibility
// cache.
QAccessibleInterface *TextViewAccessible::create(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<TextView *>(object))
        return new TextViewAccessible(view);
    return nullptr;
}

void TextViewAccessible::announceChange(TextView *view, const TextChange &change)
{
    // Without a listening client no text is converted, which keeps ordinary edits cheap.
    if (!QAccessible::isActive())
        return;
    if (change.reset) {
        // Removed, then inserted, as Qt's own text widgets tell a new text.
        if (change.replaced != nullptr)
            announceBufferText(view, Told::Removed, *change.replaced);
        announceBufferText(view, Told::Inserted, view->document().buffer());
        auto *accessible = dynamic_cast<TextViewAccessible *>(QAccessible::queryAccessibleInterface(view));
        // A new text can leave the caret at the same number, say 0 before and after. The flag
        // makes the next announceSelection tell the caret all the same.
        if (accessible != nullptr && (change.removedLength > 0 || change.insertedLength > 0))
            accessible->m_textReplaced = true;
        return;
    }
    // A replacement small on both sides goes as one update event, so a client never sees the state
    // between. If either side is longer than a piece, the removal and the insertion are told
    // separately.
    if (change.removedLength > 0 && change.insertedLength > 0 && change.removedLength <= AnnouncedPiece
        && change.insertedLength <= AnnouncedPiece) {
        QAccessibleTextUpdateEvent event(view, int(change.position), change.removedText(), change.insertedText());
        QAccessible::updateAccessibility(&event);
        return;
    }
    // The removal must come first, since the insertion's positions count in the text without it. A
    // side of length 0 sends nothing, so a plain insertion or deletion passes through here as a
    // single kind of event.
    announceStoreText(view, Told::Removed, change.position, change.removed, change.removedLength);
    announceStoreText(view, Told::Inserted, change.position, change.inserted, change.insertedLength);
}

void TextViewAccessible::announceSelection(TextView *view)
{
    if (!QAccessible::isActive())
        return;
    auto *accessible = dynamic_cast<TextViewAccessible *>(QAccessible::queryAccessibleInterface(view));
    if (accessible == nullptr)
        return;
    const TextDocument &document = view->document();
    const qsizetype position = document.position();
    if (position != accessible->m_toldPosition || accessible->m_textReplaced) {
        QAccessibleTextCursorEvent event(view, int(position));
        QAccessible::updateAccessibility(&event);
    }
    // This pair holds references to the two members, so it has to be used before they are
    // overwritten below.
    const auto told = std::minmax(accessible->m_toldAnchor, accessible->m_toldPosition);
    const std::pair selection{document.selectionStart(), document.selectionEnd()};
    // A bare caret move, from 5 to 8, is no selection event, as both ranges are empty. Collapsing
    // 3 to 7 into a caret at 7 is one, told as 7 to 7, so that the client drops the old range.
    // Swapping anchor and caret over the same range sends only the cursor event.
    if (selection != std::pair(told.first, told.second) && (told.first != told.second || document.hasSelection())) {
        QAccessibleTextSelectionEvent event(view, int(selection.first), int(selection.second));
        QAccessible::updateAccessibility(&event);
    }
    accessible->m_toldAnchor = document.anchor();
    accessible->m_toldPosition = position;
    accessible->m_textReplaced = false;
}

TextView *TextViewAccessible::view() const
{
    return static_cast<TextView *>(widget());
}

// The casts matter: each base class can sit at its own address within the object, and Qt turns the
// void pointer straight back into the interface asked for.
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

// The document has one selection, so adding one replaces what was selected.
void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

// Collapses the selection onto the caret, which stays where it is.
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
    if (kind != QAccessible::Value)
        return QAccessibleWidget::text(kind);
    // The text as Qt's widget gives it (a no-break space as a space, the
    // separators as line breaks), but its first 1 Mi units only.
    const TextBuffer &buffer = view()->document().buffer();
    qsizetype count = std::min(buffer.length(), AnnouncedPiece);
    // The count is below the length only when it is a full piece, so it is above 0 here and an
    // empty buffer is never read.
    if (count < buffer.length() && buffer.at(count - 1).isHighSurrogate())
        --count;
    QString value = buffer.text(0, count);
    for (QChar &c : value) {
        if (c == QChar::Nbsp)
            c = u' ';
        else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u'\n';
    }
    return value;
}

// An end before the start, as in 10 to 4, counts as an empty range.
QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    // A client asking for everything (0 to the end) of a huge text gets its
    // start: the whole would never fit one message, and would freeze the editor building it.
    const qsizetype count = std::min<qsizetype>(std::max(0, endOffset - startOffset), AnnouncedPiece);
    return view()->document().buffer().text(startOffset, count);
}

// Shared by the three offset queries below, which differ only in the TextUnits method they pass as
// the question. The offset is checked and the boundary type mapped here, once for them all.
QString TextViewAccessible::answer(UnitQuestion question, int offset, QAccessible::TextBoundaryType boundaryType,
                                   int *startOffset, int *endOffset) const
{
    const TextBuffer &buffer = view()->document().buffer();
    const qsizetype length = buffer.length();
    // By convention -1 stands for the text's length.
    const qsizetype at = offset == -1 ? length : offset;
    // The length itself is a valid offset, the place behind the last character. In a text of 10
    // units, 0 to 10 and -1 are answered, while 11 gives -1 for both ends and no text.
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
    case QAccessible::LineBoundary:
        range = (TextUnits(buffer).*question)(TextUnits::Kind::Line, at);
        break;
    case QAccessible::ParagraphBoundary:
        range = (TextUnits(buffer).*question)(TextUnits::Kind::Paragraph, at);
        break;
    // The question plays no part here: before, at and after give the same piece. An offset at the
    // very end is moved back onto the last character, so 10 in a text of 10 asks for the piece
    // around 9.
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
    const QRect rect = textView->characterRect(offset);
    // The view answers in viewport coordinates and clients expect screen ones. Only the corner
    // needs mapping.
    return QRect(textView->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int TextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QWidget *viewport = view()->viewport();
    const QPoint local = viewport->mapFromGlobal(point);
    // Checked first, so that a point outside the text area is not answered with a position in the
    // text.
    if (!viewport->rect().contains(local))
        return -1;
    return view()->positionAt(local);
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The end goes first so that the start has the last word: if the range does not fit on screen,
    // its beginning is what stays in view.
    view()->scrollToPosition(endIndex);
    view()->scrollToPosition(startIndex);
}

// In "ab", a line break and "cd", offset 1 gives the run 0 to 2, offset 2 gives the break, 2 to 3,
// and offset 5 gives 3 to 5.
QString TextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // As Qt's widget answers: a line's text is one run in the text area's
    // font, its line break another. By convention -2 stands for the caret.
    const TextDocument &document = view()->document();
    const TextBuffer &buffer = document.buffer();
    const qsizetype count = buffer.length();
    qsizetype at = offset == -2 ? document.position() : offset;
    // The end has no character of its own and takes the last one's run, also when the caret stands
    // there. In an empty text this yields -1, which the next test turns away.
    if (at == -1 || at == count)
        at = count - 1;
    if (at < 0 || at > count) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    const qsizetype line = buffer.lineOfPosition(at);
    const qsizetype lineStart = buffer.lineStart(line);
    const qsizetype lineEnd = lineStart + buffer.lineLength(line);
    *startOffset = int(at < lineEnd ? lineStart : lineEnd);
    *endOffset = int(at < lineEnd ? lineEnd : lineEnd + 1);

    const QFont font = view()->font();
    QString attributes;
    const auto add = [&](QLatin1StringView name, const QString &value) {
        attributes += name + u':' + value + u';';
    };
    QString family = font.families().value(0);
    if (!family.isEmpty()) {
        // The backslash has to be escaped first, or those added for the other characters would be
        // doubled. This way A;B becomes A\;B.
        for (const char16_t special : {u'\\', u':', u',', u'=', u';', u'"'})
            family.replace(QChar(special), QString(u'\\') + QChar(special));
        add("font-family"_L1, u'"' + family + u'"');
    }
    if (const int size = font.pointSize(); size != 0)
        add("font-size"_L1, QString::number(size) + "pt"_L1);
    // Only two weights are told, so anything heavier than normal, medium included, counts as bold.
    add("font-weight"_L1, font.weight() > QFont::Normal ? u"bold"_s : u"normal"_s);
    add("font-style"_L1, font.style() == QFont::StyleItalic    ? u"italic"_s
                         : font.style() == QFont::StyleOblique ? u"oblique"_s
                                                               : u"normal"_s);
    if (font.underline()) {
        add("text-underline-style"_L1, u"solid"_s);
        add("text-underline-type"_L1, u"single"_s);
    }
    add("text-position"_L1, u"baseline"_s);
    add("text-align"_L1, u"left"_s);
    return attributes;
}

// Works through the document's selection, so whatever the user had selected is given up.
void TextViewAccessible::deleteText(int startOffset, int endOffset)
{
    TextDocument &document = view()->document();
    document.setSelection(startOffset, endOffset);
    document.deleteSelection();
}

// An empty range at the offset makes the replacement a pure insertion.
void TextViewAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    TextDocument &document = view()->document();
    document.setSelection(startOffset, endOffset);
    // Relies on insert putting the text in place of the range just selected, so the selection must
    // be set first.
    document.insert(text);
}
