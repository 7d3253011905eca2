#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The password store: passwords by service and account, kept in one JSON file that only its owner
// may read or write (mode 0600 in a 0700 folder). Every change replaces the file atomically (a new
// file is written, flushed and renamed over the old one), so a crash leaves the old or the new
// store, never a mix. A store that cannot be read counts as empty.
//
// Passwords are text (UTF-8). Any thread; one lock in the process orders every change, so any
// number of Keychain objects may share a file.
class Keychain {
 public:
  explicit Keychain(std::filesystem::path file);

  // The application's store: "Library/keychain.json" in the current application home.
  static Keychain standard();

  std::optional<std::string> passwordForService(std::string_view service,
                                                 std::string_view account) const;
  // Stores or updates; false when the store cannot be written or the password is not UTF-8.
  bool setPassword(std::string_view password, std::string_view service, std::string_view account);
  // Removes the item; true when it is gone (also when there was none).
  bool deletePasswordForService(std::string_view service, std::string_view account);

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace platform
