#pragma once

namespace platform {

// The application's settings of its whole process, made by the program that wants them (the
// application's main, the benchmarks that measure its calls), never by a library on behalf of
// every program that links it. Call it first in main, before any thread starts: setenv is not
// safe beside a thread reading the environment. What each setting is for and its figures:
// cmake/BUILD.md, "Process settings".
void applyApplicationProcessSettings();

}  // namespace platform
