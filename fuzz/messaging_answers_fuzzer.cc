// Feeds arbitrary frames to what the session and messaging handlers do with a received
// envelope: open its body (deciphering where the type may be enciphered), parse the body of its
// type, inflate message contents and build the JSON text that goes up to the client library.
// Every text built must be valid JSON, and no inflated text may exceed its announced length.

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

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

template <typename Body>
bool Parse(const MsgLiteInner& envelope, Body* body) {
  // Any envelope is tried both ways, so the decipher path sees every input.
  return ParseEnvelopeBody(envelope, /*decipher=*/true, "fuzz", body) == 0 ||
         ParseEnvelopeBody(envelope, /*decipher=*/false, "fuzz", body) == 0;
}

void Inflates(const std::string& content, uint32_t compressLen) {
  const InflatedContent inflated = InflateMessageContent(content, compressLen);
  if (inflated.length > compressLen) abort();
  if (compressLen != 0 && inflated.zlibResult == 0 && inflated.text.size() > compressLen) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MsgLiteInner envelope;
  if (ParseFromProtoBuffer(nullptr, &envelope, data, static_cast<int>(size)) != 0) return 0;

  PushMsgInner push;
  if (Parse(envelope, &push)) {
    Inflates(push.msgcontent(), push.msgcompresslen());
    CheckReport(PushMessageJson(push));
  }
  SyncMsgRespInner sync;
  if (Parse(envelope, &sync)) {
    bool failed = false;
    CheckReport(SyncMessagesJson(sync, &failed));
  }
  UserAuthRespInner login;
  if (Parse(envelope, &login)) {
    CheckReport(AuthResultJson(login));
    CheckReport(KickOffJson(login));
    (void)SpeedTestOrdersOf(login.ipspeedtestpolicy());
    (void)LogOrderOf(login.loguploadpolicy(), 0);
  }
  MCMDataInner desk;
  if (Parse(envelope, &desk)) {
    CheckReport(DeskMessageJson(desk));
    CheckReport(DeskCommandJson(desk));
  }
  PublishPresenceRespInner presence;
  if (Parse(envelope, &presence)) CheckReport(PresenceJson(presence));
  PersonInfoRespInner person;
  if (Parse(envelope, &person)) CheckReport(PersonInfoJson(person));
  GetUserStateRespInner state;
  if (Parse(envelope, &state)) CheckReport(UserStateJson(state));
  SipMessageCmdDataInner notice;
  if (Parse(envelope, &notice)) CheckReport(MeetingNoticeJson(notice));
  IpSpeedTestInner speedTest;
  if (Parse(envelope, &speedTest)) (void)SpeedTestOrdersOf(speedTest);
  return 0;
}
