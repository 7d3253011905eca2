/*
 * Drives the application object through launch, backgrounding, push registration and URL hand-off.
 * The recorder, as delegate, and the fixture, as observer, append to one shared log, so a single
 * list comparison checks both the calls and their order. Registration is a chain: the recorder
 * asks for settings while launching, the settings answer makes it ask for remote notifications,
 * and both answers wait for drainRunLoop. Tests of that chain therefore launch, clear the log, and
 * only then drain.
 */
#include "platform/uikit/UIApplication.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::NotificationCenter;

// Logs the delegate calls; the notifications are logged by the fixture.
class AppRecorder : public UIApplicationDelegate {
 public:
  explicit AppRecorder(std::vector<std::string>* log) : log_(log) {}
  bool applicationDidFinishLaunchingWithOptions(UIApplication& app, const nlohmann::json&) override {
    log_->push_back("didFinishLaunching");
    // 1 | 2 | 4 makes 7, the number the tests expect in "settings 7".
    app.registerUserNotificationSettings(UIUserNotificationSettings::settingsForTypes(
        UIUserNotificationTypeBadge | UIUserNotificationTypeSound | UIUserNotificationTypeAlert));
    return true;
  }
  void applicationDidBecomeActive(UIApplication&) override { log_->push_back("didBecomeActive"); }
  void applicationWillResignActive(UIApplication&) override { log_->push_back("willResignActive"); }
  void applicationDidEnterBackground(UIApplication&) override { log_->push_back("didEnterBackground"); }
  void applicationWillEnterForeground(UIApplication&) override {
    log_->push_back("willEnterForeground");
  }
  void applicationDidRegisterUserNotificationSettings(UIApplication& app,
                                                      const UIUserNotificationSettings& s) override {
    log_->push_back("settings " + std::to_string(s.types));
    // Asked from inside the settings answer, so one drain has to deliver both answers.
    app.registerForRemoteNotifications();
  }
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
      UIApplication&, const std::vector<uint8_t>& token) override {
    log_->push_back("token " + std::to_string(token.size()));
  }
  void applicationDidFailToRegisterForRemoteNotificationsWithError(UIApplication&,
                                                                   const std::string&) override {
    log_->push_back("no token");
  }
  void applicationDidReceiveRemoteNotification(
      UIApplication&, const nlohmann::json& payload,
      const std::function<void(UIBackgroundFetchResult)>& completion) override {
    // A payload without the key logs "push ?"; value() throws when the payload is not a JSON
    // object.
    log_->push_back("push " + payload.value("messType", std::string("?")));
    completion(UIBackgroundFetchResultNewData);
  }
  bool applicationOpenURL(UIApplication&, const std::string& url, const std::string&,
                          const nlohmann::json&) override {
    log_->push_back("open " + url);
    // rfind from position 0 can only match at the start, which makes this a prefix test: wx123 is
    // taken, other is refused.
    return url.rfind("wx", 0) == 0;
  }

 private:
  std::vector<std::string>* log_;
};

class UIApplicationTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    for (const char* name :
         {UIApplicationDidFinishLaunchingNotification, UIApplicationDidBecomeActiveNotification,
          UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
          UIApplicationWillEnterForegroundNotification}) {
      // The observer captures the fixture, so its token is kept for TearDown to remove; one left
      // behind would write to a destroyed log.
      tokens.push_back(NotificationCenter::defaultCenter().addObserverForName(
          name, nullptr, [this](const platform::Notification& n) { log.push_back(n.name); }));
    }
    app = UIApplication::sharedApplication();
    delegate = std::make_shared<AppRecorder>(&log);
  }
  void TearDown() override {
    for (auto token : tokens) NotificationCenter::defaultCenter().removeObserver(token);
    ScreenTest::TearDown();
  }
  std::vector<platform::ObserverToken> tokens;
  std::vector<std::string> log;
  std::shared_ptr<UIApplication> app;
  std::shared_ptr<AppRecorder> delegate;
};

TEST_F(UIApplicationTest, LifecycleCallsTheDelegateThenPostsInThePlatformsOrder) {
  app->launch(delegate, nlohmann::json::object());
  EXPECT_EQ(app->applicationState(), UIApplicationStateActive);
  // One call from the active state gives four entries: the resign pair, then the background pair.
  // becomeActive likewise adds the foreground pair before its own. No settings entry appears, as
  // the run loop is not drained here.
  app->enterBackground();
  app->becomeActive();
  EXPECT_EQ(log, (std::vector<std::string>{
                     "didFinishLaunching", UIApplicationDidFinishLaunchingNotification,
                     "didBecomeActive", UIApplicationDidBecomeActiveNotification,
                     "willResignActive", UIApplicationWillResignActiveNotification,
                     "didEnterBackground", UIApplicationDidEnterBackgroundNotification,
                     "willEnterForeground", UIApplicationWillEnterForegroundNotification,
                     "didBecomeActive", UIApplicationDidBecomeActiveNotification}));
}

TEST_F(UIApplicationTest, RemoteRegistrationAnswersWithTheSuppliedTokenOnTheRunLoop) {
  // Must be there before the drain that answers the registration; its 32 bytes give "token 32".
  app->supplyRemoteNotificationDeviceToken(std::vector<uint8_t>(32, 0xAB));
  app->launch(delegate, nlohmann::json::object());
  // Drops the launch entries. A settings answer given during launch would be dropped too and fail
  // the comparison below.
  log.clear();
  drainRunLoop();
  EXPECT_EQ(log, (std::vector<std::string>{"settings 7", "token 32"}));
  EXPECT_TRUE(app->isRegisteredForRemoteNotifications());
  EXPECT_EQ(app->enabledRemoteNotificationTypes(), 7u);

  // Starts as a value the recorder never passes, so the check fails if the completion is not run.
  UIBackgroundFetchResult result = UIBackgroundFetchResultFailed;
  app->receiveRemoteNotification({{"messType", "3"}}, [&](UIBackgroundFetchResult r) { result = r; });
  EXPECT_EQ(log.back(), "push 3");
  EXPECT_EQ(result, UIBackgroundFetchResultNewData);
}

TEST_F(UIApplicationTest, RegistrationWithoutAPushServiceFails) {
  app->launch(delegate, nlohmann::json::object());
  log.clear();
  drainRunLoop();
  EXPECT_EQ(log, (std::vector<std::string>{"settings 7", "no token"}));
  EXPECT_FALSE(app->isRegisteredForRemoteNotifications());
}

TEST_F(UIApplicationTest, UrlsAreRecordedOutAndHandedInToTheDelegate) {
  app->launch(delegate, nlohmann::json::object());
  EXPECT_TRUE(app->openURL("tel://4008001234"));
  EXPECT_FALSE(app->openURL("weixin://app"));
  app->addOpenableSchemeForTest("weixin");
  EXPECT_TRUE(app->canOpenURL("weixin://app"));
  // The second URL comes from the refused openURL: a refusal is still recorded, and canOpenURL
  // adds nothing.
  EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{"tel://4008001234", "weixin://app"}));

  EXPECT_TRUE(app->receiveOpenURL("wx123://oauth?code=1", "com.tencent.xin", nullptr));
  // The delegate's refusal comes back as the result, and the log shows it was asked all the same.
  EXPECT_FALSE(app->receiveOpenURL("other://x", "", nullptr));
  EXPECT_EQ(log.back(), "open other://x");

  // Gives the reset something to clear; the opened list already holds two URLs.
  app->applicationIconBadgeNumber = 3;
  app->networkActivityIndicatorVisible = true;
  app->resetForTest();
  EXPECT_EQ(app->applicationIconBadgeNumber, 0);
  EXPECT_TRUE(app->openedURLs().empty());
}

}  // namespace
