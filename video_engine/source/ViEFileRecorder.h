#pragma once

#include <memory>

namespace tessaromedia {

class CriticalSectionWrapper;
class VideoFrame;

// The recorder of one direction of a video channel (the encoder's outgoing video, the channel's
// incoming video). Recordings are started through the file interface, which comes with the
// engine's pipeline interfaces; until one runs, frames handed to it are not recorded. Any thread.
class ViEFileRecorder {
 public:
  explicit ViEFileRecorder(int instance_id);
  ~ViEFileRecorder();

  bool IsRecordingActive();
  void SetCaptureDelay(int delay);
  // Records the frame while a recording runs; leaves the frame as it was.
  void RecordVideoFrame(const VideoFrame& video_frame);

  ViEFileRecorder(const ViEFileRecorder&) = delete;
  ViEFileRecorder& operator=(const ViEFileRecorder&) = delete;

 private:
  std::unique_ptr<CriticalSectionWrapper> recorder_cs_;
  const int instance_id_;
  bool recording_ = false;  // Guarded by recorder_cs_.
  int capture_delay_ = 0;   // Guarded by recorder_cs_.
};

}  // namespace tessaromedia
