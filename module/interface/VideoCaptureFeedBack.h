#pragma once

#include <cstdint>

namespace tessaromedia {

enum VideoCaptureAlarm : int32_t { Raised = 0, Cleared = 1 };

// The capture module's reports on its camera, from the module's process thread with the module's
// callback lock held.
class VideoCaptureFeedBack {
 public:
  // Frames per second measured over the last 2 s.
  virtual void OnCaptureFrameRate(int32_t id, uint32_t frameRate) = 0;
  // Raised when a process pass found no new frame since the last, cleared when frames came back.
  virtual void OnNoPictureAlarm(int32_t id, VideoCaptureAlarm alarm) = 0;

 protected:
  virtual ~VideoCaptureFeedBack() = default;
};

}  // namespace tessaromedia
