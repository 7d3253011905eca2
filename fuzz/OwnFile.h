#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

// A file of this process's own in the temporary folder, named `stem`.<process id>`extension`,
// removed when it goes: fuzzers run side by side (in other worktrees, or several jobs) must not
// rewrite a file another one is reading.
struct OwnFile {
  OwnFile(const std::string& stem, const std::string& extension)
      : path((std::filesystem::temp_directory_path() /
              (stem + "." + std::to_string(getpid()) + extension))
                 .string()) {}
  ~OwnFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  const std::string path;
};
