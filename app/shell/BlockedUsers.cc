/*
 * Edits the stored blocked-user object by reading it whole, changing one key and writing it back.
 * Both block and release start from list, and isBlocked looks through it too, so no copy is held
 * in memory between calls.
 */
#include "app/shell/BlockedUsers.h"

#include <nlohmann/json.hpp>
#include <string>

#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/UINavigationController.h"

namespace {

// Number and text ids meet under one key: 57 and "57" both give "57". Ids without a text value
// share the single key "<null>".
std::string keyOf(const nlohmann::json& userId) {
  return platform::JSON::stringValue(userId).value_or("<null>");
}

}  // namespace

nlohmann::json BlockedUsers::list() {
  nlohmann::json stored = AppUserDefaults::objectForKey(AppUserDefaults::kPbDict);
  // A stored value of another type counts as an empty list, and the next block or release
  // overwrites it.
  return stored.is_object() ? stored : nlohmann::json::object();
}

void BlockedUsers::block(const nlohmann::json& userId, const nlohmann::json& nickName,
                         const nlohmann::json& headPic) {
  nlohmann::json blocked = list();
  blocked[keyOf(userId)] = nlohmann::json::array(
      {nickName, Helper::isBlankString(headPic) ? nlohmann::json(" ") : headPic});
  AppUserDefaults::setObject(blocked, AppUserDefaults::kPbDict);
  // Set before synchronize, so the entry and its mark are written through together.
  AppUserDefaults::setObject("1", AppUserDefaults::kHavePB);
  AppUserDefaults::synchronize();
}

void BlockedUsers::blockAndReturn(const nlohmann::json& userId, const nlohmann::json& nickName,
                                  const nlohmann::json& headPic,
                                  UINavigationController* navigation) {
  block(userId, nickName, headPic);
  if (navigation) navigation->popToRootViewControllerAnimated(/*animated=*/true);
}

void BlockedUsers::release(const nlohmann::json& userId) {
  nlohmann::json blocked = list();
  blocked.erase(keyOf(userId));
  AppUserDefaults::setObject(blocked, AppUserDefaults::kPbDict);
  AppUserDefaults::synchronize();
}

bool BlockedUsers::isBlocked(const nlohmann::json& userId) {
  return list().contains(keyOf(userId));
}

bool BlockedUsers::takeHavePB() {
  if (AppUserDefaults::objectForKey(AppUserDefaults::kHavePB).is_null()) return false;
  AppUserDefaults::removeObjectForKey(AppUserDefaults::kHavePB);
  return true;
}
