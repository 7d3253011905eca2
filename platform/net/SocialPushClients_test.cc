/*
 * Checks how the sign-in and push clients report back to the app. A test starts a sign-in or a
 * registration, supplies the answer itself through answerSignIn or signIn, and then runs the main
 * run loop, because completions and notifications arrive there and not inside the call. The
 * clients, the run loop and the application are shared objects that outlive a test, so their state
 * is reset before and after use.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/PushClient.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/UIApplication.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

class SocialClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main().resetForTest();
    client.resetForTest();
  }
  // Runs even when an ASSERT ends the test early. Completions capture locals of the test body by
  // reference, so none may stay queued for a later pass of the run loop.
  void TearDown() override {
    client.resetForTest();
    RunLoop::main().resetForTest();
  }
  // Runs the completions posted so far.
  void drain() {
    while (RunLoop::main().runOnce()) {
    }
  }
  SocialClient& client = SocialClient::shared();
};

TEST_F(SocialClientTest, SignInOutcomesReachTheCompletionOnTheMainLoop) {
  // The account flag is separate from success because the "no account" outcome reports success and
  // still leaves no account stored.
  struct Case {
    const char* what;
    SocialClient::SignInOutcome outcome;
    bool success;
    bool account;
  };
  const Case cases[] = {
      {"success", SocialClient::SignInOutcome::kSuccess, true, true},
      {"cancelled", SocialClient::SignInOutcome::kCancelled, false, false},
      {"no account", SocialClient::SignInOutcome::kNoAccount, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Forgets what the case before stored; otherwise "cancelled" would still find the account left
    // by "success".
    client.resetForTest();
    // Empty until the completion runs, which keeps "not called yet" apart from "called with
    // false". The EXPECT_FALSE below tests for emptiness, not for a false answer.
    std::optional<bool> heard;
    client.signIn(SocialClient::Service::kWeChat, nullptr, [&](bool success) { heard = success; });
    EXPECT_EQ(client.pendingSignIn(), SocialClient::Service::kWeChat);
    ASSERT_TRUE(client.answerSignIn(c.outcome, "wx-user-7"));
    EXPECT_FALSE(heard) << "never inside the answer";
    drain();
    EXPECT_EQ(heard, c.success);
    EXPECT_EQ(client.account(SocialClient::Service::kWeChat).has_value(), c.account);
    EXPECT_FALSE(client.answerSignIn(c.outcome)) << "nothing pending any more";
  }
  EXPECT_EQ(client.account(SocialClient::Service::kQQ), std::nullopt);
}

TEST_F(SocialClientTest, RecordsRequestsAndHandlesOnlyTheConfiguredServicesURLs) {
  EXPECT_FALSE(client.handleOpenURL("wx1234567890abcdef://oauth?code=1")) << "not configured";
  SocialClient::Configuration configuration;
  configuration.appKey = "52b05023789a5de8eb0e6e3f";
  configuration.weChatAppId = "wx1234567890abcdef";
  configuration.qqAppId = "1104539912";
  client.configure(configuration);
  // The accepted schemes follow from the configuration: the WeChat id as it stands, "tencent"
  // before the QQ id, and "WB" before the app key. The third URL has the key in capitals although
  // it was configured in small letters, so letter case must not matter.
  EXPECT_TRUE(client.handleOpenURL("wx1234567890abcdef://oauth?code=1"));
  EXPECT_TRUE(client.handleOpenURL("tencent1104539912://qzapp"));
  EXPECT_TRUE(client.handleOpenURL("WB5211818556240BC9EE01DB2F://response"));
  EXPECT_FALSE(client.handleOpenURL("palvor://open"));
  EXPECT_FALSE(client.handleOpenURL("no scheme"));
  // One URL before configure, three accepted and two refused make six: refused URLs are recorded
  // too, and configure keeps the earlier record.
  EXPECT_EQ(client.openedURLs().size(), 6u);

  int cancelled = 0;
  // Adds one for a false answer and nothing for a true one, so the count below shows a failure
  // report and not just a call.
  client.signIn(SocialClient::Service::kSina, nullptr,
                [&](bool success) { cancelled += !success; });
  client.fetchProfile(SocialClient::Service::kSina);
  // An empty completion is allowed. This sign-in is left unanswered, and TearDown clears it.
  client.signIn(SocialClient::Service::kQQ, nullptr, {});
  drain();
  EXPECT_EQ(cancelled, 1) << "a second sign-in cancels the first";
  using Kind = SocialClient::Request::Kind;
  EXPECT_EQ(client.requests(),
            (std::vector<SocialClient::Request>{{Kind::kSignIn, SocialClient::Service::kSina},
                                                {Kind::kProfile, SocialClient::Service::kSina},
                                                {Kind::kSignIn, SocialClient::Service::kQQ}}));
  EXPECT_EQ(SocialClient::serviceNamed("qq"), SocialClient::Service::kQQ);
  EXPECT_EQ(SocialClient::serviceNamed("weibo"), std::nullopt);
}

// Keeps a copy of the settings from each callback, so the test can check both how often the
// application reported and what it reported.
class RegistrationRecorder : public UIApplicationDelegate {
 public:
  void applicationDidRegisterUserNotificationSettings(
      UIApplication&, const UIUserNotificationSettings& settings) override {
    settingsHeard.push_back(settings);
  }
  std::vector<UIUserNotificationSettings> settingsHeard;
};

TEST(PushClient, RegistersTypesThroughTheApplicationAndAnnouncesItsSignIn) {
  // There is no fixture here, so the test resets the shared objects itself, starting with the run
  // loop so that no earlier work reaches the new recorder.
  RunLoop::main().resetForTest();
  auto application = UIApplication::sharedApplication();
  application->resetForTest();
  PushClient& client = PushClient::shared();
  client.resetForTest();
  auto recorder = std::make_shared<RegistrationRecorder>();
  application->setDelegate(recorder);

  client.setupWithOption(nlohmann::json::object(), {"push-key", "loopback", false});
  client.registerForRemoteNotificationTypes(UIUserNotificationTypeAlert);
  int signedIn = 0;
  ObserverToken token = NotificationCenter::defaultCenter().addObserverForName(
      PushClient::kNetworkDidLoginNotification, nullptr, [&](const Notification&) { ++signedIn; });
  EXPECT_EQ(client.registrationID(), "");
  client.signIn("reg-0042");
  EXPECT_EQ(client.registrationID(), "reg-0042");
  EXPECT_EQ(signedIn, 0) << "posted on the main loop, not inside the call";
  while (RunLoop::main().runOnce()) {
  }
  EXPECT_EQ(signedIn, 1);
  // The alert type has the value 4, and the same number must come back from the client and in the
  // settings the delegate hears.
  EXPECT_EQ(client.registeredTypes(), std::vector<unsigned>{4u});
  ASSERT_EQ(recorder->settingsHeard.size(), 1u);
  EXPECT_EQ(recorder->settingsHeard[0], UIUserNotificationSettings::settingsForTypes(4));
  EXPECT_TRUE(client.isSetUp());

  // The handler writes to signedIn, a local, so it must be gone before the test returns.
  NotificationCenter::defaultCenter().removeObserver(token);
  client.resetForTest();
  application->resetForTest();
  RunLoop::main().resetForTest();
}

}  // namespace
}  // namespace platform
