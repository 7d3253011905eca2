#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform {

// A folder of resources shipped with the program (pictures, sounds, server-address files), and
// the files in it by name. The main bundle is the repository's "resources" folder, found, in
// this order: the setting "resources" (environment PALVOR_RESOURCES); beside the program or one
// of its parent folders (a "resources" folder holding the marker file ".palvor-resources");
// below the setting "source_dir" (environment PALVOR_SOURCE_DIR, which the tests get); below the
// working folder. When none is found the main bundle's path is empty and it finds no file.
// Any thread.
class Bundle {
 public:
  static Bundle mainBundle();
  // The main bundle's resource path without making the bundle; valid until the next call on this
  // thread.
  static const std::string& mainResourcePath();
  // The bundle in folder `path`, when that folder exists (a sub-bundle: the main bundle's
  // resource path plus "VRLSDKBundle.bundle").
  static std::optional<Bundle> bundleWithPath(std::string path);

  const std::string& bundlePath() const { return path_; }
  // Resources lie directly in the bundle folder.
  const std::string& resourcePath() const { return path_; }

  // The bundle's information table, the property list "Info.plist" in it; empty when missing.
  nlohmann::json infoDictionary() const;
  // The name shown to the user: "CFBundleDisplayName" of the information table, else
  // "CFBundleName", else kDefaultName.
  std::string displayName() const;
  static constexpr const char* kDefaultName = "Palvor";

  // The full path of the existing file (or folder) `name` + "." + `type` (just `name` when `type`
  // is empty), in `directory` of the bundle when given; std::nullopt when there is none. Names
  // that climb out of the bundle ("..", an absolute path) find nothing.
  std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
  std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                             std::string_view directory) const;

 private:
  explicit Bundle(std::string path) : path_(std::move(path)) {}

  std::string path_;
};

}  // namespace platform
