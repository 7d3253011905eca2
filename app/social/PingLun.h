#pragma once

#include <array>
#include <string_view>

#include "app/shell/BaseObject.h"

// One comment notice: somebody liked ("type" 1) or commented on a photo of the signed-in user.
// Filled by key from a reply row; the acting user's head picture may come as the row's
// "headPic" or inside its "user" dictionary. Every property holds the reply's JSON value as
// received (null while absent).
class PingLun : public BaseObjectModel<PingLun> {
 public:
  nlohmann::json commentId;          // number, sent as "messId" when the notice is seen
  nlohmann::json commentContent;     // text
  nlohmann::json commenterId;        // number
  nlohmann::json pcId;               // number, the photo concerned
  nlohmann::json fatherCommentId;    // number
  nlohmann::json createTime;         // text, shown unchanged
  nlohmann::json commenterNickName;  // text
  nlohmann::json commentedNickName;  // text
  nlohmann::json commentCount;       // number
  nlohmann::json picUrl;             // text, the photo's address
  nlohmann::json headPic;            // text, the acting user's head picture
  nlohmann::json type;               // number, 1 a like, else a comment
  nlohmann::json commenterName;      // text, the row's name line
  nlohmann::json seenFlg;            // number, 1 once seen
  bool isFirstCell = false;

  static constexpr std::array kProperties = {
      Property{"commentId", &PingLun::commentId},
      Property{"commentContent", &PingLun::commentContent},
      Property{"commenterId", &PingLun::commenterId},
      Property{"pcId", &PingLun::pcId},
      Property{"fatherCommentId", &PingLun::fatherCommentId},
      Property{"createTime", &PingLun::createTime},
      Property{"commenterNickName", &PingLun::commenterNickName},
      Property{"commentedNickName", &PingLun::commentedNickName},
      Property{"commentCount", &PingLun::commentCount},
      Property{"picUrl", &PingLun::picUrl},
      Property{"headPic", &PingLun::headPic},
      Property{"type", &PingLun::type},
      Property{"commenterName", &PingLun::commenterName},
      Property{"seenFlg", &PingLun::seenFlg},
  };

  // "user" gives its "headPic"; other unknown keys are ignored.
  void setValue(const nlohmann::json& value, std::string_view key) override {
    if (key == "user") {
      if (value.is_object() && value.contains("headPic")) headPic = value["headPic"];
      return;
    }
    BaseObjectModel<PingLun>::setValue(value, key);
  }
};
