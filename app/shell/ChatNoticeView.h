#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIView.h"

class UIButton;
class UILabel;
class UINavigationController;

// The booked-chat notice: a full-screen popup over a dimmed top-most screen, of one of two kinds.
// The countdown kind ("温馨提示", the countdown line, "知道啦" closing it) and the started-chat
// kind
// ("时间到啦\n可以和老美聊天啦", a warning line, "进入聊天室" running `btnQuiteBlock`). It knows
// nothing of bookings: the tab root screens create it, rewrite its countdown line and close it in
// answer to the booking clock's notices. Main thread only.
class ChatNoticeView : public UIView {
 public:
  static constexpr int64_t kContentTag = 101;
  static constexpr double kDimmingAlpha = 0.6;
  static constexpr const char* kCountdownFormat = "距离聊天开始还有 %@";

  // initWithAlert:counDownTimes: the started-chat kind when `isChatKind`, else the countdown kind,
  // whose line shows `times` (nothing for none). Not yet on screen.
  static std::shared_ptr<ChatNoticeView> initWithAlert(bool isChatKind,
                                                       const std::optional<std::string>& times);

  // Lays the popup over the top-most screen's view (the key window's root followed through what
  // it presents), above a dimming view it makes when it has none.
  void show();
  // Removes the dimming view (and forgets it) and the popup; harmless when not shown.
  void dismissAlert();
  // The buttons' actions: `btnQuiteBlock` when set, then dismissAlert.
  void letChaRightNow();
  void quite();
  // The top-most screen.
  static std::shared_ptr<UIViewController> appRootViewController();

  bool isChat = false;  // set by the creator for the started-chat kind
  std::shared_ptr<UIView> backView;
  std::shared_ptr<UILabel> timeChatLabel;
  std::weak_ptr<UINavigationController> myNav;  // set by the creator, read by nobody
  std::function<void()> btnQuiteBlock;
  void setBtnQuiteBlock(std::function<void()> block) { btnQuiteBlock = std::move(block); }
  std::shared_ptr<UIButton> button;

 private:
  void build(bool isChatKind, const std::optional<std::string>& times);
};
