#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/ChatModuleServices.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/IphoneDengLuViewController.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/TabBarController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "app/shell/testing/RecordingChatModule.h"
#include "apps/palvor/PalvorModules.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECShareData.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "testing/appserver/LoopbackServers.h"
#include "testing/appserver/ScenarioStore.h"
#include "testing/connector/WireClient.h"

// The application as a person uses it, with everything real behind the screens: a phone login
// through the login screens, the booking query it leads to, the engine login at the connector,
// and the booked chat's notices on the booking clock (a manual clock).

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::uikit::TestUser;

constexpr auto kGuard = std::chrono::seconds(30);
constexpr const char* kAppKey = "5f0c2a9e7b3d41c8a6e2f9b0d4c7a1e3";
constexpr const char* kAppToken = "c1e9a7b5d3f14e2a8c6b0d9f7e5a3c1b";
constexpr const char* kBooking = "order/queryFistByChinaUser.do";

const json kScenario = json::parse(R"({
  "accounts": [
    {"userId": 1001, "mobile": "13800138001", "password": "palvor01", "nickName": "Lin Wei",
     "sex": "0"},
    {"userId": 2001, "mobile": "anna@palvor.test", "password": "host", "nickName": "Anna Smith"}
  ],
  "bookings": [{"orderId": 5001, "user": 1001, "host": 2001, "startsIn": 5}]
})");

class AppEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreProcessValues& values = CoreProcessValues::shared();
    values.g_bLoginWanted = false;
    values.g_NetworkType = CoreProcessValues::kNetworkInitial;
    serphone_core_environment() = SerphoneCoreEnvironment{};
    ECShareData::sharedInstance().resetForTest();
    platform::RunLoop::main().resetForTest();
    UIApplication::sharedApplication()->resetForTest();

    settings.set(AppDelegate::kEngineAppKeySetting, kAppKey);
    settings.set(AppDelegate::kEngineAppTokenSetting, kAppToken);
    settings.set(AppDelegate::kLaunchPauseSetting, "0");
    servers = std::make_unique<testbed::LoopbackServers>(
        std::make_shared<testbed::ScenarioStore>(kScenario));
    servers->prepareHome(home.path());
    settings.set(PostDataRequest::kBaseURLSetting, servers->appServer().baseURL());

    ECDevice::setReachabilityMakerForTest([] {
      return platform::Reachability::reachabilityWithProbe(
          [] { return platform::Reachability::ReachableViaWiFi; });
    });
    ChatModuleServices::install(chat);
    AppScreens::install(std::make_shared<PalvorScreens>());
  }

  void TearDown() override {
    PostDataRequest::sharedInstance().colseRequst();
    UIApplication::sharedApplication()->setDelegate(nullptr);
    if (delegate) delegate->window.reset();
    delegate.reset();
    ECDevice::releaseSharedInstanceForTest();
    ECDevice::setReachabilityMakerForTest(nullptr);
    ECShareData::sharedInstance().resetForTest();
    ChatModuleServices::install(nullptr);
    AppScreens::install(nullptr);
    serphone_core_environment() = SerphoneCoreEnvironment{};
    UIApplication::sharedApplication()->resetForTest();
    platform::RunLoop::main().resetForTest();
  }

  bool pumpUntil(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, kGuard);
  }
  std::shared_ptr<UIButton> button(const std::string& title) {
    return TestUser::find<UIButton>(*delegate->window, [&](UIButton& candidate) {
      return candidate.currentTitle() == title && !candidate.hidden;
    });
  }
  std::shared_ptr<UITextField> field(int64_t tag) {
    return TestUser::find<UITextField>(*delegate->window,
                                       [tag](UITextField& candidate) { return candidate.tag == tag; });
  }
  bool shows(const std::string& text) {
    for (const std::string& shown : TestUser::textsIn(*delegate->window)) {
      if (shown.find(text) != std::string::npos) return true;
    }
    return false;
  }
  size_t requestsTo(const std::string& path) {
    size_t count = 0;
    for (const auto& request : servers->appServer().requests()) count += request.path == path;
    return count;
  }

  platform::test::ScopedTemporaryHome home;
  platform::test::ScopedManualClock clock;
  app::test::ScopedSettings settings;
  std::unique_ptr<testbed::LoopbackServers> servers;
  std::shared_ptr<app::test::RecordingChatModule> chat =
      std::make_shared<app::test::RecordingChatModule>();
  std::shared_ptr<AppDelegate> delegate;
};

TEST_F(AppEndToEnd, PhoneLoginLeadsToTheBookingTheEngineAndTheStartedChat) {
  delegate = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication()->launch(delegate, json::object());
  auto tabs = std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
  ASSERT_TRUE(tabs);
  auto home = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[0]);

  // A signed-out user picks the ranking tab: the home tab opens the login entry.
  EXPECT_FALSE(TestUser::tapTab(*tabs, 1));
  ASSERT_TRUE(std::dynamic_pointer_cast<DengLuViewController>(home->topViewController()));
  ASSERT_TRUE(TestUser::tap(*button("登录")));
  ASSERT_TRUE(std::dynamic_pointer_cast<IphoneDengLuViewController>(home->topViewController()));
  ASSERT_TRUE(TestUser::type(*field(100), "13800138001"));
  ASSERT_TRUE(TestUser::type(*field(101), "palvor01"));

  std::optional<bool> onlineWhenStoreOpened;
  chat->onCall = [&](const std::string& call) {
    if (call == "openDataBasePath 1001") {
      onlineWhenStoreOpened = servers->connector().isOnline("1001") ||
                              !servers->connector().requests(kMsgTypeUserAuth).empty();
    }
  };
  ASSERT_TRUE(TestUser::tap(*button("登录")));

  // The sign-in: back on the home tab, then the booking query and the engine login.
  ASSERT_TRUE(pumpUntil([&] { return home->viewControllers().size() == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return requestsTo(kBooking) == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return servers->connector().isOnline("1001"); }));
  EXPECT_EQ(onlineWhenStoreOpened, false) << "the store opens before the engine login";
  auto logins = servers->connector().requests(kMsgTypeUserAuth);
  ASSERT_EQ(logins.size(), 1u);
  UserAuthInner sent;
  ASSERT_TRUE(testbed::WireClient::parseLengthDelimited(logins[0].body, &sent));
  EXPECT_EQ(sent.username(), "1001");
  EXPECT_EQ(sent.appid(), kAppKey) << "the settings' key; the connector checked the token";
  ASSERT_TRUE(pumpUntil([&] { return ECDevice::sharedInstance()->isRegisted; }));

  // The booked chat starts in 5 s: the countdown notice, then the started-chat notice.
  ASSERT_TRUE(pumpUntil([&] { return delegate->isClockRunning(); }));
  clock.advanceAndRun(1s);
  EXPECT_TRUE(shows("距离聊天开始还有 00:04"));
  for (int tick = 0; tick < 5; ++tick) clock.advanceAndRun(1s);
  EXPECT_TRUE(shows("进入聊天室"));
  EXPECT_FALSE(shows("距离聊天开始还有"));
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_EQ(home->topViewController(), home->viewControllers().front());
  platform::uikit::Snapshot::writePNG(
      *delegate->window,
      platform::uikit::test::artifactsFolder() + "/AppEndToEnd-started-chat.png", 2);
}

}  // namespace
