#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QAccessible>
#include <QInputMethodEvent>
#include <QtTest>

#include <stdexcept>

#include "MemoText.h"
#include "ClipboardText.h"
#include "Memo.h"
#include "TextMimeData.h"
#include "MemoContextMenu.h"
#include "UiTexts.h"

class tst_Memo : public QObject
{
    Q_OBJECT

private slots:
    void linesComeBackExactly_data();
    void linesComeBackExactly();
    void positionsCountABreakAsOne();
    void ownKeys_data();
    void ownKeys();
    void noRedoKey_data();
    void noRedoKey();
    void caretNeverInsideASurrogatePair();
    void contextMenu_data();
    void contextMenu();
    void linesStayLeftToRight();
    void everyEntryBreaksLinesTheSameWay_data();
    void everyEntryBreaksLinesTheSameWay();
    void clicksOnTheSelectionSelectAsElsewhere();
    void storeFormOfClipboardTextInsertsTheSame_data();
    void storeFormOfClipboardTextInsertsTheSame();
    void ownTextPastesAsItWasTaken_data();
    void ownTextPastesAsItWasTaken();
    void updateBracketIsOneStep();
    void updateEndsWhenAnExceptionLeavesIt();
};

void tst_Memo::linesComeBackExactly_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("count");
    // An empty text counts as no lines at all. A list holding one empty string would join to the
    // same empty text, so it could not come back as one line and has no row here.
    QTest::newRow("no lines") << QStringList() << 0;
    QTest::newRow("plain") << QStringList({"abc", "", "def"}) << 3;
    // Only the line feed separates lines. The no-break space, U+2028, U+0085, U+FEFF and the tab
    // stay ordinary characters of the first line, and the unpaired surrogate must survive in the
    // second, which gives a count of 2.
    QTest::newRow("characters a text document alters elsewhere")
        << QStringList({QString::fromUtf8("a\u00a0b\u2028c\u0085d\ufeffe\tf"), QString(QChar(0xD800)) + "x"}) << 2;
    // 1 << 20 is 1,048,576 characters without a break, which must stay one line.
    QTest::newRow("a long line") << QStringList({QString(1 << 20, u'あ')}) << 1;
}

void tst_Memo::linesComeBackExactly()
{
    QFETCH(QStringList, lines);
    QFETCH(int, count);
    Memo memo;
    // The lines are joined with bare line feeds, the form in which the other tests pass text too,
    // so what comes back can be compared with the list itself.
    memo.Lines().setText(lines.join(u'\n'));
    QCOMPARE(memo.Lines().count(), count);
    QCOMPARE(linesOf(memo), lines);
}

void tst_Memo::positionsCountABreakAsOne()
{
    Memo memo;
    memo.Lines().setText(QStringLiteral("ab\ncd"));
    // The total is 6 although the last caret position is 5: the text length does not count the
    // break the way caret positions do. Do not use one as a bound for the other.
    QCOMPARE(memo.textLength(), 6);
    memo.setSelStart(4);
    QCOMPARE(memo.document().buffer().lineOfPosition(memo.SelStart()), 1);
    QCOMPARE(memo.SelStart() - memo.document().buffer().lineStart(1), 1);
    // A caret position out of range is clamped to the text, -5 to 0 and 1000 to 5, which is the
    // end after d.
    memo.setSelStart(-5);
    QCOMPARE(memo.SelStart(), 0);
    memo.setSelStart(1000);
    QCOMPARE(memo.SelStart(), 5);
}

void tst_Memo::ownKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedSelStart");
    QTest::addColumn<int>("expectedSelLength");
    QTest::addColumn<QString>("expectedClipboard");

    // The same text that ownKeys() puts on the clipboard before the key. A row that expects it
    // afterwards says that the key left the clipboard alone.
    const QString clip = QStringLiteral("abc");
    // The paste goes in at 2 and the caret ends behind it, at 2 + 3 = 5.
    QTest::newRow("Shift+Insert pastes") << "xyz" << 2 << 0 << QKeyCombination(Qt::SHIFT, Qt::Key_Insert) << "xyabcz" << 5 << 0 << clip;
    // Positions 1 to 4 cover b, the break and c. The break is one position in the text but leaves
    // as CR LF, and copying keeps both text and selection.
    QTest::newRow("Ctrl+Insert copies with CR LF") << "ab\ncd" << 1 << 3 << QKeyCombination(Qt::CTRL, Qt::Key_Insert) << "ab\ncd" << 1 << 3 << "b\r\nc";
    QTest::newRow("Shift+Delete cuts a selection") << "abcd" << 1 << 2 << QKeyCombination(Qt::SHIFT, Qt::Key_Delete) << "ad" << 1 << 0 << "bc";
    // With nothing selected this key acts as plain Delete. The clipboard must keep its old text,
    // so a cut of one character would fail here.
    QTest::newRow("Shift+Delete without selection deletes the next character") << "abcd" << 1 << 0 << QKeyCombination(Qt::SHIFT, Qt::Key_Delete) << "acd" << 1 << 0 << clip;
    QTest::newRow("Delete removes the next character") << "abcd" << 1 << 0 << QKeyCombination(Qt::NoModifier, Qt::Key_Delete) << "acd" << 1 << 0 << clip;
    QTest::newRow("Delete removes a selection") << "abcd" << 1 << 2 << QKeyCombination(Qt::NoModifier, Qt::Key_Delete) << "ad" << 1 << 0 << clip;
    QTest::newRow("Backspace removes the previous character") << "abcd" << 1 << 0 << QKeyCombination(Qt::NoModifier, Qt::Key_Backspace) << "bcd" << 0 << 0 << clip;
    // The caret at 3 stands at the start of the second line, so the character before it is the
    // break at 2. Removing it joins the lines and leaves the caret where they meet.
    QTest::newRow("Backspace joins lines") << "ab\ncd" << 3 << 0 << QKeyCombination(Qt::NoModifier, Qt::Key_Backspace) << "abcd" << 2 << 0 << clip;
    QTest::newRow("Ctrl+A selects everything") << "ab\ncd" << 1 << 0 << QKeyCombination(Qt::CTRL, Qt::Key_A) << "ab\ncd" << 0 << 5 << clip;
}

void tst_Memo::ownKeys()
{
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QKeyCombination, key);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedSelStart);
    QFETCH(int, expectedSelLength);
    QFETCH(QString, expectedClipboard);

    Memo memo;
    memo.show();
    QVERIFY(QTest::qWaitForWindowActive(&memo));
    memo.Lines().setText(text);
    memo.setSelStart(selStart);
    memo.setSelLength(selLength);
    // Set after the text and before the key, so that it serves both as the source for pasting and
    // as the mark that shows an unwanted copy.
    QApplication::clipboard()->setText(QStringLiteral("abc"));

    QTest::keyClick(&memo, key.key(), key.keyboardModifiers());

    QCOMPARE(linesOf(memo).join(u'\n'), expectedText);
    // After an edit the selection must be gone, so the rows that change the text expect a length
    // of 0.
    QCOMPARE(memo.SelStart(), expectedSelStart);
    QCOMPARE(memo.SelLength(), expectedSelLength);
    QCOMPARE(QApplication::clipboard()->text(), expectedClipboard);
}

void tst_Memo::noRedoKey_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::newRow("Ctrl+Y") << QKeyCombination(Qt::CTRL, Qt::Key_Y);
    QTest::newRow("Ctrl+Shift+Z") << QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z);
    QTest::newRow("Alt+Shift+Backspace") << QKeyCombination(Qt::ALT | Qt::SHIFT, Qt::Key_Backspace);
}

void tst_Memo::noRedoKey()
{
    QFETCH(QKeyCombination, key);
    Memo memo;
    memo.show();
    QVERIFY(QTest::qWaitForWindowActive(&memo));
    QTest::keyClicks(&memo, QStringLiteral("abc"));
    // One undo takes back all three typed letters, so typing in a row forms a single step.
    memo.UnDo();
    // Checked before the key as well: if the undo had left text behind, the comparison after the
    // key would say nothing about redo.
    QCOMPARE(memo.Lines().count(), 0);
    QTest::keyClick(&memo, key.key(), key.keyboardModifiers());
    QCOMPARE(memo.Lines().count(), 0);
}

void tst_Memo::caretNeverInsideASurrogatePair()
{
    Memo memo;
    memo.show();
    QVERIFY(QTest::qWaitForWindowActive(&memo));
    memo.Lines().setText(QString::fromUtf8("a😀b"));
    // The face takes positions 1 and 2, so one step to the right goes from 1 to 3 and skips 2, the
    // place between its halves.
    memo.setSelStart(1);
    QTest::keyClick(&memo, Qt::Key_Right);
    QCOMPARE(memo.SelStart(), 3);
    // Backspace has to remove both halves. Taking only the one before the caret would leave an
    // unpaired surrogate between a and b.
    QTest::keyClick(&memo, Qt::Key_Backspace);
    QCOMPARE(linesOf(memo), QStringList({"ab"}));
}

void tst_Memo::contextMenu_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<bool>("clipboardHasText");
    QTest::addColumn<QList<bool>>("enabled"); // cut, copy, paste, delete, select all

    // Cut, copy and delete follow the selection, paste follows the clipboard, and select all is
    // offered only while some text is still unselected.
    QTest::newRow("nothing selected, empty clipboard") << "abc" << 1 << 0 << false << QList<bool>{false, false, false, false, true};
    QTest::newRow("selection, text on clipboard") << "abc" << 0 << 2 << true << QList<bool>{true, true, true, true, true};
    QTest::newRow("everything selected") << "abc" << 0 << 3 << true << QList<bool>{true, true, true, true, false};
    // Paste needs no text in the memo, while select all is off because there is nothing to select.
    QTest::newRow("empty text area") << "" << 0 << 0 << true << QList<bool>{false, false, true, false, false};
}

void tst_Memo::contextMenu()
{
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(bool, clipboardHasText);
    QFETCH(QList<bool>, enabled);

    Memo memo;
    memo.Lines().setText(text);
    memo.setSelStart(selStart);
    memo.setSelLength(selLength);
    if (clipboardHasText)
        QApplication::clipboard()->setText(QStringLiteral("x"));
    else
        QApplication::clipboard()->setMimeData(new QMimeData);

    const std::unique_ptr<MemoContextMenu> menu = memo.createContextMenu();
    QStringList captions;
    QList<bool> states;
    for (const QAction *action : menu->actions()) {
        captions.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        if (!action->isSeparator())
            states.append(action->isEnabled());
    }
    QCOMPARE(captions, QStringList({UiTexts::ContextCut, UiTexts::ContextCopy, UiTexts::ContextPaste,
                                    UiTexts::ContextDelete, "-", UiTexts::ContextSelectAll}));
    QCOMPARE(states, enabled);
}

void tst_Memo::linesStayLeftToRight()
{
    // The line starts at the left edge even though its first letter is right-to-left.
    Memo memo;
    memo.resize(400, 200);
    memo.Lines().setText(QString::fromUtf8("שלום abc"));
    const QString line = memo.Lines().line(0);
    // The letter c is at index 7, after four Hebrew letters, a space, a and b. If the first letter
    // set the direction of the line, the Hebrew word would stand to the right of abc and the
    // comparison would fail.
    QVERIFY(memo.positionRect(0).left() < memo.positionRect(line.indexOf(u'c')).left());
}

void tst_Memo::everyEntryBreaksLinesTheSameWay_data()
{
    QTest::addColumn<QString>("entry");
    for (const char *entry : {"paste", "paste of another program's text", "drop", "input method", "accessibility insert",
                              "accessibility replace"})
        QTest::newRow(entry) << QString::fromLatin1(entry);
}

// CR LF, lone CR and lone LF from any source become the text area's one line
// break: a CR left inside a line would be saved as CR CR LF.
void tst_Memo::everyEntryBreaksLinesTheSameWay()
{
    QFETCH(QString, entry);
    const QString incoming = QStringLiteral("a\r\nb\rc\nd");
    Memo memo;
    memo.resize(300, 200);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    memo.Lines().setText(QStringLiteral("[]"));
    memo.setSelStart(1);

    if (entry == "paste") {
        QApplication::clipboard()->setText(incoming);
        memo.PasteFromClipboard();
    } else if (entry == "paste of another program's text") {
        // As the clipboard reader hands it over.
        QApplication::clipboard()->setMimeData(new TextMimeData(ClipboardText::storeFromText(incoming)));
        memo.PasteFromClipboard();
    } else if (entry == "drop") {
        QMimeData data;
        data.setText(incoming);
        const QPoint at = memo.positionRect(1).center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &drop);
    } else if (entry == "input method") {
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(incoming);
        QApplication::sendEvent(&memo, &commit);
    } else {
        QAccessibleEditableTextInterface *editable = QAccessible::queryAccessibleInterface(&memo)->editableTextInterface();
        if (entry == "accessibility insert")
            editable->insertText(1, incoming);
        else
            editable->replaceText(1, 1, incoming);
    }
    QCOMPARE(linesOf(memo), QStringList({"[a", "b", "c", "d]"}));
}

// The third click of a triple-click lands on the word the second selected:
// it used to start a drag of that word instead of selecting the line.
void tst_Memo::clicksOnTheSelectionSelectAsElsewhere()
{
    Memo memo;
    memo.resize(400, 200);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    memo.Lines().setText(QStringLiteral("first line here\n\nthird  and last"));
    QWidget *viewport = memo.viewport();
    const QPoint onLine = memo.positionRect(7).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, onLine);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, onLine);
    QTest::mousePress(viewport, Qt::LeftButton, {}, onLine);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, onLine);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, onLine);
    QCOMPARE(memo.SelStart(), 6);
    QCOMPARE(memo.SelLength(), 4);
    QTest::mousePress(viewport, Qt::LeftButton, {}, onLine);
    QCOMPARE(memo.SelStart(), 0);
    QCOMPARE(memo.SelLength(), 16);
    // Held and dragged, it extends by lines.
    QTest::mouseMove(viewport, memo.positionRect(20).center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, memo.positionRect(20).center());
    QCOMPARE(memo.SelLength(), 32);
    // A click on the selection that does not move puts the caret there.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, memo.positionRect(3).center());
    QCOMPARE(memo.SelStart(), 3);
    QCOMPARE(memo.SelLength(), 0);
}

void tst_Memo::storeFormOfClipboardTextInsertsTheSame_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("breaks at the end") << QStringLiteral("a\r\nb\r");
    QTest::newRow("CR LF at the end") << QStringLiteral("a\r\n");
    QTest::newRow("ends at its NUL") << QString::fromUtf16(u"ab\0c\r\nd", 7);
    QTest::newRow("two- to four-byte characters") << QStringLiteral("é日😀\r\nÿ");
    QTest::newRow("lone surrogates") << QString::fromUtf16(u"\xD800x\xDC00\r\xD83D", 5);
    QTest::newRow("empty") << QString();
}

// The clipboard reader hands another program's text over in the store's
// form; it must give the text that inserting the string gives.
void tst_Memo::storeFormOfClipboardTextInsertsTheSame()
{
    QFETCH(QString, text);
    Memo byString;
    byString.Lines().setText(QStringLiteral("[]"));
    byString.setSelStart(1);
    byString.document().insert(ClipboardText::forInsertion(text));
    Memo byStore;
    byStore.Lines().setText(QStringLiteral("[]"));
    byStore.setSelStart(1);
    byStore.document().insertStoreText(ClipboardText::storeFromText(text));
    QCOMPARE(linesOf(byStore), linesOf(byString));
    QCOMPARE(byStore.SelStart(), byString.SelStart());
}

void tst_Memo::ownTextPastesAsItWasTaken_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("breaks, Japanese and an emoji") << QStringLiteral("a😀\nb日\n\nc");
    QTest::newRow("lone surrogates") << QString::fromUtf16(u"\xD800x\xDC00\n\xD83D", 5);
}

// Text copied or cut here goes back in as it was stored, its length taken
// from the selection: the caret and the lines must come out as for any text.
void tst_Memo::ownTextPastesAsItWasTaken()
{
    QFETCH(QString, text);
    Memo memo;
    memo.Lines().setText(text);
    const QStringList lines = linesOf(memo);
    const int length = int(memo.document().buffer().length());
    memo.selectAll();
    memo.CopyToClipboard();
    QVERIFY(qobject_cast<const TextMimeData *>(QApplication::clipboard()->mimeData()) != nullptr);
    memo.setSelStart(length);
    memo.PasteFromClipboard();
    QCOMPARE(memo.SelStart(), 2 * length);
    memo.selectAll();
    memo.CutToClipboard();
    memo.PasteFromClipboard();
    memo.setSelStart(0);
    memo.PasteFromClipboard();
    QCOMPARE(memo.SelStart(), 2 * length);
    QCOMPARE(int(memo.document().buffer().length()), 4 * length);
    QStringList twice = lines;
    twice.last() += lines.first();
    twice += lines.mid(1);
    QStringList four = twice;
    four.last() += twice.first();
    four += twice.mid(1);
    QCOMPARE(linesOf(memo), four);
}

// Edits inside nested brackets are one undo step, and the caret is told once,
// when the outermost bracket ends.
void tst_Memo::updateBracketIsOneStep()
{
    Memo memo;
    memo.Lines().setText(QStringLiteral("ab"));
    // The spy is made after the text is set, so it counts only what the bracket causes.
    QSignalSpy caretTold(&memo.document(), &TextDocument::selectionChanged);
    memo.Lines().BeginUpdate();
    memo.Lines().BeginUpdate();
    memo.document().type(QStringLiteral("x"));
    memo.Lines().EndUpdate();
    // The inner bracket has ended but the outer one has not, so this edit still belongs to the
    // same step and must not announce the caret.
    memo.document().insertLineBreak();
    QCOMPARE(caretTold.count(), 0);
    memo.Lines().EndUpdate();
    QCOMPARE(caretTold.count(), 1);

    // A single undo must take back both the letter and the line break, which were made at
    // different depths.
    memo.UnDo();
    QCOMPARE(linesOf(memo), QStringList({"ab"}));
}

// A failure between BeginUpdate and EndUpdate used to leave the bracket open
// for good: the text area stopped repainting.
void tst_Memo::updateEndsWhenAnExceptionLeavesIt()
{
    Memo memo;
    memo.Lines().setText(QStringLiteral("ab"));
    QSignalSpy caretTold(&memo.document(), &TextDocument::selectionChanged);
    try {
        // Leaving the try block destroys this object, and with it the bracket ends before the
        // handler runs. It needs a name: an unnamed temporary would end the bracket at the
        // semicolon.
        const MemoLines::Update update(memo.Lines());
        memo.document().type(QStringLiteral("x"));
        memo.document().insertLineBreak();
        throw std::runtime_error("decoding failed");
    } catch (const std::runtime_error &) {
    }
    // One signal shows that the bracket has ended. The edits made before the exception stay in the
    // text; they are not rolled back.
    QCOMPARE(caretTold.count(), 1);

    // Typed after the bracket: a step of its own.
    memo.document().type(QStringLiteral("y"));
    // The text is now x on one line and yab on the next. The first undo removes only y, the second
    // removes x and its break together.
    memo.UnDo();
    QCOMPARE(linesOf(memo), QStringList({"x", "ab"}));
    memo.UnDo();
    QCOMPARE(linesOf(memo), QStringList({"ab"}));
}

// Widgets need a QApplication, which this macro creates. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_Memo)
#include "tst_Memo.moc"
