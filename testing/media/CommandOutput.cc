/*
 * Runs shell commands through the C library and judges them by exit status, either keeping their
 * output or discarding it.
 */
#include "testing/media/CommandOutput.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace testbed {

std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  std::array<char, 4096> chunk;
  size_t read = 0;
  while ((read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
    output.append(chunk.data(), read);
  // The pipe is read to its end first, so the command can finish writing. A failing status
  // discards whatever it printed.
  if (pclose(pipe) != 0) return std::nullopt;
  return output;
}

bool ProgramPresent(const std::string& program) {
  return std::system(
             (program + " -version > /dev/null 2>&1 || " + program + " --version > /dev/null 2>&1")
                 .c_str()) == 0;
}

}  // namespace testbed
