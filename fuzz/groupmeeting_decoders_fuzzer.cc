// Feeds arbitrary texts to the client library's decoders of group and meeting texts: the group
// answers' lists, detail and card, the group command documents (the input as user data, and
// Base64-encoded so that it reaches the JSON stage), the meeting listings of each type and the
// meeting notices of the code the first two bytes name. Whatever the text, each decodes without a
// crash; a room number handed to the application is at most 30 characters, or whole because its
// first 30 key another number in the long-number map.

#include <cstdint>
#include <string>

#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingRoom.h"
#include "engine/client/GroupDecoders.h"
#include "engine/client/MeetingDecoders.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)GroupDecoders::ownGroups(text);
  (void)GroupDecoders::searchGroups(text);
  (void)GroupDecoders::groupMembers(text);
  if (!GroupDecoders::groupDetail(text) || !GroupDecoders::memberCard(text)) __builtin_trap();
  (void)GroupDecoders::groupNotice("g1", text, "");
  (void)GroupDecoders::groupNotice("g1", platform::Base64::encode(text), "");

  const uint32_t code = size >= 2 ? 200u + (data[0] << 8 | data[1]) % 500u : 0;
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (object.is_discarded()) return 0;
  (void)MeetingDecoders::notice(code, object);
  nlohmann::json longNumbers = nlohmann::json::object();
  for (int64_t type = 1; type <= 3; ++type) {
    (void)MeetingDecoders::members(object, type);
    for (const auto& room : MeetingDecoders::rooms(object, type, longNumbers)) {
      // A number longer than its short form is kept whole only when the short form is taken.
      if (platform::Text::utf16Length(room->roomNo) > MeetingDecoders::kShortRoomNumberLength &&
          !longNumbers.contains(
              platform::Text::substringToIndex(room->roomNo,
                                               MeetingDecoders::kShortRoomNumberLength))) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
