/*
 * Runs the edit commands on a Memo and checks the lines, caret, selection and clipboard they
 * leave. A table gives each row a starting state, one command and the expected outcome, and a
 * single test body plays the rows; the tests after it cover undo and a clipboard without text,
 * which take several commands in a row or real key events. The clipboard belongs to the
 * application and outlives a test, so a test that pastes fills it first, and rows that must leave
 * it alone put a marker word in it.
 */
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QtTest>

#include "MemoText.h"
#include "EditCommands.h"
#include "Memo.h"

// Text uses '\n' between lines; the clipboard column holds what the system clipboard holds.
class tst_EditCommands : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void undoRevertsPasteAndNeverRedoes();
    void undoTakesTypingBackAsOneStep();
    void pasteWithoutTextInsertsNothing();

private:
    // A null string stands for a clipboard that offers no text at all, which is not the same as
    // holding an empty text. The clipboard takes ownership of the QMimeData, so it is not deleted
    // here.
    static void setClipboard(const QString &text)
    {
        if (text.isNull())
            QApplication::clipboard()->setMimeData(new QMimeData);
        else
            QApplication::clipboard()->setText(text);
    }
};

// Positions and lengths are UTF-16 units, and a line break counts as one. In "ab\ncd", start 1 and
// length 3 select "b\nc"; cutting that leaves "ad" with the caret at 1.
void tst_EditCommands::commands_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedCaret");
    QTest::addColumn<int>("expectedSelLength");
    QTest::addColumn<QString>("expectedClipboard");

    const QString keep = QStringLiteral("kept");
    QTest::newRow("empty: cut") << "" << 0 << 0 << keep << "cut" << "" << 0 << 0 << keep;
    QTest::newRow("empty: copy") << "" << 0 << 0 << keep << "copy" << "" << 0 << 0 << keep;
    QTest::newRow("empty: delete") << "" << 0 << 0 << keep << "delete" << "" << 0 << 0 << keep;
    QTest::newRow("empty: paste") << "" << 0 << 0 << "abc" << "paste" << "abc" << 3 << 0 << "abc";
    QTest::newRow("paste inside a line") << "xyz" << 2 << 0 << "abc" << "paste" << "xyabcz" << 5 << 0 << "abc";
    QTest::newRow("copy without selection keeps clipboard") << "xyz" << 1 << 0 << keep << "copy" << "xyz" << 1 << 0 << keep;
    QTest::newRow("cut without selection keeps clipboard") << "xyz" << 1 << 0 << keep << "cut" << "xyz" << 1 << 0 << keep;
    QTest::newRow("copy across a break gives CR LF") << "ab\ncd" << 1 << 3 << keep << "copy" << "ab\ncd" << 1 << 3 << "b\r\nc";
    QTest::newRow("copy ending at a line start") << "ab\ncd" << 0 << 3 << keep << "copy" << "ab\ncd" << 0 << 3 << "ab\r\n";
    QTest::newRow("cut across a break") << "ab\ncd" << 1 << 3 << keep << "cut" << "ad" << 1 << 0 << "b\r\nc";
    // Only line breaks are converted on copying: the five selected units come out as the same
    // five, with no plain space for the NBSP and no CR LF for U+2028.
    QTest::newRow("copy keeps NBSP and U+2028") << QString::fromUtf8("a\u00a0b\u2028c") << 0 << 5 << keep << "copy"
                                                << QString::fromUtf8("a\u00a0b\u2028c") << 0 << 5
                                                << QString::fromUtf8("a\u00a0b\u2028c");
    QTest::newRow("paste lone CR") << "" << 0 << 0 << "a\rb" << "paste" << "a\nb" << 3 << 0 << "a\rb";
    QTest::newRow("paste lone LF") << "" << 0 << 0 << "a\nb" << "paste" << "a\nb" << 3 << 0 << "a\nb";
    // Only CR followed by LF counts as a single break. Here LF and CR each become '\n', so the
    // caret ends at 4, after "a", two breaks and "b".
    QTest::newRow("paste LF CR is two breaks") << "" << 0 << 0 << "a\n\rb" << "paste" << "a\n\nb" << 4 << 0 << "a\n\rb";
    // The six units on the clipboard become five in the text, as CR LF shrinks to '\n', so the
    // caret moves from 3 to 3 + 5 = 8.
    QTest::newRow("paste CR LF splits the line") << "abcXYZ" << 3 << 0 << "12\r\n34" << "paste" << "abc12\n34XYZ" << 8 << 0 << "12\r\n34";
    QTest::newRow("paste keeps a trailing break") << "xy" << 0 << 0 << "ab\r\n" << "paste" << "ab\nxy" << 3 << 0 << "ab\r\n";
    QTest::newRow("paste replaces the selection") << "hello world" << 0 << 5 << "bye" << "paste" << "bye world" << 3 << 0 << "bye";
    // The null QString makes setClipboard() offer no text. The last column can be null too,
    // because QString compares null and empty as equal.
    QTest::newRow("paste without text still removes the selection") << "hello world" << 0 << 6 << QString() << "paste"
                                                                    << "world" << 0 << 0 << QString();
    QTest::newRow("paste over a multi-line selection") << "ab\ncd" << 1 << 3 << "X\r\nY" << "paste" << "aX\nYd" << 4 << 0 << "X\r\nY";
    // The NUL is joined on as a QChar, since a plain char literal would end at it. The text takes
    // the two units before it, while the clipboard still holds all five.
    QTest::newRow("paste stops at NUL") << "" << 0 << 0 << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd") << "paste"
                                        << "ab" << 2 << 0 << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    // The emoji is a surrogate pair, so the text is 3 units long and caret 3 is its end.
    QTest::newRow("paste after an emoji") << QString::fromUtf8("a😀") << 3 << 0 << "b" << "paste" << QString::fromUtf8("a😀b") << 4 << 0 << "b";
    QTest::newRow("paste Japanese") << QString::fromUtf8("日本") << 1 << 0 << QString::fromUtf8("語と") << "paste"
                                    << QString::fromUtf8("日語と本") << 3 << 0 << QString::fromUtf8("語と");
    QTest::newRow("delete removes the selection") << "abcd" << 1 << 2 << keep << "delete" << "ad" << 1 << 0 << keep;
    QTest::newRow("delete without selection deletes nothing") << "abcd" << 1 << 0 << keep << "delete" << "abcd" << 1 << 0 << keep;
    QTest::newRow("delete a line break") << "ab\ncd" << 2 << 1 << keep << "delete" << "abcd" << 2 << 0 << keep;
}

void tst_EditCommands::commands()
{
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, clipboard);
    QFETCH(QString, command);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedCaret);
    QFETCH(int, expectedSelLength);
    QFETCH(QString, expectedClipboard);

    Memo memo;
    memo.Lines().setText(text);
    // The start goes first because the selection length is counted from it.
    memo.setSelStart(selStart);
    memo.setSelLength(selLength);
    setClipboard(clipboard);

    // A new row must use one of these four words; with another, no command runs.
    if (command == "cut")
        EditCommands::cut(memo);
    else if (command == "copy")
        EditCommands::copy(memo);
    else if (command == "paste")
        EditCommands::paste(memo);
    else if (command == "delete")
        EditCommands::deleteSelection(memo);

    QCOMPARE(linesOf(memo).join(u'\n'), expectedText);
    QCOMPARE(memo.SelStart(), expectedCaret);
    QCOMPARE(memo.SelLength(), expectedSelLength);
    QCOMPARE(QApplication::clipboard()->text(), expectedClipboard);
}

void tst_EditCommands::undoRevertsPasteAndNeverRedoes()
{
    Memo memo;
    memo.Lines().setText(QStringLiteral("xyz"));
    memo.setSelStart(2);
    setClipboard(QStringLiteral("a\r\nbc"));
    EditCommands::paste(memo);
    // Caret 2 parts "xyz" into "xy" and "z": the first pasted line joins the former, the last one
    // the latter.
    QCOMPARE(linesOf(memo), QStringList({"xya", "bcz"}));

    EditCommands::undo(memo);
    QCOMPARE(linesOf(memo), QStringList({"xyz"}));
    // The paste was the only step to take back, so filling the memo with setText() must not count
    // as one.
    QVERIFY(!memo.document().canUndo());

    // An empty history: nothing happens.
    EditCommands::undo(memo);
    // If undo switched back and forth, the second call would have brought the pasted lines back.
    QCOMPARE(linesOf(memo), QStringList({"xyz"}));
}

// The eleven characters arrive as separate key events, yet a single undo must remove them all. An
// emptied memo reports 0 lines, not one empty line.
void tst_EditCommands::undoTakesTypingBackAsOneStep()
{
    Memo memo;
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    QTest::keyClicks(&memo, QStringLiteral("hello world"));
    EditCommands::undo(memo);
    QCOMPARE(memo.Lines().count(), 0);
}

void tst_EditCommands::pasteWithoutTextInsertsNothing()
{
    Memo memo;
    memo.Lines().setText(QStringLiteral("abc"));
    memo.setSelStart(1);
    auto *image = new QMimeData;
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
    QApplication::clipboard()->setMimeData(image);
    EditCommands::paste(memo);
    QCOMPARE(linesOf(memo), QStringList({"abc"}));
    // With nothing selected, the caret must stay where it was as well.
    QCOMPARE(memo.SelStart(), 1);

    // A selection goes, as with any paste, and one undo brings it back.
    memo.setSelLength(1);
    EditCommands::paste(memo);
    QCOMPARE(linesOf(memo), QStringList({"ac"}));
    EditCommands::undo(memo);
    QCOMPARE(linesOf(memo), QStringList({"abc"}));
}

// Supplies main() with the application object that the clipboard and the Memo widgets need.
QTEST_MAIN(tst_EditCommands)
#include "tst_EditCommands.moc"
