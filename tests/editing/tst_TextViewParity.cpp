#include "TextView.h"

#include <QApplication>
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

void send(QWidget &widget, QEvent &event)
{
    QApplication::sendEvent(&widget, &event);
}

// Runs one action on a widget: "type:text" (one key per character), "undo",
// "preedit:text", "commit:text:start:length" (an input-method commit that
// replaces start and length around the caret), "imselect:start:length" (the
// input method's Selection attribute), or a key sequence such as "Shift+Left".
void act(QWidget &widget, const QString &action, const std::function<void()> &undo)
{
    const QStringList parts = action.split(u':');
    const QString &verb = parts.first();
    if (verb == u"type") {
        for (const char32_t character : action.mid(5).toUcs4()) {
            const QString one = QString::fromUcs4(&character, 1);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
            send(widget, press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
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
    } else if (verb == u"imselect") {
        QInputMethodEvent event(QString(), {{QInputMethodEvent::Selection, parts.at(1).toInt(), parts.at(2).toInt(), QVariant()}});
        send(widget, event);
    } else {
        const QKeyCombination key = QKeySequence::fromString(action, QKeySequence::PortableText)[0];
        QTest::keyClick(&widget, key.key(), key.keyboardModifiers());
    }
}

int caretX(const QAbstractScrollArea &widget)
{
    // In content coordinates: the two scroll by different amounts.
    return widget.inputMethodQuery(Qt::ImCursorRectangle).toRect().x() + widget.horizontalScrollBar()->value();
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

private:
    // Both widgets hold the text with the caret at `caret`.
    void start(const QString &text, int caret);
    void actOnBoth(const QString &action);

    TextView *m_view = nullptr;
    QPlainTextEdit *m_reference = nullptr;
};

void tst_TextViewParity::init()
{
    m_view = new TextView;
    m_reference = new QPlainTextEdit;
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

    // The intended differences, each once.
    QTest::newRow("ICU words") << u"日本語の文章を書く"_s << 0 << QStringList{u"Ctrl+Right"_s, u"Ctrl+Right"_s}
                               << u"ICU words"_s << u"日本語の文章を書く"_s << 4 << 4;
    QTest::newRow("separators are marks") << u"a\u2028b\u2029c"_s << 0 << QStringList{u"End"_s}
                                          << u"separators are marks"_s << u"a\u2028b\u2029c"_s << 5 << 5;
    QTest::newRow("input method within the line") << u"ab\ncd"_s << 4 << QStringList{u"commit:X:-4:2"_s}
                                                  << u"input method within the line"_s << u"ab\nXcd"_s << 5 << 5;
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

QTEST_MAIN(tst_TextViewParity)
#include "tst_TextViewParity.moc"
