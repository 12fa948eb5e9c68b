#pragma once

#include <QtGlobal>

#include <vector>

// Where the lines of a text start, and how many bytes and UTF-16 units each
// stretch of it holds, so that a UTF-16 position, a byte and a line find each
// other without reading more than a few kilobytes of the text.
//
// The text is cut into blocks of a few kilobytes (at character boundaries,
// also inside a long line). A block knows its length in bytes and in UTF-16
// units and the byte offsets, inside it, of the lines that start there.
// Three Fenwick trees over the blocks' bytes, units and line starts find the
// block of a byte, a unit or a line in O(log blocks); what lies inside a
// block the text itself tells. Line 0 starts at byte 0; a line starts after
// each '\n'. A line start lies in the block that holds its byte, or, at the
// very end of the text, in the last block.
// Blocks of a line index are built this big, split above the maximum and merged
// below the minimum. Small sizes only serve tests that want many blocks from little text.
struct LineIndexBlockSizes
{
    qint64 built = 8 * 1024;
    qint64 maximum = 32 * 1024;
    qint64 minimum = 1024;
};

class LineIndex
{
public:
    using BlockSizes = LineIndexBlockSizes;

    // What the index asks of the text when it cuts a block in two.
    class Text
    {
    public:
        virtual ~Text() = default;
        // The UTF-16 units of the bytes [from, to), which hold whole characters.
        virtual qint64 unitsBetween(qint64 from, qint64 to) const = 0;
        // The character boundary at or before a byte.
        virtual qint64 boundaryAtOrBefore(qint64 byte) const = 0;
    };

    struct Block
    {
        std::vector<quint32> starts;  // byte offsets of the lines that start here
        qint64 bytes = 0;
        qint64 units = 0;
    };

    // Where a block begins: its first byte and unit, and the line starts before it.
    struct Location
    {
        qsizetype block = 0;
        qint64 byte = 0;
        qint64 unit = 0;
        qsizetype line = 0;
    };

    // Builds an index while a text is written from the start, in one pass.
    class Builder
    {
    public:
        explicit Builder(BlockSizes sizes = {});
        // A line starts at this byte (after a '\n'); in increasing order.
        void lineStart(qint64 byte) { m_current.starts.push_back(quint32(byte - m_blockByte)); }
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
    qsizetype lineCount() const { return m_lineCount; }
    qint64 bytes() const { return m_bytes; }
    qint64 units() const { return m_units; }
    qsizetype blockCount() const { return qsizetype(m_blocks.size()); }
    const Block &block(qsizetype block) const { return m_blocks[size_t(block)]; }

    // The block holding a unit or a byte (at a seam, the later block; at the
    // end of the text, the last), and the block where a line starts.
    Location locateUnit(qint64 unit) const;
    Location locateByte(qint64 byte) const;
    Location locateLine(qsizetype line) const;

    // The text was changed first. An insert of `bytes` bytes and `units`
    // units at `byte`, with lines starting at the given bytes (in increasing
    // order, in (byte, byte + bytes]); a removal of [byte, byte + bytes).
    void insert(qint64 byte, qint64 bytes, qint64 units, const std::vector<qint64> &lineStarts, const Text &text);
    void remove(qint64 byte, qint64 bytes, qint64 units, const Text &text);

private:
    enum class Tree { Bytes, Units, Lines };
    Location locate(Tree tree, qint64 value) const;
    void addToTrees(qsizetype block, qint64 bytes, qint64 units, qint64 lines);
    void rebuildTrees();
    // Splits or merges the block where needed; true when the trees need a rebuild.
    bool rebalance(qsizetype block, qint64 blockByte, const Text &text);
    void split(qsizetype block, qint64 blockByte, const Text &text);

    BlockSizes m_sizes;
    std::vector<Block> m_blocks;
    // 1-based Fenwick trees over the blocks.
    std::vector<qint64> m_byteTree;
    std::vector<qint64> m_unitTree;
    std::vector<qint64> m_lineTree;
    qsizetype m_treeTop = 0;  // highest power of two <= block count
    qint64 m_bytes = 0;
    qint64 m_units = 0;
    qsizetype m_lineCount = 1;
};
