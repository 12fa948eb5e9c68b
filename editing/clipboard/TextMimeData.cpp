/*
 * Offers a text as text/plain only, fetching it through storeText() at each request and converting
 * it to the form the requested type calls for.
 */
#include "TextMimeData.h"

#include "ClipboardText.h"
#include "TextDocument.h"

namespace {

const QString PlainText = QStringLiteral("text/plain");

}

TextMimeData::TextMimeData(QByteArray storeText)
    : m_storeText(std::move(storeText))
{
}

TextMimeData::TextMimeData(TextDocument &document, qsizetype start, qsizetype end)
    : m_document(&document)
    , m_start(start)
    , m_end(end)
    , m_revision(document.revision())
{
}

QByteArray TextMimeData::storeText() const
{
    // Also null once the document is destroyed; m_storeText was then never filled, so the answer
    // is empty.
    if (m_document.isNull())
        return m_storeText;
    // After an edit the offsets could point at other text.
    if (m_document->revision() != m_revision)
        return QByteArray();
    return m_document->buffer().storeText(m_start, m_end - m_start);
}

QStringList TextMimeData::formats() const
{
    return {PlainText};
}

bool TextMimeData::hasFormat(const QString &mimeType) const
{
    return mimeType == PlainText;
}

QVariant TextMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType != PlainText)
        return QVariant();
    const QByteArray text = storeText();
    if (type.id() == QMetaType::QString)
        return ClipboardText::fromStore(text);
    return ClipboardText::utf8FromStore(text);
}
