#include "TextBuffer.h"
#include "UndoHistory.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using Kind = UndoHistory::EditKind;
using Selection = UndoHistory::Selection;

namespace {

// Turns key-like actions into history calls the way the text area will.
class Keys
{
public:
    Keys(const QString &text, qsizetype caret)
        : m_selection{caret, caret}
    {
        // Set on the buffer directly, not through the history, so the initial text is no step and
        // undoing stops there.
        buffer.setText(text);
    }

    // Takes "verb" or "verb:argument". "type" makes one history call per code point, so
    // "type:hello world" is eleven calls that the history itself has to merge.
    void run(const QString &action)
    {
        const QString verb = action.section(u':', 0, 0);
        // Keeps everything after the first colon, so "select:4:1" leaves "4:1", which is split
        // again below into anchor 4 and caret 1.
        const QString argument = action.section(u':', 1);
        if (verb == u"type") {
            for (const char32_t character : argument.toUcs4())
                type(QString::fromUcs4(&character, 1));
        } else if (verb == u"bs" || verb == u"del") {
            if (hasSelection())
                removeSelection(Kind::Other);
            else if (verb == u"bs")
                backspace();
            else
                deleteForward();
        } else if (verb == u"move" || verb == u"select") {
            // Breaks the run even if the caret ends up where it was; the history sees only edits
            // and could not notice such a move.
            history.breakGroup();
            const qsizetype anchor = argument.section(u':', 0, 0).toLongLong();
            m_selection = {anchor, verb == u"move" ? anchor : argument.section(u':', 1).toLongLong()};
        } else if (verb == u"paste" || verb == u"ime") {
            // The group joins the removal and the insertion into one step. With nothing selected
            // the removal has length zero and only the insertion counts.
            history.beginGroup();
            removeSelection(Kind::Other);
            insert(argument, Kind::Other);
            history.endGroup();
        } else if (verb == u"cut") {
            removeSelection(Kind::Other);
        } else if (verb == u"undo") {
            // An undo with nothing to revert returns no selection, and the current one then stays.
            if (const std::optional<Selection> restored = history.undo(buffer))
                m_selection = *restored;
        } else if (verb == u"begin") {
            history.beginGroup();
        } else if (verb == u"end") {
            history.endGroup();
        } else {
            QFAIL(qPrintable(u"unknown action "_s + action));
        }
    }

    Selection selection() const { return m_selection; }
    void setSelection(Selection selection) { m_selection = selection; }

    // Public so that the tests can go on undoing directly after the actions have run.
    TextBuffer buffer;
    UndoHistory history;

private:
    bool hasSelection() const { return m_selection.anchor != m_selection.caret; }
    // The caret may lie before the anchor: a selection of 4 to 1 starts at 1.
    qsizetype selectionStart() const { return std::min(m_selection.anchor, m_selection.caret); }

    void type(const QString &character)
    {
        if (!hasSelection()) {
            insert(character, Kind::Typing);
            return;
        }
        // Only the first character finds a selection and needs the group. It goes in as Typing, so
        // the characters after it can continue the same step: typing "xyz" over a selection is
        // undone at once.
        history.beginGroup();
        removeSelection(Kind::Other);
        insert(character, Kind::Typing);
        history.endGroup();
    }

    void insert(const QString &text, Kind kind)
    {
        const qsizetype at = m_selection.caret;
        // The selection is passed as it was before the edit and moved only afterwards. Inside a
        // group the removal has already collapsed it, so undo must return the one given with the
        // group's first change.
        history.insert(buffer, at, text, kind, m_selection);
        m_selection = {at + text.size(), at + text.size()};
    }

    void removeSelection(Kind kind)
    {
        const qsizetype start = selectionStart();
        history.remove(buffer, start, std::abs(m_selection.caret - m_selection.anchor), kind, m_selection);
        m_selection = {start, start};
    }

    void backspace()
    {
        const qsizetype caret = m_selection.caret;
        if (caret == 0)
            return;
        // A surrogate pair goes as a whole. The check for two units before the caret keeps the
        // start from becoming -1 when a lone low surrogate opens the text.
        const qsizetype count = caret >= 2 && buffer.at(caret - 1).isLowSurrogate() ? 2 : 1;
        history.remove(buffer, caret - count, count, Kind::Backspace, m_selection);
        m_selection = {caret - count, caret - count};
    }

    // Needs a character after the caret. The selection stays put, because the following text
    // closes up to the caret.
    void deleteForward()
    {
        const qsizetype caret = m_selection.caret;
        const qsizetype count = buffer.at(caret).isHighSurrogate() ? 2 : 1;
        history.remove(buffer, caret, count, Kind::Delete, m_selection);
    }

    // Counted in UTF-16 units, like the buffer's positions, so an emoji outside the basic plane
    // moves the caret by 2.
    Selection m_selection;
};

}

// Each test builds its own buffer and history, so no undo state passes from one row to the next.
class tst_UndoHistory : public QObject
{
    Q_OBJECT

private slots:
    void oneUndoRevertsOneStep_data();
    void oneUndoRevertsOneStep();
    void emptyHistoryUndoesNothing();
    void clearForgetsTheRunInProgress();
    void randomEditsUndoToTheStart_data();
    void randomEditsUndoToTheStart();
};

void tst_UndoHistory::oneUndoRevertsOneStep_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<QStringList>("actions");
    // This and the next two columns describe the state after a single undo; "steps" counts all
    // undos down to the initial text, including that first one.
    QTest::addColumn<QString>("afterUndo");
    QTest::addColumn<qsizetype>("anchorAfterUndo");
    QTest::addColumn<qsizetype>("caretAfterUndo");
    QTest::addColumn<int>("steps");

    QTest::newRow("typing is one step") << u""_s << qsizetype(0) << QStringList{u"type:hello world"_s}
                                        << u""_s << qsizetype(0) << qsizetype(0) << 1;
    QTest::newRow("a caret move starts a new step") << u""_s << qsizetype(0) << QStringList{u"type:ab"_s, u"move:0"_s, u"type:xy"_s}
                                                    << u"ab"_s << qsizetype(0) << qsizetype(0) << 2;
    QTest::newRow("moving back to the same place still splits")
        << u""_s << qsizetype(0) << QStringList{u"type:ab"_s, u"move:2"_s, u"type:c"_s}
        << u"ab"_s << qsizetype(2) << qsizetype(2) << 2;
    QTest::newRow("backspaces are one step") << u"abcdef"_s << qsizetype(6) << QStringList{u"bs"_s, u"bs"_s, u"bs"_s}
                                             << u"abcdef"_s << qsizetype(6) << qsizetype(6) << 1;
    QTest::newRow("deletes are one step") << u"ab\ncd"_s << qsizetype(1) << QStringList{u"del"_s, u"del"_s, u"del"_s}
                                          << u"ab\ncd"_s << qsizetype(1) << qsizetype(1) << 1;
    QTest::newRow("typing then backspace") << u""_s << qsizetype(0) << QStringList{u"type:abc"_s, u"bs"_s}
                                           << u"abc"_s << qsizetype(3) << qsizetype(3) << 2;
    QTest::newRow("backspace then typing") << u"abc"_s << qsizetype(3) << QStringList{u"bs"_s, u"type:x"_s}
                                           << u"ab"_s << qsizetype(2) << qsizetype(2) << 2;
    // Both removals happen at position 1, first "b" and then "c", so only their kinds keep them
    // apart.
    QTest::newRow("backspace then delete") << u"abcd"_s << qsizetype(2) << QStringList{u"bs"_s, u"del"_s}
                                           << u"acd"_s << qsizetype(1) << qsizetype(1) << 2;
    QTest::newRow("a caret move splits backspaces") << u"abcdef"_s << qsizetype(6) << QStringList{u"bs"_s, u"move:2"_s, u"bs"_s}
                                                    << u"abcde"_s << qsizetype(2) << qsizetype(2) << 2;
    QTest::newRow("each paste is a step") << u""_s << qsizetype(0) << QStringList{u"paste:ab"_s, u"paste:c\nd"_s}
                                          << u"ab"_s << qsizetype(2) << qsizetype(2) << 2;
    QTest::newRow("paste over a backward selection") << u"abcdef"_s << qsizetype(0) << QStringList{u"select:4:1"_s, u"paste:X\nY"_s}
                                                     << u"abcdef"_s << qsizetype(4) << qsizetype(1) << 1;
    QTest::newRow("cut across a break") << u"ab\ncd"_s << qsizetype(0) << QStringList{u"select:1:4"_s, u"cut"_s}
                                        << u"ab\ncd"_s << qsizetype(1) << qsizetype(4) << 1;
    // The last "bs" finds the caret at 0 and makes no call, so the steps are the first backspace
    // and the removal of "ab".
    QTest::newRow("backspace on a selection is its own step")
        << u"abcdef"_s << qsizetype(6) << QStringList{u"bs"_s, u"select:0:2"_s, u"bs"_s, u"bs"_s}
        << u"abcde"_s << qsizetype(0) << qsizetype(2) << 2;
    QTest::newRow("an input-method commit is one step")
        << u""_s << qsizetype(0) << QStringList{u"type:a"_s, u"ime:日本語"_s, u"type:b"_s}
        << u"a日本語"_s << qsizetype(4) << qsizetype(4) << 3;
    QTest::newRow("typing over a selection goes on as one step")
        << u"abcdef"_s << qsizetype(0) << QStringList{u"select:1:3"_s, u"type:xyz"_s}
        << u"abcdef"_s << qsizetype(1) << qsizetype(3) << 1;
    // "a😀" is three units long: the first "bs" removes two and the second one, and a single undo
    // returns the caret to 3.
    QTest::newRow("surrogate pairs") << u""_s << qsizetype(0) << QStringList{u"type:a😀"_s, u"bs"_s, u"bs"_s}
                                     << u"a😀"_s << qsizetype(3) << qsizetype(3) << 2;
    // The undone delete no longer counts. What remains is the typed "x" and the second delete,
    // hence two steps.
    QTest::newRow("an undo ends the run") << u"abc"_s << qsizetype(0) << QStringList{u"type:x"_s, u"move:1"_s, u"del"_s, u"undo"_s, u"del"_s}
                                          << u"xabc"_s << qsizetype(1) << qsizetype(1) << 2;
    // The inner "end" must not close the outer group: "c" is typed after it and still belongs to
    // the step that holds "a" and "b".
    QTest::newRow("nested groups make one step")
        << u""_s << qsizetype(0) << QStringList{u"begin"_s, u"paste:a"_s, u"begin"_s, u"paste:b"_s, u"end"_s, u"type:c"_s, u"end"_s, u"paste:d"_s}
        << u"abc"_s << qsizetype(3) << qsizetype(3) << 2;
}

void tst_UndoHistory::oneUndoRevertsOneStep()
{
    QFETCH(QString, initial);
    QFETCH(qsizetype, caret);
    QFETCH(QStringList, actions);
    QFETCH(QString, afterUndo);
    QFETCH(qsizetype, anchorAfterUndo);
    QFETCH(qsizetype, caretAfterUndo);
    QFETCH(int, steps);

    Keys keys(initial, caret);
    for (const QString &action : actions)
        keys.run(action);

    const std::optional<Selection> restored = keys.history.undo(keys.buffer);
    QCOMPARE(keys.buffer.toString(), afterUndo);
    QVERIFY(restored);
    QCOMPARE(*restored, (Selection{anchorAfterUndo, caretAfterUndo}));

    // Starts at 1 for the undo already made above.
    int undone = 1;
    while (keys.history.undo(keys.buffer))
        ++undone;
    QCOMPARE(undone, steps);
    QCOMPARE(keys.buffer.toString(), initial);
    // The text alone would not reveal a line count that went wrong while breaks were removed and
    // restored.
    QCOMPARE(keys.buffer.lineCount(), initial.count(u'\n') + 1);
}

void tst_UndoHistory::emptyHistoryUndoesNothing()
{
    TextBuffer buffer;
    buffer.setText(u"abc"_s);
    UndoHistory history;
    QVERIFY(!history.canUndo());
    QVERIFY(!history.undo(buffer));
    QCOMPARE(buffer.toString(), u"abc"_s);

    // Edits that change nothing leave no step.
    history.insert(buffer, 1, u"", Kind::Other, {});
    // Position 3 is the end of "abc", so the five characters asked for do not exist and the
    // removal must come to nothing.
    history.remove(buffer, 3, 5, Kind::Delete, {});
    QVERIFY(!history.canUndo());
}

void tst_UndoHistory::clearForgetsTheRunInProgress()
{
    Keys keys(u""_s, 0);
    keys.run(u"type:ab"_s);
    keys.history.clear();
    QVERIFY(!keys.history.canUndo());

    // The new character directly follows the forgotten run. It must open a step of its own, so
    // that undoing it leaves "ab" and not an empty text.
    keys.run(u"type:c"_s);
    QVERIFY(keys.history.undo(keys.buffer));
    QCOMPARE(keys.buffer.toString(), u"ab"_s);
    QVERIFY(!keys.history.canUndo());
}

void tst_UndoHistory::randomEditsUndoToTheStart_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("breakEveryEdit");

    // Fixed seeds make a failing sequence repeatable. The first row checks only the final text, as
    // its steps depend on merging; the second can check every step.
    QTest::newRow("runs and groups") << 7u << false;
    QTest::newRow("every edit a step") << 8u << true;
}

void tst_UndoHistory::randomEditsUndoToTheStart()
{
    QFETCH(quint32, seed);
    QFETCH(bool, breakEveryEdit);

    QRandomGenerator random(seed);
    const QString pieces[] = {u"a"_s, u"\n"_s, u"字"_s, u"😀"_s, u"x\ny"_s};
    const QString initial = u"first\nsecond\n😀\n"_s;
    TextBuffer buffer(4);
    buffer.setText(initial);
    UndoHistory history;
    QStringList before;  // the text before each step, when every edit is one
    qsizetype caret = 0;
    int edits = 0;

    for (int i = 0; i < 2000; ++i) {
        const QString text = buffer.toString();
        // One roll picks both the caret jump and the edit, so jumps come only before typing. In
        // the first row, rolls 5 to 9 jump without a break, and the history has to cope with
        // typing that continues elsewhere.
        const int roll = random.bounded(100);
        // The extra 1 makes the end of the text reachable. The caret may also land inside a
        // surrogate pair.
        if (roll < 10)
            caret = random.bounded(int(buffer.length()) + 1);
        if (roll < 5 && !breakEveryEdit)
            history.breakGroup();
        const Selection selection{caret, caret};
        const qsizetype count = 1 + random.bounded(3);
        if (roll < 40) {
            const QString piece = pieces[random.bounded(int(std::size(pieces)))];
            history.insert(buffer, caret, piece, Kind::Typing, selection);
            caret += piece.size();
        } else if (roll < 60) {
            // Near the start fewer characters are left: at caret 2 a count of 3 removes 2, and at
            // 0 nothing.
            const qsizetype removed = std::min(count, caret);
            caret -= removed;
            history.remove(buffer, caret, removed, Kind::Backspace, selection);
        } else if (roll < 75) {
            // The count is not cut to the text that is left, so near the end this relies on the
            // history to do it.
            history.remove(buffer, caret, count, Kind::Delete, selection);
        } else if (breakEveryEdit) {
            // One call per step, so the text changes exactly when a step is made.
            history.insert(buffer, caret, pieces[random.bounded(int(std::size(pieces)))], Kind::Other, selection);
        } else {
            const bool grouped = roll < 85;
            if (grouped)
                history.beginGroup();
            // The caret is not moved past the inserted piece, so the next edit without a jump
            // happens in front of it.
            history.remove(buffer, caret, count, Kind::Other, selection);
            history.insert(buffer, caret, pieces[random.bounded(int(std::size(pieces)))], grouped ? Kind::Typing : Kind::Other, selection);
            if (grouped)
                history.endGroup();
        }
        caret = std::min(caret, buffer.length());
        // A backspace at the start or a delete at the end changes nothing and must leave no step,
        // so such rounds are not counted.
        if (buffer.toString() != text) {
            ++edits;
            before.append(text);
        }
        if (breakEveryEdit)
            history.breakGroup();
    }

    int undone = 0;
    while (history.canUndo()) {
        // canUndo() and undo() have to agree: a step that is announced must also be reverted.
        QVERIFY(history.undo(buffer));
        ++undone;
        // Steps come back newest first, so the saved texts are used up from the end.
        if (breakEveryEdit)
            QCOMPARE(buffer.toString(), before.takeLast());
    }
    QCOMPARE(buffer.toString(), initial);
    QCOMPARE(buffer.lineCount(), initial.count(u'\n') + 1);
    if (breakEveryEdit)
        QCOMPARE(undone, edits);
}

// Buffer and history need no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(tst_UndoHistory)
#include "tst_UndoHistory.moc"
