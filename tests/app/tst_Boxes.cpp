/*
 * Tests the error and confirmation boxes, the path of an exception from an event handler to the
 * error box, and the startup failure text. Showing a box blocks the calling test in the box's own
 * event loop. A test therefore starts a polling timer first; the timer finds the open box from
 * within that loop, records what it shows and answers it. The recorded values are compared after
 * the blocking call has returned, which is why the lambdas can safely refer to the test's local
 * variables.
 */
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <stdexcept>

#include "Application.h"
#include "ConfirmationBox.h"
#include "ErrorBox.h"
#include "StartupFailure.h"
#include "TForm1.h"
#include "UiTexts.h"

// Runs the action on the modal box once it is active. A box the action failed to
// answer is dismissed after ten seconds so that a fault cannot hang the run.
static void whenModalActive(std::function<void(QMessageBox *)> action)
{
    // Polls instead of waiting, since the box's own loop may be what runs this timer.
    auto *poll = new QTimer;
    // The timer and the action are captured by copy, as this function has returned long before the
    // first tick.
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Shortcuts such as Alt+N are matched only in the active window, so a box that is merely
        // shown is not ready for keys yet.
        if (box == nullptr || !box->isActiveWindow())
            return;
        // Stopped before the action, which may run the event loop itself; another tick would then
        // start the action a second time.
        poll->stop();
        poll->deleteLater();
        // Becomes null when the box is destroyed, so the late dismissal does nothing after a box
        // that was answered.
        QPointer<QMessageBox> guard(box);
        action(box);
        QTimer::singleShot(10000, [guard] {
            if (guard)
                guard->done(0);
        });
    });
    poll->start(10);
}

class tst_Boxes : public QObject
{
    Q_OBJECT

private slots:
    void errorText_data();
    void errorText();
    void innermostMessageWins();
    void errorBoxLooksAsItShould();
    void confirmationBox_data();
    void confirmationBox();
    void escapeAndCloseDoNothing();
    void handlerFailureReachesTheErrorBox();
    void boxesBelongToTheMainWindow_data();
    void boxesBelongToTheMainWindow();
    void startupDescription();
};

void tst_Boxes::errorText_data()
{
    // The rows pin down a rule by character code: a full stop is added when the last character
    // lies above "." (0x2E). So "/" (0x2F) and "。" (0x3002) get one, while "-" (0x2D), a space
    // (0x20) and "." itself do not.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "failed" << "failed.";
    QTest::newRow("digit") << "error 5" << "error 5.";
    QTest::newRow("full stop") << "done." << "done.";
    QTest::newRow("Japanese full stop") << QString::fromUtf8("開けません。") << QString::fromUtf8("開けません。.");
    QTest::newRow("space") << "reason " << "reason ";
    QTest::newRow("hyphen, below the full stop") << "a-" << "a-";
    QTest::newRow("slash, just above the full stop") << "a/" << "a/.";
    QTest::newRow("empty") << "" << "";
}

void tst_Boxes::errorText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBox::textFor(message), shown);
}

void tst_Boxes::innermostMessageWins()
{
    try {
        try {
            throw std::runtime_error("inner: cannot open");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (const std::exception &failure) {
        QCOMPARE(ErrorBox::messageOf(failure), QStringLiteral("inner: cannot open"));
    }
    try {
        try {
            // An inner exception without text must not blank the message; that of the exception
            // around it is expected instead.
            throw std::runtime_error("");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (const std::exception &failure) {
        QCOMPARE(ErrorBox::messageOf(failure), QStringLiteral("outer"));
    }
}

void tst_Boxes::errorBoxLooksAsItShould()
{
    QString text;
    QString title;
    QString spokenName;
    // Starts as an icon the box must not have, so that the check below cannot pass on the initial
    // value.
    QMessageBox::Icon icon = QMessageBox::Critical;
    int buttons = 0;
    whenModalActive([&](QMessageBox *box) {
        text = box->text();
        title = box->windowTitle();
        // The title is expected to be blank, so the name a screen reader announces is checked on
        // its own.
        spokenName = QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name);
        icon = box->icon();
        buttons = box->buttons().size();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    ErrorBox::show(QStringLiteral("ファイル x は開けません"));
    QCOMPARE(text, QStringLiteral("ファイル x は開けません."));
    QVERIFY(title.trimmed().isEmpty());
    QCOMPARE(spokenName, UiTexts::ErrorBoxName);
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, 1);
}

void tst_Boxes::confirmationBox_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<ConfirmationAnswer>("answer");
    // Return names no button, so this row needs Yes to be the default one.
    QTest::newRow("Enter answers Yes") << QKeyCombination(Qt::Key_Return) << ConfirmationAnswer::Yes;
    QTest::newRow("Alt+Y answers Yes") << QKeyCombination(Qt::ALT, Qt::Key_Y) << ConfirmationAnswer::Yes;
    QTest::newRow("Alt+N answers No") << QKeyCombination(Qt::ALT, Qt::Key_N) << ConfirmationAnswer::No;
}

void tst_Boxes::confirmationBox()
{
    QFETCH(QKeyCombination, key);
    QFETCH(ConfirmationAnswer, answer);
    QString title;
    QString text;
    QStringList captions;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenModalActive([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (const QAbstractButton *button : box->buttons())
            captions.append(button->text());
        QTest::keyClick(box, key.key(), key.keyboardModifiers());
    });
    QCOMPARE(ConfirmationBox::ask(UiTexts::ExitQuestion), answer);
    QCOMPARE(title, UiTexts::ConfirmationTitle);
    QCOMPARE(text, UiTexts::ExitQuestion);
    QCOMPARE(icon, QMessageBox::Question);
    // Sorted so that the comparison does not depend on the order in which the box lists its
    // buttons.
    captions.sort();
    // Qt's own Japanese captions.
    QCOMPARE(captions, QStringList({QStringLiteral("いいえ(&N)"), QStringLiteral("はい(&Y)")}));
}

void tst_Boxes::escapeAndCloseDoNothing()
{
    bool stillOpen = false;
    whenModalActive([&](QMessageBox *box) {
        QTest::keyClick(box, Qt::Key_Escape);
        box->close();
        // Whatever the key and the close request posted runs before this.
        bool settled = false;
        QMetaObject::invokeMethod(box, [&settled] { settled = true; }, Qt::QueuedConnection);
        // On failure this leaves the lambda before the box is answered; the ten-second dismissal
        // then ends it, with stillOpen still false.
        QTRY_VERIFY(settled);
        stillOpen = box->isVisible();
        // The box still needs an answer, or ask would not return; visibility was read before this
        // key closes it.
        QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
    });
    QCOMPARE(ConfirmationBox::ask(UiTexts::NewQuestion), ConfirmationAnswer::No);
    QVERIFY(stillOpen);
}

void tst_Boxes::handlerFailureReachesTheErrorBox()
{
    QString shown;
    whenModalActive([&](QMessageBox *box) {
        shown = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QObject target;
    bool ranAfter = false;
    // Thrown inside the event loop that QTRY_VERIFY runs, not while this function's own code is
    // calling. The second timer shows that events are still delivered after the throw.
    QTimer::singleShot(0, &target, [] { throw std::runtime_error("書き込めません"); });
    QTimer::singleShot(10, &target, [&] { ranAfter = true; });
    QTRY_VERIFY(ranAfter);
    QCOMPARE(shown, QStringLiteral("書き込めません."));
}

void tst_Boxes::boxesBelongToTheMainWindow_data()
{
    QTest::addColumn<bool>("question");
    QTest::newRow("Error box") << false;
    QTest::newRow("Confirmation box") << true;
}

// A failure right after a dialog closed, before the window system has given
// the main window its activation back: the box is still the main window's.
void tst_Boxes::boxesBelongToTheMainWindow()
{
    QFETCH(bool, question);
    // Declared before the form, so the folder is removed only after the form is gone.
    QTemporaryDir dir;
    TForm1 form(dir.filePath(QStringLiteral("quorvel.ini")));
    form.showMainWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    {
        QDialog dialog(&form);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    QApplication::setActiveWindow(nullptr);

    QWidget unseen;
    // A widget of its own tells "no box was seen" apart from a box without a parent, which would
    // give a null pointer.
    QWidget *owner = &unseen;  // until a box is seen
    auto *poll = new QTimer;
    // Unlike whenModalActive, this does not wait for the box to be active, because activation is
    // just what is unsettled here.
    QObject::connect(poll, &QTimer::timeout, [poll, &owner] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        poll->stop();
        poll->deleteLater();
        // Read before done ends the box's loop, after which the box may no longer exist.
        owner = box->parentWidget();
        box->done(QMessageBox::Yes);
    });
    poll->start(10);
    if (question)
        ConfirmationBox::ask(UiTexts::ExitQuestion);
    else
        ErrorBox::show(QStringLiteral("failed"));
    QCOMPARE(owner, &form);
}

void tst_Boxes::startupDescription()
{
    const std::runtime_error failure("no memory");
    const QString description = StartupFailure::describe(StartupFailure::kindOf(failure), QStringLiteral("here"),
                                                          QString::fromUtf8(failure.what()));
    QVERIFY(description.startsWith(UiTexts::StartupFailureTitle));
    // The kind must appear as the readable type name, which typeid's own name is not under GCC.
    QVERIFY(description.contains(QStringLiteral("std::runtime_error")));
    QVERIFY(description.contains(QStringLiteral("here")));
    QVERIFY(description.contains(QStringLiteral("no memory")));
}

int main(int argc, char *argv[])
{
    // Must exist before any test creates a widget or enters a modal loop.
    Application application(argc, argv);
    tst_Boxes test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Boxes.moc"
