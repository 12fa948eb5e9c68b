#include "LineIndex.h"

#include <algorithm>
#include <bit>
#include <iterator>

LineIndex::Builder::Builder(BlockSizes sizes)
    : m_sizes(sizes)
{
    m_current.starts.push_back(0);
}

void LineIndex::Builder::closeBlock(qint64 byte, qint64 units)
{
    m_current.bytes = byte - m_blockByte;
    m_current.units = units - m_blockUnit;
    Block next;
    // Blocks in a row tend to hold as many lines: one allocation each, not a dozen.
    next.starts.reserve(m_current.starts.size() + 8);
    // A line that starts where this block ends starts in the next one.
    while (!m_current.starts.empty() && m_current.starts.back() == quint64(m_current.bytes)) {
        m_current.starts.pop_back();
        next.starts.push_back(0);
    }
    m_blocks.push_back(std::move(m_current));
    m_current = std::move(next);
    m_blockByte = byte;
    m_blockUnit = units;
}

LineIndex LineIndex::Builder::finish(qint64 bytes, qint64 units)
{
    m_current.bytes = bytes - m_blockByte;
    m_current.units = units - m_blockUnit;
    if (m_current.bytes > 0 || m_blocks.empty()) {
        m_blocks.push_back(std::move(m_current));
    } else {
        // An empty last block: a line starting at the very end belongs to the block before.
        Block &last = m_blocks.back();
        for (const quint32 start : m_current.starts)
            last.starts.push_back(quint32(last.bytes + start));
    }
    LineIndex index(m_sizes);
    index.m_blocks = std::move(m_blocks);
    index.m_bytes = bytes;
    index.m_units = units;
    index.m_lineCount = 0;
    for (const Block &block : index.m_blocks)
        index.m_lineCount += qsizetype(block.starts.size());
    index.rebuildTrees();
    return index;
}

LineIndex::LineIndex(BlockSizes sizes)
    : m_sizes(sizes)
{
    m_blocks.assign(1, Block{{0}, 0, 0});
    rebuildTrees();
}

LineIndex::Location LineIndex::locate(Tree tree, qint64 value) const
{
    const std::vector<qint64> &wanted = tree == Tree::Bytes ? m_byteTree : tree == Tree::Units ? m_unitTree : m_lineTree;
    const auto count = qsizetype(m_blocks.size());
    qsizetype index = 0;
    qint64 rest = value;
    Location at;
    for (qsizetype step = m_treeTop; step > 0; step >>= 1) {
        const qsizetype next = index + step;
        if (next <= count && wanted[size_t(next)] <= rest) {
            index = next;
            rest -= wanted[size_t(next)];
            at.byte += m_byteTree[size_t(next)];
            at.unit += m_unitTree[size_t(next)];
            at.line += qsizetype(m_lineTree[size_t(next)]);
        }
    }
    if (index == count) {
        // The very end of the text, where the last block ends.
        const Block &last = m_blocks.back();
        return {count - 1, m_bytes - last.bytes, m_units - last.units, m_lineCount - qsizetype(last.starts.size())};
    }
    at.block = index;
    return at;
}

LineIndex::Location LineIndex::locateUnit(qint64 unit) const
{
    return locate(Tree::Units, std::clamp<qint64>(unit, 0, m_units));
}

LineIndex::Location LineIndex::locateByte(qint64 byte) const
{
    return locate(Tree::Bytes, std::clamp<qint64>(byte, 0, m_bytes));
}

LineIndex::Location LineIndex::locateLine(qsizetype line) const
{
    return locate(Tree::Lines, std::clamp<qsizetype>(line, 0, m_lineCount - 1));
}

void LineIndex::insert(qint64 byte, qint64 bytes, qint64 units, const std::vector<qint64> &lineStarts, const Text &text)
{
    if (bytes <= 0)
        return;
    const Location at = locateByte(byte);
    Block &block = m_blocks[size_t(at.block)];
    const qint64 offset = byte - at.byte;
    const auto after = std::upper_bound(block.starts.begin(), block.starts.end(), quint64(offset));
    for (auto it = after; it != block.starts.end(); ++it)
        *it += quint32(bytes);
    std::vector<quint32> added;
    added.reserve(lineStarts.size());
    for (const qint64 start : lineStarts)
        added.push_back(quint32(start - at.byte));
    block.starts.insert(after, added.begin(), added.end());
    block.bytes += bytes;
    block.units += units;
    m_bytes += bytes;
    m_units += units;
    m_lineCount += qsizetype(lineStarts.size());
    if (rebalance(at.block, at.byte, text))
        rebuildTrees();
    else
        addToTrees(at.block, bytes, units, qint64(lineStarts.size()));
}

void LineIndex::remove(qint64 byte, qint64 bytes, qint64 units, const Text &text)
{
    if (bytes <= 0)
        return;
    const qint64 end = byte + bytes;
    const Location first = locateByte(byte);
    const Location last = locateByte(end);
    Block &head = m_blocks[size_t(first.block)];
    const auto keep = qsizetype(std::upper_bound(head.starts.begin(), head.starts.end(), quint64(byte - first.byte))
                                - head.starts.begin());
    m_bytes -= bytes;
    m_units -= units;

    if (first.block == last.block) {
        // The lines whose break went lose their start: those in (offset, offset + bytes].
        const auto resume = std::upper_bound(head.starts.begin(), head.starts.end(), quint64(end - first.byte));
        const auto removed = resume - (head.starts.begin() + keep);
        head.starts.erase(head.starts.begin() + keep, resume);
        for (auto it = head.starts.begin() + keep; it != head.starts.end(); ++it)
            *it -= quint32(bytes);
        head.bytes -= bytes;
        head.units -= units;
        m_lineCount -= qsizetype(removed);
        if (rebalance(first.block, first.byte, text))
            rebuildTrees();
        else
            addToTrees(first.block, -bytes, -units, -qint64(removed));
        return;
    }

    // The rest of the last block joins the first; the blocks between go.
    const Block &tail = m_blocks[size_t(last.block)];
    const qint64 tailFrom = end - last.byte;
    const auto tailResume = std::upper_bound(tail.starts.begin(), tail.starts.end(), quint64(tailFrom));
    qint64 unitsBetween = 0;
    for (qsizetype b = first.block; b <= last.block; ++b)
        unitsBetween += m_blocks[size_t(b)].units;
    const qint64 headBytes = byte - first.byte;
    head.starts.resize(size_t(keep));
    for (auto it = tailResume; it != tail.starts.end(); ++it)
        head.starts.push_back(quint32(headBytes + (*it - tailFrom)));
    head.bytes = headBytes + (tail.bytes - tailFrom);
    head.units = unitsBetween - units;
    m_blocks.erase(m_blocks.begin() + first.block + 1, m_blocks.begin() + last.block + 1);
    m_lineCount = 0;
    for (const Block &block : m_blocks)
        m_lineCount += qsizetype(block.starts.size());
    rebalance(first.block, first.byte, text);
    rebuildTrees();
}

// Keeps blocks between the minimum and the maximum size, so a scan inside
// one stays short and the trees stay small.
bool LineIndex::rebalance(qsizetype index, qint64 blockByte, const Text &text)
{
    Block &block = m_blocks[size_t(index)];
    if (block.bytes > m_sizes.maximum) {
        split(index, blockByte, text);
        return true;
    }
    if (m_blocks.size() == 1)
        return false;
    if (block.bytes == 0) {
        // Its only possible line start is at its own first byte, which the next block
        // (or, at the end of the text, the one before) holds from now on.
        if (index + 1 < blockCount()) {
            if (!block.starts.empty())
                m_blocks[size_t(index + 1)].starts.insert(m_blocks[size_t(index + 1)].starts.begin(), 0);
        } else if (!block.starts.empty()) {
            Block &previous = m_blocks[size_t(index - 1)];
            previous.starts.push_back(quint32(previous.bytes));
        }
        m_blocks.erase(m_blocks.begin() + index);
        return true;
    }
    if (block.bytes < m_sizes.minimum) {
        const qsizetype into = index > 0 ? index - 1 : index;
        const qint64 intoByte = index > 0 ? blockByte - m_blocks[size_t(index - 1)].bytes : blockByte;
        Block &target = m_blocks[size_t(into)];
        Block &next = m_blocks[size_t(into + 1)];
        for (const quint32 start : next.starts)
            target.starts.push_back(quint32(target.bytes + start));
        target.bytes += next.bytes;
        target.units += next.units;
        m_blocks.erase(m_blocks.begin() + into + 1);
        if (m_blocks[size_t(into)].bytes > m_sizes.maximum)
            split(into, intoByte, text);
        return true;
    }
    return false;
}

void LineIndex::split(qsizetype index, qint64 blockByte, const Text &text)
{
    Block whole = std::move(m_blocks[size_t(index)]);
    std::vector<Block> parts;
    qint64 from = 0;
    qint64 unitsUsed = 0;
    auto start = whole.starts.begin();
    while (whole.bytes - from > m_sizes.built + m_sizes.minimum) {
        qint64 cut = text.boundaryAtOrBefore(blockByte + from + m_sizes.built) - blockByte;
        if (cut <= from)
            cut = from + m_sizes.built;
        Block part;
        part.bytes = cut - from;
        part.units = text.unitsBetween(blockByte + from, blockByte + cut);
        for (; start != whole.starts.end() && *start < quint64(cut); ++start)
            part.starts.push_back(quint32(*start - from));
        unitsUsed += part.units;
        parts.push_back(std::move(part));
        from = cut;
    }
    Block rest;
    rest.bytes = whole.bytes - from;
    rest.units = whole.units - unitsUsed;
    for (; start != whole.starts.end(); ++start)
        rest.starts.push_back(quint32(*start - from));
    parts.push_back(std::move(rest));
    m_blocks[size_t(index)] = std::move(parts[0]);
    m_blocks.insert(m_blocks.begin() + index + 1, std::make_move_iterator(parts.begin() + 1),
                    std::make_move_iterator(parts.end()));
}

void LineIndex::addToTrees(qsizetype block, qint64 bytes, qint64 units, qint64 lines)
{
    const auto count = qsizetype(m_blocks.size());
    for (qsizetype i = block + 1; i <= count; i += i & -i) {
        m_byteTree[size_t(i)] += bytes;
        m_unitTree[size_t(i)] += units;
        m_lineTree[size_t(i)] += lines;
    }
}

void LineIndex::rebuildTrees()
{
    const auto count = qsizetype(m_blocks.size());
    m_byteTree.assign(size_t(count + 1), 0);
    m_unitTree.assign(size_t(count + 1), 0);
    m_lineTree.assign(size_t(count + 1), 0);
    for (qsizetype i = 1; i <= count; ++i) {
        const Block &block = m_blocks[size_t(i - 1)];
        m_byteTree[size_t(i)] += block.bytes;
        m_unitTree[size_t(i)] += block.units;
        m_lineTree[size_t(i)] += qint64(block.starts.size());
        const qsizetype parent = i + (i & -i);
        if (parent <= count) {
            m_byteTree[size_t(parent)] += m_byteTree[size_t(i)];
            m_unitTree[size_t(parent)] += m_unitTree[size_t(i)];
            m_lineTree[size_t(parent)] += m_lineTree[size_t(i)];
        }
    }
    m_treeTop = qsizetype(std::bit_floor(quint64(count)));
}
