/*
 * Judges whether a stretch of text can be cut at an index with no change to direction, graphemes
 * or shaping. The constructor seeds the scan with what is in force at the stretch's start; scanTo
 * then reads code points forward and take folds each into that state, from which isSeam and
 * context answer. A second reader, moved by trailTo, lags behind so that the shaping comparison
 * knows the script in force where its window begins. Neither reader goes back by itself, so
 * indexes must increase unless rewind restores an earlier scan.
 */
#include "LineSeams.h"

#include "LineLayoutStyle.h"

#include <algorithm>

namespace {

// Units on each side of a cut that shaping is compared over.
constexpr qsizetype ShapingContext = 16;
// A wider window would make a cut depend on characters farther away than Reach promises.
static_assert(ShapingContext <= LineSeams::Reach);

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

LineSeams::LineSeams(const LineLayoutStyle &style, const QString &text, qsizetype column, const Context &context)
    : m_style(style)
    , m_text(text)
    , m_column(column)
    , m_graphemes(QTextBoundaryFinder::Grapheme, text)
{
    // Both readers start at index 0, so both take the script in force there. leftToRight keeps its
    // default of true, which holds because a stretch starts at a line start or a safe cut.
    m_scan.lastStrongAt = context.strongAt;
    m_scan.script = context.script;
    m_scan.scriptAt = context.scriptAt;
    m_scan.trailScript = context.script;
}

// A lone surrogate comes back as its own unit; it needs no pair, so the readers step over it by
// one and still move on.
char32_t LineSeams::codePointAt(qsizetype at) const
{
    const char16_t unit = m_text[at].unicode();
    if (QChar::isHighSurrogate(unit) && at + 1 < m_text.size() && m_text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(unit, m_text[at + 1].unicode());
    return unit;
}

char32_t LineSeams::codePointBefore(qsizetype at) const
{
    const char16_t unit = m_text[at - 1].unicode();
    if (QChar::isLowSurrogate(unit) && at >= 2 && m_text[at - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(m_text[at - 2].unicode(), unit);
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

bool LineSeams::turnsDirection(char32_t c)
{
    return strengthOf(c) == Strength::RightToLeft;
}

bool LineSeams::hasOwnScript(char32_t c)
{
    // Common and inherited characters take the script of those around them;
    // so do marks, whatever their own.
    return QChar::script(c) > QChar::Script_Common && !isMark(c);
}

void LineSeams::take(char32_t c, qsizetype at)
{
    std::vector<bool> &open = m_scan.open;
    switch (QChar::direction(c)) {
    case QChar::DirLRE: case QChar::DirRLE: case QChar::DirLRO: case QChar::DirRLO:
        open.push_back(false);
        break;
    case QChar::DirLRI: case QChar::DirRLI: case QChar::DirFSI:
        open.push_back(true);
        ++m_scan.isolates;
        break;
    case QChar::DirPDF:  // closes an embedding, never an isolate
        if (!open.empty() && !open.back())
            open.pop_back();
        break;
    case QChar::DirPDI:  // closes the last isolate and what opened inside it
        // A PDI with no isolate open is ignored. The count guarantees that the loop below meets a
        // true entry before the stack runs empty: LRE, LRI, LRE leave false, true, false, and a
        // PDI then leaves just the first false.
        if (m_scan.isolates > 0) {
            while (!open.back())
                open.pop_back();
            open.pop_back();
            --m_scan.isolates;
        }
        break;
    default:
        break;
    }
    if (const Strength strength = strengthOf(c); strength != Strength::None) {
        m_scan.leftToRight = strength == Strength::LeftToRight;
        m_scan.lastStrongAt = m_column + at;
    }
    if (hasOwnScript(c)) {
        m_scan.script = c;
        m_scan.scriptAt = m_column + at;
    }
    if (!isRegionalIndicator(c))
        m_scan.flagsFrom = -1;
    else if (m_scan.flagsFrom < 0)
        m_scan.flagsFrom = at;
}

// Steps by whole code points, so it can stop one past `at`: with a surrogate pair at 4 and 5,
// scanTo(5) leaves the scan at 6.
void LineSeams::scanTo(qsizetype at)
{
    while (m_scan.scanned < at) {
        const char32_t c = codePointAt(m_scan.scanned);
        take(c, m_scan.scanned);
        m_scan.scanned += QChar::requiresSurrogates(c) ? 2 : 1;
    }
}

void LineSeams::trailTo(qsizetype at)
{
    while (m_scan.trailed < at) {
        const char32_t c = codePointAt(m_scan.trailed);
        if (hasOwnScript(c))
            m_scan.trailScript = c;
        m_scan.trailed += QChar::requiresSurrogates(c) ? 2 : 1;
    }
}

LineSeams::Context LineSeams::context() const
{
    Context context;
    context.strongAt = m_scan.lastStrongAt;
    context.script = m_scan.script;
    context.scriptAt = m_scan.scriptAt;
    // A run of indicators counts as divided when another one follows the scan; when a letter
    // follows, the run ended by itself and the cut doesn't depend on where it began.
    const bool dividesFlags = m_scan.flagsFrom >= 0 && m_scan.scanned < m_text.size()
        && isRegionalIndicator(codePointAt(m_scan.scanned));
    context.flagsFrom = dividesFlags ? m_column + m_scan.flagsFrom : -1;
    return context;
}

bool LineSeams::isSeam(qsizetype at, Proof proof)
{
    scanTo(at);
    // An unequal scan position means that `at` splits a surrogate pair or lies behind the scan.
    // The bounds keep both code point reads below inside the text.
    if (m_scan.scanned != at || at <= 0 || at >= m_text.size() || directionOpen() || !m_scan.leftToRight)
        return false;
    const char32_t next = codePointAt(at);
    const char32_t previous = codePointBefore(at);
    m_graphemes.setPosition(at);
    if (isMark(next) || previous == 0x200D || !m_graphemes.isAtBoundary())
        return false;
    // The next piece is laid out after this character: it must not turn its direction.
    const char32_t script = m_scan.script;
    // usableContext gives 0 for a character that isn't left to right. No script at all is fine:
    // the next piece then has no context character.
    if (script != 0 && LineLayoutStyle::usableContext(script) == 0)
        return false;
    // A character of another script starts a run of Qt's own, and so does a
    // change of font: nothing is shaped across.
    if ((hasOwnScript(next) && QChar::script(next) != QChar::script(script))
        || m_style.changesFontBetween(previous, next))
        return true;
    if (proof == Proof::Itemisation)
        return false;

    // For a cut at 40 the window runs from 24 to 56. Each half is compared after the context
    // character it would have as a piece: the script in force at the window's start for the whole,
    // the one at the cut for the second half.
    trailTo(std::max<qsizetype>(0, at - ShapingContext));
    const qsizetype from = m_scan.trailed;  // past a surrogate pair it would have split
    const qsizetype to = std::min(m_text.size(), at + ShapingContext);
    return m_style.shapesApartAt(m_text.mid(from, to - from), at - from,
                                 LineLayoutStyle::usableContext(m_scan.trailScript), script);
}
