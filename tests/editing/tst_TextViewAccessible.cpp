/*
 * Exercises the accessible text interface of a TextView: for an offset and a boundary type it must
 * give the range of the unit at, before or after that offset, plus the text in that range. Tests
 * put a string into the view's document, fetch the interface, ask, and compare ranges in UTF-16
 * code units with exclusive ends. Some tests use fixed tables, one sweeps offsets and checks
 * general rules, and one takes QPlainTextEdit as its reference. A view and document are built
 * before each test run and shared through members, so a test must set its text before asking.
 */
#include "TextUnits.h"
#include "TextView.h"
#include "TextViewAccessible.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Taken from the code under test rather than repeated as a number, so the long-unit expectations
// move along if the limit changes.
constexpr qsizetype Reach = TextUnits::Reach;

// The numeric values show up in failure messages: 0 is At, 1 is Before, 2 is After.
enum class Question { At, Before, After };

// Turns the question into a plain value, so that data rows can carry it and loops can run over it.
// The chosen call writes the range through start and end, and its text is returned.
QString ask(QAccessibleTextInterface *text, Question question, int offset, QAccessible::TextBoundaryType type,
            int *start, int *end)
{
    switch (question) {
    case Question::At:
        return text->textAtOffset(offset, type, start, end);
    case Question::Before:
        return text->textBeforeOffset(offset, type, start, end);
    case Question::After:
        return text->textAfterOffset(offset, type, start, end);
    }
    // Reached only by a value outside the enumerators; start and end then keep what the caller put
    // there.
    return QString();
}

// Two headings, a blank line and two sentences, with kana, kanji and brackets.
const QString japanese = u"「日本語」を書く。次の文です。\n\n# 見出し: x\nabc def"_s;

}

// Qt Test pairs each test slot with the slot of the same name ending in _data, and calls init()
// and cleanup() around each data row, so no row sees the text or view of another.
class tst_TextViewAccessible : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void everyOffsetAnswers_data();
    void everyOffsetAnswers();
    void longUnitsComeInPieces_data();
    void longUnitsComeInPieces();
    void charactersAsQPlainTextEditGivesThem_data();
    void charactersAsQPlainTextEditGivesThem();
    void aHugeRangeComesAsItsStart();

private:
    // Usable only between init() and cleanup(), as the lookup needs a living view. The interface
    // belongs to Qt's accessibility framework, so callers must not delete it or keep it beyond the
    // view.
    QAccessibleTextInterface *textInterface() const
    {
        return QAccessible::queryAccessibleInterface(m_view)->textInterface();
    }

    std::unique_ptr<TextDocument> m_document;
    // Has no parent widget, so cleanup() has to delete it. The view is built on m_document and
    // must go first: the document stays until the next init() replaces it.
    TextView *m_view = nullptr;
};

void tst_TextViewAccessible::init()
{
    m_document = std::make_unique<TextDocument>();
    m_view = new TextView(*m_document);
    // Comes before show() and before a test asks for the interface.
    TextViewAccessible::follow(m_view);
    m_view->resize(400, 300);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void tst_TextViewAccessible::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

// Expected ranges count UTF-16 units. In the shared Japanese text the first sentence is 0 to 9,
// the second 9 to 15, the breaks sit at 15, 16 and 25, the heading is 17 to 25, "abc def" is 26 to
// 33, and the length is 33. Changing that string shifts nearly all of these numbers.
void tst_TextViewAccessible::answers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QAccessible::TextBoundaryType>("type");
    QTest::addColumn<Question>("question");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    using enum Question;
    constexpr auto Char = QAccessible::CharBoundary;
    constexpr auto Word = QAccessible::WordBoundary;
    constexpr auto Sentence = QAccessible::SentenceBoundary;
    constexpr auto Line = QAccessible::LineBoundary;
    const QString &j = japanese;

    QTest::newRow("char at 0") << j << Char << At << 0 << 0 << 1;
    QTest::newRow("char before 0") << j << Char << Before << 0 << 0 << 0;
    QTest::newRow("char after 0") << j << Char << After << 0 << 1 << 2;
    QTest::newRow("char at a line break") << j << Char << At << 15 << 15 << 16;
    // The offset equal to the length is a valid place with nothing in it, so the range is empty,
    // not -1.
    QTest::newRow("char at the end") << j << Char << At << 33 << 33 << 33;
    QTest::newRow("char before the end") << j << Char << Before << 33 << 32 << 33;
    QTest::newRow("char after the last") << j << Char << After << 32 << 33 << 33;

    QTest::newRow("word at the opening bracket") << j << Word << At << 0 << 0 << 1;
    QTest::newRow("word after the bracket") << j << Word << After << 0 << 1 << 4;
    QTest::newRow("word inside kanji") << j << Word << At << 2 << 1 << 4;
    QTest::newRow("word before a particle") << j << Word << Before << 5 << 4 << 5;
    QTest::newRow("word at an okurigana verb") << j << Word << At << 7 << 6 << 8;
    // A blank line counts as an empty word: 16 to 16 leaves out the break at 16. Stepping back
    // from 17 therefore stops there too, rather than at the full stop at 14.
    QTest::newRow("word on a blank line") << j << Word << At << 16 << 16 << 16;
    QTest::newRow("word after a blank line") << j << Word << After << 16 << 17 << 18;
    QTest::newRow("word before a heading") << j << Word << Before << 17 << 16 << 16;
    QTest::newRow("word at the end") << j << Word << At << 33 << 30 << 33;
    // The word at 33 is "def", 30 to 33. The one before is "abc", 26 to 29, so the blank at 29
    // belongs to neither range.
    QTest::newRow("word before the end") << j << Word << Before << 33 << 26 << 29;
    QTest::newRow("word after the end") << j << Word << After << 33 << 33 << 33;
    // The blanks sit at 2 to 4. Offset 3 answers with "ab", whose range stops at 2 and so does not
    // contain the offset asked about.
    QTest::newRow("blank after a word is the word's") << u"ab   cd"_s << Word << At << 3 << 0 << 2;
    QTest::newRow("word after the blank") << u"ab   cd"_s << Word << After << 3 << 5 << 7;

    QTest::newRow("sentence at 0") << j << Sentence << At << 0 << 0 << 9;
    QTest::newRow("sentence before 0") << j << Sentence << Before << 0 << 0 << 0;
    QTest::newRow("sentence after the first") << j << Sentence << After << 0 << 9 << 15;
    QTest::newRow("sentence in the middle") << j << Sentence << At << 12 << 9 << 15;
    QTest::newRow("sentence before the second") << j << Sentence << Before << 9 << 0 << 9;
    QTest::newRow("sentence at the end") << j << Sentence << At << 33 << 26 << 33;
    QTest::newRow("sentence after the end") << j << Sentence << After << 33 << 33 << 33;
    // "Hello world. " takes 0 to 13, "This is it." ends at 24, and its two blanks carry the range
    // on to 26.
    QTest::newRow("latin sentences keep their blanks") << u"Hello world. This is it.  Next"_s << Sentence << At << 14
                                                       << 13 << 26;

    // A line includes its break, so 0 to 16 takes in the one at 15. A paragraph leaves it out, as
    // the heading shows with 17 to 25.
    QTest::newRow("line at 0 with its break") << j << Line << At << 0 << 0 << 16;
    QTest::newRow("line before 0") << j << Line << Before << 0 << 0 << 0;
    QTest::newRow("line after the first") << j << Line << After << 0 << 16 << 17;
    QTest::newRow("line before the last") << j << Line << Before << 26 << 17 << 26;
    QTest::newRow("line at the end") << j << Line << At << 33 << 26 << 33;
    QTest::newRow("line after the end") << j << Line << After << 33 << 33 << 33;
    QTest::newRow("empty line after a final break") << u"ab\n"_s << Line << At << 3 << 3 << 3;
    QTest::newRow("paragraph is the line without its break") << j << QAccessible::ParagraphBoundary << At << 20 << 17 << 25;
    QTest::newRow("paragraph at its break") << j << QAccessible::ParagraphBoundary << At << 25 << 17 << 25;
    QTest::newRow("paragraph after, over the break") << j << QAccessible::ParagraphBoundary << After << 20 << 26 << 33;
    QTest::newRow("paragraph before a blank one") << j << QAccessible::ParagraphBoundary << Before << 17 << 16 << 16;

    // Each of these once hung the editor for good in Qt's generic answer.
    QTest::newRow("word at the end of two words") << u"abc def"_s << Word << At << 7 << 4 << 7;
    QTest::newRow("sentence at the end") << u"abc def"_s << Sentence << At << 7 << 0 << 7;
    QTest::newRow("word before a bracket") << u"「引用」"_s << Word << At << 0 << 0 << 1;
    QTest::newRow("word before a hash") << u"# 見出し"_s << Word << At << 0 << 0 << 1;
    QTest::newRow("word before a colon") << u":key"_s << Word << At << 0 << 0 << 1;
    QTest::newRow("word on a leading blank line") << u"\nab"_s << Word << At << 0 << 0 << 0;
    // The flag is two regional indicators of two units each, so one symbol spans 0 to 4.
    QTest::newRow("word before a flag") << u"🇯🇵 x"_s << Word << At << 0 << 0 << 4;
    QTest::newRow("word before a surrogate kanji") << u"𠮟る"_s << Word << At << 0 << 0 << 2;

    // An offset of -1 is read as 3, the length, while -2 and anything beyond the length give -1
    // for both ends.
    QTest::newRow("-1 stands for the length") << u"abc"_s << Char << At << -1 << 3 << 3;
    QTest::newRow("past the end") << u"abc"_s << Char << At << 4 << -1 << -1;
    QTest::newRow("negative") << u"abc"_s << Word << Before << -2 << -1 << -1;
}

void tst_TextViewAccessible::answers()
{
    QFETCH(QString, text);
    QFETCH(QAccessible::TextBoundaryType, type);
    QFETCH(Question, question);
    QFETCH(int, offset);
    QFETCH(int, start);
    QFETCH(int, end);

    m_view->document().setText(text);
    // -2 is no valid answer, so a call that leaves the range unwritten cannot pass for the -1 of a
    // refused offset.
    int gotStart = -2;
    int gotEnd = -2;
    const QString got = ask(textInterface(), question, offset, type, &gotStart, &gotEnd);
    QCOMPARE(gotStart, start);
    QCOMPARE(gotEnd, end);
    QCOMPARE(got, start < 0 ? QString() : text.mid(start, end - start));
}

void tst_TextViewAccessible::everyOffsetAnswers_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("japanese") << japanese;
    QTest::newRow("empty") << QString();
    QTest::newRow("breaks only") << u"\n\n"_s;
    QTest::newRow("blanks and tabs") << u"  a \t\t b  \n\t"_s;
    // Accents, flags, joined emoji, a Hangul syllable with a trailing consonant and a surrogate
    // pair all take several units, so the sweep also asks from the middle of a character.
    QTest::newRow("clusters") << u"e\u0301🇯🇵🇫🇷👨\u200D👩\u200D👧\n\uAC00\u11A8𠮟。"_s;
    QTest::newRow("separators") << u"a\u2028b\u2029c. D"_s;
}

// Whatever the offset and the kind, an answer comes, lies in the text and
// says what it holds; the question before lies before the offset and the
// question after beyond it.
void tst_TextViewAccessible::everyOffsetAnswers()
{
    QFETCH(QString, text);
    m_view->document().setText(text);
    QAccessibleTextInterface *accessible = textInterface();
    const int length = int(text.size());
    for (const auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                            QAccessible::LineBoundary, QAccessible::ParagraphBoundary, QAccessible::NoBoundary}) {
        for (const Question question : {Question::At, Question::Before, Question::After}) {
            // Runs past both ends on purpose: -3, -2, length + 1 and length + 2 must be refused,
            // while -1 and the length itself must be answered.
            for (int offset = -3; offset <= length + 2; ++offset) {
                // Names the failing case by numbers: "1 0 at 3" is a word, asked At, offset 3.
                const QByteArray where = QByteArray::number(type) + " " + QByteArray::number(int(question)) + " at "
                    + QByteArray::number(offset);
                int start = -2;
                int end = -2;
                const QString got = ask(accessible, question, offset, type, &start, &end);
                if (offset < -1 || offset > length) {
                    QVERIFY2(start == -1 && end == -1 && got.isEmpty(), where);
                    continue;
                }
                const int at = offset == -1 ? length : offset;
                QVERIFY2(0 <= start && start <= end && end <= length, where);
                QVERIFY2(got == text.mid(start, end - start), where);
                // NoBoundary has no units to order around the offset, so only the range and text
                // checks above apply to it.
                if (type == QAccessible::NoBoundary)
                    continue;
                if (question == Question::At)
                    QVERIFY2(start <= at, where);
                else if (question == Question::Before)
                    QVERIFY2(end <= at, where);
                else
                    QVERIFY2(start >= at || end == length, where);
            }
        }
    }
}

void tst_TextViewAccessible::longUnitsComeInPieces_data()
{
    QTest::addColumn<QAccessible::TextBoundaryType>("type");
    QTest::newRow("line") << QAccessible::LineBoundary;
    QTest::newRow("paragraph") << QAccessible::ParagraphBoundary;
    QTest::newRow("sentence") << QAccessible::SentenceBoundary;
    QTest::newRow("word") << QAccessible::WordBoundary;
}

// A line of one word longer than twice the reach comes in three pieces cut at
// multiples of the reach; reading on from piece to piece covers it exactly.
void tst_TextViewAccessible::longUnitsComeInPieces()
{
    QFETCH(QAccessible::TextBoundaryType, type);
    const int longLength = int(2 * Reach + 100);
    // Only the line type counts the break at longLength, which makes its last piece one longer.
    const int lastEnd = type == QAccessible::LineBoundary ? longLength + 1 : longLength;
    m_view->document().setText(QString(longLength, u'x') + u"\nend"_s);
    QAccessibleTextInterface *accessible = textInterface();

    int start = -1;
    int end = -1;
    // Offsets inside a piece give the whole piece: Reach + 5 lies in the second one, and the piece
    // before 2 * Reach + 50 is that same one.
    accessible->textAtOffset(int(Reach + 5), type, &start, &end);
    QCOMPARE(start, int(Reach));
    QCOMPARE(end, int(2 * Reach));
    accessible->textBeforeOffset(int(2 * Reach + 50), type, &start, &end);
    QCOMPARE(start, int(Reach));
    QCOMPARE(end, int(2 * Reach));

    QList<std::pair<int, int>> pieces;
    accessible->textAtOffset(0, type, &start, &end);
    // The cap of ten keeps a wrong answer that never moves forward from looping endlessly; the
    // comparison of the pieces then fails.
    while (start < longLength && pieces.size() < 10) {
        pieces.append({start, end});
        // start is passed by value as the offset before the call overwrites it, so each answer
        // feeds the next question.
        accessible->textAfterOffset(start, type, &start, &end);
    }
    const QList<std::pair<int, int>> expected{{0, int(Reach)}, {int(Reach), int(2 * Reach)}, {int(2 * Reach), lastEnd}};
    QCOMPARE(pieces, expected);
    // The step after the last piece skips the break at longLength and lands on "end", three
    // characters long.
    QCOMPARE(start, longLength + 1);
    QCOMPARE(end, longLength + 4);
}

void tst_TextViewAccessible::charactersAsQPlainTextEditGivesThem_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("latin") << u"ab\ncd"_s;
    QTest::newRow("clusters") << u"e\u0301🇯🇵🇫🇷👨\u200D👩\u200D👧"_s;
    QTest::newRow("hangul and a surrogate kanji") << u"\uAC00\u11A8𠮟\n"_s;
}

// The reference for what a screen reader gets: character answers at each
// character's start and at the end of the text are QPlainTextEdit's.
void tst_TextViewAccessible::charactersAsQPlainTextEditGivesThem()
{
    QFETCH(QString, text);
    m_view->document().setText(text);
    QPlainTextEdit reference;
    reference.setPlainText(text);
    QAccessibleTextInterface *ours = textInterface();
    QAccessibleTextInterface *theirs = QAccessible::queryAccessibleInterface(&reference)->textInterface();

    for (int offset = 0; offset <= text.size(); ++offset) {
        int start = -1;
        int end = -1;
        ours->textAtOffset(offset, QAccessible::CharBoundary, &start, &end);
        // Skips offsets inside a character: in "e" with a combining accent, offset 1 answers with
        // start 0. The end of the text stays in, since its empty range starts at the offset.
        if (start != offset)
            continue;
        for (const Question question : {Question::At, Question::After}) {
            int ourStart = -1;
            int ourEnd = -1;
            int theirStart = -1;
            int theirEnd = -1;
            const QString ourText = ask(ours, question, offset, QAccessible::CharBoundary, &ourStart, &ourEnd);
            const QString theirText = ask(theirs, question, offset, QAccessible::CharBoundary, &theirStart, &theirEnd);
            const QByteArray where = "question " + QByteArray::number(int(question)) + " at " + QByteArray::number(offset);
            QVERIFY2(ourStart == theirStart && ourEnd == theirEnd && ourText == theirText, where);
        }
    }
}

// Everything of a huge text, asked at once, once built strings of gigabytes.
void tst_TextViewAccessible::aHugeRangeComesAsItsStart()
{
    const QString text = QString(3 << 20, u'x');
    m_view->document().setText(text);
    QCOMPARE(textInterface()->characterCount(), text.size());
    // The text has 3 * 1048576 characters, yet one request returns at most the first 1048576.
    // characterCount() still reports the full length.
    QCOMPARE(textInterface()->text(0, int(text.size())).size(), qsizetype(1) << 20);
    // A small range is not cut, and its end is exclusive: 10 to 20 gives ten characters.
    QCOMPARE(textInterface()->text(10, 20), u"xxxxxxxxxx"_s);
}

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included here, after
// the class is complete.
QTEST_MAIN(tst_TextViewAccessible)
#include "tst_TextViewAccessible.moc"
