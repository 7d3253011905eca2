/*
 * Drives the message manager over the real core and a loopback connector that can be told to
 * misbehave: hold back pushes, forget versions, lose answers or drop the link. The delegate
 * records the version number found in each message id, and the tests compare that list with 1, 2,
 * 3 and so on, so a lost, doubled or swapped message fails the same comparison. The requests kept
 * by the server show the other side: which versions a sync asked for and which id a repeated text
 * carried. A second fixture puts the core on a manual clock, so that half a minute of silence
 * passes at once.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageManager.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/DeleteReadMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SendMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsg.pb.h"
#include "servicecore/source/testsupport/ManualClockLink.h"
#include "testing/connector/LoopbackConnector.h"
#include "testing/connector/WireClient.h"
#include "tests/engineclient/EngineClientEndToEnd.h"

// The message manager and the receive path against the real core and the loopback connector:
// a text both ways, pushes out of order, offline messages, a version the server no longer keeps,
// a thousand messages through dropped links and a restart, deletion and the desk.

namespace {

using testbed::ConnectorServer;
using testbed::WireClient;

// Records the messages that reach the delegate (main thread) as "on...: <version>".
class MessageDelegate : public ECDeviceDelegate {
 public:
  void onReceiveMessage(const std::shared_ptr<ECMessage>& message) override {
    record("live", message);
  }
  void onReceiveOfflineMessage(const std::shared_ptr<ECMessage>& message) override {
    record("offline", message);
  }
  // Arrives on the parse queue and not on the main thread, hence the lock, which the other
  // callbacks do without.
  void onOfflineMessageCount(uint64_t count) override {
    std::lock_guard<std::mutex> hold(lock_);
    counts.push_back(count);
  }
  void onReceiveOfflineCompletion(bool) override { ++completions; }
  void onLogInfo(const std::string& line) override { logs.push_back(line); }
  // Notes how many messages had been delivered at this login. When the long test fails, its
  // print-out shows from these lines how far delivery had come at each reconnection.
  void onConnected(const ECError& error) override {
    logs.push_back("onConnected " + std::to_string(error.errorCode) + " delivered " +
                   std::to_string(versions.size()));
  }

  // Takes the version from behind the first '|' of the message id: an id ending in "|17" gives 17.
  // Without a '|', npos + 1 wraps to 0 and the whole id is parsed. The three lists grow together,
  // so one index means the same message in each of them.
  void record(const char* how, const std::shared_ptr<ECMessage>& message) {
    if (std::this_thread::get_id() != mainThread) offMainThread = true;
    messages.push_back(message);
    const std::string& id = message->messageId;
    versions.push_back(std::strtoull(id.substr(id.find('|') + 1).c_str(), nullptr, 10));
    kinds.push_back(how);
  }
  std::vector<uint64_t> offlineCounts() {
    std::lock_guard<std::mutex> hold(lock_);
    return counts;
  }

  // Taken at construction, so the delegate has to be created on the main thread for the check in
  // record() to mean anything.
  const std::thread::id mainThread = std::this_thread::get_id();
  // Main thread.
  std::vector<std::shared_ptr<ECMessage>> messages;
  std::vector<uint64_t> versions;
  std::vector<std::string> kinds;
  int completions = 0;
  bool offMainThread = false;
  std::vector<std::string> logs;

 private:
  std::mutex lock_;
  std::vector<uint64_t> counts;  // Guarded by lock_ (parse queue).
};

// The expected list for a gapless delivery: oneTo(3) is 1, 2, 3, and 0 gives an empty list.
std::vector<uint64_t> oneTo(uint64_t last) {
  std::vector<uint64_t> versions;
  for (uint64_t version = 1; version <= last; ++version) versions.push_back(version);
  return versions;
}

// The version is chosen by the test and not assigned by a sending client, which lets a test place
// a hole exactly where it wants one.
PushMsgInner textFromPeer(uint64_t version) {
  PushMsgInner message;
  message.set_version(version);
  message.set_msgtype(1);
  message.set_msgsender("1002");
  message.set_msgreceiver("1001");
  message.set_msgcontent("message " + std::to_string(version));
  return message;
}

// The versions a sync request asked for.
std::vector<uint64_t> askedVersions(const ConnectorServer::Received& request) {
  SyncMsgInner sync;
  std::vector<uint64_t> versions;
  // A body that cannot be parsed gives an empty list, which then fails the comparisons with
  // expected versions.
  if (!WireClient::parseLengthDelimited(request.body, &sync)) return versions;
  const std::string& text = sync.version();
  // With "11,12,13" the commas are found at 2 and 5. The last search finds none and min() cuts it
  // to the length 8, so "13" is still read; at then becomes 9 and ends the loop. An empty text
  // never enters it.
  for (size_t at = 0; at < text.size();) {
    const size_t comma = std::min(text.find(',', at), text.size());
    versions.push_back(std::strtoull(text.substr(at, comma - at).c_str(), nullptr, 10));
    at = comma + 1;
  }
  return versions;
}

class ECMessageManagerEndToEnd : public EngineClientEndToEnd {
 protected:
  void SetUp() override {
    EngineClientEndToEnd::SetUp();
    device_->setDelegate(delegate_);
    manager_ = device_->messageManager;
  }

  // Waits until the delegate holds `count` messages.
  bool awaitMessages(size_t count, std::chrono::milliseconds guard = kGuard) {
    // Stops at count or more, so a surplus message does not show here. The tests that care compare
    // the whole list afterwards.
    return pumpUntil([&] { return delegate_->versions.size() >= count; }, guard);
  }

  std::shared_ptr<MessageDelegate> delegate_ = std::make_shared<MessageDelegate>();
  // Belongs to the device of the set-up. After a restart the test works through the new device_
  // and leaves this one alone.
  std::shared_ptr<ECMessageManager> manager_;
};

TEST_F(ECMessageManagerEndToEnd, ATextGoesBothWays) {
  ASSERT_EQ(login("1001"), 200);
  WireClient peer(server_.port());
  ASSERT_TRUE(peer.login(kAppKey, kAppToken, "1002"));

  auto message =
      std::make_shared<ECMessage>("1002", std::make_shared<ECTextMessageBody>("Hello 1002"));
  int64_t code = -1;
  std::shared_ptr<ECMessage> completed;
  const std::string id = manager_->sendMessage(
      message, {}, [&](const ECError& error, const std::shared_ptr<ECMessage>& sent) {
        code = error.errorCode;
        completed = sent;
      });
  // The second half of the expected value is cut from id itself, so what is really checked is that
  // the part before the first '|' is the device's linkerid.
  EXPECT_EQ(id, device_->linkerid + "|" + id.substr(id.find('|') + 1));
  ASSERT_TRUE(pumpUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 200);
  // The same object comes back, so the state read from message is the one the manager has updated.
  EXPECT_EQ(completed, message);
  EXPECT_EQ(message->messageState, kECMessageStateSendSuccess);
  std::optional<MsgLiteInner> push = peer.pushOf(kMsgTypePushMsg);
  ASSERT_TRUE(push);
  PushMsgInner received;
  ASSERT_TRUE(WireClient::parseBody(*push, &received));
  EXPECT_EQ(received.msgcontent(), "Hello 1002");
  EXPECT_EQ(received.msgsender(), "1001");

  ASSERT_TRUE(peer.sendText("1001", "Hello 1001"));
  ASSERT_TRUE(awaitMessages(1));
  const std::shared_ptr<ECMessage> got = delegate_->messages.front();
  EXPECT_FALSE(delegate_->offMainThread);
  EXPECT_EQ(delegate_->kinds.front(), "live");
  EXPECT_EQ(got->from, "1002");
  EXPECT_EQ(static_cast<ECTextMessageBody&>(*got->messageBody).text, "Hello 1001");
  // The id of a received message is made of the creation date and the version as the server stored
  // them, not of anything the sender chose.
  const PushMsgInner stored = server_.storedMessages("1001").back();
  EXPECT_EQ(got->messageId, stored.msgdatecreated() + "|" + std::to_string(stored.version()));
}

TEST_F(ECMessageManagerEndToEnd, AResendOfATextWhoseAnswerWasLostReachesThePeerOnce) {
  ASSERT_EQ(login("1001"), 200);
  // The first send reaches the server, but its answer never comes back: the program ended
  // right after sending.
  server_.setLoseAnswers([sends = 0](const ConnectorServer::Received& request) mutable {
    // The counter moves only for send requests, because && stops at other types. The first send
    // sees 0 and loses its answer; the second sees 1 and is answered.
    return request.envelope.prototype() == kMsgTypeSendMsg && sends++ == 0;
  });
  auto sendAndWait = [&](const std::shared_ptr<ECMessage>& message) {
    int64_t code = -1;
    manager_->sendMessage(message, {},
                          [&code](const ECError& error, const std::shared_ptr<ECMessage>&) {
                            code = error.errorCode;
                          });
    EXPECT_TRUE(pumpUntil([&] { return code != -1; }));
    return code;
  };
  auto message =
      std::make_shared<ECMessage>("1002", std::make_shared<ECTextMessageBody>("Are you there?"));
  // The completion captures nothing, so it may run at whatever later time without touching a
  // variable that is gone.
  manager_->sendMessage(message, {}, [](const ECError&, const std::shared_ptr<ECMessage>&) {});
  ASSERT_TRUE(server_.waitFor([&] { return server_.storedMessages("1002").size() == 1; }));
  // The server has the text but the client has heard nothing, so the message must still count as
  // being sent.
  EXPECT_EQ(message->messageState, kECMessageStateSending);

  // Sent again, it is answered as sent and not passed on a second time.
  EXPECT_EQ(sendAndWait(message), 200);
  EXPECT_EQ(message->messageState, kECMessageStateSendSuccess);
  EXPECT_EQ(server_.storedMessages("1002").size(), 1u);
  const std::vector<ConnectorServer::Received> requests = server_.requests(kMsgTypeSendMsg);
  // Two requests on the wire but one stored text: the repeat was recognized by the server, and
  // both have to carry the same id. The new message further down has the same words and is stored
  // as a second text, so the words do not decide.
  ASSERT_EQ(requests.size(), 2u);
  SendMsgInner first, second;
  ASSERT_TRUE(WireClient::parseLengthDelimited(requests[0].body, &first));
  ASSERT_TRUE(WireClient::parseLengthDelimited(requests[1].body, &second));
  EXPECT_FALSE(first.msgid().empty());
  EXPECT_EQ(second.msgid(), first.msgid());

  // The same words in a new message are a new text.
  EXPECT_EQ(sendAndWait(std::make_shared<ECMessage>(
                "1002", std::make_shared<ECTextMessageBody>("Are you there?"))),
            200);
  EXPECT_EQ(server_.storedMessages("1002").size(), 2u);
}

// The core and its link on a clock of the test's own.
class ECMessageManagerBrokenLink : public ECMessageManagerEndToEnd {
 protected:
  void prepareCore() override { manual_.install(serphone_core_environment()); }
  // Has to stay above the two references, which are bound to its parts; members are initialized in
  // the order of their declaration.
  ManualClockLink manual_;
  ManualCoreClock& clock_ = manual_.clock;
  TcpTransport& transport_ = manual_.transport;
};

// The connector cuts a frame short: the answer to a text that reached the peer is swallowed into
// it, and the link ends, at once when the connector closes it, half a minute on when it stalls.
// The relogin cancels the text; it goes again under its first id and ends as sent, passed on once.
TEST_F(ECMessageManagerBrokenLink, ATextCutOffWithTheLinkEndsAsSent) {
  struct Case {
    const char* what;
    bool close;
  };
  ASSERT_EQ(login("1001"), 200);
  // Counts over both cases, as the second goes on with the account, the server and the stored
  // texts of the first.
  size_t stored = 0;
  for (const Case c : {Case{"the connector closes mid-frame", true},
                       Case{"the connector stalls mid-frame", false}}) {
    SCOPED_TRACE(c.what);
    // Taken anew in each round, before the fault: the requests add up, and the second case runs on
    // the connection that the relogin of the first has opened.
    const size_t sends = server_.requests(kMsgTypeSendMsg).size();
    const ConnectorServer::ConnectionId link = server_.connectionOf("1001");
    const uint64_t begun = transport_.framesBegunIncomplete();
    // Has to go out before the text is sent, so that the answer arrives while the reader is still
    // waiting for the rest of this frame.
    ASSERT_TRUE(server_.link().sendRaw(link, std::string("\xE8\x07", 2) + "cut short"));
    auto message = std::make_shared<ECMessage>(
        "1002", std::make_shared<ECTextMessageBody>(std::string("through ") + c.what));
    int64_t code = -1;
    manager_->sendMessage(message, {},
                          [&code](const ECError& error, const std::shared_ptr<ECMessage>&) {
                            code = error.errorCode;
                          });
    // The link may end only after the text has been stored. Ended earlier, the case could be one
    // of a text that never arrived, and sending it again would prove nothing.
    ASSERT_TRUE(
        server_.waitFor([&] { return server_.storedMessages("1002").size() == stored + 1; }));
    if (c.close) {
      server_.link().close(link);
    } else {
      // No byte comes after the cut; a heartbeat round (answered by nobody) wakes the link's
      // reader after the half minute, counted from when the reader took the cut frame's head.
      ASSERT_TRUE(pumpUntil([&] { return transport_.framesBegunIncomplete() > begun; }));
      server_.link().setHeartbeatAnswer(testbed::LoopbackConnector::HeartbeatAnswer::kNone);
      // Waits for the sleeper before the clock is moved, so that the 31 seconds, just over the
      // half minute, fall into its wait.
      ASSERT_TRUE(clock_.awaitSleeping(WakeupPipe::kRequest));
      transport_.set_tcp_connect_time_out(200);
      clock_.advance(std::chrono::seconds(31));
      serphone_core_instance()->serphone_core_send_keep_alive();
    }
    ASSERT_TRUE(pumpUntil([&] { return code != -1; }));
    EXPECT_EQ(code, 200);
    EXPECT_EQ(message->messageState, kECMessageStateSendSuccess);
    // The expected count goes up by one per case, although the text went out twice. gtest
    // evaluates the argument once, so the increment also carries over to the next round.
    EXPECT_EQ(server_.storedMessages("1002").size(), ++stored);
    const std::vector<ConnectorServer::Received> requests = server_.requests(kMsgTypeSendMsg);
    // One request from the first attempt and one from the repeat, at the indices sends and sends +
    // 1.
    ASSERT_EQ(requests.size(), sends + 2);
    SendMsgInner first, again;
    ASSERT_TRUE(WireClient::parseLengthDelimited(requests[sends].body, &first));
    ASSERT_TRUE(WireClient::parseLengthDelimited(requests[sends + 1].body, &again));
    EXPECT_EQ(again.msgid(), first.msgid());
    // A different connection shows that the text really went through a relogin and was not
    // answered late on the old link.
    EXPECT_NE(server_.connectionOf("1001"), link);
  }
}

TEST_F(ECMessageManagerEndToEnd, PushesOutOfOrderAreDeliveredInOrder) {
  ASSERT_EQ(login("1001"), 200);
  // Brings the client to version 10 without a gap, so that 11 is the next one it expects.
  for (uint64_t version = 1; version <= 10; ++version) {
    ASSERT_TRUE(server_.deliver("1001", textFromPeer(version)));
  }
  ASSERT_TRUE(awaitMessages(10));
  server_.setHoldBack(
      [](const std::string&, uint64_t version) { return version >= 11 && version <= 13; });
  // 11 to 13 are stored before 14 is pushed, so that the sync finds them.
  for (uint64_t version = 11; version <= 13; ++version) {
    ASSERT_TRUE(server_.deliver("1001", textFromPeer(version)));
  }
  // This push is not held back and is the first sign of the hole: the client has 10, sees 14 and
  // has to ask for 11, 12 and 13.
  ASSERT_TRUE(server_.deliver("1001", textFromPeer(14)));
  // 30 more beyond a wide hole ask in runs of at most 10.
  server_.setHoldBack([](const std::string&, uint64_t version) { return version < 45; });
  // Versions 15 to 44 are stored silently and 45 is pushed, which leaves a hole of 30 and needs at
  // least three requests of ten.
  for (uint64_t version = 15; version <= 45; ++version) {
    ASSERT_TRUE(server_.deliver("1001", textFromPeer(version)));
  }
  ASSERT_TRUE(awaitMessages(45));
  EXPECT_EQ(delegate_->versions, oneTo(45));
  for (const ConnectorServer::Received& request : server_.requests(kMsgTypeSyncMsg)) {
    const std::vector<uint64_t> asked = askedVersions(request);
    EXPECT_LE(asked.size(), 10u);
    // Starts at the second entry, since each version is compared with the one before it; a request
    // for one version has nothing to compare.
    for (size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i], asked[i - 1] + 1);
  }
  EXPECT_EQ(askedVersions(server_.requests(kMsgTypeSyncMsg).front()),
            (std::vector<uint64_t>{11, 12, 13}));
}

TEST_F(ECMessageManagerEndToEnd, MessagesSentWhileAwayArriveAsOfflineMessages) {
  WireClient peer(server_.port());
  ASSERT_TRUE(peer.login(kAppKey, kAppToken, "1002"));
  for (int i = 1; i <= 25; ++i)
    ASSERT_TRUE(peer.sendText("1001", "while away " + std::to_string(i)));
  ASSERT_EQ(login("1001"), 200);
  // The completion marks the end of the offline batch. The live text below is sent after it, so
  // that it cannot be counted among the offline ones.
  ASSERT_TRUE(pumpUntil([&] { return delegate_->completions > 0; }));
  EXPECT_EQ(delegate_->offlineCounts(), std::vector<uint64_t>{25});
  EXPECT_EQ(delegate_->versions, oneTo(25));
  EXPECT_EQ(delegate_->kinds, std::vector<std::string>(25, "offline"));
  EXPECT_EQ(delegate_->completions, 1);
  ASSERT_TRUE(peer.sendText("1001", "now live"));
  ASSERT_TRUE(awaitMessages(26));
  EXPECT_EQ(delegate_->kinds.back(), "live");
  // Still one: a live message does not report the offline batch as complete again.
  EXPECT_EQ(delegate_->completions, 1);
}

TEST_F(ECMessageManagerEndToEnd, AForgottenVersionIsGivenUpAfterThreeAnswers) {
  ASSERT_EQ(login("1001"), 200);
  ASSERT_TRUE(server_.deliver("1001", textFromPeer(1)));
  ASSERT_TRUE(awaitMessages(1));
  // Version 2 is stored but not pushed, and then forgotten, so neither a push nor a sync can
  // supply it. The push of 3 is what makes the client notice.
  server_.setHoldBack([](const std::string&, uint64_t version) { return version == 2; });
  ASSERT_TRUE(server_.deliver("1001", textFromPeer(2)));
  server_.forgetVersions("1001", {2});
  ASSERT_TRUE(server_.deliver("1001", textFromPeer(3)));
  ASSERT_TRUE(awaitMessages(2));
  EXPECT_EQ(delegate_->versions, (std::vector<uint64_t>{1, 3}));
  // Version 3 waits behind the hole while 2 is asked for three times, then it is delivered without
  // 2. The loop checks that the requests asked for nothing else.
  EXPECT_EQ(server_.requests(kMsgTypeSyncMsg).size(), 3u);
  for (const ConnectorServer::Received& request : server_.requests(kMsgTypeSyncMsg)) {
    EXPECT_EQ(askedVersions(request), std::vector<uint64_t>{2});
  }
}

// The figure: 1,000 messages while the link drops at random moments, some in the middle of a
// sync; every version reaches the delegate once, in order, and a restart delivers none again.
TEST_F(ECMessageManagerEndToEnd, AThousandMessagesThroughDroppedLinksArriveOnceInOrder) {
  constexpr uint64_t kMessages = 1000;
  unsigned seed = std::random_device()();
  // A given seed repeats the choices of the generator; the moments at which the threads meet the
  // drops still vary from run to run.
  if (const char* chosen = std::getenv("PALVOR_E2E_SEED")) seed = std::strtoul(chosen, nullptr, 10);
  std::printf("seed %u (PALVOR_E2E_SEED replays it)\n", seed);
  std::mt19937 random(seed);
  std::mutex randomLock;
  int syncs = 0;
  int dropsInSync = 0;
  ASSERT_EQ(login("1001"), 200);
  // The link also drops on the first, fourth, seventh and tenth sync request.
  server_.setDropOnRequest([&](const ConnectorServer::Received& request) {
    // Requests of other kinds and of the sending peer are sorted out first, so that they do not
    // move the counter.
    if (request.envelope.prototype() != kMsgTypeSyncMsg || request.account != "1001") return false;
    // Counts 1, 4, 7 and 10 leave a remainder of 1 and cut the link. After four cuts the syncs
    // pass undisturbed, so that the missing messages can arrive in the end.
    if (++syncs % 3 != 1 || dropsInSync >= 4) return false;
    ++dropsInSync;
    return true;
  });
  WireClient peer(server_.port());
  ASSERT_TRUE(peer.login(kAppKey, kAppToken, "1002"));
  int drops = 0;
  for (uint64_t i = 1; i <= kMessages; ++i) {
    ASSERT_TRUE(peer.sendText("1001", "message " + std::to_string(i))) << i;
    bool drop = false;
    {
      std::lock_guard<std::mutex> hold(randomLock);
      // One chance in a hundred per message, so about ten drops over the run.
      drop = random() % 100 == 0;
    }
    if (drop) {
      server_.dropConnection("1001");
      ++drops;
    }
    // Gives the main thread's work a turn between sends, so that messages are delivered while the
    // link is dropping and not just after the loop.
    platform::RunLoop::main().runOnce();
  }
  // The wait stays below the test's time-out so that a failure prints what is missing.
  if (!awaitMessages(kMessages, std::chrono::seconds(90))) {
    std::vector<bool> seen(kMessages + 1);
    // min() keeps a version above the expected range inside the vector, which has 1001 entries, 0
    // to 1000.
    for (uint64_t version : delegate_->versions) seen[std::min(version, kMessages)] = true;
    std::string missing;
    for (uint64_t v = 1; v <= kMessages; ++v)
      if (!seen[v]) missing += " " + std::to_string(v);
    std::printf("missing:%s\n", missing.c_str());
    for (const std::string& line : delegate_->logs) {
      if (line.find("jsonObject") != std::string::npos) continue;
      std::printf("log: %s\n", line.substr(0, line.find('\n')).c_str());
    }
    FAIL() << delegate_->versions.size() << " of " << kMessages << " delivered";
  }
  // Ends the drops before the restart; the hook also refers to local variables of this test.
  server_.setDropOnRequest(nullptr);
  std::printf("%d drops at random moments, %d on a sync request\n", drops, dropsInSync);
  EXPECT_EQ(delegate_->versions, oneTo(kMessages));
  // Without a single cut during a sync the run would not have covered the case it is meant for.
  EXPECT_GE(dropsInSync, 1);

  // A restart on the same home delivers none of them again: the next message is the first.
  device_.reset();
  // Both references have to go, the fixture's and the shared one, so that sharedInstance() builds
  // a new device that knows only what was stored on disk.
  ECDevice::releaseSharedInstanceForTest();
  auto restarted = std::make_shared<MessageDelegate>();
  device_ = ECDevice::sharedInstance();
  device_->setDelegate(restarted);
  ASSERT_EQ(login("1001"), 200);
  ASSERT_TRUE(peer.sendText("1001", "after the restart"));
  ASSERT_TRUE(pumpUntil([&] { return !restarted->versions.empty(); }));
  // The list must hold exactly 1001. An old message delivered again would stand before it or in
  // its place.
  EXPECT_EQ(restarted->versions, std::vector<uint64_t>{kMessages + 1});
}

TEST_F(ECMessageManagerEndToEnd, DeletingAReceivedMessageAndTheDesk) {
  ASSERT_EQ(login("1001"), 200);
  ASSERT_TRUE(server_.deliver("1001", textFromPeer(1)));
  ASSERT_TRUE(awaitMessages(1));
  int64_t code = -1;
  manager_->deleteMessage(
      delegate_->messages.front(),
      [&](const ECError& error, const std::shared_ptr<ECMessage>&) { code = error.errorCode; });
  ASSERT_TRUE(pumpUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 200);
  ASSERT_EQ(server_.requests(kMsgTypeDeleteReadMsg).size(), 1u);
  DeleteReadMsgInner deletion;
  ASSERT_TRUE(
      WireClient::parseLengthDelimited(server_.requests(kMsgTypeDeleteReadMsg)[0].body, &deletion));
  // The request names the message by its version, the part behind the '|' of its id, and the
  // server then no longer stores it.
  EXPECT_EQ(deletion.version(), "1");
  EXPECT_TRUE(server_.storedMessages("1001").empty());

  std::vector<int64_t> codes;
  // Serves both the start and the end of the consultation. The three steps add to one list, so its
  // size tells which step has been answered, and each step waits for the one before.
  auto agent = [&](const ECError& error, const std::optional<std::string>&) {
    codes.push_back(error.errorCode);
  };
  manager_->startConsultationWithAgent("agent-1", agent);
  ASSERT_TRUE(pumpUntil([&] { return codes.size() == 1; }));
  auto text = std::make_shared<ECMessage>("agent-1", std::make_shared<ECTextMessageBody>("help"));
  manager_->sendToDeskMessage(text, {},
                              [&](const ECError& error, const std::shared_ptr<ECMessage>&) {
                                codes.push_back(error.errorCode);
                              });
  ASSERT_TRUE(pumpUntil([&] { return codes.size() == 2; }));
  manager_->finishConsultationWithAgent("agent-1", agent);
  ASSERT_TRUE(pumpUntil([&] { return codes.size() == 3; }));
  EXPECT_EQ(codes, (std::vector<int64_t>{200, 200, 200}));
  EXPECT_EQ(text->messageState, kECMessageStateSendSuccess);
  // Start, text and finish travel as one request type, which makes three; the text does not go out
  // as an ordinary send.
  EXPECT_EQ(server_.requests(kMsgTypeMCMData).size(), 3u);
}

}  // namespace
