#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QPointer>

class TextDocument;

// Text for the clipboard, a selection or a drag, converted only when a
// program asks for it: UTF-8 for other programs, a string inside this one,
// CR LF between lines either way. Putting even a huge text on the clipboard
// converts nothing.
class TextMimeData : public QMimeData
{
    Q_OBJECT

public:
    // A copy of the text, taken now, in the store's form.
    explicit TextMimeData(QByteArray storeText);
    // The document's text [start, end), read when asked, for as long as the
    // document stays unchanged; afterwards there is no text.
    TextMimeData(TextDocument &document, qsizetype start, qsizetype end);

    // The text in the store's form, for a paste inside this program; null
    // when the document it reads from has changed.
    QByteArray storeText() const;
    bool readsDocument() const { return !m_document.isNull(); }

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QByteArray m_storeText;
    QPointer<TextDocument> m_document;
    qsizetype m_start = 0;
    qsizetype m_end = 0;
    quint64 m_revision = 0;
};
