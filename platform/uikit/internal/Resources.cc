/*
 * Finds picture files by name in a folder tree. The first lookup in a folder walks the whole tree
 * into a map from file name to path, and later lookups read that map, so files added afterwards
 * are not seen. findPicture tries a fixed order of suffixes on the map and takes the first hit.
 */
#include "platform/uikit/internal/Resources.h"

#include <filesystem>
#include <map>

#include "platform/foundation/Bundle.h"

namespace platform::uikit {
namespace {

namespace fs = std::filesystem;

// File names (with extension) to paths, one index per folder, built on first use.
const std::map<std::string, std::string>& indexOf(const std::string& folder) {
  static std::map<std::string, std::map<std::string, std::string>> indexes;
  auto found = indexes.find(folder);
  if (found != indexes.end()) return found->second;
  // The entry exists before the walk starts, so a folder that cannot be read is remembered as
  // empty and not tried again.
  std::map<std::string, std::string>& index = indexes[folder];
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    // emplace keeps the path met first when two subfolders hold the same file name.
    index.emplace(it->path().filename().string(), it->path().string());
  }
  return index;
}

}  // namespace

const std::string& resourceDirectory() { return platform::Bundle::mainResourcePath(); }

std::optional<std::string> findPicture(const std::string& folder, const std::string& name,
                                       double* scale) {
  const std::map<std::string, std::string>& index = indexOf(folder);
  struct Candidate {
    std::string suffix;
    double scale;
  };
  const Candidate candidates[] = {
      {"", 1}, {".png", 1}, {"@2x.png", 2}, {"@3x.png", 3}, {".jpg", 1}, {".jpeg", 1},
  };
  for (const Candidate& candidate : candidates) {
    auto found = index.find(name + candidate.suffix);
    if (found == index.end()) continue;
    double fileScale = candidate.scale;
    if (candidate.suffix.empty()) {
      if (name.find("@2x.") != std::string::npos) fileScale = 2;
      if (name.find("@3x.") != std::string::npos) fileScale = 3;
    }
    if (scale) *scale = fileScale;
    return found->second;
  }
  // "a.png" is also "a@2x.png" or "a@3x.png".
  const std::string png = ".png";
  if (name.size() > png.size() && name.ends_with(png) && name.find('@') == std::string::npos) {
    const std::string base = name.substr(0, name.size() - png.size());
    for (double denser : {2, 3}) {
      auto found = index.find(base + (denser == 2 ? "@2x.png" : "@3x.png"));
      if (found == index.end()) continue;
      if (scale) *scale = denser;
      return found->second;
    }
  }
  return std::nullopt;
}

}  // namespace platform::uikit
