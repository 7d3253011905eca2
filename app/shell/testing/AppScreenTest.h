#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/testing/RecordingChatModule.h"
#include "engine/client/testing/FakeCore.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "testing/appserver/AppServer.h"

class AppDelegate;
class MyAlertView;
class TabBarController;
class UIButton;
class UINavigationController;
class UITextField;

namespace app::test {

// Sets deployment settings for a scope and puts the earlier values back.
class ScopedSettings {
 public:
  ScopedSettings() = default;
  ~ScopedSettings();
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
  void set(std::string_view key, std::string_view value);

 private:
  std::map<std::string, std::optional<std::string>> previous_;
};

// The application server requests still running or waiting for their turn, by path, joined
// with ", " (empty when none).
std::string pendingRequests();

// The fixture of the application's screen tests: a home of its own, the manual clock, a
// loopback application server the application's base URL points at, a launch without pause, the
// chat module and the higher folders' screens as recorders, fresh social and push clients, and
// the engine client on a fake core (`core` records the engine logins); the engine device is torn
// down after each test. Main thread.
class AppScreenTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Launches an AppDelegate as the application's delegate (it makes its own window and tab bar).
  std::shared_ptr<AppDelegate> launch(
      const nlohmann::json& launchOptions = nlohmann::json::object());
  // A tab bar of recorded roots as the window's root, with `screen` pushed on the home tab.
  std::shared_ptr<UINavigationController> showOnHomeTab(std::shared_ptr<UIViewController> screen);
  // The text field with `tag` on screen, and the button titled `title`.
  std::shared_ptr<UITextField> field(int64_t tag);
  std::shared_ptr<UIButton> button(const std::string& title);
  // Taps the button titled `title`; false when there is none or the tap reached nothing.
  bool tapButton(const std::string& title);

  // Stores a signed-in user.
  void signIn(int64_t userId, const std::string& nickName = "Lin Wei");

  // The requests the server received on `path`, in order.
  std::vector<testbed::AppServerRequest> requestsTo(const std::string& path) const;
  // Runs the main loop until `count` requests reached `path` and every reply so far was handled.
  bool awaitRequests(const std::string& path, size_t count);
  // Runs the main loop until the replies of every request received so far were handled; fails
  // the test, naming the requests still pending, when they are not handled in time.
  void settle();
  // Answers `path` with this envelope.
  void answer(const std::string& path, const nlohmann::json& envelope);
  // The MyAlertView on show (newest), and its message.
  std::shared_ptr<MyAlertView> shownAlert();
  std::optional<std::string> alertMessage();

  platform::test::ScopedTemporaryHome home;
  platform::test::ScopedManualClock clock;
  FakeCore core;
  testbed::AppServer server;
  ScopedSettings settings;
  std::shared_ptr<RecordingChatModule> chat = std::make_shared<RecordingChatModule>();
  std::shared_ptr<TestAppScreens> screens = std::make_shared<TestAppScreens>();
  std::shared_ptr<TabBarController> tabs;  // set by showOnHomeTab

 private:
  size_t handled_ = 0;
};

}  // namespace app::test
