#pragma once

#include <optional>
#include <string>

namespace platform::test {

// Gives the scope an application home of its own: a new empty folder under the system's
// temporary folder, set as the setting "home" (so `Folders` and the standard user defaults use
// it). The previous setting comes back and the folder is removed when the scope ends.
class ScopedTemporaryHome {
 public:
  ScopedTemporaryHome();
  ~ScopedTemporaryHome();
  ScopedTemporaryHome(const ScopedTemporaryHome&) = delete;
  ScopedTemporaryHome& operator=(const ScopedTemporaryHome&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> previous_;
};

}  // namespace platform::test
