#pragma once

// When the session ends the editor ends at once: no question, no settings
// written, exit code 0, as when the system shuts down. Ends come as SIGTERM or
// SIGHUP, or as a quit request from the session manager or the platform.
namespace SessionEnd {

// Takes SIGTERM and SIGHUP up in the event loop, so a save in progress completes first.
void install();

[[noreturn]] void endNow();

}
