#pragma once

#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <vector>

// Widths in a row, with the sum before any of them and the one a distance
// falls in found in logarithmic time (a Fenwick tree): a change of one width
// costs as little as the line it is in is long.
class WidthSums
{
public:
    void assign(const std::vector<qreal> &widths)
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
    qreal width(qsizetype index) const { return m_widths[size_t(index)]; }

    void set(qsizetype index, qreal width)
    {
        const qreal delta = width - m_widths[size_t(index)];
        m_widths[size_t(index)] = width;
        for (size_t i = size_t(index) + 1; i < m_tree.size(); i += i & -i)
            m_tree[i] += delta;
    }

    // The sum of the widths before `index`.
    qreal before(qsizetype index) const
    {
        qreal sum = 0;
        for (size_t i = size_t(index); i > 0; i -= i & -i)
            sum += m_tree[i];
        return sum;
    }

    qreal total() const { return before(size()); }

    // The index whose stretch holds x: the last one starting at or before it.
    qsizetype find(qreal x) const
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
    std::vector<qreal> m_widths;
    std::vector<qreal> m_tree;  // 1-based
    size_t m_top = 0;
};
