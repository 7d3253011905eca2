#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIViewController.h"

class UIApplication;
class UIWindow;

enum UIApplicationState {
  UIApplicationStateActive = 0,
  UIApplicationStateInactive = 1,
  UIApplicationStateBackground = 2,
};

enum UIRemoteNotificationType : unsigned {
  UIRemoteNotificationTypeNone = 0,
  UIRemoteNotificationTypeBadge = 1 << 0,
  UIRemoteNotificationTypeSound = 1 << 1,
  UIRemoteNotificationTypeAlert = 1 << 2,
};

enum UIUserNotificationType : unsigned {
  UIUserNotificationTypeNone = 0,
  UIUserNotificationTypeBadge = 1 << 0,
  UIUserNotificationTypeSound = 1 << 1,
  UIUserNotificationTypeAlert = 1 << 2,
};

enum UIBackgroundFetchResult {
  UIBackgroundFetchResultNewData = 0,
  UIBackgroundFetchResultNoData = 1,
  UIBackgroundFetchResultFailed = 2,
};

// The kinds of alert a user allowed (types, a mask of UIUserNotificationType) and the categories.
struct UIUserNotificationSettings {
  unsigned types = UIUserNotificationTypeNone;
  std::vector<std::string> categories;
  static UIUserNotificationSettings settingsForTypes(unsigned types,
                                                     std::vector<std::string> categories = {}) {
    return UIUserNotificationSettings{types, std::move(categories)};
  }
  bool operator==(const UIUserNotificationSettings&) const = default;
};

// Notification names, posted on the default notification centre with the application as object
// after the delegate's method of the same step.
inline constexpr const char* UIApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";
inline constexpr const char* UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

// Launch-option keys.
inline constexpr const char* UIApplicationLaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";

// The application's side of the lifecycle and of what the system hands it. Optional methods; the
// remote-notification call with a completion handler, when not overridden, passes the payload to
// the plain one and completes with "no data". Called on the main thread.
class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;

  virtual bool applicationDidFinishLaunchingWithOptions(UIApplication& /*application*/,
                                                        const nlohmann::json& /*launchOptions*/) {
    return true;
  }
  virtual void applicationDidBecomeActive(UIApplication& /*application*/) {}
  virtual void applicationWillResignActive(UIApplication& /*application*/) {}
  virtual void applicationDidEnterBackground(UIApplication& /*application*/) {}
  virtual void applicationWillEnterForeground(UIApplication& /*application*/) {}
  virtual void applicationWillTerminate(UIApplication& /*application*/) {}
  virtual void applicationDidReceiveMemoryWarning(UIApplication& /*application*/) {}
  virtual void applicationDidRegisterUserNotificationSettings(
      UIApplication& /*application*/, const UIUserNotificationSettings& /*settings*/) {}
  virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
      UIApplication& /*application*/, const std::vector<uint8_t>& /*deviceToken*/) {}
  virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(
      UIApplication& /*application*/, const std::string& /*error*/) {}
  virtual void applicationDidReceiveRemoteNotification(UIApplication& /*application*/,
                                                       const nlohmann::json& /*userInfo*/) {}
  virtual void applicationDidReceiveRemoteNotification(
      UIApplication& application, const nlohmann::json& userInfo,
      const std::function<void(UIBackgroundFetchResult)>& completionHandler);
  // A URL another application opened this one with; true when it was handled.
  virtual bool applicationOpenURL(UIApplication& /*application*/, const std::string& /*url*/,
                                  const std::string& /*sourceApplication*/,
                                  const nlohmann::json& /*annotation*/) {
    return false;
  }
};

// The one application: its delegate, its state (active, inactive, background), the windows, the
// badge number, the network-activity indicator, URL opening and remote-notification
// registration.
//
// The system's events (launch, activation, background, a push, a URL from another application)
// come in through the "receive" and lifecycle calls below: UIApplicationMain makes them for the
// program, a test makes them itself. Each calls the delegate, then posts the notification.
// Main thread only.
class UIApplication : public UIResponder {
 public:
  static std::shared_ptr<UIApplication> sharedApplication();

  std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate);
  UIApplicationState applicationState() const { return state_; }
  UIWindow* keyWindow() const;
  std::vector<UIWindow*> windows() const;

  int64_t applicationIconBadgeNumber = 0;
  bool networkActivityIndicatorVisible = false;
  bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible; }
  bool idleTimerDisabled = false;
  UIStatusBarStyle statusBarStyle = UIStatusBarStyleDefault;
  void setStatusBarStyle(UIStatusBarStyle style, bool /*animated*/) { statusBarStyle = style; }
  bool statusBarHidden = false;
  void setStatusBarHidden(bool hidden, bool /*animated*/) { statusBarHidden = hidden; }

  // Opening a URL in another application: recorded (see openedURLs); true when some application
  // takes it (web, phone, SMS and mail addresses, and the schemes a test made openable).
  bool openURL(const std::string& url);
  bool canOpenURL(const std::string& url) const;
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  void addOpenableSchemeForTest(const std::string& scheme);

  // Remote notifications. Registration answers on the next run-loop pass: with the device token
  // supplied beforehand (supplyRemoteNotificationDeviceToken), else with a failure.
  void registerUserNotificationSettings(const UIUserNotificationSettings& settings);
  std::optional<UIUserNotificationSettings> currentUserNotificationSettings() const {
    return notificationSettings_;
  }
  void registerForRemoteNotifications();
  // The older form: the types are kept as the enabled types.
  void registerForRemoteNotificationTypes(unsigned types);
  unsigned enabledRemoteNotificationTypes() const;
  bool isRegisteredForRemoteNotifications() const { return registeredForRemote_; }
  void unregisterForRemoteNotifications();
  void supplyRemoteNotificationDeviceToken(std::vector<uint8_t> deviceToken);

  // Local notifications scheduled (as dictionaries); the application only cancels them here.
  void scheduleLocalNotification(const nlohmann::json& notification);
  std::vector<nlohmann::json> scheduledLocalNotifications() const;
  void cancelAllLocalNotifications();

  // The system's events. `launch` runs the launch (delegate, notification) and makes the
  // application active; `enterBackground` from the active state resigns first; `becomeActive`
  // from the background enters the foreground first.
  bool launch(std::shared_ptr<UIApplicationDelegate> delegate,
              const nlohmann::json& launchOptions);
  void becomeActive();
  void resignActive();
  void enterBackground();
  void enterForeground();
  // Tells the delegate, then stops the main run loop (UIApplicationMain returns).
  void terminate();
  void receiveMemoryWarning();
  void receiveRemoteNotification(const nlohmann::json& payload,
                                 std::function<void(UIBackgroundFetchResult)> completion = {});
  bool receiveOpenURL(const std::string& url, const std::string& sourceApplication,
                      const nlohmann::json& annotation);

  // Back to a fresh, inactive application without delegate, for test fixtures.
  void resetForTest();

  UIApplication();
  ~UIApplication() override;

 private:
  void post(const char* name);
  void answerRegistration();

  std::shared_ptr<UIApplicationDelegate> delegate_;
  UIApplicationState state_ = UIApplicationStateInactive;
  bool launched_ = false;
  std::vector<std::string> openedURLs_;
  std::vector<std::string> openableSchemes_;
  std::optional<UIUserNotificationSettings> notificationSettings_;
  unsigned legacyTypes_ = 0;
  bool registeredForRemote_ = false;
  std::optional<std::vector<uint8_t>> deviceToken_;
  struct Local;
  std::unique_ptr<Local> local_;
};

// The program's main loop: makes the shared application, starts screen snapshots when the
// arguments hold "--snapshot DIR", makes the delegate, launches, then pumps the main run loop
// until the application terminates. Returns 0.
int UIApplicationMain(int argc, char* argv[],
                      const std::function<std::shared_ptr<UIApplicationDelegate>()>& makeDelegate);
