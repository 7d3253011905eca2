/*
 * Calls the answer and push handlers directly with hand-built envelopes and checks what each
 * leaves behind: the returned code, the events in the recorder, and the state of the manager and
 * core. A recorded event has a slot, its numbers joined by commas in `values`, and an optional
 * text. Answers carry client number 7 and pushes carry none, so the expected values begin with 7
 * or 0. The plain tests at the end need no core: they pass a policy or push message to
 * SpeedTestOrdersOf and LogOrderOf and compare the orders made from it.
 */
#include "servicecore/source/SessionAnswers.h"

#include <gtest/gtest.h>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/GetUserStateResp.pb.h"
#include "servicecore/source/ECprotobuf/login/IpSpeedTest.pb.h"
#include "servicecore/source/ECprotobuf/login/IpTransfer.pb.h"
#include "servicecore/source/ECprotobuf/login/IpUpdate.pb.h"
#include "servicecore/source/ECprotobuf/login/LogUpload.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfoResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PublishPresenceResp.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuthResp.pb.h"
#include "servicecore/source/ServerAddressPool.h"
#include "servicecore/source/testsupport/AnswerTestCore.h"

// Covers the login answer (its text, token, connector id, mode, auth state from the state or the
// transfer policy, addresses, log order and push-confirmation interval), the kick-off and
// presence pushes, the profile and user-state answers, the result-only answers, the
// server-control pushes, and the decisions of speed-test and log orders. The JSON member rules
// are ResponseJson's tests.

namespace {

using Event = RecordingCoreCallbacks::Event;

// GoogleTest builds a new fixture for each test, so events and manager state do not pass from one
// test to the next. They do pass between the cases of a table loop inside one test, which is why
// such loops reset what they compare or look at the last event.
class SessionAnswersTest : public ::testing::Test {
 protected:
  ECserviceManage& manager() { return test_.manager(); }
  // The fixed client number 7 is what the tests expect as the first reported value, as in
  // "7,200,0".
  static MsgLiteInner answer(uint32_t type, uint32_t code,
                             const google::protobuf::MessageLite* body = nullptr) {
    return AnswerTestCore::envelope(type, 7, code, body);
  }
  // A push answers no request, so its envelope has no client number and the kick-off is reported
  // under 0.
  static MsgLiteInner push(uint32_t type, uint32_t code,
                           const google::protobuf::MessageLite* body = nullptr) {
    return AnswerTestCore::envelope(type, std::nullopt, code, body);
  }
  // Returns a copy, so it stays valid when later events are recorded. At least one event must
  // exist, since back() on an empty list is undefined.
  Event last() { return test_.recorder.events().back(); }
  // Saves a login with mode 1, so that a test can tell whether the answer moved the mode on to 2.
  void firstLoginSaved() {
    SavedLogin saved;
    saved.userName = "1001";
    saved.loginMode = 1;
    manager().setSavedLogin(saved);
  }

  AnswerTestCore test_;
};

TEST_F(SessionAnswersTest, LoginAnswerStoresItsSessionValuesAndReportsItsText) {
  firstLoginSaved();
  UserAuthRespInner body;
  body.set_authstate(0);
  body.set_connectorid("connector-9");
  body.set_authtoken("link-token");
  // The interval travels inside the configparams submessage and must arrive in the core's
  // m_confirmLots.
  body.mutable_configparams()->set_lots(5);
  EXPECT_EQ(onAsynlogin(manager(), answer(kMsgTypeUserAuth, 200, &body)), 200);

  const Event event = last();
  EXPECT_EQ(event.slot, 0);
  EXPECT_EQ(event.values, "7,200,0");
  ASSERT_TRUE(event.text);
  // The body's authtoken appears in the text under the name linkid, and the tab after the colon
  // belongs to the expected JSON layout.
  EXPECT_NE(event.text->find("\"linkid\":\t\"link-token\""), std::string::npos);
  EXPECT_EQ(manager().simplyLoginToken(), "link-token");
  EXPECT_EQ(manager().connectorId(), "connector-9");
  // The saved mode goes from 1 to 2, and this saved value is what a relogin with credentials
  // sends.
  EXPECT_EQ(manager().savedLogin().loginMode, 2u);
  EXPECT_EQ(test_.core->m_confirmLots.load(), 5);
}

TEST_F(SessionAnswersTest, LoginAnswerWithoutUsableBodyChangesNothing) {
  struct Case {
    const char* what;
    uint32_t code;
    std::string body;
    int reported;
    uint32_t modeAfter;
  };
  // Each row gives the envelope's code, its raw body, the code expected back and the saved mode
  // expected afterwards. The last row is the odd one: a success code with a body that is present
  // but does not parse still moves the mode to 2, while the token, connector id and interval keep
  // their old values.
  const Case cases[] = {
      {"in progress", 100, "", 100, 1},
      {"refused", 520002, "", 520002, 1},
      {"success without a body", 200, "", 200, 1},
      {"a body that does not parse", 200, std::string("\x09\x08", 2), kErrServiceManageProtoData,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting values are set again for each case, so the rows do not depend on their order.
    firstLoginSaved();
    manager().setSimplyLoginToken("old");
    manager().setConnectorId("old");
    MsgLiteInner envelope = answer(kMsgTypeUserAuth, c.code);
    // For an empty string protodata stays unset, which stands for an answer without a body.
    if (!c.body.empty()) envelope.set_protodata(c.body);
    EXPECT_EQ(onAsynlogin(manager(), envelope), c.reported);
    EXPECT_EQ(last().values, "7," + std::to_string(c.reported) + ",0");
    EXPECT_FALSE(last().text);
    EXPECT_EQ(manager().simplyLoginToken(), "old");
    EXPECT_EQ(manager().connectorId(), "old");
    EXPECT_EQ(manager().savedLogin().loginMode, c.modeAfter);
    EXPECT_EQ(test_.core->m_confirmLots.load(), SerphoneCore::kDefaultConfirmLots);
  }
}

TEST_F(SessionAnswersTest, TransferPolicyDecidesTheAuthStateAndFillsThePool) {
  struct Case {
    const char* what;
    bool hasState;
    uint32_t state;
    bool hasType;
    uint32_t type;
    int reported;
  };
  // A `reported` of -1 means that the body gets no transfer policy and the answer's own state is
  // expected. With a policy, type 1 gives 3 and anything else gives 2, including a type that was
  // not set.
  const Case cases[] = {
      {"no policy: the answer's state", true, 1, false, 0, -1},
      {"switch now beats the state", true, 1, true, 1, 3},
      {"any other type", true, 0, true, 5, 2},
      {"no type", false, 0, false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserAuthRespInner body;
    if (c.hasState) body.set_authstate(c.state);
    if (c.reported != -1) {
      // Calling the mutable accessor makes the policy present even if no type follows. The "no
      // type" row relies on this: a present but empty policy must still give 2.
      TransferPolicy* policy = body.mutable_transferpolicy();
      if (c.hasType) policy->set_type(c.type);
    }
    onAsynlogin(manager(), answer(kMsgTypeUserAuth, 200, &body));
    const int expected = c.reported == -1 ? static_cast<int>(c.state) : c.reported;
    EXPECT_EQ(last().values, "7,200," + std::to_string(expected));
    // The text keeps the server's own state.
    EXPECT_EQ(last().text->find("authState") != std::string::npos, c.hasState);
  }

  // The second half sends three addresses in one policy and expects one to reach the pool.
  UserAuthRespInner body;
  TransferPolicy* policy = body.mutable_transferpolicy();
  // This address has no type set and must still land among the pool's proxy entries.
  ServerAddr* connector = policy->add_addr();
  connector->set_ip("127.0.0.5");
  connector->set_port(8801);
  policy->add_addr()->set_port(9);  // no address: skipped
  ServerAddr* unknown = policy->add_addr();
  unknown->set_ip("127.0.0.6");
  unknown->set_type(4);  // not a server kind: skipped by the pool
  onAsynlogin(manager(), answer(kMsgTypeUserAuth, 200, &body));
  std::vector<std::string> keys;
  for (const auto& [key, entry] : test_.core->serverAddressPool().ProxyAddrMapEntries()) {
    keys.push_back(key);
  }
  // Comparing the whole list proves both that the good entry is there, keyed as host:port, and
  // that the two others are not.
  EXPECT_EQ(keys, std::vector<std::string>{"127.0.0.5:8801"});
}

TEST_F(SessionAnswersTest, LogPolicyOfTheLoginAnswerIsReportedWithItsDeadline) {
  UserAuthRespInner body;
  LogUploadPolicy* log = body.mutable_loguploadpolicy();
  log->set_enablelog(1);
  log->set_level(2);
  // The timeout is in minutes: 30 becomes 30 * 60 = 1800 seconds on top of the clock's time. The
  // policy stays unset and is reported as -1.
  log->set_timeout(30);
  onAsynlogin(manager(), answer(kMsgTypeUserAuth, 200, &body));
  const std::vector<Event> orders = test_.recorder.eventsOf(55);
  // The count is asserted first, because the next line indexes the list.
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].values, "1,2,-1," + std::to_string(test_.clock.now() + 1800));
  EXPECT_EQ(last().slot, 0);  // the login result comes after its orders
}

TEST_F(SessionAnswersTest, KickOffIsReportedAsAConnectionResult) {
  UserAuthRespInner body;
  body.set_authstate(1);
  body.set_kickofftext("elsewhere");
  // Slot values here are client number 0, the code 200 and the auth state 1 from the body.
  EXPECT_EQ(onPushKickOff(manager(), push(kMsgTypeKickOff, 200, &body)), 200);
  EXPECT_EQ(last().values, "0,200,1");
  EXPECT_NE(last().text->find("elsewhere"), std::string::npos);

  // Without an auth state the event reports 0 and carries no text, even though a kick-off text was
  // set.
  UserAuthRespInner stateless;
  stateless.set_kickofftext("no state");
  onPushKickOff(manager(), push(kMsgTypeKickOff, 200, &stateless));
  EXPECT_EQ(last().values, "0,200,0");
  EXPECT_FALSE(last().text);

  // For an unreadable body the handler returns the parse error, but the event still says 200 with
  // state 0. This differs from the login answer, whose event carries the error code.
  MsgLiteInner broken = push(kMsgTypeKickOff, 200);
  broken.set_protodata("\x05\x01");
  EXPECT_EQ(onPushKickOff(manager(), broken), kErrServiceManageProtoData);
  EXPECT_EQ(last().values, "0,200,0");

  // A kick-off push with code 100 must add no event, so the number of events is compared before
  // and after.
  const size_t before = test_.recorder.events().size();
  onPushKickOff(manager(), push(kMsgTypeKickOff, 100, &body));
  EXPECT_EQ(test_.recorder.events().size(), before);
}

TEST_F(SessionAnswersTest, PresencePushIsReportedInEveryCase) {
  // Three pushes are sent: an empty friend list, a code other than 200 without a body, and a list
  // with one friend. Each gives an event on slot 48, but just the last has a text.
  PublishPresenceRespInner empty;
  onPushPublishPresence(manager(), push(kMsgTypePublishPresence, 200, &empty));
  onPushPublishPresence(manager(), push(kMsgTypePublishPresence, 300));
  PublishPresenceRespInner one;
  // The trailing underscore comes from the protobuf generator, because `friend` is a C++ keyword.
  one.add_friend_()->set_useracc("1002");
  onPushPublishPresence(manager(), push(kMsgTypePublishPresence, 200, &one));
  const std::vector<Event> reports = test_.recorder.eventsOf(48);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_FALSE(reports[0].text);
  EXPECT_FALSE(reports[1].text);
  EXPECT_NE(reports[2].text->find("\"useracc\":\t\"1002\""), std::string::npos);
}

TEST_F(SessionAnswersTest, ProfileAndUserStateAnswers) {
  PersonInfoRespInner person;
  // The version is the third reported value, 4 here, and 0 when the answer has no body.
  person.set_version(4);
  EXPECT_EQ(onAsynSetPersonInfo(manager(), answer(kMsgTypePersonInfo, 200, &person)), 200);
  EXPECT_EQ(last().values, "7,200,4");
  onAsynSetPersonInfo(manager(), answer(kMsgTypePersonInfo, 100));
  EXPECT_EQ(last().values, "7,100,0");

  person.set_nickname("n");
  // The same message type serves as the answer to a profile query, where the profile is passed on
  // as text on slot 3.
  onGetPersonInfo(manager(), answer(kMsgTypeQueryPersonInfo, 200, &person));
  EXPECT_EQ(last().slot, 3);
  EXPECT_TRUE(last().text);

  onGetUserState(manager(), answer(kMsgTypeGetUserState, 200));
  EXPECT_EQ(last().slot, 4);
  EXPECT_EQ(last().values, "7,200");
  EXPECT_FALSE(last().text);
  // An unreadable user-state body replaces the envelope's 200 with 171132, both in the return
  // value and in the event.
  MsgLiteInner broken = answer(kMsgTypeGetUserState, 200);
  broken.set_protodata("\x7f");
  EXPECT_EQ(onGetUserState(manager(), broken), kErrServiceManageProtoData);
  EXPECT_EQ(last().values, "7,171132");
}

TEST_F(SessionAnswersTest, ResultOnlyAnswersPassTheirCodeOn) {
  struct Case {
    int (*handler)(ECserviceManage&, const MsgLiteInner&);
    uint32_t type;
    int slot;
  };
  // Each row pairs a handler with its message type and the slot it must report on. These handlers
  // share one signature, so one loop can cover them.
  const Case cases[] = {
      {onAsynloginout, kMsgTypeLogout, 1},
      {onAsynReportDeviceDetail, kMsgTypeDeviceDetail, 6},
      {onAsynQueryOfflineCall, kMsgTypeQueryOfflineCall, 43},
      {onAsynMakeCallback, kMsgTypeCallBackAction, 29},
      {onPresenceAnswer, kMsgTypePublishPresence, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    MsgLiteInner envelope = answer(c.type, 200);
    // A body that is no valid message shows that the result does not depend on parsing it: 200
    // must still come through.
    envelope.set_protodata("not a body");  // never read
    EXPECT_EQ(c.handler(manager(), envelope), 200);
    EXPECT_EQ(last().slot, c.slot);
    EXPECT_EQ(last().values, "7,200");
  }
}

TEST_F(SessionAnswersTest, ServerControlPushesSteerTheCore) {
  // No policy is set on this transfer, and the address must still be kept for the next connection.
  IpTransferInner transfer;
  transfer.set_ipaddr("127.0.0.9");
  transfer.set_ipport(7000);
  EXPECT_EQ(onPushIpTransfer(manager(), push(kMsgTypeIpTransfer, 200, &transfer)), 200);
  EXPECT_EQ(manager().nextConnectionAddr().host, "127.0.0.9");  // policy 2: next connection
  EXPECT_EQ(manager().nextConnectionAddr().port, 7000);

  // No file address is set, so the task holds an empty one next to the version and policy that
  // were given.
  IpUpdateInner update;
  update.set_policy(2);
  update.set_version(5);
  onPushIpUpdate(manager(), push(kMsgTypeIpUpdate, 200, &update));
  const ServerFileDownloadTask task = test_.core->serverFileDownloadTask();
  EXPECT_EQ(task.version, 5u);
  EXPECT_EQ(task.fileurl, "");
  EXPECT_EQ(task.filePolicy, 2);

  LogUploadInner log;
  // With just the level set, the order reads disabled (0), level 3, and -1 for the missing policy
  // and deadline.
  log.set_level(3);
  onPushLogUpload(manager(), push(kMsgTypeLogUpload, 200, &log));
  EXPECT_EQ(last().slot, 55);
  EXPECT_EQ(last().values, "0,3,-1,-1");

  // Another code, or a body that does not parse: nothing happens.
  const size_t before = test_.recorder.events().size();
  onPushLogUpload(manager(), push(kMsgTypeLogUpload, 100, &log));
  MsgLiteInner broken = push(kMsgTypeIpTransfer, 200);
  broken.set_protodata("\x09");
  // The parse error is returned but not recorded as an event, which the unchanged count below
  // confirms.
  EXPECT_EQ(onPushIpTransfer(manager(), broken), kErrServiceManageProtoData);
  EXPECT_EQ(test_.recorder.events().size(), before);
}

TEST(SpeedTestOrders, LoginAnswerListOrThePool) {
  IpSpeedTestPolicy policy;
  // The list is empty, so one pool order results. It takes the count 3 and keeps the struct's
  // defaults elsewhere, which the whole-struct comparison checks.
  policy.set_count(3);
  std::vector<SpeedTestOrder> orders = SpeedTestOrdersOf(policy);
  SpeedTestOrder pool;
  pool.count = 3;
  EXPECT_EQ(orders, std::vector<SpeedTestOrder>{pool});

  policy.set_policytype(1);  // not read here: the list decides
  ServerAddr* listed = policy.add_serveraddr();
  listed->set_ip("127.0.0.7");
  listed->set_port(80);
  policy.add_serveraddr()->set_port(81);  // no address
  policy.set_uploadpolicy(1);
  policy.set_remotehost("10.0.0.1");
  policy.set_timeout(500);
  orders = SpeedTestOrdersOf(policy);
  // Two entries went in and one order comes out, since the entry without an address is dropped.
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].policy, SpeedTestOrder::kPolicyGiven);
  EXPECT_EQ(orders[0].host, "127.0.0.7");
  EXPECT_EQ(orders[0].port, 80);
  EXPECT_EQ(orders[0].uploadPolicy, 1);
  EXPECT_EQ(orders[0].clientAddress, "10.0.0.1");
  EXPECT_EQ(orders[0].timeoutMs, 500);
  // The interval was not set in the policy, so the default of 1000 ms remains.
  EXPECT_EQ(orders[0].intervalMs, 1000);
}

TEST(SpeedTestOrders, PushPolicyTypeDecides) {
  IpSpeedTestInner push;
  // Unlike the login answer, a push of type 2 with an empty list does not fall back to the pool.
  push.set_policytype(2);
  EXPECT_TRUE(SpeedTestOrdersOf(push).empty());  // its own empty list: nothing
  IpSpeedTestInner_ServerAddr* listed = push.add_serveraddr();
  listed->set_ip("127.0.0.7");
  listed->set_type(3);  // measured as a connector all the same
  ASSERT_EQ(SpeedTestOrdersOf(push).size(), 1u);
  EXPECT_EQ(SpeedTestOrdersOf(push)[0].type, 1);
  // The list still holds its entry, yet type 1 yields a single pool order with an empty host: here
  // the type outweighs the list.
  push.set_policytype(1);
  ASSERT_EQ(SpeedTestOrdersOf(push).size(), 1u);
  EXPECT_EQ(SpeedTestOrdersOf(push)[0].policy, SpeedTestOrder::kPolicyPool);
  EXPECT_EQ(SpeedTestOrdersOf(push)[0].host, "");
}

TEST(LogOrders, DeadlineIsMinutesFromNow) {
  LogUploadInner push;
  // An untouched push gives a disabled order with -1 for each missing number.
  EXPECT_EQ(LogOrderOf(push, 1000), (LogOrder{false, -1, -1, -1}));
  push.set_enablelog(1);
  push.set_policy(2);
  push.set_timeout(30);
  // The deadline is 1000 + 30 * 60 = 2800; the level was not set and stays -1.
  EXPECT_EQ(LogOrderOf(push, 1000), (LogOrder{true, -1, 2, 2800}));
  // Enabling needs exactly 1, so another nonzero value such as 2 leaves the order disabled.
  push.set_enablelog(2);
  EXPECT_FALSE(LogOrderOf(push, 1000).enable);
}

}  // namespace
