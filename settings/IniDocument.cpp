/*
 * Looks up and edits entries straight in the text of an INI file, without building a tree of
 * sections. One scan, locate, serves both reading and writing: it returns offsets counted in units
 * (bytes for UTF-8, char16_t for UTF-16) from behind the byte order mark. For a read, the text
 * between those offsets is trimmed, decoded and cut to the wanted length. For an edit, they are
 * turned into byte offsets, and the new piece is spliced between two stretches of the original
 * bytes. The document itself stays as it was; the edited bytes are returned as a new array.
 */
#include "IniDocument.h"

#include "ByteOrderMark.h"

#include <QStringBuilder>
#include <QtEndian>

#include <algorithm>

namespace {

// What one scan found. insertAt has a meaning only when sectionFound is set; afterEquals,
// valueStart and lineEnd only when keyFound is set.
struct Location
{
    bool sectionFound = false;
    bool keyFound = false;
    qsizetype insertAt = 0;         // where a new entry of the section goes
    bool insertNeedsBreak = false;  // the line before insertAt is the last and has no break
    qsizetype afterEquals = 0;      // of the entry found
    qsizetype valueStart = 0;       // after the blanks that follow "="
    qsizetype lineEnd = 0;
    qsizetype breakStart = -1;      // the file's first line break
    qsizetype breakEnd = -1;
};

template <typename Unit>
bool isBlank(Unit u)
{
    return u == ' ' || u == '\t';
}

char16_t asciiLower(char16_t u)
{
    return (u >= 'A' && u <= 'Z') ? char16_t(u + ('a' - 'A')) : u;
}

QString decode(const unsigned char *p, qsizetype length)
{
    return decodeUtf8Exactly(QByteArrayView(p, length));
}

QString decode(const char16_t *p, qsizetype length)
{
    return QString(reinterpret_cast<const QChar *>(p), length);
}

template <typename Unit>
bool isAscii(const Unit *p, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (p[i] >= 0x80)
            return false;
    }
    return true;
}

// Lengths may be compared at once only when both sides are ASCII. Otherwise one character can take
// a different number of units on each side, so the name is decoded first.
template <typename Unit>
bool sameName(const Unit *p, qsizetype length, QStringView name)
{
    // Most names are ASCII; compare those without decoding.
    if (isAscii(p, length) && isAscii(reinterpret_cast<const char16_t *>(name.data()), name.size())) {
        if (length != name.size())
            return false;
        for (qsizetype i = 0; i < length; ++i) {
            if (asciiLower(p[i]) != asciiLower(name[i].unicode()))
                return false;
        }
        return true;
    }
    return decode(p, length).compare(name, Qt::CaseInsensitive) == 0;
}

template <typename Unit>
qsizetype findLineEnd(const Unit *d, qsizetype from, qsizetype n)
{
    for (qsizetype i = from; i < n; ++i) {
        if (d[i] == '\n' || d[i] == '\r')
            return i;
    }
    return n;
}

// Goes through the text a line at a time until the key turns up or the next header ends the
// section. It is a template so that UTF-8 bytes and UTF-16 units follow the same rules.
template <typename Unit>
Location locate(const Unit *d, qsizetype n, QStringView section, QStringView key)
{
    Location loc;
    bool inSection = false;
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype start = pos;
        const qsizetype end = findLineEnd(d, pos, n);
        qsizetype next = end;
        if (end < n) {
            // CR LF counts as one break: in "a\r\nb" end is 1 and next is 3, while in "a\nb" next
            // is 2. Counting it as two would leave an edit able to land between CR and LF.
            next = (d[end] == '\r' && end + 1 < n && d[end + 1] == '\n') ? end + 2 : end + 1;
            if (loc.breakStart < 0) {
                loc.breakStart = end;
                loc.breakEnd = next;
            }
        }
        pos = next;

        qsizetype i = start;
        while (i < end && isBlank(d[i]))
            ++i;
        if (i == end)
            continue;
        if (d[i] == '[') {
            // Any header after the wanted section stops the scan, even one with the same name, so
            // entries of a later duplicate section are not seen.
            if (inSection)
                break;
            qsizetype nameStart = i + 1;
            qsizetype nameEnd = nameStart;
            while (nameEnd < end && d[nameEnd] != ']')
                ++nameEnd;
            while (nameStart < nameEnd && isBlank(d[nameStart]))
                ++nameStart;
            while (nameEnd > nameStart && isBlank(d[nameEnd - 1]))
                --nameEnd;
            if (sameName(d + nameStart, nameEnd - nameStart, section)) {
                inSection = true;
                loc.sectionFound = true;
                loc.insertAt = next;
                loc.insertNeedsBreak = next == end;
            }
            continue;
        }
        if (!inSection || d[i] == ';' || d[i] == '#')
            continue;
        qsizetype equals = i;
        while (equals < end && d[equals] != '=')
            ++equals;
        if (equals == end)
            continue;
        qsizetype keyEnd = equals;
        while (keyEnd > i && isBlank(d[keyEnd - 1]))
            --keyEnd;
        if (keyEnd == i)
            continue;
        // Moves on with each entry but not with blank lines or comments, so a new entry lands
        // right after the last one. For "[A]\nx=1\n\n[B]" and a missing key, insertAt ends at 8,
        // before the blank line.
        loc.insertAt = next;
        loc.insertNeedsBreak = next == end;
        if (sameName(d + i, keyEnd - i, key)) {
            loc.keyFound = true;
            loc.afterEquals = equals + 1;
            loc.valueStart = loc.afterEquals;
            while (loc.valueStart < end && isBlank(d[loc.valueStart]))
                ++loc.valueStart;
            loc.lineEnd = end;
            break;
        }
    }
    return loc;
}

template <typename Unit>
QString valueText(const Unit *d, const Location &loc, qsizetype maxLength)
{
    qsizetype start = loc.valueStart;
    qsizetype end = loc.lineEnd;
    while (end > start && isBlank(d[end - 1]))
        --end;
    // The length check keeps a lone quote from being taken for both ends. A value of "" becomes
    // empty, and in " a " the inner blanks survive because trimming came first.
    if (end - start >= 2 && d[start] == d[end - 1] && (d[start] == '"' || d[start] == '\'')) {
        ++start;
        --end;
    }
    // Decode only what can reach the result: a UTF-8 byte never yields more
    // than one UTF-16 unit and a cut sequence costs at most one.
    const qsizetype wanted = sizeof(Unit) == 1 ? maxLength * 3 + 8 : maxLength + 1;
    QString text = decode(d + start, std::min(end - start, wanted));
    if (text.size() > maxLength) {
        text.truncate(maxLength);
        // With a limit of 1, a character stored as a surrogate pair is dropped whole and the
        // result is empty.
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

template <typename Unit>
bool endsWithBreak(const Unit *d, qsizetype n)
{
    return n > 0 && (d[n - 1] == '\n' || d[n - 1] == '\r');
}

// Stored so that reading gives the same text back: one entry stays one line,
// and blanks or quotes at the ends survive the trimming.
QString storedValue(QStringView value)
{
    QString text = value.toString();
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    if (text.isEmpty())
        return text;
    const QChar first = text.front();
    const QChar last = text.back();
    const bool blankEnds = first == u' ' || first == u'\t' || last == u' ' || last == u'\t';
    const bool quoted = text.size() >= 2 && first == last && (first == u'"' || first == u'\'');
    // valueText removes exactly one pair of quotes, so the added pair shields what is inside: 'x'
    // is stored as "'x'" and read back as 'x'.
    if (blankEnds || quoted)
        return u'"' + text + u'"';
    return text;
}

} // namespace

IniDocument::IniDocument(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
    const DetectedMark mark = detectByteOrderMark(m_bytes);
    m_markSize = mark.size;
    // Any other mark leaves the encoding at UTF-8 and is only skipped by its size.
    if (mark.mark == ByteOrderMark::Utf16Le || mark.mark == ByteOrderMark::Utf16Be) {
        m_encoding = mark.mark == ByteOrderMark::Utf16Le ? Encoding::Utf16Le : Encoding::Utf16Be;
        // byteOffset relies on this text having one unit for every two bytes behind the mark;
        // otherwise edits would be spliced in at the wrong place.
        m_utf16 = decodeUtf16(QByteArrayView(m_bytes).sliced(m_markSize), mark.mark == ByteOrderMark::Utf16Be);
    }
}

// nullopt means that there is no such entry; an entry with nothing after its "=" gives an empty
// string instead.
std::optional<QString> IniDocument::value(QStringView section, QStringView key, qsizetype maxLength) const
{
    if (m_encoding == Encoding::Utf8) {
        const auto *d = reinterpret_cast<const unsigned char *>(m_bytes.constData()) + m_markSize;
        const Location loc = locate(d, m_bytes.size() - m_markSize, section, key);
        if (!loc.keyFound)
            return std::nullopt;
        return valueText(d, loc, maxLength);
    }
    const auto *d = reinterpret_cast<const char16_t *>(m_utf16.constData());
    const Location loc = locate(d, m_utf16.size(), section, key);
    if (!loc.keyFound)
        return std::nullopt;
    return valueText(d, loc, maxLength);
}

// Names of a new entry are written as given, so they must already satisfy isValidSection and
// isValidKey.
QByteArray IniDocument::withValue(QStringView section, QStringView key, QStringView value) const
{
    Location loc;
    qsizetype units = 0;
    bool brokenLastLine = false;
    QString lineBreak = QStringLiteral("\r\n");
    if (m_encoding == Encoding::Utf8) {
        const auto *d = reinterpret_cast<const unsigned char *>(m_bytes.constData()) + m_markSize;
        units = m_bytes.size() - m_markSize;
        loc = locate(d, units, section, key);
        brokenLastLine = units > 0 && !endsWithBreak(d, units);
        if (loc.breakStart >= 0)
            lineBreak = decode(d + loc.breakStart, loc.breakEnd - loc.breakStart);
    } else {
        const auto *d = reinterpret_cast<const char16_t *>(m_utf16.constData());
        units = m_utf16.size();
        loc = locate(d, units, section, key);
        brokenLastLine = units > 0 && !endsWithBreak(d, units);
        if (loc.breakStart >= 0)
            lineBreak = decode(d + loc.breakStart, loc.breakEnd - loc.breakStart);
    }

    const QString text = storedValue(value);
    qsizetype from = 0;
    qsizetype to = 0;
    QString insert;
    if (loc.keyFound) {
        // An empty value also removes the blanks after "=": "k = old" becomes "k =", whereas the
        // value "x" gives "k = x".
        from = text.isEmpty() ? loc.afterEquals : loc.valueStart;
        to = loc.lineEnd;
        insert = text;
    } else if (loc.sectionFound) {
        from = to = loc.insertAt;
        // The section's last line may end the file without a break. "[A]" then becomes "[A]", a
        // break, "k=v" and a break; without the first one the entry would run into the header's
        // line.
        if (loc.insertNeedsBreak)
            insert += lineBreak;
        insert += key % u'=' % text % lineBreak;
    } else {
        from = to = units;
        // Likewise, a file ending in "a=1" gets a break first so that the header starts its own
        // line. An empty file gets none.
        if (brokenLastLine)
            insert += lineBreak;
        insert += u'[' % section % u']' % lineBreak % key % u'=' % text % lineBreak;
    }

    // From here on positions are bytes with the mark included, so the first stretch copied carries
    // the mark along.
    const qsizetype fromByte = byteOffset(from);
    const qsizetype toByte = byteOffset(to);
    const QByteArray encoded = encode(insert);
    QByteArray result;
    result.reserve(m_bytes.size() - (toByte - fromByte) + encoded.size());
    result.append(QByteArrayView(m_bytes).first(fromByte));
    result.append(encoded);
    result.append(QByteArrayView(m_bytes).sliced(toByte));
    return result;
}

// Mirrors how locate reads a header: the name ends at the first "]" and loses the blanks around
// it, so a name that breaks these rules would not match itself.
bool IniDocument::isValidSection(QStringView section)
{
    return !section.isEmpty() && !isBlank(section.front()) && !isBlank(section.back())
        && !section.contains(u']') && !section.contains(u'\r') && !section.contains(u'\n');
}

// Mirrors how locate reads an entry: the key ends at the first "=", is trimmed, and a line
// starting with "[", ";" or "#" is not taken as an entry at all.
bool IniDocument::isValidKey(QStringView key)
{
    return !key.isEmpty() && !isBlank(key.front()) && !isBlank(key.back())
        && key.front() != u'[' && key.front() != u';' && key.front() != u'#'
        && !key.contains(u'=') && !key.contains(u'\r') && !key.contains(u'\n');
}

QByteArray IniDocument::encode(QStringView text) const
{
    if (m_encoding == Encoding::Utf8)
        return text.toUtf8();
    // An empty value's view may have no data at all, which memcpy must not get.
    if (text.isEmpty())
        return QByteArray();
    // Two bytes for each unit, in the file's byte order. No mark is added, since the result goes
    // into the middle of existing bytes.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    if (m_encoding == Encoding::Utf16Le)
        qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    else
        qToBigEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

qsizetype IniDocument::byteOffset(qsizetype unit) const
{
    // With a two-byte UTF-16 mark, unit 3 is byte 2 + 3 * 2 = 8; in UTF-8 without a mark it is
    // byte 3.
    return m_markSize + unit * (m_encoding == Encoding::Utf8 ? 1 : 2);
}
