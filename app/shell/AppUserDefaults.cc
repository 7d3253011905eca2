/*
 * Routes one key, kPassWord, to the Keychain and the other keys to the standard user defaults.
 * Reading, testing, writing and removing each repeat that choice, so a new accessor that takes a
 * key needs the same branch to keep the password out of the defaults. Sign-in is judged by the
 * stored user id alone, not by the password.
 */
#include "app/shell/AppUserDefaults.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Keychain.h"

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

}  // namespace

nlohmann::json AppUserDefaults::objectForKey(std::string_view key) {
  if (key == kPassWord) {
    auto password = platform::Keychain::standard().passwordForService(kPasswordService, kPassWord);
    return password ? nlohmann::json(*password) : nlohmann::json();
  }
  return defaults().objectForKey(key);
}

bool AppUserDefaults::testObjectForKey(std::string_view key,
                                       bool (*test)(const nlohmann::json& value)) {
  if (key == kPassWord) return test(objectForKey(key));
  return defaults().testObjectForKey(key, test);
}

void AppUserDefaults::setObject(const nlohmann::json& value, std::string_view key) {
  if (key != kPassWord) {
    defaults().setObject(value, key);
    return;
  }
  // Without this branch null would be turned into text and stored as a password.
  if (value.is_null()) {
    removeObjectForKey(key);
    return;
  }
  // The Keychain entry is text, so a number written here reads back from objectForKey as a string.
  std::string password =
      value.is_string() ? value.get<std::string>() : platform::StringFormat::description(value);
  platform::Keychain::standard().setPassword(password, kPasswordService, kPassWord);
}

void AppUserDefaults::removeObjectForKey(std::string_view key) {
  if (key == kPassWord) {
    platform::Keychain::standard().deletePasswordForService(kPasswordService, kPassWord);
    return;
  }
  defaults().removeObjectForKey(key);
}

bool AppUserDefaults::synchronize() { return defaults().synchronize(); }

// Any value but null counts as signed in, even 0 or an empty string.
bool AppUserDefaults::isSignedIn() {
  return !testObjectForKey(kUserId, [](const nlohmann::json& userId) { return userId.is_null(); });
}

nlohmann::json AppUserDefaults::signedInUserId() { return defaults().objectForKey(kUserId); }
