#pragma once

#include <any>
#include <concepts>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// A notification's user information: values of any type under text keys.
using UserInfo = std::map<std::string, std::any>;

// One posted notification: its name, the poster's object (any value, or none) and the user
// information. `sender` is the object's identity, which observers registered for one object
// compare against: the pointer itself for an object given as a pointer or a shared_ptr, none for
// a plain value (a dictionary, a number, a text; a C string is kept as a std::string).
struct Notification {
  std::string name;
  std::any object;
  const void* sender = nullptr;
  UserInfo userInfo;

  Notification() = default;
  explicit Notification(std::string notificationName, UserInfo info = {})
      : name(std::move(notificationName)), userInfo(std::move(info)) {}
  template <class T>
  Notification(std::string notificationName, T objectValue, UserInfo info = {})
      : name(std::move(notificationName)),
        sender(identity(objectValue)),
        userInfo(std::move(info)) {
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
      // A text given as a C string is kept as a text (and identifies no sender).
      sender = nullptr;
      if (objectValue) object = std::string(objectValue);
    } else if constexpr (!std::is_null_pointer_v<T>) {
      object = std::move(objectValue);
    }
  }

  // The object as a T, or nullptr when there is none or it holds another type.
  template <class T>
  const T* objectAs() const {
    return std::any_cast<T>(&object);
  }
  // The user-information value under `key` as a T, or nullptr.
  template <class T>
  const T* userInfoValue(const std::string& key) const {
    auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
  }

 private:
  template <class T>
  static const void* identity(const T& value) {
    if constexpr (std::is_pointer_v<T>) {
      return static_cast<const void*>(value);
    } else if constexpr (requires {
                           { value.get() } -> std::convertible_to<const void*>;
                         }) {
      return static_cast<const void*>(value.get());
    } else {
      return nullptr;
    }
  }
};

}  // namespace platform
