#pragma once

#include <array>

#include "app/shell/BaseObject.h"

// One system notice, filled by key from a notices reply row. Every property holds the JSON value
// as received.
class XiTongMessage : public BaseObjectModel<XiTongMessage> {
 public:
  nlohmann::json messId;      // number
  nlohmann::json title;       // text, the row's name line
  nlohmann::json messType;    // number
  nlohmann::json createTime;  // text, shown as it comes
  nlohmann::json messDesc;    // text, the row's body
  nlohmann::json uId;         // number
  nlohmann::json seenType;    // number

  static constexpr std::array kProperties = {
      Property{"messId", &XiTongMessage::messId},
      Property{"title", &XiTongMessage::title},
      Property{"messType", &XiTongMessage::messType},
      Property{"createTime", &XiTongMessage::createTime},
      Property{"messDesc", &XiTongMessage::messDesc},
      Property{"uId", &XiTongMessage::uId},
      Property{"seenType", &XiTongMessage::seenType},
  };
};
