/*
 * Checks the type name and icon that FileIconProvider gives for real file system entries.
 * initTestCase() fills one temporary folder with a directory, empty files, a FIFO, a socket and
 * symbolic links; the typeNames() rows then name these entries or absolute system paths.
 * theDialogsModelUsesIt() reads the same folder through a QFileSystemModel, to see that the
 * provider's names reach the model's data.
 */
#include <QApplication>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "FileIconProvider.h"
#include "UiTexts.h"

class tst_FileIconProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void typeNames_data();
    void typeNames();
    void theDialogsModelUsesIt();

private:
    QTemporaryDir m_dir;
};

void tst_FileIconProvider::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QDir dir(m_dir.path());
    QVERIFY(dir.mkdir(QStringLiteral("sub")));
    for (const char *name : {"notes.txt", "NOTES.TXT", "photo.png", "noext", ".hidden"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy stops one byte short, so sun_path stays terminated.
    std::strncpy(address.sun_path, QFile::encodeName(dir.filePath(QStringLiteral("socket"))).constData(),
                 sizeof address.sun_path - 1);
    // bind() creates the socket's entry in the folder, and closing the descriptor leaves it there.
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    // Link targets are relative to the link's own folder; "missing" is never created, so that link
    // dangles.
    QVERIFY(QFile::link(QStringLiteral("sub"), dir.filePath(QStringLiteral("folder link"))));
    QVERIFY(QFile::link(QStringLiteral("notes.txt"), dir.filePath(QStringLiteral("file link"))));
    QVERIFY(QFile::link(QStringLiteral("missing"), dir.filePath(QStringLiteral("dangling"))));
}

void tst_FileIconProvider::typeNames_data()
{
    QTest::addColumn<QString>("path");  // in the test folder when relative
    QTest::addColumn<QString>("type");
    QTest::newRow("root") << "/" << UiTexts::DriveType;
    QTest::newRow("folder") << "sub" << UiTexts::FolderType;
    QTest::newRow("text file") << "notes.txt" << UiTexts::TextDocumentType;
    QTest::newRow("text file in capitals") << "NOTES.TXT" << UiTexts::TextDocumentType;
    QTest::newRow("other extension") << "photo.png" << QStringLiteral("PNG ファイル");
    QTest::newRow("no extension") << "noext" << UiTexts::FileType;
    // The whole name after the dot counts as the extension, so ".hidden" gives HIDDEN.
    QTest::newRow("dot file") << ".hidden" << QStringLiteral("HIDDEN ファイル");
    QTest::newRow("FIFO") << "pipe" << UiTexts::PipeType;
    QTest::newRow("socket") << "socket" << UiTexts::SocketType;
    QTest::newRow("device") << "/dev/null" << UiTexts::DeviceType;
    QTest::newRow("link to a folder") << "folder link" << UiTexts::FolderType;
    // Named after the link, which has no extension.
    QTest::newRow("link to a file") << "file link" << UiTexts::FileType;
    QTest::newRow("dangling link") << "dangling" << UiTexts::ShortcutType;
}

void tst_FileIconProvider::typeNames()
{
    QFETCH(QString, path);
    QFETCH(QString, type);
    // QTemporaryDir::filePath() refuses absolute paths, so "/" and "/dev/null" must bypass it.
    const QFileInfo info(path.startsWith(u'/') ? path : m_dir.filePath(path));
    const FileIconProvider provider;
    QCOMPARE(provider.type(info), type);
    QVERIFY(!provider.icon(info).isNull());
}

// What the Type column shows.
void tst_FileIconProvider::theDialogsModelUsesIt()
{
    // The model does not own its provider; declared first, the provider outlives the model.
    FileIconProvider provider;
    QFileSystemModel model;
    model.setIconProvider(&provider);
    const QModelIndex root = model.setRootPath(m_dir.path());
    // The model lists the folder in a background thread, so rows and types have to be waited for.
    QTRY_VERIFY(model.rowCount(root) > 0);
    // Column 2 of QFileSystemModel is the type.
    const QModelIndex folder = model.index(m_dir.filePath(QStringLiteral("sub")), 2);
    QTRY_COMPARE(model.data(folder).toString(), UiTexts::FolderType);
    QTRY_COMPARE(model.data(model.index(m_dir.filePath(QStringLiteral("notes.txt")), 2)).toString(), UiTexts::TextDocumentType);
}

QTEST_MAIN(tst_FileIconProvider)
#include "tst_FileIconProvider.moc"
