/*
 * Turns the JSON of meeting answers and notices into the client's room, member and message
 * objects. `rooms` and `members` walk a listing and choose the class by meeting type, while
 * `notice` chooses it by the range its code falls in. All three pass account texts through
 * `account` or `withoutPrefix`, which share one rule for cutting off a tag. Only `rooms` has a
 * side effect: through `shortRoomNumber` it records in the caller's dictionary which long number a
 * shortened one stands for.
 */
#include "engine/client/MeetingDecoders.h"

#include "engine/client/ClientAnswerDecoders.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECMeetingRoom.h"
#include "engine/client/ECVoIPAccount.h"
#include "platform/foundation/Text.h"

namespace MeetingDecoders {
namespace {

using ClientAnswerDecoders::integerMember;
using ClientAnswerDecoders::optionalTextMember;
using ClientAnswerDecoders::textMember;

constexpr int64_t kVoiceRoom = 1;
constexpr int64_t kVideoRoom = 2;
constexpr int64_t kIntercom = 3;
constexpr int64_t kYes = 2;  // "validate", "online", "mic"
constexpr size_t kShortTagEnd = 6;
constexpr size_t kLongTagEnd = 8;
constexpr size_t kAccountLength = 14;
constexpr size_t kLongAccountLength = 16;

// Holds two kinds of value: full notice codes, and from kRoomJoined on, offsets that may be
// compared only after the range's first code is subtracted. kIntercomLast equals kMicReleased
// because that notice closes its range.
enum NoticeCode : uint32_t {
  kIntercomFirst = 201,
  kIntercomJoined = 202,
  kIntercomLeft = 203,
  kMicTaken = 205,
  kMicReleased = 206,
  kIntercomLast = 206,
  kVoiceFirst = 301,
  kVoiceLast = 306,
  kVideoFirst = 601,
  kVideoLast = 609,
  // The codes of both rooms, less the room's first code.
  kRoomJoined = 0,
  kRoomLeft = 1,
  kRoomRemoved = 3,
  kVideoPublished = 6,
  kVideoWithdrawn = 7,
};

// The account after its tag, when the text has one.
std::optional<std::u16string> afterTag(const std::u16string& text) {
  // Only the first "$" counts, and it must stand at index 6 or 8 with something after it.
  // "abcdef$1001" gives "1001", while "abcdef$" and "ab$1001" count as having no tag.
  const size_t dollar = text.find(u'$');
  if ((dollar == kShortTagEnd && text.size() > kShortTagEnd + 1) ||
      (dollar == kLongTagEnd && text.size() > kLongTagEnd + 1)) {
    return text.substr(dollar + 1);
  }
  return std::nullopt;
}

// Empty parts are kept: "a,,b" gives three parts, and an empty text gives one empty part, so the
// result is never empty.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                   : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

std::optional<std::vector<std::shared_ptr<ECVoIPAccount>>> accountList(
    const std::optional<std::string>& who) {
  // An absent text leaves the list unset, whereas an empty one gives a list with a single account
  // of empty name.
  if (!who) return std::nullopt;
  std::vector<std::shared_ptr<ECVoIPAccount>> accounts;
  for (const std::string& part : split(*who)) accounts.push_back(account(part));
  return accounts;
}

// The counterpart of accountList for intercom notices, which carry plain names instead of account
// objects.
std::optional<std::vector<std::string>> textList(const std::optional<std::string>& who) {
  if (!who) return std::nullopt;
  std::vector<std::string> accounts;
  for (const std::string& part : split(*who)) accounts.push_back(withoutPrefix(part));
  return accounts;
}

std::shared_ptr<ECInterphoneMeetingMsg> interphoneNotice(uint32_t code,
                                                         const nlohmann::json& object,
                                                         const std::optional<std::string>& who) {
  auto notice = std::make_shared<ECInterphoneMeetingMsg>();
  notice->type = code;
  notice->interphoneId = optionalTextMember(object, "interphoneid");
  notice->dateCreated = optionalTextMember(object, "datecreated");
  if (std::optional<std::string> from = optionalTextMember(object, "from")) {
    notice->fromVoip = withoutPrefix(*from);
  }
  // `who` goes to a different field for each code: a list for joining and leaving, a single name
  // for the microphone. Codes 201 and 204 are in the range too, but get only the common fields set
  // above.
  if (code == kIntercomJoined) notice->joinArr = textList(who);
  if (code == kIntercomLeft) notice->exitArr = textList(who);
  if ((code == kMicTaken || code == kMicReleased) && who) notice->voip = withoutPrefix(*who);
  return notice;
}

// The fields both room kinds share, by the code's place in its range.
template <typename Notice>
void roomFields(Notice& notice, uint32_t offset, const std::optional<std::string>& who,
                bool refusalLast) {
  // 302 and 602 both have offset 1 and fill exitArr; 304 and 604 both have offset 3 and fill
  // `who`. Offsets without a case here get no field from the switch.
  switch (offset) {
    case kRoomJoined:
      notice.joinArr = accountList(who);
      break;
    case kRoomLeft:
      notice.exitArr = accountList(who);
      break;
    case kRoomRemoved:
      notice.who = account(who);
      break;
    default:
      break;
  }
  // The refusal is the last code of each range, at offset 5 for voice (306) but 8 for video (609),
  // so the caller has to say so and no shared case can serve.
  if (refusalLast) notice.refuseArr = accountList(who);
}

}  // namespace

// Never returns null; an absent text gives an account with its defaults. A tagged text is a VoIP
// account whatever follows the tag. An untagged one is kept whole and counts as VoIP only if it
// starts with "8" and is 14 or 16 UTF-16 units long.
std::shared_ptr<ECVoIPAccount> account(const std::optional<std::string>& text) {
  auto result = std::make_shared<ECVoIPAccount>();
  if (!text) return result;
  const std::u16string units = platform::Text::utf16(*text);
  if (std::optional<std::u16string> proper = afterTag(units)) {
    result->account = platform::Text::utf8(*proper);
    result->isVoIP = true;
    return result;
  }
  result->account = *text;
  result->isVoIP = !units.empty() && units.front() == u'8' &&
                   (units.size() == kAccountLength || units.size() == kLongAccountLength);
  return result;
}

// Text without a valid tag comes back unchanged, so applying this to a plain account does no harm.
std::string withoutPrefix(const std::string& text) {
  std::optional<std::u16string> proper = afterTag(platform::Text::utf16(text));
  return proper ? platform::Text::utf8(*proper) : text;
}

// Shortens a long room number to its leading part and records the pair, so that the full number
// can be found again. The first long number to claim a short form keeps it.
std::string shortRoomNumber(const std::string& number, nlohmann::json& longMeetingDic) {
  if (platform::Text::utf16Length(number) <= kShortRoomNumberLength) return number;
  const std::string shortNumber = platform::Text::substringToIndex(number, kShortRoomNumberLength);
  // Lookup and insertion by key need an object, so a dictionary that is still null, or of another
  // kind, starts afresh.
  if (!longMeetingDic.is_object()) longMeetingDic = nlohmann::json::object();
  auto kept = longMeetingDic.find(shortNumber);
  // Another room already has this short form, so the full number is returned and the entry stays.
  // The same number seen again falls through and gets its short form once more.
  if (kept != longMeetingDic.end() && kept->is_string() && kept->get<std::string>() != number) {
    return number;
  }
  longMeetingDic[shortNumber] = number;
  return shortNumber;
}

std::vector<std::shared_ptr<ECMeetingRoom>> rooms(const nlohmann::json& listing,
                                                  int64_t meetingType,
                                                  nlohmann::json& longMeetingDic) {
  std::vector<std::shared_ptr<ECMeetingRoom>> found;
  if (meetingType != kVoiceRoom && meetingType != kVideoRoom) return found;
  auto list = listing.is_object() ? listing.find("meetings") : listing.end();
  // The object test is repeated because for other kinds the iterator above is only a placeholder.
  if (!listing.is_object() || list == listing.end() || !list->is_array()) return found;
  for (const nlohmann::json& element : *list) {
    std::shared_ptr<ECMeetingRoom> room;
    if (meetingType == kVoiceRoom) {
      room = std::make_shared<ECMultiVoiceMeetingRoom>();
    } else {
      room = std::make_shared<ECMultiVideoMeetingRoom>();
    }
    // An element that is no object still yields a room with its defaults, so the result has as
    // many rooms as the listing has elements.
    if (element.is_object()) {
      // May add an entry to the caller's dictionary, so the order of the listing decides which of
      // two rooms with the same beginning is shortened.
      room->roomNo = shortRoomNumber(textMember(element, "meetingid"), longMeetingDic);
      room->roomName = textMember(element, "name");
      room->creator = withoutPrefix(textMember(element, "creator"));
      room->keywords = textMember(element, "keywords");
      room->square = integerMember(element, "square");
      room->isValidate = integerMember(element, "validate") == kYes;
      room->joinNum = integerMember(element, "joined");
    }
    found.push_back(std::move(room));
  }
  return found;
}

std::vector<std::shared_ptr<ECMeetingMember>> members(const nlohmann::json& listing,
                                                      int64_t meetingType) {
  std::vector<std::shared_ptr<ECMeetingMember>> found;
  if (meetingType != kVoiceRoom && meetingType != kVideoRoom && meetingType != kIntercom) {
    return found;
  }
  auto list = listing.is_object() ? listing.find("members") : listing.end();
  if (!listing.is_object() || list == listing.end() || !list->is_array()) return found;
  for (const nlohmann::json& element : *list) {
    // Anything but an object is read as an empty one, so each element yields a member and the
    // positions match the listing.
    const nlohmann::json entry = element.is_object() ? element : nlohmann::json::object();
    const std::optional<std::string> member = optionalTextMember(entry, "member");
    if (meetingType == kVoiceRoom) {
      auto voice = std::make_shared<ECMultiVoiceMeetingMember>();
      voice->account = account(member);
      voice->role = integerMember(entry, "type");
      found.push_back(voice);
    } else if (meetingType == kVideoRoom) {
      auto video = std::make_shared<ECMultiVideoMeetingMember>();
      video->voipAccount = account(member);
      video->role = integerMember(entry, "type");
      video->videoState = integerMember(entry, "videostate");
      video->videoSource = textMember(entry, "videosource");
      found.push_back(video);
    } else {
      auto intercom = std::make_shared<ECInterphoneMeetingMember>();
      // The intercom member holds a plain text, so an absent account becomes an empty one.
      intercom->number = withoutPrefix(member.value_or(""));
      intercom->role = integerMember(entry, "type");
      intercom->isOnline = integerMember(entry, "online") == kYes;
      intercom->isMic = integerMember(entry, "mic") == kYes;
      found.push_back(intercom);
    }
  }
  return found;
}

// A returned notice has exactly one of its three messages set, the one for the code's range. Codes
// between the ranges, such as 207 or 600, give nullopt, as does JSON that is not an object.
std::optional<MeetingNotice> notice(uint32_t code, const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const std::optional<std::string> who = optionalTextMember(object, "who");
  MeetingNotice result;
  if (code >= kIntercomFirst && code <= kIntercomLast) {
    result.interphone = interphoneNotice(code, object, who);
    return result;
  }
  if (code >= kVoiceFirst && code <= kVoiceLast) {
    auto voice = std::make_shared<ECMultiVoiceMeetingMsg>();
    voice->type = code;
    voice->roomNo = optionalTextMember(object, "chatroomid");
    // For 306 the offset is 5, which the switch in roomFields does not handle, so of the fields
    // set there only the refusal list is filled.
    roomFields(*voice, code - kVoiceFirst, who, code == kVoiceLast);
    result.voice = voice;
    return result;
  }
  if (code >= kVideoFirst && code <= kVideoLast) {
    auto video = std::make_shared<ECMultiVideoMeetingMsg>();
    video->type = code;
    video->roomNo = optionalTextMember(object, "roomid");
    video->videoState = integerMember(object, "videostate");
    video->videoSource = optionalTextMember(object, "videosource");
    const uint32_t offset = code - kVideoFirst;
    roomFields(*video, offset, who, code == kVideoLast);
    // Codes 607 and 608 concern one account. They are handled here and not in roomFields, since
    // voice offsets end at 5.
    if (offset == kVideoPublished || offset == kVideoWithdrawn) video->who = account(who);
    result.video = video;
    return result;
  }
  return std::nullopt;
}

}  // namespace MeetingDecoders
