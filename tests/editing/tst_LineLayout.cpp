#include "LineLayout.h"
#include "TextBuffer.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString repeated(const QString &unit, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += unit;
    return text;
}

// The text as a laid-out line shows it: separators as their marks.
QString shown(QString text)
{
    text.replace(QChar::LineSeparator, QChar(0x21B5));
    text.replace(QChar::ParagraphSeparator, QChar(0x00B6));
    return text;
}

// The separators' marks are drawn in their own colour, as the view draws them.
QList<QTextLayout::FormatRange> markFormats(const QString &text, const LineLayoutStyle &style)
{
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat mark;
    mark.setForeground(style.markColour);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QChar::LineSeparator || text[i] == QChar::ParagraphSeparator)
            formats.append({int(i), 1, mark});
    }
    return formats;
}

// At the scale the test runs at (QT_SCALE_FACTOR), as the view draws on screen.
QImage render(qreal width, const std::function<void(QPainter &)> &draw)
{
    const qreal scale = qApp->devicePixelRatio();
    QImage image(int(std::ceil(width * scale)), int(std::ceil(40 * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    draw(painter);
    return image;
}

#define FAIL_WITH(message) \
    do { \
        QTest::qFail(message, __FILE__, __LINE__); \
        return false; \
    } while (false)

// Every caret position, every hit and every pixel of the line in pieces is
// what one layout of the whole line gives.
bool layOutAsTheWholeLine(LineLayout &layout, const QString &text, const LineLayoutStyle &style)
{
    const std::unique_ptr<QTextLayout> whole = style.layOut(shown(text), 0, markFormats(text, style));
    const QTextLine line = whole->lineAt(0);
    for (qsizetype column = 0; column <= text.size(); ++column) {
        const qreal expected = line.cursorToX(int(column));
        const qreal x = layout.xOf(0, column);
        if (std::abs(x - expected) > 0.01)
            FAIL_WITH(qPrintable(u"caret %1: x %2, the whole line %3"_s.arg(column).arg(x).arg(expected)));
    }
    if (layout.width() != line.naturalTextWidth())
        FAIL_WITH(qPrintable(u"width %1, the whole line %2"_s.arg(layout.width()).arg(line.naturalTextWidth())));
    const int end = int(text.size());
    for (qreal x = -5; x < line.naturalTextWidth() + 5; x += 2.5) {
        const qsizetype column = layout.columnAt(0, x, QTextLine::CursorBetweenCharacters);
        const int expected = line.xToCursor(x);
        // Qt sends some clicks on emoji sequences to the end of the line, past
        // its last character: there the answer must be nearer the click.
        const bool qtLost = expected == end && x < line.cursorToX(whole->previousCursorPosition(end));
        if (column != expected && (!qtLost || std::abs(layout.xOf(0, column) - x) >= std::abs(line.cursorToX(expected) - x)))
            FAIL_WITH(qPrintable(u"a click at x %1: %2, the whole line %3"_s.arg(x).arg(column).arg(expected)));
    }

    // The same glyphs in the same places, around the seams and at the ends.
    std::vector<qreal> places{0, line.naturalTextWidth() / 2, std::max<qreal>(0, line.naturalTextWidth() - 1200)};
    for (const qsizetype seam : layout.seams())
        places.push_back(std::max<qreal>(0, layout.xOf(0, seam) - 600));
    for (qreal from : places) {
        from = std::floor(from);  // the view scrolls by whole pixels
        const qreal to = from + 1200;
        const QImage pieces = render(1200, [&](QPainter &painter) {
            layout.draw(painter, 0, QPointF(-from, 0), from, to, 0, 0, QTextCharFormat());
        });
        const QImage reference = render(1200, [&](QPainter &painter) {
            whole->draw(&painter, QPointF(-from, style.baseline() - line.ascent()));
        });
        if (pieces != reference) {
            pieces.save(QDir::temp().filePath(u"linelayout-pieces.png"_s));
            reference.save(QDir::temp().filePath(u"linelayout-whole.png"_s));
            FAIL_WITH(qPrintable(u"drawn differently from x %1 (images in %2)"_s.arg(from).arg(QDir::tempPath())));
        }
    }
    return true;
}

}

// A long line is laid out in pieces, cut only where that changes nothing:
// every caret position, every hit and every pixel is what one layout of the
// whole line gives.
class tst_LineLayout : public QObject
{
    Q_OBJECT

private slots:
    void piecesLayOutAsTheWholeLine_data();
    void piecesLayOutAsTheWholeLine();
    void editsKeepThePiecesExact_data();
    void editsKeepThePiecesExact();
    void linesAreCutWhereNeeded_data();
    void linesAreCutWhereNeeded();
    void charactersSitWhereTheyAreDrawn();
};

void tst_LineLayout::piecesLayOutAsTheWholeLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");  // whether the line must come in more than one piece

    // Shorter than 4096 units, where Qt itself cuts a line's shaping (even
    // inside a cluster), so that the whole line is the true reference.
    const qsizetype length = 3000;
    QTest::newRow("latin words") << repeated(u"The quick brown fox jumps over the lazy dog. "_s, length) << true;
    QTest::newRow("kerning pairs") << repeated(u"AVATAR Te Yo WAVE "_s, length) << true;
    QTest::newRow("json") << repeated(u"\"key\":\"値\","_s, length) << true;
    QTest::newRow("japanese") << repeated(u"日本語の文章を書く。カタカナ、ひらがな。"_s, length) << true;
    QTest::newRow("surrogate kanji") << repeated(u"𠮷野家の牛丼 "_s, length) << true;
    QTest::newRow("arabic, latin and numbers") << repeated(u"abc مرحبا بالعالم 123 def "_s, length) << true;
    QTest::newRow("numbers after arabic") << QString(2037, u'x') + repeated(u" مرحبا 1234567 "_s, 1000) << true;
    QTest::newRow("lam alef where a seam was") << QString(2047, u'a') + u"لا"_s + QString(1000, u'b') << true;
    QTest::newRow("all arabic") << repeated(u"مرحبا بالعالم "_s, length) << false;
    QTest::newRow("hebrew and latin") << repeated(u"שלום עולם hello 42 "_s, length) << true;
    QTest::newRow("devanagari") << repeated(u"नमस्ते दुनिया क्षत्रिय "_s, length) << true;
    QTest::newRow("thai") << repeated(u"สวัสดีชาวโลก "_s, length) << true;
    // Lines of many short items cost the reference dear: these are kept short.
    QTest::newRow("flags") << repeated(u"🇯🇵"_s, 1200) + u"x"_s << true;
    QTest::newRow("emoji sequences") << repeated(u"word 👨\u200D👩\u200D👧 👍🏽 "_s, length) << true;
    QTest::newRow("combining marks") << repeated(u"e\u0301a\u0308 ca\u0301fe\u0301 "_s, length) << true;
    QTest::newRow("tabs") << repeated(u"a\tbc\tdef\tghij\t"_s, 1500) << true;
    QTest::newRow("explicit embedding") << repeated(u"abc \u202Bשלום abc\u202C def "_s, length) << true;
    QTest::newRow("an override that never closes") << u"abc \u202Edef "_s + repeated(u"ghi jkl "_s, length) << false;
    QTest::newRow("isolates") << repeated(u"x \u2067עברית 123\u2069 y "_s, length) << true;
    QTest::newRow("separators") << repeated(u"ab\u2028cd\u2029ef "_s, length) << true;
    QTest::newRow("one letter") << QString(length, u'a') << true;
    QTest::newRow("latin then japanese") << QString(3000, u'a') + repeated(u"日本語の文章 "_s, 3000) << true;
    // The shapes of long lines people open, each with its own reason to be cut.
    QTest::newRow("json of ascii") << repeated(u"{\"id\":12345,\"name\":\"alpha\",\"ok\":true},"_s, length) << true;
    QTest::newRow("csv with japanese cells") << repeated(u"東京都,千代田区,100-0001,123.45,株式会社サンプル\t"_s, length) << true;
    QTest::newRow("base64") << repeated(u"QmFzZTY0IGVuY29kaW5nIHNjaGVtZXMgYXJlIGNvbW1vbmx5IHVzZWQ+/="_s, length) << true;
    QTest::newRow("source code") << repeated(u"if (x->value() != nullptr && y[i] >= 42) { return f(\"z\"); } "_s, length) << true;
    // Characters without a script of their own: in a line with none they stay without one.
    QTest::newRow("emoji alone") << repeated(u"😀😃😄😁😆😅🤣😂🙂🙃"_s, length) << true;
    QTest::newRow("digits alone") << repeated(u"1234567890,"_s, length) << true;
    // ... and take the script of a word before them, or of the line's first word after them.
    QTest::newRow("numbers after a word") << u"{\"data\":["_s + repeated(u"1,22,333,"_s, length) << true;
    QTest::newRow("numbers before the first word") << repeated(u"1,22,333,"_s, length) + u"end"_s << true;
    QTest::newRow("numbers before japanese") << repeated(u"1,22,333,"_s, length) + u"値"_s << true;
}

void tst_LineLayout::piecesLayOutAsTheWholeLine()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);

    LineLayoutStyle style(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    style.markColour = Qt::gray;
    TextBuffer buffer;
    buffer.setText(text);
    LineLayout layout(style, buffer, 0, text.size());
    QVERIFY(text.size() > LineLayout::LongLineUnits);
    QCOMPARE(layout.pieceCount() > 1, cut);

    QVERIFY(layOutAsTheWholeLine(layout, text, style));
}

void tst_LineLayout::editsKeepThePiecesExact_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("places");  // where each edit happens, in turn
    QTest::addColumn<int>("removed");  // units removed at each place
    QTest::addColumn<QString>("inserted");  // and inserted there

    // Shorter than Qt's own cut at 4096 units, as above.
    const qsizetype length = 3000;
    const QString latin = repeated(u"The quick brown fox jumps. "_s, length);
    QTest::newRow("latin into latin") << latin << QList<int>{5, 1000, 1001, 2998} << 0 << u"Te"_s;
    QTest::newRow("latin out of latin") << latin << QList<int>{5, 1000, 1001, 2900} << 3 << QString();
    // An arabic letter typed into left-to-right text makes the seams near it unsafe.
    QTest::newRow("arabic into latin") << repeated(u"abc def ghi "_s, length) << QList<int>{5, 1000, 1001, 2998} << 0
                                      << u"م"_s;
    QTest::newRow("an embedding opened") << repeated(u"abc def ghi "_s, length) << QList<int>{5, 1000, 1001, 2998}
                                        << 0 << u"\u202B"_s;
    // Edits that change what cuts far from them hang on: the line's first
    // script, the direction before a long stretch of numbers, the pairing of flags.
    const QString digits = repeated(u"1234567890,"_s, length);
    QTest::newRow("a letter into digits") << digits << QList<int>{2990, 5} << 0 << u"a"_s;
    QTest::newRow("japanese into digits") << digits << QList<int>{1500} << 0 << u"値"_s;
    const QString numbers = u"{\"data\":["_s + repeated(u"1,22,333,"_s, length);
    QTest::newRow("arabic into numbers") << numbers << QList<int>{1500} << 0 << u"م"_s;
    QTest::newRow("the word before numbers gone") << numbers << QList<int>{2} << 4 << QString();
    QTest::newRow("a word before numbers") << repeated(u"1,22,333,"_s, length) << QList<int>{0} << 0 << u"x"_s;
    const QString flags = repeated(u"🇯🇵"_s, 1200) + u"x"_s;
    QTest::newRow("half a flag into flags") << flags << QList<int>{4} << 0 << u"🇺"_s;
    QTest::newRow("half a flag out of flags") << flags << QList<int>{8} << 2 << QString();
    QTest::newRow("a letter into flags") << flags << QList<int>{600, 8} << 0 << u"a"_s;
    QTest::newRow("a flag into flags") << flags << QList<int>{600, 8} << 0 << u"🇺🇸"_s;
    QTest::newRow("a flag out of flags") << flags << QList<int>{600, 8} << 4 << QString();
    QTest::newRow("a letter and half a flag into flags") << flags << QList<int>{600} << 0 << u"a🇺"_s;
}

// Editing anywhere in a long line keeps it exact: the pieces near an edit,
// and those whose cut hangs on what it changed, are cut anew.
void tst_LineLayout::editsKeepThePiecesExact()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, places);
    QFETCH(int, removed);
    QFETCH(QString, inserted);

    LineLayoutStyle style(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    style.markColour = Qt::gray;
    TextBuffer buffer;
    buffer.setText(text);
    LineLayout layout(style, buffer, 0, text.size());
    QVERIFY(layout.pieceCount() > 1);
    layout.xOf(0, text.size());
    for (const int at : places) {
        buffer.remove(at, removed);
        buffer.insert(at, inserted);
        text.replace(at, removed, inserted);
        layout.edit(0, at, removed, inserted.size());
        QCOMPARE(layout.length(), text.size());
    }
    QVERIFY(layOutAsTheWholeLine(layout, text, style));
}

void tst_LineLayout::linesAreCutWhereNeeded_data()
{
    QTest::addColumn<QString>("text");

    // Longer than what a line cuts at first.
    const qsizetype length = 10000;
    QTest::newRow("latin words") << repeated(u"The quick brown fox jumps over the lazy dog. "_s, length);
    QTest::newRow("json") << repeated(u"\"key\":\"値\","_s, length);
    QTest::newRow("tabs") << repeated(u"a\tbc\tdef\tghij\t"_s, length);
    QTest::newRow("emoji and words") << repeated(u"word 👨\u200D👩\u200D👧 👍🏽 "_s, length);
    QTest::newRow("digits") << repeated(u"1234567890,"_s, length);
    QTest::newRow("a long right-to-left run") << QString(2000, u'a') + repeated(u"مرحبا بالعالم "_s, 5000)
                                                  + repeated(u"abc "_s, 3000);
}

// A long line is cut as far as something needs it, from its start: wherever
// it is asked about first, and whatever is edited, it measures as the line
// cut all at once.
void tst_LineLayout::linesAreCutWhereNeeded()
{
    QFETCH(QString, text);

    LineLayoutStyle style(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    style.markColour = Qt::gray;
    TextBuffer buffer;
    buffer.setText(text);
    LineLayout layout(style, buffer, 0, text.size());
    layout.xOf(0, text.size());
    layout.columnAt(0, layout.width() / 2, QTextLine::CursorBetweenCharacters);
    // Typing at the end and in the middle, and a removal near the start.
    struct Edit
    {
        qsizetype at;
        qsizetype removed;
        QString inserted;
    };
    for (const Edit &edit : {Edit{text.size(), 0, u"xyz"_s}, Edit{text.size() / 2, 0, u"ab"_s}, Edit{100, 40, QString()}}) {
        buffer.remove(edit.at, edit.removed);
        buffer.insert(edit.at, edit.inserted);
        text.replace(edit.at, edit.removed, edit.inserted);
        layout.edit(0, edit.at, edit.removed, edit.inserted.size());
    }
    LineLayout atOnce(style, buffer, 0, text.size());
    atOnce.xOf(0, text.size());
    for (qsizetype column = text.size(); column >= 0; --column) {
        const qreal x = layout.xOf(0, column);
        const qreal expected = atOnce.xOf(0, column);
        if (x != expected)
            QFAIL(qPrintable(u"caret %1: x %2, the line cut at once %3"_s.arg(column).arg(x).arg(expected)));
    }
    QCOMPARE(layout.width(), atOnce.width());
}

// A character's box is its own glyph's, wherever bidi puts it: the first
// right-to-left letter after Latin text once got the whole run.
void tst_LineLayout::charactersSitWhereTheyAreDrawn()
{
    const QString text = u"abc مرحبا def"_s;
    LineLayoutStyle style(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    TextBuffer buffer;
    buffer.setText(text);
    LineLayout layout(style, buffer, 0, text.size());
    const qreal letter = style.advance(u'm');
    std::vector<std::pair<qreal, qreal>> boxes;
    for (qsizetype column = 0; column < text.size(); ++column) {
        const auto [left, right] = layout.characterExtent(0, column);
        QVERIFY2(right > left && right - left < 2 * letter, qPrintable(u"character %1"_s.arg(column)));
        for (const auto &[otherLeft, otherRight] : boxes)
            QVERIFY2(right <= otherLeft + 0.5 || left >= otherRight - 0.5, qPrintable(u"character %1 overlaps"_s.arg(column)));
        boxes.emplace_back(left, right);
    }
    // The right-to-left run is drawn reversed: its first letter stands rightmost in it.
    QVERIFY(boxes[4].first > boxes[8].first);
}

QTEST_MAIN(tst_LineLayout)
#include "tst_LineLayout.moc"
