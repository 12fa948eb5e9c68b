/*
 * Runs the file writer, the whole-file reader and the fresh-memory helper against real files,
 * folders, links and mounts, and compares the outcome and what is left on disk. A save is reduced
 * to one short text such as "open: EACCES", so a data row can state both the stage that fails and
 * the error. Where permissions matter, the save runs in a child as another user, with a state
 * folder handed over through XDG_STATE_HOME, and the test then looks at contents, inodes, modes
 * and the recovery folder. An unchanged inode means the file was written in place, a new one that
 * it was replaced. init() builds a temporary folder before a row and cleanup() unmounts what was
 * mounted in it before removing it.
 */
#include "AtomicFileWriter.h"
#include "DiskTests.h"
#include "FileReader.h"
#include "FreshMemory.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <atomic>
#include <thread>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

using namespace DiskTests;

namespace {

// The three codes of our own are tested first, since the C library can name only errno values.
QByteArray errorName(int error)
{
    if (error == NotRegularFileError)
        return "not a regular file";
    if (error == FileReplacedError)
        return "file replaced";
    if (error == SystemFileError)
        return "system file";
    // Gives the symbol, "ENOENT", and not a message, so expected texts do not depend on the
    // locale. A number it does not know yields null and is shown in digits.
    const char *name = strerrorname_np(error);
    return name != nullptr ? QByteArray(name) : QByteArray::number(error);
}

// What the editor's save does: open, the bytes in pieces, commit.
QByteArray saveWith(AtomicFileWriter &writer, const QByteArray &bytes)
{
    // Pieces make a large save go through several writes: 200 KiB is 204800 bytes, so three writes
    // of 65536 and one of 8192. Empty contents make no write at all and go straight to commit.
    constexpr qsizetype piece = 64 * 1024;
    // The prefix tells a failed recovery copy from a failure on the target itself; both can end in
    // the same errno, such as EACCES.
    if (!writer.open())
        return (writer.recoveryCopyFailed() ? "open, recovery copy: " : "open: ") + errorName(writer.error());
    for (qsizetype from = 0; from < bytes.size(); from += piece) {
        // sliced() requires the range to lie inside the view, so the last piece is cut to what
        // remains.
        if (!writer.write(QByteArrayView(bytes).sliced(from, qMin(piece, bytes.size() - from))))
            return "write: " + errorName(writer.error());
    }
    // The commit is where the target changes, so errors of a refused rename or of writing in place
    // carry this prefix and not "write: ".
    if (!writer.commit())
        return (writer.recoveryCopyFailed() ? "commit, recovery copy: " : "commit: ") + errorName(writer.error());
    return "ok";
}

// The writer is destroyed before the result is returned, so callers look at the folder after it
// has let go of its files.
QByteArray save(const QString &path, const QByteArray &bytes)
{
    // One writer serves one save; a second save of the same path makes another.
    AtomicFileWriter writer(path);
    return saveWith(writer, bytes);
}

// A writer whose rename is refused as the system refuses it in places a test
// cannot make: a bind-mounted file, another file system. `meanwhile` runs first.
class RenameRefusingWriter : public AtomicFileWriter
{
public:
    // `error` is the errno the refused rename reports. An empty `meanwhile` means that nothing
    // happens before the refusal.
    RenameRefusingWriter(const QString &path, int error, std::function<void()> meanwhile = {})
        : AtomicFileWriter(path), m_error(error), m_meanwhile(std::move(meanwhile))
    {
    }

protected:
    // Stands in for the rename at commit and reports failure the way the system call does: false,
    // with the reason in errno. The arguments are ignored and the target is not touched, so what
    // the test finds afterwards is the work of the writer's fallback.
    bool renameOver(int, const QByteArray &, const QByteArray &) override
    {
        // Calling an empty std::function would throw.
        if (m_meanwhile)
            m_meanwhile();
        // Set last, because the file operations in the callback may leave an errno of their own.
        errno = m_error;
        return false;
    }

private:
    // An errno value, such as EPERM or EXDEV.
    int m_error;
    std::function<void()> m_meanwhile;
};

// Gives nullopt when the attribute cannot be read, which is different from an attribute with an
// empty value. Tests compare the result from before a save with the one after it, so "absent" must
// stay "absent" too.
std::optional<QByteArray> attribute(const QString &path, const char *name)
{
    // Values over 4096 bytes fail with ERANGE and would come back as nullopt; the ones set here
    // are far shorter.
    QByteArray value(4096, Qt::Uninitialized);
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
    if (size < 0)
        return std::nullopt;
    // The kernel fills only the first `size` bytes; the rest of the buffer is uninitialized.
    value.truncate(size);
    return value;
}

// With flags 0 the attribute is made or replaced. False often just means that the file system has
// no such attributes, so callers skip the test on it.
bool setAttribute(const QString &path, const char *name, const QByteArray &value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

// A POSIX ACL as the kernel stores it in system.posix_acl_*: version 2, then
// entries of tag, permissions and id, in the order of their tags.
QByteArray aclWithUser(uid_t user)
{
    // The result is a 4-byte version and five entries of 2 + 2 + 4 bytes, 44 bytes in all.
    QByteArray acl;
    const auto add = [&acl](quint16 tag, quint16 permissions, quint32 id) {
        acl.append(reinterpret_cast<const char *>(&tag), 2);
        acl.append(reinterpret_cast<const char *>(&permissions), 2);
        acl.append(reinterpret_cast<const char *>(&id), 4);
    };
    const quint32 version = 2;
    acl.append(reinterpret_cast<const char *>(&version), 4);
    // Entries for the owner, the group, the mask and others name nobody, so their id is the
    // undefined one, -1.
    add(0x01, 6, quint32(-1));   // owner: rw
    add(0x02, 6, quint32(user)); // the named user: rw
    add(0x04, 4, quint32(-1));   // group: r
    // The mask limits the named user and the group entry, and stat shows it as the group bits. A
    // file with this ACL therefore has mode 0660, although its group may only read.
    add(0x10, 6, quint32(-1));   // mask: rw
    add(0x20, 0, quint32(-1));   // others: none
    return acl;
}

// The size is also the seed, so two calls with one size divisible by four give the same bytes, and
// a failed run can be repeated. Former and new contents differ in the tests because their sizes,
// and with them their seeds, differ.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(size);
    // fillRange counts in 32-bit words, hence the division: 1000 bytes are 250 words.
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Runs a tool with its output dropped; true when it exits 0.
bool runQuietly(const QString &program, const QStringList &arguments)
{
    // The conditions are tested in order: a tool that cannot be started or runs longer than 30
    // seconds fails the first, one that ends by a signal fails the second. The exit code has a
    // meaning only after both.
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Holds for the rest of the process's life, so it belongs in the setup step of a child, not in the
// test process.
void limitFileSize(rlim_t bytes)
{
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write past the limit
    // fail with EFBIG, which the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are the same, so a process without privileges cannot raise it again.
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table, and its partner
// runs once for each row. init() and cleanup() surround every such run, so rows share no files and
// the order of tests does not matter.
class tst_FileIo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void replacesTheFile_data();
    void replacesTheFile();
    void writesInPlaceWhenTheFolderRefusesNewFiles();
    void writesInPlaceWhenRenameIsRefused_data();
    void writesInPlaceWhenRenameIsRefused();
    void writesInPlaceInAStickyFolder();
    void inPlaceRefusesASwappedTarget_data();
    void inPlaceRefusesASwappedTarget();
    void keepsLinksAndAttributes_data();
    void keepsLinksAndAttributes();
    void newFileHasItsModeBeforeTheFirstByte_data();
    void newFileHasItsModeBeforeTheFirstByte();
    void refusedWithoutRecoveryCopy_data();
    void refusedWithoutRecoveryCopy();
    void failuresKeepTheFormerFile_data();
    void failuresKeepTheFormerFile();
    void killedWriterLeavesAWholeFile_data();
    void killedWriterLeavesAWholeFile();
    void folderSwappedDuringTheSave_data();
    void folderSwappedDuringTheSave();
    void folderSwappedOverAndOverWhileASaveWrites();
    void abandonedCopiesAreCleared();
    void keepsOwnerAndGroup_data();
    void keepsOwnerAndGroup();
    void fileSystemWithoutPermissions();
    void refusesSystemFiles_data();
    void refusesSystemFiles();
    void readsWholeFile_data();
    void readsWholeFile();
    void freshMemoryKeepsItsBlockWhole();
    void readRefusesWhatIsNoRegularFile_data();
    void readRefusesWhatIsNoRegularFile();

private:
    // A folder "nobody" may write, and that user's recovery folder.
    QString prepareNobodyState();
    // Needs the right to mount; false means it was refused, and the caller skips. The mounted
    // folder is taken down by cleanup().
    bool mountSmallDisk(const QString &folder);
    // A FAT image mounted through FUSE, as root; empty when that cannot be done here.
    QString mountFat();

    // Owns the folder of the current row; resetting it deletes everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // A path, not a folder yet: it comes into being when a recovery copy is made. Tests use its
    // absence as proof that no copy was made.
    QString m_state;
    // Set while a tmpfs is mounted, else empty.
    QString m_mounted;
    // The same for the FUSE mount, kept apart because another tool unmounts it.
    QString m_fuseMounted;
};

void tst_FileIo::init()
{
    // Under /tmp and open to others, so that an unprivileged child can reach it.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/quorvel-fileio-XXXXXX"));
    // A failed check in init() keeps the test function of this row from running.
    QVERIFY(m_dir->isValid());
    // QTemporaryDir makes a folder for its owner alone. With 0755 another user can pass through it
    // and read it but cannot make files in it, which several tests use as their "folder that
    // refuses new files".
    QVERIFY(setMode(m_dir->path(), 0755));
    m_state = m_dir->filePath(QStringLiteral("state"));
    // The default for saves made in this process; those run as another user set their own value,
    // as that user could not create a folder here.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state));
}

// Also runs after a row that failed or was skipped, so a mount does not outlive its row. Both
// unmounts come before the folder is removed, because a mount point cannot be deleted while in use
// and removal would otherwise work on the mounted contents.
void tst_FileIo::cleanup()
{
    if (!m_mounted.isEmpty())
        ::umount(QFile::encodeName(m_mounted).constData());
    // Cleared so that the next row does not try to unmount it again.
    m_mounted.clear();
    if (!m_fuseMounted.isEmpty())
        runQuietly(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_fuseMounted});
    m_fuseMounted.clear();
    m_dir.reset();
}

// Gives the path for XDG_STATE_HOME. Callers that compare a snapshot of the whole temporary folder
// call this before taking it, or the new folder would count as a change.
QString tst_FileIo::prepareNobodyState()
{
    const QString state = m_dir->filePath(QStringLiteral("nobody-state"));
    QDir().mkdir(state);
    setOwner(state, nobody());
    return state;
}

bool tst_FileIo::mountSmallDisk(const QString &folder)
{
    QDir().mkdir(folder);
    // 64 KiB in all. With a 1000-byte file already on it, less is left than one full piece of
    // saveWith() needs.
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        return false;
    // Recorded after the mount has succeeded; cleanup() would otherwise unmount a plain folder.
    m_mounted = folder;
    return true;
}

QString tst_FileIo::mountFat()
{
    // What can be missing is checked before anything is made, so an unsuitable machine leads to a
    // skip and not to a half-built mount.
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 || QStandardPaths::findExecutable("fusefat").isEmpty()
        || QStandardPaths::findExecutable("mkfs.fat").isEmpty())
        return {};
    const QString image = m_dir->filePath(QStringLiteral("fat.img"));
    const QString folder = m_dir->filePath(QStringLiteral("fat"));
    QDir().mkdir(folder);
    QFile file(image);
    // resize() makes an image of 8 << 20 = 8388608 bytes without writing them.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(8 << 20))
        return {};
    // Closed first, so that mkfs.fat and the driver work on the file with no handle of ours on it.
    file.close();
    if (!runQuietly(QStringLiteral("mkfs.fat"), {image})
        || !runQuietly(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, folder}))
        return {};
    // Noted before the wait below, so cleanup() takes the mount down even when it does not appear
    // in time.
    m_fuseMounted = folder;
    struct statfs fs;
    // The tool may return before the mount can be seen. Until then statfs describes the file
    // system under the folder, so its type is asked for up to 100 times, 50 ms apart, about 5
    // seconds.
    for (int i = 0; i < 100; ++i) {
        if (::statfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_type == FUSE_SUPER_MAGIC)
            return folder;
        QTest::qSleep(50);
    }
    return {};
}

// The expected texts all begin with "open: ", as these refusals must come before any new byte is
// taken.
void tst_FileIo::refusalsChangeNothing_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("missing folder") << "" << "no/such/new.txt" << false << QByteArray("open: ENOENT");
    QTest::newRow("folder") << "folder" << "folder" << false << QByteArray("open: EISDIR");
    QTest::newRow("fifo") << "fifo" << "fifo" << false << QByteArray("open: not a regular file");
    // Two links lead to each other, so following them gives up with ELOOP.
    QTest::newRow("link loop") << "loop" << "loop1" << false << QByteArray("open: ELOOP");
    // Run as nobody, because root passes the mode check and could write the file.
    QTest::newRow("read-only file") << "read-only file" << "file.txt" << true << QByteArray("open: EACCES");
    QTest::newRow("read-only file through a link") << "read-only file" << "link" << true << QByteArray("open: EACCES");
    QTest::newRow("new file, read-only folder") << "read-only folder" << "new.txt" << true << QByteArray("open: EACCES");
    // Writing it in place would need its former bytes, which cannot be read.
    QTest::newRow("write-only file, folder refuses new files") << "write-only file" << "file.txt" << true
                                                               << QByteArray("open: EACCES");
}

// Builds one obstacle, tries a save and compares snapshots of the whole temporary folder. That
// covers the target, temporary files beside it and recovery copies in the state folder alike.
void tst_FileIo::refusalsChangeNothing()
{
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(bool, asNobody);
    QFETCH(QByteArray, expected);

    const QString dir = m_dir->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkdir(dir));
    // The folder belongs to the user running the tests, so with 0755 nobody cannot make a file in
    // it.
    QVERIFY(setMode(dir, 0755));
    if (setup == "folder") {
        QVERIFY(QDir(dir).mkdir(QStringLiteral("folder")));
    } else if (setup == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0666), 0);
    } else if (setup == "loop") {
        // The links name each other relative to their folder; the first one dangles until the
        // second exists.
        QVERIFY(QFile::link(QStringLiteral("loop2"), dir + "/loop1"));
        QVERIFY(QFile::link(QStringLiteral("loop1"), dir + "/loop2"));
    } else if (setup == "read-only file") {
        QVERIFY(writeFile(dir + "/file.txt", "old"));
        QVERIFY(setMode(dir + "/file.txt", 0444));
        QVERIFY(QFile::link(QStringLiteral("file.txt"), dir + "/link"));
        // Anyone may make files here, so only the file's own mode stops the save.
        QVERIFY(setMode(dir, 0777));
    } else if (setup == "write-only file") {
        // Mode 0222 lets nobody open the file for writing but not for reading, so a check of write
        // permission alone would let this save begin.
        QVERIFY(writeFile(dir + "/file.txt", "old"));
        QVERIFY(setMode(dir + "/file.txt", 0222));
    }
    // A state folder that nobody can write leaves the obstacle built above as the sole reason for
    // a refusal.
    const QString state = asNobody ? prepareNobodyState() : m_state;

    const QStringList before = snapshot(m_dir->path());
    const QString path = dir + u'/' + target;
    ::alarm(30);  // a blocking open must fail the test, not hang it
    // The second function sets the state folder for the save, in place of the one init() chose.
    const QByteArray outcome = inChild([&] { return save(path, "new"); }, asNobody,
                                       [&] { qputenv("XDG_STATE_HOME", QFile::encodeName(state)); });
    ::alarm(0);
    // This text comes from the helper and not from the writer, so it is sorted out before the
    // comparison with the expected outcome.
    if (outcome == CannotSwitchUser)
        QSKIP("cannot switch to the user nobody for a permission check");
    QCOMPARE(outcome, expected);
    QCOMPARE(snapshot(m_dir->path()), before);
}

void tst_FileIo::replacesTheFile_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("target");  // written through this name
    QTest::addColumn<QString>("file");    // the file that gets the bytes

    QTest::newRow("plain file") << "file" << "file.txt" << "file.txt";
    QTest::newRow("new file") << "" << "new.txt" << "new.txt";
    // link2 leads to link1, and that to real/file.txt; the save must end at the last one and leave
    // both links.
    QTest::newRow("chain of links") << "links" << "link2" << "real/file.txt";
    // The link's target does not exist yet. The save makes it where the link points and does not
    // put a file in the link's place.
    QTest::newRow("dangling link") << "dangling" << "link" << "real/made.txt";
    // Root saving someone else's file must not take it over.
    QTest::newRow("another user's file") << "nobody's file" << "file.txt" << "file.txt";
}

// Saves through `target` and looks at `file`, which differ in the rows with links. The inode tells
// whether a new file took the former one's place.
void tst_FileIo::replacesTheFile()
{
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(QString, file);

    const QString dir = m_dir->path();
    // Made in every row, as its entries are listed before and after the save even where the row
    // does not use it.
    QVERIFY(QDir(dir).mkdir(QStringLiteral("real")));
    if (setup == "file" || setup == "nobody's file") {
        QVERIFY(writeFile(dir + "/file.txt", "old contents"));
        // Not what a new file would get under the mask below, 0644, so a mode that was not carried
        // over shows.
        QVERIFY(setMode(dir + "/file.txt", 0640));
        if (setup == "nobody's file") {
            if (::geteuid() != 0)
                QSKIP("only root can give a file to another user");
            QVERIFY(setOwner(dir + "/file.txt", nobody()));
        }
    } else if (setup == "links") {
        QVERIFY(writeFile(dir + "/real/file.txt", "old contents"));
        QVERIFY(setMode(dir + "/real/file.txt", 0600));
        QVERIFY(QFile::link(QStringLiteral("real/file.txt"), dir + "/link1"));
        QVERIFY(QFile::link(QStringLiteral("link1"), dir + "/link2"));
    } else if (setup == "dangling") {
        QVERIFY(QFile::link(QStringLiteral("real/made.txt"), dir + "/link"));
    }
    const QString path = dir + u'/' + file;
    // Where no file exists yet, an inode number of 0 marks that below.
    const struct stat before = statOf(path);
    const QStringList entriesBefore = entriesOf(dir) + entriesOf(dir + "/real");
    // Fixed for the save, so that the mode of a new file does not depend on the shell the tests
    // were started from.
    const mode_t oldMask = ::umask(022);

    const QByteArray outcome = save(dir + u'/' + target, "new");

    ::umask(oldMask);
    QCOMPARE(outcome, QByteArray("ok"));
    QCOMPARE(contentsOf(path), QByteArray("new"));
    const struct stat after = statOf(path);
    if (before.st_ino != 0) {
        // Two files that exist at the same time have different inodes, so an equal number would
        // mean the old one was overwritten.
        QVERIFY2(after.st_ino != before.st_ino, "written in place, not replaced");
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
    } else {
        // A new file asks for 0666, and the mask 022 takes the write bits of group and others:
        // 0644.
        QCOMPARE(after.st_mode & 07777, mode_t(0644));
    }
    // Links stay links, and no temporary file is left anywhere.
    QStringList expectedEntries = entriesBefore;
    // A save to a new name adds one entry; the lists hold bare names, so the folder part is
    // dropped.
    if (before.st_ino == 0)
        expectedEntries << QFileInfo(path).fileName();
    // Both lists are made from two folders joined together, so they are sorted as a whole before
    // they are compared.
    expectedEntries.sort();
    QStringList entriesAfter = entriesOf(dir) + entriesOf(dir + "/real");
    entriesAfter.sort();
    QCOMPARE(entriesAfter, expectedEntries);
    // In the rows without links the two names are equal, and the target must not have become a
    // link.
    QVERIFY(QFileInfo(dir + u'/' + target).isSymLink() == (target != file));
    // Replacing leaves the former file whole until the rename, so no recovery copy is needed and
    // the state folder is not even made.
    QVERIFY(!QFileInfo::exists(m_state));
}

// A folder the user may not write can hold a file the user may: it is written
// in place, and the recovery copy is gone once the new bytes are on disk.
void tst_FileIo::writesInPlaceWhenTheFolderRefusesNewFiles()
{
    const QString path = m_dir->filePath(QStringLiteral("shared.txt"));
    // Longer than the new text on purpose: written in place without being cut, the file would read
    // "new contents that are longer".
    QVERIFY(writeFile(path, "old contents that are longer"));
    // The file lets anyone write, while its folder, 0755 from init(), lets nobody make no file in
    // it.
    QVERIFY(setMode(path, 0666));
    const ino_t inode = statOf(path).st_ino;
    const QString state = prepareNobodyState();

    const QByteArray outcome = inChild([&] { return save(path, "new"); }, true,
                                       [&] { qputenv("XDG_STATE_HOME", QFile::encodeName(state)); });
    if (outcome == CannotSwitchUser)
        QSKIP("cannot switch to the user nobody for a permission check");
    QCOMPARE(outcome, QByteArray("ok"));
    QCOMPARE(contentsOf(path), QByteArray("new"));
    // The same inode shows that the file was written and not replaced.
    QCOMPARE(statOf(path).st_ino, inode);
    QCOMPARE(entriesOf(m_dir->path()), QStringList({"nobody-state", "shared.txt"}));
    // Empty, yet the mode read on the next line shows that the folder was made and used. It is
    // private because it holds former contents of the user's files.
    QCOMPARE(entriesOf(state + "/quorvel/recovery"), QStringList());
    QCOMPARE(statOf(state + "/quorvel/recovery").st_mode & 07777, mode_t(0700));
}

void tst_FileIo::writesInPlaceWhenRenameIsRefused_data()
{
    // The first three errors say that this target cannot be replaced by a rename, so the writer
    // turns to writing in place. EIO says that something is broken, and the save ends there with
    // the former file kept.
    QTest::addColumn<int>("renameError");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("another user's file in a sticky folder") << EPERM << QByteArray("ok");
    QTest::newRow("bind-mounted file") << EBUSY << QByteArray("ok");
    QTest::newRow("other file system") << EXDEV << QByteArray("ok");
    QTest::newRow("device error") << EIO << QByteArray("commit: EIO");
}

// A folder that takes new files but will not let one replace the target: the
// target is written in place, after a copy of its former bytes.
void tst_FileIo::writesInPlaceWhenRenameIsRefused()
{
    QFETCH(int, renameError);
    QFETCH(QByteArray, expected);

    const QString path = m_dir->filePath(QStringLiteral("text.txt"));
    QVERIFY(writeFile(path, "old contents that are longer"));
    QVERIFY(setMode(path, 0640));
    const struct stat before = statOf(path);

    // Unlike save(), this writer lives to the end of the test, so the checks for leftovers below
    // show what commit() itself has cleared.
    RenameRefusingWriter writer(path, renameError);
    QCOMPARE(saveWith(writer, "new"), expected);

    // In the row that fails, the former text must still be there to the last byte.
    QCOMPARE(contentsOf(path), expected == "ok" ? QByteArray("new") : QByteArray("old contents that are longer"));
    // Holds for all rows: either the file was written in place or it was not touched.
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    QCOMPARE(statOf(path).st_mode, before.st_mode);
    // No temporary file is left, nor a copy of the former bytes.
    QStringList entries = entriesOf(m_dir->path());
    // Made by the rows that needed a recovery copy; removeOne() does nothing where it is absent.
    entries.removeOne(QStringLiteral("state"));
    QCOMPARE(entries, QStringList{"text.txt"});
    QCOMPARE(entriesOf(m_state + "/quorvel/recovery"), QStringList());
}

// The real refusal: "nobody" saves root's writable file in a folder anyone may
// write but only owners may replace in.
void tst_FileIo::writesInPlaceInAStickyFolder()
{
    if (::geteuid() != 0)
        QSKIP("only root can make a file of another user for nobody to save");
    const QString dir = m_dir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(dir));
    // With the sticky bit, anyone may add files, but an entry can be renamed over only by its own
    // owner, the folder's owner or root. Nobody is none of these, so the rename fails after the
    // temporary file has been made.
    QVERIFY(setMode(dir, 01777));
    const QString path = dir + "/notes.txt";
    QVERIFY(writeFile(path, "old"));
    // Lets nobody write the file itself, without which the fallback would be refused too.
    QVERIFY(setMode(path, 0666));
    const struct stat before = statOf(path);
    const QString state = prepareNobodyState();

    const QByteArray outcome = inChild([&] { return save(path, "new text"); }, true,
                                       [&] { qputenv("XDG_STATE_HOME", QFile::encodeName(state)); });
    if (outcome == CannotSwitchUser)
        QSKIP("cannot switch to the user nobody for a permission check");
    QCOMPARE(outcome, QByteArray("ok"));
    QCOMPARE(contentsOf(path), QByteArray("new text"));
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    // Still root's. A file newly made by nobody would have been nobody's.
    QCOMPARE(statOf(path).st_uid, before.st_uid);
    QCOMPARE(entriesOf(dir), QStringList{"notes.txt"});
    QCOMPARE(entriesOf(state + "/quorvel/recovery"), QStringList());
}

void tst_FileIo::inPlaceRefusesASwappedTarget_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a link to another file") << true;
    QTest::newRow("another file") << false;
}

// Between the check at open() and writing in place, the target was swapped:
// what is there now is not written, and no file it leads to either.
void tst_FileIo::inPlaceRefusesASwappedTarget()
{
    QFETCH(bool, link);

    const QString path = m_dir->filePath(QStringLiteral("text.txt"));
    const QString victim = m_dir->filePath(QStringLiteral("victim.txt"));
    QVERIFY(writeFile(path, "old"));
    QVERIFY(writeFile(victim, "the victim's bytes"));
    // Runs inside the refused rename: the writer has already examined the target and taken the
    // text, and is about to open the target again for writing.
    const auto swap = [&] {
        // Removing the name and making it anew gives it another inode, which is what tells the
        // swapped file from the examined one.
        QFile::remove(path);
        if (link)
            QFile::link(QStringLiteral("victim.txt"), path);
        else
            QFile::copy(victim, path);
    };

    // EPERM is one of the errors that lead to writing in place, the path under test.
    RenameRefusingWriter writer(path, EPERM, swap);
    QCOMPARE(saveWith(writer, "new"), QByteArray("commit: file replaced"));
    QCOMPARE(contentsOf(victim), QByteArray("the victim's bytes"));
    // Read through the link in one row and from the copy in the other; both must show the victim's
    // text and not "new".
    QCOMPARE(contentsOf(path), QByteArray("the victim's bytes"));
    QCOMPARE(QFileInfo(path).isSymLink(), link);
    QStringList entries = entriesOf(m_dir->path());
    entries.removeOne(QStringLiteral("state"));
    QCOMPARE(entries, QStringList({"text.txt", "victim.txt"}));
    // The target was not changed by this save, so there is nothing to recover and the copy must be
    // gone.
    QCOMPARE(entriesOf(m_state + "/quorvel/recovery"), QStringList());
}

// A rename would leave a second hard link with the old text, so that row must be written in place.
// The others are replaced, and the new file has to be given what the former one had.
void tst_FileIo::keepsLinksAndAttributes_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("inPlace");
    // The expected inode is the former one here and a new one in the other rows.
    QTest::newRow("two hard links") << "hard link" << true;
    QTest::newRow("extended attribute") << "attribute" << false;
    QTest::newRow("ACL") << "acl" << false;
    // The new file would get the folder's default ACL, which the former did not have.
    QTest::newRow("folder's default ACL, file without one") << "default acl" << false;
}

void tst_FileIo::keepsLinksAndAttributes()
{
    QFETCH(QString, setup);
    QFETCH(bool, inPlace);

    const QString dir = m_dir->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkdir(dir));
    const QString path = dir + "/text.txt";
    QVERIFY(writeFile(path, "old"));
    QVERIFY(setMode(path, 0640));
    // Gives nobody read and write access; used on the file in one row and as the folder's default
    // in another.
    const QByteArray acl = aclWithUser(nobody().uid);
    if (setup == "hard link") {
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir + "/other name").constData()), 0);
    } else if (setup == "attribute") {
        if (!setAttribute(path, "user.quorvel.note", "kept"))
            QSKIP("no extended attributes on this file system");
    } else if (setup == "acl") {
        if (!setAttribute(path, "system.posix_acl_access", acl))
            QSKIP("no POSIX ACLs on this file system");
    } else if (setup == "default acl") {
        // Set after the file was made, so the file itself has no ACL, while a file made in the
        // folder from now on would inherit one.
        if (!setAttribute(dir, "system.posix_acl_default", acl))
            QSKIP("no POSIX ACLs on this file system");
    }
    // Taken after the setup, because setting the ACL also changes the mode: its mask replaces the
    // group bits, and 0640 becomes 0660.
    const struct stat before = statOf(path);
    const std::optional<QByteArray> note = attribute(path, "user.quorvel.note");
    // Without an ACL this is nullopt, and the save must not turn it into a value.
    const std::optional<QByteArray> accessAcl = attribute(path, "system.posix_acl_access");

    QCOMPARE(save(path, "new"), QByteArray("ok"));

    QCOMPARE(contentsOf(path), QByteArray("new"));
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino == before.st_ino, inPlace);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(attribute(path, "user.quorvel.note"), note);
    QCOMPARE(attribute(path, "system.posix_acl_access"), accessAcl);
    if (setup == "hard link")
        QCOMPARE(contentsOf(dir + "/other name"), QByteArray("new"));
    QCOMPARE(entriesOf(m_state + "/quorvel/recovery"), QStringList());
}

void tst_FileIo::newFileHasItsModeBeforeTheFirstByte_data()
{
    QTest::addColumn<int>("formerMode");  // -1: no former file
    QTest::addColumn<bool>("nobodysFile");
    QTest::addColumn<int>("expectedMode");

    QTest::newRow("0640 file") << 0640 << false << 0640;
    QTest::newRow("0600 file") << 0600 << false << 0600;
    QTest::newRow("0604 file") << 0604 << false << 0604;
    // No one may write a 0444 file by its name, but a descriptor that is already open keeps its
    // right to write. The mode can therefore be set before the first byte here too.
    QTest::newRow("0444 file") << 0444 << false << 0444;
    QTest::newRow("another user's 0600 file") << 0600 << true << 0600;
    // 0666 less the bits of 027 is 0640.
    QTest::newRow("new file, umask 027") << -1 << false << 0640;
}

// Before a byte of the new text is written, the file it goes to already has
// the mode and owner it will keep: no one else may open it in between.
void tst_FileIo::newFileHasItsModeBeforeTheFirstByte()
{
    // Stops between open() and the first write and looks at the file the writer has open, which is
    // the moment when a mode set too late would show.
    QFETCH(int, formerMode);
    QFETCH(bool, nobodysFile);
    QFETCH(int, expectedMode);

    const QString dir = m_dir->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkdir(dir));
    const QString path = dir + "/text.txt";
    if (formerMode >= 0) {
        QVERIFY(writeFile(path, "old"));
        QVERIFY(setMode(path, mode_t(formerMode)));
        if (nobodysFile) {
            if (::geteuid() != 0)
                QSKIP("only root can give a file to another user");
            QVERIFY(setOwner(path, nobody()));
        }
    }
    // A new file belongs to whoever saves it, an existing one stays with its owner.
    const uid_t owner = formerMode >= 0 ? statOf(path).st_uid : ::geteuid();

    // The mask is put back right after open(), so the mode of a new file must have been settled by
    // then.
    const mode_t oldMask = ::umask(027);
    AtomicFileWriter writer(path);
    QVERIFY(writer.open());
    ::umask(oldMask);

    // The writer's one open file in the folder, found through /proc.
    QList<struct stat> opened;
    // The stat goes through the /proc entry and not through the name it shows, so it also reaches
    // an open file that has no name in the folder.
    for (const QString &fd : entriesOf(QStringLiteral("/proc/self/fd"))) {
        const QString link = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd);
        // The slash leaves out a descriptor of the folder itself, and the second condition one of
        // the former file.
        if (link.startsWith(dir + u'/') && link != path)
            opened << statOf(QStringLiteral("/proc/self/fd/") + fd);
    }
    QCOMPARE(opened.size(), 1);
    // Nothing has been written yet, so the checks below describe the file as it is before the
    // first byte.
    QCOMPARE(opened.first().st_size, 0);
    QCOMPARE(opened.first().st_mode & 07777, mode_t(expectedMode));
    QCOMPARE(opened.first().st_uid, owner);

    QVERIFY(writer.write("new"));
    QVERIFY(writer.commit());
    // Neither the writing nor the commit may change the mode that was set at the start.
    QCOMPARE(statOf(path).st_mode & 07777, mode_t(expectedMode));
}

void tst_FileIo::refusedWithoutRecoveryCopy_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("state folder not writable") << "root's state" << QByteArray("open, recovery copy: EACCES");
    QTest::newRow("recovery folder of another user") << "root's recovery" << QByteArray("open, recovery copy: EACCES");
    // The link leads to a private folder of the same user, so being a link is all that speaks
    // against it.
    QTest::newRow("recovery folder is a link") << "link" << QByteArray("open, recovery copy: ENOTDIR");
    // Its own, only too open: made private and used.
    QTest::newRow("own recovery folder open to others") << "open recovery" << QByteArray("ok");
}

// As "nobody", whose file must be written in place: without a copy of its
// former bytes the save is refused, and nothing changes.
void tst_FileIo::refusedWithoutRecoveryCopy()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, expected);

    const QString dir = m_dir->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkdir(dir));
    // Keeps nobody from making files here, so the save has to go in place and needs a recovery
    // copy.
    QVERIFY(setMode(dir, 0755));
    const QString path = dir + "/text.txt";
    QVERIFY(writeFile(path, "old"));
    QVERIFY(setMode(path, 0666));
    // Not const, since one row puts another folder in its place.
    QString state = prepareNobodyState();
    const QString recovery = state + "/quorvel/recovery";
    QVERIFY(QDir().mkpath(state + "/quorvel"));
    // The tests' own user made this folder; given to nobody, it lets the child make or adjust the
    // recovery folder in it.
    QVERIFY(setOwner(state + "/quorvel", nobody()));
    if (setup == "root's state") {
        // Nobody can enter this folder but can make nothing in it, so the path to the recovery
        // folder cannot be built.
        state = m_dir->filePath(QStringLiteral("root-state"));
        QVERIFY(QDir().mkdir(state));
        QVERIFY(setMode(state, 0755));
    } else if (setup == "root's recovery") {
        QVERIFY(QDir().mkdir(recovery));
        QVERIFY(setMode(recovery, 0755));
    } else if (setup == "link") {
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        // Mode and owner are those of a good recovery folder, which leaves the link as the one
        // thing to refuse.
        QVERIFY(setMode(elsewhere, 0700));
        QVERIFY(setOwner(elsewhere, nobody()));
        QVERIFY(QFile::link(elsewhere, recovery));
    } else if (setup == "open recovery") {
        QVERIFY(QDir().mkdir(recovery));
        QVERIFY(setMode(recovery, 0755));
        QVERIFY(setOwner(recovery, nobody()));
    }
    // Covers the folder of the file and not the state folder, which an attempted copy may change.
    const QStringList before = snapshot(dir);

    const QByteArray outcome = inChild([&] { return save(path, "new"); }, true,
                                       [&] { qputenv("XDG_STATE_HOME", QFile::encodeName(state)); });
    if (outcome == CannotSwitchUser)
        QSKIP("cannot switch to the user nobody for a permission check");
    QCOMPARE(outcome, expected);
    if (expected == "ok") {
        QCOMPARE(contentsOf(path), QByteArray("new"));
        // Set up as 0755 above, so 0700 is the writer's doing.
        QCOMPARE(statOf(recovery).st_mode & 07777, mode_t(0700));
    } else {
        QCOMPARE(snapshot(dir), before);
    }
    QCOMPARE(entriesOf(recovery), QStringList());
}

void tst_FileIo::failuresKeepTheFormerFile_data()
{
    QTest::addColumn<bool>("fullDisk");        // else a file-size limit
    QTest::addColumn<bool>("refusesNewFiles");  // the folder, to the user "nobody"
    QTest::addColumn<QByteArray>("expected");

    // The temporary file is made on the same small disk, where the first piece of 64 KiB does not
    // fit beside the 1000 bytes already there.
    QTest::newRow("full disk") << true << false << QByteArray("write: ENOSPC");
    // Written in place, the text does not go to the target's disk before commit, so the lack of
    // space shows one step later than in the row above.
    QTest::newRow("full disk, folder refuses new files") << true << true << QByteArray("commit: ENOSPC");
    QTest::newRow("file-size limit") << false << false << QByteArray("write: EFBIG");
    // The recovery copy of 1000 bytes stays under the limit of 4096, so open() succeeds. The first
    // piece of the new text does not fit and ends the save while the target is still untouched.
    QTest::newRow("file-size limit, folder refuses new files") << false << true << QByteArray("write: EFBIG");
}

// Saves 200 KiB where that cannot fit and expects the former 1000 bytes, the folder's entries and
// an empty recovery folder afterwards.
void tst_FileIo::failuresKeepTheFormerFile()
{
    QFETCH(bool, fullDisk);
    QFETCH(bool, refusesNewFiles);
    QFETCH(QByteArray, expected);

    QString dir = m_dir->filePath(QStringLiteral("disk"));
    if (fullDisk) {
        if (!mountSmallDisk(dir))
            QSKIP("cannot mount a small tmpfs here (needs root)");
    } else {
        QVERIFY(QDir().mkdir(dir));
    }
    // After the mount, so that it applies to the root of the small disk and not to the folder
    // hidden beneath it.
    QVERIFY(setMode(dir, refusesNewFiles ? 0755 : 0777));
    const QString path = dir + "/text.txt";
    const QByteArray old = randomBytes(1000);
    QVERIFY(writeFile(path, old));
    QVERIFY(setMode(path, 0666));
    const QString state = prepareNobodyState();
    const QStringList before = snapshot(dir);

    // The flag that closes the folder also chooses the user: 0755 stops nobody from making files,
    // but would not stop the folder's owner.
    const QByteArray outcome = inChild([&] { return save(path, randomBytes(200 * 1024)); }, refusesNewFiles, [&] {
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        // The limit is set in the setup function, after the former file was written by the test
        // itself.
        if (!fullDisk)
            limitFileSize(4096);
    });
    if (outcome == CannotSwitchUser)
        QSKIP("cannot switch to the user nobody for a permission check");
    QCOMPARE(outcome, expected);
    // In the row where writing in place ran out of space, these bytes may have been overwritten
    // for a moment, so they must have been put back.
    QCOMPARE(contentsOf(path), old);
    QCOMPARE(snapshot(dir), before);  // not touched, and no temporary file left
    QCOMPARE(entriesOf(state + "/quorvel/recovery"), QStringList());
}

void tst_FileIo::killedWriterLeavesAWholeFile_data()
{
    QTest::addColumn<bool>("refusesNewFiles");
    QTest::newRow("replaced") << false;
    QTest::newRow("folder refuses new files") << true;
}

// Killed at many moments of a save: the file holds its former bytes or all of
// the new ones, or, written in place, its former bytes wait in the recovery folder.
void tst_FileIo::killedWriterLeavesAWholeFile()
{
    // Forks a save, kills it after a delay and examines what is left, 21 times with delays from
    // zero to the length of a whole save.
    QFETCH(bool, refusesNewFiles);

    const QString dir = m_dir->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkdir(dir));
    QVERIFY(setMode(dir, refusesNewFiles ? 0755 : 0777));
    const QString path = dir + "/text.txt";
    // The former bytes are large enough for some kills to fall while they are copied.
    const QByteArray old = randomBytes(12 * 1024 * 1024);
    // Larger than the former contents, so the file also has to grow, and seeded differently, so a
    // mixture matches neither.
    const QByteArray replacement = randomBytes(24 * 1024 * 1024);
    const QString state = prepareNobodyState();
    const QString recovery = state + "/quorvel/recovery";
    const QByteArray nativePath = QFile::encodeName(path);
    const QByteArray nativeState = QFile::encodeName(state);
    // Looked up before the forks, so that the children need only the system calls below.
    const User user = nobody();
    int outcomes[3] = {};  // former, new, recovered

    // A save left to finish tells how long one takes; the kills then fall all over it.
    const auto startSave = [&] {
        // The child leaves by _exit, as a normal exit would run the test program's own ending in
        // the child as well. Its status tells what happened: 0 saved, 1 the save failed, 3 the
        // user could not be switched.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The order matters: groups first, then the group id, and the user id last, because
            // without root's user id the other two can no longer be changed.
            if (refusesNewFiles && (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0
                                    || ::setresuid(user.uid, user.uid, user.uid) != 0))
                ::_exit(3);
            ::setenv("XDG_STATE_HOME", nativeState.constData(), 1);
            ::_exit(save(QFile::decodeName(nativePath), replacement) == "ok" ? 0 : 1);
        }
        return pid;
    };
    QVERIFY(writeFile(path, old));
    QVERIFY(setMode(path, 0666));
    QElapsedTimer timer;
    timer.start();
    // Left alone to the end. It measures the time and proves that this save succeeds when nothing
    // stops it, without which the rounds below would mean little.
    const pid_t timed = startSave();
    QVERIFY(timed > 0);
    int timedStatus = 0;
    ::waitpid(timed, &timedStatus, 0);
    const qint64 saveMs = timer.elapsed();
    // Asked before the general check, so that a missing privilege leads to a skip and not to a
    // failure.
    if (WIFEXITED(timedStatus) && WEXITSTATUS(timedStatus) == 3)
        QSKIP("cannot switch to the user nobody for a permission check");
    QVERIFY(WIFEXITED(timedStatus) && WEXITSTATUS(timedStatus) == 0);
    QCOMPARE(contentsOf(path), replacement);

    // Spreads the kills evenly: if a save takes 200 ms, step 7 strikes after 200 * 7 / 20 = 70 ms,
    // and step 20 at about its end.
    for (int step = 0; step <= 20; ++step) {
        const int delayMs = int(saveMs * step / 20);
        // The round before may have left the new text or a damaged file.
        QVERIFY(writeFile(path, old));
        QVERIFY(setMode(path, 0666));
        // Any copy found below then comes from this round.
        QDir(recovery).removeRecursively();

        const pid_t pid = startSave();
        QVERIFY(pid > 0);
        QTest::qSleep(delayMs);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Either the kill struck or the save had already ended well; any other exit is an error
        // that has nothing to do with the kill.
        QVERIFY2(!WIFEXITED(status) || WEXITSTATUS(status) == 0, "the save failed on its own");

        const QByteArray now = contentsOf(path);
        // A copy that has its name is whole, wherever the kill fell; one being
        // written has a temporary name, which the next save clears.
        QStringList copies;
        for (const QString &entry : entriesOf(recovery)) {
            if (entry.startsWith(".partial-"))
                continue;
            copies << entry;
            QVERIFY2(contentsOf(recovery + u'/' + entry) == old,
                     qPrintable(QStringLiteral("killed after %1 ms: a recovery copy that is not whole").arg(delayMs)));
        }
        // The contents decide the case, not the delay, since how far a save gets in a given time
        // varies.
        if (now == old) {
            ++outcomes[0];
        } else if (now == replacement) {
            ++outcomes[1];
        } else {
            // Neither the old nor the new text: possible when the target was being overwritten in
            // place, but never through a rename.
            QVERIFY2(refusesNewFiles, qPrintable(QStringLiteral("killed after %1 ms: a damaged file").arg(delayMs)));
            // This is the case the recovery folder exists for: one finished copy, with the former
            // bytes, must be there.
            QCOMPARE(copies.size(), 1);
            QCOMPARE(contentsOf(recovery + u'/' + copies.first()), old);
            ++outcomes[2];
        }
        // At most a named temporary file, when the kill fell between naming and renaming it.
        for (const QString &entry : entriesOf(dir))
            QVERIFY2(entry == "text.txt" || entry.startsWith(".quorvel-"), qPrintable(entry));
        // Cleared by hand, so that a leftover of this round does not count in the next.
        for (const QString &entry : entriesOf(dir))
            if (entry != "text.txt")
                QFile::remove(dir + u'/' + entry);
    }
    // Shows whether the kills were well spread. The numbers depend on the machine's speed, so
    // nothing is asserted about them.
    qDebug("one save: %lld ms; killed with the former bytes %d, the new %d, recovered %d", saveMs, outcomes[0],
           outcomes[1], outcomes[2]);
}

void tst_FileIo::folderSwappedDuringTheSave_data()
{
    QTest::addColumn<bool>("hardLinked");    // so written in place, else replaced
    QTest::addColumn<bool>("beforeCommit");  // the swap, else right after open()
    QTest::addColumn<bool>("asNobody");
    QTest::newRow("replaced, swapped after open") << false << false << false;
    QTest::newRow("replaced, swapped before commit") << false << true << false;
    QTest::newRow("in place, swapped after open") << true << false << false;
    QTest::newRow("in place, swapped before commit") << true << true << false;
    // The same swap without root's rights: staying in the examined folder must not depend on
    // privileges.
    QTest::newRow("as nobody, replaced, swapped before commit") << false << true << true;
    QTest::newRow("as nobody, in place, swapped after open") << true << false << true;
}

// Root saves into a folder another user owns; while the text is written, that
// user puts a link to one of root's folders in its place. The save stays in
// the folder it examined, and root's file is not touched.
void tst_FileIo::folderSwappedDuringTheSave()
{
    // The saving steps are spelled out here instead of calling saveWith(), because the swap has to
    // happen between two of them.
    QFETCH(bool, hardLinked);
    QFETCH(bool, beforeCommit);
    QFETCH(bool, asNobody);
    if (::geteuid() != 0)
        QSKIP("only root can give the folder to another user");

    const QString home = m_dir->filePath(QStringLiteral("home"));
    const QString user = home + "/user";
    const QString victim = m_dir->filePath(QStringLiteral("victim"));
    QVERIFY(QDir().mkpath(user));
    QVERIFY(QDir().mkpath(victim));
    QVERIFY(writeFile(victim + "/notes.txt", "root's notes"));
    QVERIFY(setMode(victim + "/notes.txt", 0600));
    QVERIFY(writeFile(user + "/notes.txt", "the user's notes"));
    // A second name for the file makes the writer choose writing in place.
    if (hardLinked)
        QCOMPARE(::link(QFile::encodeName(user + "/notes.txt").constData(), QFile::encodeName(user + "/other").constData()), 0);
    // `home` too: renaming "user" changes its parent folder, and the row run as nobody does the
    // swap itself.
    for (const QString &path : {home, user, user + "/notes.txt"})
        QVERIFY(setOwner(path, nobody()));
    const QStringList victimBefore = snapshot(victim);
    const QString state = asNobody ? prepareNobodyState() : m_state;

    // Afterwards the path user/notes.txt leads to root's notes, and the examined folder is found
    // under "moved". Any step that goes by the full path again would hit the wrong file.
    const auto swap = [&] {
        QDir().rename(user, home + "/moved");
        QFile::link(victim, user);
    };
    const QByteArray outcome = inChild([&]() -> QByteArray {
        AtomicFileWriter writer(user + "/notes.txt");
        if (!writer.open())
            return "open: " + errorName(writer.error());
        // Here the whole text is written after the swap; in the other rows the commit alone comes
        // after it.
        if (!beforeCommit)
            swap();
        if (!writer.write("new text"))
            return "write: " + errorName(writer.error());
        if (beforeCommit)
            swap();
        return writer.commit() ? QByteArray("ok") : "commit: " + errorName(writer.error());
    }, asNobody, [&] { qputenv("XDG_STATE_HOME", QFile::encodeName(state)); });
    if (outcome == CannotSwitchUser)
        QSKIP("cannot switch to the user nobody for a permission check");

    QCOMPARE(outcome, QByteArray("ok"));
    QCOMPARE(snapshot(victim), victimBefore);
    // The new text is in the folder that was examined, under the name it has now.
    QCOMPARE(contentsOf(home + "/moved/notes.txt"), QByteArray("new text"));
    // Saved by root in most rows, yet it stays the user's file.
    QCOMPARE(statOf(home + "/moved/notes.txt").st_uid, nobody().uid);
    if (hardLinked)
        QCOMPARE(contentsOf(home + "/moved/other"), QByteArray("new text"));
}

// The same race as it happens: a helper swaps the folder back and forth for
// as long as a big save writes and commits.
void tst_FileIo::folderSwappedOverAndOverWhileASaveWrites()
{
    const QString home = m_dir->filePath(QStringLiteral("home"));
    const QString user = home + "/user";
    const QString moved = home + "/moved";
    const QString victim = m_dir->filePath(QStringLiteral("victim"));
    QVERIFY(QDir().mkpath(user));
    QVERIFY(QDir().mkpath(victim));
    QVERIFY(writeFile(victim + "/notes.txt", "root's notes"));
    QVERIFY(writeFile(user + "/notes.txt", "the user's notes"));
    const QStringList victimBefore = snapshot(victim);
    // Large enough to keep the save busy through many swaps.
    const QByteArray bytes = randomBytes(32 * 1024 * 1024);

    AtomicFileWriter writer(user + "/notes.txt");
    // Opened before the helper starts, so the writer examines the real folder and the race covers
    // writing and commit.
    QVERIFY(writer.open());
    std::atomic<bool> stop = false;
    std::atomic<int> swaps = 0;
    std::thread swapper([&] {
        const QByteArray userPath = QFile::encodeName(user);
        const QByteArray movedPath = QFile::encodeName(moved);
        const QByteArray victimPath = QFile::encodeName(victim);
        // The flag is read between rounds, and a round ends with the folder back in its place.
        // After the join the path therefore leads to the real folder again, which the last check
        // needs.
        while (!stop) {
            ::rename(userPath.constData(), movedPath.constData());
            ::symlink(victimPath.constData(), userPath.constData());
            ::unlink(userPath.constData());
            ::rename(movedPath.constData(), userPath.constData());
            ++swaps;
        }
    });
    bool written = true;
    // 32 MiB divide evenly into 32 pieces of 1 << 20 bytes, so the last one needs no shortening.
    for (qsizetype from = 0; written && from < bytes.size(); from += 1 << 20)
        written = writer.write(QByteArrayView(bytes).sliced(from, 1 << 20));
    // Kept as a value and checked after the join: a failing QVERIFY returns at once, and
    // destroying a thread that was not joined ends the program.
    const bool committed = written && writer.commit();
    stop = true;
    swapper.join();

    QVERIFY(committed);
    // Without some swaps during the save the test would have shown nothing.
    QVERIFY(swaps > 10);
    QCOMPARE(snapshot(victim), victimBefore);
    QVERIFY(contentsOf(user + "/notes.txt") == bytes);
}

// A copy being written when its writer was killed has a temporary name; the
// next save that writes in place clears it, unless its writer still lives.
void tst_FileIo::abandonedCopiesAreCleared()
{
    const QString recovery = m_state + "/quorvel/recovery";
    QVERIFY(QDir().mkpath(recovery));
    // The mode the writer itself gives the folder.
    QVERIFY(setMode(recovery, 0700));
    QVERIFY(writeFile(recovery + "/.partial-abandoned", "part of a copy"));
    QVERIFY(writeFile(recovery + "/.partial-in-progress", "part of another"));
    // A finished copy may be the last trace of somebody's text, so clearing must go by the
    // temporary name and leave this one.
    QVERIFY(writeFile(recovery + "/notes.txt.20260101-120000", "an older whole copy"));
    // Held as a living writer holds its own.
    QFile busy(recovery + "/.partial-in-progress");
    QVERIFY(busy.open(QIODevice::ReadOnly));
    // The lock belongs to this opening of the file, so it also stands against another opening in
    // the same process, such as the writer's. LOCK_NB makes the test fail instead of waiting.
    QCOMPARE(::flock(busy.handle(), LOCK_EX | LOCK_NB), 0);

    const QString path = m_dir->filePath(QStringLiteral("text.txt"));
    QVERIFY(writeFile(path, "old"));
    // The second hard link makes the save go in place, which is the path that uses the recovery
    // folder.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(path + ".link").constData()), 0);
    QCOMPARE(save(path, "new"), QByteArray("ok"));

    QCOMPARE(contentsOf(path + ".link"), QByteArray("new"));
    // The save's own copy is gone as well, as it has succeeded.
    QCOMPARE(entriesOf(recovery), QStringList({".partial-in-progress", "notes.txt.20260101-120000"}));
}

void tst_FileIo::keepsOwnerAndGroup_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("group member saves another's file in a setgid folder") << "setgid";
    QTest::newRow("named user of the file's ACL") << "acl";
}

// A user who may write another user's file but not give a new file to that
// user: the file is written in place and stays whose it was.
void tst_FileIo::keepsOwnerAndGroup()
{
    // Sets up a file that the saver may write, in a folder where the saver may make files. A
    // rename would work there but leave a file of the saver's, as an ordinary user cannot give
    // files away.
    QFETCH(QString, setup);
    if (::geteuid() != 0)
        QSKIP("only root can make files of other users");

    const QString dir = m_dir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(dir));
    const QString path = dir + "/notes.txt";
    QVERIFY(writeFile(path, "old text"));
    User saver;
    QByteArray acl;
    if (setup == "setgid") {
        // Plain numbers serve as ids; the kernel does not ask whether accounts with them exist.
        QCOMPARE(::chown(QFile::encodeName(dir).constData(), 0, 4243), 0);
        QVERIFY(setMode(dir, 02775));
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 4242, 4243), 0);
        QVERIFY(setMode(path, 0664));
        // User 4244 with 4243 as an additional group: 0664 on the file and 02775 on the folder let
        // the group write, while the owner stays 4242.
        saver = User{4244, 4244, {4243}};
    } else {
        QVERIFY(setMode(dir, 0777));
        // Closed to others, so the ACL set next is what lets nobody in. Its mask, rw, agrees with
        // the group bits given here.
        QVERIFY(setMode(path, 0660));
        acl = aclWithUser(nobody().uid);
        if (!setAttribute(path, "system.posix_acl_access", acl))
            QSKIP("no POSIX ACLs on this file system");
        saver = nobody();
    }
    const QString state = m_dir->filePath(QStringLiteral("saver-state"));
    QVERIFY(QDir().mkdir(state));
    // The saver makes its recovery folder in here, so it has to own the place.
    QCOMPARE(::chown(QFile::encodeName(state).constData(), saver.uid, saver.gid), 0);
    const struct stat before = statOf(path);

    const QByteArray outcome = inChildAs(&saver, [&] { return save(path, "new text"); },
                                         [&] { qputenv("XDG_STATE_HOME", QFile::encodeName(state)); });
    if (outcome == CannotSwitchUser)
        QSKIP("cannot switch to another user here");
    QCOMPARE(outcome, QByteArray("ok"));
    QCOMPARE(contentsOf(path), QByteArray("new text"));
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    // Together with the inode, shows that the file was written and not exchanged for one of the
    // saver's.
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    // Set in the ACL row alone; the bytes must be the same as before, down to the named user.
    if (!acl.isEmpty())
        QCOMPARE(attribute(path, "system.posix_acl_access"), std::optional<QByteArray>(acl));
    QCOMPARE(entriesOf(dir), QStringList{"notes.txt"});
    QCOMPARE(entriesOf(state + "/quorvel/recovery"), QStringList());
}

// FAT stores no owners, modes or attributes; its FUSE driver says so with
// ENOSYS and EOPNOTSUPP, which must not stop a save.
void tst_FileIo::fileSystemWithoutPermissions()
{
    const QString fat = mountFat();
    if (fat.isEmpty())
        QSKIP("cannot mount a FAT image through FUSE here (needs root, /dev/fuse, fusefat and mkfs.fat)");
    QVERIFY(writeFile(fat + "/old.txt", "former text"));

    // An existing file and then a new one, since the first has a mode and owner to carry over and
    // the second has none.
    QCOMPARE(save(fat + "/old.txt", "new text"), QByteArray("ok"));
    QCOMPARE(contentsOf(fat + "/old.txt"), QByteArray("new text"));
    QCOMPARE(save(fat + "/new.txt", "a new file"), QByteArray("ok"));
    QCOMPARE(contentsOf(fat + "/new.txt"), QByteArray("a new file"));
    QCOMPARE(entriesOf(fat), QStringList({"new.txt", "old.txt"}));
    // With no state folder made, old.txt was replaced and not written in place.
    QVERIFY(!QFileInfo::exists(m_state));
}

void tst_FileIo::refusesSystemFiles_data()
{
    QTest::addColumn<QString>("target");
    // This file can be written: it holds the process's name, so a save that went through would
    // rename the test program.
    QTest::newRow("a file in /proc") << "/proc/self/comm";
    QTest::newRow("a link into /proc") << "link";
    // No such file exists, so the refusal has to come from the folder it would be made in.
    QTest::newRow("a new file in /dev") << "/dev/quorvel-test.txt";
}

// Their sizes mean nothing and writing them acts: refused before anything is
// written, and no copy of their "former bytes" is made.
void tst_FileIo::refusesSystemFiles()
{
    QFETCH(QString, target);
    // Where /dev is on the same device as the root folder it is an ordinary folder, and a new file
    // in it would be an ordinary file.
    if (target.startsWith(QStringLiteral("/dev/")) && statOf(QStringLiteral("/dev")).st_dev == statOf(QStringLiteral("/")).st_dev)
        QSKIP("/dev is no file system of its own here");
    if (target == "link") {
        // The link sits in the temporary folder, an ordinary place; where it leads is what must be
        // judged.
        target = m_dir->filePath(QStringLiteral("status"));
        QVERIFY(QFile::link(QStringLiteral("/proc/self/status"), target));
    }
    const QByteArray comm = contentsOf(QStringLiteral("/proc/self/comm"));

    QCOMPARE(save(target, "new text"), QByteArray("open: system file"));
    QCOMPARE(contentsOf(QStringLiteral("/proc/self/comm")), comm);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/dev/quorvel-test.txt")));
    // Refused before a recovery copy was thought of, so the state folder does not exist.
    QVERIFY(!QFileInfo::exists(m_state));
}

void tst_FileIo::readsWholeFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty") << QByteArray();
    // The length is given because a plain literal would end at the NUL: a, NUL, b, CR and LF are 5
    // bytes.
    QTest::newRow("with NUL bytes") << QByteArray("a\0b\r\n", 5);
    QTest::newRow("3 MB of random bytes") << randomBytes(3 * 1024 * 1024 + 7);
    // Read a few MB at a time into pages brought in just before.
    QTest::newRow("21 MB of random bytes") << randomBytes(21 * 1024 * 1024 + 5);
}

// Reads the file without and with room in front, then once with a limit that is just too small.
void tst_FileIo::readsWholeFile()
{
    QFETCH(QByteArray, contents);
    const QString path = m_dir->filePath(QStringLiteral("file"));
    QVERIFY(writeFile(path, contents));
    // The shift is done in 64 bits, as 1 << 31 does not fit in an int.
    const FileContents read = readWholeFile(path, qint64(1) << 31);
    QCOMPARE(read.error, 0);
    QCOMPARE(read.bytes, contents);
    QCOMPARE(read.start, 0);
    // The limit itself is already too much: a file must be smaller than it, so even an empty file
    // is refused with a limit of 0.
    QCOMPARE(readWholeFile(path, contents.size()).error, EFBIG);

    // Room asked for goes in front.
    const RoomBefore room = [](qint64 size) { return size / 2 + 3; };
    const FileContents withRoom = readWholeFile(path, qint64(1) << 31, room);
    QCOMPARE(withRoom.start, contents.size() / 2 + 3);
    QCOMPARE(withRoom.bytes.sliced(withRoom.start), contents);

    // Sizes of zero do not mean empty everywhere; what such a file holds still goes after the room.
    QVERIFY(readWholeFile(QStringLiteral("/proc/self/status"), 1 << 20).bytes.contains("Pid:"));
    const FileContents status = readWholeFile(QStringLiteral("/proc/self/status"), 1 << 20, room);
    // The room was asked for with the reported size, 0, so it is 0 / 2 + 3 = 3, however much was
    // read in the end.
    QCOMPARE(status.start, 3);
    QVERIFY(status.bytes.sliced(status.start).startsWith("Name:"));
}

// Pages brought in for parts of a big block, of whichever kind, leave it one
// mapping: one cut by advice can no longer grow in place, and every growth
// of the text would copy it whole.
void tst_FileIo::freshMemoryKeepsItsBlockWhole()
{
    // An odd size, so the end of the copy does not fall on a page boundary.
    const QByteArray source = randomBytes(9 * 1024 * 1024 + 3);
    // A block this large gets a mapping of its own from the allocator and does not come from the
    // heap, so it can be looked up as one range.
    QByteArray block(48 * 1024 * 1024, Qt::Uninitialized);
    const qsizetype from = block.size() / 3;
    FreshMemory fresh(block, block.data() + from, block.size() - from);
    // With `from` at 16 MiB this names the address at 21 MiB. The copy below runs from 16 MiB + 7
    // to 25 MiB + 10, so it starts before that point and ends beyond it.
    fresh.prepareBefore(block.data() + from + 5 * 1024 * 1024);
    fresh.copy(block.data() + from + 7, source.constData(), source.size());
    QCOMPARE(QByteArrayView(block).sliced(from + 7, source.size()), QByteArrayView(source));

    // Finds the mapping that holds an address. A line starts with "begin-end" in hexadecimal, the
    // end not included; the empty piece after the last newline gives 0 and 0 and matches nothing.
    // Without a match the pair is zero.
    const auto mappingOf = [](const char *at) {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return std::pair<quintptr, quintptr>();
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const QList<QByteArray> range = line.split(' ').value(0).split('-');
            const quintptr begin = range.value(0).toULongLong(nullptr, 16);
            const quintptr end = range.value(1).toULongLong(nullptr, 16);
            if (begin <= quintptr(at) && quintptr(at) < end)
                return std::pair(begin, end);
        }
        return std::pair<quintptr, quintptr>();
    };
    const auto [begin, end] = mappingOf(block.constData());
    if (begin == 0)
        QSKIP("no /proc/self/maps");
    QVERIFY(begin <= quintptr(block.constData()));
    // The mapping found by the first byte must reach the last. Had the block been cut, it would
    // end at the cut.
    QVERIFY(end >= quintptr(block.constData() + block.size()));
}

void tst_FileIo::readRefusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");
    QTest::newRow("folder") << "folder" << EISDIR;
    // A blocked writer serves as the detector: it goes on as soon as anyone opens the other end
    // for reading.
    QTest::newRow("fifo with a waiting writer") << "fifo" << NotRegularFileError;
    QTest::newRow("unix socket") << "socket" << NotRegularFileError;
    QTest::newRow("device") << "device" << NotRegularFileError;
    QTest::newRow("link to a device") << "link" << NotRegularFileError;
}

// Refused without being opened: opening a FIFO would let the writer waiting
// on it go on, and opening some devices acts.
void tst_FileIo::readRefusesWhatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(int, expected);

    QString path = m_dir->filePath(kind);
    const QByteArray native = QFile::encodeName(path);
    // Stays -1 in the rows without a FIFO, so the check at the end is passed over.
    pid_t writer = -1;
    if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        // The child waits in its open until the FIFO has a reader. It ends with _exit so that it
        // does not run the rest of the tests.
        writer = ::fork();
        QVERIFY(writer >= 0);
        if (writer == 0) {
            ::open(native.constData(), O_WRONLY);  // blocks until a reader opens the FIFO
            ::_exit(0);
        }
        // Until the writer sleeps in its open.
        for (int i = 0; i < 200 && !contentsOf(QStringLiteral("/proc/%1/stat").arg(writer)).contains(") S "); ++i)
            QTest::qSleep(10);
    } else if (kind == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // One byte less than the array: the structure was zeroed, so a terminating NUL remains.
        std::strncpy(address.sun_path, native.constData(), sizeof address.sun_path - 1);
        // Binding makes the socket's file, and that stays when the descriptor is closed.
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    } else if (kind == "device") {
        path = QStringLiteral("/dev/null");
    } else if (kind == "link") {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    }

    QCOMPARE(readWholeFile(path, qint64(1) << 31).error, expected);

    if (writer > 0) {
        int status = 0;
        pid_t ended = 0;
        // Gives the writer up to 50 * 10 ms to show that it was released. WNOHANG returns 0 while
        // it is still blocked, and its pid once it has ended.
        for (int i = 0; i < 50 && ended == 0; ++i) {
            QTest::qSleep(10);
            ended = ::waitpid(writer, &status, WNOHANG);
        }
        ::kill(writer, SIGKILL);
        ::waitpid(writer, &status, 0);
        // Checked after the child has been killed and collected, because a failure returns at once
        // and would leave it behind.
        QVERIFY2(ended == 0, "the FIFO was opened");
    }
}

// A main function without a GUI, so the tests run where there is no display. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_FileIo)
#include "tst_FileIo.moc"
