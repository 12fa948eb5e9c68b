// Times key presses as a user meets them: a key goes in through XTEST and the
// clock stops at the window's first damage, the moment the X server has new
// pixels for it. Prints every latency, then the median and the 95th percentile.
// Usage: key_to_screen WINDOW-ID KEYSYM [COUNT] [GAP-MS]
#include "DamageDisplay.h"

#include <X11/extensions/XTest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Throws away whatever damage has been reported so far.
void forgetDamage(Display *display, Damage damage)
{
    // Emptying the damage region re-arms reporting: under XDamageReportNonEmpty the server sends
    // an event only when the region goes from empty to non-empty, so damage left in it would keep
    // the next paint silent.
    XDamageSubtract(display, damage, None, None);
    // The round trip brings in the events the server sent before it handled the subtraction, so
    // the loop below drops those too.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

// Returns true at the first damage event and false at the timeout. It leaves the damage region
// unsubtracted, so forgetDamage has to run before the next wait.
bool awaitDamage(Display *display, int damageEvent, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Xlib's own queue comes first: an event already read from the socket would not wake the
        // poll below.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damageEvent + XDamageNotify)
                return true;
        }
        // Cut to whole milliseconds, so a remainder under 1 ms ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd descriptor = {ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, int(left));
    }
}

// Nearest rank on a sorted copy, so the caller's order stays. With 30 values, 0.95 gives 0.95 * 29
// + 0.5 = 28.05, index 28, the 29th smallest; 0.5 gives index 15, the upper of the middle two.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WINDOW-ID KEYSYM [COUNT] [GAP-MS]\n", argv[0]);
        return 2;
    }
    // Base 0 takes the ID in decimal or as 0x hexadecimal.
    const Window window = Window(std::strtoul(argv[1], nullptr, 0));
    const int count = argc > 3 ? std::atoi(argv[3]) : 30;
    const int gapMs = argc > 4 ? std::atoi(argv[4]) : 120;
    int damageEvent = 0;
    Display *display = openDamageDisplay(damageEvent);
    if (display == nullptr)
        return 2;
    int testEvent = 0;
    int testError = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &testEvent, &testError, &major, &minor)) {
        std::fprintf(stderr, "the X server lacks XTEST\n");
        return 2;
    }
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argv[2]));
    if (key == 0) {
        std::fprintf(stderr, "no key for %s\n", argv[2]);
        return 2;
    }
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);

    std::vector<double> latencies;
    for (int i = 0; i < count; ++i) {
        // The pause comes before forgetDamage, so that what the previous key and its release draw
        // meanwhile is discarded, not taken for this key's paint.
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        forgetDamage(display, damage);
        const auto start = Clock::now();
        // The last argument is a delay in milliseconds; CurrentTime is 0, so the key goes in at
        // once.
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XFlush(display);
        const bool drawn = awaitDamage(display, damageEvent, 5000);
        const auto end = Clock::now();
        // Released after the clock is read and before the timeout check, so the release adds
        // nothing to the latency and a failed run does not leave the key held down.
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
        if (!drawn) {
            std::fprintf(stderr, "key %d: nothing drawn within 5 s\n", i + 1);
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    for (const double latency : latencies)
        std::printf("%.3f\n", latency);
    std::printf("median %.3f ms  p95 %.3f ms  (%d keys)\n", percentile(latencies, 0.5), percentile(latencies, 0.95),
                count);
    return 0;
}
