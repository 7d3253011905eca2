// Feeds arbitrary answers of the group (30-46) and meeting (47-58) types to the handlers the
// service manager routes them to, on one core built once with a stand-in link. The first byte
// picks the type, the second the reason (200 or another), the rest is the body as it came. Every
// JSON text a handler reports must parse, a text slot is never handed an answer's text for a
// reason other than 200, and each handler returns the reason it reported.

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "servicecore/source/testsupport/RecordingCoreTransport.h"

namespace {

constexpr uint32_t kFirstType = 30;
constexpr uint32_t kTypeCount = 29;  // 30 to 58
constexpr uint32_t kSuccess = 200;

int g_reported = 0;
bool g_reportedOnce = false;

void checkJson(const char* text) {
  if (!text) return;
  cJSON* parsed = cJSON_Parse(text);
  if (!parsed) abort();
  cJSON_Delete(parsed);
}

void noted(int reason, const char* text) {
  if (g_reportedOnce) abort();  // one report per answer
  g_reportedOnce = true;
  g_reported = reason;
  if (text && reason != static_cast<int>(kSuccess)) abort();
}

void result(SerphoneCore*, unsigned int, int reason) { noted(reason, nullptr); }
void plainText(SerphoneCore*, unsigned int, int reason, const char* text) { noted(reason, text); }
void jsonText(SerphoneCore*, unsigned int, int reason, const char* text) {
  noted(reason, text);
  checkJson(text);
}

SerphoneCoreCallbacks table() {
  SerphoneCoreCallbacks t{};
  t.onCreateGroup = plainText;
  t.onCreateMultimediaMeeting = plainText;
  t.onCreateInterphoneMeeting = plainText;
  t.onControlInterphoneMic = plainText;
  t.onQueryOwnGroup = jsonText;
  t.onQueryGroupDetail = jsonText;
  t.onSearchPublicGroup = jsonText;
  t.onQueryGroupMember = jsonText;
  t.onQueryGroupMemberCard = jsonText;
  t.onQueryMeetingMembers = jsonText;
  t.onQueryMultiMediaMeetings = jsonText;
  for (auto slot :
       {&SerphoneCoreCallbacks::onDismissGroup, &SerphoneCoreCallbacks::onQuitGroup,
        &SerphoneCoreCallbacks::onJoinGroup, &SerphoneCoreCallbacks::onReplyRequestJoinGroup,
        &SerphoneCoreCallbacks::onInviteJoinGroup, &SerphoneCoreCallbacks::onReplyInviteJoinGroup,
        &SerphoneCoreCallbacks::onModifyGroup, &SerphoneCoreCallbacks::onDeleteGroupMember,
        &SerphoneCoreCallbacks::onModifyGroupMemberCard,
        &SerphoneCoreCallbacks::onForbidMemberSpeakGroup,
        &SerphoneCoreCallbacks::onSetGroupMessageRule,
        &SerphoneCoreCallbacks::onDismissMultiMediaMeeting,
        &SerphoneCoreCallbacks::onInviteJoinMultiMediaMeeting,
        &SerphoneCoreCallbacks::onDeleteMemberMultiMediaMeeting,
        &SerphoneCoreCallbacks::onPublishVideo, &SerphoneCoreCallbacks::onUnpublishVideo}) {
    t.*slot = result;
  }
  return t;
}

// The core with what it runs on. At exit the core's threads are stopped before the clock they
// wait on goes: members die after the destructor's body, in reverse order.
struct FuzzCore {
  FuzzCore() {
    SerphoneCoreEnvironment environment;
    environment.clock = &clock;
    environment.waits = &clock;
    environment.transport = &transport;
    environment.values = &values;
    core = serphone_core_new(table(), environment);
  }
  ~FuzzCore() {
    core->APICall();
    serphone_core_destroy(core);
  }
  FuzzCore(const FuzzCore&) = delete;
  FuzzCore& operator=(const FuzzCore&) = delete;

  ManualCoreClock clock;
  RecordingCoreTransport transport;
  CoreProcessValues values;
  SerphoneCore* core = nullptr;
};

SerphoneCore& core() {
  static FuzzCore fuzzCore;
  return *fuzzCore.core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t type = kFirstType + data[0] % kTypeCount;
  if (type == kMsgTypeCallBackAction) return 0;  // no group or meeting answer
  const uint32_t code = data[1] & 1 ? kSuccess : 560000 + data[1];
  ECserviceManage& manager = core().serviceManage();
  const ResponseHandlers::Handler handler = manager.handlers().answerHandler(type);
  if (!handler) return 0;

  MsgLiteInner envelope;
  envelope.set_prototype(type);
  envelope.set_protoclientno(7);
  envelope.set_protoerrorcode(code);
  envelope.set_protodata(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  g_reportedOnce = false;
  const int returned = handler(manager, envelope);
  if (!g_reportedOnce || returned != g_reported) abort();
  return 0;
}
