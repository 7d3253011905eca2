/*
 * Runs a real WireClient against a ConnectorServer and checks that the store and the pushes can be
 * steered apart. The fixture registers one application and two accounts, and each test logs in as
 * 1001 before it sets a hook, so the hook cannot touch the login. Messages go in through deliver,
 * and the results are read from the client's pushes, from sync answers and from the server's own
 * records.
 */
#include <gtest/gtest.h>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"

// The message store's controls: chosen versions and dates, forgotten versions answered 580005,
// held-back pushes and a link dropped on a chosen request.
namespace {

using testbed::ConnectorServer;
using testbed::WireClient;
using namespace std::chrono_literals;

constexpr const char* kConnectorServerMessageControlsAppId = "app-key-1";
constexpr const char* kConnectorServerMessageControlsAppToken = "app-token-1";

// A message from 1002 to 1001 with neither date nor id, so deliver has to supply both. The content
// follows the version: version 5 carries "m5".
PushMsgInner message(uint64_t version) {
  PushMsgInner stored;
  stored.set_version(version);
  stored.set_msgsender("1002");
  stored.set_msgreceiver("1001");
  stored.set_msgcontent("m" + std::to_string(version));
  return stored;
}

class ConnectorServerMessageControlsTest : public testing::Test {
 protected:
  ConnectorServerMessageControlsTest() {
    server.addApplication(kConnectorServerMessageControlsAppId,
                          kConnectorServerMessageControlsAppToken);
    server.addAccount("1001");
    server.addAccount("1002");
  }

  // Sends a comma-separated version list as one sync request and waits for its answer; an empty
  // optional means none came.
  std::optional<MsgLiteInner> sync(WireClient& client, const std::string& versions) {
    SyncMsgInner request;
    request.set_version(versions);
    return client.answer(client.request(kMsgTypeSyncMsg, request));
  }

  ConnectorServer server;
};

TEST_F(ConnectorServerMessageControlsTest, ForgottenVersionsAndHeldBackPushes) {
  WireClient client(server.port());
  ASSERT_TRUE(client.login(kConnectorServerMessageControlsAppId,
                           kConnectorServerMessageControlsAppToken, "1001"));
  // Only version 5 is kept from the link. It is delivered first, so a filter that failed would
  // show as the first push.
  server.setHoldBack([](const std::string&, uint64_t version) { return version == 5; });
  PushMsgInner dated = message(5);
  dated.set_msgdatecreated("1700000000000");
  ASSERT_TRUE(server.deliver("1001", dated));
  ASSERT_TRUE(server.deliver("1001", message(6)));
  std::optional<MsgLiteInner> push = client.pushOf(kMsgTypePushMsg);
  ASSERT_TRUE(push);
  PushMsgInner pushed;
  ASSERT_TRUE(WireClient::parseBody(*push, &pushed));
  EXPECT_EQ(pushed.version(), 6u);  // 5 was held back
  // Shows that 5 is not merely late. The short wait is spent in full when the test passes, as no
  // push is expected.
  EXPECT_FALSE(client.pushOf(kMsgTypePushMsg, 50ms));
  // Both messages are stored although only one was pushed. The front is version 5 with the date
  // the test chose, the back is version 6 with the one deliver filled in.
  EXPECT_EQ(server.storedMessages("1001").front().msgdatecreated(), "1700000000000");
  EXPECT_FALSE(server.storedMessages("1001").back().msgdatecreated().empty());

  server.forgetVersions("1001", {5});
  // When every version asked for is forgotten, the whole sync fails.
  std::optional<MsgLiteInner> gone = sync(client, "5");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->protoerrorcode(), ConnectorServer::kCodeVersionsGone);
  // One surviving version is enough for success: asking for 5 and 6 brings 6 alone, and the answer
  // does not mention the missing 5.
  std::optional<MsgLiteInner> mixed = sync(client, "5,6");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->protoerrorcode(), ConnectorServer::kCodeSuccess);
  SyncMsgRespInner kept;
  ASSERT_TRUE(WireClient::parseBody(*mixed, &kept));
  ASSERT_EQ(kept.syncmessages_size(), 1);
  EXPECT_EQ(kept.syncmessages(0).version(), 6u);
}

TEST_F(ConnectorServerMessageControlsTest, AChosenRequestDropsItsLinkUnanswered) {
  WireClient client(server.port());
  ASSERT_TRUE(client.login(kConnectorServerMessageControlsAppId,
                           kConnectorServerMessageControlsAppToken, "1001"));
  // The hook matches by request type, so only a sync request cuts the link.
  server.setDropOnRequest([](const ConnectorServer::Received& request) {
    return request.envelope.prototype() == kMsgTypeSyncMsg;
  });
  SyncMsgInner request;
  request.set_version("1");
  const uint32_t clientNo = client.request(kMsgTypeSyncMsg, request);
  // Waiting for the close first means the link is already gone when the checks below run, so they
  // do not race with the server.
  EXPECT_TRUE(client.waitForClose());
  // One millisecond is enough, because nothing more can arrive on a closed link.
  EXPECT_FALSE(client.answer(clientNo, 1ms));
  EXPECT_FALSE(server.isOnline("1001"));
  // The request is recorded even though it was never answered, so a test can still see what the
  // client sent.
  EXPECT_EQ(server.requests(kMsgTypeSyncMsg).size(), 1u);
}

}  // namespace
