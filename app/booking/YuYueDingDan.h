#pragma once

#include <array>

#include "app/shell/BaseObject.h"

// A booking order: one booking of one host's chat slot by the signed-in user, filled by key from
// a server dictionary (the host's record "ordereder" of a list row is no property and is
// ignored). Every property holds the reply's JSON value as received (null while absent).
class YuYueDingDan : public BaseObjectModel<YuYueDingDan> {
 public:
  nlohmann::json orderId;      // number
  nlohmann::json startTime;    // text, "yyyy-MM-dd" then the time of day
  nlohmann::json endTime;      // text
  nlohmann::json orderNo;      // text
  nlohmann::json stutiId;      // number, the booked slot
  nlohmann::json createTime;   // text
  nlohmann::json userId;       // number, who booked
  nlohmann::json orderederId;  // number, the booked host
  nlohmann::json theme;        // number
  nlohmann::json score;        // number, the star rating given at the chat's end
  nlohmann::json themeId;      // number
  nlohmann::json orderState;   // number: 0 current booking, 1 booking record

  static constexpr std::array kProperties = {
      Property{"orderId", &YuYueDingDan::orderId},
      Property{"startTime", &YuYueDingDan::startTime},
      Property{"endTime", &YuYueDingDan::endTime},
      Property{"orderNo", &YuYueDingDan::orderNo},
      Property{"stutiId", &YuYueDingDan::stutiId},
      Property{"createTime", &YuYueDingDan::createTime},
      Property{"userId", &YuYueDingDan::userId},
      Property{"orderederId", &YuYueDingDan::orderederId},
      Property{"theme", &YuYueDingDan::theme},
      Property{"score", &YuYueDingDan::score},
      Property{"themeId", &YuYueDingDan::themeId},
      Property{"orderState", &YuYueDingDan::orderState},
  };
};
