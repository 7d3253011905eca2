/*
 * Drives a real ECserviceManage against a fake owner, a recording transport, a recording call
 * layer and a manual clock. Requests enter through PutReqMessage or PutReqMessageFront and server
 * frames through OnTcpMessageReceived; results come out at the answer handlers, at core slot 0 or
 * at the call layer. Results can arrive on the manager's own threads, so a test waits for a count
 * or a named call before it compares what was recorded. sendPending returns once the transport
 * took the frame, so that the answer, time-out or login that follows meets a request already sent.
 */
#include "servicecore/source/ECserviceManage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/RequestRateLimit.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"
#include "servicecore/source/call/CallLayer.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "servicecore/source/testsupport/RecordingCallLayer.h"
#include "servicecore/source/testsupport/RecordingCoreTransport.h"

// Covers: client numbers, queue order with front-of-queue requests, the login's in-progress
// answer and cancellation, the 60 s time-out, the rate limit's 302nd request, send failures,
// the checks of received answers (unsolicited, 100, 202, type mismatch, connector errors,
// reconnect requests), pushed call events, and a stop that late frames cannot undo.
// The exact time-out and rate-limit edges are PendingRequests' and RequestRateLimit's tests.

namespace {

using namespace std::chrono_literals;

// One answer a handler or core slot 0 received: type, client number, code.
using Answer = std::tuple<uint32_t, uint32_t, int>;

// Handlers add from whichever thread the manager calls them on while the test thread waits, so
// each access takes the lock.
class AnswerLog {
 public:
  void add(const Answer& answer) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_.push_back(answer);
    changed_.notify_all();
  }
  bool awaitCount(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    // The 20 s are real time, not the manual clock's: they only bound a failing test, which then
    // gets false. The count is a minimum, so a test that forbids extra answers must compare the
    // list afterwards.
    return changed_.wait_for(hold, 20s, [&] { return answers_.size() >= count; });
  }
  std::vector<Answer> answers() {
    std::lock_guard<std::mutex> hold(lock_);
    return answers_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

// recordSlotZero is a plain function with no place for a fixture pointer, so it finds the running
// test's log through this global.
AnswerLog* g_slotZero = nullptr;

void recordSlotZero(SerphoneCore*, unsigned int clientNo, int reason, int, const char*) {
  // Slot 0 gets no message type; 0 stands in its place, so an error 550003 for request 12 is
  // logged as {0, 12, 550003}.
  g_slotZero->add({0, clientNo, reason});
}

// Plays the core for the manager: it counts the keep-alives and relogins asked for and offers a
// callback table and a call layer that record.
class FakeOwner final : public ServiceManageOwner {
 public:
  FakeOwner() { table_.onConnect = recordSlotZero; }

  int serphone_core_keep_alive(int type) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Only type 0 counts as an immediate link test. Other types still wake the waiter, which
    // checks its count again and goes on waiting.
    if (type == 0) ++immediateKeepAlives_;
    changed_.notify_all();
    return 60;
  }
  int serphone_core_reinit_network(int64_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++relogins_;
    return 0;
  }
  // No login is ever held back here, so a queued login reaches the transport like any other
  // request.
  bool loginGoesOut(uint32_t) override { return true; }
  SerphoneCore* core() override { return nullptr; }
  const SerphoneCoreCallbacks* callbacks() override { return &table_; }
  CallLayer* callLayer() override { return &callLayer_; }

  bool awaitImmediateKeepAlives(int count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, 20s, [&] { return immediateKeepAlives_ >= count; });
  }
  int relogins() {
    std::lock_guard<std::mutex> hold(lock_);
    return relogins_;
  }

  RecordingCallLayer callLayer_;

 private:
  // Value-initialised, so that each slot but onConnect, set in the constructor, is null.
  SerphoneCoreCallbacks table_{};
  std::mutex lock_;
  std::condition_variable changed_;
  int immediateKeepAlives_ = 0;
  int relogins_ = 0;
};

// Builds a frame as the server or a client would send it. Without a client number the field is
// left out altogether, which marks a pushed event; a client number of 0 is written and makes the
// frame an answer.
std::string envelopeBytes(uint32_t type, std::optional<uint32_t> clientNo, int code) {
  MsgLiteInner envelope;
  envelope.set_prototype(type);
  if (clientNo) envelope.set_protoclientno(*clientNo);
  envelope.set_protoerrorcode(static_cast<uint32_t>(code));
  ProtoBuffer buffer;
  EXPECT_EQ(SerializeToProtoBuffer(&buffer, &envelope), 0);
  // The frame is binary and may hold zero bytes, so the string is built from the explicit length.
  return std::string(reinterpret_cast<const char*>(buffer.data.get()),
                     static_cast<size_t>(buffer.length));
}

// Builds a queued request whose type and client number stand both in the record and in its
// serialized frame; the two must agree, as the tests read the number back from the sent frame. The
// call id travels in the record's file field and comes back in PostCallMsg.
ReqMessage request(uint32_t type, uint32_t clientNo, const std::string& callid = "") {
  ReqMessage record;
  const std::string bytes = envelopeBytes(type, clientNo, 0);
  record.SetData(bytes.data(), static_cast<int>(bytes.size()));
  record.prototype = type;
  record.protoclientno = static_cast<int>(clientNo);
  if (!callid.empty()) record.SetFile(callid.data(), static_cast<int>(callid.size()));
  return record;
}

// Reads the client number out of a sent frame, which shows the order in which requests really
// left.
uint32_t clientNoOf(const std::string& frame) {
  MsgLiteInner envelope;
  EXPECT_EQ(ParseFromProtoBuffer(nullptr, &envelope, frame.data(), static_cast<int>(frame.size())),
            0);
  return envelope.protoclientno();
}

// Gives each test a fresh manager wired to the fakes. The fakes are declared before manager_
// because it works with them for as long as it lives.
class ECserviceManageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_slotZero = &slotZero_;
    manager_ = std::make_unique<ECserviceManage>(owner_, clock_, clock_, transport_);
    for (uint32_t type :
         {kMsgTypeUserAuth, kMsgTypePersonInfo, kMsgTypeQueryPersonInfo, kMsgTypeSendMsg}) {
      // Call events and kMsgTypeConfirmMsg get no handler on purpose: the former are expected at
      // the call layer, the latter lets tests see what happens to a type that nobody handles.
      manager_->handlers().setAnswerHandler(
          type, [this](ECserviceManage&, const MsgLiteInner& envelope) {
            answers_.add({envelope.prototype(), envelope.protoclientno(),
                          static_cast<int>(envelope.protoerrorcode())});
            return 0;
          });
    }
  }
  void TearDown() override {
    // The manager goes first, since recordSlotZero would follow a null g_slotZero if a callback
    // came after the next line.
    manager_.reset();
    g_slotZero = nullptr;
  }

  void receive(uint32_t type, std::optional<uint32_t> clientNo, int code) {
    const std::string frame = envelopeBytes(type, clientNo, code);
    manager_->OnTcpMessageReceived(reinterpret_cast<const uint8_t*>(frame.data()),
                                   static_cast<int>(frame.size()), "127.0.0.1", 1);
  }

  // Sends one request and waits until the transport took it.
  void sendPending(uint32_t type, uint32_t clientNo, const std::string& callid = "") {
    // The count is taken before the request is queued; taken afterwards, it could already include
    // this send and the wait would then last for one that never comes.
    const size_t before = transport_.sendAttempts();
    manager_->PutReqMessage(request(type, clientNo, callid));
    ASSERT_TRUE(transport_.awaitSendAttempts(before + 1));
  }

  ManualCoreClock clock_;
  RecordingCoreTransport transport_;
  FakeOwner owner_;
  AnswerLog answers_;
  AnswerLog slotZero_;
  std::unique_ptr<ECserviceManage> manager_;
};

TEST_F(ECserviceManageTest, ClientNumbersStartAtOneAndNeverIssueZero) {
  EXPECT_EQ(manager_->NewProtoClientNo(), 1u);
  EXPECT_EQ(manager_->NewProtoClientNo(), 2u);
  // Two numbers before the wrap: the next is 0xFFFFFFFF, and the one after skips 0 and is 1.
  manager_->setClientNoForTest(0xFFFFFFFEu);
  EXPECT_EQ(manager_->NewProtoClientNo(), 0xFFFFFFFFu);
  EXPECT_EQ(manager_->NewProtoClientNo(), 1u);
}

TEST_F(ECserviceManageTest, FrontOfQueueRequestsOvertakeWaitingOnes) {
  // While sends are held, request 1 occupies the transport and the others pile up. The queue grows
  // to 2, 3; then 4 goes in front, then 5 in front of that, giving 5, 4, 2, 3 behind request 1.
  transport_.holdSends();
  manager_->PutReqMessage(request(kMsgTypeQueryPersonInfo, 1));
  ASSERT_TRUE(transport_.awaitSendAttempts(1));  // the first is in flight
  manager_->PutReqMessage(request(kMsgTypeQueryPersonInfo, 2));
  manager_->PutReqMessage(request(kMsgTypeSendMsg, 3));
  manager_->PutReqMessageFront(request(kMsgTypeConfirmMsg, 4));
  manager_->PutReqMessageFront(request(kMsgTypeUserAuth, 5));
  transport_.releaseSends();
  ASSERT_TRUE(transport_.awaitSendAttempts(5));

  std::vector<uint32_t> order;
  std::vector<int> modes;
  for (const auto& sent : transport_.sent()) {
    order.push_back(clientNoOf(sent.data));
    modes.push_back(sent.mode);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 5, 4, 2, 3}));
  // Only a login may open a new connection.
  EXPECT_EQ(modes, (std::vector<int>{-1, -2, -1, -1, -1}));
}

TEST_F(ECserviceManageTest, LoginAnswersInProgressThenCancelsEveryPendingRequest) {
  sendPending(kMsgTypeQueryPersonInfo, 1);
  sendPending(kMsgTypeCallEventData, 2, "call-7");
  sendPending(kMsgTypeUserAuth, 3);

  // Two handler answers are due: 100 for the login itself and the cancellation of request 1.
  // Request 2 is a call event, so its cancellation goes to the call layer under its call id, with
  // reason 32.
  ASSERT_TRUE(answers_.awaitCount(2));
  EXPECT_EQ(answers_.answers(),
            (std::vector<Answer>{{kMsgTypeUserAuth, 3, 100},
                                 {kMsgTypeQueryPersonInfo, 1, kErrServiceManageLoginCancelled}}));
  ASSERT_TRUE(owner_.callLayer_.awaitCall("PostCallMsg"));
  EXPECT_EQ(owner_.callLayer_.callsStartingWith("PostCallMsg"),
            (std::vector<std::string>{"PostCallMsg(call-7,32)"}));
  // Only the login itself is pending now.
  int logins = 0;
  // The return value counts all pending requests and the out parameter those of the given type.
  // Both being 1 shows that requests 1 and 2 are gone and the login is not.
  EXPECT_EQ(manager_->CountTimeOutCheckByType(kMsgTypeUserAuth, &logins), 1);
  EXPECT_EQ(logins, 1);
}

TEST_F(ECserviceManageTest, UnansweredRequestIsAnsweredWithTimeOutUnderItsClientNumber) {
  sendPending(kMsgTypeQueryPersonInfo, 5);
  sendPending(kMsgTypeCallEventData, 6, "call-6");
  // The clock moves only once the response thread sleeps on it, so that the advance surely wakes a
  // wait that has begun. 61 s is just past the 60 s limit.
  ASSERT_TRUE(clock_.awaitSleeping(WakeupPipe::kResponse));
  clock_.advance(61s);

  ASSERT_TRUE(answers_.awaitCount(1));
  EXPECT_EQ(answers_.answers()[0],
            (Answer{kMsgTypeQueryPersonInfo, 5, kErrServiceManageTimeOutResponse}));
  ASSERT_TRUE(owner_.callLayer_.awaitCall("PostCallMsg(call-6,33)"));
  // An unanswered request makes the core test the link at once.
  EXPECT_TRUE(owner_.awaitImmediateKeepAlives(1));
  // The time-out also removed the request, so number 5 is no longer known.
  EXPECT_EQ(manager_->GetTimeOutCheckType(5, nullptr), kErrServiceManageNoPending);
}

// The answer time-out and the rate limit's window count time passing: a wall clock set forward
// ends no wait early and opens no window, one set back holds neither.
TEST_F(ECserviceManageTest, TimeOutsAndTheRateLimitIgnoreTheWallClock) {
  sendPending(kMsgTypeQueryPersonInfo, 5);
  ASSERT_TRUE(clock_.awaitSleeping(WakeupPipe::kResponse));
  clock_.stepWallClock(61s);
  // The count is read before the wake. One more wait begun then proves that the thread has
  // finished a full check and gone back to sleep, so the empty answer list below is not merely
  // early.
  const int begun = clock_.waitsBegun(WakeupPipe::kResponse);
  clock_.wake(WakeupPipe::kResponse);  // the response thread checks its time-outs again
  ASSERT_TRUE(clock_.awaitWaitsBegun(WakeupPipe::kResponse, begun + 1));
  EXPECT_TRUE(answers_.answers().empty());
  EXPECT_EQ(manager_->GetTimeOutCheckType(5, nullptr), 0);
  // Takes back the 61 s and leaves the wall clock another 61 s behind its start; the 61 s that
  // then pass must still end the wait.
  clock_.stepWallClock(-122s);
  clock_.advance(61s);
  ASSERT_TRUE(answers_.awaitCount(1));
  EXPECT_EQ(answers_.answers()[0],
            (Answer{kMsgTypeQueryPersonInfo, 5, kErrServiceManageTimeOutResponse}));

  // The time-out's own link test is the window's first request.
  ASSERT_TRUE(owner_.awaitImmediateKeepAlives(1));
  // Read after the keep-alive was seen, so the link test already counts in the window and the loop
  // below fills exactly what is left of it.
  const size_t sent = transport_.sendAttempts();
  for (uint32_t clientNo = 10; clientNo < 10 + RequestRateLimit::kRequestsAfterOpening;
       ++clientNo) {
    manager_->PutReqMessage(request(kMsgTypeQueryPersonInfo, clientNo));
  }
  ASSERT_TRUE(transport_.awaitSendAttempts(sent + RequestRateLimit::kRequestsAfterOpening));
  // If the window followed the wall clock, this step would open a new one and request 400 would be
  // sent rather than refused.
  clock_.stepWallClock(61s);
  manager_->PutReqMessage(request(kMsgTypeQueryPersonInfo, 400));
  ASSERT_TRUE(answers_.awaitCount(2));
  EXPECT_EQ(answers_.answers()[1],
            (Answer{kMsgTypeQueryPersonInfo, 400, kErrServiceManageRateLimit}));
}

TEST_F(ECserviceManageTest, RefusesTheRequestAfterThreeHundredAndOneInAWindow) {
  // Requests 1 to 301 pass. Number 302 is refused through its handler, and 303, a call event,
  // through the call layer with reason 33, which shows both ways a refusal is told.
  for (uint32_t clientNo = 1; clientNo <= 303; ++clientNo) {
    manager_->PutReqMessage(clientNo == 303 ? request(kMsgTypeCallEventData, clientNo, "call-x")
                                            : request(kMsgTypeQueryPersonInfo, clientNo));
  }
  ASSERT_TRUE(answers_.awaitCount(1));
  EXPECT_EQ(answers_.answers()[0],
            (Answer{kMsgTypeQueryPersonInfo, 302, kErrServiceManageRateLimit}));
  ASSERT_TRUE(owner_.callLayer_.awaitCall("PostCallMsg(call-x,33)"));
  // Request 303 was the last queued, so once its refusal is seen the send count is final.
  EXPECT_EQ(transport_.sendAttempts(), 301u);
  EXPECT_EQ(clientNoOf(transport_.sent().back().data), 301u);
}

TEST_F(ECserviceManageTest, FailedSendsAreAnsweredAndLeaveNothingPending) {
  // A result of -1 is a failed send: it is not tried again, the request is answered at once and
  // the link is tested.
  transport_.scriptSendResults({-1});
  manager_->PutReqMessage(request(kMsgTypeSendMsg, 7));
  ASSERT_TRUE(answers_.awaitCount(1));
  EXPECT_EQ(answers_.answers()[0], (Answer{kMsgTypeSendMsg, 7, kErrServiceManageSendFailed}));
  EXPECT_TRUE(owner_.awaitImmediateKeepAlives(1));
  EXPECT_EQ(manager_->GetTimeOutCheckType(7, nullptr), kErrServiceManageNoPending);

  // A result of 1 means no ready connection and earns one more attempt. Two scripted results are
  // used up by request 8, which brings the attempts from 1 to 3 without closing a socket.
  transport_.scriptSendResults({1, 1});
  manager_->PutReqMessage(request(kMsgTypeSendMsg, 8));
  ASSERT_TRUE(answers_.awaitCount(2));
  EXPECT_EQ(answers_.answers()[1], (Answer{kMsgTypeSendMsg, 8, kErrServiceManageNotConnected}));
  EXPECT_EQ(transport_.sendAttempts(), 3u);
  EXPECT_EQ(transport_.closeAllCount(), 0);

  // A login that finds no ready connection closes every socket before its second attempt.
  transport_.scriptSendResults({1, 1});
  manager_->PutReqMessage(request(kMsgTypeUserAuth, 9));
  // Four answers in all: one each for requests 7 and 8, then two for the login, whose in-progress
  // answer comes before its sending is known to have failed.
  ASSERT_TRUE(answers_.awaitCount(4));
  EXPECT_EQ(answers_.answers()[2], (Answer{kMsgTypeUserAuth, 9, 100}));
  EXPECT_EQ(answers_.answers()[3], (Answer{kMsgTypeUserAuth, 9, kErrServiceManageNotConnected}));
  EXPECT_EQ(transport_.closeAllCount(), 1);
  EXPECT_EQ(transport_.sendAttempts(), 5u);
}

TEST_F(ECserviceManageTest, AnswersAreRoutedWhetherOrNotARequestIsPending) {
  sendPending(kMsgTypeQueryPersonInfo, 10);
  receive(kMsgTypeQueryPersonInfo, 10, 100);  // in progress: routed, stays pending
  receive(kMsgTypeQueryPersonInfo, 10, 202);  // connect acknowledgement: not routed
  receive(kMsgTypeQueryPersonInfo, 10, 200);
  receive(kMsgTypeQueryPersonInfo, 10, 200);  // nothing pending any more: routed as usual
  receive(kMsgTypeQueryPersonInfo, 0, 200);   // client number 0 is an answer, routed by type

  sendPending(kMsgTypePersonInfo, 11);
  // One frame yields two answers: the frame itself, routed by the type it carries, and a mismatch
  // error for request 11 under the type it was sent with, so that its caller is not left waiting.
  receive(kMsgTypeQueryPersonInfo, 11, 200);  // the wrong type for request 11
  ASSERT_TRUE(answers_.awaitCount(6));
  // The exact list also proves that the 202 frame was dropped, as it would stand between the first
  // two entries.
  EXPECT_EQ(answers_.answers(),
            (std::vector<Answer>{{kMsgTypeQueryPersonInfo, 10, 100},
                                 {kMsgTypeQueryPersonInfo, 10, 200},
                                 {kMsgTypeQueryPersonInfo, 10, 200},
                                 {kMsgTypeQueryPersonInfo, 0, 200},
                                 {kMsgTypeQueryPersonInfo, 11, 200},
                                 {kMsgTypePersonInfo, 11, kErrServiceManageTypeMismatch}}));
  EXPECT_EQ(manager_->GetTimeOutCheckType(11, nullptr), kErrServiceManageNoPending);
}

TEST_F(ECserviceManageTest, ALateAnswerAfterItsTimeOutIsRoutedOnce) {
  sendPending(kMsgTypeQueryPersonInfo, 5);
  ASSERT_TRUE(clock_.awaitSleeping(WakeupPipe::kResponse));
  clock_.advance(61s);
  ASSERT_TRUE(answers_.awaitCount(1));
  // The request is gone from the pending ones, yet the frame is still routed by its type; the
  // handler therefore has to cope with a second answer for number 5.
  receive(kMsgTypeQueryPersonInfo, 5, 200);
  ASSERT_TRUE(answers_.awaitCount(2));
  EXPECT_EQ(answers_.answers(),
            (std::vector<Answer>{{kMsgTypeQueryPersonInfo, 5, kErrServiceManageTimeOutResponse},
                                 {kMsgTypeQueryPersonInfo, 5, 200}}));

  // A connector error in an answer that nothing waits for still reaches slot 0.
  receive(kMsgTypeConfirmMsg, 0, 550007);
  ASSERT_TRUE(slotZero_.awaitCount(1));
  EXPECT_EQ(slotZero_.answers()[0], (Answer{0, 0, 550007}));
}

TEST_F(ECserviceManageTest, ConnectorErrorsAndReconnectRequestsReachTheCore) {
  sendPending(kMsgTypeConfirmMsg, 12);
  // With no handler for this type, slot 0 is the only place the connector error can show.
  receive(kMsgTypeConfirmMsg, 12, 550003);  // a type without a handler
  ASSERT_TRUE(slotZero_.awaitCount(1));
  EXPECT_EQ(slotZero_.answers()[0], (Answer{0, 12, 550003}));

  sendPending(kMsgTypeSendMsg, 13);
  receive(kMsgTypeSendMsg, 13, 580002);
  ASSERT_TRUE(answers_.awaitCount(1));
  EXPECT_EQ(answers_.answers()[0], (Answer{kMsgTypeSendMsg, 13, 580002}));
  // Read without a wait: the relogin has to be requested before the handler sees the answer.
  EXPECT_EQ(owner_.relogins(), 1);
}

TEST_F(ECserviceManageTest, PushedCallEventsGoStraightToTheCallLayer) {
  // No client number makes this a push, which bypasses the answer handlers.
  receive(kMsgTypeCallEventData, std::nullopt, 0);
  ASSERT_TRUE(owner_.callLayer_.awaitCall("TcpProtolBufEventReport"));

  // The first byte announces five bytes but two follow, so the frame cannot be parsed. It must be
  // dropped without disturbing the frames after it.
  const uint8_t garbage[] = {0x05, 0xFF, 0xFF};
  manager_->OnTcpMessageReceived(garbage, sizeof garbage, "127.0.0.1", 1);
  sendPending(kMsgTypeCallEventData, 14, "call-14");
  receive(kMsgTypeCallEventData, 14, 200);  // an answer takes the answer path
  sendPending(kMsgTypeSendMsg, 15);
  // Request 15 serves as a marker: its answer is handled after that of 14, so once it arrives the
  // checks below see the final state.
  receive(kMsgTypeSendMsg, 15, 200);
  ASSERT_TRUE(answers_.awaitCount(1));
  EXPECT_EQ(answers_.answers()[0], (Answer{kMsgTypeSendMsg, 15, 200}));
  EXPECT_EQ(manager_->GetTimeOutCheckType(14, nullptr), kErrServiceManageNoPending);
  // Still the one report from the push at the start; the answer to request 14 added none.
  EXPECT_EQ(owner_.callLayer_.callsStartingWith("TcpProtolBufEventReport").size(), 1u);
}

TEST_F(ECserviceManageTest, FramesAfterTheStopAreDroppedAndRestartNothing) {
  sendPending(kMsgTypeSendMsg, 16);
  EXPECT_EQ(manager_->StopProcessThreads(), 0);
  // The request was pending when the threads stopped, yet its answer is neither queued, as
  // GetResMessage shows, nor handed to a handler.
  receive(kMsgTypeSendMsg, 16, 200);
  ReqMessage record;
  EXPECT_EQ(manager_->GetResMessage(&record), kErrServiceManageQueueEmpty);
  // Stopping twice is allowed and gives the same result.
  EXPECT_EQ(manager_->StopProcessThreads(), 0);
  EXPECT_TRUE(answers_.answers().empty());
}

}  // namespace
