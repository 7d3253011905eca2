#include "servicecore/source/SerphoneCore.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/foundation/testing/TemporaryFolder.h"
#include "servicecore/source/AuthStateRules.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECserviceManage.h"
#include "servicecore/source/FileClient.h"
#include "servicecore/source/NetworkRules.h"
#include "servicecore/source/PayloadCipher.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "servicecore/source/testsupport/RecordingCallLayer.h"
#include "servicecore/source/testsupport/RecordingCoreTransport.h"
#include "servicecore/source/testsupport/StandInSessionRequests.h"
#include "servicecore/source/testsupport/TextFiles.h"

// Covers the core object's rules against a recording transport, call layer and session
// requests: per-network heartbeat and connect time-out, relogin guards and spacing, the
// auth-state actions, network changes, push confirmation, the cipher's sizes, and the server
// address file and pool as the core applies them. The rule tables themselves are
// AuthStateRules' and NetworkRules' tests.

namespace {

using namespace std::chrono_literals;
using platform::test::TemporaryFolder;

uint64_t g_localVersion = 0;
std::vector<std::string>* g_lvsChoices = nullptr;

void answerLocalVersion(SerphoneCore*, uint64_t* version) { *version = g_localVersion; }
void recordLvsChoice(SerphoneCore*, const char* host, int port) {
  g_lvsChoices->push_back(std::string(host) + ":" + std::to_string(port));
}

std::string serverXml(uint32_t version, const std::string& connectors, const std::string& lvs,
                      const std::string& files) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ServerAddr version=\"" +
         std::to_string(version) + "\"><Connector>" + connectors + "</Connector><LVS>" + lvs +
         "</LVS><FileServer>" + files + "</FileServer></ServerAddr>";
}

std::string server(const std::string& host, int port, int priority = 0) {
  return "<server><host>" + host + "</host><port>" + std::to_string(port) + "</port><priority>" +
         std::to_string(priority) + "</priority></server>";
}

class SerphoneCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_localVersion = 0;
    g_lvsChoices = &lvsChoices_;
    SerphoneCoreEnvironment environment;
    environment.clock = &clock_;
    environment.waits = &clock_;
    environment.transport = &transport_;
    environment.values = &values_;
    environment.randomDraw = [this](int n) { return n >= drawPosition_ ? drawPosition_ : n; };
    environment.makeCallLayer = [this](SerphoneCore&) {
      auto layer = std::make_unique<RecordingCallLayer>();
      callLayer_ = layer.get();
      return layer;
    };
    environment.makeSessionRequests = [this](ECserviceManage& manager) {
      auto requests = std::make_unique<StandInSessionRequests>(manager);
      session_ = requests.get();
      return requests;
    };
    SerphoneCoreCallbacks table{};
    table.onGetLocalMessageVersion = answerLocalVersion;
    table.onChoiceLvsIP = recordLvsChoice;
    core_ = serphone_core_new(table, environment);
  }

  void TearDown() override {
    core_->APICall();
    serphone_core_destroy(core_);
    g_lvsChoices = nullptr;
  }

  // The application's login holds and is wanted.
  void loggedIn() {
    values_.g_bLoginWanted = true;
    ASSERT_TRUE(core_->serphone_core_process_auth_state(42, 200, kAuthStateNormal, ""));
    ASSERT_EQ(core_->loginState(), kLoginStateLoggedIn);
  }

  // Writes the address file and loads it as the application hands it over.
  std::string loadAddressFile(const std::string& xml) {
    const std::string path = folder_.file("config.data");
    WriteTextFile(path, xml);
    EXPECT_EQ(core_->serphone_core_set_ServerArr(path.c_str(), "5.1.8r", 0), 0);
    return path;
  }

  size_t relogins() { return countOf("AsynRelogin"); }
  // The client numbers of the logins that went out, in order, once the request thread has handled
  // everything queued before a logout queued now.
  std::vector<uint32_t> loginsSent() {
    const size_t attempts = transport_.sendAttempts();
    unsigned int logout = 0;
    EXPECT_EQ(session_->Asynlogout(&logout), 0);
    EXPECT_TRUE(transport_.awaitSendAttempts(attempts + 1));
    std::vector<uint32_t> logins;
    for (const RecordingCoreTransport::Sent& sent : transport_.sent()) {
      MsgLiteInner envelope;
      EXPECT_EQ(ParseFromProtoBuffer(nullptr, &envelope, sent.data.data(),
                                     static_cast<int>(sent.data.size())),
                0);
      if (envelope.prototype() == kMsgTypeUserAuth) logins.push_back(envelope.protoclientno());
    }
    return logins;
  }
  // Holds the request thread in the send of a request of the application, so that what is
  // queued next waits behind it.
  void busyRequestThread() {
    transport_.holdSends();
    unsigned int clientNo = 0;
    ASSERT_EQ(session_->Asynlogout(&clientNo), 0);
    ASSERT_TRUE(transport_.awaitSendAttempts(1));
  }
  size_t countOf(const std::string& prefix) {
    size_t count = 0;
    for (const std::string& call : session_->calls()) count += call.rfind(prefix, 0) == 0;
    return count;
  }

  TemporaryFolder folder_;
  ManualCoreClock clock_;
  RecordingCoreTransport transport_;
  CoreProcessValues values_;
  std::vector<std::string> lvsChoices_;
  int drawPosition_ = 1;
  RecordingCallLayer* callLayer_ = nullptr;
  StandInSessionRequests* session_ = nullptr;
  SerphoneCore* core_ = nullptr;
};

TEST_F(SerphoneCoreTest, HandsTheTransportTheHeartbeatAndConnectTimeOutOfTheNetwork) {
  EXPECT_EQ(transport_.connectTimeOuts().back(), 10000);  // 3G at start
  struct Case {
    int type;
    int keepAliveMs;
    int connectTimeOutMs;
    int applied;  // the type the core keeps
  };
  const Case cases[] = {
      {kNetworkWifi, 180000, 5000, kNetworkWifi},  {kNetwork4G, 60000, 3000, kNetwork4G},
      {kNetwork3G, 60000, 10000, kNetwork3G},      {kNetwork2G, 45000, 20000, kNetwork2G},
      {kNetworkLan, 180000, 1000, kNetworkLan},    {kNetworkOther, 45000, 10000, kNetworkOther},
      {kNetworkNone, 45000, 10000, kNetworkOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    values_.g_NetworkType = -1;  // every row is a change
    core_->serphone_core_set_network_type(c.type, 0, "", "", false);
    EXPECT_EQ(values_.g_NetworkType.load(), c.applied);
    EXPECT_EQ(transport_.keepAliveIntervals().back(), c.keepAliveMs);
    EXPECT_EQ(transport_.connectTimeOuts().back(), c.connectTimeOutMs);
    EXPECT_EQ(callLayer_->calls().back(), "setNetworkType(" + std::to_string(c.applied) + ")");
  }
}

TEST_F(SerphoneCoreTest, RelogsOnlyWhenWantedAndLoggedInAndNeverTwiceAtOnce) {
  EXPECT_EQ(core_->serphone_core_reinit_network(0), 0);
  EXPECT_EQ(relogins(), 0u);

  loggedIn();
  values_.g_bLoginWanted = false;  // after logout
  EXPECT_EQ(core_->serphone_core_reinit_network(0), 0);
  EXPECT_EQ(relogins(), 0u);

  values_.g_bLoginWanted = true;
  const int closesBefore = transport_.closeAllCount();
  EXPECT_EQ(core_->serphone_core_reinit_network(0), 0);
  EXPECT_EQ(core_->loginState(), kLoginStateRunning);
  EXPECT_EQ(transport_.closeAllCount(), closesBefore + 1);
  EXPECT_EQ(transport_.keepAliveIntervals().back(), kReloginKeepAliveIntervalMs);
  ASSERT_EQ(relogins(), 1u);
  EXPECT_EQ(session_->calls().back(),
            "AsynRelogin(" + std::to_string(core_->reloginClientNo()) + ",3)");

  EXPECT_EQ(core_->serphone_core_reinit_network(0), -1);
  EXPECT_EQ(relogins(), 1u);
}

TEST_F(SerphoneCoreTest, ReloginAfterALoginFailureWaitsTenSecondsOfTheClock) {
  loggedIn();
  ASSERT_EQ(core_->serphone_core_reinit_network(0), 0);
  const unsigned int own = core_->reloginClientNo();

  // The failure's own relogin comes too soon after the one that just failed.
  EXPECT_TRUE(core_->serphone_core_process_auth_state(own, 520000, kAuthStateNormal, ""));
  EXPECT_EQ(core_->loginState(), kLoginStateFailed);
  EXPECT_EQ(relogins(), 1u);

  // The wall clock set forward, then back, meanwhile: only time passing counts.
  clock_.stepWallClock(60s);
  clock_.advance(9999ms);
  EXPECT_EQ(core_->serphone_core_reinit_network(kReloginSpacingAfterFailureMs), -2);
  clock_.stepWallClock(-120s);
  clock_.advance(1ms);
  EXPECT_EQ(core_->serphone_core_reinit_network(kReloginSpacingAfterFailureMs), 0);
  EXPECT_EQ(relogins(), 2u);
}

TEST_F(SerphoneCoreTest, ConnectorBusyRelogsAfterAThirdOfTheSpacingUntold) {
  loggedIn();
  ASSERT_EQ(core_->serphone_core_reinit_network(0), 0);
  clock_.advance(3333ms);
  const int closesBefore = transport_.closeAllCount();
  EXPECT_FALSE(core_->serphone_core_process_auth_state(core_->reloginClientNo(), 559999,
                                                       kAuthStateNormal, ""));
  EXPECT_EQ(transport_.closeAllCount(), closesBefore + 2);  // the rule's close, the relogin's
  EXPECT_EQ(relogins(), 2u);
  EXPECT_EQ(core_->loginState(), kLoginStateRunning);
}

// One lost link is reported from several threads; a report handled late must not end the
// relogin another report of that loss started on a new link, only the one the link carried.
TEST_F(SerphoneCoreTest, ALateReportOfALostLinkLeavesTheReloginStartedSince) {
  loggedIn();
  const unsigned int beforeTheLoss = core_->reloginClientNo();
  ASSERT_EQ(core_->serphone_core_reinit_network(0), 0);
  const unsigned int sinceTheLoss = core_->reloginClientNo();
  _EcTimeOutCheckInfo waiting;
  waiting.type = kMsgTypeUserAuth;
  ASSERT_EQ(core_->serviceManage().AddTimeOutCheck(sinceTheLoss, waiting), 0);

  core_->failLoginsOfLostLink(kErrTcpReadFailed, beforeTheLoss);
  EXPECT_EQ(core_->loginState(), kLoginStateRunning);
  uint32_t type = 0;
  EXPECT_EQ(core_->serviceManage().GetTimeOutCheckType(sinceTheLoss, &type), 0);

  core_->failLoginsOfLostLink(kErrTcpReadFailed, sinceTheLoss);
  EXPECT_EQ(core_->loginState(), kLoginStateFailed);
  EXPECT_NE(core_->serviceManage().GetTimeOutCheckType(sinceTheLoss, &type), 0);
}

// The receive thread takes a lost link out of the table before it reports the loss; the request
// thread, finding no link meanwhile, starts a relogin. That relogin goes out only after the
// report, so the report is not taken for the loss of the relogin's own, new link.
TEST_F(SerphoneCoreTest, AReloginGoesOutOnlyAfterTheReportOfALinkLostBeforeIt) {
  loggedIn();
  transport_.beginFailureReport();
  core_->on_server_core_ConnectErr(kErrTcpKeepAliveNoConnection, "", 0, 0);
  const unsigned int relogin = core_->reloginClientNo();
  ASSERT_TRUE(transport_.awaitReportWaiters(1));
  core_->on_server_core_ConnectErr(kErrTcpReadFailed, "127.0.0.1", 8085, 0);
  transport_.endFailureReport();

  EXPECT_EQ(loginsSent(), std::vector<uint32_t>{relogin});
  EXPECT_EQ(relogins(), 1u);
  EXPECT_EQ(core_->loginState(), kLoginStateRunning);
  uint32_t type = 0;
  EXPECT_EQ(core_->serviceManage().GetTimeOutCheckType(relogin, &type), 0) << "still awaited";
}

// A relogin replaced while it waited in the queue (the application went to the background and
// came back) never goes out: it would cancel the newer relogin and be refused its stale token.
TEST_F(SerphoneCoreTest, AReloginReplacedWhileQueuedNeverGoesOut) {
  loggedIn();
  busyRequestThread();
  ASSERT_EQ(core_->serphone_core_reinit_network(0), 0);
  core_->serphone_core_iphoneFrontToBack();
  core_->serphone_core_set_network_type(kNetworkWifi, 0, "", "", /*force=*/true);
  const unsigned int newest = core_->reloginClientNo();
  ASSERT_EQ(relogins(), 2u);
  transport_.releaseSends();
  EXPECT_EQ(loginsSent(), std::vector<uint32_t>{newest});
}

// The application logs in while a relogin waits in the queue: the relogin gives way. Had it gone
// out after the login, it would have cancelled it, and a cancelled first login stops the engine.
TEST_F(SerphoneCoreTest, TheApplicationsLoginTakesOverFromAQueuedRelogin) {
  loggedIn();
  busyRequestThread();
  ASSERT_EQ(core_->serphone_core_reinit_network(0), 0);
  const unsigned int relogin = core_->reloginClientNo();
  unsigned int login = 0;
  ASSERT_EQ(core_->serphone_core_login(&login, "1001", "token", "app", 2, "imei", 1, 1, 1, ""), 0);
  transport_.releaseSends();
  EXPECT_EQ(loginsSent(), std::vector<uint32_t>{login});

  EXPECT_FALSE(core_->serphone_core_process_auth_state(relogin, 171141, kAuthStateNormal, ""));
  EXPECT_EQ(core_->loginState(), kLoginStateRunning);
  EXPECT_TRUE(core_->serphone_core_process_auth_state(login, 200, kAuthStateNormal, ""));
  EXPECT_EQ(core_->loginState(), kLoginStateLoggedIn);
  EXPECT_TRUE(core_->authState());
}

// A relogin whose link was lost is replaced by a new one while its answer may already be on its
// way; the replaced relogin, if still queued, even goes out after the new one. Whatever the
// replaced relogin is answered (its token is stale once another relogin has succeeded), only the
// newest relogin's answer acts: the engine neither stops nor starts a third relogin beside it.
TEST_F(SerphoneCoreTest, AnswersToAReplacedReloginChangeNothingAndAreNotTold) {
  loggedIn();
  ASSERT_EQ(core_->serphone_core_reinit_network(0), 0);
  const unsigned int replaced = core_->reloginClientNo();
  _EcTimeOutCheckInfo waiting;
  waiting.type = kMsgTypeUserAuth;
  core_->serviceManage().AddTimeOutCheck(replaced, waiting);
  core_->on_server_core_ConnectErr(kErrTcpReadFailed, "127.0.0.1", 8085, 0);
  const unsigned int newest = core_->reloginClientNo();
  ASSERT_NE(newest, replaced);
  ASSERT_EQ(relogins(), 2u);
  core_->serviceManage().setSimplyLoginToken("short-token");
  const int closesBefore = transport_.closeAllCount();

  struct Answer {
    int reason;
    int authState;
  };
  const Answer answers[] = {
      {100, kAuthStateNormal},          {200, kAuthStateNormal},
      {171141, kAuthStateNormal},       {kErrTcpReadFailed, kAuthStateNormal},
      {520016, kAuthStateNormal},       {520005, kAuthStateNormal},
      {559999, kAuthStateNormal},       {200, kAuthStatePreferConnector},
      {200, kAuthStateSwitchConnector},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(std::to_string(answer.reason) + "/" + std::to_string(answer.authState));
    EXPECT_FALSE(
        core_->serphone_core_process_auth_state(replaced, answer.reason, answer.authState, ""));
    EXPECT_EQ(core_->loginState(), kLoginStateRunning);
    EXPECT_TRUE(core_->authState());
    EXPECT_EQ(core_->serviceManage().simplyLoginToken(), "short-token");
  }
  // Another report of the same loss finds the newest relogin running.
  core_->on_server_core_ConnectErr(kErrTcpKeepAliveNoConnection, "", 0, 0);
  EXPECT_EQ(relogins(), 2u);
  EXPECT_EQ(transport_.closeAllCount(), closesBefore);

  // The newest relogin's refusal of its stale token is retried at once, untold, without it.
  EXPECT_FALSE(core_->serphone_core_process_auth_state(newest, 520016, kAuthStateNormal, ""));
  EXPECT_EQ(relogins(), 3u);
  EXPECT_EQ(core_->serviceManage().simplyLoginToken(), "");
  EXPECT_TRUE(
      core_->serphone_core_process_auth_state(core_->reloginClientNo(), 200, kAuthStateNormal, ""));
  EXPECT_EQ(core_->loginState(), kLoginStateLoggedIn);
  EXPECT_TRUE(core_->authState());
}

TEST_F(SerphoneCoreTest, RefusedApplicationLoginStopsAndPausesTheNetwork) {
  loggedIn();
  core_->serviceManage().setSimplyLoginToken("short-token");
  const int closesBefore = transport_.closeAllCount();

  EXPECT_TRUE(core_->serphone_core_process_auth_state(43, 520005, kAuthStateNormal, ""));
  EXPECT_FALSE(core_->authState());
  EXPECT_EQ(core_->loginState(), kLoginStateNone);
  EXPECT_EQ(transport_.closeAllCount(), closesBefore + 1);
  EXPECT_EQ(transport_.keepAliveIntervals().back(), 86400000);
  EXPECT_EQ(core_->serviceManage().simplyLoginToken(), "");
  EXPECT_EQ(relogins(), 0u);
}

TEST_F(SerphoneCoreTest, ReloginAnswer529999RelogsAtOnceUntold) {
  loggedIn();
  ASSERT_EQ(core_->serphone_core_reinit_network(0), 0);
  EXPECT_FALSE(core_->serphone_core_process_auth_state(core_->reloginClientNo(), 529999,
                                                       kAuthStateNormal, ""));
  EXPECT_EQ(relogins(), 2u);
  EXPECT_EQ(core_->loginState(), kLoginStateRunning);
}

TEST_F(SerphoneCoreTest, KickOffClearsTheTokenAndStopsBeforeAnyRelogin) {
  loggedIn();
  core_->serviceManage().setSimplyLoginToken("short-token");
  EXPECT_TRUE(core_->serphone_core_process_auth_state(0, 200, kAuthStateKickedOff, ""));
  EXPECT_FALSE(core_->authState());
  EXPECT_EQ(core_->loginState(), kLoginStateNone);
  EXPECT_EQ(core_->serviceManage().simplyLoginToken(), "");
}

TEST_F(SerphoneCoreTest, FailedConnectionMovesToTheNextConnectorOfThePool) {
  const std::string path =
      loadAddressFile(serverXml(1, server("127.0.0.1", 7001) + server("127.0.0.1", 7002),
                                server("127.0.0.1", 7100), server("127.0.0.1", 7200)));
  ASSERT_EQ(core_->serviceManage().connectorAddr().port, 7001);

  drawPosition_ = 2;
  core_->serphone_core_process_auth_state(50, kErrServiceManageNotConnected, kAuthStateNormal, "");
  EXPECT_EQ(core_->serviceManage().connectorAddr().port, 7002);
  EXPECT_EQ(transport_.closedConnections(), (std::vector<std::string>{"127.0.0.1:7001"}));

  // Every connector tried: a newer file is asked for and the marks start again.
  drawPosition_ = 1;
  core_->serphone_core_process_auth_state(51, kErrServiceManageSendFailed, kAuthStateNormal, "");
  EXPECT_EQ(core_->serviceManage().connectorAddr().port, 7001);
  core_->serphone_core_process_auth_state(52, kErrServiceManageSendFailed, kAuthStateNormal, "");
  EXPECT_EQ(core_->serverFileDownloadTask().version, 2u);
  EXPECT_EQ(core_->serverFileDownloadTask().fileurl,
            "http://fileserver.palvor.invalid:8090/2015-03-26/Corp/kalvendrop/Download/Attach");
  int allTried = 1;
  core_->serverAddressPool().ProxyAddrMapGetSelectStat(kServerTypeConnector, &allTried);
  EXPECT_EQ(allTried, 0);
}

TEST_F(SerphoneCoreTest, SameWifiOnlyTestsTheLinkAndANewAddressRelogs) {
  values_.g_NetworkType = kNetworkWifi;
  values_.setNetAddress({"10.0.0.2", "home"});
  loggedIn();

  core_->serphone_core_set_network_type(kNetworkWifi, 0, "10.0.0.2", "home", false);
  EXPECT_TRUE(transport_.awaitImmediateKeepAlives(1));
  EXPECT_EQ(relogins(), 0u);

  core_->serphone_core_set_network_type(kNetworkWifi, 0, "10.0.0.3", "home", false);
  EXPECT_EQ(relogins(), 1u);
}

TEST_F(SerphoneCoreTest, BackgroundStopsWantingTheLoginUntilTheNetworkIsSetAgain) {
  loggedIn();
  core_->serphone_core_iphoneFrontToBack();
  EXPECT_FALSE(values_.g_bLoginWanted.load());
  EXPECT_EQ(core_->loginState(), kLoginStateFailed);
  EXPECT_EQ(core_->serphone_core_reinit_network(0), 0);
  EXPECT_EQ(relogins(), 0u);

  core_->serphone_core_set_network_type(kNetworkNone, 0, nullptr, nullptr, false);
  EXPECT_TRUE(values_.g_bLoginWanted.load());
  EXPECT_EQ(values_.g_NetworkType.load(), kNetworkOther);
  EXPECT_EQ(relogins(), 1u);
}

TEST_F(SerphoneCoreTest, ConfirmsTheLocalVersionEveryTenPushesAndRetriesAFailedOne) {
  g_localVersion = 77;
  for (int push = 1; push < SerphoneCore::kDefaultConfirmLots; ++push) {
    EXPECT_EQ(core_->serphone_core_count_push(), 0);
  }
  EXPECT_EQ(countOf("AsynConfirmPushMessageVer"), 0u);
  session_->scriptResults({171132});
  EXPECT_EQ(core_->serphone_core_count_push(), 171132);
  g_localVersion = 78;
  EXPECT_EQ(core_->serphone_core_count_push(), 0);
  EXPECT_EQ(session_->calls(), (std::vector<std::string>{"AsynConfirmPushMessageVer(77)",
                                                         "AsynConfirmPushMessageVer(78)"}));
  for (int push = 1; push < SerphoneCore::kDefaultConfirmLots; ++push) {
    core_->serphone_core_count_push();
  }
  EXPECT_EQ(countOf("AsynConfirmPushMessageVer"), 2u);
}

TEST_F(SerphoneCoreTest, EnciphersIntoABufferNineBytesLongerThanTheText) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  char out[16] = {};
  EXPECT_EQ(core_->serphone_core_encrypt(out, 12, "abc", key.c_str()), 8);
  unsigned char plain[8] = {};
  AES_Decrypt_1(reinterpret_cast<const unsigned char*>(out), 8, plain, key);
  EXPECT_EQ(std::memcmp(plain, "abc\0\0\0\0\0", 8), 0);

  EXPECT_EQ(core_->serphone_core_encrypt(out, 11, "abc", key.c_str()), kErrCoreInvalidArgument);
  EXPECT_EQ(core_->serphone_core_encrypt(out, 16, "", key.c_str()), 0);
  EXPECT_EQ(core_->serphone_core_encrypt(nullptr, 16, "abc", key.c_str()), kErrCoreInvalidArgument);
  EXPECT_EQ(core_->serphone_core_encrypt(out, 16, "abc", nullptr), kErrCoreInvalidArgument);
}

TEST_F(SerphoneCoreTest, LoadsTheAddressFileAndChoosesByPriorityOrAtRandom) {
  const std::string path = loadAddressFile(
      serverXml(7, server("127.0.0.1", 7001) + server("127.0.0.1", 7002, 2),
                server("127.0.0.1", 7100), server("127.0.0.1", 7200) + server("127.0.0.1", 7001)));
  EXPECT_EQ(core_->xmlVersion(), 7u);
  EXPECT_EQ(core_->serverAddrFileDir(), path.substr(0, path.rfind('/') + 1));
  EXPECT_EQ(core_->serviceManage().engineVersion(), "5.1.8r");
  EXPECT_EQ(core_->serviceManage().connectorAddr().port, 7002);
  EXPECT_EQ(lvsChoices_, (std::vector<std::string>{"127.0.0.1:7100"}));
  EXPECT_EQ(core_->fileServerAddr().port, 7001);  // the later section took the address
  EXPECT_EQ(core_->serverAddressPool().size(), 4u);

  EXPECT_EQ(core_->serphone_core_set_ServerArr(nullptr, "5.1.8r", 0), kErrCoreInvalidArgument);
  EXPECT_EQ(core_->serphone_core_set_ServerArr(path.c_str(), "", 0), kErrCoreInvalidArgument);
}

TEST_F(SerphoneCoreTest, AChoiceThatFindsNothingLeavesTheCurrentAddress) {
  core_->serviceManage().SetConnectorAddr("127.0.0.1", 7001);
  core_->setFileServerAddr("127.0.0.1", 7200);
  _service_core_proxyAddr former;
  former.type = kServerTypeConnector;
  former.host = "127.0.0.1";
  former.port = 7003;
  former.priority = kServerPriorityFormer;
  core_->serverAddressPool().ProxyAddrMapInsert("127.0.0.1:7003", former);

  EXPECT_EQ(core_->serphone_core_set_ServerArr_policy(1, kServerTypeAll), kErrServerAddrPoolEmpty);
  EXPECT_EQ(core_->serviceManage().connectorAddr().port, 7001);
  EXPECT_EQ(core_->fileServerAddr().port, 7200);
  EXPECT_TRUE(lvsChoices_.empty());
}

TEST_F(SerphoneCoreTest, ABrokenDownloadedFileLeavesThePoolAsItWas) {
  const std::string path = loadAddressFile(serverXml(
      1, server("127.0.0.1", 7001), server("127.0.0.1", 7100), server("127.0.0.1", 7200)));
  const auto before = core_->serverAddressPool().ProxyAddrMapEntries();

  const std::string download = folder_.file("config.data.tmp");
  WriteTextFile(download, "<ServerAddr version=\"2\"><Connector>" + server("10.9.9.9", 1) +
                              "</Connector><LVS/></ServerAddr>");
  uint32_t version = 0;
  EXPECT_EQ(core_->serphone_core_read_serverxml(download.c_str(), &version),
            kErrServerAddrFileLoad);
  WriteTextFile(download, "not xml");
  EXPECT_EQ(core_->serphone_core_read_serverxml(download.c_str(), &version),
            kErrServerAddrFileLoad);
  EXPECT_EQ(core_->serverAddressPool().ProxyAddrMapEntries().size(), before.size());
  EXPECT_EQ(core_->serverAddressPool().ProxyAddrMapEntries()[0].first, before[0].first);
}

TEST_F(SerphoneCoreTest, PushedConnectorIsSavedWithTheOldFileKeptAsBackup) {
  const std::string original =
      serverXml(3, server("127.0.0.1", 7001), server("127.0.0.1", 7100), server("127.0.0.1", 7200));
  const std::string path = loadAddressFile(original);

  core_->serphone_core_chang_connetcted_tcp("127.0.0.1", 7009, 2, kServerTypeConnector);
  EXPECT_EQ(ReadTextFile(path + ".bak"), original);
  const std::string saved = ReadTextFile(path);
  EXPECT_NE(saved.find("<port>7009</port>"), std::string::npos) << saved;
  EXPECT_EQ(core_->serviceManage().nextConnectionAddr().port, 7009);
  EXPECT_EQ(core_->serviceManage().connectorAddr().port, 7001);

  // Any other type changes nothing and leaves the file alone.
  core_->serphone_core_chang_connetcted_tcp("127.0.0.1", 7010, 2, 5);
  EXPECT_EQ(ReadTextFile(path), saved);
}

TEST_F(SerphoneCoreTest, InstallsANewerDownloadedFileAndKeepsTheOldOneAsBackup) {
  const std::string original =
      serverXml(3, server("127.0.0.1", 7001), server("127.0.0.1", 7100), server("127.0.0.1", 7200));
  const std::string path = loadAddressFile(original);
  EXPECT_EQ(core_->serphone_core_download_serverfile(3, "http://127.0.0.1:1/x", 2), 0);
  EXPECT_EQ(core_->serphone_core_download_serverfile(4, "http://127.0.0.1:1/x", 2), 0);
  core_->fileClient().StopTransfers();  // that download is over before the file is made up
  core_->setServerFileDownloadClientNo(9);

  const std::string newer = serverXml(4, server("127.0.0.1", 7005, 2), server("127.0.0.1", 7105),
                                      server("127.0.0.1", 7205));
  WriteTextFile(path + ".tmp", newer);
  const ServerFileDownloadTask task = core_->serverFileDownloadTask();
  EXPECT_EQ(core_->serphone_core_process_ondownload_serverfile(8, 0, 0, task), 0);  // not ours
  EXPECT_EQ(core_->xmlVersion(), 3u);
  EXPECT_EQ(core_->serphone_core_process_ondownload_serverfile(9, 0, 0, task), 0);

  EXPECT_EQ(core_->xmlVersion(), 4u);
  EXPECT_EQ(ReadTextFile(path), newer);
  EXPECT_EQ(ReadTextFile(path + ".bak"), original);
  EXPECT_EQ(core_->fileServerAddr().port, 7205);
  EXPECT_EQ(lvsChoices_.back(), "127.0.0.1:7105");
  EXPECT_EQ(core_->serviceManage().nextConnectionAddr().port, 7005);
  for (const auto& [key, entry] : core_->serverAddressPool().ProxyAddrMapEntries()) {
    EXPECT_EQ(entry.priority, 0) << key;  // priorities of a downloaded file are not read
  }
}

// A session builder whose login is answered before Asynlogin returns, as it can be on a fast
// link: the answer reaches the core on the response thread while the caller is still queueing.
class LoginAnsweredAtOnce final : public SessionRequests {
 public:
  LoginAnsweredAtOnce(ECserviceManage& manager, int reason) : manager_(manager), reason_(reason) {}
  int Asynlogin(unsigned int* clientNo, const char*, const char*, const char*, uint32_t, uint32_t,
                bool, const char*, uint32_t, uint32_t, const char*) override {
    *clientNo = manager_.NewProtoClientNo();
    manager_.owner().core()->serphone_core_process_auth_state(*clientNo, reason_, kAuthStateNormal,
                                                              "");
    return 0;
  }
  int AsynRelogin(unsigned int*, uint32_t) override { return 0; }
  int Asynlogout(unsigned int*) override { return 0; }
  int AsynConfirmPushMessageVer(unsigned int*, uint64_t) override { return 0; }

 private:
  ECserviceManage& manager_;
  const int reason_;
};

TEST(SerphoneCoreLogin, AnAnswerThatOvertakesTheLoginCallKeepsItsState) {
  struct Case {
    const char* what;
    int reason;
    int loginState;
  };
  const Case cases[] = {
      {"accepted", 200, kLoginStateLoggedIn},
      {"refused", 520004, kLoginStateNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManualCoreClock clock;
    RecordingCoreTransport transport;
    CoreProcessValues values;
    values.g_bLoginWanted = true;
    SerphoneCoreEnvironment environment;
    environment.clock = &clock;
    environment.waits = &clock;
    environment.transport = &transport;
    environment.values = &values;
    environment.makeSessionRequests = [&](ECserviceManage& manager) {
      return std::make_unique<LoginAnsweredAtOnce>(manager, c.reason);
    };
    SerphoneCore* core = serphone_core_new(SerphoneCoreCallbacks{}, environment);
    unsigned int clientNo = 0;
    EXPECT_EQ(core->serphone_core_login(&clientNo, "1001", "token", "app", 2, "imei", 1, 1, 1, ""),
              0);
    EXPECT_EQ(core->loginState(), c.loginState);
    core->APICall();
    serphone_core_destroy(core);
  }
}

// The transport's callbacks point at the core that started it: destroying the core without
// APICall must not leave its receive thread reporting into freed memory.
TEST(SerphoneCoreLifetime, DestroyingTheCoreStopsTheTransportItStarted) {
  ManualCoreClock clock;
  TcpTransport tcp;
  CoreTransportImpl transport(tcp);
  CoreProcessValues values;
  SerphoneCoreEnvironment environment;
  environment.clock = &clock;
  environment.waits = &clock;
  environment.transport = &transport;
  environment.values = &values;
  SerphoneCore* core = serphone_core_new(SerphoneCoreCallbacks{}, environment);
  EXPECT_EQ(tcp.init_transport(TcpTransportCallbacks{}), -1) << "running";
  serphone_core_destroy(core);
  EXPECT_EQ(tcp.init_transport(TcpTransportCallbacks{}), 0) << "stopped with the core";
  tcp.stop_transport();
}

}  // namespace
