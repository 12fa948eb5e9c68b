#include "FileErrors.h"
#include "TextFileIo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What an operation ended with: "ok" or the exception's message.
QString outcomeOf(const std::function<void()> &operation)
{
    try {
        operation();
        return u"ok"_s;
    } catch (const FileError &error) {
        return error.message();
    }
}

const char cannotSwitchUser[] = "\x01" "cannot switch user";

// Root ignores permissions, so permission cases run in a child process as
// "nobody"; the outcome comes back through a pipe. Empty on failure to fork.
QString outcomeInChild(const std::function<void()> &operation, bool asNobody,
                       const std::function<void()> &prepareChild = {})
{
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd *pw = ::getpwnam("nobody")) {
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray result;
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0
                         || ::setresuid(uid, uid, uid) != 0)) {
            result = cannotSwitchUser;
        } else {
            if (prepareChild)
                prepareChild();
            result = outcomeOf(operation).toUtf8();
        }
        const char *p = result.constData();
        qsizetype left = result.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, size_t(left));
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            result.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return u"child died"_s;
    return QString::fromUtf8(result);
}

// Everything on disk under `folder`: names, kinds, modes, inodes and contents.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            entries << path + u" gone"_s;
            continue;
        }
        QString entry = u"%1 mode=%2 inode=%3 size=%4"_s.arg(path).arg(st.st_mode, 0, 8).arg(st.st_ino).arg(st.st_size);
        if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry += u" md5="_s + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
        }
        entries << entry;
    }
    entries.sort();
    return entries;
}

bool writeFile(const QString &path, const QByteArray &contents, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The "nobody" cases need a folder that user can reach, so not QTemporaryDir's default mode.
bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestTextFileIo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failures_data();
    void failures();
    void writeErrorKeepsFormerFile_data();
    void writeErrorKeepsFormerFile();
    void readsWholeFile_data();
    void readsWholeFile();
    void saveReplacesAtomically();
    void saveFollowsSymlink();
    void saveInPlaceWhenFolderIsReadOnly();
    void reasonText();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCurrent;
};

void TestTextFileIo::initTestCase()
{
    // The reasons compared below are the C library's English texts.
    std::setlocale(LC_MESSAGES, "C");
    m_oldCurrent = QDir::currentPath();
}

void TestTextFileIo::init()
{
    m_dir = std::make_unique<QTemporaryDir>(u"/tmp/quorvel-textfileio-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    QVERIFY(setMode(m_dir->path(), 0755));
}

void TestTextFileIo::cleanup()
{
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void TestTextFileIo::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QString>("fileName");  // %1 is the test folder
    QTest::addColumn<QString>("expected");

    const auto openError = [](const QString &path, const QString &reason) {
        return u"ファイル %1 は開けません。 %2 "_s.arg(path, reason);
    };
    const auto createError = [](const QString &path, const QString &reason) {
        return u"ファイル \"%1\" を作成できません。%2"_s.arg(path, reason);
    };
    const QString noEntry = u"No such file or directory"_s;
    const QString notRegular = u"通常のファイルではありません"_s;

    QTest::newRow("read missing") << u""_s << false << false << u"%1/missing.txt"_s
                                  << openError(u"%1/missing.txt"_s, noEntry);
    QTest::newRow("read missing, relative name") << u"chdir"_s << false << false << u"sub/../missing.txt"_s
                                                 << openError(u"%1/missing.txt"_s, noEntry);
    QTest::newRow("read folder") << u"folder"_s << false << false << u"%1/folder"_s
                                 << openError(u"%1/folder"_s, u"Is a directory"_s);
    QTest::newRow("read fifo") << u"fifo"_s << false << false << u"%1/fifo"_s << openError(u"%1/fifo"_s, notRegular);
    QTest::newRow("read device") << u""_s << false << false << u"/dev/null"_s << openError(u"/dev/null"_s, notRegular);
    QTest::newRow("read 2 GiB") << u"huge"_s << false << false << u"%1/huge"_s
                                << openError(u"%1/huge"_s, u"File too large"_s);
    QTest::newRow("read unreadable") << u"unreadable"_s << false << true << u"%1/secret"_s
                                     << openError(u"%1/secret"_s, u"Permission denied"_s);

    QTest::newRow("write missing parent") << u""_s << true << false << u"%1/no/such/new.txt"_s
                                          << createError(u"%1/no/such/new.txt"_s, noEntry);
    QTest::newRow("write to folder") << u"folder"_s << true << false << u"%1/folder"_s
                                     << createError(u"%1/folder"_s, u"Is a directory"_s);
    QTest::newRow("write to fifo") << u"fifo"_s << true << false << u"%1/fifo"_s
                                   << createError(u"%1/fifo"_s, notRegular);
    QTest::newRow("write read-only file") << u"readonly"_s << true << true << u"%1/readonly.txt"_s
                                          << createError(u"%1/readonly.txt"_s, u"Permission denied"_s);
    QTest::newRow("write read-only file via link") << u"readonly"_s << true << true << u"%1/link"_s
                                                   << createError(u"%1/link"_s, u"Permission denied"_s);
    QTest::newRow("write new file, read-only folder") << u""_s << true << true << u"%1/new.txt"_s
                                                      << createError(u"%1/new.txt"_s, u"Permission denied"_s);
}

void TestTextFileIo::failures()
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
        QVERIFY(writeFile(dir + u"/secret"_s, "secret", QFile::Permissions()));
        QVERIFY(setMode(dir + u"/secret"_s, 0000));
    } else if (setup == u"readonly") {
        QVERIFY(writeFile(dir + u"/readonly.txt"_s, "old", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::link(u"readonly.txt"_s, dir + u"/link"_s));
        // Anyone may create files here, so only the file's own mode stops the save.
        QVERIFY(setMode(dir, 0777));
    }

    const QStringList before = snapshot(dir);
    const auto operation = [&] {
        if (write)
            WriteTextFile(fileName, "new contents");
        else
            ReadTextFile(fileName);
    };
    ::alarm(30);  // a blocking open must fail the test, not hang it
    const QString outcome = asNobody ? outcomeInChild(operation, true) : outcomeOf(operation);
    ::alarm(0);
    if (outcome == QLatin1String(cannotSwitchUser))
        QSKIP("cannot switch to the user nobody for a permission check");
    QCOMPARE(outcome, expected);
    QCOMPARE(snapshot(dir), before);
}

void TestTextFileIo::writeErrorKeepsFormerFile_data()
{
    QTest::addColumn<bool>("fullFileSystem");
    QTest::newRow("file size limit") << false;
    QTest::newRow("full file system") << true;
}

void TestTextFileIo::writeErrorKeepsFormerFile()
{
    QFETCH(bool, fullFileSystem);

    QString dir = m_dir->path();
    bool mounted = false;
    if (fullFileSystem) {
        dir += u"/small"_s;
        QVERIFY(QDir().mkdir(dir));
        mounted = ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted)
            QSKIP("cannot mount a small tmpfs here (needs root)");
    }
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount(QFile::encodeName(dir).constData());
    });

    const QString path = dir + u"/text.txt"_s;
    const QByteArray old(1000, 'o');
    QVERIFY(writeFile(path, old));
    const QStringList before = snapshot(dir);

    const QByteArray big(200 * 1024, 'n');
    QString outcome;
    if (fullFileSystem) {
        outcome = outcomeOf([&] { WriteTextFile(path, big); });
    } else {
        outcome = outcomeInChild([&] { WriteTextFile(path, big); }, false, [] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    QCOMPARE(outcome, u"ストリームへの書き込みエラー"_s);
    QCOMPARE(contentsOf(path), old);
    QCOMPARE(snapshot(dir), before);  // no temporary file left behind
}

void TestTextFileIo::readsWholeFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QByteArray random(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (char &c : random)
        c = char(QRandomGenerator::global()->bounded(256));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("with NUL bytes") << QByteArray("a\0b\r\n", 5);
    QTest::newRow("3 MB of random bytes") << random;
}

void TestTextFileIo::readsWholeFile()
{
    QFETCH(QByteArray, contents);
    const QString path = m_dir->path() + u"/file"_s;
    QVERIFY(writeFile(path, contents));
    QCOMPARE(ReadTextFile(path), contents);
    // Sizes of zero do not mean empty everywhere.
    QVERIFY(ReadTextFile(u"/proc/self/status"_s).contains("Pid:"));
}

void TestTextFileIo::saveReplacesAtomically()
{
    const QString path = m_dir->path() + u"/text.txt"_s;
    QVERIFY(writeFile(path, "old contents", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    WriteTextFile(path, "new");

    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(contentsOf(path), QByteArray("new"));
    QVERIFY2(after.st_ino != before.st_ino, "written in place, not replaced");
    QCOMPARE(after.st_mode & 07777, mode_t(0640));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"text.txt"_s});

    const QString created = m_dir->path() + u"/created.txt"_s;
    WriteTextFile(created, "");
    QVERIFY(QFileInfo(created).isFile());
    QCOMPARE(QFileInfo(created).size(), 0);
}

void TestTextFileIo::saveFollowsSymlink()
{
    const QString dir = m_dir->path();
    QVERIFY(QDir(dir).mkdir(u"real"_s));
    QVERIFY(writeFile(dir + u"/real/target.txt"_s, "old", QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(u"real/target.txt"_s, dir + u"/link.txt"_s));
    QVERIFY(QFile::link(u"link.txt"_s, dir + u"/link2.txt"_s));

    WriteTextFile(dir + u"/link2.txt"_s, "new");

    QCOMPARE(QFileInfo(dir + u"/link2.txt"_s).symLinkTarget(), dir + u"/link.txt"_s);
    QCOMPARE(QFileInfo(dir + u"/link.txt"_s).symLinkTarget(), dir + u"/real/target.txt"_s);
    QCOMPARE(contentsOf(dir + u"/real/target.txt"_s), QByteArray("new"));
    QCOMPARE(QFileInfo(dir + u"/real/target.txt"_s).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(QDir(dir + u"/real"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"target.txt"_s});
}

// No temporary file can be made beside a writable file: it is written in place.
void TestTextFileIo::saveInPlaceWhenFolderIsReadOnly()
{
    const QString path = m_dir->path() + u"/shared.txt"_s;
    QVERIFY(writeFile(path, "old contents that are longer"));
    QVERIFY(setMode(path, 0666));
    QVERIFY(setMode(m_dir->path(), 0755));

    const QString outcome = outcomeInChild([&] { WriteTextFile(path, "new"); }, true);
    if (outcome == QLatin1String(cannotSwitchUser))
        QSKIP("cannot switch to the user nobody for a permission check");
    QCOMPARE(outcome, u"ok"_s);
    QCOMPARE(contentsOf(path), QByteArray("new"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"shared.txt"_s});
}

void TestTextFileIo::reasonText()
{
    QCOMPARE(systemErrorReason(ENOENT), u"No such file or directory"_s);
    QCOMPARE(systemErrorReason(EISDIR), u"Is a directory"_s);
}

QTEST_GUILESS_MAIN(TestTextFileIo)
#include "tst_TextFileIo.moc"
