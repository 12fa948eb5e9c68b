/*
 * Carries the path of the settings file beside a message built from it.
 */
#include "EIniFileException.h"

#include "UiTexts.h"

EIniFileException::EIniFileException(const QString &path)
    : std::runtime_error(UiTexts::SettingsWriteError.arg(path).toStdString())
    , m_path(path)
{
}

QString EIniFileException::path() const
{
    return m_path;
}
