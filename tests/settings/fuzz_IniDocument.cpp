// libFuzzer entry for the settings file. The input is a section, a key and a
// value, each ended by a NUL, then the file's bytes; the first byte of all
// picks UTF-8 as it is, or the bytes as UTF-16LE or UTF-16BE behind their mark.
// The value written must read back, writing it again must change nothing, and
// every line but the one written must keep its bytes.
#include "IniDocument.h"

#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The file's text units after its mark: bytes for UTF-8, code units for UTF-16.
QList<char16_t> unitsOf(QByteArrayView bytes, int encoding)
{
    QList<char16_t> units;
    if (encoding == 0) {
        for (const char c : bytes)
            units.append(char16_t(uchar(c)));
        return units;
    }
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
        const uchar first = uchar(bytes[i]);
        const uchar second = uchar(bytes[i + 1]);
        units.append(encoding == 1 ? char16_t(first | second << 8) : char16_t(second | first << 8));
    }
    return units;
}

bool isBreak(char16_t unit)
{
    return unit == u'\r' || unit == u'\n';
}

// What changed between the two texts lies inside one line, after its "=", or
// is an insertion between lines that stay as they were.
void checkOnlyOneLineChanged(const QList<char16_t> &before, const QList<char16_t> &after)
{
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const qsizetype changedEnd = before.size() - suffix;
    if (prefix == changedEnd)
        return;
    for (qsizetype i = prefix; i < changedEnd; ++i)
        check(!isBreak(before[i]));
    qsizetype lineStart = prefix;
    while (lineStart > 0 && !isBreak(before[lineStart - 1]))
        --lineStart;
    bool equals = false;
    for (qsizetype i = lineStart; i < prefix && !equals; ++i)
        equals = before[i] == u'=';
    check(equals);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    QByteArrayView rest(data + 1, qsizetype(size - 1));
    QString fields[3];
    for (QString &field : fields) {
        const qsizetype end = rest.indexOf('\0');
        if (end < 0)
            return 0;
        field = QString::fromUtf8(rest.first(end));
        rest = rest.sliced(end + 1);
    }
    const QString &section = fields[0];
    const QString &key = fields[1];
    const QString &value = fields[2];

    static const char *const marks[] = {"", "\xFF\xFE", "\xFE\xFF"};
    const QByteArray file = marks[data[0] % 3] + rest.toByteArray();
    // 0: UTF-8, 1: UTF-16LE, 2: UTF-16BE, as the document reads it.
    const int encoding = file.startsWith("\xEF\xBB\xBF") ? 0 : file.startsWith("\xFF\xFE") ? 1
                       : file.startsWith("\xFE\xFF") ? 2 : 0;

    const IniDocument document(file);
    (void)document.value(section, key, 2047);
    if (!IniDocument::isValidSection(section) || !IniDocument::isValidKey(key))
        return 0;

    const QByteArray written = document.withValue(section, key, value);
    const IniDocument reread(written);
    QString expected = value;
    expected.replace(u'\r', u' ').replace(u'\n', u' ');
    check(reread.value(section, key, value.size() + 1) == expected);
    check(reread.withValue(section, key, value) == written);

    // A UTF-8 mark is text to the check, a UTF-16 mark and a last odd byte are not.
    if (encoding != 0) {
        check(written.startsWith(file.first(2)));
        check(written.size() % 2 == file.size() % 2);
        if (file.size() % 2 != 0)
            check(written.back() == file.back());
    }
    checkOnlyOneLineChanged(unitsOf(file, encoding), unitsOf(written, encoding));
    return 0;
}
