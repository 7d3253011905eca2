#include "platform/foundation/Settings.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kEnvironmentPrefix = "PALVOR_";

std::mutex& settingsLock() {
  static std::mutex lock;
  return lock;
}

// Guarded by settingsLock().
std::map<std::string, std::string, std::less<>>& overrides() {
  static std::map<std::string, std::string, std::less<>> values;
  return values;
}

std::atomic<uint64_t> changeCount{0};

// A key's character as its environment variable spells it.
char variableCharacter(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  return '_';
}

// The value of `key`'s environment variable, found without spelling its name out: settings are
// read on every launch and request.
const char* environmentValue(std::string_view key) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* text = *entry;
    // Most variables differ in their first character: one comparison each. The rest of the
    // prefix is compared in place; it holds no NUL, so a shorter entry stops at its end.
    if (text[0] != kEnvironmentPrefix[0]) continue;
    size_t same = 1;
    while (same < kEnvironmentPrefix.size() && text[same] == kEnvironmentPrefix[same]) ++same;
    if (same < kEnvironmentPrefix.size()) continue;
    const char* name = text + kEnvironmentPrefix.size();
    size_t matched = 0;
    while (matched < key.size() && name[matched] == variableCharacter(key[matched])) ++matched;
    if (matched == key.size() && name[matched] == '=') return name + matched + 1;
  }
  return nullptr;
}

}  // namespace

std::string Settings::environmentName(std::string_view key) {
  std::string name(kEnvironmentPrefix);
  name.reserve(name.size() + key.size());
  for (char c : key) name += variableCharacter(c);
  return name;
}

std::optional<std::string> Settings::overridden(std::string_view key) {
  std::lock_guard<std::mutex> hold(settingsLock());
  auto it = overrides().find(key);
  if (it == overrides().end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Settings::value(std::string_view key) {
  if (auto set = overridden(key)) return set;
  if (const char* env = environmentValue(key)) return std::string(env);
  return std::nullopt;
}

std::string Settings::text(std::string_view key, std::string_view defaultValue) {
  if (auto found = value(key)) return std::move(*found);
  return std::string(defaultValue);
}

void Settings::set(std::string_view key, std::string_view value) {
  std::lock_guard<std::mutex> hold(settingsLock());
  overrides().insert_or_assign(std::string(key), std::string(value));
  changeCount.fetch_add(1, std::memory_order_release);
}

void Settings::clear(std::string_view key) {
  std::lock_guard<std::mutex> hold(settingsLock());
  auto it = overrides().find(key);
  if (it != overrides().end()) overrides().erase(it);
  changeCount.fetch_add(1, std::memory_order_release);
}

uint64_t Settings::changes() { return changeCount.load(std::memory_order_acquire); }

std::string Settings::steadyText(std::string_view key, std::string_view defaultValue) {
  // The count is read before the value, so a change in between is seen on the next call.
  thread_local uint64_t seen = ~uint64_t{0};
  // A few keys per thread: a list searched in order costs less than a tree.
  thread_local std::vector<std::pair<std::string, std::optional<std::string>>> kept;
  if (uint64_t now = changes(); now != seen) {
    kept.clear();
    seen = now;
  }
  auto found = std::find_if(kept.begin(), kept.end(),
                            [key](const auto& entry) { return entry.first == key; });
  if (found == kept.end()) found = kept.emplace(kept.end(), std::string(key), value(key));
  return found->second ? *found->second : std::string(defaultValue);
}

}  // namespace platform
