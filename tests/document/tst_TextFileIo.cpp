/*
 * Makes reads and saves of text files fail, and compares the message the caller gets with the one
 * the user should see. Rows of a table name a state to set up, the operation, the user it runs as
 * and the expected text; two more tests cover failures that need a prepared child process. An
 * operation's result travels as a string, so a run in this process and one in a child compare the
 * same way. The tests work in a temporary folder of their own and then check that the failure left
 * the files there as they were.
 */
#include "UiTexts.h"
#include "DiskTests.h"
#include "FileErrors.h"
#include "TextFileIo.h"
#include "TextFileWriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// What an operation ended with: "ok" or the exception's message.
QString outcomeOf(const std::function<void()> &operation)
{
    // Only FileError becomes text; another exception passes through. An unexpected success gives
    // "ok", which fails the comparison with the expected message.
    try {
        operation();
        return u"ok"_s;
    } catch (const FileError &error) {
        return error.message();
    }
}

// An exception cannot cross from one process to another, so the child turns it into UTF-8 text
// first. The result may also be CannotSwitchUser, which callers running as nobody check for before
// they compare.
QString outcomeInChild(const std::function<void()> &operation, bool asNobody,
                       const std::function<void()> &prepare = {})
{
    const QByteArray result = DiskTests::inChild([&] { return outcomeOf(operation).toUtf8(); }, asNobody, prepare);
    return QString::fromUtf8(result);
}

// What a save does with the file: the bytes in pieces, then commit.
void save(const QString &fileName, const QByteArray &bytes)
{
    TextFileWriter writer(fileName);
    // 10000 bytes go as 4096, 4096 and 1808; empty input writes no piece and goes straight to the
    // commit.
    for (qsizetype from = 0; from < bytes.size(); from += 4096)
        writer.write(QByteArrayView(bytes).sliced(from, qMin<qsizetype>(4096, bytes.size() - from)));
    // Reached only if no write threw.
    writer.commit();
}

} // namespace

class tst_TextFileIo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around every row of failures() too, so no row sees
    // another's files.
    void init();
    void cleanup();
    void failures_data();
    void failures();
    void writeErrorMessage();
    void recoveryCopyErrorMessage();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Absolute, so that cleanup() can return to it from anywhere.
    QString m_oldCurrent;
};

void tst_TextFileIo::initTestCase()
{
    // The reasons compared below are the C library's English texts.
    std::setlocale(LC_MESSAGES, "C");
    m_oldCurrent = QDir::currentPath();
}

void tst_TextFileIo::init()
{
    m_dir = std::make_unique<QTemporaryDir>(u"/tmp/quorvel-textfileio-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    // QTemporaryDir makes its folder for the owner alone. With 0755 the user nobody can reach the
    // files in it but cannot create any, which the read-only folder row and the recovery copy test
    // rely on.
    QVERIFY(DiskTests::setMode(m_dir->path(), 0755));
}

void tst_TextFileIo::cleanup()
{
    // The "chdir" row leaves the process inside the folder, so it steps out before the folder is
    // deleted.
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void tst_TextFileIo::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("asNobody");
    // The rows are built before init() makes the folder, so failures() fills in its path.
    QTest::addColumn<QString>("fileName");  // %1 is the test folder
    QTest::addColumn<QString>("expected");

    // The two-argument arg() replaces both places in one pass and leaves the "%1" within path
    // alone. Chained calls would put the reason into that "%1".
    const auto openError = [](const QString &path, const QString &reason) {
        return UiTexts::FileOpenError.arg(path, reason);
    };
    const auto createError = [](const QString &path, const QString &reason) {
        return UiTexts::FileCreateError.arg(path, reason);
    };
    // The reasons themselves are the file layer's; here only where they go.
    const QString noEntry = systemErrorReason(ENOENT);
    const QString notRegular = UiTexts::NotRegularFileReason;

    QTest::newRow("read missing") << u""_s << false << false << u"%1/missing.txt"_s
                                  << openError(u"%1/missing.txt"_s, noEntry);
    // The message shows the absolute path with "sub/.." resolved, not the name as given.
    QTest::newRow("read missing, relative name") << u"chdir"_s << false << false << u"sub/../missing.txt"_s
                                                 << openError(u"%1/missing.txt"_s, noEntry);
    QTest::newRow("read folder") << u"folder"_s << false << false << u"%1/folder"_s
                                 << openError(u"%1/folder"_s, systemErrorReason(EISDIR));
    QTest::newRow("read fifo") << u"fifo"_s << false << false << u"%1/fifo"_s << openError(u"%1/fifo"_s, notRegular);
    QTest::newRow("read device") << u""_s << false << false << u"/dev/null"_s << openError(u"/dev/null"_s, notRegular);
    // The file is exactly MaxTextFileSize long, so the limit itself is already too big.
    QTest::newRow("read 2 GiB") << u"huge"_s << false << false << u"%1/huge"_s
                                << openError(u"%1/huge"_s, systemErrorReason(EFBIG));
    // Runs as nobody because root may read a file whatever its mode.
    QTest::newRow("read unreadable") << u"unreadable"_s << false << true << u"%1/secret"_s
                                     << openError(u"%1/secret"_s, systemErrorReason(EACCES));

    QTest::newRow("write missing parent") << u""_s << true << false << u"%1/no/such/new.txt"_s
                                          << createError(u"%1/no/such/new.txt"_s, noEntry);
    QTest::newRow("write to folder") << u"folder"_s << true << false << u"%1/folder"_s
                                     << createError(u"%1/folder"_s, systemErrorReason(EISDIR));
    QTest::newRow("write to fifo") << u"fifo"_s << true << false << u"%1/fifo"_s
                                   << createError(u"%1/fifo"_s, notRegular);
    QTest::newRow("write read-only file") << u"readonly"_s << true << true << u"%1/readonly.txt"_s
                                          << createError(u"%1/readonly.txt"_s, systemErrorReason(EACCES));
    // The message names the link the user chose, not the file it leads to.
    QTest::newRow("write read-only file via link") << u"readonly"_s << true << true << u"%1/link"_s
                                                   << createError(u"%1/link"_s, systemErrorReason(EACCES));
    QTest::newRow("write new file, read-only folder") << u""_s << true << true << u"%1/new.txt"_s
                                                      << createError(u"%1/new.txt"_s, systemErrorReason(EACCES));
}

void tst_TextFileIo::failures()
{
    QFETCH(QString, setup);
    QFETCH(bool, write);
    QFETCH(bool, asNobody);
    QFETCH(QString, fileName);
    QFETCH(QString, expected);

    const QString dir = m_dir->path();
    fileName.replace(u"%1"_s, dir);
    expected.replace(u"%1"_s, dir);

    if (setup == u"chdir") {
        QVERIFY(QDir(dir).mkdir(u"sub"_s));
        QVERIFY(QDir::setCurrent(dir));
    } else if (setup == u"folder") {
        QVERIFY(QDir(dir).mkdir(u"folder"_s));
    } else if (setup == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(dir + u"/fifo"_s).constData(), 0644), 0);
    } else if (setup == u"huge") {
        QFile huge(dir + u"/huge"_s);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(MaxTextFileSize));  // sparse: takes no space
    } else if (setup == u"unreadable") {
        QVERIFY(DiskTests::writeFile(dir + u"/secret"_s, "secret"));
        QVERIFY(DiskTests::setMode(dir + u"/secret"_s, 0000));
    } else if (setup == u"readonly") {
        QVERIFY(DiskTests::writeFile(dir + u"/readonly.txt"_s, "old"));
        QVERIFY(DiskTests::setMode(dir + u"/readonly.txt"_s, 0444));
        // The target is relative to the link's own folder, so it finds readonly.txt there.
        QVERIFY(QFile::link(u"readonly.txt"_s, dir + u"/link"_s));
        // Anyone may create files here, so only the file's own mode stops the save.
        QVERIFY(DiskTests::setMode(dir, 0777));
    }

    // Taken after the setup, so a difference at the end comes from the operation.
    const QStringList before = DiskTests::snapshot(dir);
    const auto operation = [&] {
        if (write)
            save(fileName, "new contents");
        else
            readTextFile(fileName);
    };
    ::alarm(30);  // a blocking open must fail the test, not hang it
    const QString outcome = asNobody ? outcomeInChild(operation, true) : outcomeOf(operation);
    ::alarm(0);
    if (outcome.toUtf8() == DiskTests::CannotSwitchUser)
        QSKIP("cannot switch to the user nobody for a permission check");
    QCOMPARE(outcome, expected);
    QCOMPARE(DiskTests::snapshot(dir), before);
}

// A file-size limit stands for every failed write: the disk states themselves
// are the file writer's own tests.
void tst_TextFileIo::writeErrorMessage()
{
    const QString path = m_dir->path() + u"/text.txt"_s;
    const QByteArray old(1000, 'o');
    QVERIFY(DiskTests::writeFile(path, old));

    // The limit and the ignored signal stay in the child. The old 1000 bytes, written here, fit
    // under 4096; the new 204800 do not.
    const QString outcome = outcomeInChild([&] { save(path, QByteArray(200 * 1024, 'n')); }, false, [] {
        // By default this signal kills a process that passes the limit; ignored, the write fails
        // with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    QCOMPARE(outcome, UiTexts::WriteError);
    QCOMPARE(DiskTests::contentsOf(path), old);
}

// A file written in place whose former bytes cannot be copied first: the
// message says so, rather than that the file cannot be written.
void tst_TextFileIo::recoveryCopyErrorMessage()
{
    const QString dir = m_dir->path();
    const QString path = dir + u"/text.txt"_s;
    QVERIFY(DiskTests::writeFile(path, "old"));
    // Nobody may write this file but not create one beside it, which leaves writing in place.
    QVERIFY(DiskTests::setMode(path, 0666));
    const QString state = dir + u"/state"_s;
    QVERIFY(QDir().mkdir(state));
    const QStringList before = DiskTests::snapshot(dir);

    // The state folder belongs to the user running the test, so nobody cannot create the recovery
    // folder in it: hence EACCES below.
    const QString outcome = outcomeInChild([&] { save(path, "new contents"); }, true,
                                           [&] { qputenv("XDG_STATE_HOME", QFile::encodeName(state)); });
    if (outcome.toUtf8() == DiskTests::CannotSwitchUser)
        QSKIP("cannot switch to the user nobody for a permission check");
    QCOMPARE(outcome, UiTexts::RecoveryCopyError.arg(path, state + u"/quorvel/recovery"_s, systemErrorReason(EACCES)));
    QCOMPARE(DiskTests::snapshot(dir), before);
}

QTEST_GUILESS_MAIN(tst_TextFileIo)
#include "tst_TextFileIo.moc"
