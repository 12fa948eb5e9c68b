#pragma once

#include <QChar>
#include <QString>

#include <vector>

class LineLayoutStyle;

// Finds where a stretch of a line may be cut into pieces that lay out exactly
// as the whole line does. A cut is safe when
// - no explicit embedding, override or isolate is open across it, and the
//   nearest strong characters on both sides (an Arabic number counting as
//   right-to-left) are left to right: everything near it then resolves to
//   level 0 (UAX #9), and no bidi run crosses it;
// - it is a grapheme boundary, and the characters around it get the same
//   script whether the line is itemized whole or in pieces: the last
//   character before it and the first after it that have a script of their
//   own have the same one;
// - shaping reaches nothing across it: the characters around it, laid out
//   whole and in two, give the same glyphs at the same places.
class LineSeams
{
public:
    // Whether a cut is safe depends on no character farther from it than this.
    static constexpr qsizetype Reach = 72;

    // Looks for cuts in the shown text of a stretch of a line, in a piece
    // that starts at `start`, where the line starts or a safe cut lies.
    LineSeams(const LineLayoutStyle &style, const QString &text, qsizetype start);

    // Whether the piece may end before `at`. Calls come with increasing `at`.
    bool isSeam(qsizetype at);
    // Reads the text up to `at`.
    void scanTo(qsizetype at);
    // Whether an explicit embedding or isolate is still open where the scan stands.
    bool directionOpen() const { return !m_open.empty(); }

private:
    enum class Strength { None, LeftToRight, RightToLeft };
    struct Ahead
    {
        qsizetype at = -1;  // where the wanted character is, or -1 before the first look
        qsizetype from = 0;  // the look started here
    };

    void take(char32_t c, qsizetype at);
    static Strength strengthOf(char32_t c);
    static bool hasOwnScript(char32_t c);
    char32_t codePointAt(qsizetype at) const;
    // The first character at or after `at`, within reach, that the test
    // holds for; -1 when there is none within reach.
    template<typename Test>
    qsizetype lookAhead(Ahead &ahead, qsizetype at, Test test) const;

    const LineLayoutStyle &m_style;
    const QString &m_text;
    qsizetype m_start = 0;
    qsizetype m_scanned = 0;
    std::vector<bool> m_open;  // true: an isolate
    int m_isolates = 0;
    // At a safe cut, as at the start of the line (the paragraph runs left to
    // right), what came last was left to right, near enough.
    Strength m_lastStrong = Strength::LeftToRight;
    qsizetype m_lastStrongAt = -1;
    qsizetype m_lastScriptAt = -1;
    QChar::Script m_lastScript = QChar::Script_Common;
    mutable Ahead m_strongAhead;
    mutable Ahead m_scriptAhead;
};
