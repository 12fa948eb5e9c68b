/*
 * Lets SIGTERM and SIGHUP end the process by whichever of two ways comes first. A watcher thread
 * takes the signal and writes a byte to a pipe; the event loop, woken at the other end, exits, or
 * the watcher does so itself after the grace time. install() must come before listen(), which
 * needs the pipe.
 */
#include "SessionEnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace SessionEnd {

namespace {

constexpr long GraceMs = 1000;

int wakePipe[2] = {-1, -1};

void watch(sigset_t endSignals)
{
    int signal = 0;
    while (::sigwait(&endSignals, &signal) != 0) {
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    // nanosleep() writes the time left back into grace, so an interrupted sleep goes on instead of
    // starting over. 1000 ms splits into 1 s and 0 ns.
    timespec grace = {GraceMs / 1000, (GraceMs % 1000) * 1000000};
    while (::nanosleep(&grace, &grace) != 0) {
    }
    endNow();
}

}

void install()
{
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGHUP);
    // Blocked here, every thread started later has them blocked too: only
    // the watcher takes them, by sigwait.
    if (::pthread_sigmask(SIG_BLOCK, &endSignals, nullptr) != 0 || ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    std::thread(watch, endSignals).detach();
}

void listen()
{
    if (wakePipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { endNow(); });
}

// _exit() runs no destructors or exit handlers, so the watcher can call it while the main thread
// is stuck.
void endNow()
{
    ::_exit(0);
}

}
