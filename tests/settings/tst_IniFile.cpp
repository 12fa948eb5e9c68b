/*
 * Runs IniFile on real files in a temporary folder and compares both the bytes it leaves on disk
 * and the values it gives back. QTest calls init() before each test function and again before each
 * data row, so every case starts with a new folder in which the file at m_path does not exist yet.
 * The slots ending in _data fill tables, and the slot of the same name fetches the columns by
 * name, so the two must change together. Later tests need no table: they cover rejected names,
 * caching, random content and very large input.
 */
#include "EIniFileException.h"
#include "FileBytes.h"
#include "IniFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Writes = QList<QStringList>; // each: section, key, value

// Each UTF-16 unit is split by itself, so a surrogate pair needs no special case: D83D DE00
// becomes the bytes 3D D8 00 DE in little endian, after the mark FF FE.
QByteArray utf16(const QString &text, bool littleEndian = true)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char lo = char(u & 0xFF);
        const char hi = char(u >> 8);
        bytes.append(littleEndian ? lo : hi).append(littleEndian ? hi : lo);
    }
    return bytes;
}

// Keeps embedded NUL bytes.
template <qsizetype N>
QByteArray u8(const char (&text)[N])
{
    // N counts the closing NUL of the literal, so u8("[A]") has N = 4 and gives 3 bytes. Passing
    // the length keeps a NUL in the middle from ending the array.
    return QByteArray(text, N - 1);
}

// What a written value must read back as. CR and LF each turn into a blank of their own, so
// "a\r\nb" is expected as "a  b" with two blanks.
QString asRead(QString value)
{
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    return value;
}

} // namespace

// QTest runs the private slots as tests, except init() and the _data slots, which it calls around
// them.
class tst_IniFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void write_data();
    void write();
    void read_data();
    void read();
    void readInteger_data();
    void readInteger();
    void writeInteger();
    void invalidNames();
    void cacheUntilUpdateFile();
    void randomInputKeepsOtherEntries();
    void hugeFile();
    void hugeLines();

private:
    QString m_path;
    // Owns the folder m_path lies in; replacing it in init() deletes the previous folder with its
    // contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_IniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("quorvel.ini"));
}

// One IniFile applies the writes of a row in order, and "after" is the whole file expected at the
// end, byte for byte. A row must not write two different values to one entry, because write()
// reads every one of them back.
void tst_IniFile::write_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<QByteArray>("after");

    // The third write returns to a section that is no longer the last, so j must land below k and
    // not at the end of the file.
    QTest::newRow("new file: UTF-8 without mark, CR LF")
        << false << QByteArray()
        << Writes{{"A", "k", "1"}, {"B", "x", "2"}, {"A", "j", "3"}}
        << u8("[A]\r\nk=1\r\nj=3\r\n[B]\r\nx=2\r\n");
    QTest::newRow("empty file")
        << true << QByteArray() << Writes{{"A", "k", "v"}} << u8("[A]\r\nk=v\r\n");
    QTest::newRow("japanese in a new file")
        << false << QByteArray()
        << Writes{{QStringLiteral("設定"), QStringLiteral("最近のファイル"), QStringLiteral("/home/利用者/文書.txt")}}
        << QStringLiteral("[設定]\r\n最近のファイル=/home/利用者/文書.txt\r\n").toUtf8();
    QTest::newRow("replace in its own line")
        << true << u8("; top\r\n[A]\r\nk=old\r\nz=1\r\n")
        << Writes{{"A", "k", "new"}}
        << u8("; top\r\n[A]\r\nk=new\r\nz=1\r\n");
    // The key is found regardless of case but keeps the file's spelling, its indent and the blanks
    // around "=". The old quotes and the blanks at the end go with the old value.
    QTest::newRow("replace keeps key spelling and blanks")
        << true << u8("[A]\r\n  Key = \"old\"  \r\n")
        << Writes{{"A", "key", "new"}}
        << u8("[A]\r\n  Key = new\r\n");
    // The blank before "=" stays; the one after it goes, since no value follows.
    QTest::newRow("replace with empty value")
        << true << u8("[A]\r\nk = old\r\n") << Writes{{"A", "k", ""}} << u8("[A]\r\nk =\r\n");
    QTest::newRow("add after last entry, before trailing comment and blank")
        << true << u8("[A]\r\na=1\r\n; note\r\n\r\n[B]\r\nb=2\r\n")
        << Writes{{"A", "c", "3"}}
        << u8("[A]\r\na=1\r\nc=3\r\n; note\r\n\r\n[B]\r\nb=2\r\n");
    // With no entry to follow, the new line goes directly below the header. The commented-out k
    // does not count as an entry, so it is neither replaced nor followed.
    QTest::newRow("add to section without entries")
        << true << u8("[A]\r\n;k=1\r\n\r\n[B]\r\n")
        << Writes{{"A", "k", "v"}}
        << u8("[A]\r\nk=v\r\n;k=1\r\n\r\n[B]\r\n");
    // Y is added below x first; then X finds the existing x and changes only its value.
    QTest::newRow("section matched regardless of case")
        << true << u8("[FILE]\r\nx=1\r\n\r\n[Other]\r\n")
        << Writes{{"file", "Y", "2"}, {"File", "X", "3"}}
        << u8("[FILE]\r\nx=3\r\nY=2\r\n\r\n[Other]\r\n");
    QTest::newRow("new section after last line without break")
        << true << u8("[A]\r\na=1") << Writes{{"B", "b", "2"}} << u8("[A]\r\na=1\r\n[B]\r\nb=2\r\n");
    QTest::newRow("add to last line without break")
        << true << u8("[A]\r\na=1") << Writes{{"A", "b", "2"}} << u8("[A]\r\na=1\r\nb=2\r\n");
    QTest::newRow("add to header on last line without break")
        << true << u8("[A]") << Writes{{"A", "b", "2"}} << u8("[A]\r\nb=2\r\n");
    QTest::newRow("LF file stays LF")
        << true << u8("[A]\na=1\n") << Writes{{"A", "b", "2"}, {"C", "c", "3"}}
        << u8("[A]\na=1\nb=2\n[C]\nc=3\n");
    QTest::newRow("CR file stays CR")
        << true << u8("[A]\ra=1\r") << Writes{{"A", "b", "2"}} << u8("[A]\ra=1\rb=2\r");
    // The bytes E9, FF, 80 and 81 here are not valid UTF-8, so decoding and encoding the whole
    // file again would replace them. FF FE is no mark either, as it is not at the start. The entry
    // n goes below k, the last line that has a "=".
    QTest::newRow("other lines keep their own bytes")
        << true
        << u8("; caf\xE9 \xFF\xFE\r\n[A]\n# \x80\x81 \r\ngarbage \x01\x02\r\nk=1\r\n\x00\x00x\r\n\t\r\n").append(QByteArray(3, '\0'))
        << Writes{{"A", "k", "2"}, {"A", "n", "3"}}
        << u8("; caf\xE9 \xFF\xFE\r\n[A]\n# \x80\x81 \r\ngarbage \x01\x02\r\nk=2\r\nn=3\r\n\x00\x00x\r\n\t\r\n").append(QByteArray(3, '\0'));
    // Both writes use the first [A]: k changes in its first line only, and j goes below the last
    // entry of that section, before the second header.
    QTest::newRow("first of duplicate sections and keys")
        << true << u8("[A]\r\nk=1\r\nk=2\r\n[A]\r\nk=3\r\n")
        << Writes{{"A", "k", "9"}, {"a", "j", "8"}}
        << u8("[A]\r\nk=9\r\nk=2\r\nj=8\r\n[A]\r\nk=3\r\n");
    // The k above the header is not the k of section A, so a new one is added instead of replacing
    // it.
    QTest::newRow("entries before the first header are in no section")
        << true << u8("k=1\r\n[A]\r\n") << Writes{{"A", "k", "2"}} << u8("k=1\r\n[A]\r\nk=2\r\n");
    QTest::newRow("header without closing bracket")
        << true << u8("[A\r\nk=1\r\n") << Writes{{"A", "k", "2"}} << u8("[A\r\nk=2\r\n");
    QTest::newRow("UTF-8 mark stays")
        << true << u8("\xEF\xBB\xBF[A]\r\nk=1\r\n")
        << Writes{{"A", QStringLiteral("名前"), QStringLiteral("値")}}
        << u8("\xEF\xBB\xBF[A]\r\nk=1\r\n").append(QStringLiteral("名前=値\r\n").toUtf8());
    QTest::newRow("UTF-16LE stays UTF-16LE")
        << true << utf16(QStringLiteral("[A]\r\nk=1\r\n"))
        << Writes{{"A", "k", QStringLiteral("値")}, {"B", "x", "y"}}
        << utf16(QStringLiteral("[A]\r\nk=値\r\n[B]\r\nx=y\r\n"));
    QTest::newRow("UTF-16BE stays UTF-16BE")
        << true << utf16(QStringLiteral("[A]\nk=1\n"), false)
        << Writes{{"A", "j", QStringLiteral("😀")}}
        << utf16(QStringLiteral("[A]\nk=1\nj=😀\n"), false);
    // An empty value over an existing key of a UTF-16 file (what closing writes
    // when no file is remembered) once handed memcpy a null pointer.
    QTest::newRow("UTF-16LE, empty value over an existing key")
        << true << utf16(QStringLiteral("[File]\r\nName=old\r\n"))
        << Writes{{"File", "Name", QString()}}
        << utf16(QStringLiteral("[File]\r\nName=\r\n"));
    // Reading trims blanks and removes one pair of quotes, so "  x " and 'y' are wrapped in double
    // quotes to survive it. The lone quote before z has no partner, reads back unchanged and needs
    // no wrapping.
    QTest::newRow("values that would not read back are quoted or flattened")
        << false << QByteArray()
        << Writes{{"A", "pad", "  x "}, {"A", "q", "'y'"}, {"A", "nl", "a\r\nb"}, {"A", "half", "\"z"}}
        << u8("[A]\r\npad=\"  x \"\r\nq=\"'y'\"\r\nnl=a  b\r\nhalf=\"z\r\n");
    // Decoding once dropped a leading U+FEFF, so such a section was never found
    // again and every write added another.
    QTest::newRow("names and values starting with U+FEFF")
        << false << QByteArray()
        << Writes{{QStringLiteral("\uFEFFA"), QStringLiteral("\uFEFFk"), QStringLiteral("\uFEFFv")},
                  {QStringLiteral("\uFEFFA"), "j", "x"}}
        << u8("[\xEF\xBB\xBF" "A]\r\n\xEF\xBB\xBFk=\xEF\xBB\xBFv\r\nj=x\r\n");
}

// The bytes are compared while the object lives and again after it is gone, so a destructor that
// writes something else shows up. A second IniFile then reads the values from disk, free of
// anything the first one kept.
void tst_IniFile::write()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(Writes, writes);
    QFETCH(QByteArray, after);

    if (exists)
        QVERIFY(writeBytes(m_path, before));
    {
        IniFile ini(m_path);
        for (const QStringList &w : writes)
            ini.WriteString(w[0], w[1], w[2]);
        // Written through: the file is complete while the object still lives.
        QCOMPARE(readBytes(m_path), after);
    }
    QCOMPARE(readBytes(m_path), after);

    const IniFile reread(m_path);
    for (const QStringList &w : writes)
        QCOMPARE(reread.ReadString(w[0], w[1], "<default>"), asRead(w[2]));
}

void tst_IniFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // Must be the text read() passes as its default; a row expecting it says that the entry is not
    // found, as opposed to found and empty.
    const QString def = QStringLiteral("<default>");
    QTest::newRow("blanks and tabs trimmed") << u8("[A]\r\n\t k \t= \t v  w \t\r\n") << "A" << "k" << "v  w";
    // Trimming stops at the quotes, so the blanks inside them belong to the value.
    QTest::newRow("double quotes removed") << u8("[A]\r\nk = \"  x  \" \r\n") << "A" << "k" << "  x  ";
    QTest::newRow("single quotes removed") << u8("[A]\r\nk='y'") << "A" << "k" << "y";
    QTest::newRow("only one pair removed") << u8("[A]\r\nk=\"\"x\"\"") << "A" << "k" << "\"x\"";
    QTest::newRow("mismatched quotes kept") << u8("[A]\r\nk=\"y'") << "A" << "k" << "\"y'";
    // A single character cannot be both the opening and the closing quote, so it stays.
    QTest::newRow("lone quote kept") << u8("[A]\r\nk=\"") << "A" << "k" << "\"";
    QTest::newRow("empty value is not missing") << u8("[A]\r\nk=") << "A" << "k" << "";
    QTest::newRow("equals in value") << u8("[A]\r\nk=a=b") << "A" << "k" << "a=b";
    QTest::newRow("names ignore case") << u8("[Sec]\r\nKey=1") << "sEC" << "kEY" << "1";
    QTest::newRow("non-ASCII names ignore case") << QStringLiteral("[Ärger]\r\nÖl=1").toUtf8() << QStringLiteral("äRGER") << QStringLiteral("öL") << "1";
    QTest::newRow("first duplicate key wins") << u8("[A]\r\nk=1\r\nk=2") << "A" << "k" << "1";
    // The search ends with the first [A], even though only the second one holds k.
    QTest::newRow("first duplicate section wins") << u8("[A]\r\nx=1\r\n[A]\r\nk=2\r\n") << "A" << "k" << def;
    QTest::newRow("entry before first header") << u8("k=1\r\n[A]\r\n") << "A" << "k" << def;
    QTest::newRow("comments are not entries") << u8("[A]\r\n;k=1\r\n  #k=2\r\n") << "A" << "k" << def;
    QTest::newRow("key of another section") << u8("[A]\r\n[B]\r\nk=1") << "A" << "k" << def;
    QTest::newRow("missing section") << u8("[A]\r\nk=1") << "B" << "k" << def;
    QTest::newRow("empty key line is not an entry") << u8("[A]\r\n =1\r\nk=2") << "A" << "k" << "2";
    QTest::newRow("blanks around header") << u8("  [ A ]  \r\nk=1") << "A" << "k" << "1";
    QTest::newRow("text after header") << u8("[A] ; note\r\nk=1") << "A" << "k" << "1";
    QTest::newRow("header without bracket") << u8("[A\r\nk=1") << "A" << "k" << "1";
    QTest::newRow("LF") << u8("[A]\nk=1\n") << "A" << "k" << "1";
    QTest::newRow("CR") << u8("[A]\rk=1\r") << "A" << "k" << "1";
    QTest::newRow("japanese") << QStringLiteral("[表示]\r\nフォント=ＭＳ ゴシック\r\n").toUtf8()
                              << QStringLiteral("表示") << QStringLiteral("フォント") << QStringLiteral("ＭＳ ゴシック");
    QTest::newRow("UTF-8 mark") << u8("\xEF\xBB\xBF[A]\r\nk=1") << "A" << "k" << "1";
    QTest::newRow("UTF-16LE") << utf16(QStringLiteral("[A]\r\nk=値")) << "A" << "k" << QStringLiteral("値");
    QTest::newRow("UTF-16BE") << utf16(QStringLiteral("[A]\r\nk=値"), false) << "A" << "k" << QStringLiteral("値");
    // The odd byte makes no full unit and must not become part of the value.
    QTest::newRow("UTF-16 with odd last byte") << utf16(QStringLiteral("[A]\r\nk=1")).append('\x41') << "A" << "k" << "1";
    QTest::newRow("invalid UTF-8 in value") << u8("[A]\r\nk=a\xFFz") << "A" << "k" << QStringLiteral("a\uFFFDz");
    // A NUL neither ends a line nor counts as a blank, so the value has three units: 1, NUL and x.
    QTest::newRow("NUL bytes around")
        << u8("[A]\r\n").append(QByteArray(5, '\0')).append("\r\nk=1").append('\0').append("x\r\n")
        << "A" << "k" << QString(QStringLiteral("1") + QChar(0) + QStringLiteral("x"));

    QByteArray garbage;
    // 37 is odd, so each run of 256 steps gives every byte value once, line breaks and brackets
    // included. The first bytes are 00 25, which is no mark, and the line break added below puts
    // the header on a line of its own.
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 37) % 256));
    QTest::newRow("binary garbage before section") << garbage + "\n[A]\nk=1\n" << "A" << "k" << "1";

    QTest::newRow("2047 kept") << u8("[A]\r\nk=") + QByteArray(2047, 'a') << "A" << "k" << QString(2047, u'a');
    QTest::newRow("longer cut to 2047") << u8("[A]\r\nk=") + QByteArray(5000, 'a') << "A" << "k" << QString(2047, u'a');
    // The quotes make this 2049 characters. Cutting before removing them would leave an opening
    // quote and only 2046 letters.
    QTest::newRow("cut after quotes removed")
        << u8("[A]\r\nk=\"") + QByteArray(2047, 'b') + "\"" << "A" << "k" << QString(2047, u'b');
    // Each of these characters takes three bytes in UTF-8 but one unit in UTF-16, so 2047
    // characters remain, not 2047 bytes.
    QTest::newRow("cut counts UTF-16 units")
        << u8("[A]\r\nk=") + QString(3000, QChar(0x3042)).toUtf8() << "A" << "k" << QString(2047, QChar(0x3042));
    // The first pair would fill units 2047 and 2048. As only one of them fits, the whole pair goes
    // and 2046 units remain.
    QTest::newRow("cut never splits a surrogate pair")
        << u8("[A]\r\nk=") + QByteArray(2046, 'a') + QStringLiteral("😀😀").toUtf8() << "A" << "k" << QString(2046, u'a');
}

void tst_IniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QVERIFY(writeBytes(m_path, content));
    const IniFile ini(m_path);
    QCOMPARE(ini.ReadString(section, key, "<default>"), expected);
}

// 77 is the default readInteger() passes, so rows expecting it say that the text gave no number;
// "12px" must not be read as 12.
void tst_IniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint32>("expected");

    QTest::newRow("trimmed hex") << u8("[A]\r\nn = 0x10 \r\n") << 16;
    QTest::newRow("quoted") << u8("[A]\r\nn=\"-3\"") << -3;
    QTest::newRow("not a number") << u8("[A]\r\nn=12px") << 77;
    QTest::newRow("empty") << u8("[A]\r\nn=") << 77;
    QTest::newRow("missing") << u8("[A]\r\n") << 77;
}

void tst_IniFile::readInteger()
{
    QFETCH(QByteArray, content);
    QFETCH(qint32, expected);

    QVERIFY(writeBytes(m_path, content));
    QCOMPARE(IniFile(m_path).ReadInteger("A", "n", 77), expected);
}

void tst_IniFile::writeInteger()
{
    {
        IniFile ini(m_path);
        // The smallest qint32 has no positive counterpart, so code that negates before formatting
        // would overflow here.
        ini.WriteInteger("A", "min", std::numeric_limits<qint32>::min());
        ini.WriteInteger("A", "zero", 0);
        QCOMPARE(ini.ReadInteger("A", "min", 1), std::numeric_limits<qint32>::min());
    }
    QCOMPARE(readBytes(m_path), u8("[A]\r\nmin=-2147483648\r\nzero=0\r\n"));
}

// Each of these names would be read differently once in the file: "A " would lose its blank, "k=v"
// would split at the "=", ";k" would be a comment and "[k" a header. Writing therefore throws,
// while reading such a section just gives the default.
void tst_IniFile::invalidNames()
{
    const QByteArray before = u8("[A]\r\nk=1\r\n");
    QVERIFY(writeBytes(m_path, before));
    IniFile ini(m_path);
    const QStringList badSections{"", " A", "A ", "a]b", "a\nb"};
    const QStringList badKeys{"", " k", "k\t", "k=v", "[k", ";k", "#k", "k\r"};
    for (const QString &section : badSections) {
        QVERIFY_THROWS_EXCEPTION(EIniFileException, ini.WriteString(section, "k", "2"));
        QCOMPARE(ini.ReadString(section, "k", "d"), "d");
    }
    for (const QString &key : badKeys)
        QVERIFY_THROWS_EXCEPTION(EIniFileException, ini.WriteString("A", key, "2"));
    // A refused write must leave the file as it was.
    QCOMPARE(readBytes(m_path), before);
}

void tst_IniFile::cacheUntilUpdateFile()
{
    QVERIFY(writeBytes(m_path, u8("[A]\r\nk=1\r\n")));
    IniFile ini(m_path);
    QCOMPARE(ini.ReadString("A", "k", ""), "1");
    // Changes the file behind the object's back; the old value must keep coming until UpdateFile()
    // is called.
    QVERIFY(writeBytes(m_path, u8("[A]\r\nk=2\r\n")));
    QCOMPARE(ini.ReadString("A", "k", ""), "1");
    ini.UpdateFile();
    QCOMPARE(ini.ReadString("A", "k", ""), "2");
}

// Whatever the file holds, a write must read back and leave every other entry as it was.
void tst_IniFile::randomInputKeepsOtherEntries()
{
    // Pieces that matter to the parser, joined at random. FF and FE may meet at the start and form
    // a UTF-16 mark, and E3 81 is a UTF-8 sequence without its last byte.
    const QList<QByteArray> pieces{"[", "]", "=", "\r", "\n", "\r\n", " ", "\t", ";", "#", "\"", "'",
                                   "S", "s", "T", "k", "K", "a", "1", QByteArray(1, '\0'), "\xFF",
                                   "\xFE", "\xE3\x81", "\xC3\xA9", "[S]", "k=", "\xEF\xBB\xBF"};
    // No two sections, and no two keys, may differ only in case: they would be the same entry, and
    // the write would change a value expected to stay.
    const QStringList sections{"S", "T", "a"};
    const QStringList keys{"k", "a", "S"};
    // The fixed seed gives the same 400 files on each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 400; ++round) {
        QByteArray content;
        const int count = random.bounded(40);
        for (int i = 0; i < count; ++i)
            content += pieces[random.bounded(int(pieces.size()))];
        QVERIFY(writeBytes(m_path, content));

        const QString section = sections[random.bounded(int(sections.size()))];
        const QString key = keys[random.bounded(int(keys.size()))];
        QMap<QString, QString> others;
        {
            // Reading, writing and checking each use an object of their own, so the check sees the
            // file and not values kept from before.
            const IniFile ini(m_path);
            for (const QString &s : sections)
                for (const QString &k : keys)
                    others[s + '/' + k] = ini.ReadString(s, k, "<none>");
        }
        {
            IniFile ini(m_path);
            ini.WriteString(section, key, "new value");
        }
        const IniFile ini(m_path);
        for (const QString &s : sections) {
            for (const QString &k : keys) {
                const QString expected = (s == section && k == key) ? QStringLiteral("new value") : others[s + '/' + k];
                if (ini.ReadString(s, k, "<none>") != expected)
                    QFAIL(qPrintable(QStringLiteral("%1/%2 after writing %3/%4 to %5")
                                         .arg(s, k, section, key, QString::fromLatin1(content.toHex(' ')))));
            }
        }
    }
}

// 100 MB of other entries: the entry at the end is found and one added, and nothing else changes.
void tst_IniFile::hugeFile()
{
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("[Other]\r\n") > 0);
    // 23 bytes an entry, 920000 a chunk.
    const QByteArray chunk = QByteArray("entry=some value here\r\n").repeated(40000);
    while (file.size() < 100 * 1024 * 1024)
        QCOMPARE(file.write(chunk), chunk.size());
    QVERIFY(file.write("[A]\r\nk=last\r\n") > 0);
    // Closing flushes the last bytes, which both the size taken next and IniFile depend on.
    file.close();
    const qint64 size = QFileInfo(m_path).size();

    {
        IniFile ini(m_path);
        QCOMPARE(ini.ReadString("A", "k", ""), "last");
        QCOMPARE(ini.ReadString("Missing", "k", "d"), "d");
        ini.WriteString("A", "j", "added");
    }
    // The added line "j=added" with CR LF is 9 bytes.
    QCOMPARE(QFileInfo(m_path).size(), size + 9);
    QFile after(m_path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    // "[A]" and "k=last" with their breaks are 5 + 8 = 13 bytes, so reading starts at the header.
    QVERIFY(after.seek(size - 13));
    QCOMPARE(after.readAll(), u8("[A]\r\nk=last\r\nj=added\r\n"));
}

void tst_IniFile::hugeLines()
{
    const QByteArray longText(10 * 1024 * 1024, 'x');
    // Four extremes in one file: a 10 MB header without a bracket, a line as long without "=", a
    // value as long, and a last line without a break.
    QVERIFY(writeBytes(m_path, "[" + longText + "\r\n[A]\r\n" + longText + "\r\nk=" + longText + "\r\nj=1"));

    IniFile ini(m_path);
    QCOMPARE(ini.ReadString("A", "k", ""), QString(2047, u'x'));
    QCOMPARE(ini.ReadString("A", "j", ""), "1");
    // The first header does carry this name, but [A] follows at once, so the section has no
    // entries and the default comes back.
    QCOMPARE(ini.ReadString(QString::fromLatin1(longText), "k", "d"), "d");
    ini.WriteString("A", "j", "2");
    QCOMPARE(IniFile(m_path).ReadString("A", "j", ""), "2");
}

// Runs with a QCoreApplication, so no display is needed. The moc output has to be included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_IniFile)
#include "tst_IniFile.moc"
