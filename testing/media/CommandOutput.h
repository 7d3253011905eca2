#pragma once

#include <optional>
#include <string>

namespace testbed {

// The standard output of a shell command (bytes as they come), or nullopt when it could not be
// run or did not succeed.
std::optional<std::string> CommandOutput(const std::string& command);

// Whether a program answers `-version` (or `--version`) on this machine.
bool ProgramPresent(const std::string& program);

}  // namespace testbed
