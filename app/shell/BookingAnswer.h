#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

// The "rows" of a successful booking reply ("order/queryFistByChinaUser.do") as the booking clock
// takes them: the order, the seconds to the chat's start and end, and the partner ("ordereder").
// Any thread.
struct BookingAnswer {
  nlohmann::json orderId;
  int64_t startTimeLen = 0;
  int64_t endTimeLen = 0;
  nlohmann::json startTimeValue;  // the reply's own values, for the booking dictionary
  nlohmann::json endTimeValue;
  nlohmann::json chatPeopleId;  // the partner's "userId"
  nlohmann::json nickName;      // the partner's, as received (null when absent)
  nlohmann::json headPic;

  // None when "rows" lacks what the clock needs: not an object, no "orderId", a "startTimeLen" or
  // "endTimeLen" that is missing or neither number nor text, or an "ordereder" without "userId".
  static std::optional<BookingAnswer> read(const nlohmann::json& rows);
};
