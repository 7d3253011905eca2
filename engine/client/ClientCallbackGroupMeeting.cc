// The event table's slots of group answers (23-39), meeting notices and answers (56-67).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/client/AnswerDictionary.h"
#include "engine/client/ClientCallbackSteps.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECLogLine.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/GroupDecoders.h"
#include "engine/client/MeetingDecoders.h"
#include "servicecore/source/ResponseJson.h"

namespace ClientCallbackTable {
namespace {

using Finish = void (ECDevice::*)(const AnswerDictionary&);

// Where a reason-only slot writes its log line: its parse-queue step (groups) or the slot
// function itself (meetings).
enum class LogPlace { kParseQueue, kSlot };

// A slot is a plain function pointer with no room for user data, so the name, the finishing method
// and the log place are template arguments and each combination becomes its own function. The
// answer goes out whatever the reason is; telling success from failure is left to kFinish.
template <const char* kName, Finish kFinish, LogPlace kLog>
void reasonSlot(unsigned int clientNo, int reason) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  // The line is formatted here and travels with the step by value. The client number is cast for
  // %d, so 4294967295 logs as -1 while the answer keeps the unsigned number.
  const std::string line =
      ECLogLine("%s clientNo=%d,reason=%d", kName, static_cast<int>(clientNo), reason);
  if (kLog == LogPlace::kSlot) device->printDebugLog(line);
  toParseQueue([clientNo, reason, line](ECDevice& alive) {
    // A line written here is lost when the device goes away before the step runs, whereas the
    // kSlot line above is already out by then.
    if (kLog == LogPlace::kParseQueue) alive.printDebugLog(line);
    AnswerDictionary answer(clientNo, reason);
    // The answer is moved into the second closure because this step may end before the main thread
    // gets to it. The device comes in anew as `main`; a captured reference to `alive` could
    // outlive the device.
    toMainThread(alive, [answer = std::move(answer)](ECDevice& main) { (main.*kFinish)(answer); });
  });
}

// A slot whose text is an id or an account: "<name> clientNo=%d,reason=%d,<label>=%s".
template <const char* kName, const char* kLabel, Finish kFinish>
void textSlot(unsigned int clientNo, int reason, const char* text) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  // The step may run after this call has returned, so it needs its own copy of the text. A null
  // text becomes an empty one, since a std::string must not be built from a null pointer.
  std::string copy = text ? text : "";
  // Must stay ahead of the queueing below, which moves `copy` away. With client number 7, reason
  // 200 and text g1, the onCreateGroup slot logs "onCreateGroup clientNo=7,reason=200,groupid=g1".
  device->printDebugLog(ECLogLine("%s clientNo=%d,reason=%d,%s=%s", kName,
                                  static_cast<int>(clientNo), reason, kLabel, copy.c_str()));
  toParseQueue([clientNo, reason, copy = std::move(copy)](ECDevice& alive) {
    AnswerDictionary answer(clientNo, reason);
    answer.set(AnswerDictionary::kCallbackData, copy);
    toMainThread(alive, [answer = std::move(answer)](ECDevice& main) { (main.*kFinish)(answer); });
  });
}

// A slot whose text is a JSON document: the first line in the slot function (the text in its log
// form), the decoding on the parse queue with a second line when the text parsed.
template <const char* kName, const char* kFirstLine, Finish kFinish, typename Decode>
void jsonSlot(unsigned int clientNo, int reason, const char* json, Decode decode) {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  std::string text = json ? json : "";
  if (device->wantsDebugLog()) {
    // The text is appended after the formatting, so a percent sign in it is not taken for a
    // conversion.
    device->printDebugLog(ECLogLine(kFirstLine, kName, static_cast<int>(clientNo), reason) +
                          JsonTextForLog(text.c_str()));
  }
  toParseQueue([clientNo, reason, text = std::move(text), decode](ECDevice& alive) {
    // With exceptions switched off, broken or empty text gives a discarded value instead of a
    // throw that would leave the step before an answer is made.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    const bool isObject = !parsed.is_discarded() && parsed.is_object();
    if (isObject && alive.wantsDebugLog()) {
      alive.printDebugLog(std::string(kName) + " jsonObject=" + JsonTextForLog(text.c_str()));
    }
    AnswerDictionary answer(clientNo, reason);
    // The decoder runs even when the text is unusable, and then gets the raw text with a null JSON
    // value. An answer still goes on to kFinish, so the waiting request can be finished.
    answer.set(AnswerDictionary::kCallbackData, decode(text, isObject ? parsed : nlohmann::json()));
    toMainThread(alive, [answer = std::move(answer)](ECDevice& main) { (main.*kFinish)(answer); });
  });
}

// The formats, names and labels are namespace-scope arrays because a const char* template argument
// must point to an object with static storage; a string literal in its place does not compile.
// These two formats differ only in the comma or space before jsonString.
constexpr char kCommaJson[] = "%s clientNo=%d,reason=%d,jsonString=";
constexpr char kSpaceJson[] = "%s clientNo=%d,reason=%d jsonString=";

// --- Groups.
constexpr char kOnCreateGroup[] = "onCreateGroup";
constexpr char kGroupId[] = "groupid";
constexpr char kOnDismissGroup[] = "onDismissGroup";
constexpr char kOnQuitGroup[] = "onQuitGroup";
constexpr char kOnJoinGroup[] = "onJoinGroup";
constexpr char kOnReplyRequestJoinGroup[] = "onReplyRequestJoinGroup";
constexpr char kOnInviteJoinGroup[] = "onInviteJoinGroup";
constexpr char kOnReplyInviteJoinGroup[] = "onReplyInviteJoinGroup";
constexpr char kOnQueryOwnGroup[] = "onQueryOwnGroup";
constexpr char kOnQueryGroupDetail[] = "onQueryGroupDetail";
constexpr char kOnModifyGroup[] = "onModifyGroup";
constexpr char kOnSearchPublicGroup[] = "onSearchPublicGroup";
constexpr char kOnQueryGroupMember[] = "onQueryGroupMember";
constexpr char kOnDeleteGroupMember[] = "onDeleteGroupMember";
constexpr char kOnQueryGroupMemberCard[] = "onQueryGroupMemberCard";
constexpr char kOnModifyGroupMemberCard[] = "onModifyGroupMemberCard";
constexpr char kOnForbidMemberSpeakGroup[] = "onForbidMemberSpeakGroup";
constexpr char kOnSetGroupMessageRule[] = "onSetGroupMessageRule";

// Finishing methods shared by several reason-only slots. They receive just the answer, so nothing
// in the call tells them which slot it came from.
constexpr auto kOne = &ECDevice::onCallbackReason_Argv1;
constexpr auto kTwo = &ECDevice::onCallbackReason_Argv1_Argv2;
constexpr LogPlace kGroupLog = LogPlace::kParseQueue;

void onQueryOwnGroup(unsigned int clientNo, int reason, const char* json) {
  jsonSlot<kOnQueryOwnGroup, kCommaJson, &ECDevice::onQueryOwnGroupCallback>(
      clientNo, reason, json, [](const std::string& text, const nlohmann::json&) {
        // The group decoders are given the raw text and not the parsed value, so what broken text
        // turns into is decided there; for these slots the parse in jsonSlot serves the second log
        // line alone.
        return GroupDecoders::ownGroups(text);
      });
}
void onQueryGroupDetail(unsigned int clientNo, int reason, const char* json) {
  jsonSlot<kOnQueryGroupDetail, kSpaceJson, &ECDevice::onQueryGroupDetailCallback>(
      clientNo, reason, json, [](const std::string& text, const nlohmann::json&) {
        return GroupDecoders::groupDetail(text);
      });
}
void onSearchPublicGroup(unsigned int clientNo, int reason, const char* json) {
  jsonSlot<kOnSearchPublicGroup, kCommaJson, &ECDevice::onSearchGroupCallback>(
      clientNo, reason, json, [](const std::string& text, const nlohmann::json&) {
        return GroupDecoders::searchGroups(text);
      });
}
void onQueryGroupMember(unsigned int clientNo, int reason, const char* json) {
  jsonSlot<kOnQueryGroupMember, kCommaJson, &ECDevice::onQueryGroupMemberCallback>(
      clientNo, reason, json, [](const std::string& text, const nlohmann::json&) {
        return GroupDecoders::groupMembers(text);
      });
}
void onQueryGroupMemberCard(unsigned int clientNo, int reason, const char* json) {
  jsonSlot<kOnQueryGroupMemberCard, kCommaJson, &ECDevice::onQueryGroupMemberCardCallback>(
      clientNo, reason, json, [](const std::string& text, const nlohmann::json&) {
        return GroupDecoders::memberCard(text);
      });
}

// --- Meetings.
constexpr char kOnCreateMultimediaMeeting[] = "onCreateMultimediaMeeting";
constexpr char kMeetingId[] = "meetingid";
constexpr char kOnQueryMeetingMembers[] = "onQueryMeetingMembers";
constexpr char kOnDismissMultiMediaMeeting[] = "onDismissMultiMediaMeeting";
constexpr char kOnQueryMultiMediaMeetings[] = "onQueryMultiMediaMeetings";
constexpr char kOnDeleteMemberMultiMediaMeeting[] = "onDeleteMemberMultiMediaMeeting";
constexpr char kOnInviteJoinMultiMediaMeeting[] = "onInviteJoinMultiMediaMeeting";
constexpr char kOnCreateInterphoneMeeting[] = "onCreateInterphoneMeeting";
constexpr char kOnControlInterphoneMic[] = "onControlInterphoneMic";
constexpr char kController[] = "controller";
constexpr char kOnPublishVideo[] = "onPublishVideo";
constexpr char kOnUnpublishVideo[] = "onUnpublishVideo";
// Meeting slots log on the core's thread, so their lines show when the report came in, even if the
// parse queue is behind.
constexpr LogPlace kMeetingLog = LogPlace::kSlot;

// A listing that is not a JSON object decodes as the empty object.
nlohmann::json listing(const std::string&, const nlohmann::json& parsed) {
  // jsonSlot passes a null value for broken text and for anything but an object, so "", "[]" and
  // "{" all come out as {}. The finishing methods thus get an object in each of these cases.
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

void onQueryMeetingMembers(unsigned int clientNo, int reason, const char* json) {
  jsonSlot<kOnQueryMeetingMembers, kCommaJson, &ECDevice::onMeeting_QueryMeetingMembersCallBack>(
      clientNo, reason, json, listing);
}
void onQueryMultiMediaMeetings(unsigned int clientNo, int reason, const char* json) {
  jsonSlot<kOnQueryMultiMediaMeetings, kCommaJson,
           &ECDevice::onMeeting_QueryMultiMediaMeetingsCallBack>(clientNo, reason, json, listing);
}

// A notice answers no request: it has no client number and builds no AnswerDictionary. Unusable
// input is therefore dropped, where jsonSlot would still send an answer.
void onReceiveMultimediaMeetingMessage(int code, const char* json) {
  if (!json || !*json) return;
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return;
  std::string text = json;
  if (device->wantsDebugLog()) {
    device->printDebugLog(ECLogLine("onReceiveMultimediaMeetingMessage var=%d,jsonString=", code) +
                          JsonTextForLog(text.c_str()));
  }
  toParseQueue([code, text = std::move(text)](ECDevice& alive) {
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return;
    if (alive.wantsDebugLog()) {
      alive.printDebugLog("onReceiveMultimediaMeetingMessage jsonObject=" +
                          JsonTextForLog(text.c_str()));
    }
    // The notice code is handed over as unsigned, so -1 would arrive as 4294967295. An empty
    // result means there is nothing to deliver, and no main-thread step is queued.
    std::optional<MeetingDecoders::MeetingNotice> notice =
        MeetingDecoders::notice(static_cast<uint32_t>(code), parsed);
    if (!notice) return;
    toMainThread(alive, [notice = std::move(*notice)](ECDevice& main) {
      // Tested one by one, not as alternatives: a notice with more than one part set calls the
      // handlers in this order within a single main-thread step, during which toMainThread keeps
      // the device alive.
      if (notice.interphone) main.onMeeting_ReceiveInterphoneMessage(notice.interphone);
      if (notice.voice) main.onMeeting_ReceiveMultiVoiceMessage(notice.voice);
      if (notice.video) main.onMeeting_ReceiveMultiVideoMessage(notice.video);
    });
  });
}

void onIgnoredNotice(unsigned int, int) {}

}  // namespace

// Writes its own fields and leaves the others as they were, so the caller must have initialised
// the struct. Each template instance has to match its field's signature, or the assignment does
// not compile.
void addGroupMeetingSlots(ClientCallbackInterface& slots) {
  slots.onCreateGroup = textSlot<kOnCreateGroup, kGroupId, &ECDevice::onCreateGroupCallback>;
  slots.onDismissGroup = reasonSlot<kOnDismissGroup, kOne, kGroupLog>;
  slots.onQuitGroup = reasonSlot<kOnQuitGroup, kOne, kGroupLog>;
  slots.onJoinGroup = reasonSlot<kOnJoinGroup, kOne, kGroupLog>;
  // The choice between kOne and kTwo is made slot by slot; swapping them still compiles, since
  // both have the same type.
  slots.onReplyRequestJoinGroup = reasonSlot<kOnReplyRequestJoinGroup, kTwo, kGroupLog>;
  slots.onInviteJoinGroup = reasonSlot<kOnInviteJoinGroup, kTwo, kGroupLog>;
  slots.onReplyInviteJoinGroup = reasonSlot<kOnReplyInviteJoinGroup, kOne, kGroupLog>;
  slots.onQueryOwnGroup = onQueryOwnGroup;
  slots.onQueryGroupDetail = onQueryGroupDetail;
  slots.onModifyGroup = reasonSlot<kOnModifyGroup, kOne, kGroupLog>;
  slots.onSearchPublicGroup = onSearchPublicGroup;
  slots.onQueryGroupMember = onQueryGroupMember;
  slots.onDeleteGroupMember = reasonSlot<kOnDeleteGroupMember, kTwo, kGroupLog>;
  slots.onQueryGroupMemberCard = onQueryGroupMemberCard;
  slots.onModifyGroupMemberCard = reasonSlot<kOnModifyGroupMemberCard, kOne, kGroupLog>;
  slots.onForbidMemberSpeakGroup = reasonSlot<kOnForbidMemberSpeakGroup, kTwo, kGroupLog>;
  slots.onSetGroupMessageRule = reasonSlot<kOnSetGroupMessageRule, kOne, kGroupLog>;

  slots.onReceiveMultimediaMeetingMessage = onReceiveMultimediaMeetingMessage;
  slots.onCreateMultimediaMeeting = textSlot<kOnCreateMultimediaMeeting, kMeetingId,
                                             &ECDevice::onMeeting_CreateMultimediaMeetingCallBack>;
  slots.onQueryMeetingMembers = onQueryMeetingMembers;
  slots.onDismissMultiMediaMeeting =
      reasonSlot<kOnDismissMultiMediaMeeting, &ECDevice::onMeeting_DismissMultiMediaMeetingCallBack,
                 kMeetingLog>;
  slots.onQueryMultiMediaMeetings = onQueryMultiMediaMeetings;
  slots.onDeleteMemberMultiMediaMeeting =
      reasonSlot<kOnDeleteMemberMultiMediaMeeting, kOne, kMeetingLog>;
  slots.onInviteJoinMultiMediaMeeting =
      reasonSlot<kOnInviteJoinMultiMediaMeeting,
                 &ECDevice::onMeeting_InviteJoinMultiMediaMeetingCallBack, kMeetingLog>;
  slots.onCreateInterphoneMeeting = textSlot<kOnCreateInterphoneMeeting, kMeetingId,
                                             &ECDevice::onMeeting_CreateInterphoneMeetingCallBack>;
  slots.onControlInterphoneMic = textSlot<kOnControlInterphoneMic, kController,
                                          &ECDevice::onMeeting_ControlInterphoneMicCallBack>;
  slots.onPublishVideo =
      reasonSlot<kOnPublishVideo, &ECDevice::onMeeting_PublishVideoCallBack, kMeetingLog>;
  // Shares the finishing method of onPublishVideo; the name in the log line is what tells the two
  // apart.
  slots.onUnpublishVideo =
      reasonSlot<kOnUnpublishVideo, &ECDevice::onMeeting_PublishVideoCallBack, kMeetingLog>;
  slots.onIgnoredNotice = onIgnoredNotice;
}

}  // namespace ClientCallbackTable
