/*
 * Drives a TextView on its TextDocument with synthetic key, mouse and input method events, then
 * checks the document's text, its anchor and position, the caret's rectangle, the scroll bars, the
 * painted pixels and the accessible interface. A fresh document and a shown view are built before
 * each row and the view is deleted after it, so no state passes from one row to the next. Most
 * tables hold small action strings that the helpers or the test bodies turn into events or direct
 * document calls. Positions count UTF-16 units from the start of the text, with a line break as
 * one unit.
 */
#include "StoreUtf8.h"
#include "TextView.h"
#include "TextViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Types one code point per key event, as a keyboard does; QTest::keyClicks only handles Latin-1.
void typeText(QWidget &widget, const QString &text)
{
    // Going through UCS-4 keeps a surrogate pair together: U+1F600 arrives as one key press whose
    // text is two units long. A loop over the QString would send two presses, each with half a
    // character.
    for (const char32_t character : text.toUcs4()) {
        const QString one = QString::fromUcs4(&character, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(&widget, &release);
    }
}

// "type:text" types the text; "undo" undoes, as the Edit menu does; anything
// else is a key sequence such as "Shift+Left".
void runActions(TextView &view, const QStringList &actions)
{
    // The action strings are told apart by prefix, so "type:" has to be tested before the
    // fallback, which reads the string as a key sequence. QVERIFY2 returns from this function
    // alone: the caller goes on with its checks, though the row is already marked as failed.
    for (const QString &action : actions) {
        if (action.startsWith(u"type:")) {
            typeText(view, action.mid(5));
        } else if (action == u"undo") {
            view.document().undo();
        } else {
            const QKeySequence sequence = QKeySequence::fromString(action, QKeySequence::PortableText);
            QVERIFY2(!sequence.isEmpty(), qPrintable(action));
            // Only the first chord of a sequence is played, so an action must name a single key
            // combination. Several keys are written as several actions.
            const QKeyCombination key = sequence[0];
            QTest::keyClick(&view, key.key(), key.keyboardModifiers());
        }
    }
}

// The caret rectangle of a position, in viewport coordinates.
QPoint pointOf(TextView &view, int position)
{
    // The query describes the current caret, so the caret must first be put at the position. This
    // drops whatever was selected; a caller that still needs its anchor or selection has to save
    // it before the call and set it again afterwards.
    view.document().setSelection(position, position);
    const QRect caret = view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return caret.center() - view.viewport()->pos();
}

}

class tst_TextView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keysEditAndMove_data();
    void keysEditAndMove();
    void setSelectionKeepsGraphemesWhole_data();
    void setSelectionKeepsGraphemesWhole();
    void apiEditsAreSingleUndoSteps();
    void mouseSelects_data();
    void mouseSelects();

    void inputMethodCommitIsOneUndoStep_data();
    void inputMethodCommitIsOneUndoStep();
    void preeditMovesTheCaretRectangle();
    void inputMethodQueryDescribesTheCaretLine();

    void caretOnLastLineIsScrolledIntoView();
    void editsKeepCachedLayoutsInStep();
    void endOfLongLineScrollsHorizontally();
    void partialRepaintsMatchAFullOne_data();
    void partialRepaintsMatchAFullOne();

    void longLineScrollRange();
    void separatorsShowAsMarks();
    void accessibleTextFollowsTheView();

private:
    std::unique_ptr<TextDocument> m_document;
    // Owned by the test and deleted in cleanup(). It works on *m_document, so it has to go before
    // the next init() replaces that document.
    TextView *m_view = nullptr;
};

void tst_TextView::init()
{
    m_document = std::make_unique<TextDocument>();
    m_view = new TextView(*m_document);
    TextViewAccessible::follow(m_view);
    // Several rows lean on this size. Three short lines fit in 300 pixels of height, so PgDown
    // goes from the first straight to the last, while 500 letters in one line are wider than 400
    // pixels and need horizontal scrolling.
    m_view->resize(400, 300);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    m_view->activateWindow();
    m_view->setFocus();
}

// Each row is a starting text, a caret and the actions to paint one by one. Besides what
// runActions understands, the test takes "paste:text" and "cut" here.
void tst_TextView::partialRepaintsMatchAFullOne_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QStringList>("actions");

    const QString lines = u"first line\nsecond line\nthird line\nfourth line"_s;
    QTest::newRow("typing and moving") << lines << 13
                                       << QStringList{u"X"_s, u"Y"_s, u"Down"_s, u"Shift+Right"_s, u"Shift+Up"_s,
                                                      u"Right"_s, u"Backspace"_s, u"End"_s, u"Z"_s};
    // Once, undoing a new line left the old lines on screen.
    QTest::newRow("return and its undo") << u""_s << 0
                                         << QStringList{u"type:abc"_s, u"Return"_s, u"type:def"_s, u"Return"_s,
                                                        u"type:ghi"_s, u"Up"_s, u"Up"_s, u"End"_s, u"Return"_s,
                                                        u"type:x"_s, u"undo"_s, u"undo"_s};
    // The first line has ten characters, so its break is unit 10 and the second line starts at 11.
    // Backspace at 11 and Del at 10 therefore remove the same break, from either side, and undo
    // must paint both lines again.
    QTest::newRow("joining backspace and its undo") << lines << 11 << QStringList{u"Backspace"_s, u"undo"_s};
    QTest::newRow("joining delete and its undo") << lines << 10 << QStringList{u"Del"_s, u"undo"_s};
    QTest::newRow("multi-line paste and its undo") << lines << 3 << QStringList{u"paste:A\nB\nC"_s, u"undo"_s};
    QTest::newRow("cut of lines and its undo") << lines << 0 << QStringList{u"Shift+Down"_s, u"Shift+Down"_s,
                                                                           u"cut"_s, u"undo"_s};
    const QString longLine = QString(6000, u'a') + u"\nshort"_s;
    QTest::newRow("typing at a piece's seam in a long line") << longLine << 2048
                                                             << QStringList{u"type:XYZ"_s, u"Backspace"_s, u"Left"_s};
    QTest::newRow("typing at the end of a long line") << longLine << 6000 << QStringList{u"type:end"_s, u"undo"_s};
    // Only what an edit lays out anew is drawn again, and only the caret when it moves alone.
    QString json;
    while (json.size() < 6000)
        json += u"\"key\":\"値\","_s;
    // One repetition is 10 units, so the text is exactly 6000 long and 3003 lies between the "e"
    // and the "y" of a key, with 値 four units further on. The edits thus change a Latin run close
    // to a run of another script.
    QTest::newRow("typing beside another script in a long line")
        << json << 3003 << QStringList{u"type:ab"_s, u"Left"_s, u"Left"_s, u"Left"_s, u"type:c"_s, u"Backspace"_s,
                                       u"Right"_s, u"Shift+Right"_s, u"Right"_s};
    QString emoji;
    while (emoji.size() < 6000)
        emoji += u"😀😃😄 word "_s;
    // One repetition is 12 units, three pairs and then " word ", so 3000 is the start of the 251st
    // repetition, right before an emoji and not inside a pair.
    QTest::newRow("typing among emoji in a long line")
        << emoji << 3000 << QStringList{u"type:xy"_s, u"Left"_s, u"type:z"_s, u"End"_s, u"type:q"_s, u"Home"_s};
}

// Compares two pictures of the same final state: the window's pixels as the successive updates
// left them, and the widget rendered from scratch. A region that an update should have covered but
// did not still holds old pixels in the first picture only.
void tst_TextView::partialRepaintsMatchAFullOne()
{
    QFETCH(QString, initial);
    QFETCH(int, caret);
    QFETCH(QStringList, actions);

    QVERIFY(QTest::qWaitForWindowActive(m_view));
    m_view->document().setText(initial);
    m_view->document().setSelection(caret, caret);
    // Paints the starting state before the first action, so that the actions' updates are laid
    // over a complete picture.
    QCoreApplication::processEvents();
    // Each action is painted before the next, so every partial repaint shows on its own.
    for (const QString &action : actions) {
        // These two verbs are caught before runActions, which would try to read them as key
        // sequences. They call the document directly, so the clipboard takes no part; mid(6) drops
        // "paste:".
        if (action.startsWith(u"paste:"))
            m_view->document().insert(action.mid(6));
        else if (action == u"cut")
            m_view->document().deleteSelection();
        else
            runActions(*m_view, {action});
        QCoreApplication::processEvents();
    }
    // The scroll bar a range change held back for a frame is drawn too.
    QTRY_VERIFY(m_view->horizontalScrollBar()->updatesEnabled());
    QCoreApplication::processEvents();
    // What the window shows, built up from the partial repaints, against one full repaint.
    const QImage shown = m_view->screen()->grabWindow(m_view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage full = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Leaves both pictures in the temporary directory for whoever looks into a failure. The names
    // are fixed, so a later failing row overwrites them.
    if (shown != full) {
        shown.save(QDir::temp().filePath(u"textview-shown.png"_s));
        full.save(QDir::temp().filePath(u"textview-full.png"_s));
    }
    QCOMPARE(shown, full);
}

void tst_TextView::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

// Each row gives a text, a selection as anchor and position, the actions, and the text and
// selection expected after them. An anchor equal to the position means a plain caret; an anchor
// above the position is a selection made backwards.
void tst_TextView::keysEditAndMove_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expectedAnchor");
    QTest::addColumn<int>("expectedPosition");

    // In the first string the pair takes units 1 and 2, in the second the "e" and its accent do.
    // In both, position 2 is inside one visible character, so a step over it goes between 1 and 3.
    const QString emoji = u"a\U0001F600b"_s;
    const QString combining = u"ae\u0301b"_s;

    QTest::newRow("type inserts") << u"abc"_s << 1 << 1 << QStringList{u"type:X"_s} << u"aXbc"_s << 2 << 2;
    QTest::newRow("type replaces selection") << u"hello"_s << 0 << 5 << QStringList{u"type:J"_s} << u"J"_s << 1 << 1;
    QTest::newRow("type japanese") << u""_s << 0 << 0 << QStringList{u"type:日本語"_s} << u"日本語"_s << 3 << 3;
    QTest::newRow("type emoji") << u"ab"_s << 1 << 1 << QStringList{u"type:\U0001F600"_s} << emoji << 3 << 3;
    QTest::newRow("right over pair") << emoji << 1 << 1 << QStringList{u"Right"_s} << emoji << 3 << 3;
    QTest::newRow("left over pair") << emoji << 3 << 3 << QStringList{u"Left"_s} << emoji << 1 << 1;
    QTest::newRow("backspace pair") << emoji << 3 << 3 << QStringList{u"Backspace"_s} << u"ab"_s << 1 << 1;
    QTest::newRow("delete pair") << emoji << 1 << 1 << QStringList{u"Del"_s} << u"ab"_s << 1 << 1;
    QTest::newRow("right over cluster") << combining << 1 << 1 << QStringList{u"Right"_s} << combining << 3 << 3;
    QTest::newRow("left over cluster") << combining << 3 << 3 << QStringList{u"Left"_s} << combining << 1 << 1;
    QTest::newRow("delete cluster") << combining << 1 << 1 << QStringList{u"Del"_s} << u"ab"_s << 1 << 1;
    // Deleting backwards is finer than deleting forwards. Backspace at 3 removes only the accent
    // at unit 2 and leaves "aeb", while Del at 1, in the row above, takes the letter together with
    // its accent.
    QTest::newRow("backspace one code point") << combining << 3 << 3 << QStringList{u"Backspace"_s} << u"aeb"_s << 2 << 2;
    QTest::newRow("return splits") << u"ab"_s << 1 << 1 << QStringList{u"Return"_s} << u"a\nb"_s << 2 << 2;
    QTest::newRow("return replaces selection") << u"abc"_s << 1 << 2 << QStringList{u"Return"_s} << u"a\nc"_s << 2 << 2;
    QTest::newRow("tab") << u"ab"_s << 1 << 1 << QStringList{u"Tab"_s} << u"a\tb"_s << 2 << 2;
    QTest::newRow("backspace joins lines") << u"a\nb"_s << 2 << 2 << QStringList{u"Backspace"_s} << u"ab"_s << 1 << 1;
    QTest::newRow("delete joins lines") << u"a\nb"_s << 1 << 1 << QStringList{u"Del"_s} << u"ab"_s << 1 << 1;
    QTest::newRow("backspace selection across break") << u"ab\ncd"_s << 1 << 4 << QStringList{u"Backspace"_s} << u"ad"_s << 1 << 1;
    QTest::newRow("backspace at start") << u"ab"_s << 0 << 0 << QStringList{u"Backspace"_s} << u"ab"_s << 0 << 0;
    QTest::newRow("delete at end") << u"ab"_s << 2 << 2 << QStringList{u"Del"_s} << u"ab"_s << 2 << 2;
    QTest::newRow("right crosses break") << u"a\nb"_s << 1 << 1 << QStringList{u"Right"_s} << u"a\nb"_s << 2 << 2;
    QTest::newRow("left crosses break") << u"a\nb"_s << 2 << 2 << QStringList{u"Left"_s} << u"a\nb"_s << 1 << 1;
    QTest::newRow("shift right extends") << u"abc"_s << 0 << 0 << QStringList{u"Shift+Right"_s, u"Shift+Right"_s} << u"abc"_s << 0 << 2;
    QTest::newRow("shift left across break") << u"a\nb"_s << 2 << 2 << QStringList{u"Shift+Left"_s} << u"a\nb"_s << 2 << 1;
    // With a selection, a plain arrow goes to the selection's edge and not one step from the
    // caret. In the next row the selection runs backwards from 2 to 0, and Right ends at 2, its
    // later edge, though the caret was at 0.
    QTest::newRow("left collapses to start") << u"abc"_s << 0 << 2 << QStringList{u"Left"_s} << u"abc"_s << 0 << 0;
    QTest::newRow("right collapses to end") << u"abc"_s << 2 << 0 << QStringList{u"Right"_s} << u"abc"_s << 2 << 2;
    QTest::newRow("home") << u"ab\ncd\nef"_s << 4 << 4 << QStringList{u"Home"_s} << u"ab\ncd\nef"_s << 3 << 3;
    QTest::newRow("end") << u"ab\ncd\nef"_s << 4 << 4 << QStringList{u"End"_s} << u"ab\ncd\nef"_s << 5 << 5;
    QTest::newRow("shift end") << u"ab\ncd\nef"_s << 4 << 4 << QStringList{u"Shift+End"_s} << u"ab\ncd\nef"_s << 4 << 5;
    QTest::newRow("ctrl home") << u"ab\ncd\nef"_s << 4 << 4 << QStringList{u"Ctrl+Home"_s} << u"ab\ncd\nef"_s << 0 << 0;
    QTest::newRow("ctrl shift end") << u"ab\ncd\nef"_s << 4 << 4 << QStringList{u"Ctrl+Shift+End"_s} << u"ab\ncd\nef"_s << 4 << 8;
    // The column aimed for must outlive a line too short for it. From column 3, the first Down
    // stops at 6, the end of "x"; the second reaches 7 + 3 = 10, not column 1 of the last line.
    QTest::newRow("down keeps x over short line") << u"abcd\nx\nabcd"_s << 3 << 3 << QStringList{u"Down"_s, u"Down"_s} << u"abcd\nx\nabcd"_s << 10 << 10;
    QTest::newRow("down to short line end") << u"abcd\nx\nabcd"_s << 3 << 3 << QStringList{u"Down"_s} << u"abcd\nx\nabcd"_s << 6 << 6;
    QTest::newRow("up on first line stays") << u"ab\ncd"_s << 1 << 1 << QStringList{u"Up"_s} << u"ab\ncd"_s << 1 << 1;
    QTest::newRow("shift up") << u"ab\ncd"_s << 4 << 4 << QStringList{u"Shift+Up"_s} << u"ab\ncd"_s << 4 << 1;
    QTest::newRow("page down to last line") << u"ab\ncd\nef"_s << 1 << 1 << QStringList{u"PgDown"_s} << u"ab\ncd\nef"_s << 7 << 7;
    QTest::newRow("page up to first line") << u"ab\ncd\nef"_s << 7 << 7 << QStringList{u"PgUp"_s} << u"ab\ncd\nef"_s << 1 << 1;
    // Going right stops at the start of the next word, 6 and then 12, not at the end of the
    // current one. A line's end is a stop of its own, as the next row shows: "ab" is left in two
    // steps, 2 and then 3.
    QTest::newRow("ctrl right by words") << u"hello world foo"_s << 0 << 0 << QStringList{u"Ctrl+Right"_s, u"Ctrl+Right"_s} << u"hello world foo"_s << 12 << 12;
    QTest::newRow("ctrl right to line end then next line") << u"ab\ncd"_s << 0 << 0 << QStringList{u"Ctrl+Right"_s, u"Ctrl+Right"_s} << u"ab\ncd"_s << 3 << 3;
    QTest::newRow("ctrl left by words") << u"hello world foo"_s << 15 << 15 << QStringList{u"Ctrl+Left"_s, u"Ctrl+Left"_s} << u"hello world foo"_s << 6 << 6;
    QTest::newRow("ctrl backspace deletes the word before") << u"hello world"_s << 11 << 11 << QStringList{u"Ctrl+Backspace"_s} << u"hello "_s << 6 << 6;
    QTest::newRow("ctrl left to previous line") << u"ab\ncd"_s << 3 << 3 << QStringList{u"Ctrl+Left"_s} << u"ab\ncd"_s << 2 << 2;
    QTest::newRow("ctrl shift left selects word") << u"hello world"_s << 11 << 11 << QStringList{u"Ctrl+Shift+Left"_s} << u"hello world"_s << 11 << 6;
    QTest::newRow("select all") << u"ab\ncd"_s << 1 << 1 << QStringList{u"Ctrl+A"_s} << u"ab\ncd"_s << 0 << 5;

    // Lines longer than a layout piece: the caret crosses the seams as anywhere else.
    const QString seamLine = QString(2047, u'a') + u"\U0001F600"_s + QString(3000, u'b');
    // The emoji takes units 2047 and 2048, so a cut after 2048 units would fall inside it. The
    // caret has to pass from 2047 to 2049 in one step. The whole line is 2047 + 2 + 3000 = 5049
    // units, the end that the rows below expect.
    QTest::newRow("right over an emoji at a seam") << seamLine << 2047 << 2047 << QStringList{u"Right"_s} << seamLine << 2049 << 2049;
    QTest::newRow("left over an emoji at a seam") << seamLine << 2049 << 2049 << QStringList{u"Left"_s} << seamLine << 2047 << 2047;
    QTest::newRow("typing at a seam") << seamLine << 2047 << 2047 << QStringList{u"type:日"_s}
                                      << QString(2047, u'a') + u"日\U0001F600"_s + QString(3000, u'b') << 2048 << 2048;
    QTest::newRow("end of a long line") << seamLine << 5 << 5 << QStringList{u"End"_s} << seamLine << 5049 << 5049;
    QTest::newRow("shift home over a long line") << seamLine << 5049 << 5049 << QStringList{u"Shift+Home"_s} << seamLine << 5049 << 0;
    const QString twoLong = QString(5000, u'a') + u'\n' + QString(5000, u'a');
    // The second line starts at 5001, so column 3000 there is 8001.
    QTest::newRow("down keeps the column in long lines") << twoLong << 3000 << 3000 << QStringList{u"Down"_s} << twoLong << 8001 << 8001;
    // The space is unit 3000, so "bc" starts at 3001 and "de" at 3004, the two stops expected.
    QTest::newRow("ctrl right in a long line of words") << QString(3000, u'a') + u" bc de"_s << 0 << 0
                                                        << QStringList{u"Ctrl+Right"_s, u"Ctrl+Right"_s}
                                                        << QString(3000, u'a') + u" bc de"_s << 3004 << 3004;
    // U+2028 and U+2029 show as marks the caret steps through, like any character.
    QTest::newRow("right through separators") << u"a\u2028b\u2029c"_s << 0 << 0
                                              << QStringList{u"Right"_s, u"Right"_s, u"Right"_s, u"Right"_s}
                                              << u"a\u2028b\u2029c"_s << 4 << 4;
    QTest::newRow("end after a separator") << u"a\u2028b"_s << 0 << 0 << QStringList{u"End"_s} << u"a\u2028b"_s << 3 << 3;
    // Regional indicators pair from the start of their run, however far back it is.
    const QString flags = QString(u"\U0001F1EF\U0001F1F5"_s).repeated(70) + u"\U0001F1FA"_s;
    // Seventy flags of 4 units and one single indicator make 282 units. Pairing from the start
    // leaves the last indicator alone, so Left goes from 282 to 280. Pairing backwards from the
    // end would join it to the indicator before it and land on 278.
    QTest::newRow("left over the last of many flags") << flags << 0 << 0 << QStringList{u"End"_s, u"Left"_s} << flags << 280 << 280;
    // As QPlainTextEdit does, Backspace takes one code point, here one indicator.
    QTest::newRow("backspace after many flags") << flags << 0 << 0 << QStringList{u"End"_s, u"Left"_s, u"Backspace"_s}
                                                << flags.left(276) + u"\U0001F1EF\U0001F1FA"_s << 278 << 278;
    // A precomposed syllable followed by a final consonant is one grapheme of two units, so
    // neither a word step nor a character step may stop at the 1 between them.
    const QString hangul = u"\uAC00\u11A8"_s;
    QTest::newRow("ctrl right over a syllable and its final jamo") << hangul << 0 << 0 << QStringList{u"Ctrl+Right"_s} << hangul << 2 << 2;
    QTest::newRow("ctrl backspace takes a syllable and its final jamo") << u"x "_s + hangul << 4 << 4
                                                                        << QStringList{u"Ctrl+Backspace"_s} << u"x "_s << 2 << 2;
    QTest::newRow("left over a syllable and its final jamo") << hangul << 2 << 2 << QStringList{u"Left"_s} << hangul << 0 << 0;
    QTest::newRow("japanese words by ctrl+right") << u"日本語の文章を書く"_s << 0 << 0
                                                  << QStringList{u"Ctrl+Right"_s, u"Ctrl+Right"_s} << u"日本語の文章を書く"_s << 4 << 4;

    // The eleven characters come as eleven key events, yet a single undo removes them, the space
    // included: typing without a break in between merges into one step.
    QTest::newRow("undo typing run") << u""_s << 0 << 0 << QStringList{u"type:hello world"_s, u"undo"_s} << u""_s << 0 << 0;
    // Moving the caret closes the typing step. "ab", Left and "c" give "acb"; the first undo takes
    // only the "c" and puts the caret back at 1, and the second, in the next row, takes "ab".
    QTest::newRow("move splits typing") << u""_s << 0 << 0 << QStringList{u"type:ab"_s, u"Left"_s, u"type:c"_s, u"undo"_s} << u"ab"_s << 1 << 1;
    QTest::newRow("second undo") << u""_s << 0 << 0 << QStringList{u"type:ab"_s, u"Left"_s, u"type:c"_s, u"undo"_s, u"undo"_s} << u""_s << 0 << 0;
    QTest::newRow("undo backspace run") << u"abc"_s << 3 << 3 << QStringList{u"Backspace"_s, u"Backspace"_s, u"undo"_s} << u"abc"_s << 3 << 3;
    // Replacing the selection and the letters typed after it form one step, and undoing it brings
    // back the selection from 0 to 3 as well as the text.
    QTest::newRow("undo typing over selection") << u"abc"_s << 0 << 3 << QStringList{u"type:xy"_s, u"undo"_s} << u"abc"_s << 0 << 3;
    QTest::newRow("each line break is an undo step") << u"ab"_s << 1 << 1 << QStringList{u"Return"_s, u"Return"_s, u"undo"_s} << u"a\nb"_s << 2 << 2;
    QTest::newRow("typing after a break is a new step") << u""_s << 0 << 0 << QStringList{u"type:x"_s, u"Return"_s, u"type:y"_s, u"undo"_s} << u"x\n"_s << 2 << 2;
}

// The text must be set before the selection, because setText puts the caret at 0. It also clears
// the undo history, so "undo" in a row can reach only that row's own actions.
void tst_TextView::keysEditAndMove()
{
    QFETCH(QString, initial);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QStringList, actions);

    m_view->document().setText(initial);
    m_view->document().setSelection(anchor, position);
    runActions(*m_view, actions);

    // QTEST fetches the expected value by column name and needs the very type the column was
    // declared with, hence the casts to int.
    QTEST(m_view->document().buffer().toString(), "text");
    QTEST(int(m_view->document().anchor()), "expectedAnchor");
    QTEST(int(m_view->document().position()), "expectedPosition");
}

// A position inside a grapheme moves back to the grapheme's start, so 2 becomes 1 in the first two
// rows. One outside the text is brought to the nearest end: 9 becomes 2 and -3 becomes 0.
void tst_TextView::setSelectionKeepsGraphemesWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");

    QTest::newRow("inside pair") << u"a\U0001F600b"_s << 2 << 1;
    QTest::newRow("before combining mark") << u"ae\u0301b"_s << 2 << 1;
    QTest::newRow("past the end") << u"ab"_s << 9 << 2;
    QTest::newRow("negative") << u"ab"_s << -3 << 0;
}

void tst_TextView::setSelectionKeepsGraphemesWhole()
{
    QFETCH(QString, text);
    QFETCH(int, requested);
    m_view->document().setText(text);
    m_view->document().setSelection(requested, requested);
    QTEST(int(m_view->document().position()), "expected");
    QTEST(int(m_view->document().anchor()), "expected");
}

void tst_TextView::apiEditsAreSingleUndoSteps()
{
    m_view->document().setText(u"one\ntwo"_s);
    // Takes "ne", the break and "t", so the edits below replace or remove text on both lines at
    // once.
    m_view->document().setSelection(1, 5);
    QCOMPARE(StoreUtf8::toUtf16(m_view->document().selectedStoreText()), u"ne\nt"_s);

    m_view->document().insert(u"X\nY"_s);
    QCOMPARE(m_view->document().buffer().toString(), u"oX\nYwo"_s);
    // The insertion started at 1 and is 3 units long, which puts the caret at 4.
    QCOMPARE(int(m_view->document().position()), 4);
    m_view->document().insert(u"Z"_s);
    // Unlike typed letters, two insert() calls in a row don't merge: this undo takes back only the
    // "Z", and the next one the text inserted before it, restoring the selection from 1 to 5.
    m_view->document().undo();
    QCOMPARE(m_view->document().buffer().toString(), u"oX\nYwo"_s);
    m_view->document().undo();
    QCOMPARE(m_view->document().buffer().toString(), u"one\ntwo"_s);
    QCOMPARE(int(m_view->document().anchor()), 1);
    QCOMPARE(int(m_view->document().position()), 5);

    m_view->document().deleteSelection();
    QCOMPARE(m_view->document().buffer().toString(), u"owo"_s);
    m_view->document().undo();
    QCOMPARE(m_view->document().buffer().toString(), u"one\ntwo"_s);
    // Nothing is left to undo although setText ran at the start: setting a text is no undo step,
    // and further down it also discards the step of the insertion before it.
    QVERIFY(!m_view->document().canUndo());

    m_view->document().insert(u"x"_s);
    m_view->document().setText(u"new"_s);
    QVERIFY(!m_view->document().canUndo());
    QCOMPARE(int(m_view->document().position()), 0);
}

void tst_TextView::mouseSelects_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("expectedAnchor");
    QTest::addColumn<int>("expectedPosition");

    // "press:p" clicks at position p; "shift:p" shift-clicks; "double:p" double-clicks
    // on the character after p; "drag:p:q" drags from p to q.
    QTest::newRow("click") << QStringList{u"press:4"_s} << 4 << 4;
    QTest::newRow("shift click extends") << QStringList{u"press:2"_s, u"shift:8"_s} << 2 << 8;
    QTest::newRow("drag") << QStringList{u"drag:2:14"_s} << 2 << 14;
    // "world" covers 6 to 11. In the next row a press right after the double click, at almost the
    // same point, counts as the third click and selects the line with its break, 0 to 12.
    QTest::newRow("double click word") << QStringList{u"double:7"_s} << 6 << 11;
    QTest::newRow("triple click line") << QStringList{u"double:7"_s, u"press:7"_s} << 0 << 12;
}

void tst_TextView::mouseSelects()
{
    QFETCH(QStringList, actions);
    m_view->document().setText(u"hello world\nsecond line"_s);
    QWidget *viewport = m_view->viewport();
    // The rectangle's centre lies at the boundary between two characters. The optional shift moves
    // the point to the right, so that a double click falls on the character after the position and
    // not on the boundary.
    const auto point = [this](const QString &number, int dx = 0) {
        return pointOf(*m_view, number.toInt()) + QPoint(dx, 0);
    };
    for (const QString &action : actions) {
        const QStringList parts = action.split(u':');
        const QString &verb = parts.at(0);
        if (verb == u"press") {
            const QPoint at = point(parts.at(1));
            // Finding the point has already moved the caret to the target. Sending it back to 0
            // makes sure that the click itself, and not the search for the point, puts it there.
            m_view->document().setSelection(0, 0);
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        } else if (verb == u"shift") {
            // The anchor is read first because finding the point collapses the selection onto the
            // target. For "press:2" and "shift:8" it keeps 2, the caret goes to 8 for the
            // measurement, and then 2 is set again, so that the click extends from there.
            const int anchor = int(m_view->document().anchor());
            const QPoint at = point(parts.at(1));
            m_view->document().setSelection(anchor, anchor);
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, at);
        } else if (verb == u"double") {
            const QPoint at = point(parts.at(1), 2);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        } else if (verb == u"drag") {
            // Both points are found before the button goes down, since finding one changes the
            // selection and would disturb a drag under way.
            const QPoint from = point(parts.at(1));
            const QPoint to = point(parts.at(2));
            QTest::mousePress(viewport, Qt::LeftButton, {}, from);
            QTest::mouseMove(viewport, to);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        }
    }
    QTEST(int(m_view->document().anchor()), "expectedAnchor");
    QTEST(int(m_view->document().position()), "expectedPosition");
}

void tst_TextView::inputMethodCommitIsOneUndoStep_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("duringPreedit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expectedPosition");

    // Composed text stays out of the document, so the buffer still reads "ab" until the commit
    // inserts two characters at 1, giving the caret 3. In the other row the selected text is
    // already gone while composing.
    QTest::newRow("at caret") << 1 << 1 << u"ab"_s << u"a日本b"_s << 3;
    // Composing over a selection replaces it from the first preedit on, as typing does.
    QTest::newRow("over selection") << 0 << 2 << QString() << u"日本"_s << 2;
}

void tst_TextView::inputMethodCommitIsOneUndoStep()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    m_view->document().setText(u"ab"_s);
    m_view->document().setSelection(anchor, position);

    // The attribute puts the composing caret after the third character, and its length of 1 keeps
    // it visible.
    QInputMethodEvent preedit(u"にほん"_s, {{QInputMethodEvent::Cursor, 3, 1}});
    QApplication::sendEvent(m_view, &preedit);
    QTEST(m_view->document().buffer().toString(), "duringPreedit");
    const QString beforeCommit = m_view->document().buffer().toString();

    QInputMethodEvent commit;
    commit.setCommitString(u"日本"_s);
    QApplication::sendEvent(m_view, &commit);
    QTEST(m_view->document().buffer().toString(), "text");
    QTEST(int(m_view->document().position()), "expectedPosition");

    m_view->document().undo();
    // Undo goes back to the state during composition, not to the one before it. When a selection
    // was composed over, its removal is therefore a step apart from the commit.
    QCOMPARE(m_view->document().buffer().toString(), beforeCommit);
}

void tst_TextView::preeditMovesTheCaretRectangle()
{
    m_view->document().setText(u"ab\ncd"_s);
    m_view->document().setSelection(4, 4);
    const QRect before = m_view->inputMethodQuery(Qt::ImCursorRectangle).toRect();

    QInputMethodEvent preedit(u"にほん"_s, {{QInputMethodEvent::Cursor, 3, 1}});
    QApplication::sendEvent(m_view, &preedit);
    const QRect during = m_view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // Position 4 is after the "c" of the second line. The composed text is drawn there, so the
    // caret behind it moves right but stays on the same line.
    QCOMPARE(during.top(), before.top());
    QVERIFY(during.left() > before.left());

    // An event without preedit or commit text ends the composition. The caret must return to
    // exactly the old rectangle, with the document untouched.
    QInputMethodEvent cancel;
    QApplication::sendEvent(m_view, &cancel);
    QCOMPARE(m_view->inputMethodQuery(Qt::ImCursorRectangle).toRect(), before);
    QCOMPARE(m_view->document().buffer().toString(), u"ab\ncd"_s);
}

void tst_TextView::inputMethodQueryDescribesTheCaretLine()
{
    m_view->document().setText(u"first\nsecond line"_s);
    // The second line starts at 6, and the answers count from there: the caret at 10 is reported
    // as 4 and the anchor at 8 as 2.
    m_view->document().setSelection(8, 10);
    QCOMPARE(m_view->inputMethodQuery(Qt::ImEnabled).toBool(), true);
    QCOMPARE(m_view->inputMethodQuery(Qt::ImSurroundingText).toString(), u"second line"_s);
    QCOMPARE(m_view->inputMethodQuery(Qt::ImCursorPosition).toInt(), 4);
    QCOMPARE(m_view->inputMethodQuery(Qt::ImAnchorPosition).toInt(), 2);
    QVERIFY(m_view->inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhMultiLine);
    QCOMPARE(m_view->inputMethodQuery(Qt::ImFont).value<QFont>(), m_view->font());

    const QRect caret = m_view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // In viewport coordinates, as Qt's widget answers.
    QCOMPARE(caret.top(), m_view->positionRect(0).top() + m_view->lineHeight());
    QCOMPARE(caret.height(), m_view->lineHeight());

    m_view->document().setSelection(2, 10);
    // The anchor is now on the first line, outside the surrounding text handed over, so it is
    // reported as that text's start.
    QCOMPARE(m_view->inputMethodQuery(Qt::ImAnchorPosition).toInt(), 0);
}

void tst_TextView::caretOnLastLineIsScrolledIntoView()
{
    const int lines = 100'000;
    QString text;
    for (int line = 0; line < lines; ++line)
        text += u"line "_s + QString::number(line) + u'\n';
    text.chop(1);
    m_view->document().setText(text);
    QCOMPARE(m_view->verticalScrollBar()->value(), 0);

    m_view->document().setSelection(int(text.size()), int(text.size()));
    const int first = m_view->firstVisibleLine();
    QVERIFY(first <= lines - 1);
    QVERIFY(lines - 1 < first + m_view->visibleLineCount());

    QTest::keyClick(m_view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(m_view->firstVisibleLine(), 0);

    // Scrolls to the end once more, so that the much shorter text set next has to bring the view
    // back to the first line.
    m_view->document().setSelection(int(text.size()), int(text.size()));
    m_view->document().setText(u"short"_s);
    QCOMPARE(m_view->firstVisibleLine(), 0);
}

void tst_TextView::editsKeepCachedLayoutsInStep()
{
    // Layouts of lines below an edit that adds or removes breaks must follow their lines.
    const auto caretLeft = [this](int position) {
        // Measuring moves the caret, so the test sets the selection anew before each key it sends.
        m_view->document().setSelection(position, position);
        return m_view->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    m_view->document().setText(u"a\nbbbbbbbb\nc"_s);
    // The line of "b" ends at 10 and the line "c" at 12. Their widths differ clearly, so a layout
    // used for the wrong line shows as a wrong caret position.
    const int longEnd = caretLeft(10);
    const int shortEnd = caretLeft(12);
    QVERIFY(longEnd > shortEnd);

    // Painting lays out the lines before the edit. Return at 1 then puts an empty line above the
    // two measured ones: their ends move by one, to 11 and 13, while their widths must stay as
    // they were. Backspace at 2 undoes the shift.
    m_view->viewport()->repaint();
    m_view->document().setSelection(1, 1);
    QTest::keyClick(m_view, Qt::Key_Return);
    m_view->viewport()->repaint();
    QCOMPARE(caretLeft(11), longEnd);
    QCOMPARE(caretLeft(13), shortEnd);

    m_view->document().setSelection(2, 2);
    QTest::keyClick(m_view, Qt::Key_Backspace);
    m_view->viewport()->repaint();
    QCOMPARE(caretLeft(10), longEnd);
    QCOMPARE(caretLeft(12), shortEnd);
}

void tst_TextView::endOfLongLineScrollsHorizontally()
{
    m_view->document().setText(QString(500, u'x') + u"\nshort"_s);
    QTest::keyClick(m_view, Qt::Key_End);
    QVERIFY(m_view->horizontalScrollBar()->value() > 0);
    const QRect caret = m_view->positionRect(int(m_view->document().position()));
    QVERIFY(m_view->viewport()->rect().contains(caret));

    QTest::keyClick(m_view, Qt::Key_Home);
    QCOMPARE(m_view->horizontalScrollBar()->value(), 0);
}

// The horizontal range covers a long line whole, from the first paint on, and
// follows it when it shrinks.
void tst_TextView::longLineScrollRange()
{
    QString line;
    while (line.size() < 100'000)
        line += u"日本語のテキスト and ASCII "_s;
    m_view->document().setText(line + u"\nshort"_s);
    m_view->viewport()->repaint();
    QScrollBar *horizontal = m_view->horizontalScrollBar();
    const int fullRange = horizontal->maximum();
    QVERIFY2(fullRange > 100'000, qPrintable(QString::number(fullRange)));

    QTest::keyClick(m_view, Qt::Key_End);
    QCOMPARE(int(m_view->document().position()), int(line.size()));
    QVERIFY(m_view->viewport()->rect().contains(m_view->positionRect(int(line.size())).center()));
    // Measured exactly near the end now, the range may have changed a little.
    QVERIFY(horizontal->value() > horizontal->maximum() - m_view->viewport()->width());

    // Removes the second half of the line. The range should then be roughly half of the old one;
    // the limit of two thirds leaves room for characters of unequal width.
    m_view->document().setSelection(line.size() / 2, line.size());
    m_view->document().deleteSelection();
    m_view->viewport()->repaint();
    QVERIFY2(horizontal->maximum() < fullRange * 2 / 3, qPrintable(QString::number(horizontal->maximum())));
    QVERIFY(m_view->viewport()->rect().contains(m_view->positionRect(int(line.size() / 2)).center()));

    m_view->document().setText(u"short"_s);
    QCOMPARE(horizontal->maximum(), 0);
}

// A line separator ended the laid-out line, hiding the rest: now it is a mark
// one character wide, and the text after it can be reached by the mouse.
void tst_TextView::separatorsShowAsMarks()
{
    m_view->document().setText(u"ab\u2028cd\u2029ef"_s);
    // Positions 2 and 3 lie on either side of the first separator, so the distance between their
    // rectangles is the width of its mark.
    const QRect before = m_view->positionRect(2);
    const QRect after = m_view->positionRect(3);
    const int characterWidth = m_view->fontMetrics().horizontalAdvance(u'c');
    QVERIFY2(after.left() - before.left() >= characterWidth / 2, qPrintable(QString::number(after.left() - before.left())));
    // These positions come after the first separator, and the last two after the second as well.
    // Each must survive the way to a point and back.
    for (const int position : {4, 5, 7, 8})
        QCOMPARE(m_view->positionAt(m_view->positionRect(position).center()), position);
}

void tst_TextView::accessibleTextFollowsTheView()
{
    m_view->document().setText(u"one\ntwo\nthree"_s);
    // Selects backwards, from 5 to 2: the cursor is reported at 2, but the selection's bounds come
    // in ascending order, 2 and 5.
    m_view->document().setSelection(5, 2);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_view);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);

    QCOMPARE(text->characterCount(), 13);
    QCOMPARE(text->text(2, 6), u"e\ntw"_s);
    QCOMPARE(text->cursorPosition(), 2);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 2);
    QCOMPARE(end, 5);

    // Offset 5 is in the second line, which covers 4 to 8 because its break belongs to it. The
    // last line has no break, so it comes back as plain "three", and after it there is nothing.
    QCOMPARE(text->textAtOffset(5, QAccessible::LineBoundary, &start, &end), u"two\n"_s);
    QCOMPARE(start, 4);
    QCOMPARE(end, 8);
    QCOMPARE(text->textBeforeOffset(5, QAccessible::LineBoundary, &start, &end), u"one\n"_s);
    QCOMPARE(text->textAfterOffset(5, QAccessible::LineBoundary, &start, &end), u"three"_s);
    QCOMPARE(text->textAfterOffset(9, QAccessible::LineBoundary, &start, &end), QString());

    const QRect character = text->characterRect(9);
    QVERIFY(character.width() > 1);
    // The point is on the character's left edge at half its height, and must lead back to the
    // offset the rectangle came from.
    QCOMPARE(text->offsetAtPoint(character.topLeft() + QPoint(0, character.height() / 2)), 9);

    text->setCursorPosition(7);
    QCOMPARE(int(m_view->document().position()), 7);
    QVERIFY(!m_view->document().hasSelection());

    accessible->editableTextInterface()->replaceText(0, 3, u"1"_s);
    QCOMPARE(m_view->document().buffer().toString(), u"1\ntwo\nthree"_s);
    // One undo restores "one", so a replacement made through the accessible interface is a single
    // step.
    m_view->document().undo();
    QCOMPARE(m_view->document().buffer().toString(), u"one\ntwo\nthree"_s);
}

QTEST_MAIN(tst_TextView)
#include "tst_TextView.moc"
