// The booked-chat clock and the engine login of the application delegate.
#include <chrono>
#include <utility>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/BookingAnswer.h"
#include "app/shell/ChatModuleServices.h"
#include "app/shell/Helper.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/SharedSelf.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECLoginInfo.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Timer.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr const char* kLogSubject = "AppDelegate";
// chat() takes one from both time counts per call, so the period has to stay one second for the
// counts to mean seconds.
constexpr auto kTick = std::chrono::seconds(1);
// The countdown is announced in the last 30 minutes before the start.
constexpr int64_t kCountdownStart = 1799;
// The running chat is announced until its last minute.
constexpr int64_t kLastRunningSecond = 60;
// The countdown notice opens again 20, 10 and 5 minutes before the start.
constexpr int64_t kCountdownReopenings[] = {1200, 600, 300};
// The chat screen ends the chat on its next second.
constexpr int64_t kEndNow = 1;
constexpr uint64_t kLoginMode = 1;

// A missing key and a JSON null count alike as absent.
bool present(const nlohmann::json& rows, const char* key) {
  auto found = rows.find(key);
  return found != rows.end() && !found->is_null();
}

// The times are accepted as numbers or as text; null, booleans, arrays and objects are turned away
// before integerValue sees them.
bool isTimeValue(const nlohmann::json& value) { return value.is_number() || value.is_string(); }

}  // namespace

// The answer is read whole or not at all: without an order id, both times and a partner with a
// user id the result is nullopt, so a caller never holds half a booking.
std::optional<BookingAnswer> BookingAnswer::read(const nlohmann::json& rows) {
  if (!rows.is_object() || !present(rows, "orderId")) return std::nullopt;
  auto start = rows.find("startTimeLen");
  auto end = rows.find("endTimeLen");
  auto partner = rows.find("ordereder");
  if (start == rows.end() || end == rows.end() || !isTimeValue(*start) || !isTimeValue(*end)) {
    return std::nullopt;
  }
  if (partner == rows.end() || !partner->is_object() || !present(*partner, "userId")) {
    return std::nullopt;
  }
  BookingAnswer answer;
  answer.orderId = rows["orderId"];
  // Each time is kept twice: as received, for the dictionary handed to the screens, and as an
  // integer, for the clock to count down.
  answer.startTimeValue = *start;
  answer.endTimeValue = *end;
  answer.startTimeLen = platform::JSON::integerValue(*start);
  answer.endTimeLen = platform::JSON::integerValue(*end);
  answer.chatPeopleId = (*partner)["userId"];
  // The nickname and picture are optional and become null when missing. value() throws on anything
  // but an object, so it relies on the is_object check above.
  answer.nickName = partner->value("nickName", nlohmann::json());
  answer.headPic = partner->value("headPic", nlohmann::json());
  return answer;
}

void AppDelegate::sendBookingQuery(BookingQuery query, nlohmann::json userId) {
  // The request holds the delegate weakly; a reply that arrives after the delegate is gone is
  // dropped. A transport failure changes nothing, so the last booking and its clock carry on.
  std::weak_ptr<AppDelegate> weak = sharedSelfAs<AppDelegate>(*this);
  PostDataRequest::sharedInstance().postDataRequestForReplyNextTurn(
      kBookingPath,
      [userId = std::move(userId)] {
        // Key by key: a braced list builds and copies a pair per key.
        nlohmann::json parameters = nlohmann::json::object();
        parameters["userId"] = userId;
        return parameters;
      },
      [weak, query](const PostDataReply& reply) {
        if (auto self = weak.lock()) self->bookingAnswer(reply, query);
      },
      [](const platform::HTTPError&) {});
}

void AppDelegate::bookingAnswerForTest(const PostDataReply& reply, bool activation) {
  bookingAnswer(reply, activation ? BookingQuery::kActivation : BookingQuery::kSignIn);
}

void AppDelegate::bookingAnswer(const PostDataReply& reply, BookingQuery query) {
  if (!reply.success) {
    bookingRefused(query);
    return;
  }
  // The engine login precedes the reading of the rows, so a successful answer with incomplete rows
  // still opens the store and logs in.
  if (AppUserDefaults::isSignedIn()) dengLuVelmora();

  std::optional<BookingAnswer> answer = BookingAnswer::read(reply.rows);
  // Leaving before the first assignment keeps the previous booking, its dictionary and its running
  // clock as they were.
  if (!answer) {
    platform::Log::warning(kLogSubject, "booking answer without its order, times or partner");
    return;
  }
  // This has to compare before orderId_ is overwritten. A repeat of order 5001 keeps the flag;
  // order 5002 after it clears the flag.
  if (answer->orderId != orderId_) isNotIntoChatView = false;
  orderId_ = answer->orderId;
  startTimeLen_ = answer->startTimeLen;
  endTimeLen_ = answer->endTimeLen;
  chatPeopleId_ = answer->chatPeopleId;

  chatResponeDic["orderId"] = orderId_;
  chatResponeDic["startTimeLen"] = answer->startTimeValue;
  chatResponeDic["endTimeLen"] = answer->endTimeValue;
  chatResponeDic["chatPeopleId"] = chatPeopleId_;
  if (!Helper::isBlankString(answer->nickName)) {
    chatResponeDic["ChatPeopleNickName"] = answer->nickName;
  }
  if (!Helper::isBlankString(answer->headPic)) {
    chatResponeDic["ChatPeopleHeadPic"] = answer->headPic;
    AppUserDefaults::setObject(answer->headPic, AppUserDefaults::kChatPeopleHeadPic);
  }
  AppUserDefaults::synchronize();

  // The first tick comes one second from now, so a received start of 1700 is first announced as
  // 1699.
  restartClock();

  // Only an activation corrects an open chat screen, and only once the chat has begun: a start of
  // -100 leaves -100 + 1800 = 1700 seconds.
  if (query != BookingQuery::kActivation || startTimeLen_ >= 0) return;
  if (auto chat = topChatViewController()) {
    ChatModuleServices::shared()->setTime(*chat, startTimeLen_ + kChatSeconds);
  }
}

// A refusal leaves the booking state alone. startTimeLen_ still belongs to the last accepted
// booking, and a negative value means that its chat had started.
void AppDelegate::bookingRefused(BookingQuery query) {
  if (query != BookingQuery::kActivation || startTimeLen_ >= 0) return;
  if (auto chat = topChatViewController()) ChatModuleServices::shared()->setTime(*chat, kEndNow);
}

// Any missing link on the way from the key window to the top screen gives null. A result that is
// not null also proves that the chat module exists, which is why the callers use it unchecked.
std::shared_ptr<UIViewController> AppDelegate::topChatViewController() const {
  auto chatModule = ChatModuleServices::shared();
  UIWindow* key = UIWindow::keyWindow();
  if (!chatModule || !key) return nullptr;
  auto tabs = std::dynamic_pointer_cast<UITabBarController>(key->rootViewController());
  auto navigation =
      tabs ? std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController())
           : nullptr;
  auto top = navigation ? navigation->topViewController() : nullptr;
  return top && chatModule->isChatViewController(*top) ? top : nullptr;
}

// Zeroed counters make the next notices first posts again. An activation query skips this, so its
// counts go on. Without a user nothing is touched.
void AppDelegate::dengLuChatDaoJiShi() {
  nlohmann::json userId = AppUserDefaults::signedInUserId();
  if (userId.is_null()) return;
  chatNum_ = 0;
  chatDaoJiShiNum_ = 0;
  chatEndNum_ = 0;
  sendBookingQuery(BookingQuery::kSignIn, std::move(userId));
}

bool AppDelegate::isClockRunning() const { return timer_ && timer_->isValid(); }

void AppDelegate::restartClock() {
  // Two live timers would each call chat() and run the counts down at double speed. The callback
  // holds the delegate weakly because the delegate owns the timer.
  stopClock();
  std::weak_ptr<AppDelegate> weak = sharedSelfAs<AppDelegate>(*this);
  timer_ = platform::Timer::scheduledTimerWithTimeInterval(
      kTick,
      [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->chat();
      },
      /*repeats=*/true);
}

void AppDelegate::stopClock() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
}

// Both counts drop before any test, so the limits apply to the new values: a booking received as 0
// and 1800 becomes -1 and 1799 and posts the start.
void AppDelegate::chat() {
  --endTimeLen_;
  --startTimeLen_;
  if (endTimeLen_ < 0) {
    ++chatEndNum_;
    // The post names its chat: a root that never heard the start holds no order.
    postNotice(BaseViewController::kChatEndNotification, nlohmann::json(chatEndNum_), chatEndNum_,
               {{BaseViewController::kChatEndOrderKey, orderId_}});
    // A first end post none heard is made again at the next tick; else the clock stops.
    if (chatEndNum_ != 0) stopClock();
  }
  if (startTimeLen_ < 0) {
    // The start is posted while 60 to 1800 seconds remain. At 59 the posts cease, though the clock
    // runs on towards the end.
    if (endTimeLen_ < kLastRunningSecond || endTimeLen_ > kChatSeconds) return;
    ++chatNum_;
    chatResponeDic["计数1"] = chatNum_;
    postNotice(BaseViewController::kChatStartNotification, chatResponeDic, chatNum_);
  }
  if (startTimeLen_ >= 0 && startTimeLen_ <= kCountdownStart) {
    ++chatDaoJiShiNum_;
    for (int64_t reopening : kCountdownReopenings) {
      // Back at 1, the count makes the tab roots show the notice again: the posts at 1201, 1200
      // and 1199 may carry 1, 1 and 2.
      if (startTimeLen_ == reopening) chatDaoJiShiNum_ = 1;
    }
    postNotice(BaseViewController::kChatCountdownNotification,
               nlohmann::json{{"time", startTimeLen_}, {"计数", chatDaoJiShiNum_}},
               chatDaoJiShiNum_);
  }
}

// The counter comes by reference so that an unheard first post can set it back to 0; the next tick
// then raises it to 1 and posts a first notice again.
void AppDelegate::postNotice(const char* name, const nlohmann::json& object, int64_t& counter,
                             platform::UserInfo userInfo) {
  auto& center = platform::NotificationCenter::defaultCenter();
  // The tab roots, which show the notices at a count of 1, hear them only while one is on
  // screen: a first post none heard (a screen pushed or presented on top) is made again at the
  // next tick, so that the notice shows once that screen closes.
  const bool heard = center.isObserved(name);
  center.postNotificationName(name, object, std::move(userInfo));
  if (counter == 1 && !heard) counter = 0;
}

ECLoginInfo AppDelegate::engineLoginInfo(const std::string& userId) {
  ECLoginInfo login;
  login.username = userId;
  login.appKey = platform::Settings::text(kEngineAppKeySetting, kDefaultEngineAppKey);
  login.appToken = platform::Settings::text(kEngineAppTokenSetting, kDefaultEngineAppToken);
  login.authType = kLoginAuthTypeToken;
  login.mode = kLoginMode;
  return login;
}

void AppDelegate::dengLuVelmora() {
  const std::string userId =
      platform::StringFormat::description(AppUserDefaults::objectForKey(AppUserDefaults::kUserId));
  // The store is opened before the login, so it is there for the user once the engine connects.
  // Without a chat module only the login is made.
  if (auto chatModule = ChatModuleServices::shared()) chatModule->openDataBasePath(userId);
  // The engine's delegate reports the connection state; the completion only reads the code.
  ECDevice::sharedInstance()->login(engineLoginInfo(userId), [](const ECError& error) {
    platform::Log::info(kLogSubject, "engine login answered " + std::to_string(error.errorCode));
  });
}
