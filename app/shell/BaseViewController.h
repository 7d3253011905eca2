#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/shell/SharedSelf.h"
#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIGeometry.h"
#include "platform/uikit/UIViewController.h"

class ChatNoticeView;
class CommentView;
class PraiseView;
class SmallCardView;
class UIBarButtonItem;
class UIButton;
class UIImageView;
class UILabel;
class UIView;
class UIWindow;
class likedView;
namespace platform {
struct Notification;
}  // namespace platform

// The base of the application's own screens. It gives every screen the same look (background,
// translucent navigation bar with the picture "白", a title label as the title view) and the
// services the screens call: back and search buttons, the loading overlay, the one-second toast,
// the empty-state view, the failure view with its retry block, the signed-in user's id, the
// top-most controller, a layer transition, and the return channel `block` to the opening screen.
// It also carries the user small card (createSmallCardWithUserInfo) and the filter panel
// (createShaiXuanViewSex), which cover the whole window, and the state of the booked-chat
// notices.
//
// Sizes scale with the screen: n x s is n x (screen width / 375) points. Main thread only;
// create with std::make_shared.
class BaseViewController : public UIViewController {
 public:
  // As UIResponder's, without the full type lookup for the screen's own type and its bases.
  template <class T>
  std::shared_ptr<T> sharedAs() {
    return sharedSelfAs<T>(*this);
  }
  template <class T>
  std::shared_ptr<const T> sharedAs() const {
    return sharedSelfAs<const T>(*this);
  }

  static constexpr int64_t kNothingViewTag = 111111111;
  static constexpr const char* kFailText = "网络繁忙...\n刷新一下试试看！";
  static constexpr double kToastSeconds = 1;
  static constexpr int kLoadingFrames = 21;
  static constexpr const char* kTransitionKey = "animation";
  // The names of the booked-chat notifications the screen stops observing when it disappears.
  static constexpr const char* kChatStartNotification = "聊天时间开始";
  static constexpr const char* kChatCountdownNotification = "聊天时间倒计时";
  static constexpr const char* kChatEndNotification = "聊天时间到了";
  // The user-information key under which "聊天时间到了" names the order of the chat that ended.
  static constexpr const char* kChatEndOrderKey = "orderId";
  static constexpr const char* kEnterChatPath = "order/querdingOrder.do";
  static constexpr const char* kMissedChatPath = "order/noEndOrder.do";
  static constexpr const char* kCountdownFormat = "距离聊天开始还有 %02ld:%02ld";

  // Small card labels: 10001001 nickname, 10001002 sex, 10001003 introduction; column i has
  // its level at kNickNameTag + 3 + i, its title at + 6 + i, its count at + 9 + i.
  static constexpr int64_t kNickNameTag = 10001001;
  static constexpr int64_t kSexTag = 10001002;
  static constexpr int64_t kIntroductionTag = 10001003;
  static constexpr int64_t kPraiseLevelTag = kNickNameTag + 4;   // likes received
  static constexpr int64_t kPraiseCountTag = kNickNameTag + 10;  // likes received
  static constexpr int64_t kBadgeTag = 5123;
  static constexpr int64_t kReceivedLikeStep = 66;
  static constexpr const char* kLikePath = "userLike/saveOrCancel.do";

  // Filter panel tags: sex options 10 "女", 11 "男", 12 "全部"; booking 20 "全部", 21 "有空位";
  // each option's row carries its tag + 100; the close button 5555.
  static constexpr int64_t kSexTagBase = 10;
  static constexpr int64_t kYuYueTagBase = 20;
  static constexpr int64_t kRowTagOffset = 100;
  static constexpr int64_t kFilterCloseTag = 5555;

  BaseViewController();
  ~BaseViewController() override;

  // UIViewController: subclasses call these first.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // The back button ("Back搜索"), which pops the navigation controller animated.
  void backIcon();
  void backClickAction(UIBarButtonItem& sender);
  // The system search button on the right, which pushes the host search screen.
  void searchIcon();
  virtual void searchClickAction(UIBarButtonItem& sender);
  void showLoadingPic();
  void hideLoadingPic();
  // The toast: `text` in a dark box for one second of run-loop time; it takes every touch on
  // the screen meanwhile.
  void errorView(const std::string& text);
  // The empty-state view, under `superView` (whose background turns clear); built once with the
  // first text, then only shown again.
  void nothingData(const std::string& text, const std::shared_ptr<UIView>& superView);
  void nothingViewHide();
  // The failure view: 0 between the bars, 1 below a 40-point segment header, any other value
  // full height below the navigation bar. Replaces the previous one.
  void createFailViewWithType(int64_t type);
  void failButtonClick();
  // The stored "userId", or the number 0 when none is stored.
  nlohmann::json inquireUserId();
  // The key window's root followed through what it presents.
  std::shared_ptr<UIViewController> appRootViewController();
  void transitionWithType(const std::string& type, const std::optional<std::string>& subtype,
                          UIView& view);

  // The booked-chat notices. A tab root calls requestNotification from its viewDidLoad; it then
  // observes the booking clock's three notifications, and again each time it reappears (every
  // screen stops observing when it disappears).
  void requestNotification();
  // "聊天时间倒计时": the countdown notice, shown when "计数" is 1, its line set on every post.
  void chatViewApper(const platform::Notification& notification);
  // "聊天时间开始": a countdown notice goes; the started-chat notice shows when "计数1" is 1.
  void chatShouldStart(const platform::Notification& notification);
  // Enters the booked chat of `dic` (the booking dictionary): "order/querdingOrder.do", then the
  // chat screen. Nothing is sent without an "orderId".
  void chatView(const nlohmann::json& dic);
  // "聊天时间到了" with 1, the chat not entered: reports the missed chat (the order the post
  // names, else the one of the last "聊天时间开始") and says so in an alert over whatever is
  // presented.
  void chatViewDisApper(const platform::Notification& notification);

  // The user small card: `userInfo` is the "rows" of "userLike/queryLike.do", `userId` the shown
  // user's id as decimal text.
  void createSmallCardWithUserInfo(const nlohmann::json& userInfo, const std::string& userId);
  // Likes or unlikes the shown user through "userLike/saveOrCancel.do". One request at a time;
  // a refused or failed request puts the card back as it was (the server did not toggle).
  void praiseButtonClick(UIButton& sender);
  // Closes the small card or the filter panel; `sender` is the close button.
  void cancelSmallCardView(UIButton& sender);
  void bgViewColorAndTextColor();
  void smallCardViewColorWith(int64_t style);
  void cancelButtonBGColorAndTextColorWith(UIButton& sender);

  // The filter panel, opened with the current sex (0 "女", 1 "男", 2 "全部") and booking filter
  // (0 "全部", 1 "有空位"); "保存" hands the choice to `sxBlock` and closes it.
  void createShaiXuanViewSex(int64_t sex, int64_t yuyue);
  void createChooseViewWith(const std::string& text, bool chosen, CGRect frame, int64_t tag);
  void chooseButtonClick(UIButton& sender);
  void saveButtonClick();

  // Makes the host search screen for searchClickAction; the photo feed installs it. Without one
  // the search button does nothing.
  static void setSearchViewControllerMaker(
      std::function<std::shared_ptr<UIViewController>()> maker);

  std::shared_ptr<UILabel> titleLabel;
  std::shared_ptr<UIView> baseLoadingView;
  std::shared_ptr<UIImageView> loadImage;
  std::shared_ptr<UIButton> failButton;
  std::function<void()> failBlock;
  // The return channel: set by the opening screen, called by this one with a dictionary.
  std::function<void(const nlohmann::json&)> block;
  std::optional<NSIndexPath> selectLocation;
  std::function<void(int64_t sex, int64_t yuyue)> sxBlock;

 protected:
  // A control's action that calls `method` of this screen while the screen lives; the control
  // holds the screen weakly.
  template <class Screen>
  std::function<void()> weakAction(void (Screen::*method)()) {
    std::weak_ptr<Screen> weak = sharedSelfAs<Screen>(*this);
    return [weak, method] {
      if (auto self = weak.lock()) ((*self).*method)();
    };
  }

  // The keyboard's will-show and will-hide notifications call `up` and `down` of this screen
  // while it lives. Observing again replaces the pair; stopObservingKeyboard ends it.
  template <class Screen>
  void observeKeyboard(void (Screen::*up)(const platform::Notification&),
                       void (Screen::*down)(const platform::Notification&)) {
    std::weak_ptr<Screen> weak = sharedAs<Screen>();
    auto call = [weak](void (Screen::*method)(const platform::Notification&)) {
      return [weak, method](const platform::Notification& notification) {
        if (auto self = weak.lock()) ((*self).*method)(notification);
      };
    };
    observeKeyboardNotifications(call(up), call(down));
  }
  void stopObservingKeyboard();
  // The height of the keyboard's end frame in a show or hide notification; 0 without one.
  static double keyboardHeight(const platform::Notification& notification);
  // The page's move for a rising keyboard: the input `bar` (`barHeight` tall) rests at the foot
  // of the view, then, over the keyboard's animation, rises by `k` while `list` shortens by `k`
  // and `listExtra`. Either view may be null.
  void liftForKeyboard(std::shared_ptr<UIView> bar, std::shared_ptr<UIView> list, double barHeight,
                       double k, double listExtra);
  // The move back: the bar returns to the foot of the view, `list` lengthens by `k` and
  // `listExtra`.
  void dropAfterKeyboard(std::shared_ptr<UIView> bar, std::shared_ptr<UIView> list,
                         double barHeight, double k, double listExtra);

  // The scale of the screen: its width / 375.
  static double s();
  // The application delegate's window; the key window when the application has no AppDelegate.
  static UIWindow* appWindow();

  std::shared_ptr<ChatNoticeView> _chatView;  // the booked-chat notice on show
  nlohmann::json _orederID;                   // order id of the booked chat
  std::shared_ptr<SmallCardView> _smallCardView;
  std::shared_ptr<UIView> _smallCardBGView;
  int64_t _chooseSex = 0;
  int64_t _chooseYuYue = 0;
  std::shared_ptr<PraiseView> _praise;
  int64_t _zanNumber = 0;
  std::shared_ptr<likedView> _liked;
  int64_t _praiseNumber = 0;
  std::shared_ptr<CommentView> _comment;
  int64_t _commentNumber = 0;
  bool _isSmallCard = false;
  bool _isZan = false;

 private:
  // Small card steps.
  bool isTopCard() const;
  void addCardHeader(const nlohmann::json& userInfo, double& e);
  void addCardColumns(double e);
  void addLikeButton(const nlohmann::json& userInfo, const std::string& userId, double& e);
  void stopGauges();
  void removeCardViews();
  // Applies a like toggle of `change` (+1 or -1) to the card's state and views.
  void applyLike(UIButton& button, int64_t change);
  void sendLike(const std::shared_ptr<UIButton>& button, int64_t change);

  void observeChatNotices();
  void observeKeyboardNotifications(std::function<void(const platform::Notification&)> up,
                                    std::function<void(const platform::Notification&)> down);

  // Set by requestNotification: the screen observes the notices again when it reappears.
  bool observesChatNotices_ = false;
  // The registrations requestNotification made and no disappearance has removed yet: the first
  // appearance after it finds them in place.
  bool chatNoticesObserved_ = false;
  // The close button of the card or panel on show.
  std::shared_ptr<UIButton> closeButton_;
  // Counts the cards opened, so that a late like reply leaves a newer card alone.
  uint64_t cardGeneration_ = 0;
  bool likeRequestRunning_ = false;
};
