/*
 * Table-driven checks of turning settings text into a 32-bit integer and back. Each _data method
 * declares columns and fills rows; Qt Test then runs the test of the same name once per row, and
 * QFETCH picks the columns up by name, so names and types must match. Rejected text is expected as
 * an empty optional, which keeps it distinct from a parsed 0.
 */
#include "IniInteger.h"

#include <QTest>

#include <limits>

class tst_IniInteger : public QObject
{
    Q_OBJECT

private slots:
    void textToInteger_data();
    void textToInteger();
    void integerToText_data();
    void integerToText();
};

void tst_IniInteger::textToInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint32>("value");

    const auto ok = [](const char *name, const QString &text, qint32 value) {
        QTest::newRow(name) << text << true << value;
    };
    // The 0 only fills the value column; textToInteger() does not compare it when valid is false.
    const auto bad = [](const char *name, const QString &text) {
        QTest::newRow(name) << text << false << 0;
    };

    ok("decimal", "42", 42);
    ok("zero", "0", 0);
    ok("leading spaces", "   15", 15);
    ok("plus", "+7", 7);
    ok("minus", "-5", -5);
    ok("leading zeros", "007", 7);
    ok("max", "2147483647", std::numeric_limits<qint32>::max());
    ok("min", "-2147483648", std::numeric_limits<qint32>::min());
    ok("0x", "0x20", 32);
    ok("0X", "0X20", 32);
    ok("dollar", "$20", 32);
    ok("x", "x20", 32);
    ok("X", "X20", 32);
    ok("hex mixed case", "$aBcD", 0xABCD);
    // Hex digits give the bit pattern of the 32-bit result, so $FFFFFFFF is -1 and $80000000 is
    // the minimum, while the decimal 2147483648 is expected to be rejected.
    ok("hex all ones", "$FFFFFFFF", -1);
    ok("hex sign bit", "$80000000", std::numeric_limits<qint32>::min());
    ok("hex max", "0x7FFFFFFF", std::numeric_limits<qint32>::max());
    ok("hex many leading zeros", "$000000001", 1);
    // Hex is limited by value, not by digit count: 5000 zeros and an F still give 15, but
    // $100000000 needs 33 bits and is refused.
    ok("hex huge zero run", "0x" + QString(5000, u'0') + "F", 15);
    ok("spaces before hex", "  $10", 16);

    bad("empty", "");
    bad("spaces only", "   ");
    bad("letters", "abc");
    bad("unit suffix", "12px");
    bad("trailing space", "1 ");
    bad("leading tab", "\t1");
    bad("space after sign", "- 5");
    bad("sign alone", "-");
    bad("two signs", "+-1");
    bad("minus before hex", "-$10");
    bad("plus before hex", "+$10");
    bad("minus before 0x", "-0x10");
    bad("prefix without digits", "0x");
    bad("dollar alone", "$");
    bad("double prefix", "00x1");
    bad("bad hex digit", "$1G");
    bad("hex with spaces", "$ 1");
    bad("above max", "2147483648");
    bad("below min", "-2147483649");
    bad("very long decimal", QString(5000, u'9'));
    bad("hex above 32 bits", "$100000000");
    bad("very long hex", "$" + QString(5000, u'F'));
    bad("fullwidth digits", QStringLiteral("１２"));
    bad("decimal point", "1.5");
}

void tst_IniInteger::textToInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint32, value);

    // The leading :: is needed because the plain name would find this class's own slot, which
    // takes no arguments.
    const std::optional<qint32> result = ::textToInteger(text);
    QCOMPARE(result.has_value(), valid);
    if (valid)
        QCOMPARE(*result, value);
}

void tst_IniInteger::integerToText_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0 << "0";
    QTest::newRow("positive") << 1234 << "1234";
    QTest::newRow("negative") << -56 << "-56";
    QTest::newRow("max") << std::numeric_limits<qint32>::max() << "2147483647";
    QTest::newRow("min") << std::numeric_limits<qint32>::min() << "-2147483648";
}

void tst_IniInteger::integerToText()
{
    QFETCH(qint32, value);
    QFETCH(QString, text);

    QCOMPARE(::integerToText(value), text);
    // The round trip includes the minimum, whose magnitude does not fit in a qint32.
    QCOMPARE(::textToInteger(::integerToText(value)), std::optional<qint32>(value));
}

QTEST_GUILESS_MAIN(tst_IniInteger)
#include "tst_IniInteger.moc"
