#pragma once

#include <QString>

#include <stdexcept>

// Raised when the settings file cannot be written. what() is UTF-8.
class EIniFileException : public std::runtime_error
{
public:
    explicit EIniFileException(const QString &path);

    QString path() const;

private:
    QString m_path;
};
