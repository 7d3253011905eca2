/*
 * Models the application object as it moves between inactive, active and background; each step
 * updates the state, tells the delegate, then posts the matching notification. Answers to
 * registration are posted to the main run loop rather than given during the call. Opened URLs,
 * local notifications and the device token are just kept in memory. UIApplicationMain ties it
 * together: make the delegate, launch, then run the loop until terminate stops it.
 */
#include "platform/uikit/UIApplication.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ScreenSnapshots.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/internal/Owned.h"

namespace {

constexpr const char* kNoPushService = "remote notifications are not available here";

// Schemes that always have an application to open them.
const char* const kAlwaysOpenable[] = {"http", "https", "tel", "telprompt", "sms", "mailto"};

std::string schemeOf(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

}  // namespace

struct UIApplication::Local {
  std::vector<nlohmann::json> scheduled;
};

// By default the form with a completion handler falls back to the plain one and then reports no
// new data. A delegate that overrides this form has to call the completion itself.
void UIApplicationDelegate::applicationDidReceiveRemoteNotification(
    UIApplication& application, const nlohmann::json& userInfo,
    const std::function<void(UIBackgroundFetchResult)>& completionHandler) {
  applicationDidReceiveRemoteNotification(application, userInfo);
  if (completionHandler) completionHandler(UIBackgroundFetchResultNoData);
}

UIApplication::UIApplication() : local_(std::make_unique<Local>()) {}

// Defined here because destroying local_ needs the complete Local type.
UIApplication::~UIApplication() = default;

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
  static std::shared_ptr<UIApplication> application = std::make_shared<UIApplication>();
  return application;
}

void UIApplication::setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) {
  delegate_ = std::move(delegate);
}

UIWindow* UIApplication::keyWindow() const { return UIWindow::keyWindow(); }

std::vector<UIWindow*> UIApplication::windows() const { return UIWindow::windows(); }

// Each requested URL is recorded, even one that cannot be opened. Nothing is launched; the result
// is what canOpenURL says.
bool UIApplication::openURL(const std::string& url) {
  openedURLs_.push_back(url);
  return canOpenURL(url);
}

bool UIApplication::canOpenURL(const std::string& url) const {
  std::string scheme = schemeOf(url);
  if (scheme.empty()) return false;
  for (const char* always : kAlwaysOpenable) {
    if (scheme == always) return true;
  }
  return std::find(openableSchemes_.begin(), openableSchemes_.end(), scheme) !=
         openableSchemes_.end();
}

void UIApplication::addOpenableSchemeForTest(const std::string& scheme) {
  // The added colon lets schemeOf handle a bare name: "MyApp" becomes "MyApp:" and is stored as
  // "myapp", the form canOpenURL compares.
  openableSchemes_.push_back(schemeOf(scheme + ":"));
}

void UIApplication::registerUserNotificationSettings(const UIUserNotificationSettings& settings) {
  notificationSettings_ = settings;
  // The settings are stored at once, while the delegate is told later. The task copies them, so a
  // second registration does not alter what this answer reports.
  std::weak_ptr<UIApplication> weak = platform::uikit::owned(this);
  platform::RunLoop::main().post([weak, settings] {
    auto application = weak.lock();
    if (!application || !application->delegate_) return;
    application->delegate_->applicationDidRegisterUserNotificationSettings(*application, settings);
  });
}

void UIApplication::registerForRemoteNotifications() {
  std::weak_ptr<UIApplication> weak = platform::uikit::owned(this);
  platform::RunLoop::main().post([weak] {
    if (auto application = weak.lock()) application->answerRegistration();
  });
}

void UIApplication::registerForRemoteNotificationTypes(unsigned types) {
  legacyTypes_ = types;
  registerForRemoteNotifications();
}

void UIApplication::answerRegistration() {
  std::shared_ptr<UIApplicationDelegate> delegate = delegate_;
  // The token is looked up when the posted task runs, so one supplied after registering but before
  // that still leads to success.
  if (deviceToken_) {
    registeredForRemote_ = true;
    if (delegate) {
      delegate->applicationDidRegisterForRemoteNotificationsWithDeviceToken(*this, *deviceToken_);
    }
  } else if (delegate) {
    delegate->applicationDidFailToRegisterForRemoteNotificationsWithError(*this, kNoPushService);
  }
}

unsigned UIApplication::enabledRemoteNotificationTypes() const {
  if (!registeredForRemote_) return UIRemoteNotificationTypeNone;
  // Registered settings win over the older types, which count only while no settings are stored.
  return notificationSettings_ ? notificationSettings_->types : legacyTypes_;
}

// The token is kept, so registering again succeeds without supplying it anew.
void UIApplication::unregisterForRemoteNotifications() { registeredForRemote_ = false; }

void UIApplication::supplyRemoteNotificationDeviceToken(std::vector<uint8_t> deviceToken) {
  deviceToken_ = std::move(deviceToken);
}

void UIApplication::scheduleLocalNotification(const nlohmann::json& notification) {
  local_->scheduled.push_back(notification);
}

std::vector<nlohmann::json> UIApplication::scheduledLocalNotifications() const {
  return local_->scheduled;
}

void UIApplication::cancelAllLocalNotifications() { local_->scheduled.clear(); }

void UIApplication::post(const char* name) {
  platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
  if (!center.isObserved(name)) return;
  center.postNotificationName(name, platform::uikit::owned(this));
}

// The delegate's launch callback runs while the state is inactive, then the launch notification
// goes out, and only then does the application become active. A false result is passed back but
// does not stop activation.
bool UIApplication::launch(std::shared_ptr<UIApplicationDelegate> delegate,
                           const nlohmann::json& launchOptions) {
  std::shared_ptr<UIApplication> keep = platform::uikit::owned(this);
  delegate_ = std::move(delegate);
  launched_ = true;
  state_ = UIApplicationStateInactive;
  bool result = true;
  if (delegate_) {
    result = delegate_->applicationDidFinishLaunchingWithOptions(*this, launchOptions);
  }
  post(UIApplicationDidFinishLaunchingNotification);
  becomeActive();
  return result;
}

void UIApplication::becomeActive() {
  if (state_ == UIApplicationStateActive) return;
  // From the background the foreground step comes first, so the delegate hears
  // applicationWillEnterForeground and then applicationDidBecomeActive.
  if (state_ == UIApplicationStateBackground) enterForeground();
  state_ = UIApplicationStateActive;
  if (auto delegate = delegate_) delegate->applicationDidBecomeActive(*this);
  post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::resignActive() {
  if (state_ != UIApplicationStateActive) return;
  state_ = UIApplicationStateInactive;
  // The state has already changed when the delegate is called. The local copy of the pointer keeps
  // the delegate alive should it be replaced during the call.
  if (auto delegate = delegate_) delegate->applicationWillResignActive(*this);
  post(UIApplicationWillResignActiveNotification);
}

void UIApplication::enterBackground() {
  if (state_ == UIApplicationStateBackground) return;
  // Leaving from active passes through inactive, so the delegate hears applicationWillResignActive
  // before applicationDidEnterBackground.
  if (state_ == UIApplicationStateActive) resignActive();
  state_ = UIApplicationStateBackground;
  if (auto delegate = delegate_) delegate->applicationDidEnterBackground(*this);
  post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::enterForeground() {
  if (state_ != UIApplicationStateBackground) return;
  // The return stops at inactive; becomeActive completes it.
  state_ = UIApplicationStateInactive;
  if (auto delegate = delegate_) delegate->applicationWillEnterForeground(*this);
  post(UIApplicationWillEnterForegroundNotification);
}

void UIApplication::terminate() {
  if (auto delegate = delegate_) delegate->applicationWillTerminate(*this);
  post(UIApplicationWillTerminateNotification);
  // Stopping the loop lets run return in UIApplicationMain, which then returns 0.
  platform::RunLoop::main().stop();
}

void UIApplication::receiveMemoryWarning() {
  if (auto delegate = delegate_) delegate->applicationDidReceiveMemoryWarning(*this);
  post(UIApplicationDidReceiveMemoryWarningNotification);
}

void UIApplication::receiveRemoteNotification(
    const nlohmann::json& payload, std::function<void(UIBackgroundFetchResult)> completion) {
  // An empty completion becomes a function that does nothing, so the delegate can call the handler
  // without testing it.
  std::function<void(UIBackgroundFetchResult)> handler =
      completion ? std::move(completion) : [](UIBackgroundFetchResult) {};
  if (auto delegate = delegate_) {
    delegate->applicationDidReceiveRemoteNotification(*this, payload, handler);
  }
}

bool UIApplication::receiveOpenURL(const std::string& url, const std::string& sourceApplication,
                                   const nlohmann::json& annotation) {
  auto delegate = delegate_;
  return delegate && delegate->applicationOpenURL(*this, url, sourceApplication, annotation);
}

// Needed because sharedApplication keeps one instance for the whole process, so state would carry
// over from test to test. The delegate is dropped without a callback.
void UIApplication::resetForTest() {
  delegate_.reset();
  state_ = UIApplicationStateInactive;
  launched_ = false;
  applicationIconBadgeNumber = 0;
  networkActivityIndicatorVisible = false;
  idleTimerDisabled = false;
  statusBarStyle = UIStatusBarStyleDefault;
  statusBarHidden = false;
  openedURLs_.clear();
  openableSchemes_.clear();
  notificationSettings_.reset();
  legacyTypes_ = 0;
  registeredForRemote_ = false;
  deviceToken_.reset();
  local_->scheduled.clear();
}

int UIApplicationMain(int argc, char* argv[],
                      const std::function<std::shared_ptr<UIApplicationDelegate>()>& makeDelegate) {
  std::shared_ptr<UIApplication> application = UIApplication::sharedApplication();
  platform::uikit::ScreenSnapshots::startFromArguments(argc, argv);
  std::shared_ptr<UIApplicationDelegate> delegate = makeDelegate ? makeDelegate() : nullptr;
  // The command line does not reach the delegate this way: its launch options are an empty JSON
  // object.
  application->launch(std::move(delegate), nlohmann::json::object());
  platform::RunLoop::main().run();
  return 0;
}
