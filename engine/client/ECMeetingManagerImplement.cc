/*
 * Turns the application's meeting operations into core requests. The usual path checks the
 * arguments, calls the core and offers the completion to keep() under the client number the core
 * filled in; if keep() declines, deliverLater() brings the core's code to the completion. Joining
 * works differently: it makes a call and files the completion under the call id in ECShareData,
 * whose runningType must be idle first. Member video has a path of its own too: its completions
 * wait in memberVideoPending_ until takeMemberVideoCompletion() asks for them with the same
 * shortened number and completed account.
 */
#include "engine/client/ECMeetingManagerImplement.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECShareData.h"
#include "engine/client/ECVoIPAccount.h"
#include "engine/client/MeetingCompletions.h"
#include "engine/client/RequestRecords.h"
#include "engine/client/VoIPCall.h"
#include "platform/foundation/Settings.h"

namespace {

using MeetingCompletions::erase;
using RequestRecords::deliverLater;
using RequestRecords::keep;
using RequestRecords::refusal;

// Refusal descriptions.
constexpr const char* kNameEmpty = "会议名称为空";
// An empty meeting number has two texts: this one when joining, querying members or removing one,
// and kNumberEmpty when deleting, inviting or working with video.
constexpr const char* kNumberArgumentEmpty = "会议id参数为空";
constexpr const char* kMemberAccountEmpty = "成员账号参数为空";
constexpr const char* kNumberEmpty = "会议id为空";
constexpr const char* kMembersEmpty = "成员为空";
constexpr const char* kLineBusy = "本地线路忙!";
constexpr const char* kMemberEmpty = "成员账号为空";
constexpr const char* kViewEmpty = "显示UIView为空";
constexpr const char* kPortEmpty = "视频端口为空";

// Member-video accounts and meeting numbers.
constexpr size_t kAccountShort = 14;
constexpr size_t kAccountLong = 16;
// Each threshold is the piece's start plus its length (14 + 16 = 30, 14 + 8 = 22), so the cut
// piece always has its full length. Change these five values together.
constexpr size_t kLongMeetingNumber = 30;
constexpr size_t kMiddleMeetingNumber = 22;
constexpr size_t kPieceStart = 14;
constexpr size_t kLongPiece = 16;
constexpr size_t kMiddlePiece = 8;

constexpr int64_t kVoiceRoom = 1;
constexpr int64_t kVideoRoom = 2;
constexpr int64_t kDefaultType = 1;       // meeting type and voice mode left at 0
// Values of ECShareData's runningType. A join is refused at any value other than kIdle, not just
// at kMeetingRuns.
constexpr uint64_t kIdle = 0;
constexpr uint64_t kMeetingRuns = 2;
constexpr int kVoiceCall = 0;
constexpr int kVideoCall = 1;
constexpr int kNextCallUserData = 2;      // the caller data of the next outgoing call
constexpr size_t kCallIdMax = 64;

// A code of the core reaches the completion as it is, without a description.
ECError coreError(int result) {
  ECError error;
  error.errorCode = result;
  return error;
}

// The pointers refer to the strings in `members`, so the result holds only while that vector lives
// unchanged. An empty vector gives an empty array.
std::vector<const char*> textsOf(const std::vector<std::string>& members) {
  std::vector<const char*> texts;
  texts.reserve(members.size());
  for (const std::string& member : members) texts.push_back(member.c_str());
  return texts;
}

const std::optional<std::string> kNone;

}  // namespace

ECMeetingManagerImplement::ECMeetingManagerImplement(std::weak_ptr<ECDevice> owner)
    : device(std::move(owner)) {}

ECMeetingManagerImplement::~ECMeetingManagerImplement() {
  curCallingMeetingId.clear();
  strCapability.clear();
  userName.clear();
}

void ECMeetingManagerImplement::performBlockOnMainThread(Block block) {
  ECMainThread::performBlockOnMainThread(std::move(block));
}

void ECMeetingManagerImplement::performBolockDelayOnCurThread(Block block) {
  ECMainThread::performBolockDelayOnCurThread(std::move(block));
}

// Calling an empty std::function throws, so an empty block is skipped.
void ECMeetingManagerImplement::callBlock(const Block& block) const {
  if (block) block();
}

std::string ECMeetingManagerImplement::encodedPassword(const std::string& password) {
  // An empty password is passed on as an empty text and is not encoded.
  if (password.empty()) return "";
  const std::string key = platform::Settings::text(kPasswordKeySetting, kDefaultPasswordKey);
  return ECShareData::brel_encodedData(password, key).value_or("");
}

void ECMeetingManagerImplement::createMultMeetingByType(
    const std::shared_ptr<ECCreateMeetingParams>& params, TextCompletion completion) {
  if (!params || params->meetingName.empty()) {
    return deliverLater(completion, refusal(kECErrMissingArgument, kNameEmpty), kNone);
  }
  // The defaults go into the shared object that keep() also receives, so the kept parameters name
  // the type and voice mode really sent.
  if (params->meetingType == 0) params->meetingType = kDefaultType;
  if (params->voiceMod == 0) params->voiceMod = kDefaultType;
  const std::string password = encodedPassword(params->meetingPwd);
  unsigned int clientNo = 0;
  // Empty keywords reach the core as a null pointer, while an empty password goes as an empty
  // text.
  const int result = ECCore().createMultimediaMeeting(
      &clientNo, static_cast<int>(params->meetingType), params->meetingName.c_str(),
      password.c_str(), params->keywords.empty() ? nullptr : params->keywords.c_str(),
      static_cast<int>(params->voiceMod), static_cast<int>(params->square), params->autoClose,
      params->autoDelete);
  // The completion is not moved here, because the line below still needs it when keep() returns
  // false.
  if (keep(result, clientNo, erase(completion), params)) return;
  deliverLater(completion, coreError(result), kNone);
}

void ECMeetingManagerImplement::joinMeeting(const std::string& meetingNumber, int64_t meetingType,
                                            const std::string& password,
                                            TextCompletion completion) {
  joinMeeting(meetingNumber, meetingType, password, /*isKey=*/true, std::move(completion));
}

void ECMeetingManagerImplement::joinMeeting(const std::string& meetingNumber, int64_t meetingType,
                                            const std::string& password, bool isKey,
                                            TextCompletion completion) {
  // The failure completions below carry the number as the caller gave it, not the long form that
  // may be dialled. An empty argument comes back as an empty text, not as an absent one.
  const std::optional<std::string> number = meetingNumber;
  if (meetingNumber.empty()) {
    return deliverLater(completion, refusal(kECErrMissingArgument, kNumberArgumentEmpty), number);
  }
  ECShareData& share = ECShareData::sharedInstance();
  if (share.runningType != kIdle) {
    return deliverLater(completion, refusal(kECErrLineBusy, kLineBusy), number);
  }
  // The line is claimed before the call is made. The failure branch below gives it back, and
  // exitMeeting() does so for a joined meeting. An early return added after this point must do the
  // same, or later joins are refused as busy.
  share.runningType = kMeetingRuns;
  const int callType = meetingType == kVideoRoom ? kVideoCall : kVoiceCall;
  std::string called = meetingNumber;
  if (meetingType == kVoiceRoom || meetingType == kVideoRoom) {
    // A short number that memberVideoMeetingNumber() cut from a long one is turned back into the
    // long one for dialling. An intercom's number is dialled as given, and so is one whose entry
    // is missing, is not a string or is empty.
    auto full = share.longMeetingDic.find(meetingNumber);
    if (full != share.longMeetingDic.end() && full->is_string() &&
        !full->get<std::string>().empty()) {
      called = full->get<std::string>();
    }
  }
  // With `isKey` false the password is left out of the caller data altogether.
  const std::string passwordText = isKey ? encodedPassword(password) : "";
  // The caller data belongs to the next outgoing call, so it has to be set before makeCall(). Data
  // longer than 1023 bytes is cut, and the text still ends with a zero.
  char userData[1024];
  std::snprintf(userData, sizeof userData, kJoinCallerData, userName.c_str(),
                passwordText.c_str());
  (void)ECCore().setUserData(kNextCallUserData, userData);

  const char* callid = nullptr;
  const int result = ECCore().makeCall(&callid, callType, called.c_str());
  // A call without an id counts as failed even when the result is 0, because the id is the key
  // under which the record is filed and later found.
  if (result != 0 || !callid) {
    deliverLater(completion, coreError(result), number);
    share.runningType = kIdle;
    return;
  }
  // Reads at most 64 characters and stops earlier at a zero, so the core's text need not be
  // terminated within that length. The copy is also what exitMeeting() uses to find the call.
  curCallingMeetingId = std::string(callid, strnlen(callid, kCallIdMax));
  auto call = std::make_shared<VoIPCall>();
  call->callID = curCallingMeetingId;
  call->callDirect = 0;
  call->callType = callType;
  call->callStatus = 0;
  // The call shows the number the application asked for, even when `called` holds the longer one.
  call->callee = meetingNumber;
  auto record = std::make_shared<ECCallBackBlock>();
  // exitMeeting() casts argv1 back to exactly std::shared_ptr<VoIPCall>. With another type stored
  // here the cast would give null and the call would not be released.
  record->argv1 = call;
  record->argv2 = kMeetingJoinMark;
  record->oneObjectCompletion = erase(std::move(completion));
  share.setVoIPCallBack(std::move(record), curCallingMeetingId);
}

void ECMeetingManagerImplement::queryMeetingMembersByMeetingType(int64_t meetingType,
                                                                 const std::string& meetingNumber,
                                                                 MembersCompletion completion) {
  // A failure gives an absent list, which the application can tell from a meeting that has no
  // members.
  const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>> none;
  if (meetingNumber.empty()) {
    return deliverLater(completion, refusal(kECErrMissingArgument, kNumberArgumentEmpty), none);
  }
  unsigned int clientNo = 0;
  const int result = ECCore().queryMeetingMembers(&clientNo, static_cast<int>(meetingType),
                                                  meetingNumber.c_str());
  if (keep(result, clientNo, erase(completion), meetingType)) return;
  deliverLater(completion, coreError(result), none);
}

void ECMeetingManagerImplement::removeMemberFromMultMeetingByMeetingType(
    int64_t meetingType, const std::string& meetingNumber,
    const std::shared_ptr<ECVoIPAccount>& member, AccountCompletion completion) {
  const std::shared_ptr<ECVoIPAccount> none;
  if (meetingNumber.empty()) {
    return deliverLater(completion, refusal(kECErrMissingArgument, kNumberArgumentEmpty), none);
  }
  // The pointer, the optional and the text are tested in this order, each test guarding the next
  // read. These refusals answer with a null account, whereas a request the core refuses gives the
  // member back.
  if (!member || !member->account || member->account->empty()) {
    return deliverLater(completion, refusal(kECErrMissingArgument, kMemberAccountEmpty), none);
  }
  unsigned int clientNo = 0;
  const int result = ECCore().deleteMemberMultimediaMeeting(
      &clientNo, static_cast<int>(meetingType), meetingNumber.c_str(), member->account->c_str(),
      member->isVoIP);
  if (keep(result, clientNo, erase(completion), member)) return;
  deliverLater(completion, coreError(result), member);
}

// Ends the media first, then the call, and sets the line idle last. When no record is filed under
// the last joined call's id, the call part is skipped, but the media is still released and the
// line still becomes idle.
bool ECMeetingManagerImplement::exitMeeting() {
  (void)ECCore().releaseVideoConference();
  ECShareData::enterVoipCallFlow(false);
  // The loudspeaker is the call manager's; until there is one the core switches it.
  (void)ECCore().enableLoudsSpeaker(false);
  ECShareData& share = ECShareData::sharedInstance();
  std::shared_ptr<ECCallBackBlock> record = share.getVoIPCallBackOfCallId(curCallingMeetingId);
  if (record) {
    // The pointer form of any_cast gives null for another type instead of throwing, so a record
    // whose argv1 holds no call stays filed.
    if (const auto* call = std::any_cast<std::shared_ptr<VoIPCall>>(&record->argv1); call && *call) {
      (void)ECCore().releaseCall((*call)->callID.c_str(), 0);
      share.removeVoIPCallBackForCallId(curCallingMeetingId);
    }
  }
  share.runningType = kIdle;
  return true;
}

void ECMeetingManagerImplement::deleteMultMeetingByMeetingType(int64_t meetingType,
                                                               const std::string& meetingNumber,
                                                               TextCompletion completion) {
  const std::optional<std::string> number = meetingNumber;
  if (meetingNumber.empty()) {
    return deliverLater(completion, refusal(kECErrMissingArgument, kNumberEmpty), number);
  }
  unsigned int clientNo = 0;
  const int result = ECCore().dismissMultimediaMeeting(&clientNo, static_cast<int>(meetingType),
                                                       meetingNumber.c_str());
  if (keep(result, clientNo, erase(completion), meetingNumber)) return;
  deliverLater(completion, coreError(result), number);
}

void ECMeetingManagerImplement::listAllMultMeetingsByMeetingType(
    int64_t meetingType, const std::optional<std::string>& keywords, RoomsCompletion completion) {
  unsigned int clientNo = 0;
  // Nothing is checked beforehand. Absent keywords reach the core as a null pointer, and empty
  // ones as an empty text.
  const int result = ECCore().queryMultimediaMeetings(&clientNo, static_cast<int>(meetingType),
                                                      keywords ? keywords->c_str() : nullptr);
  if (keep(result, clientNo, erase(completion), meetingType)) return;
  deliverLater(completion, coreError(result),
               std::optional<std::vector<std::shared_ptr<ECMeetingRoom>>>());
}

// Both public invite methods end here and send the same request, with speaking and listening
// allowed. An empty member list is not refused here: it goes to the core with a count of 0.
void ECMeetingManagerImplement::invite(const std::string& meetingNumber, bool isLandingCall,
                                       const std::vector<std::string>& members,
                                       TextCompletion completion) {
  const std::optional<std::string> number = meetingNumber;
  if (meetingNumber.empty()) {
    return deliverLater(completion, refusal(kECErrMissingArgument, kNumberEmpty), number);
  }
  std::vector<const char*> texts = textsOf(members);
  unsigned int clientNo = 0;
  const int result = ECCore().inviteJoinMultimediaMeeting(
      &clientNo, meetingNumber.c_str(), isLandingCall, texts.data(),
      static_cast<int>(texts.size()), /*isSpeak=*/true, /*isListen=*/true, nullptr);
  if (keep(result, clientNo, erase(completion), meetingNumber)) return;
  deliverLater(completion, coreError(result), number);
}

void ECMeetingManagerImplement::inviteMembersJoinToVoiceMeeting(
    const std::string& meetingNumber, bool isLandingCall, const std::vector<std::string>& members,
    TextCompletion completion) {
  invite(meetingNumber, isLandingCall, members, std::move(completion));
}

void ECMeetingManagerImplement::inviteMembersJoinMultiMediaMeeting(
    const std::string& meetingNumber, bool isLandingCall, const std::vector<std::string>& members,
    TextCompletion completion) {
  invite(meetingNumber, isLandingCall, members, std::move(completion));
}

void ECMeetingManagerImplement::createInterphoneMeetingWithMembers(
    const std::vector<std::string>& members, TextCompletion completion) {
  // An intercom needs at least one member, so an empty list is refused before the core is asked.
  if (members.empty()) {
    return deliverLater(completion, refusal(kECErrMissingArgument, kMembersEmpty), kNone);
  }
  std::vector<const char*> texts = textsOf(members);
  unsigned int clientNo = 0;
  const int result =
      ECCore().createInterphoneMeeting(&clientNo, texts.data(), static_cast<int>(texts.size()));
  if (keep(result, clientNo, erase(completion))) return;
  deliverLater(completion, coreError(result), kNone);
}

// Taking and releasing the microphone share this request and differ only in the flag given to the
// core. A failure carries no text, not even the intercom's id.
void ECMeetingManagerImplement::microphone(bool take, const std::string& interphoneId,
                                           TextCompletion completion) {
  if (interphoneId.empty()) {
    return deliverLater(completion, refusal(kECErrMissingArgument, kNameEmpty), kNone);
  }
  unsigned int clientNo = 0;
  const int result = ECCore().controlInterphoneMic(&clientNo, take, interphoneId.c_str());
  if (keep(result, clientNo, erase(completion))) return;
  deliverLater(completion, coreError(result), kNone);
}

void ECMeetingManagerImplement::controlMicInInterphoneMeeting(const std::string& interphoneId,
                                                              TextCompletion completion) {
  microphone(/*take=*/true, interphoneId, std::move(completion));
}

void ECMeetingManagerImplement::releaseMicInInterphoneMeeting(const std::string& interphoneId,
                                                              TextCompletion completion) {
  microphone(/*take=*/false, interphoneId, std::move(completion));
}

// Publishing and cancelling differ only in the core function chosen; the check, the kept record
// and the failure answer are the same. The meeting number is kept with the completion and also
// given back on failure.
void ECMeetingManagerImplement::video(bool publish, const std::string& meetingNumber,
                                      TextCompletion completion) {
  const std::optional<std::string> number = meetingNumber;
  if (meetingNumber.empty()) {
    return deliverLater(completion, refusal(kECErrMissingArgument, kNumberEmpty), number);
  }
  unsigned int clientNo = 0;
  const int result = publish ? ECCore().publishVideo(&clientNo, meetingNumber.c_str())
                             : ECCore().unpublishVideo(&clientNo, meetingNumber.c_str());
  if (keep(result, clientNo, erase(completion), meetingNumber)) return;
  deliverLater(completion, coreError(result), number);
}

void ECMeetingManagerImplement::publishSelfVideoFrameInVideoMeeting(
    const std::string& meetingNumber, TextCompletion completion) {
  video(/*publish=*/true, meetingNumber, std::move(completion));
}

void ECMeetingManagerImplement::cancelPublishSelfVideoFrameInVideoMeeting(
    const std::string& meetingNumber, TextCompletion completion) {
  video(/*publish=*/false, meetingNumber, std::move(completion));
}

int ECMeetingManagerImplement::setVideoConferenceAddr(const std::string& address) {
  return ECCore().setVideoConferenceAddr(address.c_str());
}

// --- Conference member video

std::string ECMeetingManagerImplement::memberVideoAccount(const std::string& account) {
  // Brings an account to the form the member-video requests use. It stays as it is only when it
  // starts with both 8 and the application's prefix and has 14 or 16 characters. With the prefix
  // 8001, the account 80010000000001 is unchanged and bob becomes 8001$bob.
  const std::string& prefix = ECShareData::sharedInstance().appPrefix;
  // rfind with position 0 looks only at the start of the text, so these are prefix tests and not
  // searches.
  const bool complete = !prefix.empty() && account.rfind('8', 0) == 0 &&
                        (account.size() == kAccountShort || account.size() == kAccountLong) &&
                        account.rfind(prefix, 0) == 0;
  return complete ? account : prefix + "$" + account;
}

// Shortens a long meeting number and notes the way back in longMeetingDic, where joinMeeting()
// looks it up. A number of 25 characters gives the 8 at indexes 14 to 21, and one of 32 gives the
// 16 at indexes 14 to 29. Below 22 characters the number is returned whole and nothing is noted.
std::string ECMeetingManagerImplement::memberVideoMeetingNumber(const std::string& meetingNumber) {
  size_t length = 0;
  if (meetingNumber.size() >= kLongMeetingNumber) {
    length = kLongPiece;
  } else if (meetingNumber.size() >= kMiddleMeetingNumber) {
    length = kMiddlePiece;
  } else {
    return meetingNumber;
  }
  const std::string shortNumber = meetingNumber.substr(kPieceStart, length);
  // Asking again with the same number rewrites the same entry, so repeated requests do not make
  // the table grow.
  ECShareData::sharedInstance().longMeetingDic[shortNumber] = meetingNumber;
  return shortNumber;
}

void ECMeetingManagerImplement::requestMemberVideoWithAccount(
    const std::string& account, UIView* displayView, const std::string& meetingNumber,
    const std::optional<std::string>& password, int64_t port, MemberVideoCompletion completion) {
  // The first test that fails picks the text: with both the number and the account empty, the
  // number is reported. A port of 0 or below counts as not set.
  const char* problem = meetingNumber.empty() ? kNumberEmpty
                        : account.empty()     ? kMemberEmpty
                        : !displayView        ? kViewEmpty
                        : port <= 0           ? kPortEmpty
                                              : nullptr;
  // The lambda may capture by reference because memberVideo() calls it before returning and does
  // not store it.
  memberVideo(false, problem, account, meetingNumber, std::move(completion),
              [&](const char* conference, const char* member) {
                // The text made by value_or() lives until this statement ends, so its pointer
                // holds during the core call. An absent password is sent as an empty text.
                return ECCore().requestMemberVideo(conference, password.value_or("").c_str(),
                                                   member, displayView, static_cast<int>(port));
              });
}

void ECMeetingManagerImplement::cancelMemberVideoWithAccount(
    const std::string& account, const std::string& meetingNumber,
    const std::optional<std::string>& password, MemberVideoCompletion completion) {
  // Cancelling needs neither a view nor a port, so only the number and the account are tested.
  const char* problem = meetingNumber.empty() ? kNumberEmpty
                        : account.empty()     ? kMemberEmpty
                                              : nullptr;
  memberVideo(true, problem, account, meetingNumber, std::move(completion),
              [&](const char* conference, const char* member) {
                return ECCore().stopMemberVideo(conference, password.value_or("").c_str(), member);
              });
}

// The common path of request and cancel: refuse, convert the account and the number, send, then
// queue the completion. `problem` is null when the arguments are good, and `send` is called at
// most once.
void ECMeetingManagerImplement::memberVideo(
    bool cancel, const char* problem, const std::string& account, const std::string& meetingNumber,
    MemberVideoCompletion completion,
    const std::function<int(const char* conference, const char* member)>& send) {
  if (problem) {
    deliverLater(completion, refusal(kECErrMissingArgument, problem), meetingNumber, account);
    return;
  }
  const std::string member = memberVideoAccount(account);
  const std::string conference = memberVideoMeetingNumber(meetingNumber);
  const int result = send(conference.c_str(), member.c_str());
  // The request has been sent by now; without a completion there is nothing to queue or to report,
  // whatever the result.
  if (!completion) return;
  if (result == 0) {
    // The key holds the converted account and number, so the answer must be matched with those
    // forms. Equal requests queue in the order they were sent, and a cancel never shares a queue
    // with a request.
    memberVideoPending_[{cancel, conference, member}].push_back(std::move(completion));
    return;
  }
  // The account is given back in its converted form here, but the meeting number as the caller
  // wrote it. The refusal above gives both unchanged.
  deliverLater(completion, coreError(result), meetingNumber, member);
}

// Hands out the oldest completion waiting for this key and removes it, so each is given out once.
// The result is an empty function when none waits, which the caller must test before calling it.
ECMeetingManagerImplement::MemberVideoCompletion
ECMeetingManagerImplement::takeMemberVideoCompletion(bool cancel, const std::string& conference,
                                                     const std::string& member) {
  auto waiting = memberVideoPending_.find({cancel, conference, member});
  if (waiting == memberVideoPending_.end()) return nullptr;
  MemberVideoCompletion completion = std::move(waiting->second.front());
  waiting->second.pop_front();
  // An emptied queue is erased at once. An entry therefore holds at least one completion, which
  // the front() above relies on.
  if (waiting->second.empty()) memberVideoPending_.erase(waiting);
  return completion;
}
