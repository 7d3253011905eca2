#include "app/social/MineGuanZhuViewController.h"

#include "app/feed/FeedValues.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/Helper.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UIViewChangeFrame.h"
#include "app/shell/UserInformation.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kRowHeight = 80;  // scaled

double unit() { return UIScreen::mainScreen()->bounds().size.width / 375; }

}  // namespace

MineGuanZhuTableViewCell::MineGuanZhuTableViewCell(UITableViewCellStyle style,
                                                   std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  iconImage = std::make_shared<UIImageView>(CGRectZero);
  nameLabel = std::make_shared<UILabel>(CGRectZero);
  messImage = std::make_shared<UIImageView>(CGRectZero);
  lineImageView = std::make_shared<UIImageView>(CGRectZero);
  contentView()->addSubview(iconImage);
  contentView()->addSubview(nameLabel);
  contentView()->addSubview(messImage);
  contentView()->addSubview(lineImageView);
}

void MineGuanZhuTableViewCell::showData(const std::string& headPic, const std::string& name,
                                        double nameHeight, const std::string& seatImage) {
  const double s = unit();
  iconImage->setFrame(CGRectMake(12 * s, 11.5 * s, 58 * s, 58 * s));
  iconImage->layer().cornerRadius = 29 * s;
  iconImage->setClipsToBounds(true);
  platform::setImageWithURL(iconImage, Helper::imageUrl(headPic),
                            UIImage::imageNamed("morentouxiang"));
  nameLabel->setFrame(
      CGRectMake(CGRectGetMaxX(iconImage->frame()) + 11.5 * s, 23.5 * s, nameHeight, 20 * s));
  nameLabel->font = UIFont::systemFontOfSize(17 * s);
  nameLabel->textColor = UIColor::blackColor();
  nameLabel->setText(name);
  const CGRect nameFrame = nameLabel->frame();
  messImage->setFrame(CGRectMake(CGRectGetMaxX(nameFrame) + 10 * s, nameFrame.origin.y + 2 * s,
                                 22 * s, nameFrame.size.height - 4 * s));
  messImage->image = Helper::isBlankString(seatImage) ? nullptr : UIImage::imageNamed(seatImage);
  const double height = kRowHeight * s;
  lineImageView->setFrame(
      CGRectMake(0, height - 1, UIScreen::mainScreen()->bounds().size.width, 1));
  lineImageView->backgroundColor = UIColor(0.89, 0.89, 0.90, 1);
}

void MineGuanZhuViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText(kTitle);
  view()->backgroundColor = UIColor(0.97, 0.97, 0.97, 1);
  backIcon();
  page = 1;
  loadTableView();
  tableViewData();
}

void MineGuanZhuViewController::loadTableView() {
  const CGRect bounds = view()->bounds();
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, 0, bounds.size.width, bounds.size.height - 15), UITableViewStyleGrouped);
  tableView->backgroundColor = UIColor(0.97, 0.97, 0.97, 1);
  tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  tableView->setDelegate(sharedAs<MineGuanZhuViewController>());
  tableView->setDataSource(sharedAs<MineGuanZhuViewController>());
  tableView->registerClass<MineGuanZhuTableViewCell>(kCellIdentifier);
  view()->addSubview(tableView);
}

void MineGuanZhuViewController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  dropDownRefresh();
  pullUpRefresh();
}

void MineGuanZhuViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false, animated);
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
}

void MineGuanZhuViewController::request(int64_t number, std::function<void(bool success)> answered,
                                        std::function<void()> failed) {
  std::weak_ptr<MineGuanZhuViewController> weak = sharedAs<MineGuanZhuViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kPath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
       {"page", number},
       {"pageSize", kPageSize}},
      [weak, answered = std::move(answered)](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        const bool success = reply && reply->success;
        if (success) self->readRows(reply->rows);
        answered(success);
      },
      [weak, failed = std::move(failed)](const platform::HTTPError&) {
        if (auto self = weak.lock(); self && failed) failed();
      });
}

void MineGuanZhuViewController::readRows(const nlohmann::json& rows) {
  if (!rows.is_array()) return;
  for (const nlohmann::json& row : rows) {
    if (!row.is_object() || BlockedUsers::isBlocked(row.value("userId", nlohmann::json()))) {
      continue;
    }
    imageArr.push_back(UserInformation::objectWithDictionary(row));
  }
}

void MineGuanZhuViewController::tableViewData() {
  std::weak_ptr<MineGuanZhuViewController> weak = sharedAs<MineGuanZhuViewController>();
  request(
      1,
      [weak](bool success) {
        auto self = weak.lock();
        if (success) {
          self->page = 2;
          self->tableView->reloadData();
        } else {
          self->nothingData(kNothingText, self->tableView);
        }
      },
      nullptr);
}

void MineGuanZhuViewController::dropDownRefresh() {
  std::weak_ptr<MineGuanZhuViewController> weak = sharedAs<MineGuanZhuViewController>();
  UIScrollViewMJRefresh::setMj_header(
      *tableView, MJRefreshHeader::headerWithRefreshingBlock<MJDIYHeader>([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto endHeader = [weak] {
          if (auto screen = weak.lock()) {
            UIScrollViewMJRefresh::mj_header(*screen->tableView)->endRefreshing();
          }
        };
        // The table forgets the emptied rows at once.
        self->imageArr.clear();
        self->tableView->reloadData();
        self->request(
            1,
            [weak, endHeader](bool success) {
              auto screen = weak.lock();
              if (success) {
                screen->page = 2;
                screen->tableView->reloadData();
              }
              endHeader();
            },
            endHeader);
      }));
}

void MineGuanZhuViewController::pullUpRefresh() {
  std::weak_ptr<MineGuanZhuViewController> weak = sharedAs<MineGuanZhuViewController>();
  UIScrollViewMJRefresh::setMj_footer(
      *tableView, MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto endFooter = [weak] {
          if (auto screen = weak.lock()) {
            UIScrollViewMJRefresh::mj_footer(*screen->tableView)->endRefreshing();
          }
        };
        self->request(
            self->page,
            [weak, endFooter](bool success) {
              auto screen = weak.lock();
              if (success) {
                ++screen->page;
                screen->tableView->reloadData();
              }
              endFooter();
            },
            endFooter);
      }));
}

int64_t MineGuanZhuViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(imageArr.size());
}

CGFloat MineGuanZhuViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath&) {
  return kRowHeight * s();
}

CGFloat MineGuanZhuViewController::tableViewHeightForHeaderInSection(UITableView&, int64_t) {
  return 15;
}

std::shared_ptr<UIView> MineGuanZhuViewController::tableViewViewForHeaderInSection(UITableView&,
                                                                                   int64_t) {
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, view()->bounds().size.width, 15));
  header->backgroundColor = UIColor(0.97, 0.97, 0.97, 1);
  return header;
}

std::shared_ptr<UITableViewCell> MineGuanZhuViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<MineGuanZhuTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  const size_t row = static_cast<size_t>(indexPath.row);
  if (!cell || row >= imageArr.size()) return cell;
  const UserInformation& host = *imageArr[row];
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  const std::string name = feed::textOf(host.nickName);
  cell->showData(feed::textOf(host.headPic), name,
                 Helper::textWidthFromTextString(name, 12 * s(), 17 * s()),
                 feed::integerOf(host.orderFlg) == 0 ? kSeatImage : "");
  return cell;
}

void MineGuanZhuViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                                 const NSIndexPath& indexPath) {
  const size_t row = static_cast<size_t>(indexPath.row);
  auto navigation = navigationController();
  if (!navigation || row >= imageArr.size()) return;
  if (auto page = AppScreens::hostPage(imageArr[row]->userId)) {
    navigation->pushViewController(page, /*animated=*/true);
  }
}

void MineGuanZhuViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  if (auto nothing = view()->viewWithTag(kNothingViewTag)) {
    UIViewChangeFrame::changeFrameY(*nothing, -scrollView.contentOffset().y);
  }
}
