#pragma once

#include <optional>
#include <string>

class GetUserStateRespInner;
class MCMDataInner;
class PersonInfoRespInner;
class PublishPresenceRespInner;
class PushMsgInner;
class SipMessageCmdDataInner;
class SyncMsgRespInner;
class UserAuthRespInner;

// The JSON texts that the service manager's answer and push handlers hand up through the core's
// event table, as free functions (pure apart from their log lines; any thread). Members are added
// one after the other in a fixed order and printed with cJSON's formatted printer; an absent
// protobuf field adds no member unless the function says otherwise; integers are JSON numbers.
//
// Each text comes with a log form in which what must not reach a log file is masked: message
// contents (by their length), the relogin token ("linkid") and phone numbers (to their last four
// digits).
struct JsonReport {
  std::string text;
  std::string logText;
};

// The login answer: "authState", "kickoffText", "connectorId", "version", "collect", "apple",
// "pversion", "softVersion", "updateMode", "updatedesc", "historyver", "offlinecall", "linkid";
// each if present (a parsed answer always gives a text, at least the empty object).
JsonReport AuthResultJson(const UserAuthRespInner& answer);
// The kick-off push: "authState", then "kickoffText" if present; none without `authstate`.
std::optional<JsonReport> KickOffJson(const UserAuthRespInner& push);
// "nickname", "birth", "sign", "sex", "version"; each if present.
JsonReport PersonInfoJson(const PersonInfoRespInner& answer);
// "useracc", "network", "state", "device"; each if present.
JsonReport UserStateJson(const GetUserStateRespInner& answer);
// {"friends": [...]} with "useracc", "nickName", "type", "subType", "network", "timestamp",
// "userdata" per friend, each if present; none without friends.
std::optional<JsonReport> PresenceJson(const PublishPresenceRespInner& push);

// A pushed instant message: "version"; "msgContent" (always; inflated when compressed, the raw
// content when that fails); "msgDateCreated", "msgDomain" (Base64 unless kind 9), "msgFileName",
// "msgFileUrl", "msgFileSize", "msgId", "msgReceiver", "msgSender", "msgSenderNick" if present;
// "msgType" (1 when absent). Logs the inflation with "onPushMessage".
JsonReport PushMessageJson(const PushMsgInner& message);

// A sync or history answer: {"messages": [...]} in wire order, each with "msgContent" (always),
// "msgDateCreated", "msgDomain", "msgFileName", "msgFileUrl", "msgFileSize", "msgId",
// "msgReceiver", "msgSender" if present, "msgType" (1 when absent), "mcmEvent" (0 when absent),
// "version" if present. `inflateFailed` is set when any content did not inflate. Logs each
// inflation with "onAsynSyncMessage".
JsonReport SyncMessagesJson(const SyncMsgRespInner& answer, bool* inflateFailed);

// Desk pushes: a message (events 3, 4, 5, 53; only with at least one entry) and a command (every
// other event). Only the first `msgdata` entry is read.
std::optional<JsonReport> DeskMessageJson(const MCMDataInner& push);
JsonReport DeskCommandJson(const MCMDataInner& push);
// Desk events that carry a message rather than a command.
bool IsDeskMessageEvent(uint32_t event);

// The log form of any of these texts (message contents, the relogin token and phone numbers
// masked); a text that is not JSON is logged by its length only.
std::string JsonTextForLog(const char* json);

// The meeting, intercom and chat-room notice: "var" (always), then the other fields if present,
// "videostate" as its value plus 1.
JsonReport MeetingNoticeJson(const SipMessageCmdDataInner& push);
