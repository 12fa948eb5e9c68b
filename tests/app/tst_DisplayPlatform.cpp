/*
 * Checks the choice of a Qt platform plugin, and the question whether an X server answers, as two
 * separate parts. The choice gets its three settings and its probe as arguments, so the table
 * needs neither the real environment nor a running server. The probe is then called for real, but
 * just with display names that must fail.
 */
#include "DisplayPlatform.h"

#include <QTest>

class tst_DisplayPlatform : public QObject
{
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void unreachableXServer_data();
    void unreachableXServer();
};

void tst_DisplayPlatform::choose_data()
{
    QTest::addColumn<QByteArray>("qpaPlatform");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<bool>("xServerAnswers");
    QTest::addColumn<QByteArray>("platform");

    // An empty result leaves Qt's own choice.
    QTest::newRow("x11 session") << QByteArray() << QByteArray() << QByteArray(":0") << true << QByteArray();
    QTest::newRow("wayland with xwayland") << QByteArray() << QByteArray("wayland-0") << QByteArray(":0") << true
                                           << QByteArray("xcb");
    // Same input as the row above except for the probe's answer, which alone turns xcb into
    // wayland.
    QTest::newRow("wayland, display names a dead server")
        << QByteArray() << QByteArray("wayland-0") << QByteArray(":0") << false << QByteArray("wayland");
    // Without a DISPLAY there is no server to ask, whatever a probe would say.
    QTest::newRow("wayland without display") << QByteArray() << QByteArray("wayland-0") << QByteArray() << true
                                             << QByteArray("wayland");
    // Without the first value this row would give xcb, as in "wayland with xwayland"; a platform
    // already named by the user wins and the result stays empty.
    QTest::newRow("user chose wayland") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0")
                                        << true << QByteArray();
    QTest::newRow("user chose xcb without x server")
        << QByteArray("xcb") << QByteArray("wayland-0") << QByteArray() << false << QByteArray();
    QTest::newRow("user chose offscreen") << QByteArray("offscreen") << QByteArray() << QByteArray() << false
                                          << QByteArray();
    QTest::newRow("no display at all") << QByteArray() << QByteArray() << QByteArray() << false << QByteArray();
}

void tst_DisplayPlatform::choose()
{
    QFETCH(QByteArray, qpaPlatform);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, display);
    QFETCH(bool, xServerAnswers);
    QFETCH(QByteArray, platform);

    // Ignores the display name it is given and returns the row's answer.
    const auto probe = [&](const QByteArray &) { return xServerAnswers; };
    QCOMPARE(DisplayPlatform::choose({qpaPlatform, waylandDisplay, display}, probe), platform);
}

void tst_DisplayPlatform::unreachableXServer_data()
{
    QTest::addColumn<QByteArray>("display");

    QTest::newRow("empty") << QByteArray();
    // Relies on nothing listening at display 4711 on the test machine.
    QTest::newRow("no server on that number") << QByteArray(":4711");
    QTest::newRow("malformed") << QByteArray("not a display");
}

void tst_DisplayPlatform::unreachableXServer()
{
    QFETCH(QByteArray, display);

    QVERIFY(!DisplayPlatform::xServerReachableAt(display));
}

// No GUI application is created, so the test itself needs no display.
QTEST_GUILESS_MAIN(tst_DisplayPlatform)
#include "tst_DisplayPlatform.moc"
