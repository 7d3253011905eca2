/*
 * Runs the timed part of a chat screen: the count-down, the report and leave popover, the end
 * panel with its stars, and what happens as the screen loads, appears and goes. Loading builds the
 * views and starts a one-second timer. The last tick or a confirmed leave both open the same end
 * panel, whose OK button either posts the score and pops the screen, or simply leaves when the
 * chat has no order. The booking data decides which of the two applies. Callbacks hold the screen
 * weakly, so a late tick or reply does nothing once it is gone.
 */
#include "app/ChatRoom/ChatViewController.h"

#include <chrono>

#include "app/ChatRoom/ChatRoomLog.h"
#include "app/ChatRoom/ChatViewControllerParts.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/JuBaoView.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "engine/client/ECDeskAccount.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMessageManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"

using chatscreen::W;

namespace {

constexpr const char* kReportPath = "inform/save.do";
constexpr const char* kRatingPath = "order/updateOrderScore.do";

// Splits seconds into two-digit minutes and seconds: 1800 gives 30:00 and 65 gives 01:05. Minutes
// are not wrapped into hours, so 3600 reads 60:00.
std::string countDownText(int64_t time) {
  return platform::StringFormat::stringWithFormat("距聊天结束还有%02ld:%02ld", time / 60,
                                                  time % 60);
}

constexpr const char* kBackImage = "back";

// Reads a field as text whatever its JSON type. A missing key or a null gives an empty string, a
// string comes back without quotes, and another value is dumped, so the number 42 becomes "42".
// Callers can therefore test for presence with empty() alone.
std::string textOf(const nlohmann::json& dic, const char* key) {
  auto it = dic.find(key);
  if (it == dic.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

// The group test reads the member, because the parameter has already been moved from. This relies
// on sessionId_ being declared before isGroup_ in the class, since members are initialized in
// declaration order.
ChatViewController::ChatViewController(std::string sessionId)
    : sessionId_(std::move(sessionId)), isGroup_(sessionId_.starts_with("g")) {}

ChatViewController::~ChatViewController() {
  if (chatTime_) chatTime_->invalidate();
  auto& delegate = *DeviceDelegateHelper::sharedInstance();
  // Clears the current session id only while it is still this chat's. Another chat screen may have
  // set its own id in viewDidLoad() since, and that one must stay.
  if (delegate.sessionId() == sessionId_) delegate.setSessionId(std::nullopt);
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Codes are matched exactly and have gaps; an unlisted one, such as 3, falls to the default label,
// so the result is never empty.
std::string ChatViewController::getDeviceWithType(int64_t type) {
  switch (type) {
    case 1:
      return "Android手机";
    case 2:
      return "iPhone手机";
    case 10:
      return "iPad平板";
    case 11:
      return "Android平板";
    case 20:
      return "PC";
    case 21:
      return "Web";
    default:
      return "未知";
  }
}

std::string ChatViewController::getNetWorkWithType(int64_t type) {
  switch (type) {
    case 1:
      return "wifi";
    case 2:
      return "4G";
    case 3:
      return "3G";
    case 4:
      return "GRPS";
    case 5:
      return "Internet";
    default:
      return "其他";
  }
}

void ChatViewController::viewDidLoad() {
  navigationItem()->hidesBackButton = true;
  view()->backgroundColor = UIColor::whiteColor();
  edgesForExtendedLayout = UIRectEdgeNone;
  score_ = 0;
  DeviceDelegateHelper::sharedInstance()->setSessionId(sessionId_);
  // The height left under the top 64 points, the same height endChat() gives the strip it lays
  // over the navigation bar.
  viewHeight_ = UIScreen::mainScreen()->bounds().size.height - 64;
  // startTime_ must be set before loading. A chat that began 600 seconds ago has startTime_ -600,
  // so 1200 seconds remain and the label starts at 20:00; one due in 300 seconds starts at 35:00.
  time_ = startTime_ + kChatSeconds;

  chatDaoJiShiLabel_ = std::make_shared<UILabel>(CGRectMake(0, 0, W(), 20));
  chatDaoJiShiLabel_->textAlignment = NSTextAlignmentCenter;
  chatDaoJiShiLabel_->textColor = Helper::colorWithHexString("#999999", 1);
  chatDaoJiShiLabel_->font = UIFont::systemFontOfSize(12);
  chatDaoJiShiLabel_->backgroundColor = UIColor::whiteColor();
  updateCountDownLabel();
  view()->addSubview(chatDaoJiShiLabel_);

  // Used by the handlers below, which are stored in objects this screen owns. A strong pointer
  // there would form a cycle and keep the screen alive for good.
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  chatTime_ = platform::Timer::scheduledTimerWithTimeInterval(
      std::chrono::seconds(1),
      [self](platform::Timer&) {
        if (auto screen = self.lock()) screen->chatTimeChange();
      },
      /*repeats=*/true);

  messageArray_.clear();
  // The table fills the space between the 20-point count-down label and the input bar. With a
  // viewHeight_ of 603 it is 603 - 20 - 43 = 540 high and ends at 560, leaving 43 for the bar.
  tableView_ = std::make_shared<UITableView>(CGRectMake(0, 20, W(), viewHeight_ - 20 - kBarHeight),
                                             UITableViewStylePlain);
  tableView_->backgroundColor = UIColor::colorWithWhite(0.93, 1);
  tableView_->separatorStyle = UITableViewCellSeparatorStyleNone;
  tableView_->setTableFooterView(std::make_shared<UIView>());
  tableView_->scrollsToTop = true;
  tableView_->setDataSource(self.lock());
  tableView_->setDelegate(self.lock());
  // A tap on the list goes through the same handler as the start of a drag, so both gestures have
  // the same effect on the input area.
  tableView_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self] {
    if (auto screen = self.lock()) screen->scrollViewWillBeginDragging(*screen->tableView_);
  }));
  view()->addSubview(tableView_);
  // A booking names the partner; a chat opened without one keeps the title its opener gave, or
  // shows the peer's name as the session list does.
  if (std::string name = textOf(chatDic_, "ChatPeopleNickName"); !name.empty()) {
    setTitle(name);
  } else if (title().empty()) {
    setTitle(DemoGlobalClass::sharedInstance().getOtherNameWithPhone(sessionId_));
  }
  // Only a booked chat is left through its end panel; any other chat has a way back.
  if (!isBooked()) {
    auto back = std::make_shared<UIBarButtonItem>(
        UIImage::imageNamed(kBackImage), UIBarButtonItemStylePlain, [self](UIBarButtonItem&) {
          if (auto screen = self.lock()) screen->popViewController();
        });
    back->tintColor = UIColor::blackColor();
    navigationItem()->setLeftBarButtonItem(back);
  }

  auto more = std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("more"), UIBarButtonItemStylePlain, [self](UIBarButtonItem&) {
        if (auto screen = self.lock()) screen->clearBtnClicked();
      });
  more->tintColor = UIColor::blackColor();
  navigationItem()->setRightBarButtonItem(more);

  createToolBarView();
  createRecordIndicator();
  // Loads the newest page. It comes last, once the table and the input bar have been created.
  refreshTableView(nullptr);
}

// A missing, null or empty order id means not booked, while a numeric id counts as booked because
// textOf() turns it into text. The back button, the panel's OK and the rating request all hang on
// this answer.
bool ChatViewController::isBooked() const { return !textOf(chatDic_, "orderId").empty(); }

void ChatViewController::updateCountDownLabel() {
  if (chatDaoJiShiLabel_) chatDaoJiShiLabel_->setText(countDownText(time_));
}

// Dropping the pointer as well as invalidating the timer is what makes isCounting() turn false.
// Repeated calls do nothing, so the several ways out of a chat can each call it.
void ChatViewController::stopTimer() {
  if (chatTime_) chatTime_->invalidate();
  chatTime_.reset();
}

void ChatViewController::chatTimeChange() {
  time_ -= 1;
  updateCountDownLabel();
  // The test is <= rather than == because the time can start at or below zero: a chat opened 2400
  // seconds after its start has -600 left and ends on the first tick. The timer is stopped before
  // the panel opens, so the label does not count on beneath it.
  if (time_ <= 0) {
    stopTimer();
    endChat();
  }
}

// --- Popover, report, leave.

void ChatViewController::clearBtnClicked() {
  endOperation();
  if (isExistOutedChatView_) {
    isExistOutedChatView_ = false;
    outedChatView_->setHidden(true);
    return;
  }
  isExistOutedChatView_ = true;
  if (!outedChatView_) outChatView();
  outedChatView_->setHidden(false);
  // Raised on each opening, because views added to the screen after the popover was built would
  // otherwise cover it.
  view()->bringSubviewToFront(outedChatView_.get());
}

// Measures are written for a 375-point width and scaled by w / 375. At 375 the box spans x 230 to
// 359, which leaves 16 points at the right edge.
void ChatViewController::outChatView() {
  const double w = W();
  outedChatView_ =
      std::make_shared<UIView>(CGRectMake(230 * w / 375, 0, 129 * w / 375, 68 * w / 375));
  outedChatView_->backgroundColor = Helper::colorWithHexString("#333333", 1);
  outedChatView_->layer().cornerRadius = 6 * w / 375;
  const double row = 34 * w / 375;
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  const std::pair<const char*, int64_t> rows[] = {{"举报", kReportRowTag},
                                                  {"退出聊天", kLeaveRowTag}};
  for (int i = 0; i < 2; ++i) {
    auto button = std::make_shared<UIButton>(CGRectMake(0, i * (row + 1), 129 * w / 375, row));
    button->tag = rows[i].second;
    button->setTitle(std::string(rows[i].first), UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->titleLabel()->font = UIFont::systemFontOfSize(13 * w / 375);
    button->addTarget(
        [self](UIControl& sender) {
          // The downcast holds because this handler is attached only to the UIButton objects made
          // in this loop.
          if (auto screen = self.lock()) screen->sureBtn1Click(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    outedChatView_->addSubview(button);
  }
  auto line = std::make_shared<UIView>(CGRectMake(0, row, 129 * w / 375, 1));
  line->backgroundColor = UIColor::blackColor();
  outedChatView_->addSubview(line);
  view()->addSubview(outedChatView_);
}

void ChatViewController::sureBtn1Click(UIButton& button) {
  if (button.tag == kReportRowTag) {
    report();
  } else if (button.tag == kLeaveRowTag) {
    leave();
  }
}

void ChatViewController::report() {
  auto popup = JuBaoView::create("举报", "", "取消", "确定", true);
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  // The popup stores the callback that uses this pointer, so capturing it strongly would make the
  // popup own itself and never be freed.
  std::weak_ptr<JuBaoView> weakPopup = popup;
  popup->btnClickCallBack = [self, weakPopup] {
    auto screen = self.lock();
    auto shown = weakPopup.lock();
    if (!screen) return;
    // The report text is read when the button is pressed, not when the popup opens. An absent
    // partner id is sent as null; value() needs chatDic_ to be a JSON object and throws for other
    // types.
    nlohmann::json parameters = {
        {"informer", platform::UserDefaults::standardUserDefaults().objectForKey("userId")},
        {"informeder", screen->chatDic_.value("chatPeopleId", nlohmann::json())},
        {"informContent", shown ? shown->reportText() : std::string()}};
    PostDataRequest::sharedInstance().postDataRequestForReply(kReportPath, parameters,
                                                              [self](const PostDataReply& reply) {
                                                                auto screen = self.lock();
                                                                if (screen && reply.success)
                                                                  screen->showToast(reply.message);
                                                              },
                                                              {});
  };
  popup->show();
}

// Shows a short message for one second in a box half the view's width, placed two thirds of the
// way down.
void ChatViewController::showToast(const std::string& text) {
  const double w = W();
  const CGRect bounds = view()->bounds();
  const double width = bounds.size.width / 2;
  auto label = std::make_shared<UILabel>(CGRectMake(0, 10 * w / 375, width, 0));
  label->setText(text);
  label->numberOfLines = 0;
  label->textAlignment = NSTextAlignmentCenter;
  label->textColor = UIColor::whiteColor();
  label->font = UIFont::systemFontOfSize(14 * w / 375);
  // The label starts with zero height; the wrapped text is measured at the fixed width first, and
  // the box is sized from the result. Text 17 points high at width 375 gives a box of 17 + 20 =
  // 37, with 10 above and 10 below.
  const double textHeight = label->sizeThatFits(CGSizeMake(width, 1000)).height;
  label->setFrame(CGRectMake(0, 10 * w / 375, width, textHeight));
  auto box = std::make_shared<UIView>(CGRectMake(bounds.size.width / 4, bounds.size.height * 2 / 3,
                                                 width, textHeight + 20 * w / 375));
  box->backgroundColor = UIColor::colorWithWhite(0.32, 0.95);
  box->addSubview(label);
  view()->addSubview(box);
  // Held weakly so that the delayed removal does not prolong the box's life when the screen closes
  // within that second.
  std::weak_ptr<UIView> weakBox = box;
  platform::DispatchQueue::main().after(std::chrono::seconds(1), [weakBox] {
    if (auto shown = weakBox.lock()) shown->removeFromSuperview();
  });
}

// The popover is closed before the question is asked, so it stays closed if the user cancels.
// Confirming does not pop the screen; it opens the end panel, which handles the actual exit.
void ChatViewController::leave() {
  isExistOutedChatView_ = false;
  if (outedChatView_) outedChatView_->setHidden(true);
  auto alert = std::make_shared<MyAlertView>(
      "提示", "退出聊天室不能再进入\n确定要永久退出该聊天室吗?", std::string("取消"), "确定");
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  alert->setBtnClickCallBack([self] {
    auto screen = self.lock();
    if (!screen) return;
    // Stopped here because endChat() leaves the timer alone, and the count-down would otherwise
    // run on behind the panel.
    screen->stopTimer();
    screen->endChat();
  });
  alert->show();
}

// --- End panel and rating.

void ChatViewController::endChat() {
  // The panel's pointer doubles as the "already ended" flag, so a second call neither stacks
  // another panel nor puts another strip on the window.
  if (endChatView_) return;
  const double w = W();
  auto* window = UIApplication::sharedApplication()->keyWindow();
  // This strip dims the navigation bar, which lies outside the screen's own view, and so it goes
  // on the window. It does not vanish with the screen: every exit from the panel has to remove it
  // explicitly.
  naviView_ =
      std::make_shared<UIView>(CGRectMake(0, 0, window ? window->bounds().size.width : w, 64));
  naviView_->backgroundColor = UIColor::colorWithWhite(0, 0.6);
  if (window) window->addSubview(naviView_);

  // The panel goes on whichever screen is on top of the navigation stack, so it is visible even
  // when another one was pushed over the chat. Without a navigation controller it goes on this
  // screen.
  std::shared_ptr<UIViewController> top = sharedAs<UIViewController>();
  if (auto navigation = navigationController()) {
    if (auto shown = navigation->topViewController()) top = shown;
  }
  endChatView_ = std::make_shared<UIView>(view()->bounds());
  endChatView_->backgroundColor = UIColor::colorWithWhite(0, 0.6);
  top->view()->addSubview(endChatView_);

  // Leaves 52 scaled points on both sides: at width 375 the card is 271 wide and starts at x 52.
  const double cardWidth = view()->bounds().size.width - 104 * w / 375;
  auto card = std::make_shared<UIView>(
      CGRectMake(52 * w / 375, 232 * w / 375 - 64, cardWidth, 202 * w / 375));
  card->backgroundColor = UIColor::whiteColor();
  card->layer().cornerRadius = 6;
  endChatView_->addSubview(card);

  auto picture = std::make_shared<UIImageView>(UIImage::imageNamed("chatting_pic"));
  // The negative y lets the picture rise 58 scaled points above the card's top edge, so turning on
  // clipping for the card would cut it off.
  picture->setFrame(
      CGRectMake((cardWidth - 150 * w / 375) / 2, -58 * w / 375, 150 * w / 375, 125 * w / 375));
  card->addSubview(picture);

  auto title = std::make_shared<UILabel>(
      CGRectMake(20 * w / 375, 70 * w / 375, cardWidth - 40 * w / 375, 24 * w / 375));
  title->setText("聊天结束!");
  title->font = UIFont::fontWithName("TrebuchetMS-Bold", 20 * w / 375);
  title->textColor = UIColor(0.29, 0.76, 0.98, 1);
  title->textAlignment = NSTextAlignmentLeft;
  card->addSubview(title);

  auto line = std::make_shared<UILabel>(
      CGRectMake(20 * w / 375, 96 * w / 375, cardWidth - 40 * w / 375, 18 * w / 375));
  line->setText("对老美的印象怎么样？快来打个分吧！");
  line->font = UIFont::systemFontOfSize(13 * w / 375);
  line->textColor = Helper::colorWithHexString("#666666", 1);
  card->addSubview(line);

  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  auto action = [self](UIControl& sender) {
    if (auto screen = self.lock()) screen->chatViewDis(static_cast<UIButton&>(sender));
  };
  for (int k = 0; k < 5; ++k) {
    auto star = std::make_shared<UIButton>(
        CGRectMake(30 * w / 375 + k * 45 * w / 375, 118 * w / 375, 35 * w / 375, 35 * w / 375));
    // Stars take tags 1500 to 1504 from left to right, and the OK button has 1506, outside that
    // range. chatViewDis() relies on both facts to tell them apart and to compute the score.
    star->tag = kFirstStarTag + k;
    star->setImage(UIImage::imageNamed("chatting_xing"), UIControlStateNormal);
    star->addTarget(action, UIControlEventTouchUpInside);
    card->addSubview(star);
  }
  auto ok = std::make_shared<UIButton>(CGRectMake(10 * w / 375, 202 * w / 375 - 55 * w / 375 + 2,
                                                  cardWidth - 20 * w / 375, 45 * w / 375));
  ok->tag = kRatingOkTag;
  ok->setTitle(std::string("确定"), UIControlStateNormal);
  ok->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  ok->titleLabel()->font = UIFont::systemFontOfSize(16 * w / 375);
  ok->setBackgroundImage(UIImage::imageNamed("blue_bg"), UIControlStateNormal);
  ok->layer().cornerRadius = 6 * w / 375;
  ok->addTarget(action, UIControlEventTouchUpInside);
  card->addSubview(ok);
}

// Handles the stars and the OK button alike, told apart by tag. A star only changes the score and
// can be tapped again; nothing is sent until OK, which posts 0 if no star was chosen.
void ChatViewController::chatViewDis(UIButton& button) {
  if (button.tag >= kFirstStarTag && button.tag < kFirstStarTag + 5) {
    // The third star has tag 1502, so the score is 1502 - 1500 + 1 = 3, and the loop below lights
    // the stars with k 0, 1 and 2 and resets the other two.
    score_ = button.tag - kFirstStarTag + 1;
    auto* card = button.superview().get();
    for (int k = 0; k < 5; ++k) {
      auto star = std::dynamic_pointer_cast<UIButton>(card->viewWithTag(kFirstStarTag + k));
      if (star) {
        star->setImage(UIImage::imageNamed(k < score_ ? "chatting_xing_pre" : "chatting_xing"),
                       UIControlStateNormal);
      }
    }
    return;
  }
  if (button.tag != kRatingOkTag) return;
  if (!isBooked()) {
    // A chat that was not booked has no order to rate: OK closes the panel and leaves the chat.
    if (naviView_) naviView_->removeFromSuperview();
    // Both pointers are also cleared, which lets endChat() build a new panel should it be called
    // again.
    if (endChatView_) endChatView_->removeFromSuperview();
    naviView_.reset();
    endChatView_.reset();
    popViewController();
    return;
  }
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kRatingPath, {{"orderId", chatDic_["orderId"]}, {"score", score_}},
      [self](const PostDataReply& reply) {
        auto screen = self.lock();
        // On a failed reply the panel and the strip stay up, so the user can press OK again. A
        // booked chat offers no back button to fall back on.
        if (!screen || !reply.success) return;
        if (screen->naviView_) screen->naviView_->removeFromSuperview();
        // The logout result is ignored, so leaving the screen does not wait for it.
        ECDevice::sharedInstance()->logout([](const ECError&) {});
        screen->stopTimer();
        screen->endOperation();
        if (auto tabs = screen->tabBarController()) tabs->tabBar()->setHidden(false);
        if (auto navigation = screen->navigationController()) {
          navigation->popViewControllerAnimated(true);
        }
      },
      {});
}

// The exit for chats without an order, reached from the back button and from the panel's OK. A
// session with the service desk account is first told that the consultation is over, provided a
// message manager exists.
void ChatViewController::popViewController() {
  if (sessionId_ == kECDeskAccount) {
    if (auto manager = ECDevice::sharedInstance()->messageManager) {
      manager->finishConsultationWithAgent(sessionId_, {});
    }
  }
  isScrollToButtom_ = false;
  removeObserver(UIKeyboardWillChangeFrameNotification);
  removeObserver(kScrollTableNotification);
  removeObserver(kRefreshMoreDataNotification);
  // Marks the session read once more on the way out, covering messages that arrived after
  // viewDidAppear() did the same.
  DeviceDBHelper::sharedInstance().markMessagesAsReadOfSession(sessionId_);
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// --- Appearance.

void ChatViewController::viewWillAppear(bool /*animated*/) {
  tableView_->reloadData();
  // Jumps to the end on the first appearance only, so coming back from a screen pushed on top
  // keeps the reading position. The reload above comes first so that the rows exist before
  // scrolling.
  if (!scrollBTMOnce_) {
    scrollBTMOnce_ = true;
    scrollViewToBottom(false);
  }
  // Done on each appearance, as the counterpart of viewWillDisappear(), which takes observers away
  // whenever the screen is covered or left.
  addObservers();
  // Read again each time, so a change to the stored setting made on another screen is picked up on
  // return; an unset value becomes empty.
  groupMemberNickName_ = platform::UserDefaults::standardUserDefaults()
                             .stringForKey("GroupMemberNickName")
                             .value_or("");
}

void ChatViewController::viewDidAppear(bool /*animated*/) {
  platform::NotificationCenter::defaultCenter().postNotificationName(kChangeMainDisplayNotification,
                                                                     int64_t{0});
  if (!emojiCreateOnce_) {
    emojiCreateOnce_ = true;
    emojiView_ = CustomEmojiView::shardInstance();
    emojiView_->delegate = std::weak_ptr<CustomEmojiViewDelegate>(sharedAs<ChatViewController>());
    // Placed with its top at the view's bottom edge, so it is off screen until raised. This waits
    // for viewDidAppear() because the bounds have been laid out by then.
    emojiView_->setFrame(
        CGRectMake(0, view()->bounds().size.height, view()->bounds().size.width, kEmojiHeight));
    // Skipped when the emoji view is already a child here; otherwise addSubview() also detaches it
    // from any earlier parent.
    if (emojiView_->superview().get() != view().get()) view()->addSubview(emojiView_);
  }
  DeviceDBHelper::sharedInstance().markMessagesAsReadOfSession(sessionId_);
}

// Runs when another screen covers this one as well as on leaving, so only the keyboard and
// recording-level observers go. The scroll and refresh ones last until popViewController() or the
// destructor.
void ChatViewController::viewWillDisappear(bool /*animated*/) {
  removeObserver(UIKeyboardWillChangeFrameNotification);
  removeObserver(DeviceDelegateHelper::kRecordingAmplitude);
  // No table reload is needed now, since viewWillAppear() reloads it if the screen comes back.
  stopVoicePlayback(/*reloadTable=*/false);
}
