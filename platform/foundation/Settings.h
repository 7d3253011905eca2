#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Deployment settings: values the program carries with a built-in default that an operator can
// change without rebuilding (server addresses, signing salts, keys, company credentials).
//
// A value is looked up, in order: one set in this process with `set` (the program's own
// configuration, or a test); the environment variable "PALVOR_" + the key in upper case with every
// character that is not a letter or digit turned into '_' ("app.base_url" -> PALVOR_APP_BASE_URL);
// then the caller's default. Any thread.
class Settings {
 public:
  static std::string text(std::string_view key, std::string_view defaultValue);
  // The value set or in the environment; none when the caller's default applies.
  static std::optional<std::string> value(std::string_view key);
  static void set(std::string_view key, std::string_view value);
  static void clear(std::string_view key);

  // The environment variable that overrides `key`.
  static std::string environmentName(std::string_view key);

  // The value set in this process with `set`, if any (scoped test helpers restore it).
  static std::optional<std::string> overridden(std::string_view key);

  // A count that every `set` and `clear` raises: a reader may keep a value read from settings
  // while the count stays the same (the environment is taken as fixed while the program runs).
  static uint64_t changes();

  // `text` for a key whose environment variable does not change while the program runs: the
  // answer is kept per thread and read again only after a `set` or `clear`.
  static std::string steadyText(std::string_view key, std::string_view defaultValue);
};

}  // namespace platform
