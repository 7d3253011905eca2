#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform {

// Small typed values kept for the user across launches: booleans, integers, reals, texts, arrays
// and dictionaries (JSON values) under text keys. The store is a JSON object in one file;
// `synchronize` writes it atomically (a temporary file beside it, then a rename), so a crash
// leaves the old file or the new one, never a mix. Changes not yet synchronised are written when
// an instance the caller owns is destroyed; the standard instances live until the process ends,
// so their writers call `synchronize` after a group of changes.
//
// A file that cannot be read as a JSON object reads as empty (the next write replaces it).
// Any thread; readers and writers may race freely.
class UserDefaults {
 public:
  // The store of the current application home: "UserDefaults.json" in Folders::preferences().
  // One instance per home, kept for the life of the process.
  static UserDefaults& standardUserDefaults();
  static std::string standardPath();

  // A store kept in `path`, loaded now.
  explicit UserDefaults(std::string path);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The value stored under `key`; JSON null when there is none.
  nlohmann::json objectForKey(std::string_view key) const;
  // Whether `test` holds for objectForKey(key), read in place without a copy. `test` runs under
  // the store's lock: it must not use the store.
  bool testObjectForKey(std::string_view key, bool (*test)(const nlohmann::json& value)) const;
  // A text as it is, a number or boolean as its "%@" text; std::nullopt otherwise.
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<nlohmann::json> arrayForKey(std::string_view key) const;
  std::optional<nlohmann::json> dictionaryForKey(std::string_view key) const;
  // Numbers, booleans and texts read as JSON::integerValue, doubleValue and boolValue do; a
  // missing key reads 0 (false).
  int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;

  // Stores `value` under `key`; a JSON null removes the key.
  void setObject(const nlohmann::json& value, std::string_view key);
  void setInteger(int64_t value, std::string_view key);
  void setDouble(double value, std::string_view key);
  void setBool(bool value, std::string_view key);
  void removeObjectForKey(std::string_view key);

  // Writes the store when it changed since the last write. False when the file could not be
  // written (the changes stay, for the next try).
  bool synchronize();

  // Every key and value, as a JSON object.
  nlohmann::json dictionaryRepresentation() const;
  const std::string& path() const { return path_; }

 private:
  struct State;

  const std::string path_;
  std::unique_ptr<State> state_;
};

}  // namespace platform
