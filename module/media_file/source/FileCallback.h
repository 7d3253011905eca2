#pragma once

#include <cstdint>

namespace tessaromedia {

// Told by a media file module of notification times and file ends, on the thread that reads or
// writes the file, after the module's own lock is released (a callback may call the module).
class FileCallback {
 public:
  virtual ~FileCallback() = default;
  virtual void PlayNotification(int32_t id, uint32_t durationMs) = 0;
  virtual void RecordNotification(int32_t id, uint32_t durationMs) = 0;
  virtual void PlayFileEnded(int32_t id) = 0;
  virtual void RecordFileEnded(int32_t id) = 0;
};

}  // namespace tessaromedia
