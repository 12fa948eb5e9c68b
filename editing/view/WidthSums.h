#pragma once

#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <vector>

// Widths in a row, with the sum before any of them and the one a distance
// falls in found in logarithmic time (a Fenwick tree): a change of one width
// costs as little as the line it is in is long. Widths are whole numbers (of
// 1/64 pixel, as Qt measures text), so every sum is exact whatever the order
// of the changes that led to it.
class WidthSums
{
public:
    void assign(const std::vector<qint64> &widths)
    {
        m_widths = widths;
        m_tree.assign(widths.size() + 1, 0);
        for (size_t i = 1; i <= widths.size(); ++i) {
            m_tree[i] += widths[i - 1];
            if (const size_t parent = i + (i & -i); parent <= widths.size())
                m_tree[parent] += m_tree[i];
        }
        m_top = widths.empty() ? 0 : std::bit_floor(widths.size());
    }

    qsizetype size() const { return qsizetype(m_widths.size()); }
    qint64 width(qsizetype index) const { return m_widths[size_t(index)]; }

    void set(qsizetype index, qint64 width)
    {
        const qint64 delta = width - m_widths[size_t(index)];
        m_widths[size_t(index)] = width;
        for (size_t i = size_t(index) + 1; i < m_tree.size(); i += i & -i)
            m_tree[i] += delta;
    }

    // The sum of the widths before `index`.
    qint64 before(qsizetype index) const
    {
        qint64 sum = 0;
        for (size_t i = size_t(index); i > 0; i -= i & -i)
            sum += m_tree[i];
        return sum;
    }

    qint64 total() const { return before(size()); }

    // The index whose stretch holds x: the last one starting at or before it.
    qsizetype find(qint64 x) const
    {
        size_t index = 0;
        for (size_t step = m_top; step > 0; step >>= 1) {
            if (index + step < m_tree.size() && m_tree[index + step] <= x) {
                index += step;
                x -= m_tree[index];
            }
        }
        return std::clamp<qsizetype>(qsizetype(index), 0, std::max<qsizetype>(0, size() - 1));
    }

private:
    std::vector<qint64> m_widths;
    std::vector<qint64> m_tree;  // 1-based
    size_t m_top = 0;
};
