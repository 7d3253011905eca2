#pragma once

#include <functional>
#include <memory>

namespace platform {

// The audio session of the program. For now it holds the recording permission: whether the user
// lets the program use the microphone. There is no user to ask here, so the answer is what the
// program or a test decided with `setRecordPermission` (granted until then).
//
// `requestRecordPermission` answers on the shared background queue, never inside the call, as a
// system that asks its user would. Any thread.
class AVAudioSession {
 public:
  enum RecordPermission { kUndetermined, kDenied, kGranted };

  static AVAudioSession& sharedInstance();

  RecordPermission recordPermission() const;
  // Asks for the permission; `response` (when set) hears whether it is granted.
  void requestRecordPermission(std::function<void(bool granted)> response);
  // Whether the session can ask its user at all (true here, as on a phone).
  bool respondsToRequestRecordPermission() const { return true; }

  // What the user answers from now on.
  void setRecordPermission(RecordPermission permission);

  // The category of the program's sound; play and record may send its output to the loudspeaker
  // by default (there is only the one output here, so the option is kept, not acted on).
  enum Category { kCategorySoloAmbient, kCategoryPlayAndRecord, kCategoryPlayback };
  static constexpr unsigned kCategoryOptionDefaultToSpeaker = 0x8;
  bool setCategory(Category category, unsigned options);
  Category category() const;
  unsigned categoryOptions() const;

 private:
  AVAudioSession() = default;
};

}  // namespace platform
