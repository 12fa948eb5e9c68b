#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// The text of a settings file, kept as the original bytes. Lookups scan the
// bytes; edits splice new lines in, so untouched lines (their line endings and
// any bytes that are not valid text) survive exactly.
//
// Format: "[Name]" starts a section (blanks around the brackets are ignored; a
// header without "]" takes the rest of the line as its name, text after "]"
// is ignored). "Key=Value" is an entry; the key is trimmed of blanks and tabs,
// the value is trimmed and loses one pair of matching surrounding quotes.
// Lines starting with ";" or "#", blank lines and anything else are not
// entries. Names compare without regard to case; the first duplicate section
// or key wins, and entries before the first header belong to no section.
//
// A file starting with a UTF-16 byte order mark is read and edited as UTF-16
// in that byte order; everything else as UTF-8 (a UTF-8 mark stays).
class IniDocument
{
public:
    IniDocument() = default;
    explicit IniDocument(QByteArray bytes);

    const QByteArray &bytes() const { return m_bytes; }

    // At most maxLength UTF-16 units of the value; a surrogate pair is never split.
    std::optional<QString> value(QStringView section, QStringView key, qsizetype maxLength) const;

    // The bytes with the entry set. An existing entry keeps its text up to the
    // "=" (and the blanks after it); a new entry goes after the last entry of
    // its section, or with a new section at the end of the file. New lines use
    // the file's first line ending, CR LF when it has none.
    QByteArray withValue(QStringView section, QStringView key, QStringView value) const;

    // Names that can be written and found again.
    static bool isValidSection(QStringView section);
    static bool isValidKey(QStringView key);

private:
    enum class Encoding { Utf8, Utf16Le, Utf16Be };

    QByteArray encode(QStringView text) const;
    qsizetype byteOffset(qsizetype unit) const;

    QByteArray m_bytes;
    Encoding m_encoding = Encoding::Utf8;
    qsizetype m_markSize = 0;
    QString m_utf16; // decoded text of a UTF-16 file, for scanning
};
