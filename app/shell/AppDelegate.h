#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/foundation/Notification.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIResponder.h"

namespace platform {
class Timer;
}  // namespace platform

class UIViewController;
class UIWindow;
struct ECLoginInfo;
struct PostDataReply;

// The application delegate: the start-up (window, tab bar, the ready-made clients, the engine's
// delegate, the push registration), the reactions to the application's lifecycle, remote
// notifications and opened URLs, and the state the screens share: the seven reload flags
// `loginArr`, the current engine call id, and the next booked chat with its one-second clock,
// which announces the countdown, the running chat and its end ("聊天时间倒计时", "聊天时间开始",
// "聊天时间到了"). A successful booking answer also opens the user's local message store (through
// ChatModuleServices) and logs the user into the engine (ECDevice).
//
// Every screen reaches it through shareInstance(). Main thread only: the platform calls it there,
// request replies and notifications arrive there, the clock runs on the main run loop. Create
// with std::make_shared.
class AppDelegate : public UIResponder, public UIApplicationDelegate {
 public:
  // Application notifications.
  static constexpr const char* kSignedInNotification = "才登陆";
  static constexpr const char* kSignedOutNotification = "退出";
  static constexpr const char* kLoginWantedNotification = "loging";
  static constexpr const char* kShortNoteNotification = "xiaozhitiao";

  static constexpr const char* kBookingPath = "order/queryFistByChinaUser.do";
  static constexpr const char* kPushRegistrationPath = "appRegist/save.do";
  static constexpr size_t kReloadFlagCount = 7;
  static constexpr int64_t kChatSeconds = 1800;  // a booked chat lasts 30 minutes

  // Deployment settings (platform::Settings). None of their values is ever logged.
  // The pause before start-up, in seconds.
  static constexpr std::string_view kLaunchPauseSetting = "app.launch_pause_seconds";
  static constexpr std::string_view kDefaultLaunchPause = "2.0";
  // The engine application key and token of the engine login; the defaults are those the
  // loopback connector knows.
  static constexpr std::string_view kEngineAppKeySetting = "app.engine_app_key";
  static constexpr std::string_view kDefaultEngineAppKey = "8a2f1c6e0b9d47e3a5c4f7b2d1e0c9a8";
  static constexpr std::string_view kEngineAppTokenSetting = "app.engine_app_token";
  static constexpr std::string_view kDefaultEngineAppToken = "3f6b9e2d7c1a48f5b0e4d9c2a7f1e6b3";
  // The social login and share client and the push client: no value is built in.
  static constexpr std::string_view kSocialAppKeySetting = "app.social.app_key";
  static constexpr std::string_view kWeChatAppIdSetting = "app.social.wechat_app_id";
  static constexpr std::string_view kWeChatAppSecretSetting = "app.social.wechat_app_secret";
  static constexpr std::string_view kWeChatUrlSetting = "app.social.wechat_url";
  static constexpr std::string_view kSinaRedirectUrlSetting = "app.social.sina_redirect_url";
  static constexpr std::string_view kQQAppIdSetting = "app.social.qq_app_id";
  static constexpr std::string_view kQQAppKeySetting = "app.social.qq_app_key";
  static constexpr std::string_view kQQUrlSetting = "app.social.qq_url";
  static constexpr std::string_view kPushAppKeySetting = "app.push.app_key";
  static constexpr std::string_view kPushChannelSetting = "app.push.channel";
  static constexpr std::string_view kPushProductionSetting = "app.push.production";  // "1" or "0"

  AppDelegate();
  ~AppDelegate() override;

  // The application's delegate when it is an AppDelegate; null otherwise (screen tests).
  static std::shared_ptr<AppDelegate> shareInstance();

  // UIApplicationDelegate
  bool applicationDidFinishLaunchingWithOptions(UIApplication& application,
                                                const nlohmann::json& launchOptions) override;
  void applicationDidBecomeActive(UIApplication& application) override;
  void applicationDidEnterBackground(UIApplication& application) override;
  void applicationDidRegisterUserNotificationSettings(
      UIApplication& application, const UIUserNotificationSettings& settings) override;
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
      UIApplication& application, const std::vector<uint8_t>& deviceToken) override;
  void applicationDidReceiveRemoteNotification(UIApplication& application,
                                               const nlohmann::json& userInfo) override;
  void applicationDidReceiveRemoteNotification(
      UIApplication& application, const nlohmann::json& userInfo,
      const std::function<void(UIBackgroundFetchResult)>& completionHandler) override;
  bool applicationOpenURL(UIApplication& application, const std::string& url,
                          const std::string& sourceApplication,
                          const nlohmann::json& annotation) override;

  // On the push client's signed-in notification: postAppHao when it has a registration id.
  void networkDidLogin();
  // Sends "appRegist/save.do" with the stored "userId" and the push registration id, when both
  // are there; the reply and failures are ignored.
  static void postAppHao();
  // On "退出": stops the booking clock.
  void logOut();
  // The engine reports a newer client version; nothing is shown.
  void updateSoftAlertViewShow(const std::string& /*text*/, bool /*isForceUpdate*/) {}

  // The booking clock and the engine login.
  // On "才登陆": with a stored "userId", resets the three counters and sends the booking query.
  void dengLuChatDaoJiShi();
  // One tick of the clock.
  void chat();
  // Opens the signed-in user's local message store, then logs the user into the engine.
  void dengLuVelmora();
  // The engine login of the user `userId` (decimal text) with the configured key and token.
  static ECLoginInfo engineLoginInfo(const std::string& userId);

  int64_t startTimeLen() const { return startTimeLen_; }
  void setStartTimeLen(int64_t seconds) { startTimeLen_ = seconds; }
  int64_t endTimeLen() const { return endTimeLen_; }
  bool isClockRunning() const;
  // The booking reply handling, for fuzzing: `activation` says which query it answers.
  void bookingAnswerForTest(const PostDataReply& reply, bool activation);
  // The counters of the clock's three notices, as the notices carry them.
  int64_t chatNum() const { return chatNum_; }
  int64_t chatDaoJiShiNum() const { return chatDaoJiShiNum_; }
  int64_t chatEndNum() const { return chatEndNum_; }

  std::shared_ptr<UIWindow> window;
  // Reload flags of the screens: 1 reload at the next appearance, 0 up to date.
  std::array<int64_t, kReloadFlagCount> loginArr{};
  std::string callid;
  // The booking dictionary handed to the notices and to the chat screen.
  nlohmann::json chatResponeDic = nlohmann::json::object();
  // Set when the user enters the chat from its notice; no missed chat is reported meanwhile.
  // Cleared when a booking of another order arrives.
  bool isNotIntoChatView = false;

 private:
  enum class BookingQuery { kActivation, kSignIn };

  void registerPushTypes();
  void configureSocialClient();
  void observeNotifications();
  // `userId` is the signed-in user's id.
  void sendBookingQuery(BookingQuery query, nlohmann::json userId);
  void bookingAnswer(const PostDataReply& reply, BookingQuery query);
  void bookingRefused(BookingQuery query);
  // The top screen of the selected tab's navigation stack when it is a chat screen.
  std::shared_ptr<UIViewController> topChatViewController() const;
  void restartClock();
  void stopClock();
  // Posts one of the clock's notices, whose `counter` it carries; a first post that no screen
  // heard is counted as not made.
  void postNotice(const char* name, const nlohmann::json& object, int64_t& counter,
                  platform::UserInfo userInfo = {});

  nlohmann::json orderId_;
  int64_t startTimeLen_ = 0;
  int64_t endTimeLen_ = 0;
  nlohmann::json chatPeopleId_;
  int64_t chatNum_ = 0;
  int64_t chatDaoJiShiNum_ = 0;
  int64_t chatEndNum_ = 0;
  std::shared_ptr<platform::Timer> timer_;
  // Whether observeNotifications registered this delegate.
  bool observing_ = false;
};
