/*
 * Gives screen tests a controlled application around the screen under test. `SetUp` points the
 * shared services at a loopback server and at recorders, and `TearDown` stops the traffic first
 * and then undoes the installs, because these singletons outlive a test. In between, a test stores
 * a user, shows a screen, sets replies with `answer`, acts on views found in the window, and uses
 * `awaitRequests` or `settle` to let replies be handled before it checks results.
 */
#include "app/shell/testing/AppScreenTest.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/ChatModuleServices.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/TabBarController.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECShareData.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/NetworkActivityIndicatorManager.h"
#include "platform/net/PushClient.h"
#include "platform/net/Reachability.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/KeyboardManager.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace app::test {

// A key that had no override before is cleared instead of being set to an empty string, so that it
// is again without an override.
ScopedSettings::~ScopedSettings() {
  for (const auto& [key, value] : previous_) {
    if (value) {
      platform::Settings::set(key, *value);
    } else {
      platform::Settings::clear(key);
    }
  }
}

void ScopedSettings::set(std::string_view key, std::string_view value) {
  // The earlier value has to be read before the new one is set. `try_emplace` keeps the first
  // entry for a key: after setting "a" and then "b" over an original "x", the destructor still
  // restores "x".
  previous_.try_emplace(std::string(key), platform::Settings::overridden(key));
  platform::Settings::set(key, value);
}

std::string pendingRequests() {
  std::string joined;
  for (const std::string& path : PostDataRequest::sharedInstance().requestPaths()) {
    // The separator goes in front of each path but the first, so two paths give "first, second"
    // with nothing trailing.
    joined += (joined.empty() ? "" : ", ") + path;
  }
  return joined;
}

void AppScreenTest::SetUp() {
  ScreenTest::SetUp();
  // The address comes from the running server, so it is set here for each test and before a screen
  // can send its first request. `settings` puts the old value back when the fixture is destroyed,
  // after `TearDown`.
  settings.set(PostDataRequest::kBaseURLSetting, server.baseURL());
  settings.set(AppDelegate::kLaunchPauseSetting, "0");
  ChatModuleServices::install(chat);
  AppScreens::install(screens);
  platform::SocialClient::shared().resetForTest();
  platform::PushClient::shared().resetForTest();
  platform::NetworkActivityIndicatorManager::sharedManager().resetForTest();
  ECShareData::sharedInstance().resetForTest();
  // The engine is told it is on WiFi, which keeps tests independent of the network of the machine
  // they run on.
  ECDevice::setReachabilityMakerForTest([] {
    return platform::Reachability::reachabilityWithProbe(
        [] { return platform::Reachability::ReachableViaWiFi; });
  });
}

void AppScreenTest::TearDown() {
  // Requests are closed and the loop drained while the recorders are still installed, so that late
  // callbacks don't run against services already taken away.
  PostDataRequest::sharedInstance().colseRequst();
  drainRunLoop();
  if (auto delegate = AppDelegate::shareInstance()) {
    // The delegate's window and tab bar go with it.
    UIApplication::sharedApplication()->setDelegate(nullptr);
    delegate->window.reset();
  }
  ECDevice::releaseSharedInstanceForTest();
  ECDevice::setReachabilityMakerForTest(nullptr);
  ECShareData::sharedInstance().resetForTest();
  // The installed recorders belong to this fixture; uninstalling them keeps the next test from
  // reaching this one's.
  ChatModuleServices::install(nullptr);
  AppScreens::install(nullptr);
  platform::SocialClient::shared().resetForTest();
  platform::PushClient::shared().resetForTest();
  KeyboardManager::sharedManager().resetForTest();
  ScreenTest::TearDown();
}

std::shared_ptr<AppDelegate> AppScreenTest::launch(const nlohmann::json& launchOptions) {
  auto delegate = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication()->launch(delegate, launchOptions);
  return delegate;
}

std::shared_ptr<UINavigationController> AppScreenTest::showOnHomeTab(
    std::shared_ptr<UIViewController> screen) {
  tabs = std::make_shared<TabBarController>();
  show(tabs);
  auto home = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers().at(0));
  // The first tab's root must be a UINavigationController, as the cast is used unchecked. The push
  // is not animated, so draining the loop suffices to bring the screen up.
  home->pushViewController(std::move(screen), /*animated=*/false);
  drainRunLoop();
  return home;
}

std::shared_ptr<UITextField> AppScreenTest::field(int64_t tag) {
  return platform::uikit::TestUser::find<UITextField>(
      *window, [tag](UITextField& candidate) { return candidate.tag == tag; });
}

// `currentTitle` is optional, and an empty optional equals no string, so an untitled button isn't
// found even by "".
std::shared_ptr<UIButton> AppScreenTest::button(const std::string& title) {
  return platform::uikit::TestUser::find<UIButton>(
      *window, [&](UIButton& candidate) { return candidate.currentTitle() == title; });
}

bool AppScreenTest::tapButton(const std::string& title) {
  auto found = button(title);
  return found && platform::uikit::TestUser::tap(*found);
}

void AppScreenTest::signIn(int64_t userId, const std::string& nickName) {
  // Stored values are what screens read, so call this before showing one. The id is stored as a
  // number, not as text.
  AppUserDefaults::setObject(userId, AppUserDefaults::kUserId);
  AppUserDefaults::setObject(nickName, AppUserDefaults::kNickName);
  AppUserDefaults::setObject(1, AppUserDefaults::kSignIn);
  AppUserDefaults::synchronize();
}

std::vector<testbed::AppServerRequest> AppScreenTest::requestsTo(const std::string& path) const {
  std::vector<testbed::AppServerRequest> found;
  for (const auto& request : server.requests()) {
    // Paths must match exactly. The requests are copied, so the result stays as it was when more
    // arrive.
    if (request.path == path) found.push_back(request);
  }
  return found;
}

bool AppScreenTest::awaitRequests(const std::string& path, size_t count) {
  // `count` is the total since the server began recording, not the number since the last call:
  // after one request to a path, wait for the next with 2. Arrival at the server comes before the
  // client handles the reply, hence the `settle` that follows, even after a timeout.
  const bool arrived = runUntil([&] { return requestsTo(path).size() >= count; });
  settle();
  return arrived;
}

void AppScreenTest::settle() {
  // An unanswered request is recorded as a failure without leaving the test here; the loop is
  // still drained and the caller goes on.
  if (!runUntil([] { return PostDataRequest::sharedInstance().requestCount() == 0; })) {
    ADD_FAILURE() << "requests not answered in time: " << pendingRequests();
  }
  drainRunLoop();
}

void AppScreenTest::answer(const std::string& path, const nlohmann::json& envelope) {
  // The envelope is captured by value because the handler runs after this call has returned.
  // Calling again for the same path replaces the reply for later requests.
  server.setHandler(path, [envelope](const testbed::AppServerRequest&) {
    return testbed::AppServerReply::json(envelope);
  });
}

std::shared_ptr<MyAlertView> AppScreenTest::shownAlert() {
  UIWindow* key = UIWindow::keyWindow();
  if (!key) return nullptr;
  std::shared_ptr<MyAlertView> newest;
  // Walks the key window depth first, a parent before its subviews, and overwrites the result at
  // each match. The last alert in subview order wins, which is the one added last among siblings.
  std::function<void(UIView&)> visit = [&](UIView& view) {
    if (auto* alert = dynamic_cast<MyAlertView*>(&view); alert && view.superview()) {
      newest = view.sharedAs<MyAlertView>();
    }
    for (const auto& subview : view.subviews()) visit(*subview);
  };
  visit(*key);
  return newest;
}

// Gives nullopt both without an alert and with fewer than two texts, so comparing it with an
// expected message fails plainly instead of reading out of range.
std::optional<std::string> AppScreenTest::alertMessage() {
  auto alert = shownAlert();
  if (!alert) return std::nullopt;
  std::vector<std::string> texts = platform::uikit::TestUser::textsIn(*alert);
  // Title, message, buttons: the message is the second text.
  return texts.size() >= 2 ? std::optional<std::string>(texts[1]) : std::nullopt;
}

}  // namespace app::test
