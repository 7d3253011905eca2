#pragma once

#include <array>

#include "app/shell/BaseObject.h"

// One bookable 30-minute chat slot of a host, filled by key from a "slt" item of
// "st/queryByUser.do". Every property holds the reply's JSON value as received (null while
// absent).
class YuYue : public BaseObjectModel<YuYue> {
 public:
  nlohmann::json stId;        // number, sent as "stutiId" when booking
  nlohmann::json weeky;       // number, 1 Sunday ... 7 Saturday
  nlohmann::json startTime;   // text shown
  nlohmann::json endTime;     // text shown
  nlohmann::json createTime;  // text
  nlohmann::json orderFlg;    // number: 0 free, anything else taken
  nlohmann::json userId;      // number
  nlohmann::json workTime;    // text
  nlohmann::json scId;        // number
  nlohmann::json price;       // number, yuan
  nlohmann::json scName;      // text
  nlohmann::json isActive;    // number: not 0 shows "未开放"
  nlohmann::json oldPrice;    // number, yuan, shown struck through

  static constexpr std::array kProperties = {
      Property{"stId", &YuYue::stId},
      Property{"weeky", &YuYue::weeky},
      Property{"startTime", &YuYue::startTime},
      Property{"endTime", &YuYue::endTime},
      Property{"createTime", &YuYue::createTime},
      Property{"orderFlg", &YuYue::orderFlg},
      Property{"userId", &YuYue::userId},
      Property{"workTime", &YuYue::workTime},
      Property{"scId", &YuYue::scId},
      Property{"price", &YuYue::price},
      Property{"scName", &YuYue::scName},
      Property{"isActive", &YuYue::isActive},
      Property{"oldPrice", &YuYue::oldPrice},
  };
};

// When one day's slots open for booking: the "scs" of a day of "st/queryByUser.do".
class YuYueTime : public BaseObjectModel<YuYueTime> {
 public:
  nlohmann::json scId;    // number
  nlohmann::json scName;  // number, weekday of the opening, numbered as YuYue::weeky
  nlohmann::json scTime;  // text, date and time; the part after the last blank is shown

  static constexpr std::array kProperties = {
      Property{"scId", &YuYueTime::scId},
      Property{"scName", &YuYueTime::scName},
      Property{"scTime", &YuYueTime::scTime},
  };
};
