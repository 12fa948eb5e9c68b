#include "LineIndex.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace {

// Index of the first line of the block that starts after offset.
qsizetype linesUpTo(const std::vector<quint32> &starts, qint64 offset)
{
    return std::upper_bound(starts.begin(), starts.end(), quint32(offset)) - starts.begin();
}

}

LineIndex::LineIndex(qsizetype maxBlockLines)
    : m_maxBlockLines(std::max<qsizetype>(maxBlockLines, 4))
{
    clear();
}

void LineIndex::clear()
{
    m_blocks.assign(1, Block{{0}, 0});
    m_length = 0;
    m_lineCount = 1;
    rebuildTrees();
}

void LineIndex::build(QStringView text)
{
    // Half-full blocks leave room for new lines before the first split.
    const qsizetype fill = m_maxBlockLines / 2;
    m_blocks.clear();
    Block block;
    block.starts.reserve(fill);
    block.starts.push_back(0);
    qsizetype blockStart = 0;
    qsizetype lines = 1;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1)) {
        const qsizetype start = i + 1;
        ++lines;
        if (qsizetype(block.starts.size()) == fill) {
            block.length = start - blockStart;
            m_blocks.push_back(std::move(block));
            block = Block();
            block.starts.reserve(fill);
            block.starts.push_back(0);
            blockStart = start;
        } else {
            block.starts.push_back(quint32(start - blockStart));
        }
    }
    block.length = text.size() - blockStart;
    m_blocks.push_back(std::move(block));
    m_length = text.size();
    m_lineCount = lines;
    rebuildTrees();
}

void LineIndex::insert(qsizetype position, QStringView text)
{
    if (text.isEmpty())
        return;
    const Location at = locatePosition(position);
    Block &block = m_blocks[at.block];
    const qint64 offset = position - at.firstPosition;
    const qsizetype next = linesUpTo(block.starts, offset);
    const auto added = quint32(text.size());
    for (auto it = block.starts.begin() + next; it != block.starts.end(); ++it)
        *it += added;

    std::vector<quint32> newStarts;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        newStarts.push_back(quint32(offset + i + 1));
    block.starts.insert(block.starts.begin() + next, newStarts.begin(), newStarts.end());
    block.length += text.size();

    m_length += text.size();
    m_lineCount += qsizetype(newStarts.size());
    if (!rebalance(at.block))
        addToTrees(at.block, text.size(), qint64(newStarts.size()));
}

void LineIndex::remove(qsizetype position, qsizetype count)
{
    if (count <= 0)
        return;
    // The lines starting in (position, position + count] lose their break and go.
    const qsizetype end = position + count;
    const Location first = locatePosition(position);
    const Location last = locatePosition(end);
    Block &block = m_blocks[first.block];
    const qsizetype keep = linesUpTo(block.starts, position - first.firstPosition);
    m_length -= count;

    if (first.block == last.block) {
        const qsizetype resume = linesUpTo(block.starts, end - first.firstPosition);
        block.starts.erase(block.starts.begin() + keep, block.starts.begin() + resume);
        for (auto it = block.starts.begin() + keep; it != block.starts.end(); ++it)
            *it -= quint32(count);
        block.length -= count;
        m_lineCount -= resume - keep;
        if (!rebalance(first.block))
            addToTrees(first.block, -count, -(resume - keep));
        return;
    }

    // The rest of the last block joins the first one; the blocks between go.
    const Block &tail = m_blocks[last.block];
    const qsizetype resume = linesUpTo(tail.starts, end - last.firstPosition);
    const qint64 shift = last.firstPosition - count - first.firstPosition;
    block.starts.resize(keep);
    for (auto it = tail.starts.begin() + resume; it != tail.starts.end(); ++it)
        block.starts.push_back(quint32(*it + shift));
    block.length = last.firstPosition + tail.length - count - first.firstPosition;
    m_lineCount -= (last.firstLine + resume) - (first.firstLine + keep);
    m_blocks.erase(m_blocks.begin() + first.block + 1, m_blocks.begin() + last.block + 1);
    if (!rebalance(first.block))
        rebuildTrees();
}

qsizetype LineIndex::lineStart(qsizetype line) const
{
    const Location at = locateLine(line);
    return at.firstPosition + m_blocks[at.block].starts[line - at.firstLine];
}

qsizetype LineIndex::lineOfPosition(qsizetype position) const
{
    const Location at = locatePosition(position);
    return at.firstLine + linesUpTo(m_blocks[at.block].starts, position - at.firstPosition) - 1;
}

LineIndex::Location LineIndex::locateLine(qsizetype line) const
{
    const auto count = qsizetype(m_blocks.size());
    qsizetype index = 0;
    qint64 rest = line;
    qint64 units = 0;
    for (qsizetype step = m_treeTop; step > 0; step >>= 1) {
        const qsizetype next = index + step;
        if (next <= count && m_lineTree[next] <= rest) {
            index = next;
            rest -= m_lineTree[next];
            units += m_unitTree[next];
        }
    }
    return {index, line - rest, units};
}

LineIndex::Location LineIndex::locatePosition(qsizetype position) const
{
    const auto count = qsizetype(m_blocks.size());
    qsizetype index = 0;
    qint64 rest = position;
    qint64 lines = 0;
    for (qsizetype step = m_treeTop; step > 0; step >>= 1) {
        const qsizetype next = index + step;
        if (next <= count && m_unitTree[next] <= rest) {
            index = next;
            rest -= m_unitTree[next];
            lines += m_lineTree[next];
        }
    }
    if (index == count) {
        // The end of the text, where the last block ends.
        --index;
        return {index, m_lineCount - qsizetype(m_blocks[index].starts.size()), m_length - m_blocks[index].length};
    }
    return {index, lines, position - rest};
}

void LineIndex::addToTrees(qsizetype block, qint64 units, qint64 lines)
{
    const auto count = qsizetype(m_blocks.size());
    for (qsizetype i = block + 1; i <= count; i += i & -i) {
        m_unitTree[i] += units;
        m_lineTree[i] += lines;
    }
}

void LineIndex::rebuildTrees()
{
    const auto count = qsizetype(m_blocks.size());
    m_unitTree.assign(count + 1, 0);
    m_lineTree.assign(count + 1, 0);
    for (qsizetype i = 1; i <= count; ++i) {
        m_unitTree[i] += m_blocks[i - 1].length;
        m_lineTree[i] += qint64(m_blocks[i - 1].starts.size());
        const qsizetype parent = i + (i & -i);
        if (parent <= count) {
            m_unitTree[parent] += m_unitTree[i];
            m_lineTree[parent] += m_lineTree[i];
        }
    }
    m_treeTop = qsizetype(std::bit_floor(quint64(count)));
}

// Keeps blocks between a quarter of the maximum and the maximum lines, so an
// edit's in-block work stays bounded and the trees stay short.
bool LineIndex::rebalance(qsizetype block)
{
    const auto lines = qsizetype(m_blocks[block].starts.size());
    if (lines > m_maxBlockLines) {
        split(block);
    } else if (lines < m_maxBlockLines / 4 && m_blocks.size() > 1) {
        const qsizetype into = block > 0 ? block - 1 : block;
        Block &target = m_blocks[into];
        const Block &next = m_blocks[into + 1];
        const auto base = quint32(target.length);
        for (const quint32 start : next.starts)
            target.starts.push_back(base + start);
        target.length += next.length;
        m_blocks.erase(m_blocks.begin() + into + 1);
        if (qsizetype(target.starts.size()) > m_maxBlockLines)
            split(into);
    } else {
        return false;
    }
    rebuildTrees();
    return true;
}

void LineIndex::split(qsizetype block)
{
    Block whole = std::move(m_blocks[block]);
    const auto lines = qsizetype(whole.starts.size());
    const qsizetype half = m_maxBlockLines / 2;
    const qsizetype pieces = (lines + half - 1) / half;
    std::vector<Block> parts(pieces);
    qsizetype from = 0;
    for (qsizetype p = 0; p < pieces; ++p) {
        const qsizetype to = lines * (p + 1) / pieces;
        const quint32 base = whole.starts[from];
        Block &part = parts[p];
        part.starts.reserve(to - from);
        for (qsizetype i = from; i < to; ++i)
            part.starts.push_back(whole.starts[i] - base);
        part.length = (to < lines ? qint64(whole.starts[to]) : whole.length) - base;
        from = to;
    }
    m_blocks[block] = std::move(parts[0]);
    m_blocks.insert(m_blocks.begin() + block + 1, std::make_move_iterator(parts.begin() + 1),
                    std::make_move_iterator(parts.end()));
}
