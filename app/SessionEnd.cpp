/*
 * Turns a termination signal into a byte in a pipe, which a notifier in the event loop answers by
 * ending the process. install() needs the application object to exist.
 */
#include "SessionEnd.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace SessionEnd {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // write() is allowed in a signal handler, and the non-blocking pipe keeps it from hanging.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}

void install()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] { endNow(); });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

void endNow()
{
    ::_exit(0);
}

}
