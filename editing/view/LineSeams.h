#pragma once

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

#include <limits>
#include <vector>

class LineLayoutStyle;

// Finds where a stretch of a line may be cut into pieces that lay out exactly
// as the whole line does, with each piece laid out after its context
// character (see LineLayoutStyle). A cut is safe when
// - no explicit embedding, override or isolate is open across it, and the
//   last character of a strong direction before it (an Arabic number
//   counting as right to left) is left to right, or there is none since the
//   line's start: every character on either side then resolves to the same
//   bidi level laid out whole or in pieces (UAX #9: what follows the cut
//   cannot change a level when left to right precedes it);
// - it is a grapheme boundary, not before a mark or after a zero-width joiner;
// - shaping reaches nothing across it: a character of another script starts
//   a run of Qt's own there (proved by itemisation), or else the characters
//   around it, laid out whole and in two, give the same glyphs at the same
//   places (a change of font is a run of its own as well, and shows so).
// The context character of the piece after it is the one whose script is in
// force at the cut; it must be left to right itself.
//
// Most cuts depend only on the characters within Reach of them. Some depend
// on one farther away, which the context tells, so that an edit there can
// cut the line anew: the strong character that sets the direction, the
// character whose script is in force, the start of a run of flags.
class LineSeams
{
public:
    // Whether a cut is safe depends on no character farther from it than
    // this, but for those its context names.
    static constexpr qsizetype Reach = 24;

    // A column that stands for the line's first character with a script, wherever it is.
    static constexpr qsizetype LineFirst = std::numeric_limits<qsizetype>::max();

    // What the text before a place leaves in force there; columns of the line.
    struct Context
    {
        // The last character of a strong direction before, always left to
        // right at a cut; -1 when there is none since the line's start.
        qsizetype strongAt = -1;
        // The character whose script the first characters after the place
        // take: the last with a script of its own before it, or, when none
        // comes before, the line's first one, wherever it is (then scriptAt
        // is LineFirst). 0 when the line has none.
        char32_t script = 0;
        qsizetype scriptAt = LineFirst;
        // Where the run of regional indicators that a cut divides began; -1 when none.
        qsizetype flagsFrom = -1;
    };

    // Looks for cuts in the shown text of a stretch of a line that starts at
    // `column`, where the line starts or a safe cut lies, with what is in
    // force there.
    LineSeams(const LineLayoutStyle &style, const QString &text, qsizetype column, const Context &context);

    // Whether a piece may end before `at` (an index of the text). Calls come
    // with increasing `at`. With Proof::Itemisation only where Qt's runs
    // alone show it, without comparing any shaping.
    enum class Proof { Any, Itemisation };
    bool isSeam(qsizetype at, Proof proof = Proof::Any);
    // Reads the text up to `at`.
    void scanTo(qsizetype at);
    // Whether an explicit embedding or isolate is still open where the scan stands.
    bool directionOpen() const { return !m_scan.open.empty(); }
    // What is in force where the scan stands: after isSeam(at) held, at that cut.
    Context context() const;

    // Where the scan stands, to come back to and look at other cuts from there.
    struct Scan
    {
        qsizetype scanned = 0;
        std::vector<bool> open;  // true: an isolate
        int isolates = 0;
        bool leftToRight = true;  // the last strong direction
        qsizetype lastStrongAt = -1;  // a column
        char32_t script = 0;
        qsizetype scriptAt = LineFirst;  // a column
        qsizetype flagsFrom = -1;  // an index
        qsizetype trailed = 0;
        char32_t trailScript = 0;
    };
    const Scan &scan() const { return m_scan; }
    void rewind(const Scan &scan) { m_scan = scan; }

    // Whether a character has a script of its own, rather than taking the one around it.
    static bool hasOwnScript(char32_t c);
    // Whether a character can change the direction of text after it that is
    // not left to right: a strong right-to-left one, an Arabic number or an
    // explicit direction control.
    static bool turnsDirection(char32_t c);
    static bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

private:
    enum class Strength { None, LeftToRight, RightToLeft };

    void take(char32_t c, qsizetype at);
    static Strength strengthOf(char32_t c);
    char32_t codePointAt(qsizetype at) const;
    char32_t codePointBefore(qsizetype at) const;
    // Moves the second reader, which knows the script in force where a window of shaping starts.
    void trailTo(qsizetype at);

    const LineLayoutStyle &m_style;
    const QString &m_text;
    qsizetype m_column = 0;
    QTextBoundaryFinder m_graphemes;
    Scan m_scan;
};
