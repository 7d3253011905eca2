// The receive path on the fake core: pushes, version notices and sync answers fired from the
// core's thread; delivery in version order, sync requests, offline messages, delete notices and
// desk messages.
#include <gtest/gtest.h>

#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECFMDBManager.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Settings.h"

namespace {

using std::chrono::seconds;

// A pushed message's JSON text as the core writes it.
std::string pushed(uint64_t version, const std::string& date = "", const std::string& extra = "") {
  // Without a date, version 11 gets "d11", which is why the delegate lines below read "d11|11":
  // date, then version.
  const std::string created = date.empty() ? "d" + std::to_string(version) : date;
  // `extra` lands right after the last field's closing quote, so it has to bring its own leading
  // comma.
  return R"({"version":)" + std::to_string(version) +
         R"(,"msgType":1,"msgSender":"1002","msgReceiver":"1001","msgContent":"m)" +
         std::to_string(version) + R"(","msgDateCreated":")" + created + "\"" + extra + "}";
}

std::string syncAnswer(const std::vector<uint64_t>& versions) {
  std::string text = R"({"messages":[)";
  for (uint64_t version : versions) {
    // Right after the opening bracket no comma is due; any later element leaves the text ending in
    // '}' and gets one.
    if (text.back() != '[') text += ',';
    text += pushed(version);
  }
  return text + "]}";
}

// The helpers fire a callback on the core's thread, wait until it has fired, then settle the
// queues. When one returns, the delegate's lines and the local version can be checked directly.
class ECDeviceReceive : public FakeCoreDeviceTest {
 protected:
  // Logs in with the local version at `local`; the login answer names `json`'s versions.
  void connect(uint64_t local, const std::string& json = "", const std::string& account = "1001") {
    ECLoginInfo info;
    info.username = account;
    info.appKey = "appkey";
    info.appToken = "apptoken";
    device()->login(info, nullptr);
    // The version is set between the login call and its answer, so it is in place when the
    // answer's version is compared with it. By default the answer names the same version, and the
    // login itself leaves nothing to fetch.
    ECShareData::sharedInstance().setVersion(local);
    answerLogin(json.empty() ? R"({"linkid":"link-1","version":)" + std::to_string(local) + "}"
                             : json);
  }
  void answerLogin(const std::string& json) {
    // The text is captured by value because the lambda runs on another thread; the c_str() pointer
    // lives as long as that copy.
    core_.fire(
        [json](const ClientCallbackInterface& table) { table.onConnect(1, 200, json.c_str()); });
    core_.waitUntilFired();
    settleAll();
  }
  void push(uint64_t version, const std::string& json) {
    core_.fire([version, json](const ClientCallbackInterface& table) {
      table.onReceiveMessage(version, json.c_str());
    });
    core_.waitUntilFired();
    settleAll();
  }
  void push(uint64_t version) { push(version, pushed(version)); }
  void notice(uint64_t version) {
    core_.fire([version](const ClientCallbackInterface& table) {
      table.onReceiveMessageVersion(version);
    });
    core_.waitUntilFired();
    settleAll();
  }
  // Answers the last sync request.
  void answerSync(int reason, const std::optional<std::string>& json) {
    // The number comes from the newest recorded request, so at least one must exist. Where a retry
    // is expected, wait for it first, or this answers the earlier request again.
    const unsigned int clientNo = core_.lastCall("syncMessage")->clientNo;
    core_.fire([clientNo, reason, json](const ClientCallbackInterface& table) {
      // An absent text is passed as a null pointer, which is a different input from an empty
      // string.
      table.onSyncMessage(clientNo, reason, json ? json->c_str() : nullptr);
    });
    core_.waitUntilFired();
    settleAll();
  }
  void afterSeconds(int count) {
    clock_.advanceAndRun(seconds(count));
    settleAll();
  }
  // Waits until the core has been asked `count` syncs in all (a retry comes from the timer's
  // thread through the parse queue).
  void awaitSyncCalls(size_t count) {
    // A failed ASSERT leaves only this helper, not the calling test. The count is a lower bound,
    // so tests that need an exact number check it separately.
    ASSERT_TRUE(pumpUntil([&] { return core_.callsOf("syncMessage").size() >= count; }));
    settleAll();
  }
  std::vector<std::string> syncs() const {
    std::vector<std::string> texts;
    for (const FakeCore::Call& call : core_.callsOf("syncMessage")) {
      // The first argument is the requested list as one text, such as "12,13,14".
      texts.push_back(call.arguments[0]);
    }
    return texts;
  }
  // The default prefix takes in live, offline, desk and notice lines alike, but not
  // onOfflineMessageCount.
  std::vector<std::string> delivered(const std::string& prefix = "onReceive") const {
    return delegate_->lines(prefix);
  }
  static uint64_t local() { return ECShareData::sharedInstance().version(); }
};

TEST_F(ECDeviceReceive, APushBeyondAHoleWaitsForTheSyncThenAllComeInOrder) {
  connect(10);
  push(11);
  EXPECT_EQ(delivered(), std::vector<std::string>{"onReceiveMessage d11|11"});
  EXPECT_TRUE(syncs().empty());
  // With the local version at 11, a push of 15 leaves 12, 13 and 14 missing. The message is held
  // back, so the delivered count stays at 1 until the sync answer fills the hole.
  push(15);
  EXPECT_EQ(syncs(), std::vector<std::string>{"12,13,14"});
  EXPECT_EQ(delivered().size(), 1u);
  answerSync(200, syncAnswer({12, 13, 14}));
  EXPECT_EQ(delivered(),
            (std::vector<std::string>{"onReceiveMessage d11|11", "onReceiveMessage d12|12",
                                      "onReceiveMessage d13|13", "onReceiveMessage d14|14",
                                      "onReceiveMessage d15|15"}));
  EXPECT_EQ(local(), 15u);
  EXPECT_EQ(syncs().size(), 1u);
  for (const RecordingDeviceDelegate::Event& event : delegate_->events()) {
    if (event.line.rfind("onReceive", 0) != 0) continue;
    // Although the core fires from its own thread, the delegate must be called on the thread that
    // runs the test.
    EXPECT_EQ(event.thread, std::this_thread::get_id()) << event.line;
  }
  const std::shared_ptr<ECMessage> first = delegate_->messages().front();
  EXPECT_EQ(first->from, "1002");
  EXPECT_EQ(first->sessionId, "1002");
  EXPECT_EQ(first->messageState, kECMessageStateReceived);
  EXPECT_EQ(static_cast<ECTextMessageBody&>(*first->messageBody).text, "m11");
}

// Pushes that come back to back share one parse-queue block; another event between them keeps
// its place: the version notice opens its gaps after 12, not after 14.
TEST_F(ECDeviceReceive, ABurstOfPushesKeepsItsPlaceAmongOtherEvents) {
  connect(10);
  core_.fire([](const ClientCallbackInterface& table) {
    for (uint64_t version : {11, 12}) table.onReceiveMessage(version, pushed(version).c_str());
    table.onReceiveMessageVersion(20);
    for (uint64_t version : {13, 14}) table.onReceiveMessage(version, pushed(version).c_str());
  });
  core_.waitUntilFired();
  settleAll();
  // After 11 and 12 the notice of 20 opens 13 to 20, and the request is made before the next two
  // pushes are taken. Had the notice been handled after them, the list would begin at 15.
  EXPECT_EQ(syncs(), std::vector<std::string>{"13,14,15,16,17,18,19,20"});
  EXPECT_EQ(delivered(),
            (std::vector<std::string>{"onReceiveMessage d11|11", "onReceiveMessage d12|12",
                                      "onReceiveMessage d13|13", "onReceiveMessage d14|14"}));
  // Pushes 13 and 14 fill the first two gaps themselves; 15 to 20 are still missing, so the local
  // version stops at 14.
  EXPECT_EQ(local(), 14u);
}

// Answers queued back to back share one parse-queue block; a push between them keeps its place.
TEST_F(ECDeviceReceive, AnswersAroundAPushKeepTheirPlace) {
  connect(10);
  std::vector<size_t> deliveredBefore;  // messages delivered when each completion ran
  for (const char* account : {"1002", "1003"}) {
    device()->getUserState(account, [&](const ECError&, const std::shared_ptr<ECUserState>&) {
      // The count is read inside the completion, so it records how many messages had arrived at
      // that moment and not at the end of the test.
      deliveredBefore.push_back(delivered().size());
    });
  }
  const unsigned int first = core_.callsOf("getUserState").at(0).clientNo;
  const unsigned int second = core_.callsOf("getUserState").at(1).clientNo;
  core_.fire([first, second](const ClientCallbackInterface& table) {
    table.onGetUserState(first, 200, "{}");
    table.onReceiveMessage(11, pushed(11).c_str());
    table.onGetUserState(second, 200, "{}");
  });
  core_.waitUntilFired();
  settleAll();
  // The first completion ran before message 11 was delivered and the second after it. Merging both
  // answers into one block would give equal counts.
  EXPECT_EQ(deliveredBefore, (std::vector<size_t>{0, 1}));
}

TEST_F(ECDeviceReceive, DuplicatesAreDroppedAndAnotherDateResets) {
  connect(7);
  push(8);
  push(9);
  push(10);
  push(8);  // the same date: a duplicate
  push(8, R"({"version":8,"msgType":1,"msgSender":"1002","msgContent":"x"})");  // no date
  EXPECT_EQ(delivered().size(), 3u);
  EXPECT_EQ(local(), 10u);
  // Version 8 is only 2 below the local 10, so the date decides. "another" differs from the stored
  // "d8", and the local version falls back to 8 with this message as the only row.
  push(8, pushed(8, "another"));
  EXPECT_EQ(delivered().back(), "onReceiveMessage another|8");
  EXPECT_EQ(local(), 8u);
  EXPECT_EQ(ECFMDBManager::sharedInstance().getMessageCount(), 1);  // the table was emptied

  // Only the counter moves; no messages are stored for the versions in between.
  ECShareData::sharedInstance().setVersion(100);
  push(40);  // 60 below: reset without comparing
  EXPECT_EQ(delivered().back(), "onReceiveMessage d40|40");
  EXPECT_EQ(local(), 40u);
}

TEST_F(ECDeviceReceive, VersionNoticesOpenGapsOrReset) {
  connect(10);
  // A notice 5 below the local version changes nothing, neither the version nor the gaps.
  notice(5);
  EXPECT_EQ(local(), 10u);
  EXPECT_TRUE(syncs().empty());
  // A notice brings no message, so 15 itself is a gap as well. A push of 15 would have left only
  // 11 to 14.
  notice(15);
  EXPECT_EQ(syncs(), std::vector<std::string>{"11,12,13,14,15"});
  answerSync(200, syncAnswer({11, 12, 13, 14, 15}));
  EXPECT_EQ(delivered().size(), 5u);
  ECShareData::sharedInstance().setVersion(60);
  // At 55 below, the notice resets. The local version becomes 4, one under the notice, so that 5
  // still counts as missing, and the table is emptied.
  notice(5);
  EXPECT_EQ(local(), 4u);
  EXPECT_EQ(ECFMDBManager::sharedInstance().getMessageCount(), 0);
}

TEST_F(ECDeviceReceive, OneSyncAtATimeAskingForTheFirstRunOnly) {
  connect(4);
  push(7);   // gaps 5, 6
  push(10);  // gaps 8, 9: no second request while the first is out
  // The stored 7 ends the first run of gaps, so the request holds 5 and 6 alone. The run 8, 9 is
  // asked for once that request has been answered.
  EXPECT_EQ(syncs(), std::vector<std::string>{"5,6"});
  answerSync(200, syncAnswer({5, 6}));
  EXPECT_EQ(syncs(), (std::vector<std::string>{"5,6", "8,9"}));
  answerSync(200, syncAnswer({8, 9}));
  EXPECT_EQ(local(), 10u);
  // Six messages: the fetched 5, 6, 8 and 9, and the pushed 7 and 10 that were waiting behind
  // them.
  EXPECT_EQ(delivered().size(), 6u);
}

TEST_F(ECDeviceReceive, AVersionGoneThreeTimesIsGivenUp) {
  connect(11);
  push(13);
  EXPECT_EQ(syncs(), std::vector<std::string>{"12"});
  answerSync(580005, std::nullopt);
  afterSeconds(1);
  // One second is too early for the retry; the clock has to reach two.
  EXPECT_EQ(syncs().size(), 1u);
  afterSeconds(1);
  // Waiting here matters for the next answer, which must carry the retry's client number and not
  // that of the first request.
  awaitSyncCalls(2);  // retried 2 s later
  answerSync(580005, std::nullopt);
  afterSeconds(2);
  awaitSyncCalls(3);
  answerSync(580005, std::nullopt);
  // The third such answer drops the gap at 12, which frees 13 for delivery and leaves no unsynced
  // version behind.
  EXPECT_EQ(delivered(), std::vector<std::string>{"onReceiveMessage d13|13"});
  EXPECT_EQ(local(), 13u);
  EXPECT_EQ(ECFMDBManager::sharedInstance().getUnsyncMessageCount(), 0);
}

TEST_F(ECDeviceReceive, AVersionThatSuccessfulAnswersLeaveOutIsGivenUpAfterThree) {
  connect(10);
  push(14);
  for (int answer = 0; answer < 3; ++answer) answerSync(200, syncAnswer({11, 13}));
  // The first answer stores 11 and 13 and misses 12, so 12 is asked for alone, at once and without
  // the clock moving. The third answer without it gives it up. 11 and 13 come in each answer but
  // are delivered once.
  EXPECT_EQ(syncs(), (std::vector<std::string>{"11,12,13", "12", "12"}));
  EXPECT_EQ(delivered(),
            (std::vector<std::string>{"onReceiveMessage d11|11", "onReceiveMessage d13|13",
                                      "onReceiveMessage d14|14"}));
  EXPECT_EQ(local(), 14u);
}

TEST_F(ECDeviceReceive, AReconnectionKeepsTheHolesAndAsksAgain) {
  connect(10);
  push(13);
  EXPECT_EQ(syncs(), std::vector<std::string>{"11,12"});
  // While the link is made again, a pass that stores 14 must not step over the holes.
  auto connecting = [&] {
    core_.fire([](const ClientCallbackInterface& table) { table.onConnect(1, 100, ""); });
    core_.waitUntilFired();
    settleAll();
  };
  connecting();
  // 14 is stored now, but 11 and 12 are still missing below it, so nothing may be delivered yet.
  answerSync(200, syncAnswer({14}));
  EXPECT_TRUE(delivered().empty());
  answerLogin(R"({"linkid":"link-1","version":14})");
  // The holes outlive the new login, and the same list is requested a second time.
  EXPECT_EQ(syncs(), (std::vector<std::string>{"11,12", "11,12"}));
  answerSync(200, syncAnswer({11, 12}));
  // 13 was pushed live and 14 came before the login answer, yet all four arrive as offline
  // messages: they lie above the local 10 and up to the 14 that the login names.
  EXPECT_EQ(delivered(), (std::vector<std::string>{
                             "onReceiveOfflineMessage d11|11", "onReceiveOfflineMessage d12|12",
                             "onReceiveOfflineMessage d13|13", "onReceiveOfflineMessage d14|14",
                             "onReceiveOfflineCompletion 1"}));

  // A request from before a login gets no answer any more: the next one goes out all the same.
  push(16);
  connecting();
  answerLogin(R"({"linkid":"link-1","version":16})");
  // Two requests were for 11 and 12, one for 15 after the push of 16, and one for 15 again after
  // this login. The unanswered third request must not block the fourth.
  EXPECT_EQ(syncs().size(), 4u);
  EXPECT_EQ(syncs().back(), "15");
}

TEST_F(ECDeviceReceive, AnAnswerThatIsNotJsonGivesTheRequestedVersionsUp) {
  connect(10);
  push(13);
  answerSync(200, "not json");
  // One unreadable answer is enough to drop 11 and 12. There is no second request, unlike for a
  // version that a readable answer leaves out.
  EXPECT_EQ(delivered(), std::vector<std::string>{"onReceiveMessage d13|13"});
  EXPECT_EQ(syncs().size(), 1u);
}

TEST_F(ECDeviceReceive, ARefusedSyncIsAskedAgainTwoSecondsLater) {
  connect(10);
  // The fake core now refuses the call, so no answer can ever come for it and only the timer can
  // start the retry.
  core_.setResult("syncMessage", 171003);
  push(12);
  ASSERT_EQ(core_.callsOf("syncMessage").size(), 1u);
  EXPECT_EQ(core_.callsOf("syncMessage")[0].clientNo, 0u);  // refused: no number to wait for
  // The refusal is lifted before the clock moves, so that the retry is accepted and gets a number
  // answerSync can use.
  core_.setResult("syncMessage", 0);
  afterSeconds(2);
  awaitSyncCalls(2);
  ASSERT_EQ(syncs().size(), 2u);
  EXPECT_EQ(syncs().back(), "11");
  answerSync(200, syncAnswer({11}));
  EXPECT_EQ(local(), 12u);
}

TEST_F(ECDeviceReceive, AStoredTextThatIsNotJsonIsPassedOver) {
  connect(10);
  push(11, "{not json");
  push(12);
  // 11 counts as received through the version passed beside the text, so it leaves no hole in
  // front of 12.
  EXPECT_EQ(delivered(), std::vector<std::string>{"onReceiveMessage d12|12"});
  EXPECT_EQ(local(), 12u);
}

TEST_F(ECDeviceReceive, AWideJumpKeepsOnlyItsNewestVersionsAsGaps) {
  platform::Settings::set("engineclient.max_gap_versions", "100");
  connect(10);
  // From 10 to 2011 there are 2000 missing versions, 11 to 2010. With the limit at 100 only 1911
  // to 2010 remain as gaps, and the first request starts at 1911.
  push(2011);
  EXPECT_EQ(ECFMDBManager::sharedInstance().getUnsyncMessageCount(), 100);
  EXPECT_EQ(syncs().front().substr(0, 5), "1911,");
  // The setting is global to the process and would otherwise carry over into the tests that
  // follow.
  platform::Settings::clear("engineclient.max_gap_versions");
}

TEST_F(ECDeviceReceive, KindsAndFileAddresses) {
  // This address becomes the host part of the file URLs checked below, so it is given before any
  // message arrives.
  device()->onChoiceLvsIP("lvs.example:8888");
  connect(10);
  push(
      11,
      R"({"version":11,"msgType":4,"msgSender":"1002","msgReceiver":"g77","msgFileUrl":"/f/p.jpg_thum","msgFileName":"p.jpg","msgFileSize":"2048","msgDateCreated":"t","msgDomain":")" +
          platform::Base64::encode("用户") + R"("})");
  push(12, R"({"version":12,"msgType":5,"msgSender":"1002","msgDateCreated":"t"})");
  push(13,
       R"({"version":13,"msgType":9,"msgSender":"1002","msgDomain":"e30=","msgDateCreated":"t"})");
  push(
      14,
      R"({"version":14,"msgType":1,"mcmEvent":53,"msgSender":"desk","msgContent":"hi","msgDateCreated":"t"})");
  // The pushes of 12 and 13 reach no onReceive method, yet they still move the local version on,
  // so 14 is not held up.
  EXPECT_EQ(delivered(),
            (std::vector<std::string>{"onReceiveMessage t|11", "onReceiveDeskMessage t|14"}));
  EXPECT_EQ(local(), 14u);
  const std::shared_ptr<ECMessage> image = delegate_->messages().front();
  EXPECT_TRUE(image->isGroup);
  // For a group message the session is the receiver, "g77", and not the sender as in a one-to-one
  // message.
  EXPECT_EQ(image->sessionId, "g77");
  EXPECT_EQ(image->userData, "用户");
  const auto& body = static_cast<ECImageMessageBody&>(*image->messageBody);
  EXPECT_EQ(body.thumbnailRemotePath, "http://lvs.example:8888/f/p.jpg_thum");
  // The full file's path is the pushed one with the "_thum" ending cut off.
  EXPECT_EQ(body.remotePath, "http://lvs.example:8888/f/p.jpg");
  EXPECT_EQ(body.displayName, "p.jpg");
  EXPECT_EQ(body.fileLength, 2048);
}

TEST_F(ECDeviceReceive, OfflineMessagesFromTheLoginAnswer) {
  struct Case {
    const char* what;
    uint64_t local;
    uint64_t newest;
    uint64_t history;
    // What the delegate answers when asked how many offline messages it wants; nullopt means it
    // gives no number, and then everything is fetched.
    std::optional<int64_t> wanted;
    uint64_t heard;         // onOfflineMessageCount
    std::string firstSync;  // empty: none
    uint64_t localAfter;    // before any answer
    size_t fetched;
  };
  // In the first case history 100 lifts the local version from 0 to 99, leaving 100 to 120, which
  // is 21 messages. In the second, 10 are announced but only 98 to 100 are fetched. With none
  // wanted, the version jumps straight to 100. In the last, the local 150 comes down to the
  // server's 100 and nothing is announced.
  const Case cases[] = {
      {"history raises the start to one below it", 0, 120, 100, std::nullopt, 21,
       "100,101,102,103,104,105,106,107,108,109", 99, 21},
      {"the newest three", 90, 100, 0, 3, 10, "98,99,100", 90, 3},
      {"none wanted", 90, 100, 0, 0, 10, "", 100, 0},
      {"a local version above the server's", 150, 100, 0, -1, 0, "", 100, 0},
  };
  int account = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh device. Tearing down first keeps the calls paired with the SetUp and
    // TearDown that the test framework makes around the test.
    TearDown();
    delegate_ = std::make_shared<RecordingDeviceDelegate>();
    SetUp();
    // This has to be set before connecting, because the login answer is what makes the device ask
    // for it.
    delegate_->setWanted(c.wanted);
    // Requests are judged from this index on, so any recorded by earlier cases do not count.
    const size_t syncsBefore = syncs().size();
    connect(c.local,
            R"({"linkid":"l","version":)" + std::to_string(c.newest) + R"(,"historyver":)" +
                std::to_string(c.history) + "}",
            "10" + std::to_string(++account));
    EXPECT_TRUE(delegate_->has("onOfflineMessageCount " + std::to_string(c.heard)));
    EXPECT_EQ(local(), c.localAfter);
    if (c.firstSync.empty()) {
      EXPECT_EQ(syncs().size(), syncsBefore);
      EXPECT_TRUE(delivered("onReceiveOffline").empty());
      continue;
    }
    ASSERT_GT(syncs().size(), syncsBefore);
    EXPECT_EQ(syncs()[syncsBefore], c.firstSync);
    // Each round answers the latest request with exactly the versions it asked for. The first case
    // needs several, since its first request covers 10 of 21. The bound of 10 ends the loop if the
    // local version stops moving.
    for (int round = 0; round < 10 && local() < c.newest; ++round) {
      std::vector<uint64_t> versions;
      const std::string asked = syncs().back();
      for (size_t at = 0; at < asked.size();) {
        // After the last number find returns npos, which min turns into the text's length. `at`
        // then passes the end and the loop stops.
        const size_t comma = std::min(asked.find(',', at), asked.size());
        versions.push_back(std::stoull(asked.substr(at, comma - at)));
        at = comma + 1;
      }
      answerSync(200, syncAnswer(versions));
    }
    const std::vector<std::string> offline = delivered("onReceiveOffline");
    // The prefix also matches the completion line, hence one more than the messages fetched.
    ASSERT_EQ(offline.size(), c.fetched + 1);
    EXPECT_EQ(offline.back(), "onReceiveOfflineCompletion 1");
    EXPECT_EQ(offline[offline.size() - 2], "onReceiveOfflineMessage d" + std::to_string(c.newest) +
                                               "|" + std::to_string(c.newest));
    EXPECT_TRUE(delivered("onReceiveMessage").empty());
    // Live messages after the phase go to onReceiveMessage; the completion came once.
    push(c.newest + 1);
    EXPECT_EQ(delivered("onReceiveMessage").size(), 1u);
    EXPECT_EQ(delivered("onReceiveOfflineCompletion").size(), 1u);
  }
}

TEST_F(ECDeviceReceive, ForgottenVersionsAreFetchedAgainFromTheFirstAtTheNextLogin) {
  const std::string answer = R"({"linkid":"l","version":100})";
  connect(90, answer);
  EXPECT_TRUE(delegate_->has("onOfflineMessageCount 10"));
  device()->forgetMessageVersionsAtNextLogin();
  ECLoginInfo info;
  info.username = "1001";
  info.appKey = "appkey";
  info.appToken = "apptoken";
  // The login is made directly because `connect` would set the local version again and hide that
  // it was forgotten.
  device()->login(info, nullptr);
  // The wish is used up by the login call itself, before any answer has come.
  EXPECT_FALSE(device()->forgetsMessageVersionsAtNextLogin()) << "once";
  answerLogin(answer);
  // The count rises from 10 to 100 because the start is back at 0; the first request then covers
  // versions 1 to 10.
  EXPECT_TRUE(delegate_->has("onOfflineMessageCount 100"));
  ASSERT_FALSE(syncs().empty());
  EXPECT_EQ(syncs().back(), "1,2,3,4,5,6,7,8,9,10");
}

TEST_F(ECDeviceReceive, DeleteNoticesReachTheDelegate) {
  connect(10);
  const std::string userdata = platform::Base64::encode("{'msgid':'m1'}");
  push(11, R"({"version":11,"msgType":21,"msgSender":"1002","msgDateCreated":"t1","msgDomain":")" +
               userdata + R"("})");
  push(12,
       R"({"version":12,"msgType":21,"msgDateCreated":"t1","msgDomain":")" + userdata + R"("})");
  push(13, R"({"version":13,"msgType":21,"msgSender":"1002","msgDomain":"bm90IGpzb24="})");
  // Only the first push gives a notice. The second names no sender, and the third has a different
  // msgDomain and no date. All three still advance the local version.
  EXPECT_EQ(delegate_->lines("onReceiveMessageNotify"),
            std::vector<std::string>{"onReceiveMessageNotify m1 1002 t1"});
  EXPECT_EQ(local(), 13u);
}

TEST_F(ECDeviceReceive, GroupNoticesTakeTheirPlaceAmongTheMessages) {
  connect(10);
  const std::string quit =
      platform::Base64::encode("{'auditType':5,'groupId':'g1','member':'1003'}");
  push(11);
  push(13, R"({"version":13,"msgType":9,"msgSender":"g1","msgDateCreated":"t13","msgDomain":")" +
               quit + R"("})");
  // The notice at 13 has been waiting for 12. The answer releases both, the message first and the
  // notice after it.
  answerSync(200, syncAnswer({12}));
  push(14, R"({"version":14,"msgType":9,"msgSender":"g1","msgDomain":"bm90IGpzb24="})");
  push(15);
  // The push of 14 yields no delegate line, but it does not keep 15 from being delivered.
  EXPECT_EQ(delivered(), (std::vector<std::string>{
                             "onReceiveMessage d11|11", "onReceiveMessage d12|12",
                             "onReceiveGroupNoticeMessage 4 g1 t13", "onReceiveMessage d15|15"}));
  EXPECT_EQ(local(), 15u);
}

TEST_F(ECDeviceReceive, DeskPushesAtOrBelowTheLocalVersionAreDropped) {
  connect(10);
  // These pushes come in through the core's separate onReceiveMcmMessage callback, with the event
  // number as the only other thing that varies.
  auto desk = [&](uint64_t version, int event) {
    const std::string json = R"({"version":)" + std::to_string(version) +
                             R"(,"msgType":1,"msgSender":"desk","msgContent":"hi","mcmEvent":)" +
                             std::to_string(event) + R"(,"msgDateCreated":"t"})";
    core_.fire([version, json](const ClientCallbackInterface& table) {
      table.onReceiveMcmMessage(version, json.c_str());
    });
    core_.waitUntilFired();
    settleAll();
  };
  // A version equal to the local one is already too old; 11 is the first to pass.
  desk(10, 53);
  EXPECT_TRUE(delivered().empty());
  desk(11, 53);
  desk(12, 3);
  // The event number picks the delegate method, even on this callback: 53 goes to
  // onReceiveDeskMessage, while 3 arrives as an ordinary message.
  EXPECT_EQ(delivered(),
            (std::vector<std::string>{"onReceiveDeskMessage t|11", "onReceiveMessage t|12"}));
  EXPECT_EQ(delegate_->messages().front()->sessionId, "desk");
}

}  // namespace
