#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ChatRoom/ChatViewController.h"
#include "app/booking/USAMineViewController.h"
#include "app/booking/YuYueSuceessAndFailViewController.h"
#include "app/feed/ShouYeViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/ChatModuleServices.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/TabBarController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "app/shell/testing/RecordingChatModule.h"
#include "apps/palvor/PalvorModules.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECShareData.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "testing/appserver/LoopbackServers.h"
#include "testing/appserver/ScenarioStore.h"
#include "testing/peer/PeerProcess.h"

// The application end to end, for the tests in this folder: the instance in the test process with
// everything real behind its screens (the engine client and core, the loopback application server
// and connector over real sockets).

namespace app_e2e_internal {

constexpr auto kGuard = std::chrono::seconds(30);
constexpr const char* kAppKey = "5f0c2a9e7b3d41c8a6e2f9b0d4c7a1e3";
constexpr const char* kAppToken = "c1e9a7b5d3f14e2a8c6b0d9f7e5a3c1b";
constexpr const char* kBooking = "order/queryFistByChinaUser.do";

inline const nlohmann::json kScenario = nlohmann::json::parse(R"({
  "accounts": [
    {"userId": 1001, "mobile": "13800138001", "password": "palvor01", "nickName": "Lin Wei",
     "sex": "0"},
    {"userId": 2001, "mobile": "anna@palvor.test", "password": "host", "nickName": "Anna Smith"}
  ],
  "bookings": [{"orderId": 5001, "user": 1001, "host": 2001, "startsIn": 5}]
})");

// The instance in the test process, against both loopback servers on `scenario`.
class AppInstance : public ::testing::Test {
 protected:
  explicit AppInstance(nlohmann::json scenario = kScenario) : scenario_(std::move(scenario)) {}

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
        std::make_shared<testbed::ScenarioStore>(scenario_));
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
    return platform::uikit::TestUser::find<UIButton>(*delegate->window, [&](UIButton& candidate) {
      return candidate.currentTitle() == title && !candidate.hidden;
    });
  }
  std::shared_ptr<UITextField> field(int64_t tag) {
    return platform::uikit::TestUser::find<UITextField>(
        *delegate->window, [tag](UITextField& candidate) { return candidate.tag == tag; });
  }
  bool shows(const std::string& text) {
    for (const std::string& shown : platform::uikit::TestUser::textsIn(*delegate->window)) {
      if (shown.find(text) != std::string::npos) return true;
    }
    return false;
  }
  size_t requestsTo(const std::string& path) {
    size_t count = 0;
    for (const auto& request : servers->appServer().requests()) count += request.path == path;
    return count;
  }

  // The program launched signed in as 1001 (Lin Wei) without the sign-in screens, the guide seen;
  // its tab bar.
  std::shared_ptr<TabBarController> launchSignedIn() {
    AppUserDefaults::setObject(1001, AppUserDefaults::kUserId);
    AppUserDefaults::setObject("Lin Wei", AppUserDefaults::kNickName);
    AppUserDefaults::setObject("1", ShouYeViewController::kYinDaoKey);
    AppUserDefaults::synchronize();
    delegate = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication()->launch(delegate, nlohmann::json::object());
    return std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
  }

  // 1001 signs in by phone through the login screens, meets the started-chat notice of its
  // booking (`passTime` lets the booking clock reach its start) and enters the chat: `chat`.
  void enterStartedChat(const std::function<void()>& passTime,
                        std::shared_ptr<ChatViewController>& chat) {
    AppUserDefaults::setObject("1", ShouYeViewController::kYinDaoKey);  // the guide seen
    AppUserDefaults::synchronize();
    delegate = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication()->launch(delegate, nlohmann::json::object());
    auto tabs = std::dynamic_pointer_cast<TabBarController>(delegate->window->rootViewController());
    ASSERT_TRUE(tabs);
    auto home = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[0]);
    using platform::uikit::TestUser;
    EXPECT_FALSE(TestUser::tapTab(*tabs, 1));
    ASSERT_TRUE(TestUser::tap(*button("登录")));
    ASSERT_TRUE(TestUser::type(*field(100), "13800138001"));
    ASSERT_TRUE(TestUser::type(*field(101), "palvor01"));
    ASSERT_TRUE(TestUser::tap(*button("登录")));
    ASSERT_TRUE(pumpUntil([&] { return ECDevice::sharedInstance()->isRegisted.load(); }));
    ASSERT_TRUE(pumpUntil([&] { return delegate->isClockRunning(); }));
    passTime();
    ASSERT_TRUE(pumpUntil([&] { return button("进入聊天室") != nullptr; }));
    ASSERT_TRUE(TestUser::tap(*button("进入聊天室")));
    ASSERT_TRUE(pumpUntil([&] {
      chat = std::dynamic_pointer_cast<ChatViewController>(home->topViewController());
      return chat != nullptr;
    }));
    EXPECT_EQ(chat->sessionId(), "2001");
  }

  // Signed in as 1001 without the sign-in screens, the program on the booking tab, where host
  // 2001's page is pushed as the tab's cards push it; its first visit's overlay is tapped away.
  void openHostPage() {
    auto tabs = launchSignedIn();
    ASSERT_TRUE(tabs);
    ASSERT_TRUE(platform::uikit::TestUser::tapTab(*tabs, AppScreens::kBookingTab));
    bookingTab = std::dynamic_pointer_cast<UINavigationController>(
        tabs->viewControllers()[AppScreens::kBookingTab]);
    ASSERT_TRUE(bookingTab);
    hostPage = std::dynamic_pointer_cast<USAMineViewController>(AppScreens::hostPage(2001));
    ASSERT_TRUE(hostPage && AppScreens::isHostPageScreen(*hostPage));
    bookingTab->pushViewController(hostPage, true);
    ASSERT_TRUE(pumpUntil([&] { return hostPage->bottomView && hostPage->userInformation; }));
    auto overlay =
        platform::uikit::TestUser::find<UIButton>(*delegate->window, [](UIButton& candidate) {
          return candidate.currentImage() == UIImage::imageNamed("750");
        });
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(platform::uikit::TestUser::tap(*overlay));
  }
  // The host page's first circle, "确定" on its confirmation, and the result page on top.
  void bookFirstSlot() {
    auto circle = hostPage->bottomView->viewWithTag(USAMineViewController::kCircleTag);
    ASSERT_TRUE(circle);
    ASSERT_TRUE(platform::uikit::TestUser::tap(*circle));
    ASSERT_TRUE(shows("预约提示"));
    ASSERT_TRUE(platform::uikit::TestUser::tap(*button("确定")));
    ASSERT_TRUE(pumpUntil([&] {
      resultPage = std::dynamic_pointer_cast<YuYueSuceessAndFailViewController>(
          bookingTab->topViewController());
      return resultPage != nullptr;
    }));
  }

  nlohmann::json scenario_;
  platform::test::ScopedTemporaryHome home;
  app::test::ScopedSettings settings;
  std::unique_ptr<testbed::LoopbackServers> servers;
  std::shared_ptr<app::test::RecordingChatModule> chat =
      std::make_shared<app::test::RecordingChatModule>();
  std::shared_ptr<AppDelegate> delegate;
  std::shared_ptr<UINavigationController> bookingTab;
  std::shared_ptr<USAMineViewController> hostPage;
  std::shared_ptr<YuYueSuceessAndFailViewController> resultPage;
};

// The program in a child process with `home` of its own against `servers`, running `script` (a
// name in apps/palvor/scripts, or an absolute path) with its screens drawn into `pictures`;
// paired through `pairFolder` when one is given (the test then signals and awaits it through
// files there).
inline std::unique_ptr<testbed::PeerProcess> startProgram(testbed::LoopbackServers& servers,
                                                          const std::string& home,
                                                          const std::string& script,
                                                          const std::string& pictures,
                                                          const std::string& pairFolder = "") {
  std::filesystem::create_directories(home);
  servers.prepareHome(home);
  std::filesystem::create_directories(pictures);
  auto variable = [](std::string_view key, const std::string& value) {
    return platform::Settings::environmentName(key) + "=" + value;
  };
  const std::string scriptPath =
      script.rfind('/', 0) == 0 ? script
                                : std::string(PALVOR_SOURCE_DIR) + "/apps/palvor/scripts/" + script;
  std::vector<std::string> command{PALVOR_PROGRAM, "--snapshot", pictures, "--script", scriptPath};
  if (!pairFolder.empty()) command.insert(command.end(), {"--pair", pairFolder});
  return std::make_unique<testbed::PeerProcess>(
      command,
      std::vector<std::string>{
          variable("home", home),
          variable(PostDataRequest::kBaseURLSetting, servers.appServer().baseURL()),
          variable(AppDelegate::kEngineAppKeySetting, kAppKey),
          variable(AppDelegate::kEngineAppTokenSetting, kAppToken),
          variable(AppDelegate::kLaunchPauseSetting, "0")},
      nullptr);
}

// True once `program` printed `line` (a step as "  ok  N: STEP" with `line` its STEP, or any line
// as it stands when `step` is false); pumps this instance meanwhile.
inline bool programSaid(testbed::PeerProcess& program, const std::string& line, bool step = true,
                        std::chrono::seconds patience = kGuard) {
  return platform::RunLoop::main().runUntil(
      [&] {
        for (const auto& record : program.records()) {
          const size_t colon = record.tag.find(": ");
          if (!step && record.tag == line) return true;
          if (step && record.tag.rfind("  ok  ", 0) == 0 && colon != std::string::npos &&
              record.tag.substr(colon + 2) == line) {
            return true;
          }
        }
        return false;
      },
      patience);
}

// What `program` printed, once it ended (a failed step ends it, with the texts on its screen).
inline std::string programOutput(testbed::PeerProcess& program) {
  program.finish();
  std::string lines;
  for (const auto& record : program.records()) lines += record.tag + "\n";
  return lines;
}

// The booking clock runs on a manual clock.
class AppEndToEnd : public AppInstance {
 protected:
  void SetUp() override {
    clock.emplace();
    AppInstance::SetUp();
  }
  void TearDown() override {
    AppInstance::TearDown();
    clock.reset();
  }
  std::optional<platform::test::ScopedManualClock> clock;
};

// A host's page opened as the booking tab's card opens it, a free slot booked through it: the
// store holds the order and the booking clock's query answers it for user and host.
class BookingEndToEnd : public AppInstance {
 public:
  static nlohmann::json scenario() {
    nlohmann::json made = kScenario;
    made.erase("bookings");
    made["hosts"] = nlohmann::json::parse(R"([{"userId": 2001, "introduction": "Jazz and coffee",
        "attentionCount": 4, "interests": [{"interestLabel": "Jazz"}],
        "days": [{"slots": [{"startsIn": 600, "price": 30, "oldPrice": 50},
                            {"startsIn": 2400, "price": 30, "oldPrice": 50}]}]}])");
    return made;
  }

 protected:
  BookingEndToEnd() : AppInstance(scenario()) {}
};

}  // namespace app_e2e_internal
