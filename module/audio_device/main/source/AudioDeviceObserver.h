#pragma once

namespace tessaromedia {

// The receiver of the audio device module's error and warning reports, implemented by the voice
// engine. Called on the module process thread, under the module's observer lock.
class AudioDeviceObserver {
 public:
  enum ErrorCode { kRecordingError = 0, kPlayoutError = 1 };
  enum WarningCode { kRecordingWarning = 0, kPlayoutWarning = 1 };

  virtual void OnErrorIsReported(ErrorCode error) = 0;
  virtual void OnWarningIsReported(WarningCode warning) = 0;

  virtual ~AudioDeviceObserver() = default;
};

}  // namespace tessaromedia
