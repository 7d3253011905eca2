// ECDevice: the meeting answers' finishes and the meeting notices (main thread).
#include "engine/client/AnswerDictionary.h"
#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECMeetingManagerImplement.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECShareData.h"
#include "engine/client/MeetingCompletions.h"
#include "engine/client/MeetingDecoders.h"
#include "engine/client/VoIPCall.h"
#include "platform/foundation/Text.h"

namespace {

constexpr int32_t kSuccess = 200;
constexpr int64_t kIntercom = 3;
// Values of the share's runningType: isRunningMeeting requires kMeetingRuns, and a dismissal puts
// back kIdle.
constexpr uint64_t kIdle = 0;
constexpr uint64_t kMeetingRuns = 2;
// Message types that announce a dismissed room, one for voice and one for video;
// endDismissedMeeting accepts either from both kinds of notice.
constexpr uint64_t kVoiceDismissed = 303;
constexpr uint64_t kVideoDismissed = 603;
// Account lengths, in UTF-16 units, at which a user name that starts with the app prefix counts as
// carrying it in full.
constexpr size_t kTaggedAccountLength = 14;
constexpr size_t kLongTaggedAccountLength = 16;

// Takes the record instead of just reading it, since no finish below removes it afterwards. Call
// it once per answer and keep the result.
std::shared_ptr<ECCallBackBlock> takeRecord(const AnswerDictionary& answer) {
  return ECShareData::sharedInstance().takeCallbackOfNSClientNo(answer.clientNo());
}

// The record's completion with `value`, for the answers that only hand something back.
void complete(const AnswerDictionary& answer, const std::any& value) {
  // An answer without a waiting record or completion is dropped. A failing reason still passes the
  // value on, so the receiver has to look at the error first.
  std::shared_ptr<ECCallBackBlock> record = takeRecord(answer);
  if (record && record->oneObjectCompletion) {
    record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), value);
  }
}

// Hands back what the request stored in argv1, not the data of the answer.
void completeWithArgv1(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = takeRecord(answer);
  if (record && record->oneObjectCompletion) {
    record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), record->argv1);
  }
}

int64_t meetingTypeOf(const ECCallBackBlock& record) {
  // The pointer form of any_cast gives null on another type instead of throwing. The match is
  // exact: a plain int in argv1 would count as type 0.
  const int64_t* type = std::any_cast<int64_t>(&record.argv1);
  return type ? *type : 0;
}

// Returns a reference into the answer, or to the static empty object when the answer carries no
// JSON, so the result must not outlive the answer.
const nlohmann::json& listingOf(const AnswerDictionary& answer) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const auto* listing = std::any_cast<nlohmann::json>(&answer.callbackData());
  return listing ? *listing : kEmpty;
}

}  // namespace

void ECDevice::onMeeting_CreateMultimediaMeetingCallBack(const AnswerDictionary& answer) {
  ECShareData& share = ECShareData::sharedInstance();
  // Worked out before the record is looked up, so this step with longMeetingDic happens even if
  // nobody waits for the answer.
  const std::string number = MeetingDecoders::shortRoomNumber(
      MeetingCompletions::textOf(answer.callbackData()).value_or(""), share.longMeetingDic);
  std::shared_ptr<ECCallBackBlock> record = takeRecord(answer);
  if (!record) return;
  const auto* params = std::any_cast<std::shared_ptr<ECCreateMeetingParams>>(&record->argv1);
  // With autoJoin the request is finished by the join: the caller's completion travels on to
  // joinMeeting and is not run here. If one of these conditions fails, the completion gets the
  // reason and the room number directly.
  if (answer.reason() == kSuccess && params && *params && (*params)->autoJoin && meetingManagerImp) {
    meetingManagerImp->joinMeeting(number, (*params)->meetingType, (*params)->meetingPwd,
                                   /*isKey=*/true,
                                   MeetingCompletions::asText(record->oneObjectCompletion));
    // Without this return the completion would be run here as well as handed to the join.
    return;
  }
  if (record->oneObjectCompletion) {
    record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), number);
  }
}

void ECDevice::onMeeting_QueryMeetingMembersCallBack(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = takeRecord(answer);
  if (!record || !record->oneObjectCompletion) return;
  const nlohmann::json& listing = listingOf(answer);
  ECShareData& share = ECShareData::sharedInstance();
  auto prefix = listing.find("voipprefix");
  // An absent, empty or unchanged prefix is skipped, so the core is told about a prefix once and
  // not on every listing.
  if (prefix != listing.end() && prefix->is_string() && !prefix->get<std::string>().empty() &&
      prefix->get<std::string>() != share.appPrefix) {
    share.appPrefix = prefix->get<std::string>();
    // An account that already carries the prefix in full needs no local name prefix.
    const size_t length = platform::Text::utf16Length(username);
    // rfind from position 0 tests just the start of the name. With prefix "80001234", user "1001"
    // is not tagged and the core gets "80001234$"; a name of 14 units starting with "80001234" is
    // tagged and the core is left alone.
    const bool tagged = username.rfind(share.appPrefix, 0) == 0 &&
                        (length == kTaggedAccountLength || length == kLongTaggedAccountLength);
    if (!tagged) (void)ECCore().setVideoConferenceLocalNamePrefix((share.appPrefix + "$").c_str());
  }
  record->oneObjectCompletion(ECError::errorWithCode(answer.reason()),
                              MeetingDecoders::members(listing, meetingTypeOf(*record)));
}

void ECDevice::onMeeting_DismissMultiMediaMeetingCallBack(const AnswerDictionary& answer) {
  completeWithArgv1(answer);
}

void ECDevice::onMeeting_DeleteMemberMultiMediaMeetingCallBack(const AnswerDictionary& answer) {
  completeWithArgv1(answer);
}

void ECDevice::onMeeting_QueryMultiMediaMeetingsCallBack(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = takeRecord(answer);
  if (!record || !record->oneObjectCompletion) return;
  // The listing is decoded with the meeting type of the request, taken from argv1, and with the
  // dictionary of long room numbers.
  record->oneObjectCompletion(
      ECError::errorWithCode(answer.reason()),
      MeetingDecoders::rooms(listingOf(answer), meetingTypeOf(*record),
                             ECShareData::sharedInstance().longMeetingDic));
}

void ECDevice::onMeeting_InviteJoinMultiMediaMeetingCallBack(const AnswerDictionary& answer) {
  completeWithArgv1(answer);
}

void ECDevice::onMeeting_CreateInterphoneMeetingCallBack(const AnswerDictionary& answer) {
  std::shared_ptr<ECCallBackBlock> record = takeRecord(answer);
  if (!record) return;
  const std::string id = MeetingCompletions::textOf(answer.callbackData()).value_or("");
  // An intercom is joined after every successful creation, with no autoJoin choice and an empty
  // password. As with the multimedia room, the completion goes along to the join and runs here
  // only when there is no join.
  if (answer.reason() == kSuccess && meetingManagerImp) {
    meetingManagerImp->joinMeeting(id, kIntercom, "", /*isKey=*/true,
                                   MeetingCompletions::asText(record->oneObjectCompletion));
    return;
  }
  if (record->oneObjectCompletion) {
    record->oneObjectCompletion(ECError::errorWithCode(answer.reason()), id);
  }
}

void ECDevice::onMeeting_ControlInterphoneMicCallBack(const AnswerDictionary& answer) {
  complete(answer, answer.callbackData());
}

void ECDevice::onMeeting_PublishVideoCallBack(const AnswerDictionary& answer) {
  completeWithArgv1(answer);
}

// Finds the joined room through the call record of the current meeting id and compares it with
// roomNo, in its short form and in its long one. If the callee is "1234" and longMeetingDic maps
// "1234" to "99881234", both numbers match and "5678" does not. An empty number or a missing
// record gives false.
bool ECDevice::isRunningMeeting(const std::string& roomNo) const {
  ECShareData& share = ECShareData::sharedInstance();
  if (share.runningType != kMeetingRuns || !meetingManagerImp || roomNo.empty()) return false;
  std::shared_ptr<ECCallBackBlock> record =
      share.getVoIPCallBackOfCallId(meetingManagerImp->curCallingMeetingId);
  const auto* call = record ? std::any_cast<std::shared_ptr<VoIPCall>>(&record->argv1) : nullptr;
  if (!call || !*call) return false;
  // A reference into the call object, which the local record keeps alive until the return.
  const std::string& joined = (*call)->callee;
  if (roomNo == joined) return true;
  auto full = share.longMeetingDic.find(joined);
  return full != share.longMeetingDic.end() && full->is_string() &&
         full->get<std::string>() == roomNo;
}

namespace {

// A dismissal ends the running meeting when it names its room: the loudspeaker goes off and
// calls and joins are allowed again. A dismissal of another room leaves a running call or
// meeting alone.
void endDismissedMeeting(ECDevice& device, uint64_t code, const std::optional<std::string>& room) {
  if (code != kVoiceDismissed && code != kVideoDismissed) return;
  // A notice without a room becomes the empty number, which isRunningMeeting refuses, so it ends
  // nothing.
  if (!device.isRunningMeeting(room.value_or(""))) return;
  (void)ECCore().enableLoudsSpeaker(false);
  // Set after the check above, which needs the running state. A repeated dismissal then finds no
  // running meeting and does nothing.
  ECShareData::sharedInstance().runningType = kIdle;
}

}  // namespace

void ECDevice::onMeeting_ReceiveInterphoneMessage(
    const std::shared_ptr<ECInterphoneMeetingMsg>& message) {
  // Intercom notices go straight to the delegate; they do not touch the loudspeaker or
  // runningType.
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) {
    receiver->onReceiveInterphoneMeetingMsg(message);
  }
}

void ECDevice::onMeeting_ReceiveMultiVoiceMessage(
    const std::shared_ptr<ECMultiVoiceMeetingMsg>& message) {
  // Comes before the delegate call, so that runningType is already idle when the receiver hears of
  // the dismissal.
  endDismissedMeeting(*this, message->type, message->roomNo);
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) {
    receiver->onReceiveMultiVoiceMeetingMsg(message);
  }
}

void ECDevice::onMeeting_ReceiveMultiVideoMessage(
    const std::shared_ptr<ECMultiVideoMeetingMsg>& message) {
  endDismissedMeeting(*this, message->type, message->roomNo);
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) {
    receiver->onReceiveMultiVideoMeetingMsg(message);
  }
}

// --- Conference member video answers

namespace {

// These answers are matched by conference, member and the cancel flag instead of by client number,
// so the completion comes from the meeting manager and not from a call record.
void finishMemberVideo(ECDevice& device, bool cancel, const AnswerDictionary& answer) {
  if (!device.meetingManagerImp) return;
  const std::string conference = answer.value<std::string>(AnswerDictionary::kCallbackData);
  const std::string member = answer.value<std::string>(AnswerDictionary::kId);
  // The lookup uses the conference number as the core answered it; the long number is put in only
  // for the caller below.
  ECMeetingManagerImplement::MemberVideoCompletion completion =
      device.meetingManagerImp->takeMemberVideoCompletion(cancel, conference, member);
  if (!completion) return;
  const nlohmann::json& longNumbers = ECShareData::sharedInstance().longMeetingDic;
  auto full = longNumbers.find(conference);
  // The order of the tests matters: get_ref throws on a value that is no string. A missing or
  // empty entry leaves the conference number as it came.
  const bool known = full != longNumbers.end() && full->is_string() &&
                     !full->get_ref<const std::string&>().empty();
  completion(ECError::errorWithCode(answer.reason()), known ? full->get<std::string>() : conference,
             member);
}

}  // namespace

void ECDevice::onMeeting_RequestVideoCallBack(const AnswerDictionary& answer) {
  // The flag selects which pending completions are searched, requests or cancellations, so that
  // both can wait for the same member at once.
  finishMemberVideo(*this, false, answer);
}

void ECDevice::onMeeting_CancelVideoCallBack(const AnswerDictionary& answer) {
  finishMemberVideo(*this, true, answer);
}
