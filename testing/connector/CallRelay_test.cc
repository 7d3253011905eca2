/*
 * Runs a real connector server in each test and logs in bare wire clients, so that answers and
 * pushes are checked as they arrive on the wire. The fixture registers one application and four
 * accounts; its helpers send an event and return the answer's code, or take the next pushed event.
 * Calls are opened by sending an invite first, since later events are routed by the parties it
 * set.
 */
#include "testing/connector/CallRelay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/call/CallBackAction.pb.h"
#include "servicecore/source/ECprotobuf/call/QueryOfflineCall.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuthResp.pb.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"

// The connector's call relay spoken to by bare wire clients: answers, routing by the call's
// parties, refusals of outsiders, offline invites, probes.
namespace {

using testbed::CallRelay;
using testbed::ConnectorServer;
using testbed::WireClient;

constexpr const char* kCallRelayAppId = "app-key-1";
constexpr const char* kCallRelayAppToken = "app-token-1";

// The caller and called given here are just what the event claims; the tests use this to send a
// caller that differs from the login.
CallEventDataInner callEvent(uint32_t code, const std::string& callid, const std::string& caller,
                             const std::string& called) {
  CallEventDataInner event;
  event.set_callevent(code);
  event.set_callid(callid);
  event.set_caller(caller);
  event.set_called(called);
  return event;
}

class CallRelayTest : public testing::Test {
 protected:
  CallRelayTest() {
    server_.addApplication(kCallRelayAppId, kCallRelayAppToken);
    for (const char* account : {"1001", "1002", "1003", "1004"}) server_.addAccount(account);
  }

  // Also keeps the login answer's offline-call flag in lastLoginOfflineCall_, so a test must read
  // it before the next login overwrites it.
  std::unique_ptr<WireClient> login(const char* account) {
    auto client = std::make_unique<WireClient>(server_.port());
    auto answer = client->login(kCallRelayAppId, kCallRelayAppToken, account);
    EXPECT_TRUE(answer && answer->protoerrorcode() == 200);
    if (answer) {
      UserAuthRespInner body;
      WireClient::parseBody(*answer, &body);
      lastLoginOfflineCall_ = body.offlinecall();
    }
    return client;
  }

  // Sends the event and returns its answer's code.
  uint32_t send(WireClient& client, const CallEventDataInner& event) {
    const uint32_t clientNo = client.request(kMsgTypeCallEventData, event);
    auto answer = client.answer(clientNo);
    // 0 stands for a missing answer and equals none of the codes expected in these tests.
    return answer ? answer->protoerrorcode() : 0;
  }

  std::optional<CallEventDataInner> pushed(WireClient& client) {
    auto push = client.pushOf(kMsgTypeCallEventData);
    if (!push) return std::nullopt;
    // A push carries no client number; with one it would look like an answer to a request.
    EXPECT_FALSE(push->has_protoclientno());
    CallEventDataInner event;
    EXPECT_TRUE(WireClient::parseBody(*push, &event));
    return event;
  }

  ConnectorServer server_;
  uint32_t lastLoginOfflineCall_ = 0;
};

TEST_F(CallRelayTest, EventsGoToTheOtherPartyOfTheirCall) {
  auto caller = login("1001");
  auto callee = login("1002");
  // Code 1 is the invite that opens c1; the relay must replace the claimed caller with the login
  // 1001.
  EXPECT_EQ(send(*caller, callEvent(1, "c1", "spoofed", "1002")), 200u);
  auto invite = pushed(*callee);
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->caller(), "1001");  // the sender's login, not what it claimed
  EXPECT_EQ(server_.calls().partiesOf("c1"), (std::pair<std::string, std::string>{"1001", "1002"}));

  EXPECT_EQ(send(*callee, callEvent(2, "c1", "1001", "1002")), 200u);
  auto ringing = pushed(*caller);
  ASSERT_TRUE(ringing);
  EXPECT_EQ(ringing->callevent(), 2u);
  // A second invite on a known call id opens nothing new: it comes from the callee, so it must
  // reach 1001.
  EXPECT_EQ(send(*callee, callEvent(1, "c1", "1001", "1002")), 200u);  // a switch invite
  auto switchInvite = pushed(*caller);
  ASSERT_TRUE(switchInvite);
  EXPECT_EQ(switchInvite->callevent(), 1u);
}

TEST_F(CallRelayTest, OutsidersAndUnknownCallsAreRefusedAndRelayedToNoOne) {
  auto caller = login("1001");
  auto callee = login("1002");
  auto outsider = login("1003");
  // The call must exist and its invite be taken off the callee's pushes first, or the last check
  // would read that invite instead of the marker.
  ASSERT_EQ(send(*caller, callEvent(1, "c1", "1001", "1002")), 200u);
  ASSERT_TRUE(pushed(*callee));
  // Code 7 on a known call gives the outsider's error; the same code on a call id never invited
  // gives the unknown-call error.
  EXPECT_EQ(send(*outsider, callEvent(7, "c1", "1001", "1002")), CallRelay::kCodeNotInTheCall);
  EXPECT_EQ(send(*outsider, callEvent(7, "nothing", "1003", "1002")), CallRelay::kCodeUnknownCall);
  EXPECT_EQ(send(*caller, callEvent(1, "c2", "1001", "9999")), CallRelay::kCodeUnknownReceiver);
  // Nothing reached the parties: the next push each gets is the other party's marker.
  ASSERT_EQ(send(*callee, callEvent(13, "c1", "1001", "1002")), 200u);
  ASSERT_EQ(send(*caller, callEvent(8, "c1", "1001", "1002")), 200u);
  EXPECT_EQ(pushed(*caller)->callevent(), 13u);
  EXPECT_EQ(pushed(*callee)->callevent(), 8u);
}

TEST_F(CallRelayTest, InviteToAnOfflineAccountIsKeptForItsNextLogin) {
  auto caller = login("1001");
  // Without a refusal cause set, the invite would be acknowledged and nothing pushed back to the
  // caller.
  server_.calls().setOfflineRefusal("480");
  EXPECT_EQ(send(*caller, callEvent(1, "c1", "1001", "1004")), 200u);
  auto refusal = pushed(*caller);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->callevent(), 10u);
  EXPECT_EQ(refusal->cause(), "480");
  auto callee = login("1004");
  EXPECT_EQ(lastLoginOfflineCall_, 1u);
  QueryOfflineCall query;
  query.set_callid("c1");
  auto answer = callee->answer(callee->request(kMsgTypeQueryOfflineCall, query));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->protoerrorcode(), 200u);
  // The first login consumed the waiting mark, so the second one must report 0.
  auto again = login("1004");
  EXPECT_EQ(lastLoginOfflineCall_, 0u);

  // The callback request is acknowledged like the offline-call query above, without being relayed.
  CallBackActionInner callback;
  callback.set_caller("1001");
  callback.set_called("1002");
  answer = caller->answer(caller->request(kMsgTypeCallBackAction, callback));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->protoerrorcode(), 200u);
}

TEST_F(CallRelayTest, ProbesArePushedAndTheirRepliesRecorded) {
  auto client = login("1002");
  // The call c9 was never opened by an invite: probes are pushed by account and do not need a
  // call.
  ASSERT_TRUE(server_.calls().pushProbe("1002", "c9", "1001", "1002"));
  auto probe = pushed(*client);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->callevent(), 15u);
  // Code 16 marks a probe reply, which is recorded before any call lookup and therefore answered
  // with 200.
  CallEventDataInner reply = callEvent(16, "c9", "1001", "1002");
  reply.set_cause("0");
  EXPECT_EQ(send(*client, reply), 200u);
  ASSERT_EQ(server_.calls().probeReplies().size(), 1u);
  EXPECT_EQ(server_.calls().probeReplies()[0].callid(), "c9");
  // Account 1003 exists but has not logged in, so there is no connection to push to.
  EXPECT_FALSE(server_.calls().pushProbe("1003", "c9", "1001", "1003"));  // offline
}

}  // namespace
