/*
 * Runs New, Open and Save As on a real text area and real files in a temporary folder, with the
 * dialogs and questions played by a fake. The commands work on the text area, file name and
 * prompts that the test hands them, so each result can be read from those members afterwards.
 * Every test starts from the edited text, selection and file name that init() sets up, and most
 * check what a cancelled or failed command must leave alone.
 */
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "MemoText.h"
#include "FakePrompts.h"
#include "FileBytes.h"
#include "BusyCursor.h"
#include "FileCommands.h"
#include "FileErrors.h"
#include "Memo.h"
#include "PathParts.h"
#include "UiTexts.h"

class tst_FileCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pathParts_data();
    void pathParts();
    void newAsksFirst_data();
    void newAsksFirst();
    void openChangesNothingUnlessAFileIsChosen_data();
    void openChangesNothingUnlessAFileIsChosen();
    void openLoadsTheFile();
    void failedOpenKeepsTheText();
    void saveAsWritesUtf8();
    void failedSaveAsKeepsFName();
    void dialogsStartAtTheLastFile();
    void bigFilesShowTheBusyCursor();

private:
    QTemporaryDir m_dir;
    Memo m_memo;
    QString m_fileName;
    FakePrompts m_prompts;
};

// Runs before each function and data row, since the members outlive a single test. It leaves
// "pretypedvious" and "text" as the lines, with "ty" selected.
void tst_FileCommands::init()
{
    // A fresh fake has no chosen path, no queued answers and empty records, so counts and lists
    // begin anew.
    m_prompts = FakePrompts();
    m_fileName = QStringLiteral("/previous/file.txt");
    m_memo.Lines().setText(QStringLiteral("previous\ntext"));
    m_memo.setSelStart(3);
    // Real key events give the text area an undo history, which the New and Open tests need to
    // show that it is dropped.
    QTest::keyClicks(&m_memo, QStringLiteral("typed"));
    // Typing five letters at 3 has moved the caret to 8, so it is set back.
    m_memo.setSelStart(3);
    m_memo.setSelLength(2);
}

void tst_FileCommands::pathParts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "" << "" << "";
    // The folder keeps its final slash, so in each row folder and name joined give the path again.
    QTest::newRow("file in a folder") << "/home/u/memo.txt" << "/home/u/" << "memo.txt";
    QTest::newRow("file at the root") << "/memo.txt" << "/" << "memo.txt";
    QTest::newRow("name only") << "memo.txt" << "" << "memo.txt";
    QTest::newRow("folder only") << "/home/u/" << "/home/u/" << "";
    QTest::newRow("Japanese and spaces") << "/ホーム/my docs/メモ 1.txt" << "/ホーム/my docs/" << "メモ 1.txt";
}

void tst_FileCommands::pathParts()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const PathParts parts = PathParts::of(path);
    QCOMPARE(parts.folder, folder);
    QCOMPARE(parts.name, name);
}

void tst_FileCommands::newAsksFirst_data()
{
    QTest::addColumn<ConfirmationAnswer>("answer");
    QTest::addColumn<QStringList>("lines");
    // An emptied text area has no lines at all, not a single empty one.
    QTest::newRow("Yes empties the text area") << ConfirmationAnswer::Yes << QStringList();
    QTest::newRow("No keeps the text") << ConfirmationAnswer::No << QStringList({"pretypedvious", "text"});
    // Here an unseen question counts as No, because going on would discard text without consent.
    // Closing the main window treats the same answer as Yes.
    QTest::newRow("box not shown keeps the text") << ConfirmationAnswer::NotShown
                                                  << QStringList({"pretypedvious", "text"});
}

void tst_FileCommands::newAsksFirst()
{
    QFETCH(ConfirmationAnswer, answer);
    QFETCH(QStringList, lines);
    m_prompts.answers = {answer};
    const int caret = m_memo.SelStart();

    FileCommands(m_memo, m_fileName, m_prompts).newDocument();

    QCOMPARE(m_prompts.questions, QStringList({UiTexts::NewQuestion}));
    QCOMPARE(linesOf(m_memo), lines);
    // Holds for Yes too: New keeps the last file's name, from which later dialogs take their
    // starting folder.
    QCOMPARE(m_fileName, QStringLiteral("/previous/file.txt"));
    if (answer == ConfirmationAnswer::Yes) {
        QCOMPARE(m_memo.SelStart(), 0);
        QCOMPARE(m_memo.SelLength(), 0);
        // Undo must not bring back the discarded text.
        m_memo.UnDo();
        QCOMPARE(m_memo.Lines().count(), 0);
    } else {
        QCOMPARE(m_memo.SelStart(), caret);
    }
}

void tst_FileCommands::openChangesNothingUnlessAFileIsChosen_data()
{
    QTest::addColumn<QString>("chosen"); // relative to the temporary folder; empty = cancel
    QTest::newRow("cancelled") << "";
    QTest::newRow("missing file") << "missing.txt";
    // Stands for the temporary folder itself, a path that exists but is no file.
    QTest::newRow("a folder") << ".";
    QTest::newRow("dangling link") << "dangling";
}

void tst_FileCommands::openChangesNothingUnlessAFileIsChosen()
{
    QFETCH(QString, chosen);
    // The target is never created, so the link itself exists but leads to nothing. In later rows
    // the link is already there and the call just fails, which does not matter.
    QFile::link(m_dir.filePath(QStringLiteral("nowhere")), m_dir.filePath(QStringLiteral("dangling")));
    // For "cancelled" the path stays unset, as init() left it. Building one from the empty text
    // would name the folder instead.
    if (!chosen.isEmpty())
        m_prompts.chosenPath = m_dir.filePath(chosen);
    const QStringList before = linesOf(m_memo);

    FileCommands(m_memo, m_fileName, m_prompts).open();

    // One dialog only: an unusable choice ends the command and does not ask again.
    QCOMPARE(m_prompts.dialogsShown, 1);
    QCOMPARE(linesOf(m_memo), before);
    QCOMPARE(m_memo.SelStart(), 3);
    QCOMPARE(m_memo.SelLength(), 2);
    QCOMPARE(m_fileName, QStringLiteral("/previous/file.txt"));
}

void tst_FileCommands::openLoadsTheFile()
{
    const QString path = m_dir.filePath(QStringLiteral("utf16 ファイル.txt"));
    // The length is given because the data contains zero bytes: 2 for the byte order mark and 12
    // for six UTF-16 units. The literal is split after \xFE because the "a" would otherwise be
    // read as another hex digit.
    QVERIFY(writeBytes(path, QByteArray("\xFF\xFE" "a\0b\0\r\0\n\0\xE5\x65\x2C\x67", 14)));
    m_prompts.chosenPath = path;

    FileCommands(m_memo, m_fileName, m_prompts).open();

    QCOMPARE(linesOf(m_memo), QStringList({"ab", QStringLiteral("日本")}));
    QCOMPARE(m_memo.SelStart(), 0);
    QCOMPARE(m_memo.SelLength(), 0);
    QCOMPARE(m_memo.verticalScrollBar()->value(), 0);
    QCOMPARE(m_fileName, path);
    // The undo history must not reach back past the load, or the previous text would return under
    // the new file's name.
    m_memo.UnDo();
    QCOMPARE(linesOf(m_memo), QStringList({"ab", QStringLiteral("日本")}));
}

void tst_FileCommands::failedOpenKeepsTheText()
{
    // Files of 2 GiB and more are refused; a sparse one costs no disk space.
    const QString path = m_dir.filePath(QStringLiteral("huge.txt"));
    QFile huge(path);
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // The shift gives 2147483648 bytes, exactly the first refused size. It has to be done in 64
    // bits, since an int cannot hold the result.
    QVERIFY(huge.resize(qint64(1) << 31));
    huge.close();
    m_prompts.chosenPath = path;
    const QStringList before = linesOf(m_memo);

    // The error leaves open() as an exception, and the checks after it show that text, selection
    // and file name are not touched before the file has been accepted.
    QVERIFY_THROWS_EXCEPTION(EFOpenError, FileCommands(m_memo, m_fileName, m_prompts).open());

    QCOMPARE(linesOf(m_memo), before);
    QCOMPARE(m_memo.SelStart(), 3);
    QCOMPARE(m_memo.SelLength(), 2);
    QCOMPARE(m_fileName, QStringLiteral("/previous/file.txt"));
}

void tst_FileCommands::saveAsWritesUtf8()
{
    const QString path = m_dir.filePath(QStringLiteral("saved.txt"));
    m_prompts.chosenPath = path;

    FileCommands(m_memo, m_fileName, m_prompts).saveAs();

    // The file begins with the UTF-8 byte order mark, the lines are joined by CR LF, and no line
    // break is added after the last one.
    QCOMPARE(readBytes(path), QByteArray("\xEF\xBB\xBFpretypedvious\r\ntext"));
    QCOMPARE(m_fileName, path);
    QCOMPARE(m_memo.SelStart(), 3);
    QCOMPARE(m_memo.SelLength(), 2);

    // Cancelled: nothing written, FName kept.
    m_prompts.chosenPath.reset();
    // Changes the text so that an unwanted save would show: the file would no longer hold the old
    // lines.
    m_memo.Lines().Clear();
    FileCommands(m_memo, m_fileName, m_prompts).saveAs();
    QCOMPARE(readBytes(path), QByteArray("\xEF\xBB\xBFpretypedvious\r\ntext"));
    QCOMPARE(m_fileName, path);
}

void tst_FileCommands::failedSaveAsKeepsFName()
{
    m_prompts.chosenPath = m_dir.filePath(QStringLiteral("no such folder/x.txt"));
    // The file name may change only after a successful write; otherwise it would name a file that
    // was never made.
    QVERIFY_THROWS_EXCEPTION(EFCreateError, FileCommands(m_memo, m_fileName, m_prompts).saveAs());
    QCOMPARE(m_fileName, QStringLiteral("/previous/file.txt"));
    QCOMPARE(linesOf(m_memo), QStringList({"pretypedvious", "text"}));
}

void tst_FileCommands::dialogsStartAtTheLastFile()
{
    const QString path = m_dir.filePath(QStringLiteral("a.txt"));
    m_prompts.chosenPath = path;
    FileCommands commands(m_memo, m_fileName, m_prompts);
    commands.saveAs();
    m_prompts.answers = {ConfirmationAnswer::Yes};
    commands.newDocument();
    // With the path unset the next dialog is cancelled, but the fake still records the folder and
    // name it was offered.
    m_prompts.chosenPath.reset();
    commands.open();
    QCOMPARE(m_prompts.seenFolder, m_dir.path() + u'/');
    QCOMPARE(m_prompts.seenName, QStringLiteral("a.txt"));

    // With no last file, the dialog is offered neither a folder nor a name.
    QString none;
    FileCommands(m_memo, none, m_prompts).open();
    QCOMPARE(m_prompts.seenFolder, QString());
    QCOMPARE(m_prompts.seenName, QString());
}

// Opening or saving a big file takes a while: the cursor says so meanwhile, and only then.
void tst_FileCommands::bigFilesShowTheBusyCursor()
{
    const QString path = m_dir.filePath(QStringLiteral("big.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray line(1023, 'x');
    // Each round writes 1023 letters and a line feed, 1024 bytes. The loop still writes when the
    // count equals the limit, so the file always ends up larger than NoticeableBytes.
    for (qint64 written = 0; written <= BusyCursor::NoticeableBytes; written += line.size() + 1)
        file.write(line + '\n');
    file.close();

    // Stays empty if the document never reports a change, which would fail the comparison below
    // instead of passing unnoticed.
    std::optional<Qt::CursorShape> shownWhileLoading;
    // The change is reported while open() is still at work, which is the moment to look at the
    // cursor; after the call it has been restored.
    connect(&m_memo.document(), &TextDocument::changed, this, [&shownWhileLoading] {
        const QCursor *cursor = QApplication::overrideCursor();
        shownWhileLoading = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
    });
    m_prompts.chosenPath = path;
    FileCommands(m_memo, m_fileName, m_prompts).open();
    QCOMPARE(shownWhileLoading, Qt::WaitCursor);
    // A null pointer means that no override is left on Qt's cursor stack.
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // A change made outside a file command must see no override, which the handler records as the
    // arrow.
    m_memo.Lines().setText(QStringLiteral("small"));
    QCOMPARE(shownWhileLoading, Qt::ArrowCursor);
}

QTEST_MAIN(tst_FileCommands)
#include "tst_FileCommands.moc"
