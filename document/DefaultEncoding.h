#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The charset used for files that carry no byte-order mark.
class DefaultEncoding
{
public:
    enum class Kind {
        Codepage,          // always the fixed charset
        Utf8WithFallback,  // strictly valid UTF-8 as UTF-8, anything else in the legacy charset
    };

    // From LC_ALL, LC_CTYPE, LANG (the first that is set and not empty).
    static DefaultEncoding fromEnvironment();
    // From a POSIX locale name such as "ja_JP.UTF-8", "ja_JP.eucJP", "de_DE@euro".
    static DefaultEncoding fromLocaleName(QByteArrayView localeName);

    static DefaultEncoding codepage(QByteArray icuName);
    static DefaultEncoding utf8WithFallback(QByteArray legacyIcuName);

    // The Windows code page a UTF-8 locale of this language falls back to, as an ICU name.
    static QByteArray legacyCodepageForLocale(QByteArrayView localeName);

    Kind kind() const { return m_kind; }
    // The fixed charset, or the legacy charset of the UTF-8 fallback.
    const QByteArray &icuName() const { return m_icuName; }

    bool operator==(const DefaultEncoding &other) const = default;

private:
    DefaultEncoding(Kind kind, QByteArray icuName);

    Kind m_kind;
    QByteArray m_icuName;
};
