/*
 * Joins the main bundle's resource directory, the engine bundle's name and the file's name into a
 * path, which `pathOf` then checks on disk.
 */
#include "engine/client/ECResources.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/Bundle.h"

std::optional<std::string> ECResources::getResourceBundlePath(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const platform::Bundle main = platform::Bundle::mainBundle();
  if (main.resourcePath().empty()) return std::nullopt;
  std::optional<platform::Bundle> bundle =
      platform::Bundle::bundleWithPath(main.resourcePath() + "/" + kBundleName);
  if (!bundle) return std::nullopt;
  return bundle->resourcePath() + "/" + name;
}

std::optional<std::string> ECResources::pathOf(const std::string& name) {
  std::optional<std::string> path = getResourceBundlePath(name);
  std::error_code error;
  // With an error_code a failed lookup counts as false instead of throwing; a directory gives
  // std::nullopt too.
  if (!path || !std::filesystem::is_regular_file(*path, error)) return std::nullopt;
  return path;
}
