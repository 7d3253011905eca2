/*
 * Shows the user's own page: a table with a header for picture and name, and rows that lead to
 * other screens. tableViewData fills two parallel arrays from which the rows are drawn, and
 * viewWillAppear refreshes the header from the stored user values each time. Row taps go through
 * push, except for the chat row: enterChat asks the server for the booking, goToChatWithMutable
 * logs in to the chat engine, and the chat opens only after that login succeeds. The button in the
 * navigation bar fetches the user's card, one request at a time.
 */
#include "app/shell/MineViewController.h"

#include "app/shell/AdvinceViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/ChatModuleServices.h"
#include "app/shell/Helper.h"
#include "app/shell/MineViewTableViewCell.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/SetUpViewController.h"
#include "app/shell/UserInfoViewController.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECLoginInfo.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringFormat.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr const char* kLogSubject = "MineViewController";
constexpr const char* kPlaceholder = "morentouxiang";
constexpr int64_t kEngineLoginOk = 200;
constexpr double kGrey = 0.97;

// Gives null for a missing key and also when `dictionary` is not an object, so lookups can be
// chained: if "ordereder" is missing, asking it for "userId" is null again rather than an
// exception.
nlohmann::json field(const nlohmann::json& dictionary, const char* key) {
  return dictionary.is_object() ? dictionary.value(key, nlohmann::json()) : nlohmann::json();
}

std::string storedText(std::string_view key) {
  return platform::JSON::stringValue(AppUserDefaults::objectForKey(key)).value_or("");
}

// The screens behind the header and the last two rows.
std::shared_ptr<UIViewController> makeProfileScreen() {
  return std::make_shared<UserInfoViewController>();
}
std::shared_ptr<UIViewController> makeSettingsScreen() {
  return std::make_shared<SetUpViewController>();
}
std::shared_ptr<UIViewController> makeFeedbackScreen() {
  return std::make_shared<AdvinceViewController>();
}

}  // namespace

void MineViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText("我的");
  navigationItem()->hidesBackButton = true;
  // The table has to exist before tableViewData, which reloads it and skips that step when there
  // is none.
  createTableView();
  tableViewData();
  requestNotification();
}

void MineViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  automaticallyAdjustsScrollViewInsets = false;
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->navigationBar()->translucent = true;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(false);
  // A value of 1 asks this screen to reload. It is set back to 0 once that is done, so one request
  // leads to one reload and not to one at every appearance.
  if (auto delegate = AppDelegate::shareInstance();
      delegate && delegate->loginArr[kReloadFlag] == 1) {
    tableViewData();
    delegate->loginArr[kReloadFlag] = 0;
  }
  if (!tableView) return;
  // The table gives no cell while the header is scrolled out of sight. Nothing is lost then,
  // because the header is filled again when its cell is next made.
  auto header =
      std::dynamic_pointer_cast<MineViewTableViewCell>(tableView->cellForRowAtIndexPath({0, 0}));
  if (header) fillHeader(*header);
}

void MineViewController::tableViewData() {
  // Both arrays share one index: entry 0 stands for the header, 1 to 4 are the rows of section 1,
  // and 5 and 6 those of section 2. They must keep the same length, because the cell code checks
  // only labArr before it reads both.
  imageArr = {"",      "进入聊天室 切图", "user_icon02", "user_icon01",
              "liked", "user_icon03",     "user_icon04"};
  labArr = {"", "进入聊天室", "预约的老美", "关注的老美", "赞过的照片", "设置", "建议反馈"};
  if (tableView) tableView->reloadData();
  // The screen owns its navigation item and so this button; a strong pointer in the button's
  // action would keep the screen alive for good.
  std::weak_ptr<MineViewController> weak = sharedAs<MineViewController>();
  auto item = std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("我的小卡片"), UIBarButtonItemStylePlain, [weak](UIBarButtonItem&) {
        if (auto self = weak.lock()) self->rightButtonClick();
      });
  item->tintColor = Helper::colorWithHexString("333333", 1);
  navigationItem()->setRightBarButtonItem(item);
}

void MineViewController::createTableView() {
  const CGRect bounds = view()->bounds();
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, 64, bounds.size.width, bounds.size.height), UITableViewStylePlain);
  tableView->backgroundColor = UIColor(kGrey, kGrey, kGrey, 1);
  tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  tableView->bounces = false;
  tableView->registerClass<MineViewTableViewCell>(kCellIdentifier);
  tableView->setDelegate(sharedAs<MineViewController>());
  tableView->setDataSource(sharedAs<MineViewController>());
  view()->addSubview(tableView);
}

int64_t MineViewController::numberOfSectionsInTableView(UITableView&) {
  // No sections until tableViewData has filled the arrays, so a table drawn earlier stays empty.
  return imageArr.empty() ? 0 : 3;
}

int64_t MineViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t section) {
  // The counts add up to the 7 entries of the arrays. Adding a row means changing this table, both
  // arrays, the offset in the cell code and the choice in tableViewDidSelectRowAtIndexPath
  // together.
  static constexpr int64_t kRows[] = {1, 4, 2};
  return section >= 0 && section < 3 ? kRows[section] : 0;
}

std::shared_ptr<UITableViewCell> MineViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<MineViewTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell)
    cell = std::make_shared<MineViewTableViewCell>(UITableViewCellStyleDefault, kCellIdentifier);
  cell->accessoryType = UITableViewCellAccessoryDisclosureIndicator;
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  // Set for each cell and not just for new ones, since a reused cell may have served as the other
  // kind of row. The line's colour is set in both branches for the same reason.
  cell->isFirst = indexPath.section == 0;
  if (cell->isFirst) {
    fillHeader(*cell);
    cell->lineImageView->backgroundColor = UIColor::clearColor();
  } else {
    // Turns section and row into an array index: section 1, row 2 gives 3, "关注的老美"; section 2, row
    // 1 gives 6, "建议反馈".
    const size_t entry = static_cast<size_t>(indexPath.row + (indexPath.section == 1 ? 1 : 5));
    if (entry < labArr.size()) {
      cell->iconImage->image = UIImage::imageNamed(imageArr[entry]);
      cell->lab->setText(labArr[entry]);
    }
    // The line starts at 43 and is 0.5 high, so it ends at 43.5, the height
    // tableViewHeightForRowAtIndexPath gives these rows. A new row height has to move the line
    // too.
    cell->lineImageView->setFrame(CGRectMake(0, 43 * s(), view()->bounds().size.width, 0.5 * s()));
    cell->lineImageView->backgroundColor = UIColor(0.93, 0.93, 0.94, 1);
  }
  cell->setNeedsLayout();
  return cell;
}

void MineViewController::fillHeader(MineViewTableViewCell& cell) {
  // The placeholder stands in while the picture is being loaded.
  platform::setImageWithURL(
      cell.iconImage, Helper::imageUrl(AppUserDefaults::objectForKey(AppUserDefaults::kHeadPic)),
      UIImage::imageNamed(kPlaceholder));
  cell.lab->setText(storedText(AppUserDefaults::kNickName));
}

CGFloat MineViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                             const NSIndexPath& indexPath) {
  return (indexPath.section == 0 ? 88 : 43.5) * s();
}

CGFloat MineViewController::tableViewHeightForHeaderInSection(UITableView&, int64_t section) {
  return (section == 0 ? 14.5 : 20) * s();
}

std::shared_ptr<UIView> MineViewController::tableViewViewForHeaderInSection(UITableView& table,
                                                                            int64_t) {
  auto header = std::make_shared<UIView>();
  // Takes the table's own colour, so that the space above each section looks like a plain gap.
  header->backgroundColor = table.backgroundColor;
  return header;
}

void MineViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                          const NSIndexPath& indexPath) {
  using Screen = AppScreens::AccountScreen;
  if (indexPath.section == 0) {
    push(makeProfileScreen());
  } else if (indexPath.section == 1) {
    // The numbers follow the order of labArr from entry 1 on; moving a label there without moving
    // its case here would open the wrong screen.
    switch (indexPath.row) {
      case 0:
        enterChat();
        break;
      case 1:
        pushAccountScreen(Screen::kMyBookings, "预约的老美");
        break;
      case 2:
        pushAccountScreen(Screen::kFollowed, "关注的老美");
        break;
      case 3:
        pushAccountScreen(Screen::kLikedPhotos, "赞过的照片");
        break;
    }
  } else if (indexPath.section == 2) {
    push(indexPath.row == 0 ? makeSettingsScreen() : makeFeedbackScreen());
  }
}

void MineViewController::pushAccountScreen(AppScreens::AccountScreen which,
                                           const std::string& row) {
  auto screens = AppScreens::shared();
  auto screen = screens ? screens->makeAccountScreen(which) : nullptr;
  // The factory may be absent or have no screen for this row. The tap then has no visible effect
  // and leaves only a log entry.
  if (!screen) {
    platform::Log::info(kLogSubject, "\"" + row + "\" has no screen yet");
    return;
  }
  push(screen);
}

void MineViewController::push(const std::shared_ptr<UIViewController>& screen) {
  auto navigation = navigationController();
  // Checks for a null screen and a missing navigation controller in one place, so callers can pass
  // on what they get without testing it.
  if (screen && navigation) navigation->pushViewController(screen, /*animated=*/true);
}

void MineViewController::rightButtonClick() {
  // A second tap while a request is under way is ignored. Both the reply and the error callback
  // must clear the flag again, or the button would stay dead after the first failure.
  if (isClickCard) return;
  isClickCard = true;
  // Read once and captured, so that the card is built for the same user the request was about.
  // Both parameters carry this id, as users here look at their own card.
  const nlohmann::json userId = inquireUserId();
  std::weak_ptr<MineViewController> weak = sharedAs<MineViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kCardPath, {{"userId", userId}, {"lookUId", userId}},
      [weak, userId](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->isClickCard = false;
        if (reply.success) {
          self->createSmallCardWithUserInfo(reply.rows,
                                            platform::StringFormat::description(userId));
          return;
        }
        Helper::alertViewWithTitle("提示", "获取信息失败",
                                   [weak](std::shared_ptr<UIAlertController> alert) {
                                     if (auto screen = weak.lock()) {
                                       screen->presentViewController(alert, /*animated=*/true);
                                     }
                                   });
      },
      [weak](const platform::HTTPError&) {
        if (auto self = weak.lock()) self->isClickCard = false;
      });
}

void MineViewController::enterChat() {
  std::weak_ptr<MineViewController> weak = sharedAs<MineViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kBookingPath, {{"userId", inquireUserId()}},
      [weak](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // The chat opens only when the request succeeded and "startTimeLen" is zero or less: 0 and
        // -5 open it, 30 shows the alert. A refused request ends in that same alert.
        if (reply.success && platform::JSON::integerValue(field(reply.rows, "startTimeLen")) <= 0) {
          self->goToChatWithMutable(reply.rows);
          return;
        }
        auto alert = std::make_shared<MyAlertView>(kChatTitle, kChatMessage, std::nullopt, "确定");
        alert->show();
      },
      [](const platform::HTTPError&) {});
}

nlohmann::json MineViewController::chatDictionary(const nlohmann::json& rows) {
  nlohmann::json dic = nlohmann::json::object();
  // These three keep their names, while the partner's values below are lifted out of "ordereder"
  // and get new keys. Null values are left out, so that a key in the result always has something
  // behind it.
  for (const char* key : {"orderId", "startTimeLen", "endTimeLen"}) {
    nlohmann::json value = field(rows, key);
    if (!value.is_null()) dic[key] = value;
  }
  const nlohmann::json partner = field(rows, "ordereder");
  const nlohmann::json partnerId = field(partner, "userId");
  if (!partnerId.is_null()) dic["chatPeopleId"] = partnerId;
  const nlohmann::json nickName = field(partner, "nickName");
  // A blank name is left out, so that goToChatWithMutable can tell from the key alone whether
  // there is a title.
  if (!Helper::isBlankString(nickName)) dic["ChatPeopleNickName"] = nickName;
  const nlohmann::json headPic = field(partner, "headPic");
  if (!Helper::isBlankString(headPic)) dic["ChatPeopleHeadPic"] = headPic;
  return dic;
}

void MineViewController::goToChatWithMutable(const nlohmann::json& rows) {
  const nlohmann::json dic = chatDictionary(rows);
  // Without the partner there is no chat to open.
  if (!dic.contains("chatPeopleId")) return;
  hidesBottomBarWhenPushed = true;
  const std::string userId = platform::StringFormat::description(inquireUserId());
  auto chatModule = ChatModuleServices::shared();
  if (chatModule) chatModule->openDataBasePath(userId);
  std::weak_ptr<MineViewController> weak = sharedAs<MineViewController>();
  // The login answers later, when `rows` may be gone, so the callback holds its own copies of the
  // dictionary and the user id.
  ECDevice::sharedInstance()->login(
      AppDelegate::engineLoginInfo(userId), [weak, dic, userId](const ECError& error) {
        auto self = weak.lock();
        // Looked up again because the login takes time and the module may no longer be there when
        // the answer comes.
        auto chatModule = ChatModuleServices::shared();
        // If the screen or the chat module is gone, or the login failed, the attempt ends here
        // without a message and the user stays on this page.
        if (!self || !chatModule || error.errorCode != kEngineLoginOk) return;
        chatModule->setUserName(userId);
        auto delegate = AppDelegate::shareInstance();
        // Stays empty when the partner has no nickname, which is passed on as "no title" and not
        // as an empty text.
        std::optional<std::string> title;
        if (dic.contains("ChatPeopleNickName")) {
          title = platform::StringFormat::description(dic["ChatPeopleNickName"]);
        }
        self->push(chatModule->makeChatViewController(
            platform::StringFormat::description(dic["chatPeopleId"]),
            delegate ? delegate->startTimeLen() : 0, dic, title));
      });
}
