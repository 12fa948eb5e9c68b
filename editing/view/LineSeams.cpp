#include "LineSeams.h"

#include "LineLayout.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// How far a check looks for a strong or a scripted character on either side of a cut.
constexpr qsizetype LookReach = 64;
// Units around a cut that shaping could join.
constexpr qsizetype ShapingContext = LineSeams::Reach - LookReach;

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

bool isExplicitDirection(QChar::Direction direction)
{
    switch (direction) {
    case QChar::DirLRE: case QChar::DirLRO: case QChar::DirRLE: case QChar::DirRLO: case QChar::DirPDF:
    case QChar::DirLRI: case QChar::DirRLI: case QChar::DirFSI: case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

} // namespace

LineSeams::LineSeams(const LineLayoutStyle &style, const QString &text, qsizetype start)
    : m_style(style)
    , m_text(text)
    , m_start(start)
    , m_scanned(start)
    , m_lastStrongAt(start - 1)
{
}

char32_t LineSeams::codePointAt(qsizetype at) const
{
    const char16_t unit = m_text[at].unicode();
    if (QChar::isHighSurrogate(unit) && at + 1 < m_text.size() && m_text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(unit, m_text[at + 1].unicode());
    return unit;
}

LineSeams::Strength LineSeams::strengthOf(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirL:
        return Strength::LeftToRight;
    case QChar::DirR: case QChar::DirAL: case QChar::DirAN:
        return Strength::RightToLeft;
    default:
        // An explicit control counts as right to left: what follows it is never safe before the next letter.
        return isExplicitDirection(QChar::direction(c)) ? Strength::RightToLeft : Strength::None;
    }
}

bool LineSeams::hasOwnScript(char32_t c)
{
    // Common and inherited characters take the script of those around them;
    // so do marks, whatever their own.
    return QChar::script(c) > QChar::Script_Common && !isMark(c);
}

void LineSeams::take(char32_t c, qsizetype at)
{
    switch (QChar::direction(c)) {
    case QChar::DirLRE: case QChar::DirRLE: case QChar::DirLRO: case QChar::DirRLO:
        m_open.push_back(false);
        break;
    case QChar::DirLRI: case QChar::DirRLI: case QChar::DirFSI:
        m_open.push_back(true);
        ++m_isolates;
        break;
    case QChar::DirPDF:  // closes an embedding, never an isolate
        if (!m_open.empty() && !m_open.back())
            m_open.pop_back();
        break;
    case QChar::DirPDI:  // closes the last isolate and what opened inside it
        if (m_isolates > 0) {
            while (!m_open.back())
                m_open.pop_back();
            m_open.pop_back();
            --m_isolates;
        }
        break;
    default:
        break;
    }
    if (const Strength strength = strengthOf(c); strength != Strength::None) {
        m_lastStrong = strength;
        m_lastStrongAt = at;
    }
    if (hasOwnScript(c)) {
        m_lastScriptAt = at;
        m_lastScript = QChar::script(c);
    }
}

void LineSeams::scanTo(qsizetype at)
{
    while (m_scanned < at) {
        const char32_t c = codePointAt(m_scanned);
        take(c, m_scanned);
        m_scanned += QChar::requiresSurrogates(c) ? 2 : 1;
    }
}

template<typename Test>
qsizetype LineSeams::lookAhead(Ahead &ahead, qsizetype at, Test test) const
{
    // What an earlier look found still holds while `at` has not passed it.
    if (ahead.at >= at && ahead.from <= at)
        return ahead.at;
    const qsizetype end = std::min(m_text.size(), at + LookReach);
    ahead = {-1, at};
    for (qsizetype i = at; i < end;) {
        const char32_t c = codePointAt(i);
        if (test(c)) {
            ahead.at = i;
            return i;
        }
        i += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    return -1;
}

bool LineSeams::isSeam(qsizetype at)
{
    scanTo(at);
    // Both characters that settle the cut lie near it, so that no edit farther away can make it unsafe.
    if (m_scanned != at || directionOpen() || m_lastStrong != Strength::LeftToRight || at - m_lastStrongAt > LookReach
        || m_lastScriptAt < std::max(m_start, at - LookReach))
        return false;
    const qsizetype strong = lookAhead(m_strongAhead, at, [](char32_t c) { return strengthOf(c) != Strength::None; });
    if (strong < 0 || strengthOf(codePointAt(strong)) != Strength::LeftToRight)
        return false;
    const qsizetype scripted = lookAhead(m_scriptAhead, at, hasOwnScript);
    if (scripted < 0 || QChar::script(codePointAt(scripted)) != m_lastScript)
        return false;

    // The window starts where the line's script for the characters before
    // the cut is set, and ends where the one after it is.
    const qsizetype from = std::max<qsizetype>(0, m_lastScriptAt - ShapingContext);
    const qsizetype to = std::min(m_text.size(), std::max(scripted, at) + ShapingContext);
    const QString window = m_text.mid(from, to - from);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, window);
    graphemes.setPosition(at - from);
    return graphemes.isAtBoundary() && !isMark(codePointAt(at)) && m_style.shapesApartAt(window, at - from);
}
