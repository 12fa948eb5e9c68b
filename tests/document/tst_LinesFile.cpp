/*
 * Checks byte for byte what a file becomes after a load into a Memo and a save as UTF-8, then that
 * loading a missing file throws before the Memo is touched. The first test runs once per table
 * row, which pairs the bytes of the input file with the bytes expected in the output.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "MemoText.h"
#include "FileBytes.h"
#include "FileErrors.h"
#include "LinesFile.h"
#include "Memo.h"

// Files go through the real text area by the steps Open and Save As run:
// loaded, read back from it and saved.
class tst_LinesFile : public QObject
{
    Q_OBJECT

private slots:
    void savedBytesEqualLoadedBytes_data();
    void savedBytesEqualLoadedBytes();
    void failedLoadChangesNothing();

private:
    QTemporaryDir m_dir;
};

// Puts the mark FF FE first, then each UTF-16 unit with its low byte first, so U+3042 gives 42 30.
// Units are copied without pairing surrogates, which lets a row hold a lone one.
static QByteArray utf16le(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

void tst_LinesFile::savedBytesEqualLoadedBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("saved");

    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray awkward = bom + QString::fromUtf8("a\u00a0b\u2028c\u0085d\ufeffe\tf\r\n\r\n日本語 😀\r\n"
                                                       "p\u2029q\ufdd0r\ufdd1s\u000bt\u000cu").toUtf8();
    QTest::newRow("characters a text document alters elsewhere") << awkward << awkward;
    const QByteArray longLine = bom + QByteArray(1 << 20, 'x') + "\r\n" + QString(1 << 19, u'あ').toUtf8();
    QTest::newRow("lines of a megabyte") << longLine << longLine;
    QTest::newRow("trailing break kept") << QByteArray("abc\r\n") << bom + "abc\r\n";
    QTest::newRow("trailing LF dropped") << QByteArray("abc\n") << bom + "abc";
    QTest::newRow("empty file") << QByteArray() << bom;
    QTest::newRow("mark only") << bom << bom;
    // A lone CR LF counts as no lines, so just the mark is saved, while in the next row two breaks
    // make three empty lines and both come back.
    QTest::newRow("one break") << QByteArray("\r\n") << bom;
    QTest::newRow("two breaks") << QByteArray("\r\n\r\n") << bom + "\r\n\r\n";
    // The length 6 is given because the NUL inside the literal would otherwise end the array after
    // "a".
    QTest::newRow("everything after NUL dropped") << QByteArray("a\0b\r\nc", 6) << bom + "a";
    QTest::newRow("UTF-16 with a lone surrogate") << utf16le(QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y\r\nz"))
                                                  << bom + "x\xEF\xBF\xBDy\r\nz";
}

void tst_LinesFile::savedBytesEqualLoadedBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, saved);
    const QString in = m_dir.filePath(QStringLiteral("in.txt"));
    const QString out = m_dir.filePath(QStringLiteral("out.txt"));
    QVERIFY(writeBytes(in, file));

    Memo memo;
    LoadFromFile(memo.Lines(), in);
    SaveToFile(memo.Lines(), out, TextEncoding::Utf8);

    QCOMPARE(readBytes(out), saved);
}

// Open relies on this: the lines, the caret, the selection and the undo history
// stay, and Open's own steps before the lines change do not run.
void tst_LinesFile::failedLoadChangesNothing()
{
    Memo memo;
    memo.Lines().setText(QStringLiteral("kept"));
    memo.setSelStart(2);
    // Typing at position 2 turns "kept" into "kexpt" and gives the undo history a step to lose.
    // The selection set next covers "ex".
    QTest::keyClicks(&memo, QStringLiteral("x"));
    memo.setSelStart(1);
    memo.setSelLength(2);

    bool ranBeforeReplacing = false;
    QVERIFY_THROWS_EXCEPTION(EFOpenError, LoadFromFile(memo.Lines(), m_dir.filePath(QStringLiteral("missing")),
                                                       [&ranBeforeReplacing] { ranBeforeReplacing = true; }));

    QVERIFY(!ranBeforeReplacing);
    QCOMPARE(linesOf(memo), QStringList({"kexpt"}));
    QCOMPARE(memo.SelStart(), 1);
    QCOMPARE(memo.SelLength(), 2);
    memo.UnDo();
    QCOMPARE(linesOf(memo), QStringList({"kept"}));
}

QTEST_MAIN(tst_LinesFile)
#include "tst_LinesFile.moc"
