/*
 * Creates a unique folder and points the "home" setting at it, remembering the earlier override
 * for the destructor to restore.
 */
#include "platform/foundation/testing/ScopedTemporaryHome.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/foundation/Settings.h"

namespace platform::test {

ScopedTemporaryHome::ScopedTemporaryHome() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/palvor-home-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot create a temporary home");
  path_ = buffer.data();
  previous_ = Settings::overridden("home");
  Settings::set("home", path_);
}

ScopedTemporaryHome::~ScopedTemporaryHome() {
  // Having had no override differs from an empty one, so it is cleared.
  if (previous_) {
    Settings::set("home", *previous_);
  } else {
    Settings::clear("home");
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform::test
