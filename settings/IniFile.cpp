#include "IniFile.h"

#include "EIniFileException.h"
#include "IniInteger.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

constexpr qsizetype MaxValueLength = 2047;
constexpr qint64 MaxFileSize = qint64(1) << 30;

// The file a write really goes to: a symbolic link is followed so that the
// link itself survives the replace.
QString writeTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    if (info.isSymLink())
        return info.symLinkTarget();
    return path;
}

// Checked up front because an atomic replace would otherwise happily replace
// a read-only file in a writable folder.
bool mayWrite(const QString &target)
{
    const QFileInfo info(target);
#ifdef Q_OS_WIN
    if (info.exists())
        return info.isWritable();
    return QFileInfo(info.absolutePath()).isWritable();
#else
    if (info.exists())
        return ::access(QFile::encodeName(target).constData(), W_OK) == 0;
    return ::access(QFile::encodeName(info.absolutePath()).constData(), W_OK | X_OK) == 0;
#endif
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

IniFile::~IniFile()
{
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
    return TextToInteger(ReadString(section, key, QString())).value_or(defaultValue);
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
        if (m_state == State::Loaded && updated == m_document.bytes())
            return;
        if (!save(updated))
            throw EIniFileException(m_path);
        m_document = IniDocument(std::move(updated));
        m_state = State::Loaded;
    } catch (const EIniFileException &) {
        throw;
    } catch (...) {
        throw EIniFileException(m_path);
    }
}

void IniFile::WriteInteger(const QString &section, const QString &key, qint32 value)
{
    WriteString(section, key, IntegerToText(value));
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
    m_state = State::Unreadable;
    const QFileInfo info(m_path);
    if (!info.exists()) {
        m_document = IniDocument();
        m_state = State::Missing;
        return;
    }
    // Devices and pipes could block or never end.
    if (!info.isFile() || info.size() > MaxFileSize)
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    m_document = IniDocument(std::move(bytes));
    m_state = State::Loaded;
}

bool IniFile::save(const QByteArray &bytes) const
{
    const QString target = writeTarget(m_path);
    if (!mayWrite(target))
        return false;
    QSaveFile file(target);
    // A folder that refuses a temporary file still lets us write a writable file in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile may drop a write error on the floor; check every step ourselves.
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 written = file.write(data, left);
        if (written <= 0) {
            file.cancelWriting();
            return false;
        }
        data += written;
        left -= written;
    }
    if (!file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
