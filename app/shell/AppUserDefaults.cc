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

void AppUserDefaults::setObject(const nlohmann::json& value, std::string_view key) {
  if (key != kPassWord) {
    defaults().setObject(value, key);
    return;
  }
  if (value.is_null()) {
    removeObjectForKey(key);
    return;
  }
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

bool AppUserDefaults::isSignedIn() { return !signedInUserId().is_null(); }

nlohmann::json AppUserDefaults::signedInUserId() { return defaults().objectForKey(kUserId); }
