#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/CameraCapabilityInfo.h"

// One camera of the device; a capability's position in `capabilityArray` is its index for
// selectCamera. A plain value; one thread at a time.
class CameraDeviceInfo {
 public:
  int64_t index = 0;
  std::string name;
  // none when the camera has no capability
  std::optional<std::vector<std::shared_ptr<CameraCapabilityInfo>>> capabilityArray;
};
