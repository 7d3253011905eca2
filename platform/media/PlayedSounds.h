#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::media {

// The record of the sounds the program played through the platform's sound players (system
// sounds and vibration), in order: the stand-in of the speaker and the vibration motor until the
// virtual audio device plays them. Tests read it. Any thread.
class PlayedSounds {
 public:
  enum class Kind { kSystemSound, kVibration };
  struct Entry {
    Kind kind;
    std::string path;  // the sound's file; empty for a vibration
    bool operator==(const Entry&) const = default;
  };

  static void add(Entry entry);
  static std::vector<Entry> entries();
  static size_t count(Kind kind);
  static void resetForTest();
};

}  // namespace platform::media
