#include "TextView.h"
#include "TextViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMimeData>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

using namespace Qt::StringLiterals;

namespace {

// What Qt's own text widget does differently from ours, on purpose, and the
// only such differences (the rows that show one name it; their expectations
// are ours, written out):
// - word moves follow ICU's word rules for Japanese;
// - U+2028 and U+2029 are marks in a line, not line breaks;
// - every paragraph runs left to right (set on the reference below);
// - lines never wrap (set on the reference below);
// - input-method replacements stay within the caret's line;
// - there is no redo.
const QStringList IntendedDifferences{u"ICU words"_s, u"separators are marks"_s, u"input method within the line"_s};

QString repeated(const QString &unit, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += unit;
    return text;
}

// The reference's text with its own line breaks, kept exactly (toPlainText() alters some characters).
QString textOf(const QPlainTextEdit &edit)
{
    QStringList lines;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines.join(u'\n');
}

bool mouseAct(QAbstractScrollArea &widget, const QString &action);

void send(QWidget &widget, QEvent &event)
{
    QApplication::sendEvent(&widget, &event);
}

// Runs one action on a widget: "type:text" (one key per character; "ctrltype"
// and "alttype" with Ctrl or Alt held), "undo",
// "preedit:text", "commit:text:start:length" (an input-method commit that
// replaces start and length around the caret), "imselect:start:length" (the
// input method's Selection attribute), or a key sequence such as "Shift+Left".
void act(QWidget &widget, const QString &action, const std::function<void()> &undo)
{
    const QStringList parts = action.split(u':');
    const QString &verb = parts.first();
    if (verb == u"type" || verb == u"ctrltype" || verb == u"alttype") {
        const Qt::KeyboardModifiers modifiers = verb == u"ctrltype" ? Qt::ControlModifier
                                                : verb == u"alttype"  ? Qt::AltModifier
                                                                      : Qt::NoModifier;
        for (const char32_t character : action.mid(verb.size() + 1).toUcs4()) {
            const QString one = QString::fromUcs4(&character, 1);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, modifiers, one);
            send(widget, press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, modifiers, one);
            send(widget, release);
        }
    } else if (verb == u"undo") {
        undo();
    } else if (verb == u"preedit") {
        QInputMethodEvent event(parts.at(1), {{QInputMethodEvent::Cursor, int(parts.at(1).size()), 1, QVariant()}});
        send(widget, event);
    } else if (verb == u"commit") {
        QInputMethodEvent event;
        event.setCommitString(parts.at(1), parts.at(2).toInt(), parts.at(3).toInt());
        send(widget, event);
    } else if (verb == u"scrollbar") {
        // A click on the scroll bar's track, above or below its handle.
        static_cast<QAbstractScrollArea &>(widget).verticalScrollBar()->triggerAction(
            parts.at(1) == u"down" ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
    } else if (verb == u"imselect") {
        QInputMethodEvent event(QString(), {{QInputMethodEvent::Selection, parts.at(1).toInt(), parts.at(2).toInt(), QVariant()}});
        send(widget, event);
    } else if (!mouseAct(static_cast<QAbstractScrollArea &>(widget), action)) {
        const QKeyCombination key = QKeySequence::fromString(action, QKeySequence::PortableText)[0];
        QTest::keyClick(&widget, key.key(), key.keyboardModifiers());
    }
}

int caretX(const QAbstractScrollArea &widget)
{
    // In content coordinates: the two scroll by different amounts.
    return widget.inputMethodQuery(Qt::ImCursorRectangle).toRect().x() + widget.horizontalScrollBar()->value();
}


// Qt's widget, whose caret x both widgets take, as one mouse at one pixel would.
QPlainTextEdit *xSource = nullptr;

// Where a position's caret is drawn in a widget's viewport, moved dx sideways:
// its line's middle, at the x of Qt's caret.
QPoint pointOf(QAbstractScrollArea &widget, int position, int dx = 0)
{
    QTextCursor cursor(xSource->document());
    cursor.setPosition(position);
    const int contentX = xSource->cursorRect(cursor).left() + xSource->horizontalScrollBar()->value();
    int y = 0;
    if (auto *view = qobject_cast<TextView *>(&widget)) {
        y = view->positionRect(position).center().y();
    } else {
        cursor = QTextCursor(static_cast<QPlainTextEdit &>(widget).document());
        cursor.setPosition(position);
        y = static_cast<QPlainTextEdit &>(widget).cursorRect(cursor).center().y();
    }
    return QPoint(contentX - widget.horizontalScrollBar()->value() + dx, y);
}

// Mouse actions on a widget's viewport, at the caret of a position (and dx
// pixels beside it): "click:p:dx", "shift:p:dx", "double:p:dx" (press,
// release, press, double-click, release, as a window system sends them),
// "triple:p:dx", "press:p:dx", "doublepress:p:dx" (a double-click held down),
// "triplepress:p:dx", "move:p:dx", "release:p:dx", "margin:x" (a click in the
// top margin) and "below" (a click under the last line).
bool mouseAct(QAbstractScrollArea &widget, const QString &action)
{
    const QStringList parts = action.split(u':');
    const QString &verb = parts.first();
    QWidget *viewport = widget.viewport();
    const auto at = [&] { return pointOf(widget, parts.at(1).toInt(), parts.size() > 2 ? parts.at(2).toInt() : 0); };
    const auto doubleClick = [&](QPoint point) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, point);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, point);
        QTest::mousePress(viewport, Qt::LeftButton, {}, point);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
    };
    if (verb == u"click") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at());
    } else if (verb == u"shift") {
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, at());
    } else if (verb == u"press") {
        QTest::mousePress(viewport, Qt::LeftButton, {}, at());
    } else if (verb == u"move") {
        QTest::mouseMove(viewport, at());
    } else if (verb == u"release") {
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at());
    } else if (verb == u"double" || verb == u"doublepress") {
        doubleClick(at());
        if (verb == u"double")
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, at());
    } else if (verb == u"triple" || verb == u"triplepress") {
        const QPoint point = at();
        doubleClick(point);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, point);
        QTest::mousePress(viewport, Qt::LeftButton, {}, point);
        if (verb == u"triple")
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, point);
    } else if (verb == u"margin") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(parts.at(1).toInt(), 1));
    } else if (verb == u"below") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(40, viewport->height() - 3));
    } else {
        return false;
    }
    return true;
}
}

// Our text area against Qt's own text widget with the same font: the same
// keys and input-method events give the same text, caret, selection and
// caret x, in every script.
class tst_TextViewParity : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void agreesWithQtsTextWidget_data();
    void agreesWithQtsTextWidget();
    void scrollsAsQtsTextWidget_data();
    void scrollsAsQtsTextWidget();
    void pagesAsQtsTextWidget_data();
    void pagesAsQtsTextWidget();
    void holdingPastAnEdgeScrollsAsQtsTextWidget();
    void dragOverShowsTheDropCaretAsQtsTextWidget();
    void answersInputMethodsAsQtsTextWidget_data();
    void answersInputMethodsAsQtsTextWidget();
    void drawsTheCaretAsQtsTextWidget();
    void drawsTheInputMethodsCaretAsQtsTextWidget();
    void answersScreenReadersAsQtsTextWidget();

private:
    // Both widgets hold the text with the caret at `caret`.
    void start(const QString &text, int caret);
    void actOnBoth(const QString &action);

    QList<QAbstractScrollArea *> both() const { return {m_view, m_reference}; }
    // The widget's lines are as tall as its font and fallback fonts need.
    int lineHeightOf(QAbstractScrollArea &widget) const;
    // Makes the viewport hold `lines` whole lines and `remainder` pixels more.
    void fitLines(QAbstractScrollArea &widget, int lines, int remainder);

    std::unique_ptr<TextDocument> m_document;
    TextView *m_view = nullptr;
    QPlainTextEdit *m_reference = nullptr;
};

void tst_TextViewParity::init()
{
    m_document = std::make_unique<TextDocument>();
    m_view = new TextView(*m_document);
    TextViewAccessible::follow(m_view);
    m_reference = new QPlainTextEdit;
    xSource = m_reference;
    m_reference->setLineWrapMode(QPlainTextEdit::NoWrap);
    QTextOption option = m_reference->document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    m_reference->document()->setDefaultTextOption(option);
    for (QAbstractScrollArea *widget : {static_cast<QAbstractScrollArea *>(m_view), static_cast<QAbstractScrollArea *>(m_reference)}) {
        widget->resize(500, 200);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
    }
}

void tst_TextViewParity::start(const QString &text, int caret)
{
    m_view->document().setText(text);
    m_view->document().setSelection(caret, caret);
    m_reference->setPlainText(text);
    QTextCursor cursor = m_reference->textCursor();
    cursor.setPosition(caret);
    m_reference->setTextCursor(cursor);
}

void tst_TextViewParity::actOnBoth(const QString &action)
{
    m_view->setFocus();
    act(*m_view, action, [this] { m_view->document().undo(); });
    m_reference->setFocus();
    act(*m_reference, action, [this] { m_reference->undo(); });
}

void tst_TextViewParity::cleanup()
{
    delete m_view;
    delete m_reference;
}

void tst_TextViewParity::agreesWithQtsTextWidget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QStringList>("actions");
    // For a row that shows an intended difference: its name, and our text, anchor and caret at the end.
    QTest::addColumn<QString>("difference");
    QTest::addColumn<QString>("ourText");
    QTest::addColumn<int>("ourAnchor");
    QTest::addColumn<int>("ourCaret");

    const auto row = [](const char *name, const QString &text, int caret, const QStringList &actions) {
        QTest::newRow(name) << text << caret << actions << QString() << QString() << 0 << 0;
    };
    row("combining marks", u"e\u0301a\u0308bc ca\u0301fe\u0301"_s, 0,
        {u"Right"_s, u"Right"_s, u"Shift+Right"_s, u"Backspace"_s, u"type:x"_s, u"Left"_s, u"Del"_s, u"End"_s, u"Left"_s});
    row("hangul syllables and jamo", u"\uAC00\u11A8\uAC00 \u1100\u1161\u11A8\u1100"_s, 0,
        {u"Right"_s, u"Right"_s, u"Right"_s, u"Right"_s, u"Shift+Left"_s, u"Del"_s, u"Left"_s, u"Backspace"_s, u"End"_s});
    row("emoji sequences", u"a👨\u200D👩\u200D👧b👍🏽c🏳\uFE0F\u200D🌈"_s, 0,
        {u"Right"_s, u"Right"_s, u"Right"_s, u"Right"_s, u"Left"_s, u"Backspace"_s, u"Del"_s, u"End"_s, u"Left"_s});
    row("flags", repeated(u"🇯🇵"_s, 140) + u"🇺"_s, 0, {u"End"_s, u"Left"_s, u"Left"_s, u"Backspace"_s, u"Left"_s});
    row("devanagari", u"नमस्ते दुनिया क्षत्रिय"_s, 0,
        {u"Right"_s, u"Right"_s, u"Right"_s, u"Right"_s, u"Shift+Right"_s, u"Del"_s, u"End"_s, u"Backspace"_s});
    row("thai", u"สวัสดีครับ ภาษาไทย"_s, 0, {u"Right"_s, u"Right"_s, u"Right"_s, u"Backspace"_s, u"End"_s, u"Left"_s});
    row("arabic", u"مرحبا بالعالم لا"_s, 0, {u"End"_s, u"Left"_s, u"Left"_s, u"type:ب"_s, u"Home"_s, u"Right"_s, u"Shift+Right"_s});
    row("hebrew and latin", u"שלום עולם abc 42"_s, 0, {u"Right"_s, u"Right"_s, u"End"_s, u"Left"_s, u"Left"_s, u"type:x"_s});
    row("mixed bidi with digits", u"abc مرحبا 123 def 456 שלום 7.5"_s, 0,
        {u"End"_s, u"Left"_s, u"Left"_s, u"Left"_s, u"Left"_s, u"Left"_s, u"Left"_s, u"Left"_s, u"Left"_s, u"Shift+Left"_s, u"type:9"_s});
    row("tabs", u"a\tbc\tdef\n\tx\tyz\nabc"_s, 0,
        {u"Right"_s, u"Right"_s, u"Right"_s, u"Down"_s, u"Right"_s, u"type:q"_s, u"End"_s, u"Up"_s, u"Down"_s, u"Down"_s});
    row("surrogate kanji", u"𠮷野家𠮷\n𩸽"_s, 0, {u"Right"_s, u"Right"_s, u"Backspace"_s, u"Left"_s, u"Del"_s, u"Down"_s, u"End"_s});
    row("lines, pages and the ends", u"first line\nsecond\n\nfourth line is longer\nfive"_s, 3,
        {u"Down"_s, u"Down"_s, u"Down"_s, u"Up"_s, u"Shift+Down"_s, u"Shift+PgDown"_s, u"PgUp"_s, u"Ctrl+End"_s, u"Shift+Ctrl+Home"_s});
    row("typing runs and undo", u"abc"_s, 3,
        {u"type:def"_s, u"Backspace"_s, u"undo"_s, u"undo"_s, u"Return"_s, u"type:x"_s, u"undo"_s, u"undo"_s, u"Left"_s});
    // Long enough to be laid out in pieces, with right-to-left runs and numbers along the way.
    const QString longMixed = repeated(u"abc مرحبا بالعالم 123 def עברית 4.5 xyz "_s, 10000);
    row("a long mixed line", longMixed, 0,
        {u"End"_s, u"Left"_s, u"Left"_s, u"Left"_s, u"Left"_s, u"Left"_s, u"type:q"_s, u"Home"_s, u"Right"_s, u"Right"_s,
         u"Shift+End"_s, u"Shift+Home"_s, u"Right"_s});
    row("a long latin line", repeated(u"The quick brown fox jumps over the lazy dog. "_s, 6000), 3000,
        {u"Right"_s, u"type:AV"_s, u"Left"_s, u"Left"_s, u"Left"_s, u"Backspace"_s, u"End"_s});

    // Input methods: replacements around the caret, selections and preedit.
    row("commit replacing before the caret", u"abcd"_s, 3, {u"commit:X:-2:1"_s});
    row("commit inserted before the caret", u"abcd"_s, 3, {u"commit:X:-1:0"_s});
    row("commit replacing after the caret", u"abcd"_s, 3, {u"commit:X:1:1"_s});
    row("commit replacing across the caret", u"abcd"_s, 3, {u"commit:XY:-1:2"_s, u"undo"_s});
    row("preedit then commit", u"ab"_s, 1, {u"preedit:にほ"_s, u"preedit:にほん"_s, u"commit:日本:0:0"_s, u"undo"_s});
    row("preedit over a selection", u"abcdef"_s, 1, {u"Shift+Right"_s, u"Shift+Right"_s, u"preedit:か"_s, u"commit:火:0:0"_s});
    row("selection set by the input method", u"one two three"_s, 0, {u"imselect:4:3"_s});
    row("preedit in a long line", longMixed, 0, {u"End"_s, u"Left"_s, u"preedit:にほん"_s});
    row("preedit in a long latin line", repeated(u"word "_s, 3000), 1500, {u"Right"_s, u"preedit:にほん"_s, u"commit:日本:0:0"_s});

    // Keys at the ends of the text, and what Qt's input filter takes.
    row("shift+up on the first line selects to the start", u"abc\ndef"_s, 2, {u"Shift+Up"_s, u"Shift+Down"_s, u"Shift+Down"_s});
    row("up and down at the ends keep the selection", u"abc\ndef"_s, 1,
        {u"Shift+Right"_s, u"Up"_s, u"Down"_s, u"Shift+Right"_s, u"Down"_s, u"Down"_s});
    row("ctrl+delete takes the next word", u"hello world again"_s, 0, {u"Ctrl+Del"_s, u"End"_s, u"Ctrl+Backspace"_s});
    row("typed characters Qt takes", u"ab"_s, 1,
        {u"type:\uE000\U000F0000\U0001FAE8\u200D\u00AD\t"_s, u"alttype:q"_s, u"Left"_s});
    row("typed characters Qt refuses", u"ab"_s, 1, {u"type:\u0001\u007F\u001B"_s, u"ctrltype:q"_s, u"ctrltype:\u200C"_s});

    // The mouse.
    const QString threeLines = u"first line here\n\nthird  and last"_s;
    row("triple-click selects the line and its break", threeLines, 0, {u"triple:7"_s});
    row("triple-click on the last line", threeLines, 0, {u"triple:20"_s});
    row("triple-click and drag extends by lines", threeLines, 0, {u"triplepress:7"_s, u"move:16"_s, u"move:25"_s, u"release:25"_s});
    row("triple-click and drag up", threeLines, 0, {u"triplepress:25"_s, u"move:3"_s, u"release:3"_s});
    row("shift+click after a triple-click", threeLines, 0, {u"triple:7"_s, u"shift:30"_s, u"shift:0"_s});
    const QString words = u"hello, world and more words"_s;
    row("double-click and drag extends by words", words, 0,
        {u"doublepress:2"_s, u"move:9"_s, u"move:14"_s, u"move:19:2"_s, u"move:1"_s, u"release:1"_s});
    row("shift+click after a double-click", words, 0, {u"double:9"_s, u"shift:20:2"_s, u"shift:1"_s});
    row("double-click takes the word at the nearest caret position", words, 0, {u"double:5:-1"_s, u"double:4:1"_s});
    row("a click on the selection places the caret", words, 0,
        {u"Shift+End"_s, u"click:8"_s, u"Shift+Home"_s, u"press:3"_s, u"move:3:2"_s, u"release:3:2"_s});
    row("double and triple clicks on a selection", threeLines, 0, {u"Shift+Down"_s, u"double:3"_s, u"Ctrl+A"_s, u"triple:20"_s});
    row("a click in the top margin", words, 9, {u"margin:60"_s});
    row("a click below the last line", threeLines, 3, {u"below"_s});
    row("shift+click and a drag", words, 0, {u"click:3"_s, u"shift:12"_s, u"press:20"_s, u"move:14"_s, u"move:24"_s, u"release:24"_s});
    row("a click drops an uncommitted preedit", u"abcdef"_s, 2, {u"preedit:にほ"_s, u"click:5"_s, u"type:x"_s});
    row("a click on the preedit is the input method's", u"abcdef"_s, 2, {u"preedit:にほん"_s, u"click:2:-6"_s, u"commit:日本:0:0"_s});

    // The intended differences, each once.
    QTest::newRow("ICU words") << u"日本語の文章を書く"_s << 0 << QStringList{u"Ctrl+Right"_s, u"Ctrl+Right"_s}
                               << u"ICU words"_s << u"日本語の文章を書く"_s << 4 << 4;
    QTest::newRow("separators are marks") << u"a\u2028b\u2029c"_s << 0 << QStringList{u"End"_s}
                                          << u"separators are marks"_s << u"a\u2028b\u2029c"_s << 5 << 5;
    QTest::newRow("input method within the line") << u"ab\ncd"_s << 4 << QStringList{u"commit:X:-4:2"_s}
                                                  << u"input method within the line"_s << u"ab\nXcd"_s << 5 << 5;
    // Qt's widget puts a line separator there, which is a mark here, not a new line.
    QTest::newRow("shift+return starts a line") << u"ab"_s << 1 << QStringList{u"Shift+Return"_s}
                                                << u"separators are marks"_s << u"a\nb"_s << 2 << 2;
}

void tst_TextViewParity::agreesWithQtsTextWidget()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QStringList, actions);
    QFETCH(QString, difference);

    start(text, caret);

    if (!difference.isEmpty()) {
        QVERIFY2(IntendedDifferences.contains(difference), qPrintable(difference));
        m_view->setFocus();
        for (const QString &action : actions)
            act(*m_view, action, [this] { m_view->document().undo(); });
        QTEST(m_view->document().buffer().toString(), "ourText");
        QTEST(int(m_view->document().anchor()), "ourAnchor");
        QTEST(int(m_view->document().position()), "ourCaret");
        return;
    }

    for (const QString &action : actions) {
        actOnBoth(action);
        const QTextCursor reference = m_reference->textCursor();
        const QString after = u"after "_s + action;
        QVERIFY2(m_view->document().buffer().toString() == textOf(*m_reference), qPrintable(after));
        QVERIFY2(m_view->document().anchor() == reference.anchor(),
                 qPrintable(after + u": anchor %1, Qt's %2"_s.arg(m_view->document().anchor()).arg(reference.anchor())));
        QVERIFY2(m_view->document().position() == reference.position(),
                 qPrintable(after + u": caret %1, Qt's %2"_s.arg(m_view->document().position()).arg(reference.position())));
        const int x = caretX(*m_view);
        const int expectedX = caretX(*m_reference);
        QVERIFY2(std::abs(x - expectedX) <= 1, qPrintable(after + u": caret x %1, Qt's %2"_s.arg(x).arg(expectedX)));
    }
}

void tst_TextViewParity::scrollsAsQtsTextWidget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QStringList>("actions");

    const QString latin = repeated(u"The quick brown fox jumps over the lazy dog. "_s, 900);
    QTest::newRow("typing at the end of a long line") << latin << 0 << QStringList{u"End"_s, u"type:abcdefghij"_s};
    QTest::newRow("back along a long line") << latin << 0
                                            << (QStringList{u"End"_s} + QStringList(120, u"Left"_s) + QStringList{u"Home"_s});
    QTest::newRow("typing past the right edge") << latin << 60 << QStringList(60, u"type:x"_s);
    QTest::newRow("down to a longer line") << u"short\n"_s + latin << 5 << QStringList{u"End"_s, u"Down"_s, u"End"_s, u"Up"_s};
}

// Where the caret sits in the viewport after each step: a caret that leaves
// it sideways is brought back to the middle, as Qt's widget does.
void tst_TextViewParity::scrollsAsQtsTextWidget()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QStringList, actions);

    start(text, caret);

    for (const QString &action : actions) {
        actOnBoth(action);
        const int x = m_view->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
        const int expectedX = m_reference->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
        QVERIFY2(std::abs(x - expectedX) <= 2,
                 qPrintable(u"after %1: caret at %2 in the viewport, Qt's at %3"_s.arg(action).arg(x).arg(expectedX)));
    }
}

int tst_TextViewParity::lineHeightOf(QAbstractScrollArea &widget) const
{
    return &widget == m_view ? m_view->lineHeight() : m_reference->cursorRect().height();
}

void tst_TextViewParity::fitLines(QAbstractScrollArea &widget, int lines, int remainder)
{
    const int wanted = lines * lineHeightOf(widget) + remainder;
    widget.resize(420, widget.height() - widget.viewport()->height() + wanted);
    QTRY_COMPARE(widget.viewport()->height(), wanted);
}

void tst_TextViewParity::pagesAsQtsTextWidget_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("shownLines");
    QTest::addColumn<int>("remainder");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QStringList>("actions");

    const QStringList downAndUp{u"PgDown"_s, u"PgDown"_s, u"PgDown"_s, u"PgUp"_s, u"PgUp"_s, u"PgUp"_s, u"PgUp"_s};
    // Less room under the whole lines than the top margin, then more.
    QTest::newRow("pages from the first line") << 100 << 12 << 2 << 5 << downAndUp;
    QTest::newRow("pages from the first line, more room") << 100 << 12 << 9 << 5 << downAndUp;
    QTest::newRow("pages that select") << 100 << 12 << 2 << 5
                                       << QStringList{u"Shift+PgDown"_s, u"Shift+PgDown"_s, u"Shift+PgUp"_s, u"PgDown"_s};
    QTest::newRow("the end, little room") << 100 << 5 << 2 << 5
                                          << QStringList{u"Ctrl+End"_s, u"PgUp"_s, u"PgUp"_s, u"PgDown"_s, u"PgDown"_s, u"Ctrl+Home"_s};
    QTest::newRow("the end, more room") << 100 << 5 << 9 << 5 << QStringList{u"Ctrl+End"_s, u"PgUp"_s, u"Ctrl+Home"_s, u"PgDown"_s};
    QTest::newRow("down past the bottom") << 30 << 5 << 2 << 0 << (QStringList(8, u"Down"_s) + QStringList(8, u"Up"_s));
    QTest::newRow("a short text") << 3 << 12 << 2 << 1 << QStringList{u"PgDown"_s, u"PgUp"_s, u"Shift+PgDown"_s};
    QTest::newRow("pages of the scroll bar") << 100 << 12 << 2 << 5
                                             << QStringList{u"scrollbar:down"_s, u"scrollbar:down"_s, u"PgDown"_s, u"scrollbar:up"_s,
                                                            u"PgUp"_s};
    // Qt's widget ignores modified arrows it has no binding for: nothing scrolls.
    QTest::newRow("unbound modified arrows") << 100 << 5 << 2 << 5
                                             << QStringList{u"Ctrl+End"_s, u"Up"_s, u"Ctrl+Up"_s, u"Alt+Up"_s, u"Ctrl+Down"_s,
                                                            u"Alt+Down"_s, u"Alt+Right"_s, u"Ctrl+Alt+Down"_s, u"Ctrl+Alt+Up"_s};
}

// Page moves and scrolling by lines: each widget's viewport holds the same
// whole lines and the same pixels more, whatever its font's line height.
void tst_TextViewParity::pagesAsQtsTextWidget()
{
    QFETCH(int, lines);
    QFETCH(int, shownLines);
    QFETCH(int, remainder);
    QFETCH(int, caret);
    QFETCH(QStringList, actions);

    QStringList numbered;
    for (int line = 0; line < lines; ++line)
        numbered.append(u"line %1"_s.arg(line));
    start(numbered.join(u'\n'), caret);
    for (QAbstractScrollArea *widget : both())
        fitLines(*widget, shownLines, remainder);
    QCOMPARE(m_view->verticalScrollBar()->maximum(), m_reference->verticalScrollBar()->maximum());

    for (const QString &action : actions) {
        actOnBoth(action);
        const QTextCursor reference = m_reference->textCursor();
        const QString after = u"after "_s + action;
        QVERIFY2(m_view->document().position() == reference.position(),
                 qPrintable(after + u": caret %1, Qt's %2"_s.arg(m_view->document().position()).arg(reference.position())));
        QVERIFY2(m_view->document().anchor() == reference.anchor(),
                 qPrintable(after + u": anchor %1, Qt's %2"_s.arg(m_view->document().anchor()).arg(reference.anchor())));
        QVERIFY2(m_view->firstVisibleLine() == m_reference->verticalScrollBar()->value(),
                 qPrintable(after + u": top line %1, Qt's %2"_s.arg(m_view->firstVisibleLine())
                                        .arg(m_reference->verticalScrollBar()->value())));
    }
}

// A drag-select held a few pixels below the bottom keeps scrolling line by
// line at Qt's pace, and selects lines that were not on screen.
void tst_TextViewParity::holdingPastAnEdgeScrollsAsQtsTextWidget()
{
    QStringList numbered;
    for (int line = 0; line < 200; ++line)
        numbered.append(u"line %1"_s.arg(line));
    start(numbered.join(u'\n'), 0);
    constexpr int scrolledLines = 12;
    QHash<QAbstractScrollArea *, qint64> took;
    for (QAbstractScrollArea *widget : both()) {
        fitLines(*widget, 8, 2);
        QWidget *viewport = widget->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, pointOf(*widget, 2));
        // 10 pixels below the view: a step every 49 ms.
        const QPoint below(40, viewport->height() + 9);
        QCursor::setPos(viewport->mapToGlobal(below));
        QElapsedTimer clock;
        clock.start();
        QTest::mouseMove(viewport, below);
        QTRY_VERIFY_WITH_TIMEOUT(widget->verticalScrollBar()->value() >= scrolledLines, 10000);
        took[widget] = clock.elapsed();
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
    }
    const QTextCursor reference = m_reference->textCursor();
    QCOMPARE(m_view->document().anchor(), 2);
    QCOMPARE(reference.anchor(), 2);
    // Each selects down to the line under the pointer, past what was shown at first.
    const qsizetype caretLine = m_view->document().buffer().lineOfPosition(m_view->document().position());
    QVERIFY(caretLine >= 8);
    QCOMPARE(caretLine - m_view->firstVisibleLine(), reference.blockNumber() - m_reference->verticalScrollBar()->value());
    // Both wait about 49 ms a line; a loaded machine may delay either.
    QVERIFY2(2 * took[m_view] < 5 * took[m_reference] && 2 * took[m_reference] < 5 * took[m_view],
             qPrintable(u"%1 ms to scroll %2 lines, Qt's %3 ms"_s.arg(took[m_view]).arg(scrolledLines).arg(took[m_reference])));
}

// Text dragged over the view shows where it would drop, scrolls the view
// near its edges, and drops there.
void tst_TextViewParity::dragOverShowsTheDropCaretAsQtsTextWidget()
{
    QStringList numbered;
    for (int line = 0; line < 60; ++line)
        numbered.append(u"line %1 of the text"_s.arg(line));
    start(numbered.join(u'\n'), 0);
    QMimeData data;
    data.setText(u"dropped"_s);
    QHash<QAbstractScrollArea *, int> caretColumn;
    for (QAbstractScrollArea *widget : both()) {
        fitLines(*widget, 8, 2);
        QWidget *viewport = widget->viewport();
        const QImage before = viewport->grab().toImage();
        const QPoint over = pointOf(*widget, 24, 1);
        QDragEnterEvent enter(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
        const QImage during = viewport->grab().toImage();
        // The drop caret is what changed.
        int left = during.width();
        int right = -1;
        for (int y = 0; y < during.height(); ++y) {
            for (int x = 0; x < during.width(); ++x) {
                if (during.pixel(x, y) != before.pixel(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        QVERIFY2(right >= left && right - left <= 3, qPrintable(u"changed columns %1 to %2"_s.arg(left).arg(right)));
        caretColumn[widget] = left;

        // Near the bottom edge the view scrolls on while the drag stays.
        const QPoint nearBottom(40, viewport->height() - 4);
        QDragMoveEvent edge(nearBottom, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &edge);
        QTRY_VERIFY(widget->verticalScrollBar()->value() >= 3);
        QDropEvent drop(QPointF(pointOf(*widget, 24, 1)), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        QVERIFY(drop.isAccepted());
    }
    QVERIFY2(std::abs(caretColumn[m_view] - caretColumn[m_reference]) <= 1,
             qPrintable(u"drop caret at %1, Qt's at %2"_s.arg(caretColumn[m_view]).arg(caretColumn[m_reference])));
    const QTextCursor reference = m_reference->textCursor();
    QCOMPARE(m_view->document().buffer().toString(), textOf(*m_reference));
    QCOMPARE(m_view->document().position(), reference.position());
}

void tst_TextViewParity::answersInputMethodsAsQtsTextWidget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QStringList>("actions");

    QTest::newRow("a selection forwards") << u"one two three"_s << 0 << QStringList(5, u"Shift+Right"_s);
    QTest::newRow("a selection backwards") << u"one two three"_s << 9 << QStringList(4, u"Shift+Left"_s);
    QTest::newRow("during a preedit") << u"abc def"_s << 4 << QStringList{u"preedit:にほん"_s};
    QTest::newRow("scrolled sideways") << repeated(u"wide words "_s, 300) << 0 << QStringList{u"End"_s, u"Shift+Home"_s, u"End"_s, u"Shift+Left"_s};
}

// What input methods ask: the same answers, the rectangles in the viewport's coordinates.
void tst_TextViewParity::answersInputMethodsAsQtsTextWidget()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QStringList, actions);

    start(text, caret);
    for (const QString &action : actions)
        actOnBoth(action);

    for (const Qt::InputMethodQuery query : {Qt::ImEnabled, Qt::ImReadOnly, Qt::ImHints, Qt::ImMaximumTextLength,
                                             Qt::ImCursorPosition, Qt::ImAnchorPosition, Qt::ImAbsolutePosition,
                                             Qt::ImSurroundingText, Qt::ImCurrentSelection, Qt::ImTextBeforeCursor,
                                             Qt::ImTextAfterCursor}) {
        QVERIFY2(m_view->inputMethodQuery(query) == m_reference->inputMethodQuery(query),
                 qPrintable(u"query %1: %2, Qt's %3"_s.arg(query).arg(m_view->inputMethodQuery(query).toString(),
                                                                      m_reference->inputMethodQuery(query).toString())));
    }
    QCOMPARE(m_view->inputMethodQuery(Qt::ImFont).value<QFont>().family(),
             m_reference->inputMethodQuery(Qt::ImFont).value<QFont>().family());
    for (const Qt::InputMethodQuery query : {Qt::ImCursorRectangle, Qt::ImAnchorRectangle}) {
        const QRectF ours = m_view->inputMethodQuery(query).toRectF();
        const QRectF theirs = m_reference->inputMethodQuery(query).toRectF();
        QVERIFY2(std::abs(ours.x() - theirs.x()) <= 1 && ours.y() == theirs.y() && ours.width() == theirs.width(),
                 qPrintable(u"query %1: %2,%3 %4 wide, Qt's %5,%6 %7 wide"_s.arg(query).arg(ours.x()).arg(ours.y())
                                .arg(ours.width()).arg(theirs.x()).arg(theirs.y()).arg(theirs.width())));
    }
    // Asked about a point, as an input method asks where a tap landed.
    for (const Qt::InputMethodQuery query : {Qt::ImCursorPosition, Qt::ImAbsolutePosition}) {
        QVariant ours;
        QVariant theirs;
        QVERIFY(QMetaObject::invokeMethod(m_view, "inputMethodQuery", Q_RETURN_ARG(QVariant, ours),
                                          Q_ARG(Qt::InputMethodQuery, query), Q_ARG(QVariant, QPointF(pointOf(*m_view, 2, 1)))));
        QVERIFY(QMetaObject::invokeMethod(m_reference, "inputMethodQuery", Q_RETURN_ARG(QVariant, theirs),
                                          Q_ARG(Qt::InputMethodQuery, query), Q_ARG(QVariant, QPointF(pointOf(*m_reference, 2, 1)))));
        QCOMPARE(ours, theirs);
    }
}

namespace {

// The widget's viewport as shown with the focus: caret on, selection drawn.
QImage shown(QAbstractScrollArea &widget)
{
    widget.activateWindow();
    widget.setFocus();
    if (!QTest::qWaitForWindowActive(&widget))
        return QImage();
    return widget.viewport()->grab().toImage();
}

// In the device pixels of an image: the column at x (logical) and those beside it.
struct Column
{
    int x = -1;
    int count = 0;
    QRgb middle = 0;
};

// The column near x where the most pixels between top and bottom differ from `background`.
Column columnNear(const QImage &image, int x, int top, int bottom, QRgb background)
{
    const qreal scale = image.devicePixelRatio();
    Column best;
    for (int column = int((x - 2) * scale); column <= int((x + 2) * scale); ++column) {
        int count = 0;
        for (int y = int(top * scale); y < int(bottom * scale); ++y)
            count += image.pixel(column, y) != background;
        if (count > best.count)
            best = {column, count, image.pixel(column, int((top + bottom) * scale / 2))};
    }
    return best;
}

}

// The caret inverts what it covers, as tall as Qt draws it; a selected line
// break is a quarter of the line height wide.
void tst_TextViewParity::drawsTheCaretAsQtsTextWidget()
{
    const QRgb base = m_view->palette().color(QPalette::Base).rgb();
    const QRgb highlight = m_view->palette().color(QPalette::Highlight).rgb();
    QHash<QAbstractScrollArea *, Column> plainCaret;
    QHash<QAbstractScrollArea *, Column> caretOnSelection;
    QHash<QAbstractScrollArea *, qreal> breakWidth;
    for (QAbstractScrollArea *widget : both()) {
        const int height = lineHeightOf(*widget);
        const QString text = u"ab  cd  ef\nxy"_s;
        start(text, 3);
        const QPoint caret = pointOf(*widget, 3);
        const int top = caret.y() - height / 2;
        plainCaret[widget] = columnNear(shown(*widget), caret.x(), 0, widget->viewport()->height(), base);

        // The caret at the start of a selection, over the highlight.
        start(text, 9);
        for (int step = 0; step < 5; ++step)
            act(*widget, u"Shift+Left"_s, {});
        caretOnSelection[widget] = columnNear(shown(*widget), pointOf(*widget, 4).x(), top, top + height, highlight);

        act(*widget, u"Ctrl+A"_s, {});
        const QImage all = shown(*widget);
        const qreal scale = all.devicePixelRatio();
        const int y = int(caret.y() * scale);
        int selected = 0;
        for (int x = int((pointOf(*widget, 10).x() + 1) * scale); x < all.width(); ++x)
            selected += all.pixel(x, y) == highlight;
        breakWidth[widget] = selected / scale / height;
    }
    const Column ours = plainCaret[m_view];
    const Column theirs = plainCaret[m_reference];
    QVERIFY2(ours.count > 0 && std::abs(ours.count - theirs.count) <= 1,
             qPrintable(u"caret %1 device pixels tall, Qt's %2"_s.arg(ours.count).arg(theirs.count)));
    QCOMPARE(QColor(caretOnSelection[m_view].middle), QColor(caretOnSelection[m_reference].middle));
    // Of each widget's own line height.
    QVERIFY2(std::abs(breakWidth[m_view] - breakWidth[m_reference]) <= 1.5 / m_view->lineHeight(),
             qPrintable(u"selected break %1 line heights wide, Qt's %2"_s.arg(breakWidth[m_view]).arg(breakWidth[m_reference])));
}

// A preedit the input method gives no format shows as plain text, and a
// zero-length Cursor attribute hides the caret.
void tst_TextViewParity::drawsTheInputMethodsCaretAsQtsTextWidget()
{
    for (QAbstractScrollArea *widget : both()) {
        start(u"ab"_s, 2);
        act(*widget, u"type:cd "_s, {});
        const QImage typed = shown(*widget);
        start(u"ab"_s, 2);
        act(*widget, u"preedit:cd "_s, {});
        QCOMPARE(shown(*widget), typed);

        QInputMethodEvent hidden(u"cd "_s, {{QInputMethodEvent::Cursor, 3, 0, QVariant()}});
        QApplication::sendEvent(widget, &hidden);
        const QImage withoutCaret = shown(*widget);
        // What differs is the caret, one column (two from a scale of 1.5 on).
        QSet<int> columns;
        for (int y = 0; y < typed.height(); ++y) {
            for (int x = 0; x < typed.width(); ++x) {
                if (typed.pixel(x, y) != withoutCaret.pixel(x, y))
                    columns.insert(x);
            }
        }
        QVERIFY2(!columns.isEmpty() && columns.size() <= 2, qPrintable(QString::number(columns.size())));
    }
}
// Text attributes come in runs, a line's text and its break, in the font
// the text is drawn in; the value is the text.
void tst_TextViewParity::answersScreenReadersAsQtsTextWidget()
{
    start(u"ab cd\n\nxyz 日本\u00A0end"_s, 2);
    QFont font = m_view->font();
    for (const bool plain : {true, false}) {
        if (!plain) {
            font.setPointSizeF(10.5);
            font.setBold(true);
            font.setItalic(true);
            font.setUnderline(true);
            m_view->setFont(font);
            m_reference->setFont(font);
        }
        QAccessibleInterface *ours = QAccessible::queryAccessibleInterface(m_view);
        QAccessibleInterface *theirs = QAccessible::queryAccessibleInterface(m_reference);
        QCOMPARE(ours->text(QAccessible::Value), theirs->text(QAccessible::Value));
        for (const int offset : {-2, -1, 0, 2, 5, 6, 7, 12, 17, 18, 40}) {
            int ourStart = 0;
            int ourEnd = 0;
            int theirStart = 0;
            int theirEnd = 0;
            const QString attributes = ours->textInterface()->attributes(offset, &ourStart, &ourEnd);
            QCOMPARE(attributes, theirs->textInterface()->attributes(offset, &theirStart, &theirEnd));
            QCOMPARE(std::pair(ourStart, ourEnd), std::pair(theirStart, theirEnd));
        }
    }
}

QTEST_MAIN(tst_TextViewParity)
#include "tst_TextViewParity.moc"
