#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>

#include "LineIndex.h"

#include <algorithm>

// The text of the editor: its bytes in the store's form (StoreUtf8.h) in one
// gap buffer, lines separated by a single '\n', with a line index beside it,
// so that the text costs about its size in UTF-8. The bytes before the gap and
// those after it are the buffer's two chunks.
//
// Positions count UTF-16 units, a line break counting one, as everywhere
// outside the store; a position or a line maps to its byte in logarithmic
// time and a read of at most one block, often much less: lookups start from
// points that earlier ones found nearby.
// Keeping surrogate pairs whole is up to the caller; an edit inside one turns
// its halves into unpaired surrogates, as in UTF-16. Out-of-range positions
// and counts are clamped to the text, and line numbers to its first or last
// line.
class TextBuffer : private LineIndex::Text
{
public:
    TextBuffer();
    explicit TextBuffer(LineIndex::BlockSizes blockSizes);
    TextBuffer(TextBuffer &&other) noexcept;
    TextBuffer &operator=(TextBuffer &&other) noexcept;
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;

    // Takes bytes in the store's form with their index, as TextLoader builds them:
    // the text is storage[textStart, size); the bytes before it become the gap,
    // at the start of the text where the caret starts.
    static TextBuffer adopt(QByteArray storage, qint64 textStart, LineIndex index);
    // The room a loader leaves before a text of `bytes` bytes: as much gap as an edit would leave.
    static qint64 roomFor(qint64 bytes);
    void setText(QStringView textWithLf);
    void clear();

    qsizetype length() const { return m_index.units(); }
    qsizetype byteLength() const { return m_index.bytes(); }
    bool isEmpty() const { return length() == 0; }
    // An empty text has one empty line.
    qsizetype lineCount() const { return m_index.lineCount(); }
    qsizetype lineStart(qsizetype line) const;
    // Without the line's break.
    qsizetype lineLength(qsizetype line) const;
    qsizetype lineOfPosition(qsizetype position) const;
    // What the line index takes in memory, for benchmarks.
    qint64 indexBytes() const { return m_index.memoryBytes(); }

    // A null QChar outside the text.
    QChar at(qsizetype position) const;
    QString text(qsizetype from, qsizetype count) const;
    QString lineText(qsizetype line) const;
    QString toString() const;
    // The same range in the store's form: a copy of its bytes, where an end
    // between the halves of a pair takes only its half.
    QByteArray storeText(qsizetype from, qsizetype count) const;

    void insert(qsizetype position, QStringView textWithLf);
    // Text in the store's form, whole sequences holding `units` UTF-16 units.
    void insertStore(qsizetype position, QByteArrayView bytes, qsizetype units);
    // The same into an empty text: the bytes become the store, room for
    // edits after them, without a copy where no one else shares them.
    void adoptText(QByteArray bytes, qsizetype units);
    // Makes room at the position ahead of an edit there, so that the edit itself
    // moves no text: the cost of a far jump is paid once, before the next key.
    void prepareEditAt(qsizetype position);
    void remove(qsizetype position, qsizetype count);
    // Removes the text and gives it in the store's form. When most of the
    // text goes, the memory it is in goes with it and what stays is copied,
    // so that removing a huge text touches no fresh memory.
    QByteArray take(qsizetype position, qsizetype count);

    // Hands the stored bytes over in their chunks, in order, without copying
    // them; an empty chunk is left out. The views are valid until the next
    // edit or prepareEditAt().
    template<typename Function>
    void forEachChunk(Function &&function) const
    {
        const char *data = m_storage.constData();
        if (m_gapStart > 0)
            function(QByteArrayView(data, m_gapStart));
        if (m_storage.size() > m_gapEnd)
            function(QByteArrayView(data + m_gapEnd, m_storage.size() - m_gapEnd));
    }

private:
    struct BytePosition
    {
        qint64 byte;
        bool insidePair;  // the position falls between the halves of a 4-byte sequence
    };

    BytePosition byteOf(qsizetype position) const;
    // Where a position is, read from the nearest point the index knows; inside
    // a pair, the pair's start.
    LineIndex::Point pointOf(qsizetype position, bool *insidePair) const;
    // The bytes of a position, turning a pair it falls inside into two unpaired surrogates.
    qint64 editableByteOf(qsizetype position);
    QString decode(qint64 fromByte, qint64 toByte) const;
    uchar byteAt(qint64 byte) const { return uchar(m_storage.at(byte < m_gapStart ? byte : byte + gapLength())); }
    // The bytes [from, to), one view for each chunk they lie in.
    template<typename Function>
    void forEachChunkBetween(qint64 from, qint64 to, Function &&function) const
    {
        const char *data = m_storage.constData();
        if (from < m_gapStart)
            function(QByteArrayView(data + from, std::min(to, m_gapStart) - from));
        if (to > m_gapStart) {
            const qint64 afterGap = std::max(from, m_gapStart);
            function(QByteArrayView(data + afterGap + gapLength(), to - afterGap));
        }
    }

    LineIndex::Counts countsBetween(qint64 from, qint64 to) const override;
    qint64 lineBreaksBetween(qint64 from, qint64 to) const override;
    qint64 boundaryAtOrBefore(qint64 byte) const override;

    void insertBytes(qint64 byte, QByteArrayView bytes, qint64 units);
    void removeBytes(qint64 byte, qint64 count, qint64 units);
    qint64 gapLength() const { return m_gapEnd - m_gapStart; }
    void moveGap(qint64 byte);
    void reserveGap(qint64 needed);
    void shrinkGap();

    // Its size is the capacity; bytes [m_gapStart, m_gapEnd) are the gap.
    QByteArray m_storage;
    qint64 m_gapStart = 0;
    qint64 m_gapEnd = 0;
    LineIndex::BlockSizes m_blockSizes;
    LineIndex m_index;
};
