#pragma once

#include <array>

#include "app/shell/BaseObject.h"

// One short-note conversation of the signed-in user, filled by key from a conversations reply
// row (its "lastPaper" is read apart). Every property holds the JSON value as received.
class MessageXiaoZhiTiao : public BaseObjectModel<MessageXiaoZhiTiao> {
 public:
  nlohmann::json orderId;     // number
  nlohmann::json userId;      // number
  nlohmann::json chatUserId;  // number, the other side
  nlohmann::json nickName;    // text, the other side's
  nlohmann::json headPic;     // text, address of the other side's picture
  nlohmann::json orderFlg;    // number
  nlohmann::json seenFlg;     // number, 0 while a note is unseen

  static constexpr std::array kProperties = {
      Property{"orderId", &MessageXiaoZhiTiao::orderId},
      Property{"userId", &MessageXiaoZhiTiao::userId},
      Property{"chatUserId", &MessageXiaoZhiTiao::chatUserId},
      Property{"nickName", &MessageXiaoZhiTiao::nickName},
      Property{"headPic", &MessageXiaoZhiTiao::headPic},
      Property{"orderFlg", &MessageXiaoZhiTiao::orderFlg},
      Property{"seenFlg", &MessageXiaoZhiTiao::seenFlg},
  };
};
