/*
 * Walks the caller data one piece at a time and copies the values of known keys into Fields,
 * starting from a conference type derived from the call type.
 */
#include "engine/client/CallerData.h"

#include <cstdlib>
#include <string_view>

namespace CallerData {

namespace {

constexpr int64_t kVideoCall = 1;

// `key` includes its '=', so "telephone=1" does not match "tel="; `value` is left untouched then.
bool take(std::string_view piece, std::string_view key, std::string* value) {
  if (piece.substr(0, key.size()) != key) return false;
  *value = std::string(piece.substr(key.size()));
  return true;
}

}  // namespace

Fields parse(const std::string& callerData, int64_t callType) {
  Fields fields;
  fields.conftype = callType == kVideoCall ? 2 : 1;
  std::string_view rest = callerData;
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view piece = rest.substr(0, end);
    // A last piece without ';' still counts and ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::string value;
    if (take(piece, "tel=", &fields.tel) || take(piece, "nickname=", &fields.nickname)) continue;
    if (take(piece, "confid=", &fields.confid)) {
      fields.isMeeting = true;
    } else if (take(piece, "conftype=", &value)) {
      // A text without leading digits gives 0, which replaces the default.
      fields.conftype = std::strtoll(value.c_str(), nullptr, 10);
    } else {
      (void)take(piece, "dpname=", &fields.dpname);
    }
  }
  return fields;
}

}  // namespace CallerData
