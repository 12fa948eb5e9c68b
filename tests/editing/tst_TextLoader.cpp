#include "DecodingTests.h"
#include "StoreUtf8.h"
#include "TextLoader.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Loads UTF-8 every way the loader can: from a view and where the bytes lie
// (right after the room, and three bytes later as after a byte-order mark),
// with every form of the scans. All must agree.
Decoded loadUtf8EveryWay(const QByteArray &input)
{
    const Decoded fromView = decoded(TextLoader::fromUtf8(input));
    for (const ScanImplementation implementation :
         {ScanImplementation::Best, ScanImplementation::Narrow, ScanImplementation::Portable}) {
        if (decoded(TextLoader::fromUtf8(input, implementation)) != fromView)
            return {u"<the ways of loading disagree>"_s, false};
        for (const qsizetype skipped : {0, 3}) {
            QByteArray owned = QByteArray(7 + skipped, '#') + input;
            if (decoded(TextLoader::fromUtf8InPlace(std::move(owned), 7, 7 + skipped, implementation)) != fromView)
                return {u"<the ways of loading disagree>"_s, false};
        }
    }
    return fromView;
}

// UTF-16 handed over in pieces that end at `cuts`.
Decoded loadUtf16(const QString &text, const QList<qsizetype> &cuts = {})
{
    TextLoader loader(text.size() * 3);
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        loader.appendUtf16(QStringView(text).sliced(from, cut - from));
        from = cut;
    }
    loader.appendUtf16(QStringView(text).sliced(from));
    return decoded(loader.finish());
}

} // namespace

class tst_TextLoader : public QObject
{
    Q_OBJECT

private slots:
    void utf8_data();
    void utf8();
    void lineBreaks_data();
    void lineBreaks();
    void utf16Pieces_data();
    void utf16Pieces();
    void utf16ToStoreAgainstQt();
    void finalBreakOfBigFiles_data();
    void finalBreakOfBigFiles();
    void blockSeams();
};

void tst_TextLoader::utf8_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    // Long enough for the counting scan's byte counters to fill up many times.
    QTest::newRow("long line of pairs") << QByteArray("\xF0\x9F\x98\x80").repeated(3000)
                                        << QStringList{u"😀"_s.repeated(3000)};
    // After a fault, a long line goes in pieces, which must not cut a character.
    QTest::newRow("long line after a fault") << "\xFF" + QByteArray("\xE3\x81\x82").repeated(7000)
                                             << QStringList{u"\uFFFD"_s + u"あ"_s.repeated(7000)};
    QTest::newRow("long run of stray continuations") << QByteArray(9000, char(0x80))
                                                     << QStringList{u"\uFFFD"_s.repeated(9000)};

    // Each ill-formed sequence shows as one U+FFFD, counted as ICU and
    // browsers count them (an empty text would hide the file).
    const QString fffd = u"\uFFFD"_s;
    QTest::newRow("overlong 2 bytes") << QByteArray("abc\r\n\xC0\xAF") << QStringList{"abc", fffd + fffd};
    QTest::newRow("overlong C1") << QByteArray("\xC1\xBF") << QStringList{fffd + fffd};
    QTest::newRow("overlong 3 bytes") << QByteArray("\xE0\x80\xAF") << QStringList{fffd.repeated(3)};
    QTest::newRow("surrogate") << QByteArray("a\xED\xA0\x80") << QStringList{"a" + fffd.repeated(3)};
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QStringList{fffd.repeated(4)};
    QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << QStringList{fffd.repeated(4)};
    QTest::newRow("FF byte") << QByteArray("a\xFF") << QStringList{"a" + fffd};
    QTest::newRow("lone C3 at the end") << QByteArray("\xC3") << QStringList{fffd};
    QTest::newRow("truncated at end") << QByteArray("a\xE3\x81") << QStringList{"a" + fffd};
    QTest::newRow("truncated inside") << QByteArray("\xE3\x81" "abc") << QStringList{fffd + "abc"};
    QTest::newRow("stray continuation") << QByteArray("a\x80") << QStringList{"a" + fffd};
    QTest::newRow("invalid on two lines") << QByteArray("a\xFF\r\nb\xC0\xAF")
                                          << QStringList{"a" + fffd, "b" + fffd + fffd};
    QTest::newRow("invalid after NUL") << bytes("a\0\xFF") << QStringList{"a"};
    QTest::newRow("edges valid") << QByteArray("\xF4\x8F\xBF\xBF\xEF\xBF\xBF\xED\x9F\xBF")
                                 << QStringList{u16({0xDBFF, 0xDFFF, 0xFFFF, 0xD7FF})};

    // The fast paths read blocks of 16 and 32 bytes from the text's start.
    const QByteArray block(16, 'a');
    const QString blockText = QString::fromLatin1(block);
    QTest::newRow("sequence across blocks") << block.first(15) + "\xE3\x81\x82"
                                            << QStringList{blockText.first(15) + u"あ"_s};
    QTest::newRow("truncated at block end") << block.first(14) + "\xE3\x81" + block
                                            << QStringList{blockText.first(14) + fffd + blockText};
    QTest::newRow("invalid in later block") << block + block + "\xED\xA0\x80"
                                            << QStringList{blockText + blockText + fffd.repeated(3)};
    QTest::newRow("CR LF across blocks") << block.first(15) + "\r\nb" << QStringList{blockText.first(15), "b"};
    QTest::newRow("NUL at block start") << block + bytes("\0b") << QStringList{blockText};
    QTest::newRow("invalid after NUL in later block") << bytes("a\0") + block + "\xC0\xAF" << QStringList{"a"};
}

void tst_TextLoader::utf8()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);

    const Decoded lines = loadUtf8EveryWay(input);
    QCOMPARE(linesOf(lines), expected);
    checkInvariants(lines);
}

void tst_TextLoader::lineBreaks_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("final CR LF") << bytes("abc\r\n") << QStringList{"abc", ""};
    QTest::newRow("final LF") << bytes("abc\n") << QStringList{"abc"};
    QTest::newRow("final CR") << bytes("abc\r") << QStringList{"abc"};
    QTest::newRow("LF CR") << bytes("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("CR CR LF") << bytes("a\r\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("CR LF alone") << bytes("\r\n") << QStringList();
    QTest::newRow("two CR LF") << bytes("\r\n\r\n") << QStringList{"", "", ""};
    QTest::newRow("LF alone") << bytes("\n") << QStringList();
    QTest::newRow("two LF") << bytes("\n\n") << QStringList{"", ""};
    QTest::newRow("NUL drops the rest") << bytes("a\0b\r\nc") << QStringList{"a"};
    QTest::newRow("NUL first") << bytes("\0abc") << QStringList();
    QTest::newRow("NUL before final CR LF") << bytes("a\0\r\n") << QStringList{"a"};
    QTest::newRow("NUL after a break") << bytes("a\r\n\0") << QStringList{"a", ""};
    QTest::newRow("no break") << bytes("a\tb") << QStringList{"a\tb"};
}

// The same rules for UTF-8 and UTF-16, whichever piece a break falls in.
void tst_TextLoader::lineBreaks()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);

    const Decoded lines = loadUtf8EveryWay(input);
    QCOMPARE(linesOf(lines), expected);
    checkInvariants(lines);
    const QString text = QString::fromLatin1(input);
    QCOMPARE(loadUtf16(text), lines);
    for (qsizetype cut = 0; cut <= text.size(); ++cut)
        QCOMPARE(loadUtf16(text, {cut}), lines);
}

void tst_TextLoader::utf16Pieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("pairs") << u"a😀b😀"_s << QStringList{u"a😀b😀"_s};
    const QString lone = u16({0xD800, u'a', 0xDC00, 0xDBFF});
    QTest::newRow("lone surrogates kept") << lone << QStringList{lone};
    QTest::newRow("high before a break") << u16({0xD800, u'\r', u'\n', 0xDC00})
                                         << QStringList{u16({0xD800}), u16({0xDC00})};
    QTest::newRow("reversed pair") << u16({0xDC00, 0xD800}) << QStringList{u16({0xDC00, 0xD800})};
    QTest::newRow("breaks of every kind") << u"a\r\nb\rc\nd\r\n"_s << QStringList{"a", "b", "c", "d", ""};
    QTest::newRow("NUL after a pair") << u16({0xD83D, 0xDE00, 0, u'x'}) << QStringList{u"😀"_s};
}

// Units of every length mixed a few at a time, as text of ASCII words and
// Japanese ones is: the store's bytes are those of UTF-8, and a lone
// surrogate keeps its own three bytes.
void tst_TextLoader::utf16ToStoreAgainstQt()
{
    QRandomGenerator random(20270101);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        QByteArray expected;
        const int length = random.bounded(random.bounded(4) == 0 ? 300 : 30);
        for (int i = 0; i < length; ++i) {
            QString unit;
            switch (random.bounded(random.bounded(20) == 0 ? 6 : 4)) {
            case 0: unit = QChar(char16_t(random.bounded(0x80))); break;
            case 1: unit = QChar(char16_t(0x80 + random.bounded(0x780))); break;
            case 2: unit = QChar(char16_t(0x800 + random.bounded(0xD800 - 0x800))); break;
            case 3: unit = QChar(char16_t(0xE000 + random.bounded(0x2000))); break;
            case 4: unit = QString::fromUcs4(U"\U0001F600"); break;
            default: {
                // An ED A0 80 to ED BF BF sequence, which UTF-8 proper has not.
                const char16_t lone = char16_t(0xD800 + random.bounded(0x800));
                text += QChar(lone);
                expected += char(0xED);
                expected += char(0x80 | (lone >> 6 & 0x3F));
                expected += char(0x80 | (lone & 0x3F));
                text += u'.';
                expected += '.';
                continue;
            }
            }
            text += unit;
            expected += unit.toUtf8();
        }
        QByteArray store;
        StoreUtf8::appendUtf16(store, text);
        if (store != expected)
            QFAIL(qPrintable(u"units: "_s + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2).toHex(' '))));
    }
}

// Pieces of any size give the lines of one piece: a pair or a CR LF cut
// between two pieces is carried across.
void tst_TextLoader::utf16Pieces()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    const Decoded whole = loadUtf16(text);
    QCOMPARE(linesOf(whole), expected);
    checkInvariants(whole);
    for (qsizetype first = 0; first <= text.size(); ++first) {
        for (qsizetype second = first; second <= text.size(); ++second)
            QCOMPARE(loadUtf16(text, {first, second}), whole);
    }
}

void tst_TextLoader::finalBreakOfBigFiles_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("CR") << QByteArray("\r");
    QTest::newRow("two CR LF") << QByteArray("\r\n\r\n");
}

// Files of every size around the scans' blocks and a page keep their last
// break's meaning, as the same text in UTF-16 does; reading the last byte too
// late once gave big files an extra line.
void tst_TextLoader::finalBreakOfBigFiles()
{
    QFETCH(QByteArray, ending);
    const QByteArray line("0123456789\xE6\x97\xA5\xE6\x9C\xAC text\r\n");
    for (qsizetype size = 4096 - 40; size <= 4096 + 40; ++size) {
        QByteArray text = line.repeated(size / line.size());
        text += QByteArray(size - text.size(), 'x') + ending;
        const Decoded lines = loadUtf8EveryWay(text);
        QCOMPARE(lines, loadUtf16(QString::fromUtf8(text)));
        checkInvariants(lines);
    }
}

// Every run of four bytes drawn from the values where UTF-8's rules change,
// laid across the seams of the 16- and 32-byte blocks the fast paths read:
// every way finds the same faults in the same places. The check reads blocks
// from the first byte; loading reads them from a line's start.
void tst_TextLoader::blockSeams()
{
    const uchar edges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                           0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    constexpr int n = int(std::size(edges));
    // Japanese first, so that no block is skipped as plain ASCII; then a
    // line whose start the loading blocks count from, and which makes
    // converting where the bytes lie move them.
    const QByteArray start = QByteArray("\xE3\x81\x82").repeated(3) + "a\r\n";
    const QByteArray line = QByteArray(64, 'a');
    for (const int before : {12, 13, 14, 15, 16, 28, 29, 30, 31, 32}) {
        QByteArray checked = start + line;
        QByteArray loaded = start + QByteArray("\xC3\xA9").repeated(6) + line;
        for (int combination = 0; combination < n * n * n * n; ++combination) {
            for (int i = 0, rest = combination; i < 4; ++i, rest /= n) {
                checked[before + i] = char(edges[rest % n]);
                loaded[start.size() + before + i] = char(edges[rest % n]);
            }
            const bool valid = TextLoader::isValidUtf8(checked, ScanImplementation::Portable);
            if (TextLoader::isValidUtf8(checked, ScanImplementation::Best) != valid
                || TextLoader::isValidUtf8(checked, ScanImplementation::Narrow) != valid)
                QFAIL(qPrintable("validity differs for " + checked.toHex(' ')));
            // Loading is slower: the runs that start with a lead are enough for it.
            if (combination % n >= 8 && combination < n * n * n && !loadUtf8EveryWay(loaded).sound)
                QFAIL(qPrintable("loading differs for " + loaded.toHex(' ')));
        }
    }
}

QTEST_GUILESS_MAIN(tst_TextLoader)
#include "tst_TextLoader.moc"
