/*
 * Converts settings numbers from and to text. textToInteger skips leading spaces and picks hex or
 * decimal by the prefix; both parsers give up at the first character that is not a digit, so "12 "
 * with a trailing space is refused.
 */
#include "IniInteger.h"

namespace {

int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

std::optional<qint32> hexToInteger(QStringView digits)
{
    // A prefix with nothing after it, such as "$", is not taken as zero.
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : digits) {
        const int digit = hexDigitValue(c.unicode());
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + quint64(digit);
        // Checked per digit, so any number of leading zeros is fine and the
        // accumulator never overflows.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    // FFFFFFFF becomes -1 and 80000000 becomes -2147483648.
    return qint32(quint32(value));
}

std::optional<qint32> decimalToInteger(QStringView text)
{
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    // Checking after each digit keeps value far inside qint64.
    const qint64 limit = negative ? qint64(2147483648) : qint64(2147483647);
    qint64 value = 0;
    for (const QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return qint32(negative ? -value : value);
}

} // namespace

std::optional<qint32> textToInteger(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start] == u' ')
        ++start;
    text = text.mid(start);
    if (text.isEmpty())
        return std::nullopt;
    // Tested before the decimal parser sees the text, which would stop at the "x"; "0x1F" passes
    // on "1F" and gives 31.
    if (text.startsWith(u"0x") || text.startsWith(u"0X"))
        return hexToInteger(text.mid(2));
    if (text.front() == u'$' || text.front() == u'x' || text.front() == u'X')
        return hexToInteger(text.mid(1));
    return decimalToInteger(text);
}

QString integerToText(qint32 value)
{
    return QString::number(value);
}
