#pragma once

#include <QString>

#include <optional>

#include "TextBuffer.h"
#include "TextDocument.h"

// The text area's content as a list of lines without their breaks.
// An empty text area has no lines.
class MemoLines
{
public:
    explicit MemoLines(TextDocument &document);

    int count() const;
    // The text's size in the store's form, about its size in UTF-8.
    qint64 byteLength() const;
    QString line(int index) const;

    // Empties the text area and its undo history.
    void Clear();
    // Replaces every line; the text holds the lines separated by '\n' and no
    // line holds CR or LF. Clears the undo history. Pass big texts with
    // std::move: the text area then keeps the string without copying it.
    void setText(QString linesSeparatedByLf);
    // The same for lines a loader built in the store's form.
    void setText(TextBuffer &&lines);

    // The lines separated by '\n' in the store's form (StoreUtf8.h), in the
    // chunks of the buffer, without copying them.
    template<typename Function>
    void forEachChunk(Function &&function) const
    {
        buffer().forEachChunk(std::forward<Function>(function));
    }

    // Brackets a change of many lines, as the document's edit transaction:
    // one undo step, and the caret is told once, when the outermost bracket
    // ends. Nested pairs end at the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    // BeginUpdate for as long as it lives, so that an exception cannot leave
    // the bracket open.
    class Update
    {
    public:
        explicit Update(MemoLines &lines);
        ~Update();
        Update(const Update &) = delete;
        Update &operator=(const Update &) = delete;

    private:
        MemoLines &m_lines;
    };

private:
    const TextBuffer &buffer() const;

    TextDocument &m_document;
    int m_updateDepth = 0;
    std::optional<TextDocument::EditTransaction> m_update;
};
