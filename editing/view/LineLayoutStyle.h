#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <unordered_map>
#include <vector>

// What laying out a line depends on besides its text. One for the whole view.
//
// A piece of a line is laid out after a context character: one with a script
// of its own, whose script the piece's first characters take in the whole
// line (digits and punctuation after a Latin word are Latin there). Qt gives
// it a run of its own and it draws nothing, so the piece's characters get the
// same script, fonts and shaping as in the whole line; positions are given
// without it.
class LineLayoutStyle
{
public:
    explicit LineLayoutStyle(const QFont &font);

    const QFont &font() const { return m_font; }
    qreal tabStopDistance() const;
    // The advance of one character alone: enough to estimate the width of
    // text that is not laid out yet.
    qreal advance(char32_t character) const;
    // Every line's height and the baseline of all its text, room enough for
    // Latin and Japanese text alike; a line's fallback fonts never move it.
    int lineHeight() const { return m_lineHeight; }
    qreal baseline() const { return m_baseline; }

    // Characters that would end a laid-out line (U+2028) or draw as nothing
    // (U+2029) are shown as a mark instead.
    static bool isMarked(QChar c) { return c == QChar::LineSeparator || c == QChar::ParagraphSeparator; }
    static QChar shownAs(QChar c);
    // The character a piece may be laid out after: one that keeps its text's
    // direction; 0 for none.
    static char32_t usableContext(char32_t script) { return QChar::direction(script) == QChar::DirL ? script : 0; }
    // UTF-16 units a context character takes before the text: 0 for none.
    static int contextUnits(char32_t context) { return context == 0 ? 0 : QChar::requiresSurrogates(context) ? 2 : 1; }
    // A layout of shown text on one unbounded line, as every line is laid
    // out, for text that starts at x in its line, after `context` (0: none).
    // Cursor positions and formats count the context's units first; the text
    // starts at contextAdvance(context).
    std::unique_ptr<QTextLayout> layOut(const QString &text, qreal x,
                                        const QList<QTextLayout::FormatRange> &formats = {},
                                        char32_t context = 0) const;
    qreal contextAdvance(char32_t context) const;

    // Whether Qt draws the two characters, laid out next to each other, in
    // different fonts for certain: the font asked for has the one and lacks
    // the other, which a fallback font has. Shaping never reaches across a
    // change of font.
    bool changesFontBetween(char32_t before, char32_t after) const;

    // Whether the text gives the same glyphs and advances laid out whole as
    // laid out in two, cut at `at`: no kerning, ligature or other shaping
    // reaches across the cut. The text comes after `context`, its part from
    // `at` on after `contextAt`. Remembered for each text asked about.
    bool shapesApartAt(const QString &text, qsizetype at, char32_t context, char32_t contextAt) const;

    // What was measured of a piece without a tab, by its shown text after
    // its context character: a line that repeats itself is laid out once.
    struct Measure
    {
        qint64 advance = 0;  // in 1/64 pixel
        qint64 overhang = 0;
    };
    static QString measureKey(const QString &shownText, char32_t context);
    const Measure *measured(const QString &key) const;
    void remember(const QString &key, Measure measure) const;

    // Drawn in place of the characters that would end a laid-out line.
    QColor markColour;

private:
    QFont m_font;
    QFontMetricsF m_metrics;
    qreal m_baseline = 0;
    int m_lineHeight = 1;
    mutable std::vector<float> m_basicAdvances;  // by code unit, below U+10000; negative: not known yet
    mutable std::unordered_map<char32_t, qreal> m_otherAdvances;
    mutable std::unordered_map<char32_t, qreal> m_contextAdvances;
    // What fonts have a character: bit 0 known, bit 1 the font asked for, bit 2 a fallback.
    mutable std::unordered_map<char32_t, quint8> m_coverage;
    QRawFont m_primary;
    mutable QHash<QString, bool> m_shapesApart;
    mutable QHash<QString, Measure> m_measures;
};
