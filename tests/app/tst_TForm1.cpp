/*
 * Drives the main form TForm1 as a user would and checks its start state, menus, keyboard handling
 * and closing. Tests get their form from makeForm(), which installs a FakePrompts so that no real
 * question box blocks the run; a test that cares about questions keeps a pointer to it and sets
 * the answers before closing. init() gives every test function its own settings path with no file
 * there, so a test can tell whether closing wrote one. Tests that depend on keyboard focus wait
 * until the window is active first.
 */
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "MemoText.h"
#include "FakePrompts.h"
#include "Memo.h"
#include "TForm1.h"
#include "UiTexts.h"

class tst_TForm1 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void startsAsBuilt();
    void menusMatchTheTable();
    void menuShortcutsWinOverTheTextArea_data();
    void menuShortcutsWinOverTheTextArea();
    void keyboardReachesTheMenuBar_data();
    void keyboardReachesTheMenuBar();
    void closeAnsweredNoKeepsEverything();
    void closeAnsweredYesWritesSettings_data();
    void closeAnsweredYesWritesSettings();

private:
    // Builds a form on m_settingsPath without showing it. The form takes over the FakePrompts; the
    // pointer handed out through the argument is borrowed and must not be deleted.
    std::unique_ptr<TForm1> makeForm(FakePrompts **prompts = nullptr);
    QTemporaryDir m_dir;
    QString m_settingsPath;
};

// Qt Test runs this before each data row too, so a file written by the "Yes" row cannot satisfy
// the row after it.
void tst_TForm1::init()
{
    m_settingsPath = m_dir.filePath(QStringLiteral("quorvel-%1.ini").arg(QTest::currentTestFunction()));
    QFile::remove(m_settingsPath);
}

std::unique_ptr<TForm1> tst_TForm1::makeForm(FakePrompts **prompts)
{
    auto form = std::make_unique<TForm1>(m_settingsPath);
    auto fake = std::make_unique<FakePrompts>();
    // The address is taken before the move below empties the unique_ptr; the object itself stays
    // where it is.
    if (prompts != nullptr)
        *prompts = fake.get();
    form->setPrompts(std::move(fake));
    return form;
}

void tst_TForm1::startsAsBuilt()
{
    auto form = makeForm();
    // Constructing the form must also set the global Form1, and must not show the window.
    QCOMPARE(Form1, form.get());
    QVERIFY(!form->isVisible());
    form->showMainWindow();
    // Keyboard focus is settled once the window is active, so the focus check has to wait for
    // this.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(form->windowTitle(), UiTexts::AppTitle);
    QCOMPARE(QApplication::focusWidget(), form->Memo1);
    QCOMPARE(form->centralWidget(), form->Memo1);
    QVERIFY(form->StatusBar1->isSizeGripEnabled());
    QVERIFY(form->StatusBar1->currentMessage().isEmpty());
    QVERIFY(!form->windowIcon().isNull());
    QVERIFY(form->currentFileName().isEmpty());
    // No settings file: the defaults, and nothing written by starting.
    QCOMPARE(QRect(form->Left(), form->Top(), form->Width(), form->Height()), QRect(0, 0, 320, 240));
    QVERIFY(!QFile::exists(m_settingsPath));
}

void tst_TForm1::menusMatchTheTable()
{
    auto form = makeForm();
    QStringList top;
    for (const QAction *menu : form->MainMenu1->actions())
        top.append(menu->text());
    QCOMPARE(top, QStringList({UiTexts::FileMenu, UiTexts::EditMenu}));

    QStringList file;
    for (const QAction *item : form->MenuItem1->actions()) {
        file.append(item->text());
        QVERIFY(item->shortcut().isEmpty());
    }
    QCOMPARE(file, QStringList({UiTexts::NewItem, UiTexts::OpenItem, UiTexts::SaveAsItem, UiTexts::ExitItem}));

    QStringList edit;
    for (const QAction *item : form->MenuItem6->actions()) {
        QVERIFY(item->isEnabled());
        // A separator is written as "-" but keeps its shortcut in the string, so "-|Ctrl+Shift+Z"
        // stands for an enabled separator that owns that key.
        edit.append((item->isSeparator() ? QStringLiteral("-") : item->text()) + u'|'
                    + item->shortcut().toString(QKeySequence::NativeText));
    }
    QCOMPARE(edit, QStringList({UiTexts::UndoItem + "|Ctrl+Z", "-|Ctrl+Shift+Z", UiTexts::CutItem + "|Ctrl+X",
                                UiTexts::CopyItem + "|Ctrl+C", UiTexts::PasteItem + "|Ctrl+V",
                                UiTexts::DeleteItem + "|Ctrl+Del"}));

    // The separator's shortcut must not be drawn: it takes the room of a bare line.
    QMenu plain;
    // The reference menu uses the same style, and its separator sits between two items because
    // QMenu hides separators at either end by default.
    plain.setStyle(form->MenuItem6->style());
    plain.addAction(QStringLiteral("a"));
    QAction *bare = plain.addSeparator();
    plain.addAction(QStringLiteral("x"));
    // Sizing the menus lays them out, which gives the actions a geometry without opening anything.
    form->MenuItem6->adjustSize();
    plain.adjustSize();
    QCOMPARE(form->MenuItem6->actionGeometry(form->MenuItem8).height(), plain.actionGeometry(bare).height());
}

void tst_TForm1::menuShortcutsWinOverTheTextArea_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedCaret");
    QTest::addColumn<QString>("expectedClipboard");

    // Text "one two three" with "two" selected, clipboard "clip", undo history: the typed "X" at the end.
    QTest::newRow("Ctrl+Shift+Z does nothing") << QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z) << "one two threeX" << 4 << "clip";
    // "two" goes but the spaces on both sides stay, hence the double space. If the key also
    // deleted a word, more text would be missing; the clipboard must not change either.
    QTest::newRow("Ctrl+Del deletes the selection only") << QKeyCombination(Qt::CTRL, Qt::Key_Delete) << "one  threeX" << 4 << "clip";
    QTest::newRow("Ctrl+C copies") << QKeyCombination(Qt::CTRL, Qt::Key_C) << "one two threeX" << 4 << "two";
    QTest::newRow("Ctrl+X cuts") << QKeyCombination(Qt::CTRL, Qt::Key_X) << "one  threeX" << 4 << "two";
    // The selection at 4 is replaced by the four letters of "clip", so the caret ends at 4 + 4 =
    // 8.
    QTest::newRow("Ctrl+V pastes, caret after") << QKeyCombination(Qt::CTRL, Qt::Key_V) << "one clip threeX" << 8 << "clip";
    // Takes back the typed "X" and puts the caret where it was typed, at 13.
    QTest::newRow("Ctrl+Z undoes") << QKeyCombination(Qt::CTRL, Qt::Key_Z) << "one two three" << 13 << "clip";
}

void tst_TForm1::menuShortcutsWinOverTheTextArea()
{
    QFETCH(QKeyCombination, key);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedCaret);
    QFETCH(QString, expectedClipboard);

    auto form = makeForm();
    form->showMainWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    Memo &memo = *form->Memo1;
    memo.Lines().setText(QStringLiteral("one two three"));
    // 13 is the length of "one two three", so the "X" lands at the end. It is typed by key so that
    // there is an edit to undo.
    memo.setSelStart(13);
    QTest::keyClicks(&memo, QStringLiteral("X"));
    // Start 4 and length 3 select "two".
    memo.setSelStart(4);
    memo.setSelLength(3);
    QApplication::clipboard()->setText(QStringLiteral("clip"));

    QTest::keyClick(&memo, key.key(), key.keyboardModifiers());

    QCOMPARE(linesOf(memo).join(u'\n'), expectedText);
    QCOMPARE(memo.SelStart(), expectedCaret);
    QCOMPARE(QApplication::clipboard()->text(), expectedClipboard);
}

void tst_TForm1::keyboardReachesTheMenuBar_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::newRow("F10") << QKeyCombination(Qt::Key_F10);
    // Pressing Alt reports the Alt modifier along with the key, so the row sends both.
    QTest::newRow("a lone Alt") << QKeyCombination(Qt::AltModifier, Qt::Key_Alt);
}

// As a native Windows menu bar: the key puts the keyboard on the first menu
// without opening it, the arrows move along, Esc gives the keyboard back.
// (Opening a menu from there is checked in a real window: offscreen popups
// leave no window active when they close.)
void tst_TForm1::keyboardReachesTheMenuBar()
{
    QFETCH(QKeyCombination, key);
    auto form = makeForm();
    form->showMainWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // The focus widget is looked up at each press, so a key goes to the text area or to the menu
    // bar, whichever holds the keyboard by then.
    const auto press = [&](QKeyCombination combination) {
        QTest::keyClick(QApplication::focusWidget(), combination.key(), combination.keyboardModifiers());
    };

    press(key);
    QCOMPARE(QApplication::focusWidget(), form->MainMenu1);
    QCOMPARE(form->MainMenu1->activeAction(), form->MenuItem1->menuAction());
    QVERIFY(!form->MenuItem1->isVisible());
    press(QKeyCombination(Qt::Key_Escape));
    QCOMPARE(QApplication::focusWidget(), form->Memo1);
    QCOMPARE(form->MainMenu1->activeAction(), nullptr);

    // Second round: Esc must also give the keyboard back after the arrow has moved to another
    // menu.
    press(key);
    press(QKeyCombination(Qt::Key_Right));
    QCOMPARE(form->MainMenu1->activeAction(), form->MenuItem6->menuAction());
    press(QKeyCombination(Qt::Key_Escape));
    QCOMPARE(QApplication::focusWidget(), form->Memo1);

    // Pressed again, the key leaves the menu bar.
    press(key);
    press(key);
    QCOMPARE(QApplication::focusWidget(), form->Memo1);
    QCOMPARE(form->MainMenu1->activeAction(), nullptr);
}

void tst_TForm1::closeAnsweredNoKeepsEverything()
{
    FakePrompts *prompts = nullptr;
    auto form = makeForm(&prompts);
    form->showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->Memo1->Lines().setText(QStringLiteral("unsaved"));
    // Must be set before the trigger, since the question is asked and answered while trigger()
    // runs.
    prompts->answers = {ConfirmationAnswer::No};

    form->MenuItem5->trigger();

    // Comparing the whole list also proves that the question was asked just once.
    QCOMPARE(prompts->questions, QStringList({UiTexts::ExitQuestion}));
    QVERIFY(form->isVisible());
    QCOMPARE(linesOf(*form->Memo1), QStringList({"unsaved"}));
    QVERIFY(!QFile::exists(m_settingsPath));
}

void tst_TForm1::closeAnsweredYesWritesSettings_data()
{
    QTest::addColumn<ConfirmationAnswer>("answer");
    QTest::newRow("Yes") << ConfirmationAnswer::Yes;
    // A question that could not be shown counts as Yes, so the window can still be closed and the
    // settings are written.
    QTest::newRow("box could not be shown") << ConfirmationAnswer::NotShown;
}

void tst_TForm1::closeAnsweredYesWritesSettings()
{
    QFETCH(ConfirmationAnswer, answer);
    FakePrompts *prompts = nullptr;
    auto form = makeForm(&prompts);
    form->showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    prompts->answers = {answer};

    // close() returns true when the form accepts the close event.
    QVERIFY(form->close());

    QVERIFY(!form->isVisible());
    QFile settings(m_settingsPath);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    // The file is compared byte for byte, so section order, key order and CR LF line ends are
    // fixed. The numbers come from the form, as the window may not sit at its defaults; at 0, 0,
    // 320, 240 the first lines would read X=0, Y=0, W=320, H=240. Name is empty because no file
    // was opened.
    const QByteArray expected = QStringLiteral("[Form]\r\nX=%1\r\nY=%2\r\nW=%3\r\nH=%4\r\n[File]\r\nName=\r\n")
                                    .arg(form->Left()).arg(form->Top()).arg(form->Width()).arg(form->Height())
                                    .toUtf8();
    QCOMPARE(settings.readAll(), expected);
}

QTEST_MAIN(tst_TForm1)
#include "tst_TForm1.moc"
