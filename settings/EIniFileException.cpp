#include "EIniFileException.h"

EIniFileException::EIniFileException(const QString &path)
    : std::runtime_error(QStringLiteral("%1 に書き込めません").arg(path).toStdString())
    , m_path(path)
{
}

QString EIniFileException::path() const
{
    return m_path;
}
