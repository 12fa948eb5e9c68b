#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <vector>

// Blocks of a line index are built this big, split above the maximum and merged
// below the minimum. Small sizes only serve tests that want many blocks from little text.
struct LineIndexBlockSizes
{
    qint64 built = 8 * 1024;
    qint64 maximum = 32 * 1024;
    qint64 minimum = 1024;
};

// How many bytes, UTF-16 units and line breaks each stretch of a text holds,
// so that a UTF-16 position, a byte and a line find each other without
// reading more than a few kilobytes of the text.
//
// The text is cut into blocks of a few kilobytes (at character boundaries,
// also inside a long line). A block knows only its bytes, units and line
// breaks ('\n'), so the index costs a few bytes per kilobyte of text however
// many lines it has. Three Fenwick trees over them find the block of a byte,
// a unit or a line break in O(log blocks); what lies inside a block the text
// itself tells, read from the block's start or from a point the index
// remembers from an earlier lookup. Line 0 starts at byte 0; a line starts
// after each '\n'.
class LineIndex
{
    // A block's own counts: blocks stay within kilobytes, so 32 bits hold them.
    struct Block
    {
        quint32 bytes = 0;
        quint32 units = 0;
        quint32 breaks = 0;
    };

public:
    using BlockSizes = LineIndexBlockSizes;

    struct Counts
    {
        qint64 units = 0;
        qint64 breaks = 0;
    };

    // What the index asks of the text, after a change, to count its blocks.
    class Text
    {
    public:
        virtual ~Text() = default;
        // The UTF-16 units and line breaks of the bytes [from, to), which hold whole characters.
        virtual Counts countsBetween(qint64 from, qint64 to) const = 0;
        virtual qint64 lineBreaksBetween(qint64 from, qint64 to) const = 0;
        // The character boundary at or before a byte.
        virtual qint64 boundaryAtOrBefore(qint64 byte) const = 0;
    };

    // A character boundary: its byte, and the units and line breaks before it.
    struct Point
    {
        qint64 byte = 0;
        qint64 unit = 0;
        qint64 line = 0;
    };

    // Where to read for what was looked for: it lies in [from.byte, end], and
    // from is the block's start or a remembered point after it.
    struct Span
    {
        Point from;
        qint64 end = 0;
    };

    // Builds an index while a text is written from the start, in one pass.
    class Builder
    {
    public:
        explicit Builder(BlockSizes sizes = {});
        // A line starts at this byte, after a '\n': told before reach() at or past it.
        void lineStart(qint64) { ++m_current.breaks; }
        // So many lines start in what reach() tells next.
        void lineStarts(qint64 count) { m_current.breaks += quint32(count); }
        // The text up to this byte holds `units` units, and a character ends
        // there: a block may end at it.
        void reach(qint64 byte, qint64 units)
        {
            if (wantsEndAt(byte))
                closeBlock(byte, units);
        }
        // Whether reach() at this byte would end a block.
        bool wantsEndAt(qint64 byte) const { return byte - m_blockByte >= m_sizes.built; }
        LineIndex finish(qint64 bytes, qint64 units);

    private:
        void closeBlock(qint64 byte, qint64 units);

        BlockSizes m_sizes;
        std::vector<Block> m_blocks;
        Block m_current;
        qint64 m_blockByte = 0;
        qint64 m_blockUnit = 0;
    };

    explicit LineIndex(BlockSizes sizes = {});

    BlockSizes blockSizes() const { return m_sizes; }
    qsizetype lineCount() const { return qsizetype(m_breaks + 1); }
    qint64 bytes() const { return m_bytes; }
    qint64 units() const { return m_units; }
    // The memory the index holds.
    qint64 memoryBytes() const;

    // Where to read for a unit (at a seam, in the later block; at the end of
    // the text, in the last), and for the `line`-th line break (from 1).
    Span findUnit(qint64 unit) const;
    Span findLineBreak(qint64 line) const;
    // A point that a reading found, for later lookups near it to start from.
    // Lookups are cheap near the few points remembered last. (Remembering
    // writes, so even reading a text belongs to one thread.)
    void remember(const Point &point) const;

    // The text was changed first. An insert of `bytes` bytes holding `units`
    // units at `byte`; a removal of [byte, byte + bytes), whose bytes are
    // still readable in `removed`.
    void insert(qint64 byte, qint64 bytes, qint64 units, const Text &text);
    void remove(qint64 byte, qint64 bytes, qint64 units, QByteArrayView removed, const Text &text);

private:
    struct Sums
    {
        qint64 bytes = 0;
        qint64 units = 0;
        qint64 breaks = 0;
    };
    struct Location
    {
        qsizetype block = 0;
        Point start;
    };
    enum class Tree { Bytes, Units, Breaks };
    // The block whose start is the last at or before the value, and that start.
    Location locate(Tree tree, qint64 value) const;
    Location locateByte(qint64 byte) const { return locate(Tree::Bytes, std::clamp<qint64>(byte, 0, m_bytes)); }
    Span spanFrom(const Location &at, Tree tree, qint64 value) const;
    void addToTrees(qsizetype block, qint64 bytes, qint64 units, qint64 breaks);
    void rebuildTrees();
    // The text [from, to) as blocks of the built size.
    std::vector<Block> cut(qint64 from, qint64 to, const Text &text) const;
    // Splits or merges the block where needed; true when the trees need a rebuild.
    bool rebalance(qsizetype block, qint64 blockByte, const Text &text);
    // Remembered points follow an edit at `byte` that removed `removedBytes`:
    // those after it move by `shift`, those in what went are forgotten.
    void followEdit(qint64 byte, qint64 removedBytes, const Point &shift);

    BlockSizes m_sizes;
    std::vector<Block> m_blocks;
    std::vector<Sums> m_tree;  // 1-based Fenwick tree over the blocks
    qsizetype m_treeTop = 0;   // highest power of two <= block count
    qint64 m_bytes = 0;
    qint64 m_units = 0;
    qint64 m_breaks = 0;

    // Points of recent lookups, the least recently used replaced first.
    struct Remembered
    {
        Point point;
        quint64 used = 0;
        bool valid = false;
    };
    mutable std::array<Remembered, 8> m_points{};
    mutable quint64 m_uses = 0;
};
