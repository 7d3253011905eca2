#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class ECInterphoneMeetingMsg;
class ECMeetingMember;
class ECMeetingRoom;
class ECMultiVideoMeetingMsg;
class ECMultiVoiceMeetingMsg;
class ECVoIPAccount;

// The decoders of the meeting answers' and notices' JSON, the account rule and the room-number
// shortening. Any JSON may come in: what is missing stays absent, 0 or NO. Pure apart from the
// map a shortening writes into; any thread.
namespace MeetingDecoders {

// Room numbers longer than this are shortened to it for the application.
inline constexpr size_t kShortRoomNumberLength = 30;

// The account rule: an account tagged "xxxxxx$name" or "xxxxxxxx$name" (the "$" at index 6 or 8
// with something after it) is the part after the "$", an engine account; otherwise a text of 14
// or 16 characters beginning with "8" is an engine account as it stands; anything else a phone
// number. An absent text gives an absent account.
std::shared_ptr<ECVoIPAccount> account(const std::optional<std::string>& text);
// Only the tag removal of the rule.
std::string withoutPrefix(const std::string& text);

// The number the application gets for a room number: its first 30 characters when it is longer,
// with the full number kept in `longMeetingDic` under them; the whole number when it is not longer,
// or when those 30 characters already key another full number there (so that a short number
// never leads to the wrong room).
std::string shortRoomNumber(const std::string& number, nlohmann::json& longMeetingDic);

// The rooms of a listing ("meetings") for meeting type 1 or 2 (any other type: none); their
// numbers shortened through `longMeetingDic`.
std::vector<std::shared_ptr<ECMeetingRoom>> rooms(const nlohmann::json& listing, int64_t meetingType,
                                                  nlohmann::json& longMeetingDic);
// The members of a listing ("members") for meeting type 1, 2 or 3 (any other type: none).
std::vector<std::shared_ptr<ECMeetingMember>> members(const nlohmann::json& listing,
                                                      int64_t meetingType);

// A meeting notice: the value of its code's kind (201-206 intercom, 301-306 voice room, 601-609
// video conference), exactly one set; none for any other code.
struct MeetingNotice {
  std::shared_ptr<ECInterphoneMeetingMsg> interphone;
  std::shared_ptr<ECMultiVoiceMeetingMsg> voice;
  std::shared_ptr<ECMultiVideoMeetingMsg> video;
};
std::optional<MeetingNotice> notice(uint32_t code, const nlohmann::json& object);

}  // namespace MeetingDecoders
