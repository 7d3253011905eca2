/*
 * Drives the server over real loopback links with WireClient and checks both what travels and what
 * the server's own queries report. The fixture starts a fresh server for each test, so versions
 * begin at 1 and no account is online until the test logs it in. Most tests log in, send a request
 * and match the answer by its client number, while pushes are fetched by type. The last test
 * leaves the server out and feeds raw bytes to the client.
 */
#include "testing/connector/ConnectorServer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/ConfirmMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/GetUserState.pb.h"
#include "servicecore/source/ECprotobuf/login/GetUserStateResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsgNotify.pb.h"
#include "servicecore/source/ECprotobuf/login/SendMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "testing/connector/WireClient.h"

// Covers the loopback server's half of login (each refusal), relogin by token, kick-off, send
// with acknowledgement and push, storage for an offline receiver with notice and sync, receipt
// confirmation, user state, enciphered traffic and a silenced type. It does not cover the framing
// (the transport's tests do).
namespace {

using testbed::ConnectorServer;
using testbed::WireClient;
using namespace std::chrono_literals;

constexpr const char* kConnectorServerAppId = "app-key-1";
constexpr const char* kConnectorServerAppToken = "app-token-1";

class ConnectorServerTest : public testing::Test {
 protected:
  // 1001 has no password and 1002 has one, so the refusal cases can tell a wrong password from an
  // account that cannot use password login.
  ConnectorServerTest() {
    server.addApplication(kConnectorServerAppId, kConnectorServerAppToken);
    server.addAccount("1001");
    server.addAccount("1002", "secret");
  }

  // Parses the body of a login answer. A parse failure is recorded without ending the test, and
  // the caller goes on with whatever was read.
  static UserAuthRespInner authAnswer(const MsgLiteInner& envelope) {
    UserAuthRespInner answer;
    EXPECT_TRUE(WireClient::parseBody(envelope, &answer));
    return answer;
  }

  ConnectorServer server;
};

TEST_F(ConnectorServerTest, SignatureLoginIsAnsweredWithStateLinkIdAndLots) {
  WireClient client(server.port());
  auto answer = client.login(kConnectorServerAppId, kConnectorServerAppToken, "1001");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->prototype(), kMsgTypeUserAuth);
  EXPECT_EQ(answer->protoerrorcode(), ConnectorServer::kCodeSuccess);
  const UserAuthRespInner body = authAnswer(*answer);
  // The presence is checked as well as the value, because an absent field would also read as 0.
  EXPECT_TRUE(body.has_authstate());
  EXPECT_EQ(body.authstate(), 0u);
  // The token the client receives is the one the server keeps, which is what a later relogin is
  // compared with.
  EXPECT_EQ(body.authtoken(), server.tokenOf("1001"));
  EXPECT_FALSE(body.authtoken().empty());
  EXPECT_EQ(body.configparams().lots(), 10u);
  EXPECT_TRUE(server.isOnline("1001"));
}

// Each case spoils one thing about a login and expects the code for exactly that, so a check that
// fires too early or too late shows as the wrong code.
TEST_F(ConnectorServerTest, RefusesEachBadLogin) {
  // An empty string in a case means that the field is left out of the request, except in the
  // signature, which is computed from whatever the case holds.
  struct Case {
    const char* what;
    uint32_t authType;
    std::string appId, user, signatureToken, password, envelopeToken;
    uint32_t code;
  };
  // The first case signs with "other" where the application's token is "app-token-1". The fifth
  // sends no password for an account that has none, and the missing password must not count as a
  // match.
  const Case cases[] = {
      {"signature over another token", 1, kConnectorServerAppId, "1001", "other", "", "",
       ConnectorServer::kCodeBadSignature},
      {"unknown application", 1, "no-such-app", "1001", kConnectorServerAppToken, "", "",
       ConnectorServer::kCodeUnknownApplication},
      {"unknown account", 1, kConnectorServerAppId, "9999", kConnectorServerAppToken, "", "",
       ConnectorServer::kCodeUnknownAccount},
      {"wrong password", 3, kConnectorServerAppId, "1002", "", "wrong", "",
       ConnectorServer::kCodeBadPassword},
      {"password of an account without one", 3, kConnectorServerAppId, "1001", "", "", "",
       ConnectorServer::kCodeBadPassword},
      {"unknown relogin token", 2, "", "", "", "", "not-a-token",
       ConnectorServer::kCodeUnknownToken},
      {"authentication type 7", 7, kConnectorServerAppId, "1001", "", "", "",
       ConnectorServer::kCodeUnsupportedAuthType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a link of its own, so no refusal can influence the next.
    WireClient client(server.port());
    UserAuthInner login;
    login.set_authtype(c.authType);
    if (!c.appId.empty()) login.set_appid(c.appId);
    if (!c.user.empty()) login.set_username(c.user);
    login.set_timestamp("20240102030405");
    // Set for every authentication type. The timestamp signed here must be the one sent in the
    // request, as the server needs it to compute the signature again.
    login.set_sig(WireClient::signature(c.appId, c.user, "20240102030405", c.signatureToken));
    if (!c.password.empty()) login.set_pwd(c.password);
    // The relogin token travels in the envelope, not in the login body, and the request goes
    // unenciphered.
    auto answer = client.answer(client.request(kMsgTypeUserAuth, login, false, c.envelopeToken));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->protoerrorcode(), c.code);
    EXPECT_FALSE(server.isOnline(c.user));
  }
}

TEST_F(ConnectorServerTest, PasswordLoginAndReloginByTokenAfterTheLinkDropped) {
  // Kept outside the block, because the token must outlive the client that received it.
  std::string token;
  {
    WireClient first(server.port());
    UserAuthInner login;
    login.set_authtype(3);
    login.set_appid(kConnectorServerAppId);
    login.set_username("1002");
    login.set_pwd("secret");
    auto answer = first.answer(first.request(kMsgTypeUserAuth, login));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->protoerrorcode(), ConnectorServer::kCodeSuccess);
    token = authAnswer(*answer).authtoken();
    // The server cuts the link here, so the client does not log out and its token stays valid.
    server.dropConnection("1002");
    EXPECT_TRUE(first.waitForClose());
  }
  // Makes sure that the online state seen after the relogin comes from the relogin and not from
  // the first login.
  EXPECT_FALSE(server.isOnline("1002"));

  WireClient second(server.port());
  // Neither application nor user name is given: the token alone has to tell the server which
  // account this is.
  UserAuthInner relogin;
  relogin.set_authtype(2);
  relogin.set_network(1);
  auto answer = second.answer(second.request(kMsgTypeUserAuth, relogin, false, token));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->protoerrorcode(), ConnectorServer::kCodeSuccess);
  EXPECT_TRUE(server.isOnline("1002"));
  EXPECT_NE(authAnswer(*answer).authtoken(), token);  // every login gets a new one
}

TEST_F(ConnectorServerTest, SecondLoginOfAnAccountKicksTheFirstConnection) {
  WireClient first(server.port());
  ASSERT_EQ(first.login(kConnectorServerAppId, kConnectorServerAppToken, "1001")->protoerrorcode(),
            200u);
  WireClient second(server.port());
  ASSERT_EQ(second.login(kConnectorServerAppId, kConnectorServerAppToken, "1001")->protoerrorcode(),
            200u);

  // The first client asked for nothing here, so the kick arrives as a push and not as an answer.
  auto kick = first.pushOf(kMsgTypeKickOff);
  ASSERT_TRUE(kick);
  EXPECT_EQ(kick->protoerrorcode(), 200u);
  UserAuthRespInner body;
  ASSERT_TRUE(WireClient::parseBody(*kick, &body));
  // State 1 marks the kick, in the same body type in which a successful login reports 0.
  EXPECT_EQ(body.authstate(), 1u);
  EXPECT_FALSE(body.kickofftext().empty());
  // The last recorded login is the second client's, so its connection must now be the account's.
  EXPECT_EQ(server.connectionOf("1001"), server.requests(kMsgTypeUserAuth).back().connection);

  // The kicked connection speaks for nobody any more.
  GetUserStateInner query;
  query.set_useracc("1002");
  auto refused = first.answer(first.request(kMsgTypeGetUserState, query));
  ASSERT_TRUE(refused);
  // The first link is still open and gets an answer, but the request is refused: being kicked ends
  // the login, not the connection.
  EXPECT_EQ(refused->protoerrorcode(), ConnectorServer::kCodeNotLoggedIn);
}

// The acknowledgement goes to the sender and the message to the receiver, each on its own link, so
// the two are awaited separately.
TEST_F(ConnectorServerTest, SendIsAcknowledgedThenPushedWithTheLoggedInSender) {
  WireClient sender(server.port());
  WireClient receiver(server.port());
  ASSERT_EQ(sender.login(kConnectorServerAppId, kConnectorServerAppToken, "1001")->protoerrorcode(),
            200u);
  ASSERT_EQ(
      receiver.login(kConnectorServerAppId, kConnectorServerAppToken, "1002")->protoerrorcode(),
      200u);

  SendMsgInner message;
  message.set_msgreceiver("1002");
  message.set_msgsender("1002");  // a forged sender field is ignored
  message.set_msgcontent("hello");
  message.set_msgdomain("user data");
  // This request is sent enciphered so that the check at the end means something: the recorded
  // body must be readable without a key.
  const uint32_t clientNo = sender.request(kMsgTypeSendMsg, message, /*encipher=*/true);
  auto ack = sender.answer(clientNo);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->protoerrorcode(), 200u);
  EXPECT_EQ(ack->prototype(), kMsgTypeSendMsg);

  auto push = receiver.pushOf(kMsgTypePushMsg);
  ASSERT_TRUE(push);
  // Nonzero means that the pushed body is enciphered as well; parseBody still has to yield the
  // plain fields.
  EXPECT_NE(push->protoencrypt(), 0u);
  PushMsgInner pushed;
  ASSERT_TRUE(WireClient::parseBody(*push, &pushed));
  EXPECT_EQ(pushed.msgsender(), "1001");
  EXPECT_EQ(pushed.msgreceiver(), "1002");
  EXPECT_EQ(pushed.msgcontent(), "hello");
  EXPECT_EQ(pushed.msgdomain(), "user data");
  // The receiver's first message gets version 1. The number belongs to the receiver's store, not
  // to the sender.
  EXPECT_EQ(pushed.version(), 1u);
  // The sender set no type, and the server must leave it absent rather than fill in a default.
  EXPECT_FALSE(pushed.has_msgtype());

  // The request was recorded deciphered.
  SendMsgInner recorded;
  ASSERT_TRUE(
      WireClient::parseLengthDelimited(server.requests(kMsgTypeSendMsg)[0].body, &recorded));
  EXPECT_EQ(recorded.msgcontent(), "hello");
}

// Checks that the server passes compressed bytes on as they are, together with the length needed
// to inflate them.
TEST_F(ConnectorServerTest, CompressedContentTravelsUnchanged) {
  WireClient sender(server.port());
  WireClient receiver(server.port());
  ASSERT_EQ(sender.login(kConnectorServerAppId, kConnectorServerAppToken, "1001")->protoerrorcode(),
            200u);
  ASSERT_EQ(
      receiver.login(kConnectorServerAppId, kConnectorServerAppToken, "1002")->protoerrorcode(),
      200u);
  // 300 equal characters, long and regular enough that sendText compresses them.
  const std::string text(300, 'x');
  ASSERT_EQ(sender.sendText("1002", text)->protoerrorcode(), 200u);

  PushMsgInner pushed;
  ASSERT_TRUE(WireClient::parseBody(*receiver.pushOf(kMsgTypePushMsg), &pushed));
  // The field holds the length before compression, 300, and not the size of the content sent.
  ASSERT_EQ(pushed.msgcompresslen(), 300u);
  // One byte more than expected, so a text one byte too long would still inflate and then fail the
  // comparison, instead of only reporting a full buffer.
  std::string inflated(301, '\0');
  uLongf size = inflated.size();
  // size goes in as the room available, 301, and comes out as the bytes written, 300.
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                       reinterpret_cast<const Bytef*>(pushed.msgcontent().data()),
                       pushed.msgcontent().size()),
            Z_OK);
  // Cuts off the unused spare byte, without which the comparison would fail.
  inflated.resize(size);
  EXPECT_EQ(inflated, text);
}

// Nobody is logged in as 1002 while the messages are sent, so they can only be stored. The login
// then tells the receiver how far its store reaches, and it fetches the rest itself.
TEST_F(ConnectorServerTest, OfflineReceiverGetsANoticeAtLoginAndSyncsInVersionOrder) {
  WireClient sender(server.port());
  ASSERT_EQ(sender.login(kConnectorServerAppId, kConnectorServerAppToken, "1001")->protoerrorcode(),
            200u);
  for (const char* text : {"one", "two", "three"}) {
    ASSERT_EQ(sender.sendText("1002", text)->protoerrorcode(), 200u);
  }
  ASSERT_EQ(server.storedMessages("1002").size(), 3u);

  WireClient receiver(server.port());
  auto login = receiver.login(kConnectorServerAppId, kConnectorServerAppToken, "1002");
  ASSERT_TRUE(login);
  // Three messages were stored, so the newest version is 3. The login answer and the notice after
  // it must name the same number.
  EXPECT_EQ(authAnswer(*login).version(), 3u);
  auto notice = receiver.pushOf(kMsgTypePushMsgNotify);
  ASSERT_TRUE(notice);
  PushMsgNotifyInner newest;
  ASSERT_TRUE(WireClient::parseBody(*notice, &newest));
  EXPECT_EQ(newest.version(), 3u);

  SyncMsgInner sync;
  // Asked for out of order on purpose: "3,1,2" must come back as 1, 2, 3.
  sync.set_version("3,1,2");
  auto answer = receiver.answer(receiver.request(kMsgTypeSyncMsg, sync));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->protoerrorcode(), 200u);
  SyncMsgRespInner messages;
  ASSERT_TRUE(WireClient::parseBody(*answer, &messages));
  ASSERT_EQ(messages.syncmessages_size(), 3);
  const char* texts[] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    // Index 0 must hold version 1 with "one", and so on, which ties each version to the order of
    // sending.
    EXPECT_EQ(messages.syncmessages(i).version(), static_cast<uint64_t>(i + 1));
    EXPECT_EQ(messages.syncmessages(i).msgcontent(), texts[i]);
    EXPECT_EQ(messages.syncmessages(i).msgsender(), "1001");
  }
}

TEST_F(ConnectorServerTest, RefusesMalformedSyncLists) {
  WireClient client(server.port());
  ASSERT_EQ(client.login(kConnectorServerAppId, kConnectorServerAppToken, "1001")->protoerrorcode(),
            200u);
  // In turn: no version at all, an empty item in the middle, a space, text that is no number, and
  // a trailing comma. One bad item refuses the whole list, even beside good ones.
  for (const char* list : {"", "1,,2", "1, 2", "x", "1,"}) {
    SCOPED_TRACE(list);
    SyncMsgInner sync;
    sync.set_version(list);
    auto answer = client.answer(client.request(kMsgTypeSyncMsg, sync));
    ASSERT_TRUE(answer);
    // The link survives each refusal, which is why one client can serve the whole loop.
    EXPECT_EQ(answer->protoerrorcode(), ConnectorServer::kCodeBadRequest);
  }
}

TEST_F(ConnectorServerTest, RecordsConfirmationsAndAnswersUserState) {
  WireClient first(server.port());
  ASSERT_EQ(first.login(kConnectorServerAppId, kConnectorServerAppToken, "1001")->protoerrorcode(),
            200u);
  ConfirmMsgInner confirm;
  // No message with version 7 was ever sent to 1001; the server records the number the client
  // confirms.
  confirm.set_version(7);
  EXPECT_EQ(first.answer(first.request(kMsgTypeConfirmMsg, confirm))->protoerrorcode(), 200u);
  EXPECT_EQ(server.confirmedVersion("1001"), 7u);

  GetUserStateInner query;
  query.set_useracc("1002");
  GetUserStateRespInner state;
  ASSERT_TRUE(
      WireClient::parseBody(*first.answer(first.request(kMsgTypeGetUserState, query)), &state));
  // 1002 exists but has not logged in, so the query succeeds with state 0 and is not refused.
  EXPECT_EQ(state.state(), 0u);

  WireClient second(server.port());
  ASSERT_EQ(second.login(kConnectorServerAppId, kConnectorServerAppToken, "1002")->protoerrorcode(),
            200u);
  // The same query is sent again on the same link; only the login in between turns the state from
  // 0 to 1.
  ASSERT_TRUE(
      WireClient::parseBody(*first.answer(first.request(kMsgTypeGetUserState, query)), &state));
  EXPECT_EQ(state.useracc(), "1002");
  EXPECT_EQ(state.state(), 1u);
}

// The server must refuse by the state of the connection, as the request itself names no sender.
TEST_F(ConnectorServerTest, RequestsBeforeALoginAreRefused) {
  WireClient client(server.port());
  SendMsgInner message;
  message.set_msgreceiver("1002");
  auto answer = client.answer(client.request(kMsgTypeSendMsg, message));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->protoerrorcode(), ConnectorServer::kCodeNotLoggedIn);
  // The refusal has to come before storing, or an unknown sender's message would reach 1002 at its
  // next login.
  EXPECT_TRUE(server.storedMessages("1002").empty());
}

TEST_F(ConnectorServerTest, SilencedTypeIsRecordedButNotAnswered) {
  WireClient client(server.port());
  ASSERT_EQ(client.login(kConnectorServerAppId, kConnectorServerAppToken, "1001")->protoerrorcode(),
            200u);
  // Silences a request type for everyone by withholding the answer. setSilenced in the next test
  // works on an account and does answer, with a refusal.
  server.setSilent(kMsgTypeSendMsg, true);
  SendMsgInner message;
  message.set_msgreceiver("1002");
  const uint32_t silenced = client.request(kMsgTypeSendMsg, message);
  GetUserStateInner query;
  query.set_useracc("1002");
  // Answers leave in order, so once the later one is here the silenced one would be too.
  ASSERT_TRUE(client.answer(client.request(kMsgTypeGetUserState, query)));
  EXPECT_FALSE(client.answer(silenced, 0ms));
  // Being recorded tells a test that the request arrived, so a missing answer is not mistaken for
  // a lost request.
  EXPECT_EQ(server.requests(kMsgTypeSendMsg).size(), 1u);
}

TEST_F(ConnectorServerTest, ASilencedAccountsSendsAreRefusedUntilReleased) {
  WireClient client(server.port());
  ASSERT_EQ(client.login(kConnectorServerAppId, kConnectorServerAppToken, "1001")->protoerrorcode(),
            200u);
  SendMsgInner message;
  message.set_msgreceiver("1002");
  message.set_msgcontent("hi");
  // Set after the login, which shows that it takes effect on a link already in use.
  server.setSilenced("1001", true);
  auto refused = client.answer(client.request(kMsgTypeSendMsg, message));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->protoerrorcode(), ConnectorServer::kCodeSilenced);
  EXPECT_TRUE(server.storedMessages("1002").empty());
  server.setSilenced("1001", false);
  // The same message goes out as a new request, so its answer cannot be confused with the refusal
  // before.
  auto taken = client.answer(client.request(kMsgTypeSendMsg, message));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->protoerrorcode(), 200u);
  // One stored message, not two: the refused one was dropped and is not delivered on release.
  EXPECT_EQ(server.storedMessages("1002").size(), 1u);
}

// The wire client drops a link whose frame head cannot end, rather than keeping what follows.
TEST(WireClient, DropsTheLinkAtABrokenFrameHead) {
  // A bare connector stands in for the server here, because the test has to put bytes on the link
  // that no proper frame would contain.
  testbed::LoopbackConnector link;
  WireClient client(link.port());
  // The raw bytes need the id of an accepted link, so the test waits for the client's connection
  // first; 0 means that none came in time.
  const auto id = link.waitForConnection(1, WireClient::kGuard);
  ASSERT_NE(id, 0);
  // Each 0xFF has the bit set that says another varint byte follows, and a varint has at most ten
  // bytes, so these ten can never end one. "after" is what a client that read on would pile up.
  ASSERT_TRUE(link.sendRaw(id, std::string(10, '\xFF') + "after"));
  // The close is checked from both ends: the client knows that its link is gone, and the connector
  // sees the peer close it.
  EXPECT_TRUE(client.waitForClose());
  EXPECT_TRUE(link.waitForPeerClose(id, WireClient::kGuard));
}

}  // namespace
