#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The translations of a GNU gettext catalogue (a .mo file), read without the
// C library's locale machinery, which needs the catalogue's locale generated.
// A missing, damaged or non-UTF-8 catalogue translates nothing.
class MessageCatalog
{
public:
    explicit MessageCatalog(const QString &path);

    // The translation of `original`, or a null string.
    QString translate(QByteArrayView original) const;

private:
    // The string at entry `index` of the table at `tableOffset`.
    QByteArrayView entry(quint32 tableOffset, quint32 index) const;
    quint32 word(quint64 offset) const;

    QByteArray m_bytes;
    bool m_swapped = false;
    quint32 m_count = 0;
    quint32 m_originals = 0;
    quint32 m_translations = 0;
};
