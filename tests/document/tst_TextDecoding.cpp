#include "CodePageTable.h"
#include "DecodingTests.h"
#include "IcuReference.h"
#include "LegacyTextDecoder.h"
#include "TextDecoding.h"
#include "Utf8CrLfEncoder.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Default encodings named in the tables: "cp:<icu name>" or "utf8:<legacy icu name>".
DefaultEncoding encodingFromTag(const QByteArray &tag)
{
    const qsizetype colon = tag.indexOf(':');
    const QByteArray name = tag.mid(colon + 1);
    return tag.startsWith("utf8:") ? DefaultEncoding::utf8WithFallback(name) : DefaultEncoding::codepage(name);
}

const QByteArray utf8Mark = bytes("\xEF\xBB\xBF");

// Decodes the bytes every way the editor can: as a view and handed over,
// with the SIMD and the portable scans. All four must agree.
Decoded decodeEveryWay(const QByteArray &input, const DefaultEncoding &encoding)
{
    const Decoded fromView = decoded(decodeText(input, encoding));
    for (const ScanImplementation implementation :
         {ScanImplementation::Best, ScanImplementation::Narrow, ScanImplementation::Portable}) {
        if (decoded(decodeText(input, encoding, implementation)) != fromView)
            return {u"<the ways of decoding disagree>"_s, false};
        // Owned bytes come with room in front, as a file read for loading has;
        // UTF-16 is converted where it lies when its units are aligned.
        for (const qsizetype room : {7, 16}) {
            QByteArray owned = QByteArray(room, '#') + input;
            if (decoded(decodeOwnedText(std::move(owned), room, encoding, implementation)) != fromView)
                return {u"<the ways of decoding disagree>"_s, false};
        }
    }
    return fromView;
}

// Strictly valid UTF-8 by Qt's own decoder, or nothing.
std::optional<QStringList> referenceStrictUtf8Lines(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return referenceLines(text);
}

// ICU's UTF-8 converter, which replaces each maximal ill-formed part with U+FFFD.
QStringList referenceLenientUtf8Lines(QByteArrayView bytes)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *conv = ucnv_open("UTF-8", &err);
    ucnv_setToUCallBack(conv, substituteFffd, nullptr, nullptr, nullptr, &err);
    QString text(bytes.size(), Qt::Uninitialized);
    UChar *target = reinterpret_cast<UChar *>(text.data());
    const char *source = bytes.data();
    ucnv_toUnicode(conv, &target, target + text.size(), &source, bytes.data() + bytes.size(), nullptr, true, &err);
    ucnv_close(conv);
    text.truncate(target - reinterpret_cast<UChar *>(text.data()));
    return referenceLines(text);
}

// What Save As writes for this text (lines separated by '\n'). The store holds
// it in chunks cut at `cuts` (a cut between the halves of a pair keeps them
// apart, as an edit there does), and the encoder writes blocks of blockBytes.
QByteArray saved(const QString &text, const QList<int> &cuts = {}, qsizetype blockBytes = 1 << 20)
{
    QByteArray bytes;
    Utf8CrLfEncoder encoder([&bytes](QByteArrayView block) { bytes += block; }, blockBytes);
    TextBuffer store;
    store.setText(text);
    qsizetype from = 0;
    for (const int cut : cuts) {
        encoder.append(store.storeText(from, cut - from));
        from = cut;
    }
    encoder.append(store.storeText(from, text.size() - from));
    encoder.finish();
    return bytes;
}

QByteArray saved(const QStringList &lines)
{
    return saved(lines.join(u'\n'));
}

} // namespace

class tst_TextDecoding : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void encode_data();
    void encode();
    void encodeChunks_data();
    void encodeChunks();
    void roundTrip_data();
    void roundTrip();
    void randomBytes();
    void randomUtf8AgainstReference();
    void legacyPieces_data();
    void legacyPieces();
    void tablesHoldEveryPair_data();
    void tablesHoldEveryPair();
    void legacyTextPastIcuLimit();
    void utf16WhereItLies_data();
    void utf16WhereItLies();
    void utf16Breaks();
};

void tst_TextDecoding::decode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QStringList>("expected");

    const QByteArray utf8 = "utf8:windows-932";
    const QByteArray cp1252 = "cp:windows-1252";
    const QByteArray cp932 = "cp:windows-932";

    // Byte-order marks.
    QTest::newRow("empty file") << QByteArray() << utf8 << QStringList();
    QTest::newRow("utf-8 mark alone") << utf8Mark << cp1252 << QStringList();
    QTest::newRow("utf-16le mark alone") << bytes("\xFF\xFE") << cp1252 << QStringList();
    QTest::newRow("utf-16be mark alone") << bytes("\xFE\xFF") << cp1252 << QStringList();
    QTest::newRow("utf-8 mark, text") << utf8Mark + "a\xC3\xA9" << cp1252 << QStringList{u"aé"_s};
    QTest::newRow("second utf-8 mark is text") << utf8Mark + utf8Mark + "a" << cp1252 << QStringList{u"\uFEFFa"_s};
    QTest::newRow("utf-16le") << bytes("\xFF\xFE" "a\0\x42\x30") << cp1252 << QStringList{u"aあ"_s};
    QTest::newRow("utf-16le odd byte dropped") << bytes("\xFF\xFE" "a\0b") << cp1252 << QStringList{"a"};
    QTest::newRow("utf-16be") << bytes("\xFE\xFF\0a") << cp1252 << QStringList{"a"};
    QTest::newRow("utf-16be pair") << bytes("\xFE\xFF\xD8\x3D\xDE\x00") << cp1252 << QStringList{u"😀"_s};
    QTest::newRow("utf-16le breaks") << bytes("\xFF\xFE" "a\0\r\0\n\0b\0\r\0\n\0") << cp1252
                                     << QStringList{"a", "b", ""};
    QTest::newRow("utf-16 lone surrogates kept") << bytes("\xFF\xFE\x00\xD8" "a\0\x00\xDC") << cp1252
                                                 << QStringList{u16({0xD800, u'a', 0xDC00})};
    // Read as UTF-32 it would be "a"; as UTF-16 the NUL ends the text.
    QTest::newRow("FF FE 00 00 is utf-16le") << bytes("\xFF\xFE\0\0a\0\0\0") << cp1252 << QStringList();
    QTest::newRow("too short for utf-8 mark") << bytes("\xEF\xBB") << cp1252 << QStringList{u"ï»"_s};
    QTest::newRow("too short for utf-16 mark") << bytes("\xFE") << cp1252 << QStringList{u"þ"_s};

    // Without a mark.
    QTest::newRow("cp932") << bytes("\x82\xA0\x93\xFA\x96\x7B\\\xB1") << cp932 << QStringList{u"あ日本\\ｱ"_s};
    QTest::newRow("cp932 unmapped") << bytes("\x80" "a\x85\x40" "b\x82") << cp932
                                    << QStringList{u"\uFFFDa\uFFFDb\uFFFD"_s};
    QTest::newRow("cp932 bad trail byte") << bytes("\x82 x") << cp932 << QStringList{u"\uFFFD x"_s};
    QTest::newRow("windows-1252") << bytes("\x80\x9F\xE9") << cp1252 << QStringList{u"€Ÿé"_s};
    QTest::newRow("euc-jp") << bytes("\xA4\xA2\r\n") << QByteArray("cp:EUC-JP") << QStringList{u"あ"_s, ""};
    QTest::newRow("unknown charset reads as windows-1252") << bytes("\x80") << QByteArray("cp:no-such-charset")
                                                           << QStringList{u"€"_s};
    QTest::newRow("valid utf-8 stays utf-8") << bytes("\xE6\x97\xA5\xE6\x9C\xAC") << utf8 << QStringList{u"日本"_s};
    QTest::newRow("invalid utf-8 falls back") << bytes("a\x82\xA0") << utf8 << QStringList{u"aあ"_s};
    QTest::newRow("invalid after NUL falls back") << bytes("a\0\x82\xA0") << utf8 << QStringList{"a"};
    QTest::newRow("overlong falls back") << bytes("\xC0\xAF") << QByteArray("utf8:windows-1252")
                                         << QStringList{u"À¯"_s};
    QTest::newRow("utf-8 mark wins over fallback") << utf8Mark + "\x82\xA0" << utf8 << QStringList{u"\uFFFD\uFFFD"_s};

}

void tst_TextDecoding::decode()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, encoding);
    QFETCH(QStringList, expected);

    const Decoded lines = decodeEveryWay(input, encodingFromTag(encoding));
    QCOMPARE(linesOf(lines), expected);
    checkInvariants(lines);
}

void tst_TextDecoding::encode_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("no lines") << QStringList() << utf8Mark;
    QTest::newRow("one empty line") << QStringList{""} << utf8Mark;
    QTest::newRow("two empty lines") << QStringList{"", ""} << utf8Mark + "\r\n";
    QTest::newRow("nothing after last") << QStringList{"a", "b"} << utf8Mark + "a\r\nb";
    QTest::newRow("empty last line") << QStringList{"abc", ""} << utf8Mark + "abc\r\n";
    QTest::newRow("sequence lengths") << QStringList{u"é€😀"_s, u16({0xDBFF, 0xDFFF})}
                                      << utf8Mark + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n\xF4\x8F\xBF\xBF";
    QTest::newRow("lone high surrogate at end") << QStringList{u16({u'a', 0xD800})} << utf8Mark + "a\xEF\xBF\xBD";
    QTest::newRow("high surrogate before text") << QStringList{u16({0xD800, u'a'})} << utf8Mark + "\xEF\xBF\xBD" "a";
    QTest::newRow("lone low surrogate") << QStringList{u16({0xDC00})} << utf8Mark + "\xEF\xBF\xBD";
    QTest::newRow("reversed pair") << QStringList{u16({0xDC00, 0xD800})}
                                   << utf8Mark + "\xEF\xBF\xBD\xEF\xBF\xBD";
    QTest::newRow("high surrogate at line end") << QStringList{u16({0xD800}), u16({0xDC00})}
                                                << utf8Mark + "\xEF\xBF\xBD\r\n\xEF\xBF\xBD";
}

void tst_TextDecoding::encode()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, expected);

    QCOMPARE(saved(lines), expected);
}

void tst_TextDecoding::encodeChunks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("cuts");
    QTest::addColumn<QByteArray>("expected");

    const QString pair = u"😀"_s;
    const QByteArray pairUtf8 = "\xF0\x9F\x98\x80";
    const QByteArray fffd = "\xEF\xBF\xBD";
    const QString ascii = u"0123456789abcdefghij"_s;  // longer than a vector of units

    QTest::newRow("nothing") << QString() << QList<int>{} << utf8Mark;
    QTest::newRow("empty chunks") << u"a\n"_s << QList<int>{0, 0, 1, 1, 2, 2} << utf8Mark + "a\r\n";
    QTest::newRow("pair split") << u"a"_s + pair << QList<int>{2} << utf8Mark + "a" + pairUtf8;
    QTest::newRow("pair split around empty chunk") << pair << QList<int>{1, 1} << utf8Mark + pairUtf8;
    QTest::newRow("high at end of last chunk") << u16({u'a', 0xD800}) << QList<int>{1} << utf8Mark + "a" + fffd;
    QTest::newRow("high then text in next chunk") << u16({0xD800, u'\n'}) << QList<int>{1}
                                                   << utf8Mark + fffd + "\r\n";
    QTest::newRow("high then high across chunks") << u16({0xD800, 0xD800, 0xDC00}) << QList<int>{1, 2}
                                                   << utf8Mark + fffd + "\xF0\x90\x80\x80";
    QTest::newRow("lone low opens chunk") << u16({u'a', 0xDC00}) << QList<int>{1} << utf8Mark + "a" + fffd;
    QTest::newRow("LF at chunk edges") << u"\na\n"_s << QList<int>{1, 2} << utf8Mark + "\r\na\r\n";
    QTest::newRow("long ascii with LF and marks") << ascii + u"\n"_s + ascii + u"é日"_s + pair + ascii
                                                  << QList<int>{17}
                                                  << utf8Mark + ascii.toLatin1() + "\r\n" + ascii.toLatin1()
                                                         + "\xC3\xA9\xE6\x97\xA5" + pairUtf8 + ascii.toLatin1();
}

// Also every single cut of the text, which must not change the bytes.
void tst_TextDecoding::encodeChunks()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, cuts);
    QFETCH(QByteArray, expected);

    QCOMPARE(saved(text, cuts), expected);
    for (int cut = 0; cut <= text.size(); ++cut) {
        QCOMPARE(saved(text, {cut}), expected);
        // Blocks of a few bytes cut the text anywhere a big save's blocks could.
        for (const qsizetype blockBytes : {4, 5, 7, 17})
            QCOMPARE(saved(text, {cut}, blockBytes), expected);
    }
}

void tst_TextDecoding::roundTrip_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");

    const auto same = [](const char *name, const QStringList &lines) { QTest::newRow(name) << lines << lines; };
    same("no-break space", {u"a\u00A0b"_s});
    same("line and paragraph separators", {u"a\u2028b\u2029c"_s});
    same("next line control", {u"a\u0085b"_s});
    same("byte-order mark inside lines", {u"\uFEFFa"_s, u"b\uFEFF"_s});
    same("tabs", {"\ta\t", "\t"});
    same("emoji", {u"😀👍🏽"_s, u"👨‍👩‍👧"_s});
    same("empty lines around", {"", "a", ""});
    same("three empty lines", {"", "", ""});
    same("1 MB line", {QString(1 << 20, u'x') + u"日本"_s, "end"});
    QTest::newRow("lone surrogates become U+FFFD")
        << QStringList{u16({0xD800, u'a', 0xDC00}), u16({0xDBFF})}
        << QStringList{u"\uFFFDa\uFFFD"_s, u"\uFFFD"_s};
}

void tst_TextDecoding::roundTrip()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);

    // Whatever the default encoding, the mark decides.
    const Decoded back = decodeEveryWay(saved(lines), DefaultEncoding::codepage("windows-1252"));
    QCOMPARE(linesOf(back), expected);
    QCOMPARE(decodeEveryWay(saved(lines), DefaultEncoding::codepage("EUC-JP")), back);
}

// Random bytes, with and without marks, under several default encodings:
// no crash, well-formed lines, and saving then loading gives the same lines.
void tst_TextDecoding::randomBytes()
{
    const DefaultEncoding encodings[] = {
        DefaultEncoding::utf8WithFallback("windows-932"), DefaultEncoding::codepage("windows-1252"),
        DefaultEncoding::codepage("EUC-JP"), DefaultEncoding::codepage("GB18030"),
        DefaultEncoding::codepage("ISO-2022-JP"),
    };
    const QByteArray prefixes[] = {{}, utf8Mark, bytes("\xFF\xFE"), bytes("\xFE\xFF")};
    // Bytes that matter to the decoders, drawn more often than the rest.
    const char interesting[] = "\r\n\0\x80\xBF\xC0\xC3\xE3\xED\xF0\xF4\xFF\x1B$B(";

    QRandomGenerator random(20240611);
    for (int round = 0; round < 4000; ++round) {
        QByteArray input = prefixes[random.bounded(4)];
        const int length = random.bounded(random.bounded(8) == 0 ? 2000 : 40);
        for (int i = 0; i < length; ++i) {
            input += random.bounded(3) == 0 ? interesting[random.bounded(int(sizeof interesting) - 1)]
                                            : char(random.bounded(256));
        }
        const DefaultEncoding &encoding = encodings[random.bounded(int(std::size(encodings)))];

        const Decoded lines = decodeEveryWay(input, encoding);
        checkInvariants(lines);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable("input: " + input.toHex(' ')));

        // A text of at most two empty lines saves as the bare mark or one CR LF,
        // which reads back as fewer lines.
        const bool onlyShortBreaks = lines.text.isEmpty() || lines.text == u"\n"_s;
        if (lines.text.isValidUtf16() && !onlyShortBreaks)
            QCOMPARE(decodeEveryWay(saved(lines.text), encoding), lines);
    }
}

// Random mixes of ASCII runs, breaks, NULs, characters of every length and
// stray bytes, with and without a mark, against the plain reference.
void tst_TextDecoding::randomUtf8AgainstReference()
{
    const DefaultEncoding fallback = DefaultEncoding::utf8WithFallback("windows-932");
    const DefaultEncoding legacy = DefaultEncoding::codepage("windows-932");
    const QByteArray pieces[] = {
        "a", "0123456789abcdefghijklmnop", "\r", "\n", "\r\n", bytes("\0"), "\xC3\xA9", "\xE3\x81\x82",
        "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE3\x81", "\x80",
        "\xFF", "\xF4\x8F\xBF\xBF",
    };
    const int validPieces = 10;  // the first ones

    QRandomGenerator random(20240612);
    for (int round = 0; round < 3000; ++round) {
        const bool mostlyValid = random.bounded(4) != 0;
        QByteArray input = random.bounded(2) == 0 ? utf8Mark : QByteArray();
        const int count = random.bounded(random.bounded(8) == 0 ? 300 : 12);
        for (int i = 0; i < count; ++i) {
            const int kind = random.bounded(mostlyValid && random.bounded(50) != 0 ? validPieces
                                                                                   : int(std::size(pieces)));
            input += pieces[kind];
        }
        const bool marked = input.startsWith(utf8Mark);  // a mark may also come from the pieces
        const QByteArrayView rest = QByteArrayView(input).sliced(marked ? 3 : 0);
        const std::optional<QStringList> strict = referenceStrictUtf8Lines(rest);
        const DefaultEncoding &encoding = marked ? legacy : fallback;
        const QStringList expected = marked ? referenceLenientUtf8Lines(rest)
                                   : strict ? *strict
                                            : linesOf(decodeEveryWay(input, legacy));

        const Decoded lines = decodeEveryWay(input, encoding);
        if (linesOf(lines) != expected)
            QFAIL(qPrintable("input: " + input.toHex(' ')));
    }
}

void tst_TextDecoding::legacyPieces_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("cp932 characters and breaks") << QByteArray("windows-932")
                                                 << bytes("\x82\xA0\x93\xFA\r\n\x96\x7B\r\r\n\xB1\n\n\x82\xA0\r\n");
    QTest::newRow("cp932 cut at the end") << QByteArray("windows-932") << bytes("a\x82\xA0\x82");
    QTest::newRow("cp932 NUL") << QByteArray("windows-932") << bytes("\x82\xA0\r\n\0\x82\xA0");
    // Four bytes to one character, some of them outside the BMP: a surrogate pair.
    QTest::newRow("gb18030 pairs") << QByteArray("GB18030") << bytes("\x95\x32\x82\x36\x81\x30\x81\x30" "a\x95\x32\x82\x36");
    // The converter's state, switched by escapes, lasts across pieces.
    QTest::newRow("iso-2022-jp escapes") << QByteArray("ISO-2022-JP")
                                         << bytes("\x1B$B\x30\x42\x30\x43\x1B(Ba\r\n\x1B$B\x24\x22\x1B(B");
    QTest::newRow("euc-jp three bytes") << QByteArray("EUC-JP") << bytes("\x8F\xB0\xA1\xA4\xA2\r\n");

    const QByteArray charsets[] = {"windows-932",  "windows-936",  "windows-949",  "windows-950",  "windows-874",
                                   "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
                                   "windows-1255", "windows-1256", "windows-1257", "windows-1258", "ISO-8859-2",
                                   "GB18030",      "ISO-2022-JP",  "EUC-JP"};
    const char interesting[] = "\r\n\0\x1B$B(\x81\x82\x8F\x95\xA0\xA1\xA4\xC9\xE0\xF9\xFE\xFF\x30\x1A\x1C\x7F";
    QRandomGenerator random(20240613);
    for (const QByteArray &charset : charsets) {
        QByteArray input;
        for (int i = 0; i < 3000; ++i) {
            input += random.bounded(2) == 0 ? interesting[random.bounded(int(sizeof interesting) - 1)]
                                            : char(random.bounded(256));
        }
        // NUL ends the text; a few, late, leave most of it to compare.
        for (qsizetype i = 0; i < 2900; ++i) {
            if (input[i] == 0)
                input[i] = 'z';
        }
        QTest::addRow("random %s", charset.constData()) << charset << input;
    }
    // Text as it comes: words of pairs (first bytes in runs of every length,
    // now and then a second byte ICU does not take) between ASCII words,
    // lines longer and shorter than what the decoder takes at once.
    for (const QByteArray &charset : {QByteArray("windows-932"), QByteArray("windows-936"), QByteArray("windows-949"),
                                      QByteArray("windows-950"), QByteArray("windows-874"), QByteArray("windows-1252")}) {
        const char *const breaks[] = {"\r\n", "\r", "\n"};
        QByteArray input;
        while (input.size() < 20000) {
            for (int pairs = random.bounded(1, 6); pairs > 0; --pairs) {
                input += char(0x81 + random.bounded(0x7E));
                input += random.bounded(40) == 0 ? char(random.bounded(0x40)) : char(0x40 + random.bounded(0xC0));
            }
            input += random.bounded(2) == 0 ? " word " : " 1234 ";
            if (random.bounded(30) == 0)
                input += QByteArray(random.bounded(100), 'x');
            if (random.bounded(8) == 0)
                input += breaks[random.bounded(3)];
        }
        input.replace('\0', '0');
        QTest::addRow("words %s", charset.constData()) << charset << input;
    }
}

// Pieces of any size give the text of one call: characters and breaks cut
// between pieces are carried across.
void tst_TextDecoding::legacyPieces()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, input);

    const QStringList expected = referenceLegacyLines(input, charset.constData());
    for (const qsizetype piece : {1, 2, 3, 4, 5, 7, 16, 1000, 1 << 16}) {
        const Decoded lines = decoded(LegacyTextDecoder(charset, piece).decode(input));
        checkInvariants(lines);
        QVERIFY2(linesOf(lines) == expected, qPrintable(u"pieces of %1"_s.arg(piece)));
        // Written over the bytes as they are read, the text moves them on whenever it catches up.
        const Decoded inPlace = decoded(LegacyTextDecoder(charset, piece).decode(QByteArray(QByteArray(16, '#') + input), 16, 16));
        QVERIFY2(inPlace == lines, qPrintable(u"pieces of %1, where they lie"_s.arg(piece)));
    }
}

void tst_TextDecoding::tablesHoldEveryPair_data()
{
    QTest::addColumn<QByteArray>("charset");
    for (const char *charset : {"windows-932", "windows-936", "windows-949", "windows-950", "windows-874",
                                "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
                                "windows-1255", "windows-1256", "windows-1257", "windows-1258", "ISO-8859-7"})
        QTest::newRow(charset) << QByteArray(charset);
}

// The code pages that go through a table decode every byte and every pair of
// bytes as ICU does, first bytes of pairs cut by a line break included.
void tst_TextDecoding::tablesHoldEveryPair()
{
    QFETCH(QByteArray, charset);

    QVERIFY(CodePageTable::forCharset(charset) != nullptr);
    // A LF is the second byte of no pair: each pair is read from a fresh start.
    std::string input;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second)
            input += {char(first), char(second), '\n'};
    }
    std::replace(input.begin(), input.end(), '\0', '0');  // a NUL would end the text
    const QByteArrayView bytes(input.data(), qsizetype(input.size()));
    const QStringList expected = referenceLegacyLines(bytes, charset.constData());
    const Decoded lines = decoded(LegacyTextDecoder(charset).decode(bytes));
    checkInvariants(lines);
    const QStringList got = linesOf(lines);
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (got[i] != expected[i])
            QFAIL(qPrintable(u"line %1: %2, ICU %3"_s.arg(i).arg(got[i], expected[i])));
    }
}

// A file that gives more UTF-16 units than ICU converts in one call: it once
// loaded as nothing at all. The input's pages go as they are converted.
void tst_TextDecoding::legacyTextPastIcuLimit()
{
    constexpr qsizetype icuLimit = 0x3FFFFFFF;
    const QByteArray line("0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcde\r\n");
    const qsizetype lineCount = icuLimit / (line.size() - 1) + 2;
    // Not UTF-8 from its first bytes on: read as CP932. Built in place, as
    // temporaries of this size would double the test's memory.
    QByteArray input(2 + lineCount * line.size() + 2, Qt::Uninitialized);
    std::memcpy(input.data(), "\x82\xA0", 2);
    for (qsizetype i = 0; i < lineCount; ++i)
        std::memcpy(input.data() + 2 + i * line.size(), line.constData(), size_t(line.size()));
    std::memcpy(input.data() + input.size() - 2, "\x82\xA2", 2);
    const qsizetype expectedUnits = input.size() - 2 - lineCount;  // two CP932 characters of two bytes, CR LF as one

    const TextBuffer lines = decodeOwnedText(std::move(input), 0, DefaultEncoding::utf8WithFallback("windows-932"));
    QCOMPARE(lines.lineCount(), lineCount + 1);
    QCOMPARE(lines.length(), expectedUnits);
    QVERIFY(lines.length() > icuLimit);
    QCOMPARE(lines.lineText(0), u"あ"_s + QString::fromLatin1(line.chopped(2)));
    QCOMPARE(lines.lineText(lineCount / 2), QString::fromLatin1(line.chopped(2)));
    QCOMPARE(lines.lineText(lineCount), u"い"_s);
}

void tst_TextDecoding::utf16WhereItLies_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bigEndian");

    QString mixed;
    for (int i = 0; i < 30000; ++i)
        mixed += u"line の 😀\r\n"_s;
    // Three bytes of UTF-8 for two of UTF-16: the text catches up with the
    // bytes still to be read and moves to a store of its own on the way.
    const QString kana(200000, QChar(u'あ'));
    QTest::newRow("mixed lines, le") << mixed << false;
    QTest::newRow("mixed lines, be") << mixed << true;
    QTest::newRow("kana, le") << kana + u"\r\nend"_s << false;
    QTest::newRow("kana, be") << kana << true;
}

// A big UTF-16 file converted where it lies, in many pieces, reads as its
// copy does.
void tst_TextDecoding::utf16WhereItLies()
{
    QFETCH(QString, text);
    QFETCH(bool, bigEndian);

    QByteArray file = bigEndian ? bytes("\xFE\xFF") : bytes("\xFF\xFE");
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        const char high = char(unit >> 8), low = char(unit & 0xFF);
        file.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    const DefaultEncoding encoding = DefaultEncoding::utf8WithFallback("windows-932");
    const Decoded expected = decoded(decodeText(file, encoding));
    constexpr qsizetype room = 200000;  // half of it more than a piece needs, to start where it lies
    QByteArray owned = QByteArray(room, '#') + file;
    QCOMPARE(decoded(decodeOwnedText(std::move(owned), room, encoding)), expected);
    QCOMPARE(linesOf(expected).size(), text.count(u"\r\n"_s) + 1);
}

// UTF-16 of every kind of break, where lines are converted many units at a
// time: CRs alone and in CR LF, next to each other and at the edges of what
// is taken at once, among surrogate pairs, against the plain reference.
void tst_TextDecoding::utf16Breaks()
{
    const QString pieces[] = {u"a"_s, u"quick brown fox "_s, u"日本語"_s, u"\r"_s, u"\n"_s, u"\r\n"_s, u"😀"_s, u"é"_s};
    const DefaultEncoding encoding = DefaultEncoding::utf8WithFallback("windows-932");
    QRandomGenerator random(20270102);
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int count = random.bounded(400);
        for (int i = 0; i < count; ++i)
            text += pieces[random.bounded(random.bounded(4) == 0 ? int(std::size(pieces)) : 6)];
        if (random.bounded(10) == 0)
            text += QChar(0) + u"after the end"_s;
        const bool bigEndian = random.bounded(2) == 1;
        QByteArray file = bigEndian ? bytes("\xFE\xFF") : bytes("\xFF\xFE");
        for (const QChar c : std::as_const(text)) {
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
            file.append(bigEndian ? high : low).append(bigEndian ? low : high);
        }
        const Decoded lines = decodeEveryWay(file, encoding);
        checkInvariants(lines);
        if (linesOf(lines) != referenceLines(text))
            QFAIL(qPrintable(u"text: "_s + text.toHtmlEscaped().replace(u'\r', u"<CR>"_s).replace(u'\n', u"<LF>"_s)));
    }
}

QTEST_GUILESS_MAIN(tst_TextDecoding)
#include "tst_TextDecoding.moc"
