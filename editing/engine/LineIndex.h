#pragma once

#include <QStringView>
#include <QtGlobal>

#include <vector>

// Where each line of a text starts; lines are separated by a single '\n' and
// a text always has at least one (possibly empty) line.
//
// Lines are grouped into blocks of at most maxBlockLines lines. A block keeps
// its line starts as 32-bit offsets from its own start, so an edit rewrites at
// most one block's offsets; two Fenwick trees over the blocks' unit and line
// counts turn a block into absolute positions in O(log blocks). An edit thus
// costs O(maxBlockLines + log blocks + breaks touched), whatever the text size,
// and the index takes about 4 bytes a line. The offsets fit as long as the
// text stays under 4 Gi units.
class LineIndex
{
public:
    static constexpr qsizetype defaultMaxBlockLines = 4096;

    // Small blocks only serve tests that want many blocks from little text.
    explicit LineIndex(qsizetype maxBlockLines = defaultMaxBlockLines);

    // Indexes a whole text in one pass.
    void build(QStringView text);
    void clear();

    // The caller edits the text the same way; positions must be in range.
    void insert(qsizetype position, QStringView text);
    void remove(qsizetype position, qsizetype count);

    qsizetype length() const { return m_length; }
    qsizetype lineCount() const { return m_lineCount; }
    // line must be in [0, lineCount()).
    qsizetype lineStart(qsizetype line) const;
    // The line holding position, in [0, length()]; a line's break belongs to it.
    qsizetype lineOfPosition(qsizetype position) const;

private:
    struct Block
    {
        std::vector<quint32> starts;  // starts[0] is always 0
        qint64 length = 0;            // units, the breaks of its lines included
    };
    struct Location
    {
        qsizetype block;
        qsizetype firstLine;
        qsizetype firstPosition;
    };

    Location locateLine(qsizetype line) const;
    Location locatePosition(qsizetype position) const;
    void addToTrees(qsizetype block, qint64 units, qint64 lines);
    void rebuildTrees();
    bool rebalance(qsizetype block);
    void split(qsizetype block);

    std::vector<Block> m_blocks;
    // 1-based Fenwick trees over the blocks' lengths and line counts.
    std::vector<qint64> m_unitTree;
    std::vector<qint64> m_lineTree;
    qsizetype m_treeTop = 0;  // highest power of two <= block count
    qsizetype m_maxBlockLines;
    qsizetype m_length = 0;
    qsizetype m_lineCount = 1;
};
