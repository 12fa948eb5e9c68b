/*
 * Works out from the locale name how to read files without a byte-order mark. The first non-empty
 * locale variable is split into language, territory, codeset and modifier; the codeset decides
 * between a fixed charset and UTF-8, and for UTF-8 the language picks the Windows code page for
 * files that are not valid UTF-8. ICU is asked only whether it knows the codeset and under which
 * name.
 */
#include "DefaultEncoding.h"

#include <QtGlobal>

#include <unicode/ucnv.h>

#include <initializer_list>


namespace {

struct LocaleFields
{
    QByteArray language;   // lower case, "" for C / POSIX / unset
    QByteArray territory;  // upper case
    QByteArray codeset;    // as written
    QByteArray modifier;   // after '@', as written
};

// The modifier is cut off first, so a dot after '@' is never taken for the start of the codeset.
// "sr_RS.UTF-8@latin" gives "sr", "RS", "UTF-8" and "latin"; a missing part stays empty.
LocaleFields splitLocaleName(QByteArrayView name)
{
    LocaleFields fields;
    const qsizetype at = name.indexOf('@');
    const QByteArrayView base = at < 0 ? name : name.first(at);
    if (at >= 0)
        fields.modifier = name.sliced(at + 1).toByteArray();
    const qsizetype dot = base.indexOf('.');
    const QByteArrayView langTerritory = dot < 0 ? base : base.first(dot);
    if (dot >= 0)
        fields.codeset = base.sliced(dot + 1).toByteArray();

    const qsizetype underscore = langTerritory.indexOf('_');
    fields.language = (underscore < 0 ? langTerritory : langTerritory.first(underscore)).toByteArray().toLower();
    if (underscore >= 0)
        fields.territory = langTerritory.sliced(underscore + 1).toByteArray().toUpper();
    if (fields.language == "c" || fields.language == "posix")
        fields.language.clear();
    return fields;
}

// Empty when ICU does not know the charset.
QByteArray canonicalIcuName(const QByteArray &name)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *conv = ucnv_open(name.constData(), &err);
    if (U_FAILURE(err) || !conv)
        return {};
    // The name belongs to the converter, so it is copied before the converter is closed.
    QByteArray canonical = ucnv_getName(conv, &err);
    ucnv_close(conv);
    return U_FAILURE(err) ? QByteArray() : canonical;
}

// A codeset ICU does not know has an empty canonical name and counts as UTF-8 too, and so does
// plain ASCII, whose bytes are all valid UTF-8.
bool countsAsUtf8(const QByteArray &codeset, const QByteArray &canonical)
{
    if (codeset.isEmpty() || codeset == "C" || codeset == "POSIX")
        return true;
    return canonical.isEmpty() || canonical == "UTF-8" || canonical == "US-ASCII";
}

} // namespace

DefaultEncoding::DefaultEncoding(Kind kind, QByteArray icuName)
    : m_kind(kind), m_icuName(std::move(icuName))
{
}

DefaultEncoding DefaultEncoding::codepage(QByteArray icuName)
{
    return {Kind::Codepage, std::move(icuName)};
}

DefaultEncoding DefaultEncoding::utf8WithFallback(QByteArray legacyIcuName)
{
    return {Kind::Utf8WithFallback, std::move(legacyIcuName)};
}

QByteArray DefaultEncoding::legacyCodepageForLocale(QByteArrayView localeName)
{
    const LocaleFields fields = splitLocaleName(localeName);
    const QByteArray &lang = fields.language;
    const auto oneOf = [&lang](std::initializer_list<const char *> names) {
        for (const char *n : names) {
            if (lang == n)
                return true;
        }
        return false;
    };

    if (lang.isEmpty() || lang == "ja")
        return "windows-932";
    if (lang == "zh") {
        const QByteArray &t = fields.territory;
        // "zh_TW" gives windows-950, "zh_CN" and a bare "zh" give windows-936.
        return (t == "TW" || t == "HK" || t == "MO") ? "windows-950" : "windows-936";
    }
    if (lang == "ko")
        return "windows-949";
    // Serbian is written in both scripts; the locale's modifier says which.
    if (lang == "sr")
        return fields.modifier == "latin" ? "windows-1250" : "windows-1251";
    if (oneOf({"ru", "uk", "bg", "be", "mk"}))
        return "windows-1251";
    if (oneOf({"pl", "cs", "sk", "hu", "sl", "hr", "bs", "ro", "sq"}))
        return "windows-1250";
    if (lang == "el")
        return "windows-1253";
    if (lang == "tr")
        return "windows-1254";
    if (lang == "he")
        return "windows-1255";
    if (oneOf({"ar", "fa", "ur"}))
        return "windows-1256";
    if (oneOf({"lt", "lv", "et"}))
        return "windows-1257";
    if (lang == "vi")
        return "windows-1258";
    if (lang == "th")
        return "windows-874";
    return "windows-1252";
}

DefaultEncoding DefaultEncoding::fromLocaleName(QByteArrayView localeName)
{
    const LocaleFields fields = splitLocaleName(localeName);
    const QByteArray canonical = fields.codeset.isEmpty() ? QByteArray() : canonicalIcuName(fields.codeset);
    if (countsAsUtf8(fields.codeset, canonical))
        return utf8WithFallback(legacyCodepageForLocale(localeName));
    // The codeset is kept as the locale spells it, not under ICU's name: "ja_JP.eucJP" gives
    // Codepage with "eucJP".
    return codepage(fields.codeset);
}

DefaultEncoding DefaultEncoding::fromEnvironment()
{
    // The same order as the C library's LC_CTYPE lookup; works for locales that are not installed.
    for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QByteArray value = qgetenv(var);
        if (!value.isEmpty())
            return fromLocaleName(value);
    }
    // An empty name has no language and no codeset, which means UTF-8 with windows-932 as the
    // fallback.
    return fromLocaleName({});
}
