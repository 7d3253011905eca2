// Feeds arbitrary frames to what the session and messaging handlers do with a received
// envelope: open its body (deciphering where the type may be enciphered), parse the body of its
// type, inflate message contents and build the JSON text that goes up to the client library.
// Every text built must be valid JSON, and no inflated text may exceed its announced length.
//
// An envelope is opened as the body of its own message type, as the handlers do, and deciphered
// only for the types whose bodies may come enciphered. Inputs may grow to kMaxInput bytes, so
// that long compressed message texts are explored; the seeds are real answers and pushes.

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/login/GetUserStateResp.pb.h"
#include "servicecore/source/ECprotobuf/login/IpSpeedTest.pb.h"
#include "servicecore/source/ECprotobuf/login/MCMEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfoResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PublishPresenceResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuthResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"
#include "servicecore/source/EnvelopeBody.h"
#include "servicecore/source/MessageContent.h"
#include "servicecore/source/ResponseJson.h"
#include "servicecore/source/SessionAnswers.h"

namespace {

void CheckJson(const std::string& text) {
  cJSON* parsed = cJSON_Parse(text.c_str());
  if (!parsed) abort();
  cJSON_Delete(parsed);
}

void CheckReport(const JsonReport& report) {
  CheckJson(report.text);
  CheckJson(report.logText);
}

void CheckReport(const std::optional<JsonReport>& report) {
  if (report) CheckReport(*report);
}

constexpr size_t kMaxInput = 256 * 1024;

template <typename Body>
bool Parse(const MsgLiteInner& envelope, Body* body, bool mayBeEnciphered = false) {
  return ParseEnvelopeBody(envelope, mayBeEnciphered, "fuzz", body) == 0;
}

void Inflates(const std::string& content, uint32_t compressLen) {
  const InflatedContent inflated = InflateMessageContent(content, compressLen);
  if (inflated.length > compressLen) abort();
  if (compressLen != 0 && inflated.zlibResult == 0 && inflated.text.size() > compressLen) abort();
}

}  // namespace

// Lets inputs grow to kMaxInput unless the command line sets its own -max_len.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::string((*argv)[i]).rfind("-max_len=", 0) == 0) return 0;
  }
  static std::string maxLen = "-max_len=" + std::to_string(kMaxInput);
  static std::vector<char*> arguments;
  arguments.assign(*argv, *argv + *argc);
  arguments.insert(arguments.begin() + 1, maxLen.data());
  arguments.push_back(nullptr);
  *argc += 1;
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MsgLiteInner envelope;
  if (ParseFromProtoBuffer(nullptr, &envelope, data, static_cast<int>(size)) != 0) return 0;

  switch (envelope.prototype()) {
    case kMsgTypePushMsg: {
      PushMsgInner push;
      if (!Parse(envelope, &push, /*mayBeEnciphered=*/true)) break;
      Inflates(push.msgcontent(), push.msgcompresslen());
      CheckReport(PushMessageJson(push));
      break;
    }
    case kMsgTypeSyncMsg:
    case kMsgTypeHistoryMsg: {
      SyncMsgRespInner sync;
      bool failed = false;
      if (Parse(envelope, &sync, /*mayBeEnciphered=*/true)) CheckReport(SyncMessagesJson(sync, &failed));
      break;
    }
    case kMsgTypeUserAuth:
    case kMsgTypeKickOff: {
      UserAuthRespInner login;
      if (!Parse(envelope, &login)) break;
      CheckReport(AuthResultJson(login));
      CheckReport(KickOffJson(login));
      (void)SpeedTestOrdersOf(login.ipspeedtestpolicy());
      (void)LogOrderOf(login.loguploadpolicy(), 0);
      break;
    }
    case kMsgTypeMCMData: {
      MCMDataInner desk;
      if (!Parse(envelope, &desk, /*mayBeEnciphered=*/true)) break;
      CheckReport(DeskMessageJson(desk));
      CheckReport(DeskCommandJson(desk));
      break;
    }
    case kMsgTypePublishPresence: {
      PublishPresenceRespInner presence;
      if (Parse(envelope, &presence)) CheckReport(PresenceJson(presence));
      break;
    }
    case kMsgTypePersonInfo:
    case kMsgTypeQueryPersonInfo: {
      PersonInfoRespInner person;
      if (Parse(envelope, &person)) CheckReport(PersonInfoJson(person));
      break;
    }
    case kMsgTypeGetUserState: {
      GetUserStateRespInner state;
      if (Parse(envelope, &state)) CheckReport(UserStateJson(state));
      break;
    }
    case kMsgTypeSipMessageCmdData: {
      SipMessageCmdDataInner notice;
      if (Parse(envelope, &notice)) CheckReport(MeetingNoticeJson(notice));
      break;
    }
    case kMsgTypeIpSpeed: {
      IpSpeedTestInner speedTest;
      if (Parse(envelope, &speedTest)) (void)SpeedTestOrdersOf(speedTest);
      break;
    }
    default:
      break;
  }
  return 0;
}
