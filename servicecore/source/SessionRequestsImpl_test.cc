/*
 * Drives the session's request builders through a real core whose clock, transport, callbacks and
 * call layer are test doubles, then checks what reaches the transport. A test calls a builder,
 * waits for the n-th envelope, parses it back and compares its fields or bytes. Envelopes are
 * numbered by send order across the whole test, and a refused call uses up no position, so the
 * index passed to the lookup counts accepted requests. No test here feeds an answer back, so a
 * login that went out stays pending unless a test steps round it with another mode.
 */
#include "servicecore/source/SessionRequestsImpl.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <regex>
#include <string>

#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/call/CallBackAction.pb.h"
#include "servicecore/source/ECprotobuf/call/QueryOfflineCall.pb.h"
#include "servicecore/source/ECprotobuf/login/DeleteReadMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/DeviceDetail.pb.h"
#include "servicecore/source/ECprotobuf/login/MCMEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfo.pb.h"
#include "servicecore/source/ECprotobuf/login/SendMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "servicecore/source/EnvelopeBody.h"
#include "servicecore/source/MD5.h"
#include "servicecore/source/MessageContent.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "servicecore/source/testsupport/RecordingCallLayer.h"
#include "servicecore/source/testsupport/RecordingCoreCallbacks.h"
#include "servicecore/source/testsupport/RecordingCoreTransport.h"
#include "tcp/ectcp/source/TcpReceiveBuffer.h"

// Covers the request builders as the core's production factory wires them: the login of each
// authentication type with its signature and saved values, the relogin with and without a
// token, instant messages (compression threshold, kind, user data, encipherment), desk
// requests, the user-state spacing, the optional-field requests, queue placement and client
// numbers, and every refusal. The wire forms themselves are the schema's tests.

namespace {

// Handed to the service manager in the set-up and expected back as the `sdkversion` of a login.
constexpr const char* kVersionText = "5.1.8r";

// Holds the doubles and the core built on them. The core works with pointers to the doubles, so
// they must outlive it: `TearDown` destroys the core, and the members go afterwards.
class SessionRequestsTest : public ::testing::Test {
 protected:
  // The one manual clock serves as both time source and waits, so a test moves time by hand. The
  // call layer is built inside the factory; its raw pointer is noted before ownership passes out
  // with the returned `unique_ptr`.
  void SetUp() override {
    SerphoneCoreEnvironment environment;
    environment.clock = &clock_;
    environment.waits = &clock_;
    environment.transport = &transport_;
    environment.values = &values_;
    environment.makeCallLayer = [this](SerphoneCore&) {
      auto layer = std::make_unique<RecordingCallLayer>();
      callLayer_ = layer.get();
      return layer;
    };
    core_ = serphone_core_new(recorder_.table(), environment);  // production session requests
    core_->serviceManage().SetServerAddr(kVersionText, "127.0.0.1", 1);
    requests_ = core_->sessionRequests();
  }

  void TearDown() override {
    core_->APICall();
    serphone_core_destroy(core_);
  }

  // The `n`-th envelope the transport was handed (1 is the first).
  MsgLiteInner sent(size_t n) {
    EXPECT_TRUE(transport_.awaitSendAttempts(n));
    MsgLiteInner envelope;
    const std::string frame = transport_.sent().at(n - 1).data;
    EXPECT_EQ(
        ParseFromProtoBuffer(nullptr, &envelope, frame.data(), static_cast<int>(frame.size())), 0);
    return envelope;
  }

  template <typename Message>
  Message bodyOf(const MsgLiteInner& envelope) {
    Message body;
    EXPECT_EQ(ParseEnvelopeBody(envelope, /*decipher=*/true, "test", &body), 0);
    return body;
  }

  // Rebuilds the 14 digits a login signature should carry from the test clock in the local time
  // zone, for example 20200101000000 for midnight on 1 January 2020. It is called after the login,
  // so the clock must not be moved in between.
  std::string localTimestamp() {
    const time_t now = static_cast<time_t>(clock_.now());
    std::tm local{};
    localtime_r(&now, &local);
    char digits[32];
    std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local);
    return digits;
  }

  int login(uint32_t authType, const char* token, const char* timestamp = "", uint32_t mode = 1,
            uint32_t network = 1, const char* imei = "IMEI0001") {
    unsigned int clientNo = 0;
    return requests_->Asynlogin(&clientNo, "1001", token, "app-key", authType, 2, true, imei,
                                network, mode, timestamp);
  }

  ManualCoreClock clock_;
  RecordingCoreTransport transport_;
  CoreProcessValues values_;
  RecordingCoreCallbacks recorder_;
  // Borrowed: the layer belongs to whoever received it from the factory, so this must not be used
  // once the core is destroyed.
  RecordingCallLayer* callLayer_ = nullptr;
  SerphoneCore* core_ = nullptr;
  // Borrowed from the core, and valid as long as the core is.
  SessionRequests* requests_ = nullptr;
};

TEST_F(SessionRequestsTest, LoginOfEachAuthenticationType) {
  ASSERT_EQ(login(1, "app-token"), 0);
  UserAuthInner signature = bodyOf<UserAuthInner>(sent(1));
  EXPECT_EQ(signature.authtype(), 1u);
  EXPECT_EQ(signature.timestamp(), localTimestamp());
  // The digest input is application id, user name, timestamp and token joined without separators,
  // so the order matters: "app-key", "1001", the 14 digits, "app-token".
  EXPECT_EQ(signature.sig(),
            MD5("app-key1001" + localTimestamp() + "app-token").MD5HexDigest(/*upper=*/true));
  EXPECT_FALSE(signature.has_pwd());
  EXPECT_EQ(signature.username(), "1001");
  EXPECT_EQ(signature.appid(), "app-key");
  EXPECT_EQ(signature.imei(), "IMEI0001");
  EXPECT_EQ(signature.sdkversion(), kVersionText);
  EXPECT_EQ(signature.device(), 2u);
  EXPECT_EQ(signature.mode(), 1u);
  EXPECT_EQ(signature.network(), 1u);
  // A login also tells the call layer the user's own number; `back` takes the latest recorded
  // call.
  EXPECT_EQ(callLayer_->calls().back(), "setSelfDisplayNumber(1001)");

  // Mode 2 from here on, because the first login is still unanswered and another one in mode 1
  // would be refused as pending.
  ASSERT_EQ(login(3, "password", "", /*mode=*/2, /*network=*/0), 0);
  UserAuthInner password = bodyOf<UserAuthInner>(sent(2));
  EXPECT_EQ(password.authtype(), 3u);
  EXPECT_EQ(password.pwd(), "password");
  EXPECT_FALSE(password.has_timestamp());
  EXPECT_FALSE(password.has_sig());
  EXPECT_EQ(password.network(), 6u);  // no network travels as "other"

  // With type 4 the token argument carries the caller's finished signature, which must arrive
  // unhashed together with the caller's own timestamp, under type 1.
  ASSERT_EQ(login(4, "CALLER-SIG", "20200101000000", /*mode=*/2), 0);
  UserAuthInner own = bodyOf<UserAuthInner>(sent(3));
  EXPECT_EQ(own.authtype(), 1u);
  EXPECT_EQ(own.timestamp(), "20200101000000");
  EXPECT_EQ(own.sig(), "CALLER-SIG");
}

TEST_F(SessionRequestsTest, ARequestLargerThanTheLinksFrameIsRefusedBeforeSending) {
  std::mt19937 random(7);  // bytes that do not compress
  // One and a half frames of text drawn from 90 symbols. Each symbol holds about 6.5 bits, so even
  // ideal compression leaves roughly 81 percent, or 1.2 frames, still too large. The symbols start
  // at '!', so no zero byte cuts `c_str()` short, and the fixed seed gives the same text on each
  // run.
  std::string text(kMaxFrameBody + kMaxFrameBody / 2, '\0');
  for (char& c : text) c = static_cast<char>('!' + random() % 90);
  unsigned int clientNo = 0;
  EXPECT_EQ(requests_->AsyncSendMessage(&clientNo, 1, text.c_str(), "1002", nullptr, nullptr),
            kErrServiceManageRequestTooLarge);
  int pending = 0;
  // The refusal must leave no trace: nothing pending for this message type, no send attempt and no
  // closed connection.
  core_->serviceManage().CountTimeOutCheckByType(kMsgTypeSendMsg, &pending);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(transport_.sendAttempts(), 0u);
  EXPECT_EQ(transport_.closeAllCount(), 0);

  text.resize(1000);  // the link stays usable for the next request
  EXPECT_EQ(requests_->AsyncSendMessage(&clientNo, 1, text.c_str(), "1002", nullptr, nullptr), 0);
  EXPECT_TRUE(transport_.awaitSendAttempts(1));
}

TEST_F(SessionRequestsTest, RefusesIncompleteLogins) {
  unsigned int clientNo = 0;
  struct Case {
    const char* what;
    const char *user, *token, *app, *imei, *timestamp;
    uint32_t authType;
    int code;
  };
  // With the one-letter user the joined signature text is 130 + 1 + 14 + 127 = 272 characters,
  // above the limit of 255. Both strings must outlive `cases`, which keeps bare pointers into
  // them.
  const std::string longToken(127, 't');
  const std::string longApp(130, 'a');
  const Case cases[] = {
      {"no user", nullptr, "t", "a", "i", "", 1, kErrServiceManageInvalidArgument},
      {"empty token", "u", "", "a", "i", "", 1, kErrServiceManageInvalidArgument},
      {"no application", "u", "t", nullptr, "i", "", 1, kErrServiceManageInvalidArgument},
      {"empty device id", "u", "t", "a", "", "", 1, kErrServiceManageInvalidArgument},
      {"own signature without timestamp", "u", "t", "a", "i", "", 4,
       kErrServiceManageInvalidArgument},
      {"signature input too long", "u", longToken.c_str(), longApp.c_str(), "i", "", 1,
       kErrServiceManageLoginSig},
  };
  // The client number is shared by all cases and stays 0 throughout, which shows that a refusal
  // comes before a number is taken. An empty timestamp is refused for type 4 alone; type 1 makes
  // its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(requests_->Asynlogin(&clientNo, c.user, c.token, c.app, c.authType, 2, true, c.imei,
                                   1, 1, c.timestamp),
              c.code);
    EXPECT_EQ(clientNo, 0u);
  }
  EXPECT_EQ(transport_.sendAttempts(), 0u);
}

TEST_F(SessionRequestsTest, SecondFirstLoginWaitsForThePendingOne) {
  ASSERT_EQ(login(1, "token"), 0);
  // Waiting for the send matters: the second login has to meet one that is already out. Mode then
  // decides, as the same login in mode 2 passes.
  sent(1);  // now pending
  EXPECT_EQ(login(1, "token"), kErrServiceManageLoginPending);
  EXPECT_EQ(login(1, "token", "", /*mode=*/2), 0);
}

TEST_F(SessionRequestsTest, ReloginUsesTheTokenOrTheSavedLogin) {
  ASSERT_EQ(login(4, "CALLER-SIG", "20200101000000"), 0);
  sent(1);
  // A non-zero number is kept as given, so the relogin can travel under the caller's 77; 0 asks
  // for a new one.
  unsigned int clientNo = 77;
  ASSERT_EQ(requests_->AsynRelogin(&clientNo, 0), 0);
  EXPECT_EQ(clientNo, 77u);
  const MsgLiteInner saved = sent(2);
  EXPECT_EQ(saved.protoclientno(), 77u);
  EXPECT_FALSE(saved.has_prototoken());
  const UserAuthInner fromSaved = bodyOf<UserAuthInner>(saved);
  EXPECT_EQ(fromSaved.authtype(), 1u);
  EXPECT_EQ(fromSaved.timestamp(), "20200101000000");  // old, and unchanged
  EXPECT_EQ(fromSaved.sig(), "CALLER-SIG");
  EXPECT_EQ(fromSaved.username(), "1001");
  EXPECT_EQ(fromSaved.network(), 6u);

  // With a token set, the same call switches form: the token goes into the envelope and the body
  // shrinks to type 2 and the network. Comparing serialised bytes proves that no saved field
  // slipped in.
  core_->serviceManage().setSimplyLoginToken("link-token");
  clientNo = 0;
  ASSERT_EQ(requests_->AsynRelogin(&clientNo, 2), 0);
  const MsgLiteInner withToken = sent(3);
  EXPECT_EQ(withToken.prototoken(), "link-token");
  UserAuthInner expected;
  expected.set_authtype(2);
  expected.set_network(2);
  EXPECT_EQ(bodyOf<UserAuthInner>(withToken).SerializeAsString(), expected.SerializeAsString());
}

TEST_F(SessionRequestsTest, LoginReloginAndConfirmationGoAheadOfWaitingRequests) {
  // Holding the first send keeps the later requests in the queue, where their placement can show.
  // Without the wait below, request 1 might still be queued and be overtaken too.
  transport_.holdSends();
  unsigned int clientNo = 0;
  ASSERT_EQ(requests_->AsynGetPersonInfo(&clientNo, "a"), 0);  // 1, in flight
  ASSERT_TRUE(transport_.awaitSendAttempts(1));
  // Assignment yields the variable itself, so `&(clientNo = 0)` resets the number and passes its
  // address in one step, making the builder assign a new one.
  ASSERT_EQ(requests_->AsyncSendMessage(&(clientNo = 0), 1, "x", "b", "", nullptr), 0);  // 2
  ASSERT_EQ(requests_->AsynConfirmPushMessageVer(&(clientNo = 0), 0), 0);       // 3
  ASSERT_EQ(login(1, "token"), 0);                                              // 4
  transport_.releaseSends();
  sent(4);  // the last send is recorded once every earlier one is
  std::vector<uint32_t> types;
  for (size_t n = 1; n <= 4; ++n) types.push_back(sent(n).prototype());
  // Front placement is last in, first out. After request 1 leaves, the queue grows as 2, then 3 2,
  // then 4 3 2, so the sends run 1, 4, 3, 2.
  EXPECT_EQ(types, (std::vector<uint32_t>{kMsgTypeQueryPersonInfo, kMsgTypeUserAuth,
                                          kMsgTypeConfirmMsg, kMsgTypeSendMsg}));
  // A confirmation of version 0 still carries the field.
  EXPECT_EQ(sent(3).protodata(), std::string("\x02\x08\x00", 3));
}

TEST_F(SessionRequestsTest, TextsAboveTwoHundredBytesTravelCompressed) {
  unsigned int clientNo = 0;
  // The two sides of the threshold: 200 bytes travel as they are, 201 are compressed.
  const std::string exact(200, 'a'), longer(201, 'b');
  ASSERT_EQ(requests_->AsyncSendMessage(&clientNo, 1, exact.c_str(), "1002", nullptr, nullptr), 0);
  EXPECT_EQ(clientNo, 1u);
  const SendMsgInner plain = bodyOf<SendMsgInner>(sent(1));
  EXPECT_EQ(plain.msgcontent(), exact);
  EXPECT_FALSE(plain.has_msgcompresslen());
  EXPECT_FALSE(plain.has_msgtype());  // text goes without a kind
  EXPECT_FALSE(plain.has_msgdomain());
  EXPECT_FALSE(plain.has_msgid()) << "no id given, none sent";
  EXPECT_EQ(plain.msgreceiver(), "1002");

  clientNo = 0;
  ASSERT_EQ(requests_->AsyncSendMessage(&clientNo, 2, longer.c_str(), "1002", "data", "id-7"), 0);
  const SendMsgInner packed = bodyOf<SendMsgInner>(sent(2));
  // The field carries the length before compression, 201, which the receiver needs for inflating,
  // not the size of the packed bytes.
  EXPECT_EQ(packed.msgcompresslen(), 201u);
  EXPECT_EQ(InflateMessageContent(packed.msgcontent(), 201).text, longer);
  EXPECT_EQ(packed.msgtype(), 2u);
  EXPECT_EQ(packed.msgdomain(), "data");
  EXPECT_FALSE(packed.has_msgsender());
  EXPECT_EQ(packed.msgid(), "id-7");

  EXPECT_EQ(requests_->AsyncSendMessage(&(clientNo = 0), 1, "x", "", nullptr, nullptr),
            kErrServiceManageInvalidArgument);
  EXPECT_EQ(clientNo, 0u);
}

TEST_F(SessionRequestsTest, MessageAndDeskBodiesAreEncipheredWhenEncryptionIsOn) {
  core_->m_bEncrypt = true;
  unsigned int clientNo = 0;
  ASSERT_EQ(requests_->AsyncSendMessage(&clientNo, 1, "hello", "1002", nullptr, nullptr), 0);
  const MsgLiteInner message = sent(1);
  EXPECT_NE(message.protoencrypt(), 0u);
  // The non-zero mark and a length in whole multiples of 8 show an enciphered body; the next check
  // deciphers it to prove that the text survives.
  EXPECT_EQ(message.protodata().size() % 8, 0u);
  EXPECT_EQ(bodyOf<SendMsgInner>(message).msgcontent(), "hello");

  ASSERT_EQ(requests_->AsynSendMcmMessage(&(clientNo = 0), 3, "desk", "question"), 0);
  const MsgLiteInner desk = sent(2);
  EXPECT_NE(desk.protoencrypt(), 0u);
  const MCMDataInner body = bodyOf<MCMDataInner>(desk);
  ASSERT_EQ(body.msgdata_size(), 1);
  EXPECT_EQ(body.msgdata(0).msgtype(), 1u);
  EXPECT_EQ(body.msgdata(0).msgcontent(), "question");
  EXPECT_EQ(body.osunityaccount(), "desk");

  // Only those two kinds: a sync request stays plain.
  ASSERT_EQ(requests_->AsynSyncMessage(&(clientNo = 0), "1,2"), 0);
  EXPECT_FALSE(sent(3).has_protoencrypt());
}

TEST_F(SessionRequestsTest, DeskRequestsByEvent) {
  unsigned int clientNo = 0;
  // Event 1 drops the content, event 3 requires it and event 2 accepts none. The account is needed
  // even where content is not, and an event such as 6 is refused outright.
  ASSERT_EQ(requests_->AsynSendMcmMessage(&clientNo, 1, "desk", "ignored"), 0);
  const MCMDataInner start = bodyOf<MCMDataInner>(sent(1));
  EXPECT_EQ(start.mcmevent(), 1u);
  EXPECT_EQ(start.msgdata_size(), 0);
  EXPECT_EQ(requests_->AsynSendMcmMessage(&(clientNo = 0), 3, "desk", ""),
            kErrServiceManageInvalidArgument);
  EXPECT_EQ(requests_->AsynSendMcmMessage(&clientNo, 6, "desk", "x"),
            kErrServiceManageInvalidArgument);
  EXPECT_EQ(requests_->AsynSendMcmMessage(&clientNo, 2, "", nullptr),
            kErrServiceManageInvalidArgument);
  ASSERT_EQ(requests_->AsynSendMcmMessage(&(clientNo = 9), 2, "desk", nullptr), 0);
  EXPECT_EQ(sent(2).protoclientno(), 9u);
}

TEST_F(SessionRequestsTest, UserStateQueriesAreSpacedThreeSeconds) {
  unsigned int clientNo = 0;
  // A refused argument does not start the spacing, since the valid query right after it goes out.
  EXPECT_EQ(requests_->AsynGetUserState(&clientNo, ""), kErrServiceManageInvalidArgument);
  EXPECT_EQ(requests_->AsynGetUserState(&clientNo, "abc"), 0);
  // The bytes are a length prefix of 5, the tag of field 1 as a length-delimited value, and the
  // text length 3. The literal is split because a, b and c are hex digits and would otherwise be
  // read as part of the escape `\x03`.
  EXPECT_EQ(sent(1).protodata(), std::string("\x05\x0A\x03"
                                             "abc"));
  clock_.advance(std::chrono::seconds(2));
  EXPECT_EQ(requests_->AsynGetUserState(&(clientNo = 0), "abc"), kErrServiceManageUserStateTooSoon);
  EXPECT_EQ(clientNo, 0u);
  // A wall clock set forward or back changes nothing: only time passing counts.
  clock_.stepWallClock(std::chrono::minutes(1));
  EXPECT_EQ(requests_->AsynGetUserState(&clientNo, "abc"), kErrServiceManageUserStateTooSoon);
  // The wall clock now stands one minute behind where it would be, while elapsed time is still 2
  // seconds; one more reaches exactly 3, which is enough.
  clock_.stepWallClock(-std::chrono::minutes(2));
  clock_.advance(std::chrono::seconds(1));  // 3 s after the first, the refusal not counting
  EXPECT_EQ(requests_->AsynGetUserState(&clientNo, "abc"), 0);
}

TEST_F(SessionRequestsTest, RequestsWithOptionalFieldsSendOnlyWhatWasGiven) {
  // The device report takes its device id and device type from the saved login, so one has to go
  // first. It is also envelope 1, which makes the report number 2.
  ASSERT_EQ(login(1, "token"), 0);
  unsigned int clientNo = 0;
  EXPECT_EQ(requests_->AsynReportDeviceDetail(&clientNo, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, -1, -1),
            kErrServiceManageInvalidArgument);
  // For coordinates -1 means not given, so a latitude alone is enough to send, and the longitude
  // must be absent from the bytes.
  ASSERT_EQ(requests_->AsynReportDeviceDetail(&clientNo, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, 39904, -1),
            0);
  DeviceDetailInner onlyLatitude;
  onlyLatitude.set_imei("IMEI0001");
  onlyLatitude.set_devicetype(2);
  onlyLatitude.set_latitude(39904);
  EXPECT_EQ(bodyOf<DeviceDetailInner>(sent(2)).SerializeAsString(),
            onlyLatitude.SerializeAsString());

  EXPECT_EQ(requests_->AsynSetPersonInfo(&(clientNo = 0), nullptr, -1, nullptr, nullptr),
            kErrServiceManageInvalidArgument);
  // Sex 0 is a real value and must be sent; -1 is the one that means not given.
  ASSERT_EQ(requests_->AsynSetPersonInfo(&clientNo, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(bodyOf<PersonInfoInner>(sent(3)).has_sex());

  EXPECT_EQ(requests_->AsynDeleteReadMessage(&(clientNo = 0), "", ""),
            kErrServiceManageInvalidArgument);
  // Either the version or the message id is enough. The empty version is left out of the body, not
  // sent as an empty text.
  ASSERT_EQ(requests_->AsynDeleteReadMessage(&clientNo, "", "server-id"), 0);
  const DeleteReadMsgInner deletion = bodyOf<DeleteReadMsgInner>(sent(4));
  EXPECT_FALSE(deletion.has_version());
  EXPECT_EQ(deletion.msgid(), "server-id");

  // The call id is purely optional here: null is accepted and the field stays absent.
  ASSERT_EQ(requests_->AsynQueryOfflineCall(&(clientNo = 0), nullptr), 0);
  EXPECT_FALSE(bodyOf<QueryOfflineCall>(sent(5)).has_callid());

  EXPECT_EQ(requests_->AsynMakeCallback(&(clientNo = 0), "a", "", "", ""),
            kErrServiceManageInvalidArgument);
  // Both parties are required, but the display texts are not. One is empty and the other null, and
  // the byte comparison shows that neither is sent.
  ASSERT_EQ(requests_->AsynMakeCallback(&clientNo, "a", "b", "", nullptr), 0);
  CallBackActionInner callback;
  callback.set_caller("a");
  callback.set_called("b");
  EXPECT_EQ(bodyOf<CallBackActionInner>(sent(6)).SerializeAsString(), callback.SerializeAsString());
  EXPECT_EQ(sent(6).prototype(), kMsgTypeCallBackAction);
}

}  // namespace
