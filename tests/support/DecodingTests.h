#pragma once

// Helpers for tests of loading and decoding text: inputs written inline, and
// what a loader gave, checked and turned into plain lines.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

#include <initializer_list>

#include "TextBuffer.h"

template<qsizetype N>
QByteArray bytes(const char (&data)[N])
{
    return QByteArray(data, N - 1);  // keeps embedded NULs
}

inline QString u16(std::initializer_list<char16_t> units)
{
    return QString(reinterpret_cast<const QChar *>(units.begin()), qsizetype(units.size()));
}

// What loading gave, as plain text: the lines joined by '\n', or what is
// wrong with the store or its index.
struct Decoded
{
    QString text;
    bool sound = true;
    bool operator==(const Decoded &) const = default;
};

// The loaded text, once the store and the index a loader built are checked
// against it; if not sound, the text in angle brackets says what is wrong.
inline Decoded decoded(const TextBuffer &lines)
{
    using namespace Qt::StringLiterals;
    const QString text = lines.toString();
    if (lines.length() != text.size())
        return {u"<the index counts %1 units for %2>"_s.arg(lines.length()).arg(text.size()), false};
    // A pair is one sequence in the store, not two halves that read the same.
    QByteArray stored;
    lines.forEachChunk([&stored](QByteArrayView chunk) { stored += chunk; });
    QByteArray canonical;
    TextBuffer written;
    written.setText(text);
    written.forEachChunk([&canonical](QByteArrayView chunk) { canonical += chunk; });
    if (stored != canonical)
        return {u"<the store holds %1>"_s.arg(QString::fromLatin1(stored.toHex(' '))), false};
    // The index the loader built finds each line where the text has it.
    qsizetype line = 0;
    for (qsizetype start = 0;; ++line) {
        if (lines.lineStart(line) != start || lines.lineOfPosition(start) != line)
            return {u"<the index puts line %1 elsewhere than %2>"_s.arg(line).arg(start), false};
        start = text.indexOf(u'\n', start) + 1;
        if (start == 0)
            break;
    }
    if (lines.lineCount() != line + 1)
        return {u"<the index counts %1 lines for %2>"_s.arg(lines.lineCount()).arg(line + 1), false};
    return {text};
}

// The lines as the text area counts them: an empty text has none.
inline QStringList linesOf(const Decoded &lines)
{
    return lines.text.isEmpty() ? QStringList() : lines.text.split(u'\n');
}

// A sound store and index, with no CR and no NUL in the text.
inline void checkInvariants(const Decoded &lines)
{
    QVERIFY2(lines.sound, qPrintable(lines.text));
    QVERIFY(!lines.text.contains(u'\r'));
    QVERIFY(!lines.text.contains(QChar(0)));
}
