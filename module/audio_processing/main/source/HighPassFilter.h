#pragma once

namespace tessaromedia {

// The high-pass filter of AudioProcessing: removes hum, rumble and DC below the speech band from
// the capture. Results are AudioProcessing codes. Owned by its AudioProcessing; any thread.
class HighPassFilter {
 public:
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;

 protected:
  virtual ~HighPassFilter() = default;
};

}  // namespace tessaromedia
