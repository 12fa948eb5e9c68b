// Times a program's start as a user meets it: from the moment it is started
// to the last new pixels of its first window, once it has drawn nothing more
// for a while (XDamage on every window mapped). Prints the time and the
// processor time the program used until then (user and system).
// Usage: start_to_idle QUIET-MS COMMAND [ARGUMENTS...]
#include "DamageDisplay.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start, Clock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at - start).count();
}

// Processor time of a process so far, in ms (/proc/PID/stat fields 14 and 15).
double cpuMs(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t afterName = text.rfind(')');
    if (afterName == std::string::npos)
        return -1;
    unsigned long user = 0;
    unsigned long system = 0;
    // Fields after the name: state is field 3, utime 14, stime 15.
    if (std::sscanf(text.c_str() + afterName + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                    &system) != 2)
        return -1;
    return double(user + system) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s QUIET-MS COMMAND [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const int quietMs = std::atoi(argv[1]);
    int damageEvent = 0;
    Display *display = openDamageDisplay(damageEvent);
    if (display == nullptr)
        return 2;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    auto lastDamage = start;
    bool mapped = false;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root) {
                // A window manager's frame, or the window itself without one: its pixels are the window's.
                XDamageCreate(display, event.xmap.window, XDamageReportNonEmpty);
                mapped = true;
                lastDamage = Clock::now();
            } else if (event.type == damageEvent + XDamageNotify) {
                const auto *notify = reinterpret_cast<XDamageNotifyEvent *>(&event);
                XDamageSubtract(display, notify->damage, None, None);
                lastDamage = Clock::now();
            }
        }
        const auto now = Clock::now();
        if (mapped && msSince(lastDamage, now) >= quietMs)
            break;
        if (msSince(start, now) > 60000) {
            std::fprintf(stderr, "no window settled within 60 s\n");
            kill(child, SIGKILL);
            return 1;
        }
        pollfd descriptor = {ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, 5);
    }
    const double cpu = cpuMs(child);
    std::printf("%.1f ms to the last paint, %.1f ms of processor time\n", msSince(start, lastDamage), cpu);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return 0;
}
