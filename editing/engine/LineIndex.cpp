/*
 * Divides a text into blocks that hold counts of bytes, units and line breaks, and finds the block
 * for a given position without reading the text. The prefix sums sit in a Fenwick tree, which
 * locate() walks down. findUnit() and findLineBreak() return a span to scan, from the nearest
 * known point to the end of the block; points given to remember() shorten it. insert() and
 * remove() expect the text to be changed already, while the index still describes it as it was.
 * They then bring blocks, totals, remembered points and tree back in step.
 */
#include "LineIndex.h"

#include "StoreUtf8.h"

#include <bit>

LineIndex::Builder::Builder(BlockSizes sizes)
    : m_sizes(sizes)
{
}

// Both arguments are totals from the start of the text; the block stores the difference from where
// the previous one closed.
void LineIndex::Builder::closeBlock(qint64 byte, qint64 units)
{
    m_current.bytes = quint32(byte - m_blockByte);
    m_current.units = quint32(units - m_blockUnit);
    m_blocks.push_back(m_current);
    m_current = Block();
    m_blockByte = byte;
    m_blockUnit = units;
}

LineIndex LineIndex::Builder::finish(qint64 bytes, qint64 units)
{
    // An empty text still gets one block, because lookups need a last block. If no bytes are left
    // over, breaks counted since the last close go to that last block.
    if (bytes > m_blockByte || m_blocks.empty())
        closeBlock(bytes, units);
    else
        m_blocks.back().breaks += m_current.breaks;
    LineIndex index(m_sizes);
    index.m_blocks = std::move(m_blocks);
    index.m_blocks.shrink_to_fit();
    index.m_bytes = bytes;
    index.m_units = units;
    index.m_breaks = 0;
    for (const Block &block : index.m_blocks)
        index.m_breaks += block.breaks;
    index.rebuildTrees();
    return index;
}

LineIndex::LineIndex(BlockSizes sizes)
    : m_sizes(sizes)
    , m_blocks(1)
{
    rebuildTrees();
}

// Counts capacity rather than size, so spare room in the vectors is included.
qint64 LineIndex::memoryBytes() const
{
    return qint64(sizeof(*this) + m_blocks.capacity() * sizeof(Block) + m_tree.capacity() * sizeof(Sums));
}

LineIndex::Location LineIndex::locate(Tree tree, qint64 value) const
{
    const auto count = qsizetype(m_blocks.size());
    qsizetype index = 0;
    qint64 rest = value;
    Point start;
    for (qsizetype step = m_treeTop; step > 0; step >>= 1) {
        const qsizetype next = index + step;
        // The block count need not be a power of two, so a step may point past the tree; a smaller
        // one can still fit.
        if (next > count)
            continue;
        const Sums &node = m_tree[size_t(next)];
        const qint64 wanted = tree == Tree::Bytes ? node.bytes : tree == Tree::Units ? node.units : node.breaks;
        // Equality moves on, so a value on a boundary belongs to the later block. With 10, 20 and
        // 5 units and value 30, step 2 takes the node of 30 and leaves rest 0; step 1 sees 5 and
        // stays, giving block 2, which starts at 30.
        if (wanted <= rest) {
            index = next;
            rest -= wanted;
            start.byte += node.bytes;
            start.unit += node.units;
            start.line += node.breaks;
        }
    }
    if (index == count) {
        // The very end of the text, where the last block ends.
        const Block &last = m_blocks.back();
        return {count - 1, {m_bytes - last.bytes, m_units - last.units, m_breaks - last.breaks}};
    }
    return {index, start};
}

// Begins with the whole block and moves the start to the nearest remembered point that lies in it
// and not beyond the value. Each accepted point raises the bar for the next, so the points need no
// order.
LineIndex::Span LineIndex::spanFrom(const Location &at, Tree tree, qint64 value) const
{
    Span span{at.start, at.start.byte + m_blocks[size_t(at.block)].bytes};
    Remembered *nearest = nullptr;
    for (Remembered &remembered : m_points) {
        const Point &point = remembered.point;
        const qint64 key = tree == Tree::Bytes ? point.byte : tree == Tree::Units ? point.unit : point.line;
        if (remembered.valid && point.byte >= span.from.byte && key <= value) {
            span.from = point;
            nearest = &remembered;
        }
    }
    if (nearest != nullptr)
        nearest->used = ++m_uses;
    return span;
}

LineIndex::Span LineIndex::findUnit(qint64 unit) const
{
    unit = std::clamp<qint64>(unit, 0, m_units);
    return spanFrom(locate(Tree::Units, unit), Tree::Units, unit);
}

LineIndex::Span LineIndex::findLineBreak(qint64 line) const
{
    // The blocks before the one holding the line-th break hold fewer than `line`.
    const qint64 before = std::clamp<qint64>(line, 1, std::max<qint64>(m_breaks, 1)) - 1;
    return spanFrom(locate(Tree::Breaks, before), Tree::Breaks, before);
}

void LineIndex::remember(const Point &point) const
{
    // The same point again, else a free place, else the least recently used.
    Remembered *place = &m_points[0];
    for (Remembered &remembered : m_points) {
        if (remembered.valid && remembered.point.byte == point.byte) {
            place = &remembered;
            break;
        }
        // Once a free place is found it is kept, but the loop goes on in case the same byte is
        // stored further along.
        if (place->valid && (!remembered.valid || remembered.used < place->used))
            place = &remembered;
    }
    *place = {point, ++m_uses, true};
}

// Points up to the edit stay, points inside the removed range are dropped and later ones shift.
// When bytes 10 to 20 go, a point at 10 stays, one at 15 is dropped and one at 20 moves to 10.
void LineIndex::followEdit(qint64 byte, qint64 removedBytes, const Point &shift)
{
    for (Remembered &remembered : m_points) {
        Point &point = remembered.point;
        if (!remembered.valid || point.byte <= byte)
            continue;
        if (point.byte < byte + removedBytes) {
            remembered.valid = false;
            continue;
        }
        point.byte += shift.byte;
        point.unit += shift.unit;
        point.line += shift.line;
    }
}

void LineIndex::insert(qint64 byte, qint64 bytes, qint64 units, const Text &text)
{
    if (bytes <= 0)
        return;
    const Location at = locateByte(byte);
    Block &block = m_blocks[size_t(at.block)];
    qint64 breaks = 0;
    if (block.bytes + bytes <= m_sizes.maximum) {
        breaks = text.lineBreaksBetween(byte, byte + bytes);
        block.bytes += quint32(bytes);
        block.units += quint32(units);
        block.breaks += quint32(breaks);
        addToTrees(at.block, bytes, units, breaks);
    } else {
        // However big the insert, the block and what came into it are cut anew in one pass.
        const std::vector<Block> parts = cut(at.start.byte, at.start.byte + block.bytes + bytes, text);
        // From here on these hold the net change: a block of 100 units cut into parts totalling
        // 260 gives 160.
        units = -qint64(block.units);
        breaks = -qint64(block.breaks);
        for (const Block &part : parts) {
            units += part.units;
            breaks += part.breaks;
        }
        // This must come before the insertion below, which may reallocate the vector and leave the
        // reference dangling.
        block = parts.front();
        m_blocks.insert(m_blocks.begin() + at.block + 1, parts.begin() + 1, parts.end());
        rebuildTrees();
    }
    m_bytes += bytes;
    m_units += units;
    m_breaks += breaks;
    followEdit(byte, 0, {bytes, units, breaks});
}

void LineIndex::remove(qint64 byte, qint64 bytes, qint64 units, QByteArrayView removed, const Text &text)
{
    if (bytes <= 0)
        return;
    const qint64 end = byte + bytes;
    const Location first = locateByte(byte);
    // Looks up the last removed byte, not the end: an end on a block boundary would bring in the
    // next block, which loses nothing.
    const Location last = locateByte(end - 1);
    Block &head = m_blocks[size_t(first.block)];

    if (first.block == last.block) {
        const qint64 breaks = StoreUtf8::lineBreaksIn(removed);
        head.bytes -= quint32(bytes);
        head.units -= quint32(units);
        head.breaks -= quint32(breaks);
        m_bytes -= bytes;
        m_units -= units;
        m_breaks -= breaks;
        followEdit(byte, bytes, {-bytes, -units, -breaks});
        // If the list of blocks changed, tree positions no longer match and a full rebuild is
        // needed; otherwise adjusting one path is enough.
        if (rebalance(first.block, first.start.byte, text))
            rebuildTrees();
        else
            addToTrees(first.block, -bytes, -units, -breaks);
        return;
    }

    // What stays of the first and the last block becomes one block, counted
    // anew; the blocks between go, however many, without being read.
    const Block &tail = m_blocks[size_t(last.block)];
    const qint64 lastEnd = last.start.byte + tail.bytes;
    // Totals of the whole affected blocks before the edit; taking away the fresh count of what
    // stays gives the loss, without reading the blocks between.
    const qint64 unitsBefore = last.start.unit + tail.units - first.start.unit;
    const qint64 breaksBefore = last.start.line + tail.breaks - first.start.line;
    // With blocks from 0 to 1000 and 1000 to 2000, removing 400 to 1500 keeps 400 + 500 = 900
    // bytes.
    const qint64 kept = byte - first.start.byte + (lastEnd - end);
    const Counts counts = text.countsBetween(first.start.byte, first.start.byte + kept);
    head = {quint32(kept), quint32(counts.units), quint32(counts.breaks)};
    m_blocks.erase(m_blocks.begin() + first.block + 1, m_blocks.begin() + last.block + 1);
    m_bytes -= bytes;
    m_units -= unitsBefore - counts.units;
    m_breaks -= breaksBefore - counts.breaks;
    followEdit(byte, bytes, {-bytes, -(unitsBefore - counts.units), -(breaksBefore - counts.breaks)});
    // The result can be ignored, as the blocks erased above force a rebuild anyway.
    rebalance(first.block, first.start.byte, text);
    rebuildTrees();
}

// With a built size of 100 and a minimum of 20, 220 bytes become 100 and 120 if a boundary falls
// at 100: the remaining 120 is not above 100 + 20, so it stays whole.
std::vector<LineIndex::Block> LineIndex::cut(qint64 from, qint64 to, const Text &text) const
{
    std::vector<Block> parts;
    parts.reserve(size_t((to - from) / m_sizes.built + 1));
    // The last part keeps at least the minimum.
    while (to - from > m_sizes.built + m_sizes.minimum) {
        qint64 end = text.boundaryAtOrBefore(from + m_sizes.built);
        // Without a boundary after the start the loop would not advance, so the cut is made at the
        // full size.
        if (end <= from)
            end = from + m_sizes.built;
        const Counts counts = text.countsBetween(from, end);
        parts.push_back({quint32(end - from), quint32(counts.units), quint32(counts.breaks)});
        from = end;
    }
    const Counts counts = text.countsBetween(from, to);
    parts.push_back({quint32(to - from), quint32(counts.units), quint32(counts.breaks)});
    return parts;
}

// Keeps blocks between the minimum and the maximum size, so a scan inside
// one stays short and the trees stay small.
bool LineIndex::rebalance(qsizetype index, qint64 blockByte, const Text &text)
{
    Block &block = m_blocks[size_t(index)];
    if (block.bytes > m_sizes.maximum) {
        const std::vector<Block> parts = cut(blockByte, blockByte + block.bytes, text);
        block = parts.front();
        m_blocks.insert(m_blocks.begin() + index + 1, parts.begin() + 1, parts.end());
        return true;
    }
    // A lone block may be small or even empty, since the index keeps at least one.
    if (m_blocks.size() == 1)
        return false;
    if (block.bytes == 0) {
        m_blocks.erase(m_blocks.begin() + index);
        return true;
    }
    if (block.bytes < m_sizes.minimum) {
        // Merges with the block before, or for the first block with the one after: index 3 goes
        // into 2, index 0 takes in 1.
        const qsizetype into = index > 0 ? index - 1 : index;
        const qint64 intoByte = index > 0 ? blockByte - m_blocks[size_t(index - 1)].bytes : blockByte;
        Block &target = m_blocks[size_t(into)];
        const Block &next = m_blocks[size_t(into + 1)];
        target.bytes += next.bytes;
        target.units += next.units;
        target.breaks += next.breaks;
        m_blocks.erase(m_blocks.begin() + into + 1);
        // The merged block may now be too large; the nested call takes the cutting branch and goes
        // no deeper.
        if (m_blocks[size_t(into)].bytes > m_sizes.maximum)
            rebalance(into, intoByte, text);
        return true;
    }
    return false;
}

// Adds to the nodes whose sums include the block. Nodes count from 1 and i & -i is the lowest set
// bit: with 8 blocks, block 2 updates nodes 3, 4 and 8.
void LineIndex::addToTrees(qsizetype block, qint64 bytes, qint64 units, qint64 breaks)
{
    const auto count = qsizetype(m_blocks.size());
    for (qsizetype i = block + 1; i <= count; i += i & -i) {
        Sums &node = m_tree[size_t(i)];
        node.bytes += bytes;
        node.units += units;
        node.breaks += breaks;
    }
}

void LineIndex::rebuildTrees()
{
    const auto count = qsizetype(m_blocks.size());
    m_tree.assign(size_t(count + 1), Sums());
    for (qsizetype i = 1; i <= count; ++i) {
        const Block &block = m_blocks[size_t(i - 1)];
        Sums &node = m_tree[size_t(i)];
        node.bytes += block.bytes;
        node.units += block.units;
        node.breaks += block.breaks;
        // A node is complete when reached, so passing its sum to its parent builds the tree in one
        // pass; node 6 passes to 6 + 2 = 8.
        const qsizetype parent = i + (i & -i);
        if (parent <= count) {
            m_tree[size_t(parent)].bytes += node.bytes;
            m_tree[size_t(parent)].units += node.units;
            m_tree[size_t(parent)].breaks += node.breaks;
        }
    }
    // The largest power of two not above the count, where locate() starts: 4 for 6 blocks.
    m_treeTop = qsizetype(std::bit_floor(quint64(count)));
}
