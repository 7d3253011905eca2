/*
 * Finds the program's resource folder and looks up files in it by name. A lookup of the main
 * bundle tries the setting, then the folder beside the program, then the source and working
 * folders, and takes the first that exists. The folder beside the program is searched once per
 * process, while a per-thread count of setting changes lets later lookups skip reading the
 * setting. File lookups refuse names that leave the folder before they touch the disk, and the
 * display name comes from the information table.
 */
#include "platform/foundation/Bundle.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Settings.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kResourcesFolder[] = "resources";
constexpr char kMarkerFile[] = ".palvor-resources";

// With the error code, a missing or unreadable path counts as "no folder" instead of throwing.
bool isDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The marker keeps an unrelated folder that is also called "resources" from being taken on the way
// up from the program.
bool isResourcesFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path / kMarkerFile, error);
}

std::optional<fs::path> besideProgram() {
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  for (fs::path folder = program.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (isResourcesFolder(folder / kResourcesFolder)) return folder / kResourcesFolder;
    // The parent of the root is the root itself, so without this stop the walk would not end. For
    // /a/b/prog it looks in /a/b, /a and then /.
    if (folder == folder.root_path()) break;
  }
  return std::nullopt;
}

// The answer lies in this thread's scratch string unless it is the folder beside the program, so
// a lookup that finds that folder copies nothing.
const std::string& findResources() {
  thread_local std::string found;
  // The program does not move while it runs; pictures ask for the bundle on every lookup.
  static const std::optional<std::string> beside = [] {
    std::optional<fs::path> folder = besideProgram();
    return folder ? std::optional<std::string>(folder->string()) : std::nullopt;
  }();
  // While the settings stay as they were when "resources" was found unset, the answer is the
  // folder beside the program.
  thread_local uint64_t unsetAt = ~uint64_t{0};
  // Read before the setting: if another thread changes the setting in between, the count kept
  // below is already out of date and the next lookup reads the setting again.
  const uint64_t changes = Settings::changes();
  if (beside && changes == unsetAt) return *beside;
  std::string set = Settings::steadyText("resources", "");
  if (!set.empty() && isDirectory(set)) {
    found = std::move(set);
    return found;
  }
  if (beside) {
    // Kept only when the setting is empty. A setting that names a missing folder must be tried
    // again each time, as the folder can appear without the change count moving.
    if (set.empty()) unsetAt = changes;
    return *beside;
  }
  found.clear();
  if (std::string source = Settings::text("source_dir", ""); !source.empty()) {
    if (isDirectory(fs::path(source) / kResourcesFolder)) {
      found = (fs::path(source) / kResourcesFolder).string();
      return found;
    }
  }
  std::error_code error;
  fs::path working = fs::current_path(error);
  if (!error && isDirectory(working / kResourcesFolder))
    found = (working / kResourcesFolder).string();
  return found;
}

// A relative path that stays inside the folder it is joined to.
bool staysInside(const fs::path& relative) {
  // Joining an absolute path would replace the bundle's folder instead of extending it. The test
  // looks at the parts of the path alone, so "a/../b" is refused too, although it would stay
  // inside.
  if (relative.is_absolute() || relative.has_root_name()) return false;
  for (const auto& part : relative) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

Bundle Bundle::mainBundle() { return Bundle(findResources()); }

const std::string& Bundle::mainResourcePath() { return findResources(); }

std::optional<Bundle> Bundle::bundleWithPath(std::string path) {
  if (path.empty() || !isDirectory(path)) return std::nullopt;
  return Bundle(std::move(path));
}

std::optional<std::string> Bundle::pathForResource(std::string_view name,
                                                   std::string_view type) const {
  return pathForResource(name, type, {});
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view directory) const {
  // With an empty bundle path the name would be looked up in the working folder instead.
  if (path_.empty() || name.empty()) return std::nullopt;
  std::string file(name);
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  fs::path relative = fs::path(std::string(directory)) / file;
  if (!staysInside(relative)) return std::nullopt;
  fs::path full = fs::path(path_) / relative;
  std::error_code error;
  if (!fs::exists(full, error)) return std::nullopt;
  return full.string();
}

nlohmann::json Bundle::infoDictionary() const {
  if (path_.empty()) return nlohmann::json::object();
  // The file is read again on each call; a caller that needs several values should keep the
  // result.
  std::optional<nlohmann::json> info = PropertyList::read(path_ + "/Info.plist");
  if (!info || !info->is_object()) return nlohmann::json::object();
  return *info;
}

std::string Bundle::displayName() const {
  const nlohmann::json info = infoDictionary();
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    auto found = info.find(key);
    // A key that holds something other than text, or an empty text, is passed over like a missing
    // one.
    if (found != info.end() && found->is_string() && !found->get<std::string>().empty()) {
      return found->get<std::string>();
    }
  }
  return kDefaultName;
}

}  // namespace platform
