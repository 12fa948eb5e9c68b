#pragma once

#include <QString>

class MessageCatalog;

// Why a file operation failed, in Japanese whatever the locale, without a
// trailing full stop or blanks: for an errno value the C library's own
// Japanese message where its catalogue is installed, else the editor's own
// text for the errors file work gives; for NotRegularFileError,
// FileReplacedError and SystemFileError (FileErrorCodes.h) the editor's texts.
QString systemErrorReason(int error);
// The same with the C library's messages taken from `catalog`.
QString systemErrorReason(int error, const MessageCatalog &catalog);
