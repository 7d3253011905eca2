#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/ECSountTouchConfig.h"
#include "platform/foundation/Operation.h"

// Changes a sound file's voice on an operation queue and writes the result as a WAV file (44-byte
// header, mono 16-bit at the change's sample rate) into documents/"SoundTouch", then hands the
// file's path to the action on the main thread, unless the write failed or the operation was
// cancelled by then (a cancelled operation still leaves its file). Nothing in the engine makes
// one; it is offered to the application.
//
// The file may be a WAV file of 8- or 16-bit mono PCM (its audio is changed, not its header) or
// raw 16-bit samples.
class SoundTouchMultiThread : public platform::Operation {
 public:
  // The action keeps whatever it captured (its target) until the operation goes.
  using Action = std::function<void(const std::string& path)>;

  // Reads the whole file now; an unreadable file leaves `voicefileData` absent, and the result
  // is then a WAV file without samples.
  SoundTouchMultiThread(Action action, sountTouchConfig config, const std::string& soundFile);

  void main() override;

  // A new result file's path, "<documents>/SoundTouch/voiceFile<n>.wav", n the whole seconds
  // since 2001-01-01 00:00:00 UTC or, when a file of that name exists or is being made by
  // another operation, the next free number. The file is created empty, so that no other
  // operation takes the name.
  static std::string createSavePath();
  static std::string createFileName();

  const std::optional<std::vector<uint8_t>>& voicefileData() const { return voicefileData_; }
  void setVoicefileData(std::optional<std::vector<uint8_t>> data) {
    voicefileData_ = std::move(data);
  }

 private:
  Action action;
  sountTouchConfig MysoundConfig;
  std::optional<std::vector<uint8_t>> voicefileData_;
};
