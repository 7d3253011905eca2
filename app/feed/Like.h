#pragma once

#include <array>

#include "app/shell/BaseObject.h"

// The server's record of one like, filled by key. Every property holds the reply's JSON value as
// received (null while absent).
class Like : public BaseObjectModel<Like> {
 public:
  nlohmann::json likeId;    // number
  nlohmann::json userId;    // number, the user who liked
  nlohmann::json pcId;      // number, the photo liked
  nlohmann::json likeTime;  // text, as the server writes it
  nlohmann::json nickName;  // text, the liking user's nickname

  static constexpr std::array kProperties = {
      Property{"likeId", &Like::likeId},     Property{"userId", &Like::userId},
      Property{"pcId", &Like::pcId},         Property{"likeTime", &Like::likeTime},
      Property{"nickName", &Like::nickName},
  };
};
