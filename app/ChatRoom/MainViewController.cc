/*
 * Runs the chat home screen: four pages behind a tab strip, a drop-down menu, and a title that
 * changes while message history is fetched. viewDidLoad sets up the bar and the observers first,
 * then the strip, the pages and finally the strip's content; the strip calls back through
 * viewOfTab and didselectTab, which both go through page(). Notifications switch tabs, swap the
 * title and bring up the profile screen. The menu is attached to the window, not to this screen's
 * view, so it has to be taken down separately.
 */
#include "app/ChatRoom/MainViewController.h"

#include <vector>

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/ContactListViewController.h"
#include "app/ChatRoom/CreateGroupViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/GroupListViewController.h"
#include "app/ChatRoom/InterphoneViewController.h"
#include "app/ChatRoom/InviteJoinViewController.h"
#include "app/ChatRoom/MultiVideoConfListViewController.h"
#include "app/ChatRoom/PersonInfoViewController.h"
#include "app/ChatRoom/RoomListViewController.h"
#include "app/ChatRoom/SearchGroupViewController.h"
#include "app/ChatRoom/SessionViewController.h"
#include "app/ChatRoom/SettingViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"

namespace {

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

}  // namespace

MainViewController::~MainViewController() {
  // The menu hangs in the window and would stay on it after this screen is gone.
  ClearView();
  // Observers are registered under this object's address, which may later belong to another
  // object.
  center().removeObserver(this);
}

void MainViewController::viewDidLoad() {
  UIApplication::sharedApplication()->setStatusBarStyle(UIStatusBarStyleLightContent, false);
  auto navigation = navigationController();
  if (navigation) navigation->navigationBar()->tintColor = UIColor::redColor();
  completionSyncHistory();

  // Weak in the closures below: this screen owns the bar item, and the notification center
  // outlives it, so a late call finds null and does nothing.
  auto self = std::weak_ptr<MainViewController>(sharedAs<MainViewController>());
  auto plus = UIImage::imageNamed("title_bar_add");
  // The original colours are kept because the bar's red tint would not show up on its red
  // background.
  auto item = std::make_shared<UIBarButtonItem>(
      plus ? plus->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal) : nullptr,
      UIBarButtonItemStyleDone, [self](UIBarButtonItem&) {
        if (auto screen = self.lock()) screen->rightBtnClicked();
      });
  edgesForExtendedLayout = UIRectEdgeNone;
  if (navigation) navigation->navigationBar()->setBarTintColor(UIColor::redColor());
  ChatHomeLayout::setNavigationBarBottom(64);
  navigationItem()->setRightBarButtonItem(item);

  center().addObserver(
      this,
      [self](const platform::Notification& note) {
        // The tab number may come as int64_t or int; with neither it stays -1, for which page()
        // has no page.
        int64_t index = -1;
        if (auto* number = note.objectAs<int64_t>()) index = *number;
        if (auto* number = note.objectAs<int>()) index = *number;
        if (auto screen = self.lock()) screen->changeMainDisplaySubview(index);
      },
      ChatViewController::kChangeMainDisplayNotification);
  center().addObserver(
      this,
      [self](const platform::Notification&) {
        if (auto screen = self.lock()) screen->haveHistoryMessage();
      },
      DeviceDelegateHelper::kHaveHistoryMessage);
  center().addObserver(
      this,
      [self](const platform::Notification&) {
        if (auto screen = self.lock()) screen->completionSyncHistory();
      },
      DeviceDelegateHelper::kHistoryMessageCompletion);
  center().addObserver(
      this,
      [self](const platform::Notification&) {
        if (auto screen = self.lock()) screen->popNameInputAlertView();
      },
      DeviceDelegateHelper::kNeedInputName);

  slideSwitchView_ = std::make_shared<SlideSwitchView>(view()->bounds());
  view()->addSubview(slideSwitchView_);
  slideSwitchView_->slideSwitchViewDelegate = self;
  slideSwitchView_->tabItemNormalColor = UIColor(0.39, 0.39, 0.39, 1);
  slideSwitchView_->tabItemSelectedColor = UIColor::redColor();
  if (auto shadow = UIImage::imageNamed("navigation_bar_on")) {
    slideSwitchView_->shadowImage = shadow->stretchableImageWithLeftCapWidth(50, 5);
  }

  sessionView = std::make_shared<SessionViewController>();
  contactView = std::make_shared<ContactListViewController>();
  groupListView = std::make_shared<GroupListViewController>();
  discussGroupList = std::make_shared<GroupListViewController>();
  // One class serves both group tabs; the flag sets them apart and is given before the view loads.
  discussGroupList->isDiscuss = true;
  // The order must match page(), and the count the 4 in numberOfTab and didselectTab.
  const char* titles[] = {"沟通", "联系人", "群组", "讨论组"};
  for (int64_t i = 0; i < 4; ++i) {
    auto shown = page(i);
    shown->setTitle(titles[i]);
    shown->mainView = std::weak_ptr<SlideSwitchSubviewDelegate>(self.lock());
    shown->loadViewIfNeeded();
    if (shown->tableView) shown->tableView->scrollsToTop = true;
  }
  // Last, since the strip gets its pages from viewOfTab, which answers null until the members
  // above are set.
  slideSwitchView_->buildUI();
}

// Maps a tab index to its page, or null outside 0 to 3. Before viewDidLoad has made the pages it
// gives null for valid indexes too.
std::shared_ptr<ChatHomePage> MainViewController::page(int64_t index) const {
  switch (index) {
    case 0:
      return sessionView;
    case 1:
      return contactView;
    case 2:
      return groupListView;
    case 3:
      return discussGroupList;
    default:
      return nullptr;
  }
}

// Runs at each appearance, so also on return from a pushed screen: the group lists are refreshed
// then, and a missing profile is asked for again. The pages are used unchecked, which holds
// because viewDidLoad comes first.
void MainViewController::viewDidAppear(bool /*animated*/) {
  center().postNotificationName(DeviceDBHelper::kMainViewDidAppearNotification);
  popNameInputAlertView();
  groupListView->prepareGroupDisplay();
  discussGroupList->prepareGroupDisplay();
}

// --- Tabs.

int64_t MainViewController::numberOfTab(SlideSwitchView& /*view*/) { return 4; }

std::shared_ptr<UIViewController> MainViewController::viewOfTab(SlideSwitchView& /*view*/,
                                                                int64_t index) {
  return page(index);
}

// Leaves scrollsToTop on for the chosen table alone: with several in one window, UIKit's tap on
// the status bar scrolls none of them. Then the page is refreshed, tabs 0 and 1 through
// prepareDisplay and the two group tabs through prepareGroupDisplay.
void MainViewController::didselectTab(SlideSwitchView& /*view*/, int64_t index) {
  auto selected = page(index);
  if (!selected) return;
  for (int64_t i = 0; i < 4; ++i) {
    if (auto table = page(i)->tableView) table->scrollsToTop = i == index;
  }
  if (index < 2) {
    selected->prepareDisplay();
  } else {
    selected->prepareGroupDisplay();
  }
}

void MainViewController::changeMainDisplaySubview(int64_t index) {
  // The observer that leads here is registered before the strip is made, hence the check.
  if (slideSwitchView_) slideSwitchView_->selectTab(index, /*animated=*/false);
}

// --- The host of the pages.

void MainViewController::pushViewController(const std::shared_ptr<UIViewController>& controller,
                                            bool animated) {
  controller->navigationItem()->hidesBackButton = true;
  if (auto navigation = navigationController()) {
    navigation->pushViewController(controller, animated);
  }
}

void MainViewController::showToast(const std::string& text) {
  auto hud = ProgressHUD::showHUDAddedTo(*view(), true);
  hud->mode = ProgressHUDModeText;
  hud->labelText = text;
  // Each toast adds a display of its own; without this, hidden ones would pile up in the view.
  hud->removeFromSuperViewOnHide = true;
  hud->hide(true, 2);
}

// --- Menu.

void MainViewController::rightBtnClicked() {
  // Built at the first opening and then kept, so whether the VoIP entries are in it is settled at
  // that point.
  if (!menuView) {
    auto self = std::weak_ptr<MainViewController>(sharedAs<MainViewController>());
    menuView = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    // The menu view fills the screen, so a tap outside the list closes it.
    menuView->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self] {
      if (auto screen = self.lock()) screen->ClearView();
    }));
    std::vector<const char*> entries = {"搜索群组", "创建群组", "创建讨论组", "设置"};
    if (DemoGlobalClass::sharedInstance().isSDKSupportVoIP()) {
      // VoIP entries go in front: seven entries make the list 280 high, four make it 160.
      entries.insert(entries.begin(), {"语音群聊", "实时对讲", "视频会议"});
    }
    auto list = std::make_shared<UIView>(CGRectMake(160, 64, 150, 40.0 * double(entries.size())));
    list->tag = kMenuListTag;
    list->backgroundColor = UIColor::blackColor();
    menuView->addSubview(list);
    for (size_t i = 0; i < entries.size(); ++i) {
      auto button = UIButton::buttonWithType(UIButtonTypeCustom);
      button->setFrame(CGRectMake(0, 40.0 * double(i), 150, 40));
      button->setTitle(std::string(entries[i]), UIControlStateNormal);
      button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
      // The handler sits on these buttons alone, which makes the cast to UIButton hold.
      button->addTarget(
          [self](UIControl& sender) {
            if (auto screen = self.lock())
              screen->menuListBtnClicked(static_cast<UIButton&>(sender));
          },
          UIControlEventTouchUpInside);
      list->addSubview(button);
    }
  }
  // Opening twice adds it once, and outside a window nothing is shown.
  if (!menuView->superview()) {
    if (auto* window = view()->window()) window->addSubview(menuView);
  }
}

// Picks the target by the button's visible title, so a title changed in rightBtnClicked has to be
// changed here as well. An unknown title opens nothing but still closes the menu.
void MainViewController::menuListBtnClicked(UIButton& button) {
  const std::string entry = button.titleForState(UIControlStateNormal).value_or("");
  std::shared_ptr<UIViewController> screen;
  if (entry == "搜索群组") {
    screen = std::make_shared<SearchModeViewController>();
  } else if (entry == "创建群组") {
    auto create = std::make_shared<CreateGroupViewController>();
    create->isDiscussOrGroupName = "群组";
    create->isDiscuss = false;
    screen = create;
  } else if (entry == "创建讨论组") {
    auto invite = std::make_shared<InviteJoinViewController>();
    invite->isDiscuss = true;
    invite->isGroupCreateSuccess = false;
    screen = invite;
  } else if (entry == "设置") {
    auto settings = std::make_shared<SettingViewController>();
    settings->userName = DemoGlobalClass::sharedInstance().userName().value_or("");
    screen = settings;
  } else if (entry == "语音群聊") {
    screen = std::make_shared<RoomListViewController>();
  } else if (entry == "实时对讲") {
    screen = std::make_shared<InterphoneViewController>();
  } else if (entry == "视频会议") {
    screen = std::make_shared<MultiVideoConfListViewController>();
  }
  if (screen) {
    if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
  }
  // Without this the menu, being in the window, would cover the screen just pushed.
  ClearView();
}

// Detaches the menu but keeps it for the next opening; does nothing if it was never built.
void MainViewController::ClearView() {
  if (menuView) menuView->removeFromSuperview();
}

// --- Title and profile.

void MainViewController::haveHistoryMessage() {
  const double width = view()->bounds().size.width;
  auto titleView = std::make_shared<UIView>(CGRectMake(0, 0, width, 44));
  titleView->backgroundColor = UIColor::clearColor();
  auto label = std::make_shared<UILabel>();
  label->backgroundColor = UIColor::clearColor();
  label->textColor = UIColor::whiteColor();
  label->setText("收取中...");
  const CGSize text = label->sizeThatFits(CGSizeMake(1000, 1000));
  auto indicator = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleWhite);
  const CGSize spinner = indicator->frame().size;
  // Places spinner, a gap of 5 and label side by side about the middle. With a width of 375, a
  // text of 80 and a spinner of 20, x = 275 / 2 - 5 = 132.5 and the label starts at 157.5. The 22
  // is half the 44 of the title view, so both are centred vertically.
  const double x = (width - text.width - spinner.width) / 2 - 5;
  indicator->setFrame(CGRectMake(x, 22 - spinner.height / 2, spinner.width, spinner.height));
  label->setFrame(CGRectMake(x + spinner.width + 5, 22 - text.height / 2, text.width, text.height));
  indicator->startAnimating();
  titleView->addSubview(indicator);
  titleView->addSubview(label);
  navigationItem()->titleView = titleView;
  setTitle("");
}

void MainViewController::completionSyncHistory() {
  setTitle(kTitle);
  // A title view is shown in place of the title, so it has to go for the title to appear.
  navigationItem()->titleView = nullptr;
}

void MainViewController::popNameInputAlertView() {
  std::shared_ptr<UINavigationController> navigation = navigationController();
  if (!navigation || !DemoGlobalClass::sharedInstance().isNeedSetData) return;
  // Both viewDidAppear and the kNeedInputName notification lead here; this stops a second profile
  // screen on top of the first.
  if (std::dynamic_pointer_cast<PersonInfoViewController>(navigation->topViewController())) return;
  auto profile = std::make_shared<PersonInfoViewController>();
  profile->navigationItem()->hidesBackButton = true;
  navigation->pushViewController(profile, /*animated=*/true);
}
