#pragma once

#include <nlohmann/json_fwd.hpp>

class UINavigationController;

// The blocked-user list: kept only on the phone, in the user defaults under "pbDict" as
// { "<userId>": [nickName, headPic or " "] }. A new block also writes "havePB" = "1", which the
// first list that comes into view consumes to reload its first page. Main thread.
class BlockedUsers {
 public:
  // Adds or replaces the entry of `userId` and writes the defaults through. A blank `headPic`
  // is kept as " ".
  static void block(const nlohmann::json& userId, const nlohmann::json& nickName,
                    const nlohmann::json& headPic);
  // block, then pops `navigation` (if any) to its root, animated.
  static void blockAndReturn(const nlohmann::json& userId, const nlohmann::json& nickName,
                             const nlohmann::json& headPic, UINavigationController* navigation);
  // Removes the entry of `userId`; the list stays stored, empty if it was the last.
  static void release(const nlohmann::json& userId);
  // Whether `userId` is blocked; reads the defaults afresh.
  static bool isBlocked(const nlohmann::json& userId);
  // The stored list; an empty object when there is none.
  static nlohmann::json list();
  // True once when "havePB" is set: removes it and answers whether it was there.
  static bool takeHavePB();
};
