#pragma once

#include "IniDocument.h"

#include <QString>

// Settings kept in an INI file. The file is read once, on first use, and each
// write goes straight to disk through an atomic replace, so a failing write
// raises EIniFileException at that call and earlier writes stay saved.
//
// A file that cannot be read (unreadable, not a regular file, over 1 GiB) reads
// as missing; writing to it is refused rather than replacing what we could not
// read. New files are UTF-8 without a byte order mark, with CR LF line ends.
class IniFile
{
public:
    explicit IniFile(QString path);
    ~IniFile();

    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    // At most 2047 UTF-16 units of the value; defaultValue when the file,
    // section or key does not exist.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    qint32 ReadInteger(const QString &section, const QString &key, qint32 defaultValue) const;

    // Throws EIniFileException when the file cannot be written or a name could
    // not be found again (empty, line breaks, "]" in a section, "=" in a key,
    // a key starting with "[", ";" or "#", blanks at either end). Line breaks
    // in the value become spaces.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, qint32 value);

    // Writes are already on disk; this forgets the cached text so that later
    // reads see the file as it is now. Never throws.
    void UpdateFile() noexcept;

private:
    enum class State { NotLoaded, Missing, Loaded, Unreadable };

    void load() const;
    bool save(const QByteArray &bytes) const;

    QString m_path;
    mutable State m_state = State::NotLoaded;
    mutable IniDocument m_document;
};
