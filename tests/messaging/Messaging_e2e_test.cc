#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "servicecore/source/AuthStateRules.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/ConfirmMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/LogUpload.pb.h"
#include "servicecore/source/ECprotobuf/login/PublishPresenceResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SendMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "servicecore/source/testsupport/ManualClockLink.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "tcp/ectcp/source/TcpTransport.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"
#include "tests/messaging/ClientEvents.h"

// The engine core driven through its flat interface, as the client library drives it, against
// the loopback connector over real sockets on 127.0.0.1: login and its refusals, relogin by
// token after a dropped link, a compressed message both ways, offline messages fetched by sync,
// receipt confirmation after `lots` pushes, the kick-off of an older login, the user state and
// pushes the server sends on its own, and the 60-second answer time-out on an injected clock. The
// other party of a conversation is a bare wire client logged in at the same connector.

namespace {

using testbed::ConnectorServer;
using testbed::WireClient;
using Event = ClientEvents::Event;

constexpr const char* kAppId = "app-key-1";
constexpr const char* kAppToken = "app-token-1";
constexpr const char* kImei = "IMEI00000000001";
constexpr const char* kVersionText = "5.1.8r";
constexpr uint32_t kLots = 3;

// A member of a JSON text: its string, or its number as decimal text; "" when absent.
std::string member(const std::string& json, const char* key) {
  cJSON* root = cJSON_Parse(json.c_str());
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
  std::string value;
  if (cJSON_IsString(item)) value = item->valuestring;
  if (cJSON_IsNumber(item)) value = std::to_string(static_cast<long long>(item->valuedouble));
  cJSON_Delete(root);
  return value;
}

// The members `key` of the objects of the array "messages", in order.
std::vector<std::string> syncedMembers(const std::string& json, const char* key) {
  std::vector<std::string> values;
  cJSON* root = cJSON_Parse(json.c_str());
  const cJSON* message = nullptr;
  cJSON_ArrayForEach(message, cJSON_GetObjectItemCaseSensitive(root, "messages")) {
    char* printed = cJSON_PrintUnformatted(message);
    values.push_back(member(printed, key));
    cJSON_free(printed);
  }
  cJSON_Delete(root);
  return values;
}

std::string inflate(const PushMsgInner& message) {
  std::string text(message.msgcompresslen() + 1, '\0');
  uLongf size = text.size();
  if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                 reinterpret_cast<const Bytef*>(message.msgcontent().data()),
                 message.msgcontent().size()) != Z_OK) {
    return "(does not inflate)";
  }
  text.resize(size);
  return text;
}

class MessagingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreProcessValues& values = CoreProcessValues::shared();
    values.g_bLoginWanted = false;
    values.g_NetworkType = CoreProcessValues::kNetworkInitial;
    ConnectorServer::Options options;
    options.lots = kLots;
    server_ = std::make_unique<ConnectorServer>(options);
    server_->addApplication(kAppId, kAppToken);
    server_->addAccount("1001");
    server_->addAccount("1002", "secret");
    server_->addAccount("1003");

    SerphoneCoreEnvironment& environment = serphone_core_environment();
    environment = SerphoneCoreEnvironment{};
    configure(environment);
    const ClientCallbackInterface table = ClientEvents::table();
    ASSERT_EQ(initialize(&table), 0);
    ASSERT_EQ(setServiceIp(kVersionText, "127.0.0.1", server_->port(), "127.0.0.1", 0), 0);
    ASSERT_EQ(setEncryptEnabled(true), 0);
  }

  void TearDown() override {
    (void)unInitialize();
    serphone_core_environment() = SerphoneCoreEnvironment{};
  }

  virtual void configure(SerphoneCoreEnvironment&) {}

  // Logs the engine in and returns the final answer (not the "in progress" one).
  Event login(const char* account, int authType = 1, const char* token = kAppToken) {
    unsigned int clientNo = 0;
    EXPECT_EQ(::login(&clientNo, account, token, kAppId, 2, kImei, 1, 1, authType, ""), 0);
    Event answer;
    EXPECT_TRUE(events_.await(
        ClientEvents::kOnConnect,
        [&](const Event& e) { return e.clientNo == clientNo && e.reason != 100; }, &answer));
    return answer;
  }

  // Sends a text from the engine and returns its send result.
  Event send(const char* receiver, const std::string& text) {
    unsigned int clientNo = 0;
    EXPECT_EQ(sendTextMessage(&clientNo, 1, receiver, text.c_str(), ""), 0);
    Event result;
    EXPECT_TRUE(events_.await(
        ClientEvents::kOnSendMessage, [&](const Event& e) { return e.clientNo == clientNo; },
        &result));
    return result;
  }

  std::unique_ptr<WireClient> peer(const char* account) {
    auto client = std::make_unique<WireClient>(server_->port());
    auto answer = client->login(kAppId, kAppToken, account);
    EXPECT_TRUE(answer && answer->protoerrorcode() == 200);
    return client;
  }

  ClientEvents events_;
  std::unique_ptr<ConnectorServer> server_;
};

TEST_F(MessagingEndToEnd, LoginSucceedsWithTheLinkIdOfTheConnector) {
  const Event answer = login("1001");
  EXPECT_EQ(answer.reason, 200);
  EXPECT_EQ(member(answer.text, "authState"), "0");
  EXPECT_EQ(member(answer.text, "linkid"), server_->tokenOf("1001"));
  EXPECT_TRUE(server_->isOnline("1001"));
  // The application's login was first reported as in progress.
  EXPECT_EQ(events_.of(ClientEvents::kOnConnect).front().reason, 100);
  UserAuthInner sent;
  ASSERT_TRUE(WireClient::parseLengthDelimited(server_->requests(kMsgTypeUserAuth)[0].body, &sent));
  EXPECT_EQ(sent.sdkversion(), kVersionText);
  EXPECT_EQ(sent.sig().size(), 32u);
}

TEST_F(MessagingEndToEnd, EachRefusalIsReportedAndStopsTheEngine) {
  server_->setLoginAmendment([](const std::string& account, uint32_t&, UserAuthRespInner& answer) {
    if (account != "1003") return;
    answer.set_authstate(1);
    answer.set_kickofftext("account blocked");
  });
  struct Case {
    const char* what;
    const char* account;
    int authType;
    const char* token;
    int reason;
    const char* authState;  // of the text; "" when there is none
  };
  const Case cases[] = {
      {"signature over another token", "1001", 1, "wrong-token",
       static_cast<int>(ConnectorServer::kCodeBadSignature), ""},
      {"unknown account", "9999", 1, kAppToken,
       static_cast<int>(ConnectorServer::kCodeUnknownAccount), ""},
      {"wrong password", "1002", 3, "not-secret",
       static_cast<int>(ConnectorServer::kCodeBadPassword), ""},
      {"signed off by the server", "1003", 1, kAppToken, 200, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Event answer = login(c.account, c.authType, c.token);
    EXPECT_EQ(answer.reason, c.reason);
    EXPECT_EQ(member(answer.text, "authState"), c.authState);
    SerphoneCore* core = serphone_core_instance();
    EXPECT_FALSE(core->authState());
    EXPECT_EQ(core->loginState(), kLoginStateNone);
  }
  const Event blocked = events_.of(ClientEvents::kOnConnect).back();
  EXPECT_EQ(member(blocked.text, "kickoffText"), "account blocked");

  // A refusal is final: the next login is the application's own.
  EXPECT_EQ(login("1001").reason, 200);
}

TEST_F(MessagingEndToEnd, RelogsInWithItsTokenAfterTheConnectorDropsTheLink) {
  ASSERT_EQ(login("1001").reason, 200);
  const std::string token = server_->tokenOf("1001");
  server_->dropConnection("1001");

  ASSERT_TRUE(server_->waitFor([&] { return server_->isOnline("1001"); }));
  const std::vector<ConnectorServer::Received> logins = server_->requests(kMsgTypeUserAuth);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1].envelope.prototoken(), token);
  UserAuthInner relogin;
  ASSERT_TRUE(WireClient::parseLengthDelimited(logins[1].body, &relogin));
  EXPECT_EQ(relogin.authtype(), 2u);
  EXPECT_FALSE(relogin.has_username());

  ASSERT_TRUE(events_.awaitCount(ClientEvents::kOnConnect, 4));  // 100 and 200, twice
  EXPECT_EQ(events_.of(ClientEvents::kOnConnect).back().reason, 200);
  auto other = peer("1002");
  EXPECT_EQ(send("1002", "after the relogin").reason, 200);
  PushMsgInner pushed;
  ASSERT_TRUE(WireClient::parseBody(*other->pushOf(kMsgTypePushMsg), &pushed));
  EXPECT_EQ(pushed.msgcontent(), "after the relogin");
}

TEST_F(MessagingEndToEnd, AnExpiredTokenFallsBackToTheSavedLogin) {
  ASSERT_EQ(login("1001").reason, 200);
  server_->expireToken("1001");
  server_->dropConnection("1001");

  // The token relogin is refused; the engine forgets the token and logs in with its saved
  // signature credentials, telling the client library nothing in between.
  ASSERT_TRUE(server_->waitFor([&] { return server_->isOnline("1001"); }));
  const std::vector<ConnectorServer::Received> logins = server_->requests(kMsgTypeUserAuth);
  ASSERT_EQ(logins.size(), 3u);
  UserAuthInner byToken, bySignature;
  ASSERT_TRUE(WireClient::parseLengthDelimited(logins[1].body, &byToken));
  ASSERT_TRUE(WireClient::parseLengthDelimited(logins[2].body, &bySignature));
  EXPECT_EQ(byToken.authtype(), 2u);
  EXPECT_EQ(bySignature.authtype(), 1u);
  EXPECT_EQ(bySignature.username(), "1001");
  EXPECT_FALSE(logins[2].envelope.has_prototoken());
  ASSERT_TRUE(events_.await(ClientEvents::kOnConnect, [&](const Event& e) {
    return e.reason == 200 && member(e.text, "linkid") == server_->tokenOf("1001") &&
           !server_->tokenOf("1001").empty();
  }));
  for (const Event& event : events_.of(ClientEvents::kOnConnect)) {
    EXPECT_NE(event.reason, static_cast<int>(ConnectorServer::kCodeUnknownToken));
  }
}

TEST_F(MessagingEndToEnd, LongMessagesTravelCompressedAndArriveWhole) {
  ASSERT_EQ(login("1001").reason, 200);
  auto other = peer("1002");

  const std::string outgoing(300, 'o');
  EXPECT_EQ(send("1002", outgoing).reason, 200);
  const ConnectorServer::Received request = server_->requests(kMsgTypeSendMsg).back();
  EXPECT_NE(request.envelope.protoencrypt(), 0u);
  SendMsgInner onTheWire;
  ASSERT_TRUE(WireClient::parseLengthDelimited(request.body, &onTheWire));
  EXPECT_EQ(onTheWire.msgcompresslen(), 300u);
  EXPECT_LT(onTheWire.msgcontent().size(), 300u);
  PushMsgInner pushed;
  ASSERT_TRUE(WireClient::parseBody(*other->pushOf(kMsgTypePushMsg), &pushed));
  EXPECT_EQ(pushed.msgsender(), "1001");
  EXPECT_EQ(inflate(pushed), outgoing);

  std::string incoming;
  for (int i = 0; i < 50; ++i) incoming += "line " + std::to_string(i) + " of a long reply. ";
  ASSERT_EQ(other->sendText("1001", incoming, /*encipher=*/true)->protoerrorcode(), 200u);
  Event received;
  ASSERT_TRUE(events_.await(
      ClientEvents::kOnReceiveMessage, [](const Event&) { return true; }, &received));
  EXPECT_EQ(member(received.text, "msgContent"), incoming);
  EXPECT_EQ(member(received.text, "msgSender"), "1002");
  EXPECT_EQ(member(received.text, "msgType"), "1");
}

TEST_F(MessagingEndToEnd, MessagesSentWhileOfflineArriveBySyncInVersionOrder) {
  auto other = peer("1002");
  for (const char* text : {"one", "two", "three"}) {
    ASSERT_EQ(other->sendText("1001", text)->protoerrorcode(), 200u);
  }
  const Event answer = login("1001");
  ASSERT_EQ(answer.reason, 200);
  EXPECT_EQ(member(answer.text, "version"), "3");
  Event notice;
  ASSERT_TRUE(events_.await(
      ClientEvents::kOnReceiveMessageVersion, [](const Event&) { return true; }, &notice));
  EXPECT_EQ(notice.number, 3u);

  unsigned int clientNo = 0;
  ASSERT_EQ(syncMessage(&clientNo, "3,1,2"), 0);
  Event synced;
  ASSERT_TRUE(events_.await(
      ClientEvents::kOnSyncMessage, [&](const Event& e) { return e.clientNo == clientNo; },
      &synced));
  EXPECT_EQ(synced.reason, 200);
  EXPECT_EQ(syncedMembers(synced.text, "version"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(syncedMembers(synced.text, "msgContent"),
            (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(syncedMembers(synced.text, "msgSender"),
            (std::vector<std::string>{"1002", "1002", "1002"}));
}

TEST_F(MessagingEndToEnd, ReceiptsAreConfirmedAfterLotsPushes) {
  ASSERT_EQ(login("1001").reason, 200);
  auto other = peer("1002");
  for (uint32_t i = 1; i <= kLots; ++i) {
    ASSERT_EQ(other->sendText("1001", "push " + std::to_string(i))->protoerrorcode(), 200u);
  }
  ASSERT_TRUE(server_->waitForRequests(kMsgTypeConfirmMsg, 1));
  // Confirmations travel in order, so an early one would have arrived before this one.
  const std::vector<ConnectorServer::Received> confirms = server_->requests(kMsgTypeConfirmMsg);
  ASSERT_EQ(confirms.size(), 1u);
  ConfirmMsgInner confirm;
  ASSERT_TRUE(WireClient::parseLengthDelimited(confirms[0].body, &confirm));
  // The client library had handled two when the third came in: the core confirms first.
  EXPECT_EQ(confirm.version(), kLots - 1);
  ASSERT_TRUE(events_.awaitCount(ClientEvents::kOnReceiveMessage, kLots));
}

TEST_F(MessagingEndToEnd, SecondLoginOfTheAccountKicksTheEngineOff) {
  ASSERT_EQ(login("1001").reason, 200);
  auto elsewhere = peer("1001");
  Event kicked;
  ASSERT_TRUE(events_.await(
      ClientEvents::kOnConnect, [](const Event& e) { return e.clientNo == 0; }, &kicked));
  EXPECT_EQ(kicked.reason, 200);
  EXPECT_EQ(member(kicked.text, "authState"), "1");
  EXPECT_FALSE(member(kicked.text, "kickoffText").empty());
  EXPECT_FALSE(serphone_core_instance()->authState());
  EXPECT_EQ(server_->connectionOf("1001"), server_->requests(kMsgTypeUserAuth).back().connection);
}

TEST_F(MessagingEndToEnd, UserStateAndServerPushesReachTheClient) {
  ASSERT_EQ(login("1001").reason, 200);
  auto other = peer("1002");
  unsigned int clientNo = 0;
  ASSERT_EQ(getUserState(&clientNo, "1002"), 0);
  Event state;
  ASSERT_TRUE(events_.await(
      ClientEvents::kOnGetUserState, [&](const Event& e) { return e.clientNo == clientNo; },
      &state));
  EXPECT_EQ(state.reason, 200);
  EXPECT_EQ(member(state.text, "useracc"), "1002");
  EXPECT_EQ(member(state.text, "state"), "1");

  PublishPresenceRespInner presence;
  presence.add_friend_()->set_useracc("1002");
  ASSERT_TRUE(server_->push("1001", kMsgTypePublishPresence, presence));
  Event friends;
  ASSERT_TRUE(events_.await(
      ClientEvents::kOnPushPublishPresence, [](const Event&) { return true; }, &friends));
  EXPECT_NE(friends.text.find("\"1002\""), std::string::npos);

  LogUploadInner logOrder;
  logOrder.set_enablelog(1);
  logOrder.set_level(3);
  ASSERT_TRUE(server_->push("1001", kMsgTypeLogUpload, logOrder));
  Event trace;
  ASSERT_TRUE(events_.await(
      ClientEvents::kOnReceiveServerEnableTrace, [](const Event&) { return true; }, &trace));
  EXPECT_EQ(trace.reason, 1);  // on
  EXPECT_EQ(trace.number, 3u);
}

// The same, with the core's clock and thread waits driven by the test.
class MessagingTimeOut : public MessagingEndToEnd {
 protected:
  void configure(SerphoneCoreEnvironment& environment) override {
    environment.clock = &clock_;
    environment.waits = &clock_;
  }
  ManualCoreClock clock_;
};

TEST_F(MessagingTimeOut, AnAnswerThatNeverComesTimesOutAfterSixtySeconds) {
  ASSERT_EQ(login("1001").reason, 200);
  server_->setSilent(kMsgTypeSendMsg, true);
  unsigned int clientNo = 0;
  ASSERT_EQ(sendTextMessage(&clientNo, 1, "1002", "into the void", ""), 0);
  ASSERT_TRUE(server_->waitForRequests(kMsgTypeSendMsg, 1));
  // The request thread wakes the response thread after the send has left; that wake must come
  // before the clock moves, or it could start a wait of one more second that no advance ends.
  ASSERT_TRUE(clock_.awaitSleeping(WakeupPipe::kRequest));

  clock_.advance(std::chrono::seconds(60));
  const int cycles = clock_.waitsBegun(WakeupPipe::kResponse);
  clock_.wake(WakeupPipe::kResponse);  // one scan of the pending requests at exactly 60 s
  ASSERT_TRUE(clock_.awaitWaitsBegun(WakeupPipe::kResponse, cycles + 1));
  ASSERT_TRUE(clock_.awaitSleeping(WakeupPipe::kResponse));
  EXPECT_TRUE(events_.of(ClientEvents::kOnSendMessage).empty());

  clock_.advance(std::chrono::seconds(1));
  Event result;
  ASSERT_TRUE(events_.await(
      ClientEvents::kOnSendMessage, [&](const Event& e) { return e.clientNo == clientNo; },
      &result));
  EXPECT_EQ(result.reason, kErrServiceManageTimeOutResponse);
}

}  // namespace

namespace {

// A login whose link goes away before its answer can never be answered: it fails at once, and
// the relogin rules take over within the relogin spacing instead of the 60-second time-out.
TEST_F(MessagingTimeOut, AFirstLoginWhoseLinkClosesUnansweredFailsAtOnce) {
  server_->setSilent(kMsgTypeUserAuth, true);
  unsigned int clientNo = 0;
  ASSERT_EQ(::login(&clientNo, "1001", kAppToken, kAppId, 2, kImei, 1, 1, 1, ""), 0);
  ASSERT_TRUE(server_->waitForRequests(kMsgTypeUserAuth, 1));
  server_->link().close(server_->requests(kMsgTypeUserAuth)[0].connection);
  Event failed;
  ASSERT_TRUE(events_.await(
      ClientEvents::kOnConnect,
      [&](const Event& e) { return e.clientNo == clientNo && e.reason != 100; }, &failed));
  EXPECT_EQ(failed.reason, kErrTcpReadFailed);
}

TEST_F(MessagingTimeOut, AReloginWhoseLinkDropsIsRetriedAtOnce) {
  ASSERT_EQ(login("1001").reason, 200);
  server_->setSilent(kMsgTypeUserAuth, true);
  server_->dropConnection("1001");
  ASSERT_TRUE(server_->waitForRequests(kMsgTypeUserAuth, 2));  // the relogin, unanswered
  server_->setSilent(kMsgTypeUserAuth, false);
  server_->link().close(server_->requests(kMsgTypeUserAuth)[1].connection);
  // No time passes on the core's clock: the next relogin does not wait for a time-out.
  ASSERT_TRUE(server_->waitFor([&] { return server_->isOnline("1001"); }));
  EXPECT_EQ(server_->requests(kMsgTypeUserAuth).size(), 3u);
  ASSERT_TRUE(
      events_.await(ClientEvents::kOnConnect, [](const Event& e) { return e.reason == 200; }));
}

}  // namespace

namespace {

// The transport's frames and heartbeats on the core's clock as well.
class MessagingBrokenFrames : public MessagingEndToEnd {
 protected:
  void configure(SerphoneCoreEnvironment& environment) override { manual_.install(environment); }
  ManualClockLink manual_;
  ManualCoreClock& clock_ = manual_.clock;
  TcpTransport& transport_ = manual_.transport;
};

// Bytes from the connector that never complete the frame their head announces swallow every later
// answer and heartbeat answer. A minute on, the link ends and the core logs in again as after any
// link loss; texts go through again.
TEST_F(MessagingBrokenFrames, AFrameCutShortOrBytesThatAreNoFrameEndTheLink) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a frame cut short", std::string("\xE8\x07", 2) + "1000 bytes announced, 34 sent"},
      {"bytes that are no frame", std::string(300, '\x7F')},
  };
  ASSERT_EQ(login("1001").reason, 200);
  auto other = peer("1002");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t logins = server_->requests(kMsgTypeUserAuth).size();
    const size_t sends = server_->requests(kMsgTypeSendMsg).size();
    ASSERT_TRUE(server_->link().sendRaw(server_->connectionOf("1001"), c.bytes));
    unsigned int clientNo = 0;
    ASSERT_EQ(sendTextMessage(&clientNo, 1, "1002", "swallowed", ""), 0);
    ASSERT_TRUE(server_->waitForRequests(kMsgTypeSendMsg, sends + 1));
    // A minute later the next heartbeat's answer arrives into the broken frame. The receive
    // thread reads on its own time, so the clock moves a minute per heartbeat until the link
    // ends; an unanswered heartbeat holds the request thread for the connect time-out only.
    bool loggedInAgain = false;
    for (int minute = 0; minute < 6 && !loggedInAgain; ++minute) {
      ASSERT_TRUE(clock_.awaitSleeping(WakeupPipe::kRequest));
      transport_.set_tcp_connect_time_out(200);
      clock_.advance(std::chrono::seconds(61));
      serphone_core_instance()->serphone_core_send_keep_alive();
      loggedInAgain = server_->waitFor(
          [&] {
            return server_->requests(kMsgTypeUserAuth).size() > logins &&
                   server_->isOnline("1001");
          },
          std::chrono::seconds(5));
    }
    ASSERT_TRUE(loggedInAgain);
    ASSERT_TRUE(events_.await(ClientEvents::kOnConnect, [&](const Event& e) {
      return e.reason == 200 && e.clientNo == serphone_core_instance()->reloginClientNo();
    }));
    EXPECT_EQ(send("1002", std::string("after ") + c.what).reason, 200);
  }
}

}  // namespace
