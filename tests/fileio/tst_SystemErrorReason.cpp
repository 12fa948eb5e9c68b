/*
 * Checks that systemErrorReason() gives Japanese text for error numbers and that MessageCatalog
 * reads gettext .mo files. Expected texts come from three places: the default call under changing
 * locales, a catalogue path where no file exists, and .mo files built in memory by catalogue() and
 * written to a temporary directory. isJapanese() judges a text by its script, so most checks need
 * no exact wording. The damaged files start from one good file, so each null result can be traced
 * to a single change.
 */
#include "FileErrorCodes.h"
#include "MessageCatalog.h"
#include "SystemErrorReason.h"
#include "UiTexts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace {

// The errors a save or an open gives on Linux file systems, local or not.
const int FileWorkErrors[] = {EPERM, ENOENT, EIO, EACCES, EBUSY, EEXIST, EXDEV, ENOTDIR, EISDIR, EINVAL,
                              EMFILE, ETXTBSY, EFBIG, ENOSPC, EROFS, EMLINK, ENAMETOOLONG, ENOSYS, ELOOP,
                              EOPNOTSUPP, ESTALE, EDQUOT, ENOMEM, ENXIO, ENODEV, EOVERFLOW, ETIMEDOUT};

// One ASCII letter anywhere rejects the text, which catches an English message or an error name
// mixed in. At least one kana is also required, so an empty text or one of kanji alone counts as
// not Japanese.
bool isJapanese(const QString &reason)
{
    bool kana = false;
    for (const QChar c : reason) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            return false;
        kana = kana || (c >= u'\u3040' && c <= u'\u30ff');
    }
    return kana;
}

// A gettext catalogue: "" (the header) and the given originals, sorted, with
// their translations; words in either byte order.
QByteArray catalogue(QList<QPair<QByteArray, QByteArray>> entries, bool bigEndian,
                     const QByteArray &charset = "UTF-8")
{
    // The header's original is empty, so sorting puts it first and the given entries start at
    // index 1. The format wants originals in ascending order so that a reader can search by
    // halves.
    entries.append({QByteArray(""), "Content-Type: text/plain; charset=" + charset + "\n"});
    std::sort(entries.begin(), entries.end());
    const auto word = [bigEndian](quint32 value) {
        QByteArray bytes(4, Qt::Uninitialized);
        if (bigEndian)
            qToBigEndian(value, bytes.data());
        else
            qToLittleEndian(value, bytes.data());
        return bytes;
    };
    const quint32 count = quint32(entries.size());
    // Seven words of four bytes precede the tables. Each table takes 8 bytes per entry, a length
    // and an offset. With one given entry, count is 2, the translations table starts at 44 and the
    // strings at 60.
    const quint32 originals = 28;
    const quint32 translations = originals + 8 * count;
    QByteArray strings;
    QByteArray originalTable;
    QByteArray translationTable;
    const quint32 stringsAt = translations + 8 * count;
    for (const auto &entry : entries) {
        // The offset is taken before the string is appended, so it points at the string's first
        // byte. The length leaves out the closing NUL.
        originalTable += word(quint32(entry.first.size())) + word(stringsAt + quint32(strings.size()));
        strings += entry.first + '\0';
    }
    for (const auto &entry : entries) {
        translationTable += word(quint32(entry.second.size())) + word(stringsAt + quint32(strings.size()));
        strings += entry.second + '\0';
    }
    return word(0x950412de) + word(0) + word(count) + word(originals) + word(translations) + word(0) + word(0)
        + originalTable + translationTable + strings;
}

} // namespace

class tst_SystemErrorReason : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void japaneseInEveryLocale_data();
    void japaneseInEveryLocale();
    void ownTextsWithoutTheSystemCatalogue();
    void systemCatalogueWhereInstalled();
    void readsCatalogues_data();
    void readsCatalogues();
    void damagedCatalogueTranslatesNothing();

private:
    // Qt Test calls init() before each test function and each data row, so every run gets an empty
    // directory; replacing the pointer deletes the previous one.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_SystemErrorReason::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_SystemErrorReason::japaneseInEveryLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8");
    QTest::newRow("en_US.UTF-8") << QByteArray("en_US.UTF-8");
    QTest::newRow("POSIX") << QByteArray("POSIX");
}

void tst_SystemErrorReason::japaneseInEveryLocale()
{
    QFETCH(QByteArray, locale);
    qputenv("LC_ALL", locale);
    // For gettext, LANGUAGE outranks LC_ALL when choosing the message language, so this pulls
    // towards English in the locales other than C and POSIX.
    qputenv("LANGUAGE", "en");
    std::setlocale(LC_ALL, "");
    for (const int error : FileWorkErrors) {
        const QString reason = systemErrorReason(error);
        QVERIFY2(isJapanese(reason), qPrintable(QStringLiteral("%1: %2").arg(strerrorname_np(error), reason)));
        QVERIFY(!reason.endsWith(u'。') && !reason.endsWith(u' '));
    }
    for (const int error : {NotRegularFileError, FileReplacedError, SystemFileError})
        QVERIFY(isJapanese(systemErrorReason(error)));
    std::setlocale(LC_ALL, "C");
}

// A system without the C library's Japanese messages: every error of file
// work still gets a text of the editor's own.
void tst_SystemErrorReason::ownTextsWithoutTheSystemCatalogue()
{
    const MessageCatalog none(m_dir->filePath(QStringLiteral("missing.mo")));
    for (const int error : FileWorkErrors) {
        const QString reason = systemErrorReason(error, none);
        QVERIFY2(isJapanese(reason), qPrintable(QStringLiteral("%1: %2").arg(strerrorname_np(error), reason)));
    }
    // EHWPOISON is not in FileWorkErrors; it stands for an error without a text of its own and
    // must give the general text with its number.
    QCOMPARE(systemErrorReason(EHWPOISON, none), UiTexts::UnknownSystemErrorReason.arg(EHWPOISON));
}

void tst_SystemErrorReason::systemCatalogueWhereInstalled()
{
    const QString path = QStringLiteral("/usr/share/locale/ja/LC_MESSAGES/libc.mo");
    if (!QFile::exists(path))
        QSKIP("the C library's Japanese messages are not installed (libc-l10n)");
    const MessageCatalog system(path);
    const QString directory = system.translate("Is a directory");
    QVERIFY(isJapanese(directory));
    QCOMPARE(systemErrorReason(EISDIR), directory);
}

void tst_SystemErrorReason::readsCatalogues_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("little-endian") << false;
    QTest::newRow("big-endian") << true;
}

void tst_SystemErrorReason::readsCatalogues()
{
    QFETCH(bool, bigEndian);
    const QString path = m_dir->filePath(QStringLiteral("test.mo"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(catalogue({{"File too large", "大きすぎ。 "}, {"Is a directory", "フォルダー"},
                          {"Untranslated", ""}, {"Zebra", "シマウマ"}},
                         bigEndian));
    file.close();

    const MessageCatalog catalog(path);
    QCOMPARE(catalog.translate("Is a directory"), QStringLiteral("フォルダー"));
    QCOMPARE(catalog.translate("Zebra"), QStringLiteral("シマウマ"));
    // A prefix of an original must not match; only the whole string does.
    QVERIFY(catalog.translate("Is a dir").isNull());
    QVERIFY(catalog.translate("Untranslated").isNull());
    // The stop and the blank at the end go; an empty translation leaves the editor's own.
    QCOMPARE(systemErrorReason(EFBIG, catalog), QStringLiteral("大きすぎ"));
    QCOMPARE(systemErrorReason(EISDIR, catalog), QStringLiteral("フォルダー"));
}

// Truncated at every length, with offsets past its end, or in another
// character set: nothing is translated, nothing is read out of bounds.
void tst_SystemErrorReason::damagedCatalogueTranslatesNothing()
{
    const QString path = m_dir->filePath(QStringLiteral("damaged.mo"));
    const QByteArray whole = catalogue({{"Is a directory", "フォルダー"}}, false);
    const auto translationOf = [&path](const QByteArray &bytes) {
        QFile file(path);
        // The marker is not null, so a failed write fails the isNull() checks instead of passing
        // as an untranslated text.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return QStringLiteral("<not written>");
        file.close();
        return MessageCatalog(path).translate("Is a directory");
    };
    // The intact file must translate first, or the null results below would prove nothing.
    QCOMPARE(translationOf(whole), QStringLiteral("フォルダー"));
    // The last round drops only the final NUL, so even a missing terminator must make the lookup
    // give null.
    for (qsizetype size = 0; size < whole.size(); ++size)
        QVERIFY2(translationOf(whole.first(size)).isNull(), qPrintable(QString::number(size)));

    QByteArray pastTheEnd = whole;
    // Adding the 14 bytes of the original to this offset exceeds a signed 32-bit integer, so a
    // bounds check that wraps around would also show here.
    qToLittleEndian<quint32>(0x7fffffff, pastTheEnd.data() + 28 + 8 + 4);  // the second original's offset
    QVERIFY(translationOf(pastTheEnd).isNull());
    QVERIFY(translationOf(catalogue({{"Is a directory", "\x83\x74\x83\x48"}}, false, "SHIFT_JIS")).isNull());
}

QTEST_GUILESS_MAIN(tst_SystemErrorReason)
#include "tst_SystemErrorReason.moc"
