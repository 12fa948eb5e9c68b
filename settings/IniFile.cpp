/*
 * Serves reads and writes from a cached document that load fills on first use. m_state tells
 * whether the cache holds the file's text, stands for an absent file, or belongs to a file that
 * must not be overwritten. A write builds the new bytes, saves them and only then replaces the
 * cache, so a failed save leaves the cache as it was.
 */
#include "IniFile.h"

#include "EIniFileException.h"
#include "IniInteger.h"

#include "AtomicFileWriter.h"
#include "FileReader.h"

#include <cerrno>

namespace {

constexpr qsizetype MaxValueLength = 2047;
// The largest size still accepted: load passes one more, because readWholeFile refuses files of
// maxSize bytes or more.
constexpr qint64 MaxFileSize = qint64(1) << 30;

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

IniFile::~IniFile()
{
    // No write is pending here; this only drops the cache.
    UpdateFile();
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    try {
        if (!IniDocument::isValidSection(section) || !IniDocument::isValidKey(key))
            return defaultValue;
        load();
        if (m_state != State::Loaded)
            return defaultValue;
        if (std::optional<QString> value = m_document.value(section, key, MaxValueLength))
            return *value;
    } catch (...) {
        // Reading never fails the caller; out of memory reads as missing.
    }
    return defaultValue;
}

qint32 IniFile::ReadInteger(const QString &section, const QString &key, qint32 defaultValue) const
{
    // A missing entry reads as empty text, which textToInteger rejects, so missing and malformed
    // numbers both give the default.
    return textToInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    if (!IniDocument::isValidSection(section) || !IniDocument::isValidKey(key))
        throw EIniFileException(m_path);
    try {
        load();
        if (m_state != State::Loaded && m_state != State::Missing)
            throw EIniFileException(m_path);
        QByteArray updated = m_document.withValue(section, key, value);
        // Setting a value the file already holds in the same form does not touch the disk.
        if (m_state == State::Loaded && updated == m_document.bytes())
            return;
        if (!save(updated))
            throw EIniFileException(m_path);
        m_document = IniDocument(std::move(updated));
        m_state = State::Loaded;
    } catch (const EIniFileException &) {
        // Passed on unchanged, so the handler below converts only other failures, such as running
        // out of memory.
        throw;
    } catch (...) {
        throw EIniFileException(m_path);
    }
}

void IniFile::WriteInteger(const QString &section, const QString &key, qint32 value)
{
    WriteString(section, key, integerToText(value));
}

void IniFile::UpdateFile() noexcept
{
    m_state = State::NotLoaded;
    m_document = IniDocument();
}

void IniFile::load() const
{
    if (m_state != State::NotLoaded)
        return;
    // Devices and pipes could block or never end; they read as unreadable.
    FileContents contents = readWholeFile(m_path, MaxFileSize + 1);
    // Only an absent file may be created by a write; any other error blocks writing until
    // UpdateFile resets the state.
    if (contents.error == ENOENT) {
        m_document = IniDocument();
        m_state = State::Missing;
    } else if (contents.error != 0) {
        m_state = State::Unreadable;
    } else {
        m_document = IniDocument(std::move(contents.bytes));
        m_state = State::Loaded;
    }
}

bool IniFile::save(const QByteArray &bytes) const
{
    AtomicFileWriter file(m_path);
    // Stops at the first failure, so commit is reached only after all bytes were accepted.
    return file.open() && file.write(bytes) && file.commit();
}
