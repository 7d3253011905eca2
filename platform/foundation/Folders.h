#pragma once

#include <string>
#include <string_view>

namespace platform {

// The application's folders. Everything the program keeps on disk lives under one application
// home: the setting "home" (environment PALVOR_HOME), by default "$XDG_DATA_HOME/palvor" or
// "$HOME/.local/share/palvor". Tests give each test a home of its own
// (`test::ScopedTemporaryHome`).
//
// Each function returns the folder's path (no trailing slash), creating the folder when it is
// missing; the home is read anew on every call. Any thread.
class Folders {
 public:
  static constexpr std::string_view kHomeSetting = "home";

  static std::string home();
  // "Documents": the user's files (voice recordings, pictures sent, the engine's logs).
  static std::string documents();
  // "Library/Caches": data the program can fetch or build again.
  static std::string caches();
  // "Library/Preferences": the user defaults.
  static std::string preferences();
  // The path preferences() answers, without touching the disk (for callers that create the
  // folder when they write into it).
  static std::string preferencesPath();
  // "tmp": scratch files.
  static std::string temporary();
};

}  // namespace platform
