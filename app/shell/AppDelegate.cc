/*
 * Ties the application's life cycle to its services. A launch settles the stored sign-in state,
 * shows the window with the tab bar controller, configures the social, chat and push clients, and
 * finally starts observing sign-in, sign-out and push login. Later callbacks mostly pass tokens,
 * payloads and URLs to those clients. Push payloads also raise a flag in loginArr or post a
 * notification for the short note screen, and a push login sends the registration id with the
 * stored user id to the server. Activation and background entry query the booking and stop the
 * clock.
 */
#include "app/shell/AppDelegate.h"

#include <chrono>
#include <thread>
#include <utility>

#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/ChatModuleServices.h"
#include "app/shell/Helper.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/SharedSelf.h"
#include "app/shell/TabBarController.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "platform/net/NetworkActivityIndicatorManager.h"
#include "platform/net/PushClient.h"
#include "platform/net/SocialClient.h"
#include "platform/uikit/KeyboardManager.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr const char* kLogSubject = "AppDelegate";
constexpr double kKeyboardDistance = 15;
constexpr unsigned kAllPushTypes =
    UIUserNotificationTypeBadge | UIUserNotificationTypeSound | UIUserNotificationTypeAlert;
constexpr unsigned kAlertOnly = UIUserNotificationTypeAlert;
constexpr int64_t kSystemNotice = 0;
constexpr int64_t kShortNote = 3;
constexpr size_t kSystemNoticeFlag = 5;

// A setting that is absent reads as empty text, so a missing key does not stop the launch.
std::string setting(std::string_view key) { return platform::Settings::steadyText(key, ""); }

// What a launch reads from the settings, kept until a setting changes: their environment
// variables do not change while the program runs.
struct LaunchSettings {
  std::chrono::duration<double> pause{0};
  platform::SocialClient::Configuration social;
  platform::PushClient::Configuration push;
};

// Keeps one copy per thread and reads the settings again when their change count has moved. The
// reference stays valid for the thread's life, but a later call may rewrite what it refers to.
const LaunchSettings& launchSettings() {
  thread_local LaunchSettings kept;
  // Starts at the largest count, which no real count is expected to reach, so the first call reads
  // the settings.
  thread_local uint64_t keptAt = ~uint64_t{0};
  // The count is read first, so a change meanwhile is seen on the next launch.
  const uint64_t changes = platform::Settings::changes();
  if (changes == keptAt) return kept;
  // The pause: a value that is no number, or below 0, is 0.
  const double seconds = platform::Text::doubleValue(platform::Settings::steadyText(
      AppDelegate::kLaunchPauseSetting, AppDelegate::kDefaultLaunchPause));
  // Written as `seconds > 0` so that a NaN, which compares false, also ends as 0.
  kept.pause = std::chrono::duration<double>(seconds > 0 ? seconds : 0);
  platform::SocialClient::Configuration& social = kept.social;
  social.appKey = setting(AppDelegate::kSocialAppKeySetting);
  social.logEnabled = true;
  social.weChatAppId = setting(AppDelegate::kWeChatAppIdSetting);
  social.weChatAppSecret = setting(AppDelegate::kWeChatAppSecretSetting);
  social.weChatUrl = setting(AppDelegate::kWeChatUrlSetting);
  social.sinaRedirectUrl = setting(AppDelegate::kSinaRedirectUrlSetting);
  social.qqAppId = setting(AppDelegate::kQQAppIdSetting);
  social.qqAppKey = setting(AppDelegate::kQQAppKeySetting);
  social.qqUrl = setting(AppDelegate::kQQUrlSetting);
  social.qqWebViewSupported = true;
  platform::PushClient::Configuration& push = kept.push;
  push.appKey = setting(AppDelegate::kPushAppKeySetting);
  push.channel = setting(AppDelegate::kPushChannelSetting);
  // Just the exact text "1" selects production; "true" or an absent setting does not.
  push.production = setting(AppDelegate::kPushProductionSetting) == "1";
  // Recorded last: if a read above throws, the half-filled copy is not taken for current and the
  // next call reads everything again.
  keptAt = changes;
  return kept;
}

// The payload's "messType": 0 when missing; none when the payload is not an object or the value
// is no integer.
std::optional<int64_t> messType(const nlohmann::json& payload) {
  // find() on a JSON value that is no object returns end(), so without this check an array or a
  // string would pass for a system notice.
  if (!payload.is_object()) return std::nullopt;
  auto found = payload.find("messType");
  if (found == payload.end()) return kSystemNotice;
  // The number 3 is accepted, while the text "3" and 3.0 give none; none matches neither type in
  // the caller.
  if (!found->is_number_integer()) return std::nullopt;
  return found->get<int64_t>();
}

}  // namespace

AppDelegate::AppDelegate() = default;

// The observers were registered under `this`, so they are removed before the address can belong to
// another object.
AppDelegate::~AppDelegate() {
  stopClock();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<AppDelegate> AppDelegate::shareInstance() {
  // Null when the application's delegate is unset or of another class, so callers have to check
  // the result.
  return std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication()->delegate());
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication& /*application*/,
                                                           const nlohmann::json& launchOptions) {
  // Blocks the main thread, so nothing below, the window included, happens until the pause is
  // over.
  std::this_thread::sleep_for(launchSettings().pause);

  // A user whose nickname is blank counts as signed out: the sign-in mark and the user id are
  // reset together. This runs before the tab bar controller is made, so its screens do not start
  // from the old id.
  if (AppUserDefaults::testObjectForKey(
          AppUserDefaults::kNickName,
          [](const nlohmann::json& nickName) { return Helper::isBlankString(nickName); })) {
    AppUserDefaults::setObject(0, AppUserDefaults::kSignIn);
    AppUserDefaults::removeObjectForKey(AppUserDefaults::kUserId);
    AppUserDefaults::synchronize();
  }

  KeyboardManager& keyboard = KeyboardManager::sharedManager();
  keyboard.setEnable(true);
  keyboard.keyboardDistanceFromTextField = kKeyboardDistance;
  keyboard.setShouldResignOnTouchOutside(true);

  window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
  window->backgroundColor = UIColor::whiteColor();
  // From here on the window can be found as the key window, also while the root controller is
  // being set up.
  window->makeKeyAndVisible();
  window->setRootViewController(std::make_shared<TabBarController>());

  // Clears the reload flags after the tab bar controller exists; a flag raised while it was being
  // built is lost here.
  loginArr.fill(0);
  platform::NetworkActivityIndicatorManager::sharedManager().setEnabled(true);
  configureSocialClient();
  // The first use of the device starts the engine.
  auto chatModule = ChatModuleServices::shared();
  // Without a chat module the engine gets a null delegate and the launch goes on.
  ECDevice::sharedInstance()->setDelegate(chatModule ? chatModule->engineDelegate() : nullptr);
  registerPushTypes();

  platform::PushClient::shared().setupWithOption(launchOptions, launchSettings().push);

  observeNotifications();
  return true;
}

void AppDelegate::configureSocialClient() {
  platform::SocialClient::shared().configure(launchSettings().social);
}

void AppDelegate::registerPushTypes() {
  nlohmann::json shake = AppUserDefaults::objectForKey(AppUserDefaults::kShake);
  // No stored choice means a first launch: shake is stored as 1 and all types are registered.
  // Later launches register all types for 1 and alerts alone for other values.
  if (shake.is_null()) {
    AppUserDefaults::setObject(1, AppUserDefaults::kShake);
    AppUserDefaults::synchronize();
    platform::PushClient::shared().registerForRemoteNotificationTypes(kAllPushTypes);
    return;
  }
  platform::PushClient::shared().registerForRemoteNotificationTypes(
      platform::JSON::integerValue(shake) == 1 ? kAllPushTypes : kAlertOnly);
}

void AppDelegate::observeNotifications() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // A second launch of this delegate replaces the first one's registrations; a first has none.
  if (std::exchange(observing_, true)) center.removeObserver(this);
  // The notification center keeps the callbacks; a strong pointer in them would keep the delegate
  // alive, and the destructor that removes them would not run.
  std::weak_ptr<AppDelegate> weak = sharedSelfAs<AppDelegate>(*this);
  // The sign-in is observed from launch, so that the first sign-in on a fresh install reaches
  // the booking and the engine.
  center.addObservers(this,
                      {platform::PushClient::kNetworkDidLoginNotification, kSignedOutNotification,
                       kSignedInNotification},
                      [&weak](std::string_view name) -> platform::NotificationCenter::Callback {
                        // Chooses one method per name. The last branch takes whatever is not
                        // matched before it, so a name added to the list above needs its own
                        // branch or it would run networkDidLogin().
                        void (AppDelegate::*method)() =
                            name == kSignedOutNotification  ? &AppDelegate::logOut
                            : name == kSignedInNotification ? &AppDelegate::dengLuChatDaoJiShi
                                                            : &AppDelegate::networkDidLogin;
                        // `weak` is copied here because the callback outlives this function; the
                        // lock inside holds the delegate until the method returns.
                        return [weak, method](const platform::Notification&) {
                          if (auto self = weak.lock()) ((*self).*method)();
                        };
                      });
}

void AppDelegate::applicationDidBecomeActive(UIApplication& application) {
  application.applicationIconBadgeNumber = 0;
  application.cancelAllLocalNotifications();
  platform::PushClient::shared().resetBadge();
  platform::SocialClient::shared().applicationDidBecomeActive();
  // Emptied in place: the dictionary keeps its storage.
  if (chatResponeDic.is_object()) {
    chatResponeDic.clear();
  } else {
    // clear() keeps a value's type, so a null would stay null and an array an array; anything that
    // is no object is replaced by an empty one.
    chatResponeDic = nlohmann::json::object();
  }
  // One read serves the sign-in check and the query.
  nlohmann::json userId = AppUserDefaults::signedInUserId();
  // The id is moved into the query after the null check; a signed-out user sends none.
  if (!userId.is_null()) sendBookingQuery(BookingQuery::kActivation, std::move(userId));
}

void AppDelegate::applicationDidEnterBackground(UIApplication& /*application*/) {
  PostDataRequest::sharedInstance().colseRequst();
  for (std::string_view key : {AppUserDefaults::kPicCommentCount, AppUserDefaults::kPaperCount,
                               AppUserDefaults::kMessCount, AppUserDefaults::kHavePB}) {
    AppUserDefaults::removeObjectForKey(key);
  }
  // Once after the loop, so that the removals are written together before the app may be
  // suspended.
  AppUserDefaults::synchronize();
  // stopClock() is also called by logOut() and the destructor, so it has to bear being called
  // again when no clock was started in between.
  stopClock();
}

void AppDelegate::applicationDidRegisterUserNotificationSettings(
    UIApplication& application, const UIUserNotificationSettings& /*settings*/) {
  // The second step of push registration: once the user's settings are known the device token is
  // requested, and the next callback passes it to the push client.
  application.registerForRemoteNotifications();
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(
    UIApplication& /*application*/, const std::vector<uint8_t>& deviceToken) {
  platform::PushClient::shared().registerDeviceToken(deviceToken);
}

void AppDelegate::applicationDidReceiveRemoteNotification(UIApplication& /*application*/,
                                                          const nlohmann::json& userInfo) {
  platform::PushClient::shared().handleRemoteNotification(userInfo);
}

void AppDelegate::applicationDidReceiveRemoteNotification(
    UIApplication& /*application*/, const nlohmann::json& userInfo,
    const std::function<void(UIBackgroundFetchResult)>& completionHandler) {
  platform::PushClient::shared().handleRemoteNotification(userInfo);
  // Called before the payload is examined, so each early return below has already reported to the
  // system. The handler may be empty.
  if (completionHandler) completionHandler(UIBackgroundFetchResultNewData);

  // For example {"messType": 3} gives 3, {} gives 0 and {"messType": "3"} gives none, which passes
  // the first test and leaves at the second.
  const std::optional<int64_t> type = messType(userInfo);
  if (type == kSystemNotice) {
    loginArr[kSystemNoticeFlag] = 1;
    return;
  }
  if (type != kShortNote) return;
  auto screens = AppScreens::shared();
  UIWindow* key = UIWindow::keyWindow();
  auto tabs =
      key ? std::dynamic_pointer_cast<UITabBarController>(key->rootViewController()) : nullptr;
  auto navigation =
      tabs ? std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController())
           : nullptr;
  auto top = navigation ? navigation->topViewController() : nullptr;
  // A short note is announced if its screen is on top in the selected tab. A missing window, tab
  // bar, navigation controller or screen service leaves `top` or `screens` null and ends here.
  if (!screens || !top || !screens->isXiaoZhiTiaoViewController(*top)) return;
  // The payload's keys become the user information, each value a JSON value.
  platform::UserInfo info;
  // `userInfo` is certain to be an object here, because messType() gives no type for anything
  // else. This `key` hides the window of the same name.
  for (const auto& [key, value] : userInfo.items()) info[key] = value;
  // The shared pointer behind get() lives until the end of this statement, so the sender stays
  // valid throughout the call.
  platform::NotificationCenter::defaultCenter().postNotificationName(
      kShortNoteNotification, sharedSelfAs<AppDelegate>(*this).get(), std::move(info));
}

bool AppDelegate::applicationOpenURL(UIApplication& /*application*/, const std::string& url,
                                     const std::string& /*sourceApplication*/,
                                     const nlohmann::json& /*annotation*/) {
  // The result tells the system whether the social client took the URL.
  return platform::SocialClient::shared().handleOpenURL(url);
}

void AppDelegate::networkDidLogin() {
  // A login can be announced before a registration id exists; there is nothing to upload then.
  if (!platform::PushClient::shared().registrationID().empty()) postAppHao();
}

void AppDelegate::postAppHao() {
  const nlohmann::json userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId);
  const std::string& registId = platform::PushClient::shared().registrationID();
  // Both values are needed to link the device to the user, so a login while signed out uploads
  // nothing.
  if (userId.is_null() || registId.empty()) return;
  PostDataRequest::sharedInstance().postDataRequest(
      kPushRegistrationPath, {{"userId", userId}, {"registId", registId}}, {}, {});
  platform::Log::debug(kLogSubject, "push registration uploaded");
}

// Runs on the signed-out notification through the table in observeNotifications().
void AppDelegate::logOut() { stopClock(); }
