/*
 * Tests IniFile against the file system: non-ASCII paths, things that are not regular files, and
 * files or folders with restrictive permissions. Root ignores permission bits, so permissions()
 * prepares the files and lets a forked child without privileges do the reading and writing. The
 * child reports through its exit status, and the parent then checks content, inode and folder
 * listing. The row names in permissions_data() double as scenario names in runUnprivileged(), so
 * both must be changed together.
 */
#include "EIniFileException.h"
#include "FileBytes.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Used as user and group id. The system calls take plain numbers, so no such account has to exist.
constexpr uid_t NobodyId = 65534;

// Tells a file written in place, which keeps its inode, from one replaced by another file. Gives 0
// if the path cannot be examined.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Only EIniFileException counts as a refusal; anything else travels on to the catch in
// runAsNobody() and fails the test.
bool throwsOnWrite(IniFile &ini, const QString &section, const QString &key, const QString &value)
{
    try {
        ini.WriteString(section, key, value);
    } catch (const EIniFileException &) {
        return true;
    }
    return false;
}

// The values travel as the child's exit status, so they must stay within 0 to 255.
enum ChildResult { AsExpected = 0, Unexpected = 1, Crashed = 2, CannotDropPrivileges = 3 };

// What an unprivileged user should see in each permission setup.
int runUnprivileged(const QString &scenario, const QString &path)
{
    IniFile ini(path);
    // Reading works, while both changing an entry and adding a section must be refused.
    if (scenario == "read-only file") {
        return ini.ReadString("A", "k", "d") == "1" && throwsOnWrite(ini, "A", "k", "2")
                && throwsOnWrite(ini, "B", "n", "3")
            ? AsExpected : Unexpected;
    }
    // Reading quietly gives the default, but a write must throw, since it would otherwise drop
    // content that could not be read.
    if (scenario == "unreadable file")
        return ini.ReadString("A", "k", "d") == "d" && throwsOnWrite(ini, "A", "k", "2") ? AsExpected : Unexpected;
    if (scenario == "another user's file in a sticky folder") {
        ini.WriteString("A", "k", "2");
        return AsExpected;
    }
    if (scenario == "fails after an earlier write") {
        ini.WriteString("A", "k", "2");
        // The child may do this because the file was handed over to it. The same object must then
        // refuse the next write, and the earlier k=2 must stay.
        if (::chmod(QFile::encodeName(path).constData(), 0444) != 0)
            return Unexpected;
        return throwsOnWrite(ini, "A", "n", "3") ? AsExpected : Unexpected;
    }
    // A row name without a branch above fails instead of passing unnoticed.
    return Unexpected;
}

// Runs one scenario in a child process, because dropping root for good in the test process would
// affect the tests after it.
int runAsNobody(const QString &scenario, const QString &path)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return CannotDropPrivileges;
    // The child has to leave through _exit(). Returning would continue the test run in a second
    // process, and normal cleanup would delete the folder the parent still needs.
    if (pid == 0) {
        if (::geteuid() == 0) {
            // Groups go first and the user id last: once the user is no longer root, the groups
            // cannot be changed. Setting real, effective and saved ids leaves no way back.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(NobodyId, NobodyId, NobodyId) != 0
                || ::setresuid(NobodyId, NobodyId, NobodyId) != 0)
                ::_exit(CannotDropPrivileges);
        }
        int result = Crashed;
        try {
            result = runUnprivileged(scenario, path);
        } catch (...) {
            result = Unexpected;
        }
        ::_exit(result);
    }
    int status = 0;
    // A child killed by a signal has no exit status, so it is reported as crashed.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return Crashed;
    return WEXITSTATUS(status);
}

} // namespace

class tst_IniFileDisk : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void japanesePath();
    void notARegularFile();
    void permissions_data();
    void permissions();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_IniFileDisk::init()
{
    // Under /tmp and open to others, so an unprivileged child can reach it.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/quorvel-settings-XXXXXX"));
    QVERIFY(m_dir->isValid());
    // QTemporaryDir creates its folder for the owner only.
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
}

void tst_IniFileDisk::japanesePath()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("設定")));
    const QString path = m_dir->filePath(QStringLiteral("設定/クオーベル.ini"));
    {
        IniFile ini(path);
        ini.WriteString(QStringLiteral("最近"), QStringLiteral("ファイル1"), QStringLiteral("/home/利用者/メモ.txt"));
    }
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(IniFile(path).ReadString(QStringLiteral("最近"), QStringLiteral("ファイル1"), ""),
             QStringLiteral("/home/利用者/メモ.txt"));
}

void tst_IniFileDisk::notARegularFile()
{
    const QString folder = m_dir->filePath("folder.ini");
    QVERIFY(QDir(m_dir->path()).mkdir("folder.ini"));
    IniFile onFolder(folder);
    QCOMPARE(onFolder.ReadString("A", "k", "d"), "d");
    // Caught by hand, not with the macro, so that the message and the path can be checked too.
    try {
        onFolder.WriteString("A", "k", "1");
        QFAIL("writing over a folder must fail");
    } catch (const EIniFileException &e) {
        QCOMPARE(QString::fromUtf8(e.what()), folder + QStringLiteral(" に書き込めません"));
        QCOMPARE(e.path(), folder);
    }
    // The refused write must not have put a file in the folder's place.
    QVERIFY(QFileInfo(folder).isDir());

    // Reading a pipe would block forever.
    const QString pipe = m_dir->filePath("pipe.ini");
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0644) == 0);
    IniFile onPipe(pipe);
    QCOMPARE(onPipe.ReadString("A", "k", "d"), "d");
    QVERIFY_THROWS_EXCEPTION(EIniFileException, onPipe.WriteString("A", "k", "1"));
}

void tst_IniFileDisk::permissions_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode"); // -1: no file
    // If false, the file stays with the user running the test, and under root the child gets only
    // the rights of others.
    QTest::addColumn<bool>("ownedByNobody");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray original("; keep\r\n[A]\r\nk=1\r\n");
    // How the file is replaced, and when that is refused, is the file writer's to test.
    QTest::newRow("read-only file") << 0777 << 0444 << false << original;
    // Writable, but what it holds cannot be read, so it is not replaced.
    QTest::newRow("unreadable file") << 0777 << 0222 << false << original;
    QTest::newRow("fails after an earlier write") << 0777 << 0644 << true << QByteArray("; keep\r\n[A]\r\nk=2\r\n");
    // The folder lets no one replace another's file: it is written in place.
    QTest::newRow("another user's file in a sticky folder") << 01777 << 0666 << false
                                                            << QByteArray("; keep\r\n[A]\r\nk=2\r\n");
}

void tst_IniFileDisk::permissions()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(bool, ownedByNobody);
    QFETCH(QByteArray, expected);

    QVERIFY(QDir(m_dir->path()).mkdir("work"));
    const QString folder = m_dir->filePath("work");
    const QString path = folder + "/quorvel.ini";
    if (fileMode >= 0) {
        QVERIFY(writeBytes(path, "; keep\r\n[A]\r\nk=1\r\n"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)) == 0);
        // Without root the child runs as the same user and owns the file already.
        if (ownedByNobody && ::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(path).constData(), NobodyId, NobodyId) == 0);
    }
    // Sets the mode explicitly because mkdir is subject to the umask.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);
    const ino_t inode = inodeOf(path);
    // Where the copy of a file written in place goes.
    const QString state = m_dir->filePath("state");
    QVERIFY(QDir().mkdir(state));
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(state).constData(), NobodyId, NobodyId) == 0);
    // Must be set before the fork, as the child gets its environment from there.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));

    const int result = runAsNobody(QString::fromLatin1(QTest::currentDataTag()), path);
    // Comes before the checks that can leave the function early.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    if (result == CannotDropPrivileges)
        QSKIP("cannot run a child process without root privileges");
    QCOMPARE(result, int(AsExpected));

    QCOMPARE(readBytes(path), expected);
    if (fileMode < 0)
        QVERIFY(!QFileInfo::exists(path));
    // Refused writes and the sticky folder (01777 includes S_ISVTX) must keep the very same file.
    // Elsewhere the inode may change.
    if (expected == "; keep\r\n[A]\r\nk=1\r\n" || (folderMode & S_ISVTX) != 0)
        QCOMPARE(inodeOf(path), inode);
    // Hidden entries are listed too, so a leftover temporary file would show up.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             fileMode < 0 ? QStringList() : QStringList{"quorvel.ini"});
}

QTEST_GUILESS_MAIN(tst_IniFileDisk)
#include "tst_IniFileDisk.moc"
