/*
 * Loads a whole catalogue into memory, checks it once, and then answers lookups by binary search
 * straight in those bytes. The byte order is settled first, since word() depends on it and the
 * header fields after the magic number are read through word(). A rejected file leaves m_count at
 * 0, so translate() needs no separate validity flag.
 */
#include "MessageCatalog.h"

#include "FileReader.h"

#include <QtEndian>

namespace {

constexpr quint32 Magic = 0x950412de;
constexpr qint64 MaxCatalogSize = qint64(64) << 20;

} // namespace

MessageCatalog::MessageCatalog(const QString &path)
{
    FileContents contents = readWholeFile(path, MaxCatalogSize);
    if (contents.error != 0 || contents.bytes.size() < 28)
        return;
    m_bytes = std::move(contents.bytes);
    const quint32 magic = qFromLittleEndian<quint32>(m_bytes.constData());
    m_swapped = magic != Magic;
    if (m_swapped && qFromBigEndian<quint32>(m_bytes.constData()) != Magic) {
        m_bytes.clear();
        return;
    }
    // Revision 0 and 1 share this layout; a later major revision may not.
    if ((word(4) >> 16) != 0) {
        m_bytes.clear();
        return;
    }
    m_count = word(8);
    m_originals = word(12);
    m_translations = word(16);
    // The header entry (the translation of "") names the character set.
    const QByteArrayView first = entry(m_originals, 0);
    // The empty original sorts before all others, so the header entry can only be at index 0. A
    // null data pointer means out of bounds; a string that is there but empty has a non-null one.
    const QByteArrayView header = first.data() != nullptr && first.isEmpty() ? entry(m_translations, 0) : QByteArrayView();
    if (!header.contains("charset=UTF-8") && !header.contains("charset=utf-8")) {
        m_bytes.clear();
        m_count = 0;
    }
}

quint32 MessageCatalog::word(quint64 offset) const
{
    if (offset + 4 > quint64(m_bytes.size()))
        return 0;
    const char *p = m_bytes.constData() + offset;
    return m_swapped ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
}

QByteArrayView MessageCatalog::entry(quint32 tableOffset, quint32 index) const
{
    // Computed in 64 bits, as a damaged table offset near 0xFFFFFFFF would wrap in 32 and slip
    // past the bounds check.
    const quint64 at = quint64(tableOffset) + quint64(index) * 8;
    if (at + 8 > quint64(m_bytes.size()))
        return {};
    const quint32 length = word(at);
    const quint32 offset = word(at + 4);
    // In a file of 100 bytes, offset 90 with length 9 passes, its NUL being byte 99; length 10 is
    // refused.
    if (quint64(offset) + length >= quint64(m_bytes.size()))  // and its NUL
        return {};
    return QByteArrayView(m_bytes.constData() + offset, length);
}

QString MessageCatalog::translate(QByteArrayView original) const
{
    // The originals are sorted by their bytes.
    quint32 low = 0;
    quint32 high = m_count;
    while (low < high) {
        const quint32 middle = low + (high - low) / 2;
        const QByteArrayView candidate = entry(m_originals, middle);
        if (candidate.data() == nullptr)
            return {};
        const int order = candidate.compare(original);
        if (order == 0) {
            const QByteArrayView translation = entry(m_translations, middle);
            if (translation.data() == nullptr || translation.isEmpty())
                return {};
            return QString::fromUtf8(translation);
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return {};
}
