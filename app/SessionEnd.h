#pragma once

// When the session ends (SIGTERM, SIGHUP) the editor ends at once: no question,
// no settings written, as when the system shuts down.
namespace SessionEnd {

void Install();

}
