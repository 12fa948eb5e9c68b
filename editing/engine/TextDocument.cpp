/*
 * Turns typing, deletions, input-method commits and undo into changes of one text store, and keeps
 * the caret, selection, history and listeners in step. A user's edit runs from a public method
 * through edit(), which clamps the range and records it, to apply(), which changes the store and
 * emits changed(). undo() calls apply() directly, so nothing is recorded again, and setText()
 * bypasses both to swap the whole store. A shared depth count and a pending flag hold
 * selectionChanged() back until the outermost scope object ends, so a caller of apply() must hold
 * such an object.
 */
#include "TextDocument.h"

#include "StoreUtf8.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

QByteArray storeForm(QStringView text)
{
    QByteArray bytes;
    StoreUtf8::appendUtf16(bytes, text);
    return bytes;
}

} // namespace

TextDocument::EditTransaction::EditTransaction(TextDocument &document)
    : m_document(document)
{
    ++m_document.m_noticeDepth;
    m_document.m_history.beginGroup();
}

TextDocument::EditTransaction::~EditTransaction()
{
    // The group closes before the signal goes out, so a slot that edits does not add to this
    // transaction's undo step.
    m_document.m_history.endGroup();
    if (--m_document.m_noticeDepth == 0 && m_document.m_selectionPending) {
        m_document.m_selectionPending = false;
        emit m_document.selectionChanged();
    }
}

// Shares its depth count with EditTransaction but opens no history group: inside a transaction its
// end emits nothing, and the transaction tells the selection later.
TextDocument::SelectionNotice::SelectionNotice(TextDocument &document)
    : m_document(document)
{
    ++m_document.m_noticeDepth;
}

TextDocument::SelectionNotice::~SelectionNotice()
{
    if (--m_document.m_noticeDepth == 0 && m_document.m_selectionPending) {
        // Cleared before emitting, so that a slot which moves the caret again raises the flag
        // afresh and gets a notice of its own.
        m_document.m_selectionPending = false;
        emit m_document.selectionChanged();
    }
}

TextDocument::TextDocument(QObject *parent)
    : QObject(parent)
{
}

QString TextDocument::normalised(const QString &text)
{
    const qsizetype first = StoreUtf8::indexOfEither(text, u'\r', u'\0');
    if (first < 0)
        return text;
    QString result;
    result.reserve(text.size());
    result.append(QStringView(text).first(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            result += u'\n';
            // The LF of a CR LF is skipped, as the CR has already written the break: "a\r\nb"
            // becomes the three units "a\nb".
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c != QChar(0)) {
            result += c;
        }
    }
    return result;
}

void TextDocument::setText(QStringView textWithLf)
{
    TextBuffer text;
    text.setText(textWithLf);
    setText(std::move(text));
}

void TextDocument::setText(TextBuffer &&text)
{
    // Both texts are measured here, before the exchange below moves them. Breaks are one fewer
    // than lines: "a\nb" has two lines and one break.
    TextChange change;
    change.reset = true;
    change.removedLength = m_buffer.length();
    change.removedBreaks = m_buffer.lineCount() - 1;
    change.insertedLength = text.length();
    change.insertedBreaks = text.lineCount() - 1;
    m_history.clear();
    m_anchor = m_position = 0;
    ++m_revision;
    // The old text moves into the notice, so a listener can keep it alive by copying the pointer.
    // Caret, history and revision are already those of the new text when changed() is emitted.
    change.replaced = std::make_shared<const TextBuffer>(std::exchange(m_buffer, std::move(text)));
    emit changed(change);
    // Gives up this function's hold on the old text before the selection is told; it lives on only
    // if a listener kept it.
    change.replaced.reset();
    selectionMoved();
}

QByteArray TextDocument::selectedStoreText() const
{
    return m_buffer.storeText(selectionStart(), selectionEnd() - selectionStart());
}

void TextDocument::selectionMoved()
{
    if (m_noticeDepth > 0)
        m_selectionPending = true;
    else
        emit selectionChanged();
}

// Ends are clamped first and then taken back to the start of their grapheme. The notice is sent
// even if neither end moved.
void TextDocument::setSelection(qsizetype anchor, qsizetype position)
{
    m_history.breakGroup();
    const qsizetype length = m_buffer.length();
    m_anchor = m_boundaries.graphemeStart(std::clamp<qsizetype>(anchor, 0, length));
    m_position = m_boundaries.graphemeStart(std::clamp<qsizetype>(position, 0, length));
    selectionMoved();
}

void TextDocument::selectAll()
{
    setSelection(0, m_buffer.length());
}

// Expects a range already within the text: edit() clamps it, and undo() passes back recorded ones.
// Removal comes before insertion, and both selection ends and the revision are up to date before
// changed() is emitted.
QByteArray TextDocument::apply(qsizetype position, qsizetype count, QByteArray inserted,
                               qsizetype insertedLength, const QByteArray *knownRemoved)
{
    TextChange change;
    change.position = position;
    change.line = m_buffer.lineOfPosition(position);
    change.removedLength = count;
    change.insertedLength = insertedLength;
    // The breaks come from the index, which counts them anyway: no second pass over a big text.
    if (count > 0) {
        const qsizetype lines = m_buffer.lineCount();
        // Undoing an insertion already has the bytes in its history entry, so the buffer need not
        // hand them back.
        if (knownRemoved != nullptr) {
            change.removed = *knownRemoved;
            m_buffer.remove(position, count);
        } else {
            change.removed = m_buffer.take(position, count);
        }
        change.removedBreaks = lines - m_buffer.lineCount();
    }
    if (insertedLength > 0) {
        const qsizetype lines = m_buffer.lineCount();
        // Only a sole owner's bytes can be adopted. edit() passes a copy that shares its caller's
        // data and so takes the other branch; undo() moves its bytes in.
        if (m_buffer.isEmpty() && inserted.isDetached()) {
            // A whole text back into an empty one (the undo of deleting it all)
            // becomes the store as it is: no copy, no fresh memory.
            m_buffer.adoptText(std::move(inserted), insertedLength);
            // The store's own bytes, for the notice alone: nothing edits the text while it is told.
            m_buffer.forEachChunk([&change](QByteArrayView chunk) {
                change.inserted = QByteArray::fromRawData(chunk.data(), chunk.size());
            });
        } else {
            change.inserted = inserted;
            m_buffer.insertStore(position, inserted, insertedLength);
        }
        change.insertedBreaks = m_buffer.lineCount() - lines;
    }
    // As a text cursor: a position in what went moves to where it was; one
    // at or after the change moves with the text after it.
    const auto follow = [&](qsizetype &at) {
        // With position 4, count 3 and 2 units inserted, 10 becomes 7 and then 9, 5 falls back to
        // 4 and ends at 6, and 3 stays.
        const qsizetype before = at;
        if (at >= position + count)
            at -= count;
        else if (at > position)
            at = position;
        if (at >= position)
            at += insertedLength;
        // Sets the flag without emitting; the scope object held by the caller sends the signal.
        if (at != before)
            m_selectionPending = true;
    };
    follow(m_anchor);
    follow(m_position);
    ++m_revision;
    emit changed(change);
    return change.removed;
}

QByteArray TextDocument::edit(qsizetype position, qsizetype count, const QByteArray &text, qsizetype length,
                              EditKind kind)
{
    // The count is clamped against what is left after the clamped position: in a text of 10 units,
    // position 8 and count 5 remove 2.
    position = std::clamp<qsizetype>(position, 0, m_buffer.length());
    count = std::clamp<qsizetype>(count, 0, m_buffer.length() - position);
    if (count == 0 && length == 0)
        return QByteArray();
    // Taken before apply() moves the ends, since undo() restores this selection.
    const UndoHistory::Selection before = selection();
    SelectionNotice notice(*this);
    const QByteArray removed = apply(position, count, text, length);
    if (count > 0 && length > 0) {
        // A replacement is one step whatever its kind; its insert may still start a typing run.
        m_history.beginGroup();
        // Removal is recorded before insertion because undo() walks backwards: it takes the new
        // text out, then puts the old one back at the same position.
        m_history.recordRemove(position, removed, count, EditKind::Other, before);
        m_history.recordInsert(position, text, length, kind, before);
        m_history.endGroup();
    } else if (count > 0) {
        m_history.recordRemove(position, removed, count, kind, before);
    } else {
        m_history.recordInsert(position, text, length, kind, before);
    }
    return removed;
}

// Unlike setSelection(), this leaves the history group open, so a typing run continues, and it
// does not clamp: the caller must give a valid position.
void TextDocument::placeCaret(qsizetype position)
{
    m_anchor = m_position = position;
    selectionMoved();
}

void TextDocument::replaceSelection(const QByteArray &text, qsizetype length, EditKind kind)
{
    SelectionNotice notice(*this);
    // Read before the edit, which moves both ends of the selection.
    const qsizetype start = selectionStart();
    edit(start, selectionEnd() - start, text, length, kind);
    placeCaret(start + length);
}

void TextDocument::type(const QString &text)
{
    const QString clean = normalised(text);
    // The length is in UTF-16 units, not stored bytes: "é" is one unit but two bytes of UTF-8.
    replaceSelection(storeForm(clean), clean.size(), EditKind::Typing);
}

void TextDocument::insertLineBreak()
{
    replaceSelection(QByteArrayLiteral("\n"), 1, EditKind::Other);
}

void TextDocument::insert(const QString &text)
{
    const QString clean = normalised(text);
    replaceSelection(storeForm(clean), clean.size(), EditKind::Other);
}

void TextDocument::insertStoreText(const QByteArray &text)
{
    replaceSelection(text, StoreUtf8::unitsIn(text), EditKind::Other);
}

void TextDocument::commitInput(const QString &text, qsizetype replacementStart, qsizetype replacementLength)
{
    const QString clean = normalised(text);
    SelectionNotice notice(*this);
    // Makes the removed selection and the commit one undo step, including the group edit() opens
    // for a replacement.
    m_history.beginGroup();
    if (hasSelection()) {
        const qsizetype start = selectionStart();
        edit(start, selectionEnd() - start, QByteArray(), 0, EditKind::Other);
        placeCaret(start);
    }
    // Only ever within the caret's line, whatever the input method asks.
    const qsizetype line = m_buffer.lineOfPosition(m_position);
    const qsizetype lineStart = m_buffer.lineStart(line);
    const qsizetype lineEnd = lineStart + m_buffer.lineLength(line);
    // The start is relative to the caret and may be negative. With the caret at 12 in a line from
    // 10 to 20, start -5 and length 4 ask for 7 to 11, and only 10 to 11 is replaced.
    const qsizetype from = std::clamp<qsizetype>(m_position + replacementStart, lineStart, lineEnd);
    const qsizetype to = std::clamp<qsizetype>(m_position + replacementStart + std::max<qsizetype>(replacementLength, 0),
                                               from, lineEnd);
    edit(from, to - from, storeForm(clean), clean.size(), EditKind::Other);
    m_history.endGroup();
}

QByteArray TextDocument::deleteSelection()
{
    if (!hasSelection())
        return QByteArray();
    SelectionNotice notice(*this);
    const qsizetype start = selectionStart();
    const QByteArray removed = edit(start, selectionEnd() - start, QByteArray(), 0, EditKind::Other);
    placeCaret(start);
    return removed;
}

void TextDocument::deleteBackward()
{
    if (hasSelection()) {
        deleteSelection();
        return;
    }
    if (m_position == 0)
        return;
    // Goes back by one character, not one grapheme: after "e" and a combining accent only the
    // accent goes. The test for two units keeps the second read inside the text.
    const bool pair = m_position >= 2 && m_buffer.at(m_position - 1).isLowSurrogate()
        && m_buffer.at(m_position - 2).isHighSurrogate();
    const qsizetype from = m_position - (pair ? 2 : 1);
    SelectionNotice notice(*this);
    edit(from, m_position - from, QByteArray(), 0, EditKind::Backspace);
    placeCaret(from);
}

void TextDocument::deleteForward()
{
    if (hasSelection()) {
        deleteSelection();
        return;
    }
    if (m_position >= m_buffer.length())
        return;
    SelectionNotice notice(*this);
    const qsizetype at = m_position;
    // Takes the whole grapheme, so a base letter goes together with its combining marks.
    edit(at, m_boundaries.nextGrapheme(at) - at, QByteArray(), 0, EditKind::Delete);
    placeCaret(at);
}

void TextDocument::deleteWordBackward()
{
    if (hasSelection()) {
        deleteSelection();
        return;
    }
    if (m_position == 0)
        return;
    SelectionNotice notice(*this);
    const qsizetype wordStart = m_boundaries.previousWord(m_position);
    edit(wordStart, m_position - wordStart, QByteArray(), 0, EditKind::Other);
    placeCaret(wordStart);
}

void TextDocument::undo()
{
    std::optional<UndoHistory::Step> step = m_history.takeLastStep();
    if (!step)
        return;
    SelectionNotice notice(*this);
    // Newest first, as each recorded position holds only for the text as it stood when that edit
    // was made.
    for (auto edit = step->edits.rbegin(); edit != step->edits.rend(); ++edit) {
        if (edit->inserted)
            apply(edit->position, edit->length, QByteArray(), 0, &edit->text);
        else
            apply(edit->position, 0, std::move(edit->text), edit->length);
    }
    // The recorded selection replaces wherever apply() carried the ends, so undo also brings back
    // a selection that was typed over.
    const qsizetype length = m_buffer.length();
    m_anchor = std::clamp<qsizetype>(step->before.anchor, 0, length);
    m_position = std::clamp<qsizetype>(step->before.caret, 0, length);
    selectionMoved();
}

void TextDocument::prepareEditAtCaret()
{
    // Leaves the revision alone and sends no notice.
    m_buffer.prepareEditAt(m_position);
}
