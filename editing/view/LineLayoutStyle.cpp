#include "LineLayoutStyle.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// Same as the tab stop of Qt's own text widget.
constexpr qreal TabStopDistance = 80;
// No wrapping: the width only has to exceed any line.
constexpr qreal UnboundedWidth = 1e9;
constexpr int ShapingMemory = 65536;
constexpr int MeasureMemory = 16384;

qreal nextTabStop(qreal x)
{
    return (std::floor(x / TabStopDistance) + 1) * TabStopDistance;
}

} // namespace

QChar LineLayoutStyle::shownAs(QChar c)
{
    if (c == QChar::LineSeparator)
        return QChar(0x21B5);  // ↵
    if (c == QChar::ParagraphSeparator)
        return QChar(0x00B6);  // ¶
    return c;
}

LineLayoutStyle::LineLayoutStyle(const QFont &font)
    : m_font(font)
    , m_metrics(font)
    , m_basicAdvances(0x10000, -1.0f)
    , m_primary(QRawFont::fromFont(font))
{
    // The font alone and with the fallback its Japanese text is drawn in.
    const std::unique_ptr<QTextLayout> probe = layOut(QStringLiteral(u"Ag\u65E5\u672C\u8A9E"), 0);
    const QTextLine line = probe->lineAt(0);
    m_baseline = std::max(m_metrics.ascent(), line.ascent());
    const qreal descent = std::max(m_metrics.descent(), line.descent());
    m_lineHeight = std::max(1, int(std::ceil(std::max(m_metrics.lineSpacing(), m_baseline + descent + m_metrics.leading()))));
}

qreal LineLayoutStyle::tabStopDistance() const
{
    return TabStopDistance;
}

qreal LineLayoutStyle::advance(char32_t character) const
{
    if (character < 0x10000) {
        float &known = m_basicAdvances[character];
        // Through a string, so that a character the font lacks is measured in the fallback font.
        if (known < 0)
            known = float(m_metrics.horizontalAdvance(QString(shownAs(QChar(char16_t(character))))));
        return known;
    }
    const auto found = m_otherAdvances.find(character);
    if (found != m_otherAdvances.end())
        return found->second;
    const qreal width = m_metrics.horizontalAdvance(QString::fromUcs4(&character, 1));
    m_otherAdvances.emplace(character, width);
    return width;
}

qreal LineLayoutStyle::contextAdvance(char32_t context) const
{
    if (context == 0)
        return 0;
    const auto found = m_contextAdvances.find(context);
    if (found != m_contextAdvances.end())
        return found->second;
    // Alone it is shaped as it is before any text: in a run of its own.
    const std::unique_ptr<QTextLayout> alone = layOut(QString::fromUcs4(&context, 1), 0);
    const qreal width = alone->lineCount() > 0 ? alone->lineAt(0).horizontalAdvance() : 0;
    m_contextAdvances.emplace(context, width);
    return width;
}

std::unique_ptr<QTextLayout> LineLayoutStyle::layOut(const QString &text, qreal x,
                                                     const QList<QTextLayout::FormatRange> &formats,
                                                     char32_t context) const
{
    const int units = contextUnits(context);
    QString laidOut = text;
    QList<QTextLayout::FormatRange> ranges = formats;
    // Where the layout starts in its line: its tab stops count from the line's start.
    qreal origin = x;
    if (units > 0) {
        laidOut.prepend(QString::fromUcs4(&context, 1));
        for (QTextLayout::FormatRange &range : ranges)
            range.start += units;
        // A format of its own cuts Qt's run there: nothing is shaped across.
        QTextCharFormat hidden;
        hidden.setForeground(Qt::transparent);
        ranges.prepend({0, units, hidden});
        origin = x - contextAdvance(context);
    }
    const qsizetype tabs = text.count(u'\t');
    // A layout counts tab stops from its own start; one that starts at x
    // gets the stops that count from the line's, as many as it reaches.
    const bool shiftedTabs = tabs > 0 && std::fmod(origin, TabStopDistance) != 0;
    for (qreal reach = TabStopDistance * qreal(tabs + 2) + 4096;; reach *= 2) {
        auto layout = std::make_unique<QTextLayout>(laidOut, m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        // Every line runs left to right; bidi still reorders runs inside it.
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        option.setTabStopDistance(TabStopDistance);
        QList<qreal> stops;
        if (shiftedTabs) {
            for (qreal stop = nextTabStop(origin); stop < origin + reach; stop += TabStopDistance)
                stops.append(stop - origin);
            option.setTabArray(stops);
        }
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->setFormats(ranges);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        if (line.isValid())
            line.setLineWidth(UnboundedWidth);
        layout->endLayout();
        if (!shiftedTabs || !line.isValid() || line.horizontalAdvance() + TabStopDistance < stops.back())
            return layout;
    }
}

bool LineLayoutStyle::shapesApartAt(const QString &text, qsizetype at, char32_t context, char32_t contextAt) const
{
    QString key = text;
    key.append(QChar(char16_t(at)));
    key.append(QString::fromUcs4(&context, 1));
    key.append(QString::fromUcs4(&contextAt, 1));
    if (const auto found = m_shapesApart.constFind(key); found != m_shapesApart.constEnd())
        return found.value();

    // Every glyph drawn, with its font and where it stands: layouts merge the
    // runs of one font, so the order of runs says nothing. (Fonts are told
    // apart by equality alone: one found for no script has no family name.)
    using Glyph = std::tuple<qint64, quint32, qsizetype>;
    std::vector<QRawFont> fonts;
    const auto fontIndex = [&fonts](const QRawFont &font) {
        const auto found = std::find(fonts.begin(), fonts.end(), font);
        if (found != fonts.end())
            return qsizetype(found - fonts.begin());
        fonts.push_back(font);
        return qsizetype(fonts.size()) - 1;
    };
    const auto shape = [&](const QString &part, char32_t before, std::vector<Glyph> &into, qreal x) {
        const std::unique_ptr<QTextLayout> layout = layOut(part, 0, {}, before);
        const int units = contextUnits(before);
        const qreal start = contextAdvance(before);
        for (const QGlyphRun &run : layout->glyphRuns(units, int(part.size()))) {
            const qsizetype font = fontIndex(run.rawFont());
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
                into.emplace_back(qRound64((x + positions[i].x() - start) * 64), glyphs[i], font);
        }
        return layout->lineCount() > 0 ? layout->lineAt(0).horizontalAdvance() - start : 0;
    };
    std::vector<Glyph> whole;
    const qreal wholeWidth = shape(text, context, whole, 0);
    std::vector<Glyph> parts;
    const qreal leftWidth = shape(text.left(at), context, parts, 0);
    const qreal partsWidth = leftWidth + shape(text.mid(at), contextAt, parts, leftWidth);
    std::sort(whole.begin(), whole.end());
    std::sort(parts.begin(), parts.end());
    const bool apart = whole == parts && wholeWidth == partsWidth;

    if (m_shapesApart.size() >= ShapingMemory)
        m_shapesApart.clear();
    m_shapesApart.insert(key, apart);
    return apart;
}

QString LineLayoutStyle::measureKey(const QString &shownText, char32_t context)
{
    QString key = shownText;
    key.append(QString::fromUcs4(&context, 1));
    return key;
}

const LineLayoutStyle::Measure *LineLayoutStyle::measured(const QString &key) const
{
    const auto found = m_measures.constFind(key);
    return found != m_measures.constEnd() ? &found.value() : nullptr;
}

void LineLayoutStyle::remember(const QString &key, Measure measure) const
{
    if (m_measures.size() >= MeasureMemory)
        m_measures.clear();
    m_measures.insert(key, measure);
}

bool LineLayoutStyle::changesFontBetween(char32_t before, char32_t after) const
{
    const auto coverage = [this](char32_t c) {
        quint8 &known = m_coverage[c];
        if (known == 0) {
            // The font asked for is the first Qt takes for any script; a fallback is sought only without it.
            const bool primary = m_primary.supportsCharacter(c);
            known = 1 | (primary ? 2 : 0) | (primary || m_metrics.inFontUcs4(c) ? 4 : 0);
        }
        return known;
    };
    const quint8 first = coverage(before);
    const quint8 second = coverage(after);
    const bool firstPrimary = first & 2;
    const bool secondPrimary = second & 2;
    return firstPrimary != secondPrimary && ((firstPrimary ? second : first) & 4);
}
