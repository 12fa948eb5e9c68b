/*
 * Checks how the locale settings choose the encoding for text without a byte order mark, and that
 * the chosen code pages decode. fromEnvironment() sets LC_ALL, LC_CTYPE and LANG from its data row
 * and compares the resulting kind and ICU name. The variables belong to the whole process, so
 * initTestCase() saves them and cleanup() puts them back after every row. legacyFallbackDecodes()
 * passes locale names directly and decodes sample bytes instead.
 */
#include "DefaultEncoding.h"
#include "TextDecoding.h"

#include <QTest>

#include <optional>

// Lets Kind be used as a test data column and fetched in fromEnvironment().
Q_DECLARE_METATYPE(DefaultEncoding::Kind)

class tst_DefaultEncoding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void fromEnvironment_data();
    void fromEnvironment();
    void legacyFallbackDecodes();

private:
    // Listed in order of precedence. The index is shared with m_saved and with the values array in
    // fromEnvironment(), so the three must keep the same order and length.
    static constexpr const char *s_variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    // No value means the variable was unset, which differs from set but empty.
    std::optional<QByteArray> m_saved[3];
};

void tst_DefaultEncoding::initTestCase()
{
    for (int i = 0; i < 3; ++i) {
        if (qEnvironmentVariableIsSet(s_variables[i]))
            m_saved[i] = qgetenv(s_variables[i]);
    }
}

// Runs after a failed row as well, so one row's locale does not leak into the next test.
void tst_DefaultEncoding::cleanup()
{
    for (int i = 0; i < 3; ++i) {
        if (m_saved[i])
            qputenv(s_variables[i], *m_saved[i]);
        else
            qunsetenv(s_variables[i]);
    }
}

void tst_DefaultEncoding::fromEnvironment_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcCtype");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<DefaultEncoding::Kind>("kind");
    QTest::addColumn<QByteArray>("icuName");

    const auto utf8 = DefaultEncoding::Kind::Utf8WithFallback;
    const auto fixed = DefaultEncoding::Kind::Codepage;
    // A null value leaves the variable unset; "" sets it empty.
    const QByteArray unset;

    QTest::newRow("ja utf-8") << unset << unset << QByteArray("ja_JP.UTF-8") << utf8 << QByteArray("windows-932");
    QTest::newRow("utf8 spelling") << unset << unset << QByteArray("ru_RU.utf8") << utf8 << QByteArray("windows-1251");
    // With three different locales set, the Korean one in LC_ALL decides: UTF-8 with windows-949
    // as the fallback.
    QTest::newRow("LC_ALL first") << QByteArray("ko_KR.UTF-8") << QByteArray("ja_JP.eucJP") << QByteArray("de_DE")
                                  << utf8 << QByteArray("windows-949");
    // A codeset other than UTF-8 gives a fixed code page, and the name is kept as the locale
    // spells it: "eucJP", not "EUC-JP".
    QTest::newRow("LC_CTYPE before LANG") << unset << QByteArray("ja_JP.eucJP") << QByteArray("de_DE.UTF-8")
                                          << fixed << QByteArray("eucJP");
    // An empty variable counts as unset, so the search goes on to LANG.
    QTest::newRow("empty LC_ALL skipped") << QByteArray("") << unset << QByteArray("el_GR.UTF-8")
                                          << utf8 << QByteArray("windows-1253");
    // Without a language to go by, as here and in the C and POSIX rows, the fallback is the
    // Japanese code page.
    QTest::newRow("nothing set") << unset << unset << unset << utf8 << QByteArray("windows-932");
    QTest::newRow("C") << unset << unset << QByteArray("C") << utf8 << QByteArray("windows-932");
    QTest::newRow("POSIX") << QByteArray("POSIX") << unset << unset << utf8 << QByteArray("windows-932");
    QTest::newRow("C.UTF-8") << unset << unset << QByteArray("C.UTF-8") << utf8 << QByteArray("windows-932");
    // The modifier is cut off and the missing codeset means UTF-8 first; the language "de" then
    // picks windows-1252.
    QTest::newRow("no codeset, modifier") << unset << unset << QByteArray("de_DE@euro") << utf8
                                          << QByteArray("windows-1252");
    // Plain ASCII names are treated like a missing codeset, so the language still picks the
    // fallback.
    QTest::newRow("ascii codeset") << unset << unset << QByteArray("en_US.ANSI_X3.4-1968") << utf8
                                   << QByteArray("windows-1252");
    QTest::newRow("US-ASCII codeset") << unset << unset << QByteArray("tr_TR.US-ASCII") << utf8
                                      << QByteArray("windows-1254");
    // A codeset that cannot be used does not become a fixed code page; the result is the same as
    // for he_IL.UTF-8.
    QTest::newRow("unknown codeset") << unset << unset << QByteArray("he_IL.NO-SUCH-SET") << utf8
                                     << QByteArray("windows-1255");
    QTest::newRow("shift_jis") << unset << unset << QByteArray("ja_JP.SJIS") << fixed << QByteArray("SJIS");
    // The codeset ends at the "@", so the modifier must not end up in the ICU name.
    QTest::newRow("latin-9 with modifier") << unset << unset << QByteArray("fr_FR.ISO-8859-15@euro") << fixed
                                           << QByteArray("ISO-8859-15");
    QTest::newRow("koi8-r") << unset << unset << QByteArray("ru_RU.KOI8-R") << fixed << QByteArray("KOI8-R");
    QTest::newRow("gb18030") << unset << unset << QByteArray("zh_CN.GB18030") << fixed << QByteArray("GB18030");
    QTest::newRow("big5") << unset << unset << QByteArray("zh_TW.Big5") << fixed << QByteArray("Big5");

    // A row for each language the fallback table names (Japanese and C above), and some of the rest.
    const struct { const char *locale; const char *codepage; } languages[] = {
        {"zh_CN.UTF-8", "windows-936"}, {"zh_SG.UTF-8", "windows-936"}, {"zh_TW.UTF-8", "windows-950"},
        {"zh_HK.UTF-8", "windows-950"}, {"zh_MO.UTF-8", "windows-950"},
        {"ko_KR.UTF-8", "windows-949"}, {"ru_RU.UTF-8", "windows-1251"}, {"uk_UA.UTF-8", "windows-1251"},
        {"bg_BG.UTF-8", "windows-1251"}, {"be_BY.UTF-8", "windows-1251"}, {"mk_MK.UTF-8", "windows-1251"},
        {"sr_RS.UTF-8", "windows-1251"}, {"sr_RS.UTF-8@latin", "windows-1250"}, {"sr_ME.UTF-8", "windows-1251"},
        {"pl_PL.UTF-8", "windows-1250"}, {"cs_CZ.UTF-8", "windows-1250"}, {"sk_SK.UTF-8", "windows-1250"},
        {"hu_HU.UTF-8", "windows-1250"}, {"sl_SI.UTF-8", "windows-1250"}, {"hr_HR.UTF-8", "windows-1250"},
        {"bs_BA.UTF-8", "windows-1250"}, {"ro_RO.UTF-8", "windows-1250"}, {"sq_AL.UTF-8", "windows-1250"},
        {"fa_IR.UTF-8", "windows-1256"}, {"ur_PK.UTF-8", "windows-1256"}, {"ar_EG.UTF-8", "windows-1256"},
        {"el_GR.UTF-8", "windows-1253"}, {"tr_TR.UTF-8", "windows-1254"}, {"he_IL.UTF-8", "windows-1255"},
        {"lt_LT.UTF-8", "windows-1257"}, {"lv_LV.UTF-8", "windows-1257"}, {"et_EE.UTF-8", "windows-1257"},
        {"vi_VN.UTF-8", "windows-1258"}, {"th_TH.UTF-8", "windows-874"}, {"en_US.UTF-8", "windows-1252"},
        {"de_DE.UTF-8", "windows-1252"}, {"eo.UTF-8", "windows-1252"},
    };
    // Mostly the language alone decides, but Chinese also depends on the territory (zh_CN 936,
    // zh_TW 950) and Serbian on the modifier (sr_RS.UTF-8 1251, with @latin 1250). "eo" stands for
    // a language that gets the general windows-1252.
    for (const auto &l : languages)
        QTest::addRow("%s", l.locale) << unset << unset << QByteArray(l.locale) << utf8 << QByteArray(l.codepage);
}

void tst_DefaultEncoding::fromEnvironment()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcCtype);
    QFETCH(QByteArray, lang);
    QFETCH(DefaultEncoding::Kind, kind);
    QFETCH(QByteArray, icuName);

    const QByteArray values[] = {lcAll, lcCtype, lang};
    for (int i = 0; i < 3; ++i) {
        // isNull() and not isEmpty(): QByteArray("") is empty but not null, and the "empty LC_ALL
        // skipped" row needs the variable really set to "".
        if (values[i].isNull())
            qunsetenv(s_variables[i]);
        else
            qputenv(s_variables[i], values[i]);
    }

    // Read after all three variables are in place, since any one left from the caller's
    // environment could change the choice.
    const DefaultEncoding encoding = DefaultEncoding::fromEnvironment();
    QCOMPARE(encoding.kind(), kind);
    QCOMPARE(encoding.icuName(), icuName);
}

// Every legacy code page the table can choose must exist and decode.
void tst_DefaultEncoding::legacyFallbackDecodes()
{
    // 0x82 cannot start a UTF-8 character, so the fallback windows-932 reads 82 A0 as one kana.
    // The byte 5C must stay a backslash and not turn into a yen sign.
    QCOMPARE(decodeText("\x82\xA0\\", DefaultEncoding::fromLocaleName("ja_JP.UTF-8")).toString(), QString::fromUtf8("あ\\"));
    const struct { const char *locale; const char *bytes; const char *text; } cases[] = {
        {"zh_CN", "\xC4\xE3", "你"}, {"zh_TW", "\xA7\x41", "你"}, {"ko_KR", "\xB0\xA1", "가"},
        {"ru_RU", "\xC4", "Д"}, {"el_GR", "\xC1", "Α"}, {"tr_TR", "\xD0", "Ğ"}, {"he_IL", "\xE0", "א"},
        {"ar_SA", "\xC7", "ا"}, {"lt_LT", "\xC0", "Ą"}, {"vi_VN", "\xD0", "Đ"}, {"th_TH", "\xA1", "ก"},
        {"pl_PL", "\xB9\x9C", "ąś"}, {"de_DE", "\x80", "€"},
    };
    // None of these samples is valid UTF-8, which is what brings the fallback into play. The byte
    // D0 appears twice, as Ğ for Turkish and Đ for Vietnamese, so a wrong code page would show.
    for (const auto &c : cases) {
        const DefaultEncoding encoding = DefaultEncoding::fromLocaleName(QByteArray(c.locale) + ".UTF-8");
        QCOMPARE(decodeText(c.bytes, encoding).toString(), QString::fromUtf8(c.text));
    }
}

// Nothing here needs a window or a display, so a core application is enough.
QTEST_GUILESS_MAIN(tst_DefaultEncoding)
#include "tst_DefaultEncoding.moc"
