// The booked-chat notices of the base screen: the countdown notice, the started-chat notice with
// its way into the chat, and the report of a missed chat.
#include <memory>
#include <string_view>

#include "app/shell/AppDelegate.h"
#include "app/shell/BaseViewController.h"
#include "app/shell/ChatModuleServices.h"
#include "app/shell/ChatNoticeView.h"
#include "app/shell/Helper.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/SharedSelf.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/net/HTTPClient.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"

namespace {

// Each chat post carries a counter, and only the post whose counter equals this builds a notice or
// reports a missed chat.
constexpr int64_t kFirstPost = 1;
constexpr int64_t kSecondsPerMinute = 60;
constexpr const char* kMissedTitle = "聊天结束";
constexpr const char* kMissedMessage = "你已经错过聊天";

// Copies the payload out of the notification. Without a JSON payload the result is null, and
// field() then answers null for each key, so the handlers need no check of their own.
nlohmann::json objectOf(const platform::Notification& notification) {
  const nlohmann::json* object = notification.objectAs<nlohmann::json>();
  return object ? *object : nlohmann::json();
}

// The is_object test has to come first, because nlohmann's value() throws on anything but an
// object. A missing key gives null rather than an error.
nlohmann::json field(const nlohmann::json& dictionary, const char* key) {
  return dictionary.is_object() ? dictionary.value(key, nlohmann::json()) : nlohmann::json();
}

}  // namespace

void BaseViewController::requestNotification() {
  observesChatNotices_ = true;
  observeChatNotices();
  chatNoticesObserved_ = true;
}

void BaseViewController::observeChatNotices() {
  // The callbacks are made only when the registrations are not there to be moved.
  std::weak_ptr<BaseViewController> weak;
  // The factory borrows the local weak pointer by reference, so it must only be called before
  // renewObserver returns. The callbacks it makes hold their own copies and may run later.
  platform::NotificationCenter::defaultCenter().renewObserver(
      this, {kChatStartNotification, kChatCountdownNotification, kChatEndNotification},
      [this, &weak](std::string_view name) -> platform::NotificationCenter::Callback {
        // Any name that is not the start or the countdown falls through to chatViewDisApper, so a
        // fourth name in the list above would need a branch of its own.
        void (BaseViewController::*handler)(const platform::Notification&) =
            name == kChatStartNotification       ? &BaseViewController::chatShouldStart
            : name == kChatCountdownNotification ? &BaseViewController::chatViewApper
                                                 : &BaseViewController::chatViewDisApper;
        // Filled on the first call of the factory and reused for the names after it.
        if (weak.expired()) weak = sharedSelfAs<BaseViewController>(*this);
        return [weak, handler](const platform::Notification& notification) {
          // The registration does not keep the screen alive. The lock holds it for the length of
          // the handler, and a post after its end does nothing.
          if (auto self = weak.lock()) ((*self).*handler)(notification);
        };
      });
}

// Counter 1 builds a fresh countdown notice. Posts with other counters only rewrite the time on
// the notice that is already there.
void BaseViewController::chatViewApper(const platform::Notification& notification) {
  const nlohmann::json dictionary = objectOf(notification);
  const int64_t time = platform::JSON::integerValue(field(dictionary, "time"));
  const int64_t count = platform::JSON::integerValue(field(dictionary, "计数"));
  if (count == kFirstPost) {
    // Has to happen before the pointer is replaced, since afterwards the old notice can no longer
    // be reached from here.
    if (_chatView) _chatView->dismissAlert();
    _chatView = ChatNoticeView::initWithAlert(/*isChatKind=*/false, std::nullopt);
    _chatView->myNav = navigationController();
    _chatView->show();
  }
  // A screen that did not get the first post has no notice to update.
  if (!_chatView) return;
  // The time is in seconds and is split for the label: 125 gives 125 / 60 = 2 minutes and 125 % 60
  // = 5 seconds.
  _chatView->timeChatLabel->setText(platform::StringFormat::stringWithFormat(
      kCountdownFormat, time / kSecondsPerMinute, time % kSecondsPerMinute));
}

void BaseViewController::chatShouldStart(const platform::Notification& notification) {
  const nlohmann::json dictionary = objectOf(notification);
  const int64_t count = platform::JSON::integerValue(field(dictionary, "计数1"));
  // Stored before the counter is checked, so a post with any counter renews the order id that
  // chatViewDisApper falls back on.
  _orederID = field(dictionary, "orderId");
  // Any start post closes a countdown notice, whatever its counter. A started-chat notice stays
  // until a post with counter 1 replaces it.
  if (_chatView && !_chatView->isChat) _chatView->dismissAlert();
  if (count != kFirstPost) return;
  if (_chatView) _chatView->dismissAlert();
  _chatView = ChatNoticeView::initWithAlert(/*isChatKind=*/true, std::nullopt);
  _chatView->myNav = navigationController();
  _chatView->isChat = true;
  std::weak_ptr<BaseViewController> weak = sharedAs<BaseViewController>();
  // The block owns a copy of this post's dictionary, so it opens the chat the notice was built for
  // even if _orederID has changed since. The flag reads the other way round from its name: true
  // means the user chose to enter, and chatViewDisApper then reports nothing.
  _chatView->setBtnQuiteBlock([weak, dictionary] {
    if (auto self = weak.lock()) self->chatView(dictionary);
    if (auto delegate = AppDelegate::shareInstance()) delegate->isNotIntoChatView = true;
  });
  _chatView->show();
}

void BaseViewController::chatView(const nlohmann::json& dic) {
  hidesBottomBarWhenPushed = true;
  if (auto chatModule = ChatModuleServices::shared()) {
    chatModule->setUserName(platform::StringFormat::description(inquireUserId()));
  }
  const nlohmann::json orderId = field(dic, "orderId");
  // Without an order id there is nothing to ask the server for, and no chat opens.
  if (orderId.is_null()) return;
  std::weak_ptr<BaseViewController> weak = sharedAs<BaseViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kEnterChatPath, {{"orderId", orderId}},
      [weak, dic](const PostDataReply& reply) {
        auto self = weak.lock();
        auto chatModule = ChatModuleServices::shared();
        // The reply comes later, so the screen and the chat module are looked up afresh. If either
        // is gone, or the server refuses, no chat is pushed.
        if (!self || !reply.success || !chatModule) return;
        auto delegate = AppDelegate::shareInstance();
        auto chat = chatModule->makeChatViewController(
            platform::StringFormat::description(field(dic, "chatPeopleId")),
            delegate ? delegate->startTimeLen() : 0, dic, std::nullopt);
        auto navigation = self->navigationController();
        if (chat && navigation) navigation->pushViewController(chat, /*animated=*/true);
      },
      [](const platform::HTTPError&) {});
}

void BaseViewController::chatViewDisApper(const platform::Notification& notification) {
  auto delegate = AppDelegate::shareInstance();
  // Here the payload is the counter itself, not a dictionary as in the other two handlers.
  if (platform::JSON::integerValue(objectOf(notification)) != kFirstPost) return;
  if (delegate && delegate->isNotIntoChatView) return;
  // The order the post names is the one that ended; this screen's may be an earlier chat's.
  const nlohmann::json* named = notification.userInfoValue<nlohmann::json>(kChatEndOrderKey);
  const nlohmann::json orderId = named && !named->is_null() ? *named : _orederID;
  if (orderId.is_null()) return;
  std::weak_ptr<BaseViewController> weak = sharedAs<BaseViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kMissedChatPath, {{"orderId", orderId}},
      [weak](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self || !reply.success) return;
        // Runs only after the server has accepted the report, so a failed request leaves the
        // notice up and shows no alert.
        if (self->_chatView) self->_chatView->dismissAlert();
        Helper::alertViewWithTitle(
            kMissedTitle, kMissedMessage, [weak](std::shared_ptr<UIAlertController> alert) {
              auto screen = weak.lock();
              if (!screen) return;
              // Over what is presented on top (another alert), which refuses it from below.
              std::shared_ptr<UIViewController> top = screen->appRootViewController();
              (top ? *top : *screen).presentViewController(alert, /*animated=*/true);
            });
      },
      [](const platform::HTTPError&) {});
}
