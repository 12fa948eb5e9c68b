/*
 * Checks the text buffer against a plain UTF-16 string that gets the same edits. After an edit or
 * a whole script, mismatch() compares length, bytes, lines, characters and short ranges, and
 * returns a description of the first difference, or an empty string. Positions are UTF-16 units
 * throughout, although the buffer hands out its content as bytes in the StoreUtf8 form, so much of
 * the work is to prove that the mapping between the two holds. The same texts are cut into very
 * small blocks as well as default ones, since block size must never show in a result.
 */
#include "StoreUtf8.h"
#include "TextBuffer.h"

#include <QRandomGenerator>
#include <QTest>

#include <limits>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Blocks this small hold a few characters each, so every edit meets block edges.
constexpr LineIndex::BlockSizes tinyBlocks{16, 48, 4};
// Empty braces take the sizes that BlockSizes itself defaults to. The fixed edits and the clamping
// rows run with both sets and must give equal results.
constexpr LineIndex::BlockSizes defaultBlocks{};

// Finds the line starts in the simplest way, as a yardstick for the buffer's own index. There is
// always one more start than there are breaks: an empty text gives 0, and "ab\n" gives 0 and 3,
// the last being an empty line.
QList<qsizetype> lineStartsOf(QStringView text)
{
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            starts.append(i + 1);
    }
    return starts;
}

// The first way the buffer disagrees with the plain text, or an empty string.
QString mismatch(const TextBuffer &buffer, const std::u16string &model)
{
    // Lengths are compared first, as the later loops take their bounds from the expected text.
    const QString text = QString::fromStdU16String(model);
    if (buffer.length() != text.size())
        return u"length %1, expected %2"_s.arg(buffer.length()).arg(text.size());
    if (buffer.toString() != text)
        return u"text differs"_s;

    // The pieces are joined before they are decoded, and their total must equal byteLength(). At
    // most two are allowed, which fits text stored on both sides of one gap.
    QByteArray chunks;
    int chunkCount = 0;
    buffer.forEachChunk([&](QByteArrayView chunk) {
        chunks += chunk;
        ++chunkCount;
    });
    if (StoreUtf8::toUtf16(chunks) != text || chunkCount > 2 || chunks.size() != buffer.byteLength())
        return u"%1 chunks do not make the text"_s.arg(chunkCount);

    const QList<qsizetype> starts = lineStartsOf(text);
    if (buffer.lineCount() != starts.size())
        return u"%1 lines, expected %2"_s.arg(buffer.lineCount()).arg(starts.size());
    for (qsizetype line = 0; line < starts.size(); ++line) {
        const qsizetype end = line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
        if (buffer.lineStart(line) != starts[line] || buffer.lineLength(line) != end - starts[line])
            return u"line %1 at %2+%3, expected %4+%5"_s.arg(line).arg(buffer.lineStart(line))
                .arg(buffer.lineLength(line)).arg(starts[line]).arg(end - starts[line]);
        if (buffer.lineText(line) != text.mid(starts[line], end - starts[line]))
            return u"text of line %1"_s.arg(line);
    }
    qsizetype line = 0;
    // The loop includes the position behind the last character, which a caret can take and which
    // belongs to the last line. There is no character there, so at() is checked only before it.
    for (qsizetype position = 0; position <= text.size(); ++position) {
        // One step per position is enough because two line starts are never equal, even with
        // breaks next to each other.
        if (line + 1 < starts.size() && starts[line + 1] == position)
            ++line;
        if (buffer.lineOfPosition(position) != line)
            return u"position %1 on line %2, expected %3"_s.arg(position).arg(buffer.lineOfPosition(position)).arg(line);
        if (position < text.size() && buffer.at(position) != text[position])
            return u"character at %1"_s.arg(position);
        // Near the end these ranges reach past the text, where mid() returns what is left, so
        // text() must shorten them too. They also begin or end between the halves of a pair.
        for (const qsizetype count : {1, 2, 3}) {
            if (buffer.text(position, count) != text.mid(position, count))
                return u"text at %1+%2"_s.arg(position).arg(count);
        }
    }
    return {};
}

// "+<position>:<text>" inserts, "-<position>:<count>" removes.
void runScript(TextBuffer &buffer, const QStringList &script)
{
    for (const QString &edit : script) {
        // Only the first colon separates, so inserted text may hold colons itself. The sign of a
        // negative position follows the command sign: "+-3:z" inserts z at -3.
        const qsizetype colon = edit.indexOf(u':');
        const qsizetype position = edit.mid(1, colon - 1).toLongLong();
        // Anything that does not begin with a plus is treated as a removal.
        if (edit.startsWith(u'+'))
            buffer.insert(position, QStringView(edit).sliced(colon + 1));
        else
            buffer.remove(position, edit.sliced(colon + 1).toLongLong());
    }
}

// Every line ends with a break, so a text made here has one more, empty line at its end. Forty
// lines are 10 times 7 plus 30 times 8, which is 310 characters.
QString numberedLines(int count)
{
    QString lines;
    for (int i = 0; i < count; ++i)
        lines += u"line %1\n"_s.arg(i);
    return lines;
}

}

// The fixed rows spell out single cases with expected values written by hand, while the random
// test looks for combinations that nobody thought of.
class tst_TextBuffer : public QObject
{
    Q_OBJECT

private slots:
    void edits_data();
    void edits();
    void randomEditsMatchPlainText_data();
    void randomEditsMatchPlainText();
    void storeForm_data();
    void storeForm();
    void positionsMapAcrossBlocks_data();
    void positionsMapAcrossBlocks();
    void linesOutOfRangeAreClamped_data();
    void linesOutOfRangeAreClamped();
    void setTextReplacesEverything();
    void bigEditsGrowAndShrinkTheGap();
};

void tst_TextBuffer::edits_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("expected");
    // The starts are given by hand in nearly every row, so they do not depend on lineStartsOf(),
    // which mismatch() relies on.
    QTest::addColumn<QList<qsizetype>>("starts");

    QTest::newRow("empty text is one empty line") << u""_s << QStringList{} << u""_s << QList<qsizetype>{0};
    QTest::newRow("insert into empty") << u""_s << QStringList{u"+0:abc"_s} << u"abc"_s << QList<qsizetype>{0};
    QTest::newRow("a lone break makes two lines") << u""_s << QStringList{u"+0:\n"_s} << u"\n"_s << QList<qsizetype>{0, 1};
    QTest::newRow("insert at start") << u"ab\ncd"_s << QStringList{u"+0:xy"_s} << u"xyab\ncd"_s << QList<qsizetype>{0, 5};
    // The new text splits the first line: a1 and its break fill 0 to 2, 2 and its break 3 and 4,
    // and 3b with the old break 5 to 7. The start of cd moves from 3 to 8.
    QTest::newRow("insert breaks inside a line") << u"ab\ncd"_s << QStringList{u"+1:1\n2\n3"_s} << u"a1\n2\n3b\ncd"_s
                                                 << QList<qsizetype>{0, 3, 5, 8};
    QTest::newRow("insert before a break") << u"ab\ncd"_s << QStringList{u"+2:x"_s} << u"abx\ncd"_s << QList<qsizetype>{0, 4};
    QTest::newRow("insert at a line start") << u"ab\ncd"_s << QStringList{u"+3:x\n"_s} << u"ab\nx\ncd"_s
                                            << QList<qsizetype>{0, 3, 5};
    QTest::newRow("insert at end") << u"ab\ncd"_s << QStringList{u"+5:\nef"_s} << u"ab\ncd\nef"_s << QList<qsizetype>{0, 3, 6};
    QTest::newRow("remove inside a line") << u"abc\ndef"_s << QStringList{u"-4:2"_s} << u"abc\nf"_s << QList<qsizetype>{0, 4};
    QTest::newRow("remove a break joins lines") << u"ab\ncd\nef"_s << QStringList{u"-2:1"_s} << u"abcd\nef"_s
                                                << QList<qsizetype>{0, 5};
    // The seven characters from position 1 are b, a break, cd, a break and ef. Two breaks go, and
    // the third now ends the line that holds a.
    QTest::newRow("remove across lines") << u"ab\ncd\nef\ngh"_s << QStringList{u"-1:7"_s} << u"a\ngh"_s << QList<qsizetype>{0, 2};
    QTest::newRow("remove from a line start to a line start") << u"ab\ncd\nef"_s << QStringList{u"-3:3"_s} << u"ab\nef"_s
                                                              << QList<qsizetype>{0, 3};
    QTest::newRow("remove the last break") << u"ab\n"_s << QStringList{u"-2:1"_s} << u"ab"_s << QList<qsizetype>{0};
    QTest::newRow("remove everything") << u"ab\ncd\n"_s << QStringList{u"-0:6"_s} << u""_s << QList<qsizetype>{0};
    QTest::newRow("edit after emptying") << u"ab\n"_s << QStringList{u"-0:3"_s, u"+0:\nx"_s} << u"\nx"_s
                                         << QList<qsizetype>{0, 1};
    // Step by step: 9 is taken as the end and gives abc, -3 is taken as 0 and gives zabc, the
    // count of 99 stops at the end and leaves z, and a removal at 7 finds nothing to remove.
    QTest::newRow("out of range is clamped") << u"ab"_s << QStringList{u"+9:c"_s, u"+-3:z"_s, u"-1:99"_s, u"-7:1"_s}
                                             << u"z"_s << QList<qsizetype>{0};
    // Each position refers to the text left by the edit before it. After の is put in at 3, テ
    // stands at 5, so removing three characters there leaves only ト on the second line.
    QTest::newRow("Japanese text") << u"日本語\nテキスト"_s << QStringList{u"+3:の"_s, u"-5:3"_s, u"+6:。\n"_s}
                                   << u"日本語の\nト。\n"_s << QList<qsizetype>{0, 5, 8};
    // In a😀b the pair takes 1 and 2, so 3 lies behind it. Removing a at the end leaves two pairs,
    // four units, and a break, which puts the second line at 5.
    QTest::newRow("a surrogate pair is two positions") << u"a😀b"_s << QStringList{u"+3:😀\n"_s, u"-0:1"_s}
                                                       << u"😀😀\nb"_s << QList<qsizetype>{0, 5};
    QTest::newRow("remove a surrogate pair") << u"😀\n😀"_s << QStringList{u"-0:2"_s} << u"\n😀"_s << QList<qsizetype>{0, 1};

    // Enough lines to fill many blocks, then a removal across most of them.
    const QString many = numberedLines(40);
    QString cut = u"top\n"_s + many + u"end"_s;
    // Position 7 is three characters into the pasted lines. Of their 310 characters the removal
    // leaves these three and the last seven, so the text becomes top, linine 39 and end on three
    // lines.
    cut.remove(7, 300);
    QTest::newRow("paste many lines, remove across them")
        << u"top\nend"_s << QStringList{u"+4:"_s + many, u"-7:300"_s} << cut << lineStartsOf(cut);
}

void tst_TextBuffer::edits()
{
    QFETCH(QString, initial);
    QFETCH(QStringList, script);
    QFETCH(QString, expected);
    QFETCH(QList<qsizetype>, starts);

    // Each size starts with a fresh buffer, so a failure with one cannot come from edits made with
    // the other.
    for (const LineIndex::BlockSizes blocks : {tinyBlocks, defaultBlocks}) {
        TextBuffer buffer(blocks);
        buffer.setText(initial);
        runScript(buffer, script);
        QCOMPARE(buffer.toString(), expected);
        QList<qsizetype> actualStarts;
        for (qsizetype line = 0; line < buffer.lineCount(); ++line)
            actualStarts.append(buffer.lineStart(line));
        // Compared with the hand-written starts first; mismatch() then checks them again along
        // with lengths, characters and ranges.
        QCOMPARE(actualStarts, starts);
        const QString wrong = mismatch(buffer, expected.toStdU16String());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
}

void tst_TextBuffer::randomEditsMatchPlainText_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<qint64>("builtBlock");

    QTest::newRow("tiny blocks") << 1u << tinyBlocks.built;
    QTest::newRow("small blocks") << 2u << qint64(64);
    // Only the built size comes from the defaults. The test derives the other two from it, so this
    // row need not match the default set exactly.
    QTest::newRow("default blocks") << 3u << defaultBlocks.built;
}

void tst_TextBuffer::randomEditsMatchPlainText()
{
    QFETCH(quint32, seed);
    QFETCH(qint64, builtBlock);

    // The seed is fixed per row, so a run repeats the same edits, and the step number in a failure
    // message leads back to the same state. Adding or removing a call to random changes everything
    // that follows.
    QRandomGenerator random(seed);
    // Lone surrogates too, which the store keeps; a random position may also cut a pair.
    const std::u16string pieces[] = {u"a", u"bc", u"\n", u"\n", u"\n\n", u"字", u"😀", u"é", u"\xD800", u"\xDC00"};
    // Joins 0 to maxPieces pieces, so empty insertions occur as well. The line break is listed
    // twice and the double break once, so three picks in ten add to the lines.
    const auto randomText = [&](int maxPieces) {
        std::u16string text;
        for (int count = random.bounded(maxPieces + 1); count > 0; --count)
            text += pieces[random.bounded(int(std::size(pieces)))];
        return text;
    };
    // The upper bound of bounded() is exclusive. Adding 1 makes the position behind the last
    // character possible and avoids a bound of 0 for an empty text.
    const auto randomPosition = [&](const std::u16string &text) { return qsizetype(random.bounded(int(text.size()) + 1)); };

    std::u16string model = randomText(300);
    // The sizes keep the proportions of tinyBlocks: a built size of 16 gives 16, 48 and 4 again,
    // and 64 gives 64, 192 and 16.
    TextBuffer buffer(LineIndex::BlockSizes{builtBlock, builtBlock * 3, builtBlock / 4});
    buffer.setText(QString::fromStdU16String(model));

    for (int step = 0; step < 2500; ++step) {
        const int roll = random.bounded(100);
        const qsizetype position = randomPosition(model);
        QString done;
        // Rolls below 45 insert up to 4 pieces, and 85 to 91 insert up to 200 while the text is
        // shorter than 1500 units. All other rolls remove, so the text grows and shrinks without
        // getting so long that checking every position after each step becomes slow.
        if (roll < 45 || (roll >= 85 && roll < 92 && model.size() < 1500)) {
            const std::u16string text = randomText(roll < 45 ? 4 : 200);
            model.insert(position, text);
            // Even rolls insert UTF-16 and odd ones the same text already in store form. The
            // second way also passes the length in UTF-16 units, which differs from the number of
            // bytes: 字 is one unit but three bytes.
            if (roll % 2 == 0) {
                buffer.insert(position, QString::fromStdU16String(text));
            } else {
                QByteArray store;
                StoreUtf8::appendUtf16(store, QString::fromStdU16String(text));
                buffer.insertStore(position, store, qsizetype(text.size()));
            }
            done = u"insert %1 units at %2"_s.arg(text.size()).arg(position);
        } else {
            const qsizetype rest = qsizetype(model.size()) - position;
            // Rolls from 45 to 84 remove up to 5 units. Higher ones may remove everything up to
            // the end, which can empty many blocks at once.
            const qsizetype count = roll < 85 ? std::min<qsizetype>(random.bounded(6), rest)
                                              : random.bounded(int(rest) + 1);
            // Read before the model is changed, because the text that take() returns is compared
            // with it below.
            const QString removed = QString::fromStdU16String(model.substr(position, count));
            model.erase(position, count);
            done = u"remove %1 units at %2"_s.arg(count).arg(position);
            if (roll % 2 == 0) {
                buffer.remove(position, count);
            } else {
                // Taken, the text comes back as it was, whichever way the buffer gives it up.
                const QByteArray taken = buffer.take(position, count);
                QVERIFY2(StoreUtf8::toUtf16(taken) == removed, qPrintable(u"step %1 (%2): taken text"_s.arg(step).arg(done)));
            }
        }
        // Making room ahead of an edit elsewhere must not change the text.
        if (random.bounded(4) == 0) {
            const qsizetype at = randomPosition(model);
            buffer.prepareEditAt(at);
            // Recorded in the message as well, since a difference found after this may come from
            // the move and not from the edit.
            done += u", then room made at %1"_s.arg(at);
        }

        QString wrong = mismatch(buffer, model);
        // mismatch() reads ranges of at most three units. This one has any length up to the end of
        // the text, so it can span many blocks.
        const qsizetype from = randomPosition(model);
        const qsizetype count = random.bounded(int(model.size() - from) + 1);
        const QString expected = QString::fromStdU16String(model.substr(from, count));
        if (wrong.isEmpty() && buffer.text(from, count) != expected)
            wrong = u"range %1+%2"_s.arg(from).arg(count);
        QVERIFY2(wrong.isEmpty(), qPrintable(u"step %1 (%2): %3"_s.arg(step).arg(done, wrong)));
    }
}

void tst_TextBuffer::storeForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII and line breaks") << u"ab\ncd"_s << QByteArray("ab\ncd");
    QTest::newRow("two and three bytes") << u"é日"_s << QByteArray("\xC3\xA9\xE6\x97\xA5");
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one. Written together, \x80 and b would be read as a single escape. The same holds for the b
    // and c in the last row.
    QTest::newRow("a pair is four bytes") << u"a😀b"_s << QByteArray("a\xF0\x9F\x98\x80" "b");
    // UTF-8 proper has no form for these; a UTF-16 file may still hold them.
    QTest::newRow("unpaired surrogates keep their code points")
        << u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC00) + u"c"_s + QChar(0xDBFF)
        << QByteArray("a\xED\xA0\x80" "b\xED\xB0\x80" "c\xED\xAF\xBF");
}

// What the store holds, and that every position maps back to it.
void tst_TextBuffer::storeForm()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    TextBuffer buffer(tinyBlocks);
    buffer.setText(text);
    QByteArray stored;
    // The pieces are joined, so the row does not depend on where the buffer happens to divide its
    // bytes.
    buffer.forEachChunk([&](QByteArrayView chunk) { stored += chunk; });
    QCOMPARE(stored, bytes);
    // Equal bytes alone do not prove the mapping. In é日 position 1 is byte 2, and the end,
    // position 2, is byte 5.
    const QString wrong = mismatch(buffer, text.toStdU16String());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void tst_TextBuffer::positionsMapAcrossBlocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("script");

    QString japanese;
    QString pairs;
    QString breaks;
    for (int i = 0; i < 60; ++i) {
        // The pattern has 9 characters, so the pieces are 1 to 9 characters long and only every
        // ninth one reaches the break. The changing lengths move the characters against the block
        // edges.
        japanese += u"日本語のテキスト\n"_s.left(1 + i % 9);
        // Cutting after 1 or 4 units splits a pair, so the text holds unpaired halves among whole
        // pairs.
        pairs += u"😀x😀\n"_s.left(1 + i % 5);
        // An ab stands before each run of six breaks, so there are many lines of length 0.
        breaks += i % 7 == 0 ? u"ab"_s : u"\n"_s;
    }
    QTest::newRow("ASCII lines") << numberedLines(40) << QStringList{u"+17:xy\nz"_s, u"-30:40"_s};
    QTest::newRow("three-byte characters") << japanese << QStringList{u"+5:日"_s, u"-20:33"_s, u"+0:\n"_s};
    QTest::newRow("pairs on every seam") << pairs << QStringList{u"+6:😀"_s, u"-11:13"_s};
    QTest::newRow("runs of empty lines") << breaks << QStringList{u"-3:20"_s, u"+10:\n\n\n"_s};
    // Most blocks of a long line hold no line break; a paste of many blocks
    // into it is cut into blocks in one go.
    const QString longLine = u"日本😀ab"_s.repeated(40);
    // The line is 40 times 6 units, which is 480 bytes in the store against a built size of 16.
    // The last edit comes after a large paste and a large removal, to show that the index is still
    // right near the start.
    QTest::newRow("a line of many blocks") << longLine
                                           << QStringList{u"+100:"_s + numberedLines(30) + longLine, u"-50:400"_s,
                                                          u"+7:x"_s};
    // An edit between the halves of a pair leaves two unpaired surrogates, as in UTF-16.
    QTest::newRow("an edit inside a pair") << u"a😀b"_s << QStringList{u"+2:x"_s, u"-3:1"_s};
    // The first edit removes b and the first half of the face, whose second half stays behind
    // unpaired. The second asks for three units where only two are left and must stop at the end.
    QTest::newRow("a removal that ends inside a pair") << u"ab😀c\n😀"_s << QStringList{u"-1:2"_s, u"-4:3"_s};
}

// Every position of texts cut into blocks of a few bytes: its line, its
// character and the text around it, against the same edits on plain UTF-16.
void tst_TextBuffer::positionsMapAcrossBlocks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, script);
    TextBuffer buffer(tinyBlocks);
    buffer.setText(text);
    // Checked once before any edit, so that an error in building the blocks is not blamed on the
    // first edit.
    QString wrong = mismatch(buffer, text.toStdU16String());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    std::u16string model = text.toStdU16String();
    for (const QString &edit : script) {
        // One edit at a time, unlike edits(), so that the message names the edit after which the
        // texts differ.
        runScript(buffer, {edit});
        const qsizetype colon = edit.indexOf(u':');
        // The model does not clamp as the buffer does: a std::u16string throws for a position
        // behind its end, and a negative one turns into a huge number. Scripts for this test must
        // keep their positions inside the text. A count that is too large is fine, as erase()
        // stops at the end.
        const qsizetype position = edit.mid(1, colon - 1).toLongLong();
        if (edit.startsWith(u'+'))
            model.insert(size_t(position), edit.sliced(colon + 1).toStdU16String());
        else
            model.erase(size_t(position), size_t(edit.sliced(colon + 1).toLongLong()));
        wrong = mismatch(buffer, model);
        QVERIFY2(wrong.isEmpty(), qPrintable(edit + u": "_s + wrong));
    }
}

void tst_TextBuffer::linesOutOfRangeAreClamped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QString>("lineText");

    // The extreme values are there for arithmetic such as line + 1 or line - 1, which would
    // overflow if it came before the clamping.
    constexpr qsizetype smallest = std::numeric_limits<qsizetype>::min();
    constexpr qsizetype largest = std::numeric_limits<qsizetype>::max();
    const QString many = numberedLines(40) + u"end"_s;
    // The text has 41 lines, 0 to 40, and the last one, end, starts at 310.
    const qsizetype lastStart = many.lastIndexOf(u'\n') + 1;
    // The casts are needed: Qt Test compares the type of each value with that of its column, and a
    // plain 0 would be an int.
    QTest::newRow("negative") << u"ab\ncd"_s << qsizetype(-1) << qsizetype(0) << u"ab"_s;
    QTest::newRow("most negative") << u"ab\ncd"_s << smallest << qsizetype(0) << u"ab"_s;
    QTest::newRow("one past the last") << u"ab\ncd"_s << qsizetype(2) << qsizetype(3) << u"cd"_s;
    QTest::newRow("largest") << u"ab\ncd"_s << largest << qsizetype(3) << u"cd"_s;
    QTest::newRow("past the end of an empty text") << QString() << qsizetype(1) << qsizetype(0) << QString();
    // The break at 2 opens an empty last line at 3. A number that is too high means that line, not
    // the ab before it.
    QTest::newRow("past an empty last line") << u"ab\n"_s << qsizetype(5) << qsizetype(3) << QString();
    QTest::newRow("past the end of many blocks") << many << qsizetype(42) << lastStart << u"end"_s;
    QTest::newRow("negative in many blocks") << many << qsizetype(-3) << qsizetype(0) << u"line 0"_s;
}

// A line number outside the text means its first or last line: MemoLines
// passes on whatever number it is given.
void tst_TextBuffer::linesOutOfRangeAreClamped()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, start);
    QFETCH(QString, lineText);

    for (const LineIndex::BlockSizes blocks : {tinyBlocks, defaultBlocks}) {
        TextBuffer buffer(blocks);
        buffer.setText(text);
        QCOMPARE(buffer.lineStart(line), start);
        // Start, length and text are checked separately, as all three must clamp to the same line.
        QCOMPARE(buffer.lineLength(line), lineText.size());
        QCOMPARE(buffer.lineText(line), lineText);
    }
}

void tst_TextBuffer::setTextReplacesEverything()
{
    TextBuffer buffer(tinyBlocks);
    buffer.setText(numberedLines(30));
    // These edits leave the buffer and its line index in a state that differs from a fresh one,
    // none of which may show after the next setText().
    buffer.insert(10, u"x\ny\n");
    buffer.remove(0, 3);

    buffer.setText(u"new\ntext"_s);
    QString wrong = mismatch(buffer, u"new\ntext");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Position 4 is the start of the second line. An edit right after the replacement shows that
    // the new state can be worked on, not just read.
    buffer.insert(4, u"\n");
    wrong = mismatch(buffer, u"new\n\ntext");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    buffer.clear();
    wrong = mismatch(buffer, u"");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // A cleared buffer still has one empty line. Reading a character from it gives a null QChar,
    // and any line number gives that empty line.
    QCOMPARE(buffer.at(0), QChar());
    QCOMPARE(buffer.lineText(5), QString());
}

void tst_TextBuffer::bigEditsGrowAndShrinkTheGap()
{
    TextBuffer buffer;
    buffer.setText(u"head\ntail"_s);
    const QString body = numberedLines(200'000);
    // Position 5 is the start of tail, so the body goes in between the two lines at once. Nine
    // characters were there before it.
    buffer.insert(5, body);
    QCOMPARE(buffer.length(), 9 + body.size());
    QCOMPARE(buffer.lineCount(), 200'002);
    QCOMPARE(buffer.lineText(150'001), u"line 150000"_s);
    QCOMPARE(buffer.lineOfPosition(buffer.length()), 200'001);

    // Typing far apart moves the gap across the whole text each time.
    buffer.insert(buffer.length(), u"!");
    buffer.insert(0, u"!");
    QCOMPARE(buffer.lineText(0), u"!head"_s);
    QCOMPARE(buffer.lineText(200'001), u"tail!"_s);

    // The body starts at 6 since the mark was put before head. All of it goes but its last 7
    // characters, which are 199999 and a break.
    buffer.remove(6, body.size() - 7);
    // The full comparison waits until the text is down to 18 units, because it visits every
    // position and line.
    const QString wrong = mismatch(buffer, u"!head\n199999\ntail!");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// The buffer needs no window system, so this macro creates only a QCoreApplication and the test
// can run without a display.
QTEST_GUILESS_MAIN(tst_TextBuffer)
#include "tst_TextBuffer.moc"
