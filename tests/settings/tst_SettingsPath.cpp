/*
 * Table-driven checks of deriving a settings path from an executable's path. The rows expect the
 * last extension of the file name to be replaced by .ini, or .ini to be appended where the name
 * has no dot. Which characters end the folder part depends on the platform, so some rows are
 * compiled conditionally.
 */
#include "SettingsPath.h"

#include <QTest>

class tst_SettingsPath : public QObject
{
    Q_OBJECT

private slots:
    void settingsPathFor_data();
    void settingsPathFor();
};

void tst_SettingsPath::settingsPathFor_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("settings");

    QTest::newRow("no extension") << "/opt/q/quorvel" << "/opt/q/quorvel.ini";
    QTest::newRow("extension replaced") << "/opt/q/quorvel.bin" << "/opt/q/quorvel.ini";
    QTest::newRow("dot in folder only") << "/opt/tools.old/quorvel" << "/opt/tools.old/quorvel.ini";
    QTest::newRow("last extension only") << "/opt/q/quorvel.exe.bak" << "/opt/q/quorvel.exe.ini";
    QTest::newRow("trailing dot") << "/opt/q/quorvel." << "/opt/q/quorvel.ini";
    // The leading dot counts as the start of an extension, so nothing of the name remains before
    // .ini.
    QTest::newRow("dot file") << "/x/.hidden" << "/x/.ini";
    QTest::newRow("relative name") << "quorvel" << "quorvel.ini";
    QTest::newRow("japanese") << QStringLiteral("/opt/エディタ/クオーベル.bin")
                              << QStringLiteral("/opt/エディタ/クオーベル.ini");
#ifdef Q_OS_WIN
    QTest::newRow("backslash") << "C:\\q.d\\quorvel" << "C:\\q.d\\quorvel.ini";
    QTest::newRow("drive") << "C:quorvel.exe" << "C:quorvel.ini";
#else
    // Here the name is "a.b\quorvel", so its last dot follows "a" and the rest is replaced.
    QTest::newRow("backslash is a name character") << "/opt/a.b\\quorvel" << "/opt/a.ini";
#endif
}

void tst_SettingsPath::settingsPathFor()
{
    QFETCH(QString, executable);
    QFETCH(QString, settings);

    QCOMPARE(::settingsPathFor(executable), settings);
}

QTEST_GUILESS_MAIN(tst_SettingsPath)
#include "tst_SettingsPath.moc"
