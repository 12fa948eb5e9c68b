#pragma once

// When the session ends the editor ends at once: no question, no settings
// written, exit code 0, as when the system shuts down. Ends come as SIGTERM or
// SIGHUP, or as a quit request from the session manager or the platform.
namespace SessionEnd {

// Before any other thread starts: SIGTERM and SIGHUP go to a thread of their
// own, whatever the others are doing.
void install();
// Once the application exists: the event loop ends the editor between two
// events, so that a save in progress may complete. If the loop has not done
// so within a second (stuck in a handler or a system call), that thread ends
// the editor itself.
void listen();

[[noreturn]] void endNow();

}
