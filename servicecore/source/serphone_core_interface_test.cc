#include "servicecore/source/serphone_core_interface.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "platform/foundation/testing/TemporaryFolder.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "servicecore/source/testsupport/RecordingCallLayer.h"
#include "servicecore/source/testsupport/RecordingCoreTransport.h"
#include "servicecore/source/testsupport/StandInSessionRequests.h"

// Covers the flat call interface: the life cycle codes, the no-core answers, the version text,
// the values set before a core exists, the media trace file, the call pass-throughs, and the
// mapping of every core event slot to the client slot it reaches with its arguments.

namespace {

using namespace std::chrono_literals;

// --- A recording client table: every slot writes "<slot>:<arguments>" ---

std::mutex g_clientLock;
// Guarded by g_clientLock. The record has to be global because the client slots are plain
// functions with no object of their own to write to.
std::vector<std::string> g_clientCalls;

// The argument() overloads turn one slot argument into text, and the type named in the client
// table picks the overload. A character passed to an int slot therefore comes out as its code: '5'
// becomes "53".
std::string argument(unsigned int value) { return std::to_string(value); }
std::string argument(int value) { return std::to_string(value); }
std::string argument(uint64_t value) { return std::to_string(value); }
std::string argument(int64_t value) { return std::to_string(value); }
// Without this overload a bool would be promoted to int and print as 1 or 0, and the records could
// not tell a bool slot from an int slot.
std::string argument(bool value) { return value ? "true" : "false"; }
// Null and empty text must stay distinguishable, "null" against "''", since the slot test checks
// which core slots turn a null into empty text and which hand it on.
std::string argument(const char* value) { return value ? "'" + std::string(value) + "'" : "null"; }
// An address differs from run to run, so only its presence is written. Without this overload a
// void* would convert to bool and print "true".
std::string argument(void* value) { return value ? "window" : "nowindow"; }
// Plays the client's part as well as recording: it answers through the pointer with 99, which the
// slot test reads back. The pointer must be valid, as it is written without a check.
std::string argument(uint64_t* value) {
  *value = 99;
  return "out";
}

// The slot number is a template argument, so each instantiation is a separate function that knows
// its own number without any captured state. recordSlot<1, unsigned int, int, const char*> called
// with 7, 200 and "{}" records "1:7,200,'{}'".
template <int Slot, typename... Args>
void recordSlot(Args... args) {
  std::string line = std::to_string(Slot) + ":";
  // The fold below handles the arguments from left to right and clears this flag after the first,
  // so a comma precedes each argument but the first. A slot without arguments would leave just
  // "<slot>:".
  bool first = true;
  ((line += (first ? "" : ",") + argument(args), first = false), ...);
  // The lock is taken only once the line is complete, so argument() runs outside it and the lines
  // of two threads cannot mix.
  std::lock_guard<std::mutex> hold(g_clientLock);
  g_clientCalls.push_back(line);
}

// Returns the record and empties it under one lock, so no line is lost or seen twice between
// reading and clearing. Callers also use it just to discard what came before.
std::vector<std::string> takeClientCalls() {
  std::lock_guard<std::mutex> hold(g_clientLock);
  std::vector<std::string> calls;
  calls.swap(g_clientCalls);
  return calls;
}

// The numbers are the recorder's own and differ for each entry. Many slots share a signature, so
// the compiler would accept two of them swapped; only the number in the record reveals it. These
// numbers are not the core slot numbers used in the rows further down.
ClientCallbackInterface recordingClientTable() {
  using U = unsigned int;
  using T = const char*;
  ClientCallbackInterface t{};
  t.onLogInfo = recordSlot<0, T>;
  t.onConnect = recordSlot<1, U, int, T>;
  t.onLogOut = recordSlot<2, U, int>;
  t.onReportDevice = recordSlot<3, U, int>;
  t.onIgnoredResult = recordSlot<4, U, int>;
  t.onPushPublishPresence = recordSlot<5, T>;
  t.onSetPersonInfo = recordSlot<6, U, int, uint64_t>;
  t.onGetPersonInfo = recordSlot<7, U, int, T>;
  t.onGetUserState = recordSlot<8, U, int, T>;
  t.onSendMessage = recordSlot<9, U, int>;
  t.onReceiveMessage = recordSlot<10, uint64_t, T>;
  t.onReceiveMessageVersion = recordSlot<11, uint64_t>;
  // The one entry that gives the caller an answer: its uint64_t* argument selects the overload
  // that writes 99.
  t.onGetLocalMessageVersion = recordSlot<12, uint64_t*>;
  t.onSyncMessage = recordSlot<13, U, int, T>;
  t.onGetHistoryMessage = recordSlot<14, U, int, T>;
  t.onUploadFile = recordSlot<15, U, int, int>;
  t.onUploadLogFile = recordSlot<16, U, int>;
  t.onDownloadFile = recordSlot<17, U, int, int>;
  t.onDownloadServerFile = recordSlot<18, U, int, int>;
  t.onProgressReport = recordSlot<19, U, int, int>;
  t.onReceiveServerEnableTrace = recordSlot<20, int, int, int, int64_t>;
  t.onChoiceLvsIP = recordSlot<21, T, int>;
  t.onDeleteReadMessage = recordSlot<22, U, int>;
  t.onCreateGroup = recordSlot<23, U, int, T>;
  t.onDismissGroup = recordSlot<24, U, int>;
  t.onQuitGroup = recordSlot<25, U, int>;
  t.onJoinGroup = recordSlot<26, U, int>;
  t.onReplyRequestJoinGroup = recordSlot<27, U, int>;
  t.onInviteJoinGroup = recordSlot<28, U, int>;
  t.onReplyInviteJoinGroup = recordSlot<29, U, int>;
  t.onQueryOwnGroup = recordSlot<30, U, int, T>;
  t.onQueryGroupDetail = recordSlot<31, U, int, T>;
  t.onModifyGroup = recordSlot<32, U, int>;
  t.onSearchPublicGroup = recordSlot<33, U, int, T>;
  t.onQueryGroupMember = recordSlot<34, U, int, T>;
  t.onDeleteGroupMember = recordSlot<35, U, int>;
  t.onQueryGroupMemberCard = recordSlot<36, U, int, T>;
  t.onModifyGroupMemberCard = recordSlot<37, U, int>;
  t.onForbidMemberSpeakGroup = recordSlot<38, U, int>;
  t.onSetGroupMessageRule = recordSlot<39, U, int>;
  t.onSendMcmMessage = recordSlot<40, U, int>;
  t.onReceiveMcmMessage = recordSlot<41, uint64_t, T>;
  t.onReceiveMcmCmdMessage = recordSlot<42, uint64_t, T>;
  t.onQueryOfflineCall = recordSlot<43, U, int>;
  t.onMakeCallBack = recordSlot<44, U, int>;
  t.onIncomingCallReceived = recordSlot<45, int, T, T>;
  t.onCallProceeding = recordSlot<46, T>;
  t.onCallAlerting = recordSlot<47, T>;
  t.onCallAnswered = recordSlot<48, T>;
  t.onCallReleased = recordSlot<49, T, int>;
  t.onDtmfReceived = recordSlot<50, T, int>;
  t.onSwitchCallMediaTypeRequest = recordSlot<51, T, int>;
  t.onSwitchCallMediaTypeResponse = recordSlot<52, T, int>;
  t.onRemoteVideoRatio = recordSlot<53, T, int, int, bool, T>;
  // The client takes the number first, while the core slot takes it after the two texts. The core
  // call ("conf", "m", 3) must arrive here as "54:3,'conf','m'".
  t.onRequestConferenceMemberVideo = recordSlot<54, int, T, T>;
  t.onCancelConferenceMemberVideo = recordSlot<55, int, T, T, void*>;
  t.onReceiveMultimediaMeetingMessage = recordSlot<56, int, T>;
  t.onCreateMultimediaMeeting = recordSlot<57, U, int, T>;
  t.onQueryMeetingMembers = recordSlot<58, U, int, T>;
  t.onDismissMultiMediaMeeting = recordSlot<59, U, int>;
  t.onQueryMultiMediaMeetings = recordSlot<60, U, int, T>;
  t.onDeleteMemberMultiMediaMeeting = recordSlot<61, U, int>;
  t.onInviteJoinMultiMediaMeeting = recordSlot<62, U, int>;
  t.onCreateInterphoneMeeting = recordSlot<63, U, int, T>;
  t.onControlInterphoneMic = recordSlot<64, U, int, T>;
  t.onPublishVideo = recordSlot<65, U, int>;
  t.onUnpublishVideo = recordSlot<66, U, int>;
  t.onIgnoredNotice = recordSlot<67, U, int>;
  return t;
}

// These values live in the process and not in the core, so they survive unInitialize() and would
// leak from one test into the next.
void resetProcessValues() {
  CoreProcessValues& values = CoreProcessValues::shared();
  values.g_bLoginWanted = false;
  values.g_NetworkType = CoreProcessValues::kNetworkInitial;
  values.g_NetSubType = 0;
  values.setNetAddress({});
  values.logEnabled = false;
  values.setMediaTraceFile("./ecmediaConsole.log");
}

class CoreInterfaceTest : public ::testing::Test {
 protected:
  // Prepares everything but creates no core, so a test can still set process values or swap a
  // maker before it calls initialize().
  void SetUp() override {
    resetProcessValues();
    takeClientCalls();
    SerphoneCoreEnvironment& environment = serphone_core_environment();
    // Assigning a fresh environment first drops any maker or pointer that is not set again below.
    environment = SerphoneCoreEnvironment{};
    environment.clock = &clock_;
    environment.waits = &clock_;
    environment.transport = &transport_;
    // Keeps a plain pointer to the layer before ownership leaves with the return value. callLayer_
    // is therefore borrowed: it is null until initialize() runs this maker, and must not be read
    // after the core has been taken down.
    environment.makeCallLayer = [this](SerphoneCore&) {
      auto layer = std::make_unique<RecordingCallLayer>();
      callLayer_ = layer.get();
      return layer;
    };
    environment.makeSessionRequests = [this](ECserviceManage& manager) {
      return std::make_unique<StandInSessionRequests>(manager, sessionLog_);
    };
    table_ = recordingClientTable();
  }

  // The result is ignored because a test may have ended its core already or never made one, in
  // which case the answer is kErrCoreNotInitialized.
  void TearDown() override {
    (void)unInitialize();
    // Comes after unInitialize(), since a live core may still use the clock and transport that
    // this assignment drops from the environment.
    serphone_core_environment() = SerphoneCoreEnvironment{};
    resetProcessValues();
  }

  ManualCoreClock clock_;
  RecordingCoreTransport transport_;
  RecordingCallLayer* callLayer_ = nullptr;
  // Shared and held here too, so the list of requests can still be read after the core and its
  // session requests are gone. The login test depends on this to see the logout made during
  // unInitialize().
  std::shared_ptr<CallLog> sessionLog_ = std::make_shared<CallLog>();
  // A member rather than a local, so the address given to initialize() stays valid for the whole
  // test.
  ClientCallbackInterface table_{};
};

// Pins the order of the checks in initialize(): a missing table is reported even while a core
// exists, and a refused call leaves the running core in place. After unInitialize() a new core can
// be made; the last one here is left for TearDown.
TEST_F(CoreInterfaceTest, InitializeCreatesOneCoreAtATime) {
  EXPECT_EQ(initialize(nullptr), kErrInitializeNoCallbacks);
  EXPECT_EQ(serphone_core_instance(), nullptr);
  ASSERT_EQ(initialize(&table_), 0);
  SerphoneCore* first = serphone_core_instance();
  EXPECT_TRUE(transport_.started());
  // Starting the state machine must be the last thing initialize() asks of the call layer, after
  // its settings have been passed on.
  EXPECT_EQ(callLayer_->calls().back(), "startCallStateMachine()");

  EXPECT_EQ(initialize(&table_), kErrInitializeCoreExists);
  EXPECT_EQ(initialize(nullptr), kErrInitializeNoCallbacks);
  EXPECT_EQ(serphone_core_instance(), first);

  EXPECT_EQ(unInitialize(), 0);
  EXPECT_FALSE(transport_.started());
  EXPECT_EQ(unInitialize(), kErrCoreNotInitialized);
  EXPECT_EQ(initialize(&table_), 0);
}

// Functions that return a code answer kErrCoreNotInitialized, but several cannot or do not, and
// those are checked one by one after the loop.
TEST_F(CoreInterfaceTest, WithoutACoreEveryCallAnswersItsNoCoreValue) {
  unsigned int clientNo = 0;
  const char* callid = nullptr;
  const std::pair<const char*, std::function<int()>> requests[] = {
      {"login", [&] { return login(&clientNo, "u", "t", "a", 1, "i", 1, 1, 1, ""); }},
      {"logout", [&] { return logout(&clientNo); }},
      {"sendTextMessage", [&] { return sendTextMessage(&clientNo, 1, "b", "hi", ""); }},
      {"createGroup",
       [&] { return createGroup(&clientNo, "g", 0, "", "", 0, "", 0, 0, "", false); }},
      {"queryMeetingMembers", [&] { return queryMeetingMembers(&clientNo, 3, "r"); }},
      {"setServerAddressFile", [] { return setServerAddressFile("p", "v", 0); }},
      {"setEncryptEnabled", [] { return setEncryptEnabled(true); }},
      {"encrypt", [] { return encrypt(nullptr, 0, "", ""); }},
      {"makeCall", [&] { return makeCall(&callid, 0, "b"); }},
      {"acceptCall", [] { return acceptCall("c", 0); }},
      {"setCodecNack", [] { return setCodecNack(true, true); }},
      {"releaseVideoConference", [] { return releaseVideoConference(); }},
  };
  // All the requests share one clientNo, so the first one to write a number despite failing is
  // named by the trace.
  for (const auto& [name, call] : requests) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), kErrCoreNotInitialized);
    EXPECT_EQ(clientNo, 0u);
  }
  // From here on the answers are not the error code: null or false for the getters, 0 for the two
  // media switch calls, and 1 for isVoipEnabled(). Callers cannot tell from these values that no
  // core exists.
  EXPECT_EQ(getCurrentCall(), nullptr);
  EXPECT_FALSE(getMuteStatus());
  EXPECT_FALSE(getLoudsSpeakerStatus());
  EXPECT_FALSE(getCodecEnabled(2));
  EXPECT_EQ(requestSwitchCallMediaType("c", 1), 0);
  EXPECT_EQ(responseSwitchCallMediaType("c", 1), 0);
  EXPECT_EQ(isVoipEnabled(), 1);
}

TEST_F(CoreInterfaceTest, ANullPlaceToReadOrWriteIsRefusedBeforeAnythingHappens) {
  // A core has to exist here, otherwise kErrCoreNotInitialized could hide whether the null
  // argument was noticed.
  ASSERT_EQ(initialize(&table_), 0);
  // Valid places for functions that take several pointers, so that a single null is what gets
  // refused. getAudioConfigEnabled() is tried twice, with a different pointer missing each time.
  bool flag = false;
  int number = 0;
  long long figure = 0;
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"login", [] { return login(nullptr, "u", "t", "a", 1, "i", 1, 1, 1, ""); }},
      {"logout", [] { return logout(nullptr); }},
      {"reportDeviceDetail",
       [] { return reportDeviceDetail(nullptr, "agent", nullptr, nullptr, nullptr, "t", -1, -1); }},
      {"reportDeviceToken", [] { return reportDeviceToken(nullptr, "t"); }},
      {"setPersonInfo", [] { return setPersonInfo(nullptr, "n", 1, nullptr, nullptr); }},
      {"getPersonInfo", [] { return getPersonInfo(nullptr, "u"); }},
      {"getUserState", [] { return getUserState(nullptr, "u"); }},
      {"sendTextMessage", [] { return sendTextMessage(nullptr, 1, "b", "hi", ""); }},
      {"sendTextMessageWithId",
       [] { return sendTextMessageWithId(nullptr, 1, "b", "hi", "", "id-1"); }},
      {"sendMcmMessage", [] { return sendMcmMessage(nullptr, 3, "a", "hi"); }},
      {"syncMessage", [] { return syncMessage(nullptr, "1,2"); }},
      {"deleteReadMessage", [] { return deleteReadMessage(nullptr, "1"); }},
      {"queryOfflineCall", [] { return queryOfflineCall(nullptr, "c"); }},
      {"makeCallback", [] { return makeCallback(nullptr, "a", "b", "", "", "", 0); }},
      {"sendMediaMessage",
       [] {
         return sendMediaMessage(nullptr, nullptr, "u", "c", "p", "/tmp/a.amr", "b", "", 2, 0, 1,
                                 "link");
       }},
      {"downloadMediaMessage",
       [] { return downloadMediaMessage(nullptr, "http://h/f", "u", "/tmp/f", 0, 2); }},
      {"makeCall", [] { return makeCall(nullptr, 0, "b"); }},
      {"getCameraInfo", [] { return getCameraInfo(nullptr); }},
      {"getAudioConfigEnabled", [&] { return getAudioConfigEnabled(0, nullptr, &number); }},
      {"getAudioConfigEnabled mode", [&] { return getAudioConfigEnabled(0, &flag, nullptr); }},
      {"getCallStatistics", [] { return getCallStatistics("c", false, nullptr); }},
      {"getNetworkStatistic",
       [&] { return getNetworkStatistic("c", &figure, &figure, nullptr, &figure, &figure); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), kErrServiceManageInvalidArgument);
  }
  // A refused login must not leave the process marked as wanting one, and none of the refused
  // calls may have reached the session requests.
  EXPECT_FALSE(CoreProcessValues::shared().g_bLoginWanted.load());
  EXPECT_TRUE(sessionLog_->calls().empty());
}

TEST_F(CoreInterfaceTest, VersionTextIsBuiltBeforeAnyCore) {
  const std::string version = getVersion();
  // The tail has the shape of the compiler's __DATE__ and __TIME__. The day may start with a space
  // because __DATE__ pads a one-digit day that way.
  EXPECT_TRUE(std::regex_match(
      version, std::regex("5\\.2\\.2\\.6#iOS#arm#voice=true#video=true#[A-Z][a-z]{2} [ 0-9]{2} "
                          "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << version;
  EXPECT_EQ(getVersion(), getVersion());
}

// With no core yet, setNetworkType() can only store its values in CoreProcessValues. initialize()
// then applies them: type 1 gives the transport a connect time-out of 5000, and setNetworkType(1)
// is the first call the layer sees.
TEST_F(CoreInterfaceTest, NetworkTypeSetBeforeInitializeIsWhereTheCoreStarts) {
  setNetworkType(1, 0, "10.0.0.2", "home", false);
  EXPECT_EQ(CoreProcessValues::shared().g_NetworkType.load(), 1);
  EXPECT_EQ(CoreProcessValues::shared().netAddress().ip, "10.0.0.2");
  ASSERT_EQ(initialize(&table_), 0);
  EXPECT_EQ(transport_.connectTimeOuts().back(), 5000);
  EXPECT_EQ(callLayer_->calls().front(), "setNetworkType(1)");
}

TEST_F(CoreInterfaceTest, MediaTraceFileLivesBesideTheLogFile) {
  platform::test::TemporaryFolder folder;
  ASSERT_EQ(initialize(&table_), 0);

  // The trace file takes the folder of the log file and a fixed name of its own:
  // "<folder>/sdk.log" leads to "<folder>/ecmediaConsole.log". The second path is kept separately
  // and does not affect it.
  const std::string path = folder.file("sdk.log");
  setLogInfo(true, path.c_str(), 3, folder.file("exception.log").c_str(), "", 0, -1);
  EXPECT_EQ(CoreProcessValues::shared().logFilePath2(), folder.file("exception.log"));
  const std::string expected = folder.file("ecmediaConsole.log");
  EXPECT_EQ(CoreProcessValues::shared().mediaTraceFile(), expected);
  EXPECT_EQ(callLayer_->calls().back(), "setMediaTrace(1," + expected + ",callback)");
  // Switching the log off must also take the path and the callback away from the call layer, so
  // null arguments have to be accepted here.
  setLogInfo(false, nullptr, 0, nullptr, nullptr, 0, 0);
  EXPECT_EQ(callLayer_->calls().back(), "setMediaTrace(0,(null),none)");

  // A bare file name keeps the log in the working folder.
  const std::filesystem::path previous = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is changed only around the two calls
  // that need it and put back before the check.
  std::filesystem::current_path(folder.file(""));
  // The expected result equals the default set by resetProcessValues(). Storing another name first
  // makes sure the check passes only if setLogInfo() worked out "./ecmediaConsole.log" itself.
  CoreProcessValues::shared().setMediaTraceFile("elsewhere");
  setLogInfo(true, "sdk.log", 3, "", "", 0, -1);
  setLogInfo(false, nullptr, 0, nullptr, nullptr, 0, 0);
  std::filesystem::current_path(previous);
  EXPECT_EQ(CoreProcessValues::shared().mediaTraceFile(), "./ecmediaConsole.log");
}

TEST_F(CoreInterfaceTest, CallFunctionsReachTheCallLayerWithTheirArguments) {
  ASSERT_EQ(initialize(&table_), 0);
  const char* callid = nullptr;
  EXPECT_EQ(makeCall(&callid, 1, "bob"), 0);
  EXPECT_STREQ(callid, "callid-1");
  EXPECT_EQ(acceptCall("in-1", 1), 0);
  EXPECT_EQ(releaseCall("in-1", 175486), 0);
  EXPECT_EQ(setCodecNack(true, false), 0);
  setVideoBitRates(300);
  EXPECT_EQ(getCurrentCall(), nullptr);
  const std::vector<std::string> calls = callLayer_->calls();
  // initialize() has already left calls of its own in the list, so only the end is compared.
  // makeCall() accounts for two entries, as it generates the id before using it, and the five
  // other functions for one each, which makes seven.
  const std::vector<std::string> tail(calls.end() - 7, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"GenerateCallID()", "makeCall(callid-1,1,bob)",
                                            "acceptCall(in-1,1)", "releaseCall(in-1,175486)",
                                            "setCodecNack(1,0)", "setVideoBitRates(300)",
                                            "getCurrentCall()"}));
}

// Without a maker the core's call layer runs over the process's voice engine: started with the
// call layer, reached by the flat functions, stopped with the core.
TEST_F(CoreInterfaceTest, TheDefaultCallLayerDrivesTheVoiceEngine) {
  // An empty maker selects the built-in call layer. The recording layer is never created in this
  // test, so callLayer_ stays null and must not be used.
  serphone_core_environment().makeCallLayer = nullptr;
  ASSERT_EQ(initialize(&table_), 0);
  EXPECT_NE(ECMediaVoiceEngineForTest(), nullptr);
  EXPECT_EQ(setMute(true), 0);
  // Reading the state back shows that the setter and the getter reach the same engine. Both
  // directions are tried because false is also the answer given when there is no call layer.
  EXPECT_TRUE(getMuteStatus());
  EXPECT_EQ(setMute(false), 0);
  EXPECT_FALSE(getMuteStatus());
  EXPECT_EQ(unInitialize(), 0);
  EXPECT_EQ(ECMediaVoiceEngineForTest(), nullptr);
}

TEST_F(CoreInterfaceTest, WithoutACallLayerCallFunctionsAnswerAsWithoutACore) {
  // A maker that returns nothing is different from having no maker: the core is created but has no
  // call layer, and the default one does not step in.
  serphone_core_environment().makeCallLayer = [](SerphoneCore&) {
    return std::unique_ptr<CallLayer>();
  };
  ASSERT_EQ(initialize(&table_), 0);
  const char* callid = nullptr;
  EXPECT_EQ(makeCall(&callid, 0, "bob"), kErrCoreNotInitialized);
  EXPECT_EQ(acceptCall("c", 0), kErrCoreNotInitialized);
  EXPECT_FALSE(getMuteStatus());
  EXPECT_EQ(requestSwitchCallMediaType("c", 1), 0);
}

TEST_F(CoreInterfaceTest, LoginAndLogoutGoThroughTheSessionRequests) {
  ASSERT_EQ(initialize(&table_), 0);
  unsigned int clientNo = 0;
  EXPECT_EQ(login(&clientNo, "alice", "token", "app", 1, "imei", 3, 1, 1, ""), 0);
  EXPECT_NE(clientNo, 0u);
  EXPECT_TRUE(CoreProcessValues::shared().g_bLoginWanted.load());
  EXPECT_EQ(serphone_core_instance()->loginState(), 1);

  // Leaving the engine while a login is wanted logs out first.
  EXPECT_EQ(unInitialize(), 0);
  EXPECT_FALSE(CoreProcessValues::shared().g_bLoginWanted.load());
  // The logout entry must come from unInitialize(), as the test never calls logout() itself.
  EXPECT_EQ(sessionLog_->calls(),
            (std::vector<std::string>{"Asynlogin(alice,3,1)", "Asynlogout()"}));
}

// Each core slot, called with distinct arguments, and the client calls it must produce.
TEST_F(CoreInterfaceTest, EveryCoreSlotReachesItsClientSlotWithItsArguments) {
  ASSERT_EQ(initialize(&table_), 0);
  SerphoneCore* core = serphone_core_instance();
  // The slots are called directly, as the core would on an event, so the mapping is tested without
  // any network traffic.
  const SerphoneCoreCallbacks& slots = *core->callbacks();
  // Must be true for the first row: with no login wanted, onConnect would report 171004 to the
  // client in place of the 200 it was given.
  CoreProcessValues::shared().g_bLoginWanted = true;
  // This value and the two below are read by the onUploadLogFile row. That event also triggers the
  // trace slot, which combines them into "20:0,4,2,1700000100".
  CoreProcessValues::shared().logLevel = 4;
  CoreProcessValues::shared().g_LogUploadPolicy = 2;
  CoreProcessValues::shared().g_LogUploadTimeOutStamp = 1700000100;
  int windowObject = 0;
  void* window = &windowObject;

  // coreSlot only labels a failure. The expected lines must match in number and order, and an
  // empty list means that the client hears nothing.
  struct Row {
    int coreSlot;
    std::function<void()> call;
    std::vector<std::string> expected;
  };
  // Some rows are not one-to-one. Slots 21 and 57 reach no client slot, and 46 and 47 ask the
  // client for its local version before they deliver. A null text usually arrives as empty text,
  // but slot 68 passes null on unchanged. The upload and download rows drop their trailing text
  // argument.
  const Row rows[] = {
      {0, [&] { slots.onConnect(core, 7, 200, 0, "{}"); }, {"1:7,200,'{}'"}},
      {1, [&] { slots.onLogOut(core, 7, 200); }, {"2:7,200"}},
      {2, [&] { slots.onSetPersonInfo(core, 7, 200, 12345678901ULL); }, {"6:7,200,12345678901"}},
      {3, [&] { slots.onGetPersonInfo(core, 7, 200, nullptr); }, {"7:7,200,''"}},
      {4, [&] { slots.onGetUserState(core, 7, 200, "s"); }, {"8:7,200,'s'"}},
      {5, [&] { slots.onIgnoredResult(core, 7, 201); }, {"4:7,201"}},
      {6, [&] { slots.onReportDevice(core, 7, 202); }, {"3:7,202"}},
      {7, [&] { slots.onSyncMessage(core, 7, 200, "m"); }, {"13:7,200,'m'"}},
      {8, [&] { slots.onGetHistoryMessage(core, 7, 200, "h"); }, {"14:7,200,'h'"}},
      {9, [&] { slots.onSendMessage(core, 7, 200); }, {"9:7,200"}},
      {10, [&] { slots.onSendMcmMessage(core, 7, 200); }, {"40:7,200"}},
      {11, [&] { slots.onCreateGroup(core, 7, 200, "g1"); }, {"23:7,200,'g1'"}},
      {12, [&] { slots.onDismissGroup(core, 7, 200); }, {"24:7,200"}},
      {13, [&] { slots.onQuitGroup(core, 7, 200); }, {"25:7,200"}},
      {14, [&] { slots.onJoinGroup(core, 7, 200); }, {"26:7,200"}},
      {15, [&] { slots.onReplyRequestJoinGroup(core, 7, 200); }, {"27:7,200"}},
      {16, [&] { slots.onInviteJoinGroup(core, 7, 200); }, {"28:7,200"}},
      {17, [&] { slots.onReplyInviteJoinGroup(core, 7, 200); }, {"29:7,200"}},
      {18, [&] { slots.onQueryOwnGroup(core, 7, 200, "o"); }, {"30:7,200,'o'"}},
      {19, [&] { slots.onQueryGroupDetail(core, 7, 200, "d"); }, {"31:7,200,'d'"}},
      {20, [&] { slots.onModifyGroup(core, 7, 200); }, {"32:7,200"}},
      {21, [&] { slots.onReserved(core, 7, 200, "r"); }, {}},
      {22, [&] { slots.onSearchPublicGroup(core, 7, 200, "p"); }, {"33:7,200,'p'"}},
      {23, [&] { slots.onQueryGroupMember(core, 7, 200, "mem"); }, {"34:7,200,'mem'"}},
      {24, [&] { slots.onDeleteGroupMember(core, 7, 200); }, {"35:7,200"}},
      {25, [&] { slots.onQueryGroupMemberCard(core, 7, 200, "card"); }, {"36:7,200,'card'"}},
      {26, [&] { slots.onModifyGroupMemberCard(core, 7, 200); }, {"37:7,200"}},
      {27, [&] { slots.onForbidMemberSpeakGroup(core, 7, 200); }, {"38:7,200"}},
      {28, [&] { slots.onSetGroupMessageRule(core, 7, 200); }, {"39:7,200"}},
      {29, [&] { slots.onMakeCallBack(core, 7, 200); }, {"44:7,200"}},
      {30, [&] { slots.onReceiveMultimediaMeetingMessage(core, 901, nullptr); }, {"56:901,''"}},
      {31, [&] { slots.onCreateMultimediaMeeting(core, 7, 200, "room"); }, {"57:7,200,'room'"}},
      {32, [&] { slots.onIgnoredNotice(core, 7, 200); }, {"67:7,200"}},
      {33, [&] { slots.onQueryMeetingMembers(core, 7, 200, "mm"); }, {"58:7,200,'mm'"}},
      {34, [&] { slots.onDismissMultiMediaMeeting(core, 7, 200); }, {"59:7,200"}},
      {35, [&] { slots.onQueryMultiMediaMeetings(core, 7, 200, "ml"); }, {"60:7,200,'ml'"}},
      {36, [&] { slots.onInviteJoinMultiMediaMeeting(core, 7, 200); }, {"62:7,200"}},
      {37, [&] { slots.onDeleteMemberMultiMediaMeeting(core, 7, 200); }, {"61:7,200"}},
      {38, [&] { slots.onCreateInterphoneMeeting(core, 7, 200, "ip"); }, {"63:7,200,'ip'"}},
      {39, [&] { slots.onControlInterphoneMic(core, 7, 200, "ctl"); }, {"64:7,200,'ctl'"}},
      {40, [&] { slots.onPublishVideo(core, 7, 200); }, {"65:7,200"}},
      {41, [&] { slots.onUnpublishVideo(core, 7, 200); }, {"66:7,200"}},
      {42, [&] { slots.onDeleteReadMessage(core, 7, 200); }, {"22:7,200"}},
      {43, [&] { slots.onQueryOfflineCall(core, 7, 200); }, {"43:7,200"}},
      {44, [&] { slots.onReceiveMcmMessage(core, 31, "mcm"); }, {"41:31,'mcm'"}},
      {45, [&] { slots.onReceiveMcmCmdMessage(core, 2, "cmd"); }, {"42:2,'cmd'"}},
      {46, [&] { slots.onReceiveMessage(core, 88, nullptr); }, {"12:out", "10:88,''"}},
      {47, [&] { slots.onReceiveMessageVersion(core, 89); }, {"12:out", "11:89"}},
      {48, [&] { slots.onPushPublishPresence(core, "pr"); }, {"5:'pr'"}},
      {49,
       [&] {
         // Starts at 0 so that the 99 can only have come from the client's answer, carried back
         // through the core's pointer.
         uint64_t version = 0;
         slots.onGetLocalMessageVersion(core, &version);
         EXPECT_EQ(version, 99u);
       },
       {"12:out"}},
      {50, [&] { slots.onUploadFile(core, 7, 0, 64, nullptr); }, {"15:7,0,64"}},
      {51, [&] { slots.onUploadLogFile(core, 7, 0); }, {"16:7,0", "20:0,4,2,1700000100"}},
      {52, [&] { slots.onDownloadFile(core, 7, 0, 32, nullptr); }, {"17:7,0,32"}},
      {53, [&] { slots.onDownloadServerFile(core, 7, 0, 16, nullptr); }, {"18:7,0,16"}},
      {54, [&] { slots.onProgressReport(core, 7, 10, 20); }, {"19:7,10,20"}},
      {55,
       [&] { slots.onReceiveServerEnableTrace(core, true, 5, 1, 1700000200); },
       {"20:1,5,1,1700000200"}},
      {56, [&] { slots.onChoiceLvsIP(core, "127.0.0.1", 8090); }, {"21:'127.0.0.1',8090"}},
      {57, [&] { slots.onCheckNetStat(core, 7, 0, 10, 5, 20, nullptr, 0.25f); }, {}},
      {58, [&] { slots.onIncomingCallReceived(core, 1, "c1", nullptr); }, {"45:1,'c1',''"}},
      {59, [&] { slots.onCallProceeding(core, "c1"); }, {"46:'c1'"}},
      {60, [&] { slots.onCallAlerting(core, "c1"); }, {"47:'c1'"}},
      {61, [&] { slots.onCallAnswered(core, "c1"); }, {"48:'c1'"}},
      {62, [&] { slots.onCallReleased(core, "c1", 486); }, {"49:'c1',486"}},
      {63, [&] { slots.onDtmfReceived(core, "c1", '5'); }, {"50:'c1',53"}},
      {64, [&] { slots.onSwitchCallMediaTypeRequest(core, "c1", 1); }, {"51:'c1',1"}},
      {65, [&] { slots.onSwitchCallMediaTypeResponse(core, "c1", 0); }, {"52:'c1',0"}},
      {66,
       [&] { slots.onRequestConferenceMemberVideo(core, "conf", "m", 3); },
       {"54:3,'conf','m'"}},
      {67,
       [&] { slots.onCancelConferenceMemberVideo(core, "conf", "m", 4, window); },
       {"55:4,'conf','m',window"}},
      {68,
       [&] { slots.onRemoteVideoRatio(core, nullptr, 640, 480, true, nullptr); },
       {"53:null,640,480,true,null"}},
  };
  // Ties the table to the size of the core's slot list: a slot added without a row here stops the
  // test before any row runs.
  ASSERT_EQ(std::size(rows), static_cast<size_t>(kCoreCallbackSlots));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.coreSlot);
    // Discards whatever was recorded since the previous row, so each row is compared with its own
    // calls alone.
    takeClientCalls();
    row.call();
    EXPECT_EQ(takeClientCalls(), row.expected);
  }
  // The onChoiceLvsIP row has a second effect besides telling the client: the core keeps the
  // chosen address for itself.
  EXPECT_EQ(core->lvsAddr().port, 8090);
}

// A successful answer, code 200, that arrives when no login is wanted must not look like success.
// The client gets 171004, the login state falls to 0 and the transport's connections are closed.
TEST_F(CoreInterfaceTest, LoginAnswerAfterTheApplicationGaveUpIsReportedAsSuch) {
  ASSERT_EQ(initialize(&table_), 0);
  SerphoneCore* core = serphone_core_instance();
  CoreProcessValues::shared().g_bLoginWanted = false;
  // Counted beforehand because only the one extra close caused by the late answer matters, not any
  // made during initialize().
  const int closes = transport_.closeAllCount();
  core->callbacks()->onConnect(core, 8, 200, 0, nullptr);
  EXPECT_EQ(takeClientCalls(), (std::vector<std::string>{"1:8,171004,''"}));
  EXPECT_EQ(core->loginState(), 0);  // paused
  EXPECT_EQ(transport_.closeAllCount(), closes + 1);

  // A relogin answer the core keeps to itself reaches no client slot.
  CoreProcessValues::shared().g_bLoginWanted = true;
  // Both conditions are set up for the relogin case: the session counts as authorised and the
  // answer carries the core's own relogin number. Code 520016 is then swallowed instead of
  // reaching onConnect.
  core->setAuthState(true);
  core->callbacks()->onConnect(core, core->reloginClientNo(), 520016, 0, "");
  EXPECT_TRUE(takeClientCalls().empty());
}

}  // namespace

// The encoder is a single one for the process and needs no core, so this is a plain test without
// the fixture. It must be created before it is initialised or used, and it is freed at the end so
// that nothing stays behind.
TEST(VoiceMessageEncoder, EncodesFramesOnlyBetweenCreateAndFree) {
  std::vector<int16_t> samples(160);
  for (size_t i = 0; i < samples.size(); ++i) {
    // A square wave that changes sign every 20 samples: samples 0 to 19 are -8000, 20 to 39 are
    // 8000, and so on, which gives the encoder a real signal instead of silence. The 160 samples
    // make one 20 ms AMR frame at 8 kHz.
    samples[i] = static_cast<int16_t>(8000 * ((i / 20) % 2 ? 1 : -1));
  }
  uint8_t out[640] = {};
  // Freeing with no encoder present also answers 0, which makes this a dependable way to reach the
  // "not created" state that the next two checks need.
  ASSERT_EQ(amrEncoderFree(), 0);
  EXPECT_EQ(amrEncoderInit(0), -1);
  EXPECT_EQ(amrEncode(samples.data(), 160, out, 0), -1);

  ASSERT_EQ(amrEncoderCreate(), 0);
  EXPECT_EQ(amrEncoderCreate(), 0);  // a second create keeps the one encoder
  ASSERT_EQ(amrEncoderInit(0), 0);
  EXPECT_EQ(amrEncode(samples.data(), 160, out, 0), 13);  // 4.75 kbit/s: header + 12 bytes
  // Has to be checked before the next encode, which writes its own header over the same buffer.
  EXPECT_EQ(out[0] & 0x04, 0x04);
  // The last argument selects the rate for each call, so a frame can change rate without a new
  // init. At this rate a frame holds 244 bits, which round up to 31 bytes.
  EXPECT_EQ(amrEncode(samples.data(), 160, out, 7), 32);  // 12.2 kbit/s: header + 31 bytes

  EXPECT_EQ(amrEncoderFree(), 0);
  EXPECT_EQ(amrEncode(samples.data(), 160, out, 0), -1);
}
