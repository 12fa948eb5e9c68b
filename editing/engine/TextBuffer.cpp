/*
 * Keeps an edited text as store bytes with a movable gap, and a line index that must agree with
 * those bytes. Lookups ask the index for a nearby point, then walk the stored bytes from there to
 * the exact position. Edits turn a position into a sequence boundary, bring the gap to it, change
 * the gap's ends and only then tell the index, which is handed this buffer to read from. Byte
 * offsets passed between the methods count text bytes without the gap; only m_gapStart, m_gapEnd
 * and pointers into m_storage are places in the storage.
 */
#include "TextBuffer.h"

#include "FreshMemory.h"
#include "MemoryAdvice.h"
#include "StoreUtf8.h"
#include "Utf8Sequences.h"

#include <cstring>

namespace {

constexpr qint64 minimumSpareGap = 4096;
constexpr qint64 maximumSpareGap = 8 * 1024 * 1024;

// Room left after a resize: an eighth of the text keeps growth amortised
// without doubling a big file's memory.
qint64 spareGapFor(qint64 length)
{
    // Texts under 32 KiB get the 4096 minimum, a text of 1,000,000 bytes gets 125,000, and from 64
    // MiB on the spare stays at 8 MiB.
    return std::clamp(length / 8, minimumSpareGap, maximumSpareGap);
}

} // namespace

TextBuffer::TextBuffer()
    : TextBuffer(LineIndex::BlockSizes())
{
}

TextBuffer::TextBuffer(LineIndex::BlockSizes blockSizes)
    : m_blockSizes(blockSizes)
    , m_index(blockSizes)
{
}

TextBuffer::TextBuffer(TextBuffer &&other) noexcept
    : m_storage(std::move(other.m_storage))
    , m_gapStart(other.m_gapStart)
    , m_gapEnd(other.m_gapEnd)
    , m_blockSizes(other.m_blockSizes)
    , m_index(std::move(other.m_index))
{
    // The moved-from buffer still has its old gap offsets, which no longer fit its storage;
    // clearing makes it a valid empty text with the same block sizes.
    other.clear();
}

TextBuffer &TextBuffer::operator=(TextBuffer &&other) noexcept
{
    if (this != &other) {
        m_storage = std::move(other.m_storage);
        m_gapStart = other.m_gapStart;
        m_gapEnd = other.m_gapEnd;
        m_blockSizes = other.m_blockSizes;
        m_index = std::move(other.m_index);
        other.clear();
    }
    return *this;
}

// The index must already describe exactly the bytes from textStart on, since nothing is counted
// here. The gap is [0, textStart), so text byte 0 lies at storage offset textStart.
TextBuffer TextBuffer::adopt(QByteArray storage, qint64 textStart, LineIndex index)
{
    TextBuffer buffer(index.blockSizes());
    buffer.m_storage = std::move(storage);
    buffer.m_storage.data();  // detaches now, not on the first edit
    buffer.m_gapStart = 0;
    buffer.m_gapEnd = textStart;
    buffer.m_index = std::move(index);
    // What the loader left before the text (a mark, the CRs of CR LF) needs no memory until an edit.
    releasePages(buffer.m_storage.data(), qsizetype(textStart));
    return buffer;
}

// Rounds the spare gap up to a multiple of 16: 40,008 bytes give 5001, which becomes 5008.
qint64 TextBuffer::roomFor(qint64 bytes)
{
    // Whole units of any text after it stay aligned.
    return (spareGapFor(bytes) + 15) & ~qint64(15);
}

void TextBuffer::setText(QStringView textWithLf)
{
    // At most three bytes a unit; the room is left untouched until an edit.
    const qint64 room = roomFor(textWithLf.size() * 3);
    QByteArray storage;
    // Reserved for the worst case, so that appending never has to move the block.
    storage.reserve(room + textWithLf.size() * 3);
    storage.resize(room);
    StoreUtf8::appendUtf16(storage, textWithLf);
    const qint64 size = storage.size() - room;
    *this = adopt(std::move(storage), room, LineIndex(m_blockSizes));
    // The index made above is empty; it learns of the text only now, when the bytes it may read
    // are in place.
    m_index.insert(0, size, textWithLf.size(), *this);
}

void TextBuffer::clear()
{
    m_storage = QByteArray();
    m_gapStart = m_gapEnd = 0;
    m_index = LineIndex(m_blockSizes);
}

LineIndex::Counts TextBuffer::countsBetween(qint64 from, qint64 to) const
{
    LineIndex::Counts counts;
    forEachChunkBetween(from, to, [&counts](QByteArrayView chunk) {
        const StoreUtf8::Counts chunkCounts = StoreUtf8::countsIn(chunk);
        counts.units += chunkCounts.units;
        counts.breaks += chunkCounts.breaks;
    });
    return counts;
}

qint64 TextBuffer::lineBreaksBetween(qint64 from, qint64 to) const
{
    qint64 breaks = 0;
    forEachChunkBetween(from, to, [&breaks](QByteArrayView chunk) { breaks += StoreUtf8::lineBreaksIn(chunk); });
    return breaks;
}

// Steps back over continuation bytes to the lead byte of the sequence. The end of the text counts
// as a boundary, and there is no byte to read there.
qint64 TextBuffer::boundaryAtOrBefore(qint64 byte) const
{
    // Asked while the index is being updated: the bytes stored are the measure.
    const qint64 stored = m_storage.size() - gapLength();
    byte = std::clamp<qint64>(byte, 0, stored);
    while (byte > 0 && byte < stored && Utf8::isContinuation(byteAt(byte)))
        --byte;
    return byte;
}

// Takes the nearest known point at or before the position and walks the units still wanted, adding
// bytes, units and line breaks as it goes, so one walk answers for both byte and line.
LineIndex::Point TextBuffer::pointOf(qsizetype position, bool *insidePair) const
{
    position = std::clamp<qsizetype>(position, 0, length());
    const LineIndex::Span span = m_index.findUnit(position);
    LineIndex::Point point = span.from;
    qint64 wanted = position - point.unit;
    *insidePair = false;
    forEachChunkBetween(point.byte, span.end, [&](QByteArrayView bytes) {
        // A stop inside a pair leaves one unit wanted. Without the flag, a chunk after the gap
        // would be walked for it and the point would leave the pair's start.
        if (wanted == 0 || *insidePair)
            return;
        const StoreUtf8::Walk walk = StoreUtf8::walkUnits(bytes, wanted);
        point.byte += walk.byte;
        point.unit += walk.units;
        point.line += walk.breaks;
        wanted -= walk.units;
        *insidePair = walk.insidePair;
    });
    m_index.remember(point);
    return point;
}

TextBuffer::BytePosition TextBuffer::byteOf(qsizetype position) const
{
    bool insidePair = false;
    const qint64 byte = pointOf(position, &insidePair).byte;
    return {byte, insidePair};
}

// May change the stored bytes without changing the text's length in units. With U+1F600 stored as
// F0 9F 98 80, a position between its halves rewrites it as ED A0 BD ED B8 80 and returns the
// offset of the second ED.
qint64 TextBuffer::editableByteOf(qsizetype position)
{
    const BytePosition at = byteOf(position);
    if (!at.insidePair)
        return at.byte;
    // The pair's halves become two sequences of their own, and the position falls between them.
    char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(byteAt(at.byte + i));
    const QString halves = StoreUtf8::toUtf16(QByteArrayView(bytes, 4));
    QByteArray split;
    // Each half is converted alone; given both at once, the conversion would join them into one
    // 4-byte sequence again.
    for (const QChar half : halves)
        StoreUtf8::appendUtf16(split, QStringView(&half, 1));
    // Both steps count two units, so the index ends with the same number of units and two more
    // bytes.
    removeBytes(at.byte, 4, 2);
    insertBytes(at.byte, split, 2);
    return at.byte + 3;
}

// Line n starts just after the n-th line break, so the walk passes the breaks that lie between the
// index's point and that one.
qsizetype TextBuffer::lineStart(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, lineCount() - 1);
    if (line == 0)
        return 0;
    const LineIndex::Span span = m_index.findLineBreak(line);
    LineIndex::Point point = span.from;
    qint64 wanted = line - point.line;
    forEachChunkBetween(point.byte, span.end, [&](QByteArrayView bytes) {
        if (wanted == 0)
            return;
        const StoreUtf8::Walk walk = StoreUtf8::walkLineBreaks(bytes, wanted);
        point.byte += walk.byte;
        point.unit += walk.units;
        point.line += walk.breaks;
        wanted -= walk.breaks;
    });
    // The break itself is remembered: the next lookup of this line, or of a
    // position in it, starts there.
    m_index.remember({point.byte - 1, point.unit - 1, point.line - 1});
    return point.unit;
}

qsizetype TextBuffer::lineLength(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, lineCount() - 1);
    // The next line's start less one leaves out the '\n'; the last line has none and ends with the
    // text.
    const qsizetype end = line + 1 < lineCount() ? lineStart(line + 1) - 1 : length();
    return end - lineStart(line);
}

qsizetype TextBuffer::lineOfPosition(qsizetype position) const
{
    bool insidePair = false;
    return pointOf(position, &insidePair).line;
}

QChar TextBuffer::at(qsizetype position) const
{
    if (position < 0 || position >= length())
        return QChar();
    const BytePosition at = byteOf(position);
    const uchar lead = byteAt(at.byte);
    const int count = Utf8::sequenceLength(lead);
    char bytes[4];
    for (int i = 0; i < count; ++i)
        bytes[i] = char(byteAt(at.byte + i));
    char16_t units[2];
    StoreUtf8::toUtf16(QByteArrayView(bytes, count), units);
    // For a position inside a pair, the byte is the pair's start, and the second unit decoded is
    // the one asked for.
    return QChar(at.insidePair ? units[1] : units[0]);
}

QString TextBuffer::decode(qint64 fromByte, qint64 toByte) const
{
    // No sequence gives more units than it has bytes, so one unit a byte is enough room; the
    // surplus is cut once the end is known. Both offsets must be sequence boundaries.
    QString text(toByte - fromByte, Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    forEachChunkBetween(fromByte, toByte, [&out](QByteArrayView chunk) { out = StoreUtf8::toUtf16(chunk, out); });
    text.truncate(out - begin);
    return text;
}

QString TextBuffer::text(qsizetype from, qsizetype count) const
{
    from = std::clamp<qsizetype>(from, 0, length());
    count = std::clamp<qsizetype>(count, 0, length() - from);
    if (count == 0)
        return QString();
    const BytePosition first = byteOf(from);
    const BytePosition last = byteOf(from + count);
    // An end inside a pair is the pair's start, so its four bytes are added to decode it whole,
    // and the unwanted half is trimmed below. For a pair at units 0 and 1, text(1, 1) decodes both
    // and drops the first.
    QString text = decode(first.byte, last.byte + (last.insidePair ? 4 : 0));
    // A range that starts or ends between the halves of a pair takes only its half.
    if (first.insidePair)
        text.remove(0, 1);
    if (last.insidePair)
        text.chop(1);
    return text;
}

QByteArray TextBuffer::storeText(qsizetype from, qsizetype count) const
{
    from = std::clamp<qsizetype>(from, 0, length());
    count = std::clamp<qsizetype>(count, 0, length() - from);
    if (count == 0)
        return QByteArray();
    const BytePosition first = byteOf(from);
    const BytePosition last = byteOf(from + count);
    QByteArray bytes;
    // Half a pair has no bytes of its own in the store, so such a range goes through UTF-16, where
    // the lone half gets its 3-byte form.
    if (first.insidePair || last.insidePair) {
        StoreUtf8::appendUtf16(bytes, text(from, count));
        return bytes;
    }
    bytes.resize(last.byte - first.byte);
    // A copy of a big selection is fresh memory.
    FreshMemory fresh(bytes, bytes.data(), bytes.size());
    char *out = bytes.data();
    forEachChunkBetween(first.byte, last.byte, [&](QByteArrayView chunk) {
        fresh.copy(out, chunk.data(), chunk.size());
        out += chunk.size();
    });
    return bytes;
}

QString TextBuffer::lineText(qsizetype line) const
{
    return text(lineStart(line), lineLength(line));
}

QString TextBuffer::toString() const
{
    return decode(0, byteLength());
}

void TextBuffer::insert(qsizetype position, QStringView textWithLf)
{
    if (textWithLf.isEmpty())
        return;
    // Converted straight into the gap: a big paste is written once.
    const qint64 byte = editableByteOf(std::clamp<qsizetype>(position, 0, length()));
    // The exact size is known only after conversion, so the gap must hold the longest possible
    // result.
    reserveGap(textWithLf.size() * 3);
    moveGap(byte);
    char *const begin = m_storage.data() + m_gapStart;
    const qint64 size = StoreUtf8::fromUtf16(textWithLf, begin) - begin;
    m_gapStart += size;
    m_index.insert(byte, size, textWithLf.size(), *this);
}

void TextBuffer::insertStore(qsizetype position, QByteArrayView bytes, qsizetype units)
{
    if (bytes.isEmpty())
        return;
    insertBytes(editableByteOf(std::clamp<qsizetype>(position, 0, length())), bytes, units);
}

// Replaces whatever the buffer held. The gap goes after the text, at [size, capacity), unlike
// adopt(), which has it in front.
void TextBuffer::adoptText(QByteArray bytes, qsizetype units)
{
    const qint64 size = bytes.size();
    const qint64 capacity = size + spareGapFor(size);
    // Grown in place where the allocator can: a big block is remapped, not
    // copied, and the room after the text needs no memory until an edit.
    bytes.reserve(capacity);
    bytes.resize(capacity);
    m_storage = std::move(bytes);
    m_gapStart = size;
    m_gapEnd = capacity;
    m_index = LineIndex(m_blockSizes);
    m_index.insert(0, size, units, *this);
}

void TextBuffer::remove(qsizetype position, qsizetype count)
{
    position = std::clamp<qsizetype>(position, 0, length());
    count = std::clamp<qsizetype>(count, 0, length() - position);
    if (count == 0)
        return;
    // The start comes first: splitting a pair there adds two bytes, which would leave an end found
    // earlier two bytes short. A split at the end does not move the start.
    const qint64 from = editableByteOf(position);
    const qint64 to = editableByteOf(position + count);
    removeBytes(from, to - from, count);
}

QByteArray TextBuffer::take(qsizetype position, qsizetype count)
{
    position = std::clamp<qsizetype>(position, 0, length());
    count = std::clamp<qsizetype>(count, 0, length() - position);
    if (count == 0)
        return QByteArray();
    const qint64 from = editableByteOf(position);
    const qint64 to = editableByteOf(position + count);
    const qint64 bytes = to - from;
    // Up to half of the text is copied out and removed in place. Beyond that, the smaller part,
    // what stays, is copied into a new block instead.
    if (bytes * 2 <= byteLength()) {
        QByteArray removed;
        removed.reserve(bytes);
        forEachChunkBetween(from, to, [&removed](QByteArrayView chunk) { removed.append(chunk); });
        removeBytes(from, bytes, count);
        return removed;
    }
    // With the gap at the start of the range, the removed bytes lie in one piece right after it,
    // followed by the tail.
    moveGap(from);
    const qint64 tailStart = m_gapEnd + bytes;
    const qint64 tail = m_storage.size() - tailStart;
    // Taking 600,000 bytes at 100,000 from a text of 1,000,000 keeps 400,000 with 50,000 spare, so
    // the new block has 450,000 bytes and its gap is [100,000, 150,000).
    const qint64 spare = spareGapFor(from + tail);
    QByteArray kept;
    kept.reserve(from + spare + tail);
    kept.resize(from + spare + tail);
    std::memcpy(kept.data(), m_storage.constData(), size_t(from));
    std::memcpy(kept.data() + from + spare, m_storage.constData() + tailStart, size_t(tail));
    QByteArray removed = std::move(m_storage);
    char *const data = removed.data();
    // m_gapEnd still belongs to the old block here, so it must not be updated before this move.
    // The ranges may overlap.
    std::memmove(data, data + m_gapEnd, size_t(bytes));
    removed.truncate(bytes);
    removed.squeeze();
    m_storage = std::move(kept);
    m_gapStart = from;
    m_gapEnd = from + spare;
    // The removed bytes are no longer in the store, so they are handed to the index separately.
    m_index.remove(from, bytes, count, removed, *this);
    return removed;
}

// Changes no text, so the index is not told. Inside a pair, the gap goes before the pair, which
// stays whole until a real edit.
void TextBuffer::prepareEditAt(qsizetype position)
{
    reserveGap(minimumSpareGap);
    moveGap(byteOf(position).byte);
}

// The bytes must not be a view of this buffer's own storage: making room or moving the gap can
// shift or free them before they are copied.
void TextBuffer::insertBytes(qint64 byte, QByteArrayView bytes, qint64 units)
{
    reserveGap(bytes.size());
    moveGap(byte);
    std::memcpy(m_storage.data() + m_gapStart, bytes.data(), size_t(bytes.size()));
    m_gapStart += bytes.size();
    m_index.insert(byte, bytes.size(), units, *this);
}

void TextBuffer::removeBytes(qint64 byte, qint64 count, qint64 units)
{
    // Whichever side the gap comes from, the removed bytes need not move:
    // they join the gap, where the index can still read them.
    const char *removed = nullptr;
    // With the gap at 100, removing [40, 60) moves the 40 bytes from 60 on and pulls the gap's
    // start down to 40. With the gap at 10, it moves the 30 bytes before 40 and pushes the gap's
    // end on by 20. A gap inside the range takes the second way, which brings the removed bytes
    // together after it.
    if (m_gapStart >= byte + count) {
        moveGap(byte + count);
        m_gapStart = byte;
        removed = m_storage.constData() + byte;
    } else {
        moveGap(byte);
        m_gapEnd += count;
        removed = m_storage.constData() + m_gapEnd - count;
    }
    // Must come before shrinkGap(), which may overwrite or free the removed bytes and needs the
    // new text length from the index.
    m_index.remove(byte, count, units, QByteArrayView(removed, count), *this);
    shrinkGap();
}

// The offset must be a sequence boundary, since chunks are decoded and counted separately. Only
// the bytes between the old and new place move, so nearby edits are cheap.
void TextBuffer::moveGap(qint64 byte)
{
    // An empty gap has no width to carry across the text, so naming its new place is enough.
    if (gapLength() == 0) {
        m_gapStart = m_gapEnd = byte;
        return;
    }
    char *data = m_storage.data();
    if (byte < m_gapStart) {
        const qint64 count = m_gapStart - byte;
        // memmove, since source and target overlap when the distance is longer than the gap.
        std::memmove(data + m_gapEnd - count, data + byte, size_t(count));
        m_gapStart -= count;
        m_gapEnd -= count;
    } else if (byte > m_gapStart) {
        const qint64 count = byte - m_gapStart;
        std::memmove(data + m_gapStart, data + m_gapEnd, size_t(count));
        m_gapStart += count;
        m_gapEnd += count;
    }
}

void TextBuffer::reserveGap(qint64 needed)
{
    if (gapLength() >= needed)
        return;
    const qint64 tail = m_storage.size() - m_gapEnd;
    const qint64 length = byteLength();
    // Leaves the usual spare after the edit has used its part: for 1,000,000 bytes and 200,000
    // needed, the capacity is 1,350,000, and 150,000 remain.
    const qint64 capacity = length + needed + spareGapFor(length + needed);
    // reserve() allocates exactly; resize() alone would round the block up.
    const qint64 oldCapacity = m_storage.size();
    m_storage.reserve(capacity);
    m_storage.resize(capacity);
    // The grown part is fresh memory, written from both its ends, by the tail
    // below and by the edit: advised, its pages come in as they are written.
    FreshMemory(m_storage, m_storage.data() + oldCapacity, capacity - oldCapacity);
    char *data = m_storage.data();
    // The old m_gapEnd still finds the tail, as growing keeps every byte at its offset. The tail
    // goes to the new end and the gap takes in all the added room.
    std::memmove(data + capacity - tail, data + m_gapEnd, size_t(tail));
    m_gapEnd = capacity - tail;
}

void TextBuffer::shrinkGap()
{
    const qint64 spare = spareGapFor(byteLength());
    // Shrinks to one spare only past four, so that alternating edits do not resize the block each
    // time: with 1,000,000 bytes, a gap up to 500,000 stays, and a longer one becomes 125,000.
    if (gapLength() <= 4 * spare)
        return;
    const qint64 tail = m_storage.size() - m_gapEnd;
    char *data = m_storage.data();
    // The tail must move down before the resize cuts off the end it lies in.
    std::memmove(data + m_gapStart + spare, data + m_gapEnd, size_t(tail));
    m_gapEnd = m_gapStart + spare;
    m_storage.resize(m_gapEnd + tail);
    // Resizing alone would keep the old capacity; this gives the memory back.
    m_storage.squeeze();
}
