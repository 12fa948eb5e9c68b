#include "TextDocument.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Runs one editing action on the document, as the view and the text area do:
// "type:text", "return", "bs", "del", "ctrl-bs", "move:N", "select:A:P",
// "paste:text", "ime:text", "cut", "undo".
void run(TextDocument &document, const QString &action)
{
    const QString verb = action.section(u':', 0, 0);
    const QString argument = action.section(u':', 1);
    if (verb == u"type") {
        for (const char32_t character : argument.toUcs4())
            document.type(QString::fromUcs4(&character, 1));
    } else if (verb == u"return") {
        document.insertLineBreak();
    } else if (verb == u"bs") {
        document.deleteBackward();
    } else if (verb == u"del") {
        document.deleteForward();
    } else if (verb == u"ctrl-bs") {
        document.deleteWordBackward();
    } else if (verb == u"move") {
        document.setSelection(argument.toLongLong(), argument.toLongLong());
    } else if (verb == u"select") {
        document.setSelection(argument.section(u':', 0, 0).toLongLong(), argument.section(u':', 1).toLongLong());
    } else if (verb == u"paste") {
        document.insert(argument);
    } else if (verb == u"ime") {
        document.commitInput(argument);
    } else if (verb == u"cut") {
        document.deleteSelection();
    } else if (verb == u"undo") {
        document.undo();
    } else {
        QFAIL(qPrintable(u"unknown action "_s + action));
    }
}

// Keeps its own copy of the text up to date from the change notices alone,
// and checks that the caret a notice sees already lies in the changed text.
struct NoticeFollower
{
    // The connection captures this and the document by reference, so a follower must stay at its
    // address, and the document must send no notice once the follower is gone.
    explicit NoticeFollower(TextDocument &document)
    {
        QObject::connect(&document, &TextDocument::changed, [this, &document](const TextChange &change) {
            // A reset is answered by copying the whole buffer. It is neither checked nor counted,
            // so `notices` counts the differences alone.
            if (change.reset) {
                text = document.buffer().toString();
                return;
            }
            ++notices;
            const QString removed = change.removedText();
            const QString inserted = change.insertedText();
            if (text.mid(change.position, change.removedLength) != removed || removed.size() != change.removedLength
                || inserted.size() != change.insertedLength
                || change.line != text.left(change.position).count(u'\n')
                || change.removedBreaks != removed.count(u'\n') || change.insertedBreaks != inserted.count(u'\n')
                || document.position() > document.length() || document.anchor() > document.length())
                wrong = true;
            text.replace(change.position, change.removedLength, inserted);
        });
    }
    QString text;
    int notices = 0;
    // Stays true after the first mismatch. The tests read it after their edits, since a slot run
    // by the signal cannot return from the test function.
    bool wrong = false;
};

}

class tst_TextDocument : public QObject
{
    Q_OBJECT

private slots:
    void oneUndoRevertsOneStep_data();
    void oneUndoRevertsOneStep();
    void emptyHistoryUndoesNothing();
    void everyChangeIsToldOnce();
    void aKeptResetKeepsTheOldText();
    void randomEditsUndoToTheStart_data();
    void randomEditsUndoToTheStart();
    void undoOfDeletingEverythingTakesEdits();
    void moves_data();
    void moves();
    void textComesInWithTheDocumentsLineBreaks_data();
    void textComesInWithTheDocumentsLineBreaks();
    void inputMethodReplacesItsRange_data();
    void inputMethodReplacesItsRange();
    void transactionIsOneStepAndOneNotice();
};

// The text, anchor and caret columns hold the state after a single undo; "steps" counts all undos
// until the history is empty, that first one included.
void tst_TextDocument::oneUndoRevertsOneStep_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("afterUndo");
    QTest::addColumn<qsizetype>("anchorAfterUndo");
    QTest::addColumn<qsizetype>("caretAfterUndo");
    QTest::addColumn<int>("steps");

    // QFETCH needs the stored type to match the column's exactly. The parameters turn plain
    // literals into qsizetype and QString, so the rows need no casts.
    const auto row = [](const char *name, const QString &initial, qsizetype caret, const QStringList &actions,
                        const QString &afterUndo, qsizetype anchor, qsizetype position, int steps) {
        QTest::newRow(name) << initial << caret << actions << afterUndo << anchor << position << steps;
    };
    row("typing is one step", u""_s, 0, {u"type:hello world"_s}, u""_s, 0, 0, 1);
    row("a caret move starts a new step", u""_s, 0, {u"type:ab"_s, u"move:0"_s, u"type:xy"_s}, u"ab"_s, 0, 0, 2);
    // Typing "ab" already leaves the caret at 2, so move:2 changes nothing and must still end the
    // run.
    row("moving back to the same place still splits", u""_s, 0, {u"type:ab"_s, u"move:2"_s, u"type:c"_s},
        u"ab"_s, 2, 2, 2);
    // The run's end is where the caret came back to, so only the moves can end the run.
    row("moving away and back splits", u""_s, 0, {u"type:ab"_s, u"move:0"_s, u"move:2"_s, u"type:c"_s},
        u"ab"_s, 2, 2, 2);
    row("backspaces are one step", u"abcdef"_s, 6, {u"bs"_s, u"bs"_s, u"bs"_s}, u"abcdef"_s, 6, 6, 1);
    // Removes "b", the break and "c", leaving "ad" with the caret still at 1. A line break inside
    // the run does not split it.
    row("deletes are one step", u"ab\ncd"_s, 1, {u"del"_s, u"del"_s, u"del"_s}, u"ab\ncd"_s, 1, 1, 1);
    row("typing then backspace", u""_s, 0, {u"type:abc"_s, u"bs"_s}, u"abc"_s, 3, 3, 2);
    row("backspace then typing", u"abc"_s, 3, {u"bs"_s, u"type:x"_s}, u"ab"_s, 2, 2, 2);
    // Backspace leaves "acd" with the caret at 1, and delete then removes "c" at that same place.
    // Position alone would join the two; the direction has to keep them apart.
    row("backspace then delete", u"abcd"_s, 2, {u"bs"_s, u"del"_s}, u"acd"_s, 1, 1, 2);
    row("a caret move splits backspaces", u"abcdef"_s, 6, {u"bs"_s, u"move:2"_s, u"bs"_s}, u"abcde"_s, 2, 2, 2);
    row("each paste is a step", u""_s, 0, {u"paste:ab"_s, u"paste:c\nd"_s}, u"ab"_s, 2, 2, 2);
    // The undo has to bring back the direction of the selection too: anchor 4, caret 1.
    row("paste over a backward selection", u"abcdef"_s, 0, {u"select:4:1"_s, u"paste:X\nY"_s}, u"abcdef"_s, 4, 1, 1);
    row("cut across a break", u"ab\ncd"_s, 0, {u"select:1:4"_s, u"cut"_s}, u"ab\ncd"_s, 1, 4, 1);
    // The selection's removal leaves "cde" with the caret at 0, where the last backspace finds
    // nothing to remove. It adds no step, hence 2 and not 3.
    row("backspace on a selection is its own step", u"abcdef"_s, 6, {u"bs"_s, u"select:0:2"_s, u"bs"_s, u"bs"_s},
        u"abcde"_s, 0, 2, 2);
    row("an input-method commit is one step", u""_s, 0, {u"type:a"_s, u"ime:日本語"_s, u"type:b"_s}, u"a日本語"_s, 4, 4, 3);
    // The first letter replaces "bc" and the next two join it, so one undo brings back both the
    // text and the selection from 1 to 3.
    row("typing over a selection goes on as one step", u"abcdef"_s, 0, {u"select:1:3"_s, u"type:xyz"_s},
        u"abcdef"_s, 1, 3, 1);
    // "a😀" is three UTF-16 units, so the caret returns to 3; the first backspace takes both halves
    // of the pair.
    row("surrogate pairs", u""_s, 0, {u"type:a😀"_s, u"bs"_s, u"bs"_s}, u"a😀"_s, 3, 3, 2);
    // The first delete is undone, and the second must start a step of its own. Two remain: typing
    // "x" and the second delete.
    row("an undo ends the run", u"abc"_s, 0, {u"type:x"_s, u"move:1"_s, u"del"_s, u"undo"_s, u"del"_s}, u"xabc"_s, 1, 1, 2);
    row("each line break is a step", u"ab"_s, 1, {u"return"_s, u"return"_s}, u"a\nb"_s, 2, 2, 2);
    row("typing after a break is a new step", u""_s, 0, {u"type:x"_s, u"return"_s, u"type:y"_s}, u"x\n"_s, 2, 2, 3);
    row("ctrl+backspace is one step", u"hello world"_s, 11, {u"ctrl-bs"_s}, u"hello world"_s, 11, 11, 1);
}

void tst_TextDocument::oneUndoRevertsOneStep()
{
    QFETCH(QString, initial);
    QFETCH(qsizetype, caret);
    QFETCH(QStringList, actions);
    QFETCH(QString, afterUndo);
    QFETCH(qsizetype, anchorAfterUndo);
    QFETCH(qsizetype, caretAfterUndo);
    QFETCH(int, steps);

    TextDocument document;
    document.setText(initial);
    document.setSelection(caret, caret);
    for (const QString &action : actions)
        run(document, action);

    document.undo();
    QCOMPARE(document.buffer().toString(), afterUndo);
    QCOMPARE(document.anchor(), anchorAfterUndo);
    QCOMPARE(document.position(), caretAfterUndo);

    // The undo checked above is the first step. The loop then relies on canUndo() turning false
    // once the history is used up.
    int undone = 1;
    while (document.canUndo()) {
        document.undo();
        ++undone;
    }
    QCOMPARE(undone, steps);
    QCOMPARE(document.buffer().toString(), initial);
    // Asked for separately, as the right text does not prove the right line count: "ab\ncd" has
    // one break and so two lines.
    QCOMPARE(document.buffer().lineCount(), initial.count(u'\n') + 1);
}

void tst_TextDocument::emptyHistoryUndoesNothing()
{
    TextDocument document;
    document.setText(u"abc"_s);
    // Set up after setText(), so that its notice is not counted.
    QSignalSpy changes(&document, &TextDocument::changed);
    document.undo();
    QCOMPARE(changes.count(), 0);
    QCOMPARE(document.buffer().toString(), u"abc"_s);

    // Edits that change nothing leave no step.
    document.setSelection(3, 3);
    document.insert(QString());
    document.deleteForward();
    document.setSelection(0, 0);
    document.deleteBackward();
    QVERIFY(!document.canUndo());
    QCOMPARE(changes.count(), 0);

    // Gives the history a step and moves the caret to 1; without this the checks after setText()
    // would hold even if it cleared neither.
    document.insert(u"x"_s);
    document.setText(u"new"_s);
    QVERIFY(!document.canUndo());
    QCOMPARE(document.position(), 0);
}

// Whatever changes the text, undo included, tells exactly what changed: a
// follower that knows the text only from the notices keeps up with it.
// A listener that keeps the notice past its delivery (a queued connection
// does) still reads the text that was replaced.
void tst_TextDocument::aKeptResetKeepsTheOldText()
{
    TextDocument document;
    document.setText(u"old\ntext"_s);
    std::vector<TextChange> kept;
    QObject::connect(&document, &TextDocument::changed, [&kept](const TextChange &change) { kept.push_back(change); });
    document.setText(u"new"_s);
    document.setText(QString());
    QCOMPARE(kept.size(), size_t(2));
    QVERIFY(kept[0].reset && kept[0].replaced != nullptr);
    QCOMPARE(kept[0].replaced->toString(), u"old\ntext"_s);
    QCOMPARE(kept[1].replaced->toString(), u"new"_s);
}

// Whatever changes the text, undo included, tells exactly what changed: a
// follower that knows the text only from the notices keeps up with it.
void tst_TextDocument::everyChangeIsToldOnce()
{
    TextDocument document;
    NoticeFollower follower(document);
    document.setText(u"one\ntwo\nthree"_s);
    QRandomGenerator random(11);
    // Undo stands twice among the ten actions, so about a fifth of them go back through the
    // history.
    const QString actions[] = {u"type:a"_s, u"return"_s, u"bs"_s, u"del"_s, u"ctrl-bs"_s, u"paste:x\ny\n"_s,
                               u"ime:日本"_s, u"cut"_s, u"undo"_s, u"undo"_s};
    for (int i = 0; i < 3000; ++i) {
        if (random.bounded(4) == 0) {
            const qsizetype length = document.length();
            // bounded() leaves out its upper limit, so the + 1 lets both ends reach the end of the
            // text. They are drawn separately, which gives forward, backward and empty selections.
            document.setSelection(random.bounded(int(length) + 1), random.bounded(int(length) + 1));
        }
        run(document, actions[random.bounded(int(std::size(actions)))]);
        if (follower.wrong || follower.text != document.buffer().toString())
            QFAIL(qPrintable(u"after %1 actions the notices no longer tell the text"_s.arg(i + 1)));
    }
    // Some actions change nothing, such as an undo with an empty history. This makes sure that
    // enough real changes were followed for the test to mean something.
    QVERIFY(follower.notices > 1000);
}

// The undo of deleting all of a text makes the removed bytes the store
// again: it must take edits at both ends, and tell the text it gave back.
void tst_TextDocument::undoOfDeletingEverythingTakesEdits()
{
    const QString text = u"line 😀 字\n"_s.repeated(5000);
    TextDocument document;
    NoticeFollower follower(document);
    document.setText(text);
    document.selectAll();
    document.deleteSelection();
    document.undo();
    QCOMPARE(document.buffer().toString(), text);
    document.setSelection(document.length(), document.length());
    document.type(u"end"_s);
    document.setSelection(0, 0);
    document.type(u"start"_s);
    QCOMPARE(document.buffer().toString(), u"start"_s + text + u"end"_s);
    QCOMPARE(document.buffer().lineCount(), text.count(u'\n') + 1);
    QVERIFY(!follower.wrong);
    QCOMPARE(follower.text, document.buffer().toString());
}

void tst_TextDocument::randomEditsUndoToTheStart_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("moveBetweenEdits");

    // Here edits may merge into steps of unknown number, so only the text at the end of all undos
    // can be checked. The second row keeps edits apart and checks the text after each undo.
    QTest::newRow("runs and groups") << 7u << false;
    QTest::newRow("a move after every edit") << 8u << true;
}

void tst_TextDocument::randomEditsUndoToTheStart()
{
    QFETCH(quint32, seed);
    QFETCH(bool, moveBetweenEdits);

    QRandomGenerator random(seed);
    // The order matters: typing draws from the first two only, while inserting and committing draw
    // from all five.
    const QString pieces[] = {u"a"_s, u"字"_s, u"😀"_s, u"x\ny"_s, u"e\u0301"_s};
    const QString initial = u"first\nsecond\n😀\n"_s;
    TextDocument document;
    document.setText(initial);
    QStringList before;  // the text before each step, when every edit is one
    int edits = 0;

    for (int i = 0; i < 2000; ++i) {
        const QString text = document.buffer().toString();
        const int roll = random.bounded(100);
        // With a move after every edit, every step changes the text: nothing
        // replaces a selection or a character with the same text.
        if (roll < 10) {
            // Without moves between edits, rolls 0 to 2 pick a selection and 3 to 9 a bare caret.
            // All ten are also below 35, so the edit that follows is typing, which replaces any
            // selection.
            const qsizetype at = random.bounded(int(document.length()) + 1);
            document.setSelection(roll < 3 && !moveBetweenEdits ? random.bounded(int(document.length()) + 1) : at, at);
        }
        if (roll < 35)
            document.type(pieces[random.bounded(2)]);
        else if (roll < 50)
            document.deleteBackward();
        else if (roll < 60)
            document.deleteForward();
        else if (roll < 70)
            document.insertLineBreak();
        else if (roll < 85)
            document.insert(pieces[random.bounded(int(std::size(pieces)))]);
        else
            document.commitInput(pieces[random.bounded(int(std::size(pieces)))], -1,
                                 moveBetweenEdits ? 0 : random.bounded(3));
        // Setting the caret where it already stands ends the run, so the next edit cannot join the
        // last one.
        if (moveBetweenEdits)
            document.setSelection(document.position(), document.position());
        // Edits without effect, such as a backspace at the start, must leave no step and are
        // therefore not counted.
        if (document.buffer().toString() != text) {
            ++edits;
            before.append(text);
        }
    }

    int undone = 0;
    while (document.canUndo()) {
        document.undo();
        ++undone;
        // The texts come back in reverse order: the last one saved is what the first undo must
        // show.
        if (moveBetweenEdits)
            QCOMPARE(document.buffer().toString(), before.takeLast());
    }
    QCOMPARE(document.buffer().toString(), initial);
    QCOMPARE(document.buffer().lineCount(), initial.count(u'\n') + 1);
    if (moveBetweenEdits)
        QCOMPARE(undone, edits);
}

void tst_TextDocument::moves_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("move");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<QList<qsizetype>>("expected");  // each step's result; wordAt: start and end

    using Steps = QList<qsizetype>;
    const QString longWord(5000, u'x');
    // Offsets are UTF-16 units: "a" ends at 1, the pair at 3, "e" with its combining mark at 5 and
    // "b" at 6.
    QTest::newRow("next grapheme over a pair and a mark") << u"a😀e\u0301b"_s << u"nextGrapheme"_s << qsizetype(0)
                                                          << Steps{1, 3, 5, 6};
    QTest::newRow("previous grapheme over them") << u"a😀e\u0301b"_s << u"previousGrapheme"_s << qsizetype(6)
                                                 << Steps{5, 3, 1, 0};
    // Three pairs and two joiners make 8 units, so the step from 1 lands on 9.
    QTest::newRow("a family emoji is one grapheme") << u"x👨\u200D👩\u200D👧y"_s << u"nextGrapheme"_s << qsizetype(1)
                                                    << Steps{9, 10};
    // Each flag is two regional indicators of two units each, so the stops are 4 and 8, with none
    // inside a flag.
    QTest::newRow("flags pair up") << u"🇯🇵🇫🇷"_s << u"nextGrapheme"_s << qsizetype(0) << Steps{4, 8};
    QTest::newRow("a cluster longer than the window") << u"a"_s + QString(3000, QChar(0x0301)) + u"b"_s
                                                      << u"nextGrapheme"_s << qsizetype(0) << Steps{3001, 3002};
    QTest::newRow("graphemes step over a line break") << u"ab\ncd"_s << u"nextGrapheme"_s << qsizetype(1)
                                                      << Steps{2, 3, 4};
    // The comma and its blank form a stop of their own, from 11 to 13, between "world" and "foo".
    QTest::newRow("words skip the blanks after them") << u"hello world, foo"_s << u"nextWord"_s << qsizetype(0)
                                                      << Steps{6, 11, 13, 16};
    QTest::newRow("previous words") << u"hello world, foo"_s << u"previousWord"_s << qsizetype(16)
                                    << Steps{13, 11, 6, 0};
    QTest::newRow("japanese words") << u"日本語の文章を書く"_s << u"nextWord"_s << qsizetype(0) << Steps{3, 4, 6, 7, 9};
    QTest::newRow("japanese words backwards") << u"日本語の文章を書く"_s << u"previousWord"_s << qsizetype(9)
                                              << Steps{7, 6, 4, 3, 0};
    // The katakana run is not cut into single characters, yet its two words still part at 4.
    QTest::newRow("katakana stays together") << u"カタカナテキストです"_s << u"nextWord"_s << qsizetype(0)
                                             << Steps{4, 8, 10};
    // The break is a stop of its own: 2 is the end of the first line, 3 the start of the next.
    QTest::newRow("a word steps over the line break") << u"ab\ncd"_s << u"nextWord"_s << qsizetype(0) << Steps{2, 3, 5};
    QTest::newRow("a word longer than the window") << longWord + u" end"_s << u"nextWord"_s << qsizetype(0)
                                                   << Steps{5001, 5004};
    QTest::newRow("the word at a kanji") << u"日本語の文章"_s << u"wordAt"_s << qsizetype(1) << Steps{0, 3};
    // Position 5 lies after the last character, and still finds the word that ends there.
    QTest::newRow("the word at its end") << u"ab cd"_s << u"wordAt"_s << qsizetype(5) << Steps{3, 5};
}

void tst_TextDocument::moves()
{
    QFETCH(QString, text);
    QFETCH(QString, move);
    QFETCH(qsizetype, from);
    QFETCH(QList<qsizetype>, expected);

    TextDocument document;
    document.setText(text);
    QList<qsizetype> steps;
    if (move == u"wordAt") {
        // Starting from -1, which is no valid position, shows up a result that wordAt() failed to
        // write.
        qsizetype start = -1;
        qsizetype end = -1;
        document.wordAt(from, start, end);
        steps = {start, end};
    } else {
        qsizetype at = from;
        // Each call starts from the last result, so one wrong stop also shifts those after it. Any
        // name not listed here runs previousWord(), so a new move needs its own branch.
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (move == u"nextGrapheme")
                at = document.nextGrapheme(at);
            else if (move == u"previousGrapheme")
                at = document.previousGrapheme(at);
            else if (move == u"nextWord")
                at = document.nextWord(at);
            else
                at = document.previousWord(at);
            steps.append(at);
        }
    }
    QCOMPARE(steps, expected);
}

void tst_TextDocument::textComesInWithTheDocumentsLineBreaks_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("typing") << u"type"_s;
    QTest::newRow("insert") << u"insert"_s;
    QTest::newRow("input-method commit") << u"commit"_s;
}

// Text from anywhere breaks lines only with '\n': CR LF, lone CR and lone LF
// each make one break, and a NUL, which no line can hold, is dropped.
void tst_TextDocument::textComesInWithTheDocumentsLineBreaks()
{
    QFETCH(QString, entry);
    // The final CR has nothing after it and must still become a break, without waiting for an LF.
    const QString incoming = u"a\r\nb\rc\nd"_s + QChar(0) + u"e\r"_s;

    TextDocument document;
    document.setText(u"[]"_s);
    document.setSelection(1, 1);
    if (entry == u"type")
        document.type(incoming);
    else if (entry == u"insert")
        document.insert(incoming);
    else
        document.commitInput(incoming);

    QCOMPARE(document.buffer().toString(), u"[a\nb\nc\nde\n]"_s);
    QCOMPARE(document.buffer().lineCount(), 5);
    // The caret counts the converted text: nine characters after the bracket give 10, though
    // eleven came in.
    QCOMPARE(document.position(), 10);
}

void tst_TextDocument::inputMethodReplacesItsRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("anchor");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<qsizetype>("replacementStart");
    QTest::addColumn<qsizetype>("replacementLength");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qsizetype>("expectedCaret");

    // What a text cursor does with the same commit: the range is relative to
    // the caret, and the caret follows the text it stood before.
    QTest::newRow("at the caret") << u"abcd"_s << qsizetype(3) << qsizetype(3) << u"X"_s << qsizetype(0) << qsizetype(0)
                                  << u"abcXd"_s << qsizetype(4);
    // The range starts at 3 - 2 = 1 and replaces "b". The length stays the same, so the caret
    // stays at 3, before "d".
    QTest::newRow("before the caret") << u"abcd"_s << qsizetype(3) << qsizetype(3) << u"X"_s << qsizetype(-2)
                                      << qsizetype(1) << u"aXcd"_s << qsizetype(3);
    QTest::newRow("inserted before the caret") << u"abcd"_s << qsizetype(3) << qsizetype(3) << u"X"_s << qsizetype(-1)
                                               << qsizetype(0) << u"abXcd"_s << qsizetype(4);
    // The range starts at 4, the end of the text, so there is nothing to replace and "X" is
    // appended behind the caret.
    QTest::newRow("after the caret") << u"abcd"_s << qsizetype(3) << qsizetype(3) << u"X"_s << qsizetype(1)
                                     << qsizetype(1) << u"abcdX"_s << qsizetype(3);
    // The caret stood inside the replaced "cd", so it goes to the end of the new text, 2 + 2 = 4.
    QTest::newRow("across the caret") << u"abcd"_s << qsizetype(3) << qsizetype(3) << u"XY"_s << qsizetype(-1)
                                      << qsizetype(2) << u"abXY"_s << qsizetype(4);
    QTest::newRow("a reconversion that only removes") << u"abcd"_s << qsizetype(3) << qsizetype(3) << QString()
                                                      << qsizetype(-3) << qsizetype(2) << u"cd"_s << qsizetype(1);
    QTest::newRow("a range before the line inserts at its start") << u"ab\ncd"_s << qsizetype(4) << qsizetype(4) << u"X"_s
                                                                 << qsizetype(-4) << qsizetype(2) << u"ab\nXcd"_s
                                                                 << qsizetype(5);
    // The range asked for runs from -1 to 8 and is cut to the caret's line, 3 to 5, so both breaks
    // stay.
    QTest::newRow("kept within the caret's line") << u"ab\ncd\nef"_s << qsizetype(4) << qsizetype(4) << u"X"_s
                                                  << qsizetype(-5) << qsizetype(9) << u"ab\nX\nef"_s << qsizetype(4);
    // The selection goes first, leaving "adef" with the caret at 1; the range counts from there,
    // so it starts at 2 and replaces "e".
    QTest::newRow("after a selection goes") << u"abcdef"_s << qsizetype(1) << qsizetype(3) << u"X"_s << qsizetype(1)
                                            << qsizetype(1) << u"adXf"_s << qsizetype(1);
}

void tst_TextDocument::inputMethodReplacesItsRange()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, anchor);
    QFETCH(qsizetype, caret);
    QFETCH(QString, commit);
    QFETCH(qsizetype, replacementStart);
    QFETCH(qsizetype, replacementLength);

    TextDocument document;
    document.setText(text);
    document.setSelection(anchor, caret);
    document.commitInput(commit, replacementStart, replacementLength);
    QTEST(document.buffer().toString(), "expected");
    QTEST(document.position(), "expectedCaret");
    QVERIFY(!document.hasSelection());

    // Removing the selection and replacing the range must form one step, so a single undo empties
    // the history.
    document.undo();
    QCOMPARE(document.buffer().toString(), text);
    QVERIFY(!document.canUndo());
}

// A compound edit, such as moving text by dragging it: one undo step, and the
// selection told once, at its end.
void tst_TextDocument::transactionIsOneStepAndOneNotice()
{
    TextDocument document;
    NoticeFollower follower(document);
    document.setText(u"one two three"_s);
    document.setSelection(4, 8);
    QSignalSpy selections(&document, &TextDocument::selectionChanged);
    {
        TextDocument::EditTransaction move(document);
        document.deleteSelection();
        document.setSelection(9, 9);
        document.insert(u" two"_s);
        QCOMPARE(selections.count(), 0);
    }
    QCOMPARE(selections.count(), 1);
    QCOMPARE(document.buffer().toString(), u"one three two"_s);
    QCOMPARE(document.position(), 13);
    QVERIFY(!follower.wrong);

    document.undo();
    QCOMPARE(document.buffer().toString(), u"one two three"_s);
    QCOMPARE(document.anchor(), 4);
    QCOMPARE(document.position(), 8);
    QVERIFY(!document.canUndo());
    QCOMPARE(follower.text, document.buffer().toString());
}

// Runs without a GUI application. The .moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_TextDocument)
#include "tst_TextDocument.moc"
