/*
 * Reports a failure on stderr and, through show(), in a box as well. Fatal Qt messages are put
 * into words by describe() and end the process without a box.
 */
#include "StartupFailure.h"

#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>
#include <unistd.h>

#include "UiTexts.h"

namespace StartupFailure {

namespace {

QtMessageHandler previousHandler = nullptr;

void fatalHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        if (previousHandler != nullptr)
            previousHandler(type, context, message);
        return;
    }
    const QString where = context.function != nullptr ? QString::fromUtf8(context.function) : QStringLiteral("Qt");
    const QString description = describe(QStringLiteral("QtFatalMsg"), where, message);
    std::fprintf(stderr, "quorvel: %s\n", description.toLocal8Bit().constData());
    std::fflush(stderr);
    // Returning from a fatal message would let Qt abort the process.
    _exit(1);
}

}

QString describe(const QString &kind, const QString &where, const QString &message)
{
    // The four-argument arg() fills the places in one pass, so a "%1" inside the message stays as
    // it is.
    return UiTexts::StartupFailureReport.arg(UiTexts::StartupFailureTitle, kind, where, message);
}

QString kindOf(const std::exception &failure)
{
    // typeid looks through the reference, so the kind is the object's real class, not
    // std::exception.
    const char *mangled = typeid(failure).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                         &std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : mangled);
}

void installFatalHandler()
{
    // Call this once: a second call would make fatalHandler its own predecessor, and a non-fatal
    // message would recurse without end.
    previousHandler = qInstallMessageHandler(fatalHandler);
}

void show(const QString &description)
{
    std::fprintf(stderr, "quorvel: %s\n", description.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Critical, UiTexts::StartupFailureTitle, description, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}
