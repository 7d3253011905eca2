/*
 * Builds each path from the current home setting, or from a default taken from the environment,
 * and keeps no state, so that a changed setting takes effect on the next call.
 */
#include "platform/foundation/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/foundation/Settings.h"

namespace platform {
namespace {

std::string defaultHome() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    return std::string(data) + "/palvor";
  }
  const char* userHome = std::getenv("HOME");
  // An empty HOME counts as unset: the user database is asked next, and /tmp serves when that
  // names no home either.
  if (!userHome || !*userHome) {
    if (const passwd* entry = getpwuid(getuid())) userHome = entry->pw_dir;
  }
  return std::string(userHome && *userHome ? userHome : "/tmp") + "/.local/share/palvor";
}

// The home setting, or the default home (worked out only when needed).
std::string homeSetting() {
  std::optional<std::string> set = Settings::value(Folders::kHomeSetting);
  return set ? std::move(*set) : defaultHome();
}

// Stops at one character, so that the root "/" survives; "/a/b//" becomes "/a/b".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string existingFolder(std::string path) {
  std::error_code ignored;
  // A failure is dropped and the path returned all the same, so callers meet it when they use the
  // folder.
  std::filesystem::create_directories(path, ignored);
  return withoutTrailingSlash(std::move(path));
}

std::string underHome(const char* relative) {
  return existingFolder(Folders::home() + "/" + relative);
}

constexpr const char* kPreferences = "Library/Preferences";

}  // namespace

std::string Folders::home() { return existingFolder(homeSetting()); }

std::string Folders::documents() { return underHome("Documents"); }

std::string Folders::caches() { return underHome("Library/Caches"); }

std::string Folders::preferences() { return underHome(kPreferences); }

std::string Folders::preferencesPath() {
  // Reads the setting directly, since home() would create the folder.
  return withoutTrailingSlash(homeSetting()) + "/" + kPreferences;
}

std::string Folders::temporary() { return underHome("tmp"); }

}  // namespace platform
