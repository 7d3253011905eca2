#include "platform/foundation/Settings.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {
namespace {

std::mutex& settingsLock() {
  static std::mutex lock;
  return lock;
}

// Guarded by settingsLock().
std::map<std::string, std::string, std::less<>>& overrides() {
  static std::map<std::string, std::string, std::less<>> values;
  return values;
}

}  // namespace

std::string Settings::environmentName(std::string_view key) {
  std::string name = "PALVOR_";
  for (char c : key) {
    const auto u = static_cast<unsigned char>(c);
    name += std::isalnum(u) ? static_cast<char>(std::toupper(u)) : '_';
  }
  return name;
}

std::optional<std::string> Settings::overridden(std::string_view key) {
  std::lock_guard<std::mutex> hold(settingsLock());
  auto it = overrides().find(key);
  if (it == overrides().end()) return std::nullopt;
  return it->second;
}

std::string Settings::text(std::string_view key, std::string_view defaultValue) {
  if (auto value = overridden(key)) return *value;
  if (const char* env = std::getenv(environmentName(key).c_str())) return env;
  return std::string(defaultValue);
}

void Settings::set(std::string_view key, std::string_view value) {
  std::lock_guard<std::mutex> hold(settingsLock());
  overrides().insert_or_assign(std::string(key), std::string(value));
}

void Settings::clear(std::string_view key) {
  std::lock_guard<std::mutex> hold(settingsLock());
  auto it = overrides().find(key);
  if (it != overrides().end()) overrides().erase(it);
}

}  // namespace platform
