#pragma once

#include <optional>
#include <string>

// The engine's resource bundle "VRLSDKBundle.bundle" inside the program's resources: the
// server-address files and the error-description table. Any thread.
class ECResources {
 public:
  static constexpr const char* kBundleName = "VRLSDKBundle.bundle";
  // The full path of `name` in the bundle (whether or not the file exists); std::nullopt when
  // the bundle cannot be opened or no name is given.
  static std::optional<std::string> getResourceBundlePath(const std::string& name);
  // The same, only when the file exists.
  static std::optional<std::string> pathOf(const std::string& name);
};
