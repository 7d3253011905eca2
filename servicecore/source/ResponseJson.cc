/*
 * Turns parsed protobuf answers and pushes into JSON texts, each paired with a masked text for
 * logs. The builders fill a cJSON tree and end in report(), which prints the tree as it stands and
 * then a masked duplicate, so masking never touches the text that is handed up. Instant messages
 * from pushes and from sync answers share addContentMembers, while desk messages and desk commands
 * share addDeskEntry and addDeskTail. JsonTextForLog applies the same masking to a text that is
 * already printed.
 */
#include "servicecore/source/ResponseJson.h"

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "servicecore/source/ECprotobuf/login/GetUserStateResp.pb.h"
#include "servicecore/source/ECprotobuf/login/MCMEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfoResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PublishPresenceResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuthResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"
#include "servicecore/source/MessageContent.h"
#include "servicecore/source/ResponseJsonBuilding.h"
#include "servicecore/source/serphone_log.h"

using response_json_internal::addNumber;
using response_json_internal::addText;
using response_json_internal::report;

namespace {

constexpr uint32_t kDefaultMsgType = 1;
constexpr uint32_t kDeskEventFromDesk = 53;  // a message from the desk account itself
constexpr size_t kPhoneDigitsShown = 4;

using response_json_internal::JsonPtr;

// The members of the log form that are masked, and how.
enum class Mask { kNone, kLength, kHidden, kPhone };

// Masking goes by member name alone, compared exactly and with case. A new member that must not
// reach the log, or a renamed one, needs its name entered here; any other name is logged in full.
Mask maskOf(std::string_view key) {
  if (key == "msgContent") return Mask::kLength;
  if (key == "linkid") return Mask::kHidden;
  if (key == "userPhone" || key == "phone") return Mask::kPhone;
  return Mask::kNone;
}

std::string masked(Mask mask, std::string_view value) {
  switch (mask) {
    case Mask::kLength:
      return "<" + std::to_string(value.size()) + " bytes>";
    case Mask::kHidden:
      return "<hidden>";
    case Mask::kPhone:
      // An 11-character number becomes seven stars and its last four characters. A value of four
      // characters or fewer is starred whole, as its last four would otherwise be all of it.
      return value.size() <= kPhoneDigitsShown
                 ? std::string(value.size(), '*')
                 : std::string(value.size() - kPhoneDigitsShown, '*') +
                       std::string(value.substr(value.size() - kPhoneDigitsShown));
    case Mask::kNone:
      break;
  }
  return std::string(value);
}

// Walks the whole tree depth first, so members of the objects inside "friends" or "messages" are
// reached too. Array elements carry no name and are only descended into. A null item ends the walk
// at once, which covers a duplicate that could not be made.
void maskTree(cJSON* item) {
  for (cJSON* child = item ? item->child : nullptr; child; child = child->next) {
    if (child->string && cJSON_IsString(child)) {
      const Mask mask = maskOf(child->string);
      if (mask != Mask::kNone) {
        // The mask is built as a separate string first, because setting the value overwrites or
        // frees the text it is derived from.
        const std::string replacement = masked(mask, child->valuestring);
        cJSON_SetValuestring(child, replacement.c_str());
      }
    }
    maskTree(child);
  }
}

// A failed print, or a null root, gives an empty text. The printed buffer comes from cJSON's
// allocator and so goes back through cJSON_free.
std::string print(const cJSON* root) {
  char* printed = cJSON_Print(root);
  std::string text = printed ? printed : "";
  cJSON_free(printed);
  return text;
}

// One received instant message's common members, in the order both texts share.
template <typename Message>
void addContentMembers(cJSON* object, const Message& message, const char* logName, bool logContent,
                       bool* inflateFailed) {
  std::string content;
  if (message.has_msgcontent()) {
    // A length of 0, also used when the field is absent, marks content that is not compressed;
    // nothing is logged for it and it cannot set the failure flag.
    const uint32_t compressLen = message.has_msgcompresslen() ? message.msgcompresslen() : 0;
    const InflatedContent inflated = InflateMessageContent(message.msgcontent(), compressLen);
    if (compressLen != 0) {
      // The content itself is never logged: only its lengths.
      if (logContent) {
        serphone_log_print(
            __FILE__, __LINE__, "%s, uncompress ret=%d,destlen=%lu,sourlen=%d,dest=[%zu bytes]\r\n",
            logName, inflated.zlibResult, static_cast<unsigned long>(inflated.length),
            static_cast<int>(message.msgcontent().size()), inflated.text.size());
      } else {
        serphone_log_print(__FILE__, __LINE__, "%s, uncompress ret=%d,destlen=%lu,sourlen=%d\r\n",
                           logName, inflated.zlibResult,
                           static_cast<unsigned long>(inflated.length),
                           static_cast<int>(message.msgcontent().size()));
      }
      // Only ever set, never cleared, so one failure among many messages stays visible. The caller
      // must start the flag at false, or pass null when it does not need it.
      if (inflated.zlibResult != 0 && inflateFailed) *inflateFailed = true;
    }
    content = inflated.text;
  }
  // Outside the presence check on purpose: without content the member is still there, as an empty
  // string.
  addText(object, "msgContent", content);
  ADD_TEXT_IF(object, "msgDateCreated", message, msgdatecreated);
  if (message.has_msgdomain()) {
    // The type is passed as the field reads, without the fallback of 1 that the "msgType" member
    // gets.
    addText(object, "msgDomain", MessageUserDataText(message.msgtype(), message.msgdomain()));
  }
  ADD_TEXT_IF(object, "msgFileName", message, msgfilename);
  ADD_TEXT_IF(object, "msgFileUrl", message, msgfileurl);
  ADD_TEXT_IF(object, "msgFileSize", message, msgfilesize);
  ADD_TEXT_IF(object, "msgId", message, msgid);
  ADD_TEXT_IF(object, "msgReceiver", message, msgreceiver);
  ADD_TEXT_IF(object, "msgSender", message, msgsender);
}

// The first desk entry's members, shared by the message and the command text.
void addDeskEntry(cJSON* object, const MSGDataInner& entry) {
  ADD_TEXT_IF(object, "msgContent", entry, msgcontent);
  addNumber(object, "msgType", entry.has_msgtype() ? entry.msgtype() : kDefaultMsgType);
  ADD_TEXT_IF(object, "msgFileName", entry, msgfilename);
  ADD_TEXT_IF(object, "msgFileUrl", entry, msgfileurl);
  ADD_TEXT_IF(object, "mailTitle", entry, mailtitle);
}

// The sender comes in as a pointer because the desk pushes take it from different fields; null
// leaves "msgSender" out.
void addDeskTail(cJSON* object, const MCMDataInner& push, const std::string* sender) {
  ADD_TEXT_IF(object, "msgDateCreated", push, msgdatecreated);
  if (sender) addText(object, "msgSender", *sender);
  ADD_TEXT_IF(object, "chanType", push, chantype);
  ADD_TEXT_IF(object, "agentAccount", push, agentaccount);
  ADD_NUMBER_IF(object, "agentId", push, agentid);
  ADD_NUMBER_IF(object, "transAgentId", push, transagentid);
  ADD_TEXT_IF(object, "userPhone", push, userphone);
}

}  // namespace

namespace response_json_internal {

JsonReport report(const cJSON* root) {
  // The duplicate must be deep, since maskTree also rewrites values in nested objects. The caller
  // keeps ownership of the root.
  JsonPtr logCopy(cJSON_Duplicate(root, /*recurse=*/1));
  maskTree(logCopy.get());
  return {print(root), print(logCopy.get())};
}

// The object takes ownership of the new item. The value passes as a C string, so the member ends
// at the first zero byte in it.
void addText(cJSON* object, const char* key, const std::string& value) {
  cJSON_AddItemToObject(object, key, cJSON_CreateString(value.c_str()));
}

// cJSON keeps numbers as double, which holds integers exactly up to 2 to the power of 53.
void addNumber(cJSON* object, const char* key, double value) {
  cJSON_AddItemToObject(object, key, cJSON_CreateNumber(value));
}

}  // namespace response_json_internal

std::string JsonTextForLog(const char* json) {
  if (!json || !*json) return "";
  JsonPtr root(cJSON_Parse(json));
  // Text that does not parse may hold anything, so only its size is shown: "hello" gives "<5
  // bytes>".
  if (!root) return "<" + std::to_string(std::string_view(json).size()) + " bytes>";
  maskTree(root.get());
  // The result has the printer's own layout, not the spacing of the text passed in.
  return print(root.get());
}

JsonReport AuthResultJson(const UserAuthRespInner& answer) {
  JsonPtr root(cJSON_CreateObject());
  cJSON* o = root.get();
  ADD_NUMBER_IF(o, "authState", answer, authstate);
  ADD_TEXT_IF(o, "kickoffText", answer, kickofftext);
  ADD_TEXT_IF(o, "connectorId", answer, connectorid);
  ADD_NUMBER_IF(o, "version", answer, version);
  ADD_NUMBER_IF(o, "collect", answer, collect);
  ADD_NUMBER_IF(o, "apple", answer, appledevicetoken);
  ADD_NUMBER_IF(o, "pversion", answer, pversion);
  ADD_TEXT_IF(o, "softVersion", answer, softversion);
  ADD_NUMBER_IF(o, "updateMode", answer, updatemode);
  ADD_TEXT_IF(o, "updatedesc", answer, updatedesc);
  ADD_NUMBER_IF(o, "historyver", answer, historyver);
  ADD_NUMBER_IF(o, "offlinecall", answer, offlinecall);
  // The token goes out as "linkid", the very name that maskOf hides; renaming it here alone would
  // put the token in the log.
  ADD_TEXT_IF(o, "linkid", answer, authtoken);
  return report(o);
}

std::optional<JsonReport> KickOffJson(const UserAuthRespInner& push) {
  // The getter returns a default for an absent field, so presence has to be tested before the
  // state is reported.
  if (!push.has_authstate()) return std::nullopt;
  JsonPtr root(cJSON_CreateObject());
  addNumber(root.get(), "authState", push.authstate());
  ADD_TEXT_IF(root.get(), "kickoffText", push, kickofftext);
  return report(root.get());
}

JsonReport PersonInfoJson(const PersonInfoRespInner& answer) {
  JsonPtr root(cJSON_CreateObject());
  cJSON* o = root.get();
  ADD_TEXT_IF(o, "nickname", answer, nickname);
  ADD_TEXT_IF(o, "birth", answer, birth);
  ADD_TEXT_IF(o, "sign", answer, sign);
  ADD_NUMBER_IF(o, "sex", answer, sex);
  ADD_NUMBER_IF(o, "version", answer, version);
  return report(o);
}

JsonReport UserStateJson(const GetUserStateRespInner& answer) {
  JsonPtr root(cJSON_CreateObject());
  cJSON* o = root.get();
  ADD_TEXT_IF(o, "useracc", answer, useracc);
  ADD_NUMBER_IF(o, "network", answer, network);
  ADD_NUMBER_IF(o, "state", answer, state);
  ADD_NUMBER_IF(o, "device", answer, device);
  return report(o);
}

std::optional<JsonReport> PresenceJson(const PublishPresenceRespInner& push) {
  if (push.friend__size() == 0) return std::nullopt;
  JsonPtr root(cJSON_CreateObject());
  // The array belongs to the root from here on, and each friend object to the array once it is
  // added, so only the root needs an owner.
  cJSON* friends = cJSON_AddArrayToObject(root.get(), "friends");
  // The trailing underscore is protobuf's own, as `friend` is a C++ keyword.
  for (const Friend& entry : push.friend_()) {
    cJSON* o = cJSON_CreateObject();
    ADD_TEXT_IF(o, "useracc", entry, useracc);
    ADD_TEXT_IF(o, "nickName", entry, nickname);
    ADD_NUMBER_IF(o, "type", entry, type);
    ADD_NUMBER_IF(o, "subType", entry, subtype);
    ADD_NUMBER_IF(o, "network", entry, network);
    ADD_TEXT_IF(o, "timestamp", entry, timestamp);
    ADD_TEXT_IF(o, "userdata", entry, userdata);
    cJSON_AddItemToArray(friends, o);
  }
  return report(root.get());
}

JsonReport PushMessageJson(const PushMsgInner& message) {
  JsonPtr root(cJSON_CreateObject());
  cJSON* o = root.get();
  // Written without a presence check, so an absent version shows as the field's default.
  addNumber(o, "version", static_cast<double>(message.version()));
  // With null for the flag, a failed inflation shows only in the log line and not to the caller.
  addContentMembers(o, message, "onPushMessage", /*logContent=*/true, nullptr);
  ADD_TEXT_IF(o, "msgSenderNick", message, sendernickname);
  addNumber(o, "msgType", message.has_msgtype() ? message.msgtype() : kDefaultMsgType);
  return report(o);
}

// All messages share the caller's flag, which tells that some content failed but not which one.
JsonReport SyncMessagesJson(const SyncMsgRespInner& answer, bool* inflateFailed) {
  JsonPtr root(cJSON_CreateObject());
  cJSON* messages = cJSON_AddArrayToObject(root.get(), "messages");
  for (const InstantMessage& message : answer.syncmessages()) {
    cJSON* o = cJSON_CreateObject();
    addContentMembers(o, message, "onAsynSyncMessage", /*logContent=*/false, inflateFailed);
    addNumber(o, "msgType", message.has_msgtype() ? message.msgtype() : kDefaultMsgType);
    addNumber(o, "mcmEvent", message.has_mcmevent() ? message.mcmevent() : 0);
    ADD_NUMBER_IF(o, "version", message, version);
    cJSON_AddItemToArray(messages, o);
  }
  return report(root.get());
}

// Tells a caller which of the two desk builders fits; neither of them checks the event against
// this list itself.
bool IsDeskMessageEvent(uint32_t event) {
  return event == 3 || event == 4 || event == 5 || event == kDeskEventFromDesk;
}

std::optional<JsonReport> DeskMessageJson(const MCMDataInner& push) {
  if (push.msgdata_size() == 0) return std::nullopt;
  JsonPtr root(cJSON_CreateObject());
  cJSON* o = root.get();
  addNumber(o, "version", static_cast<double>(push.version()));
  addDeskEntry(o, push.msgdata(0));
  // Event 53 takes the sender from `osunityaccount`, any other from `useraccount`. An event 3 with
  // only `osunityaccount` set therefore gets no "msgSender".
  const bool fromDesk = push.mcmevent() == kDeskEventFromDesk;
  const bool hasSender = fromDesk ? push.has_osunityaccount() : push.has_useraccount();
  // A named local, because addDeskTail receives its address and reads it during the call.
  const std::string sender = fromDesk ? push.osunityaccount() : push.useraccount();
  addDeskTail(o, push, hasSender ? &sender : nullptr);
  addNumber(o, "mcmEvent", push.mcmevent());
  return report(o);
}

JsonReport DeskCommandJson(const MCMDataInner& push) {
  JsonPtr root(cJSON_CreateObject());
  cJSON* o = root.get();
  addNumber(o, "event", push.mcmevent());
  // A command without entries is still reported, just without the entry's members, whereas
  // DeskMessageJson gives nothing in that case.
  if (push.msgdata_size() > 0) addDeskEntry(o, push.msgdata(0));
  // The sender is `osunityaccount` whatever the event; `useraccount` is not consulted.
  const std::string sender = push.osunityaccount();
  addDeskTail(o, push, push.has_osunityaccount() ? &sender : nullptr);
  return report(o);
}

JsonReport MeetingNoticeJson(const SipMessageCmdDataInner& push) {
  JsonPtr root(cJSON_CreateObject());
  cJSON* o = root.get();
  addNumber(o, "var", push.var());
  ADD_TEXT_IF(o, "sender", push, sender);
  ADD_TEXT_IF(o, "receiver", push, receiver);
  ADD_TEXT_IF(o, "interphoneid", push, interphoneid);
  ADD_TEXT_IF(o, "datecreated", push, datecreated);
  ADD_TEXT_IF(o, "from", push, from);
  ADD_TEXT_IF(o, "who", push, who);
  ADD_TEXT_IF(o, "chatroomid", push, chatroomid);
  ADD_NUMBER_IF(o, "forbid", push, forbid);
  ADD_TEXT_IF(o, "roomid", push, roomid);
  // A state of 0 goes out as 1, and an absent one adds no member. Adding 1.0 makes the sum a
  // double, so an integer at its maximum does not wrap round to 0.
  if (push.has_videostate()) addNumber(o, "videostate", push.videostate() + 1.0);
  ADD_TEXT_IF(o, "videosource", push, videosource);
  ADD_TEXT_IF(o, "userdata", push, userdata);
  ADD_TEXT_IF(o, "callid", push, callid);
  ADD_TEXT_IF(o, "agentid", push, agentid);
  ADD_NUMBER_IF(o, "type", push, type);
  return report(o);
}
