#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Folders.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Settings.h"

namespace platform {
namespace {

constexpr char kStandardFileName[] = "UserDefaults.json";

nlohmann::json load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return nlohmann::json::object();
  std::stringstream text;
  text << file.rdbuf();
  auto value = JSON::parse(text.str());
  if (!value || !value->is_object()) return nlohmann::json::object();
  return std::move(*value);
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `text` to a temporary file beside `path`, flushes it to disk and renames it over `path`.
bool writeAtomically(const std::string& path, const std::string& text) {
  std::error_code ignored;
  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(name.data(), path.c_str()) != 0) {
    ::unlink(name.data());
    return false;
  }
  // The rename itself reaches the disk with the folder's entry.
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

}  // namespace

struct UserDefaults::State {
  mutable std::mutex lock;
  nlohmann::json values;  // Guarded by lock; always an object.
  // Each value of `values` by its key (the key text of the object's own entry), for reads
  // without the ordered search. Guarded by lock.
  std::unordered_map<std::string_view, const nlohmann::json*> index;
  bool changed = false;  // Guarded by lock.
  // Held across a whole write, so that writes reach the file in the order they were made.
  std::mutex writeLock;

  void indexLocked() {
    index.clear();
    for (const auto& [key, value] : values.get_ref<const nlohmann::json::object_t&>()) {
      index.emplace(key, &value);
    }
  }
};

UserDefaults& UserDefaults::standardUserDefaults() {
  static std::mutex lock;
  // Never destroyed: other threads may use an instance until the process ends.
  static auto* const instances = new std::map<std::string, std::unique_ptr<UserDefaults>>();
  // A thread keeps the store it found while the settings stay as they were and name the home
  // (the default home follows the environment); the count is read first, so a change meanwhile
  // is seen on the next call.
  thread_local uint64_t keptAt = 0;
  thread_local UserDefaults* kept = nullptr;
  const uint64_t changes = Settings::changes();
  if (kept && changes == keptAt) return *kept;
  const bool homeSet = Settings::value(Folders::kHomeSetting).has_value();
  const std::string path = standardPath();
  std::lock_guard<std::mutex> hold(lock);
  auto& instance = (*instances)[path];
  if (!instance) instance = std::make_unique<UserDefaults>(path);
  kept = homeSet ? instance.get() : nullptr;
  keptAt = changes;
  return *instance;
}

std::string UserDefaults::standardPath() {
  // The writer makes the folder; finding the store touches no disk.
  return Folders::preferencesPath() + "/" + kStandardFileName;
}

UserDefaults::UserDefaults(std::string path)
    : path_(std::move(path)), state_(std::make_unique<State>()) {
  state_->values = load(path_);
  state_->indexLocked();
}

UserDefaults::~UserDefaults() { synchronize(); }

nlohmann::json UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard<std::mutex> hold(state_->lock);
  auto it = state_->index.find(key);
  return it == state_->index.end() ? nlohmann::json() : *it->second;
}

bool UserDefaults::testObjectForKey(std::string_view key,
                                    bool (*test)(const nlohmann::json& value)) const {
  static const nlohmann::json kNone;
  std::lock_guard<std::mutex> hold(state_->lock);
  auto it = state_->index.find(key);
  return test(it == state_->index.end() ? kNone : *it->second);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  return JSON::stringValue(objectForKey(key));
}

std::optional<nlohmann::json> UserDefaults::arrayForKey(std::string_view key) const {
  nlohmann::json value = objectForKey(key);
  if (!value.is_array()) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> UserDefaults::dictionaryForKey(std::string_view key) const {
  nlohmann::json value = objectForKey(key);
  if (!value.is_object()) return std::nullopt;
  return value;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
  return JSON::integerValue(objectForKey(key));
}

double UserDefaults::doubleForKey(std::string_view key) const {
  return JSON::doubleValue(objectForKey(key));
}

bool UserDefaults::boolForKey(std::string_view key) const {
  return JSON::boolValue(objectForKey(key));
}

void UserDefaults::setObject(const nlohmann::json& value, std::string_view key) {
  if (value.is_null()) {
    removeObjectForKey(key);
    return;
  }
  std::lock_guard<std::mutex> hold(state_->lock);
  auto& object = state_->values.get_ref<nlohmann::json::object_t&>();
  auto [entry, added] = object.insert_or_assign(std::string(key), value);
  if (added) state_->index.emplace(entry->first, &entry->second);
  state_->changed = true;
}

void UserDefaults::setInteger(int64_t value, std::string_view key) {
  setObject(nlohmann::json(value), key);
}

void UserDefaults::setDouble(double value, std::string_view key) {
  setObject(nlohmann::json(value), key);
}

void UserDefaults::setBool(bool value, std::string_view key) {
  setObject(nlohmann::json(value), key);
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard<std::mutex> hold(state_->lock);
  auto it = state_->index.find(key);
  if (it == state_->index.end()) return;
  state_->index.erase(it);
  auto& object = state_->values.get_ref<nlohmann::json::object_t&>();
  object.erase(object.find(key));
  state_->changed = true;
}

bool UserDefaults::synchronize() {
  std::lock_guard<std::mutex> writing(state_->writeLock);
  std::string text;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    if (!state_->changed) return true;
    text = state_->values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    state_->changed = false;
  }
  if (writeAtomically(path_, text)) return true;
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->changed = true;
  return false;
}

nlohmann::json UserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->values;
}

}  // namespace platform
