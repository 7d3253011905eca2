/*
 * Shows a paged list of recommended hosts that the user can follow as the last step of signing up.
 * Three lists run in parallel, one entry a row: the hosts, their tags and the follow marks. Page 1
 * replaces all three, while later pages go through the same append, so a row index picks matching
 * entries in each. The count kept from page 1 tells the pull-down where to cut, and the page
 * counter tells the pull-up what to ask for. Follow buttons carry their row in the tag, but
 * replies look the host up again by identity. Callbacks hold the screen weakly and do nothing once
 * it is gone.
 */
#include "app/social/TuiJianUSAFreindViewController.h"

#include <chrono>

#include "app/feed/FeedValues.h"
#include "app/feed/SearchTableViewCell.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "app/shell/Interesting.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/social/TuiJianUSA.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kRowHeight = 80;  // scaled
// Taken unscaled off the table's height, unlike the row height, which is multiplied by s().
constexpr double kNavigationHeight = 64;

}  // namespace

void TuiJianUSAFreindViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  // The next page a pull-up asks for; page 1 is requested by firstPage with a fixed number.
  page = 2;
  backIcon();
  titleLabel->setText(kTitle);
  // The screen holds the bar button through its navigation item, so a strong capture in the
  // button's handler would keep both alive for good.
  std::weak_ptr<TuiJianUSAFreindViewController> weak = sharedAs<TuiJianUSAFreindViewController>();
  auto done = std::make_shared<UIBarButtonItem>(kDoneTitle, UIBarButtonItemStylePlain,
                                                [weak](UIBarButtonItem&) {
                                                  if (auto self = weak.lock()) {
                                                    self->xiaYiBuBarAction();
                                                  }
                                                });
  done->tintColor = Helper::colorWithHexString("333333", 1);
  navigationItem()->setRightBarButtonItem(done);
  loadTableView();
  firstPage();
}

void TuiJianUSAFreindViewController::loadTableView() {
  const CGRect bounds = view()->bounds();
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, 0, bounds.size.width, bounds.size.height - kNavigationHeight),
      UITableViewStylePlain);
  // An empty footer view stops a plain table from drawing separator lines for blank rows below the
  // last host.
  tableView->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  tableView->separatorInset = UIEdgeInsetsZero;
  tableView->setDelegate(sharedAs<TuiJianUSAFreindViewController>());
  tableView->setDataSource(sharedAs<TuiJianUSAFreindViewController>());
  tableView->registerClass<SearchTableViewCell>(kCellIdentifier);
  // Both refresh controls start spinning by themselves but stop only on endRefreshing, so
  // loadNewData and loadMoreData each have to end their own.
  UIScrollViewMJRefresh::setMj_header(
      *tableView, MJRefreshHeader::headerWithRefreshingBlock<MJDIYHeader>(
                      weakAction(&TuiJianUSAFreindViewController::loadNewData)));
  UIScrollViewMJRefresh::setMj_footer(
      *tableView, MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>(
                      weakAction(&TuiJianUSAFreindViewController::loadMoreData)));
  view()->addSubview(tableView);
}

// Runs at each appearance, not just the first. The hidden tab bar and the opaque navigation bar
// belong to shared containers, so they outlast this screen until xiaYiBuBarAction turns them back.
void TuiJianUSAFreindViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false, animated);
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
}

// Adds one entry to each of the three lists for a usable row and none for a bad one. The object
// check comes before the first push, so ten rows with one null among them add nine entries to
// every list. Rows that are not an array, null included, add nothing.
void TuiJianUSAFreindViewController::appendRows(const nlohmann::json& rows) {
  if (!rows.is_array()) return;
  for (const nlohmann::json& row : rows) {
    if (!row.is_object()) continue;
    tableViewArr.push_back(TuiJianUSA::objectWithDictionary(row));
    // A row without "interests" yields a null default here, so it still gets its own tag entry and
    // later rows keep their index. value() throws on anything but an object, which the check above
    // rules out.
    biaoQianArr.push_back(Interesting::modelArrWithDics(row.value("interests", nlohmann::json())));
    guanZhuArr.push_back(0);
  }
}

// Fetches page 1 and rebuilds the lists from it. A reply that cannot be parsed or reports no
// success returns before the hosts, dataFirstNum and the table are touched.
void TuiJianUSAFreindViewController::firstPage() {
  biaoQianArr.clear();
  guanZhuArr.clear();
  std::weak_ptr<TuiJianUSAFreindViewController> weak = sharedAs<TuiJianUSAFreindViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kPath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
       {"page", 1},
       {"pageSize", kPageSize}},
      [weak](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (!reply || !reply->success) return;
        // The three lists stay index for index.
        self->tableViewArr.clear();
        self->biaoQianArr.clear();
        self->guanZhuArr.clear();
        self->appendRows(reply->rows);
        // Counts the rows really added, not kPageSize: if page 1 brings seven usable rows, this is
        // 7 and a later pull-down cuts back to 7.
        self->dataFirstNum = static_cast<int64_t>(self->tableViewArr.size());
        self->tableView->reloadData();
      },
      nullptr);
}

// Works on the held rows alone. With 10 first-page rows and 27 in all, the lists are cut to 10 and
// page returns to 2, so the next pull-up fetches the second page again. With nothing beyond the
// first page, lists and page stay as they are.
void TuiJianUSAFreindViewController::loadNewData() {
  const size_t first = static_cast<size_t>(dataFirstNum);
  if (tableViewArr.size() > first) {
    tableViewArr.resize(first);
    // The min lets resize only shorten: a list already below the mark would otherwise be padded
    // with empty entries.
    biaoQianArr.resize(std::min(biaoQianArr.size(), first));
    guanZhuArr.resize(std::min(guanZhuArr.size(), first));
    page = 2;
    tableView->reloadData();
  }
  std::weak_ptr<TuiJianUSAFreindViewController> weak = sharedAs<TuiJianUSAFreindViewController>();
  // No request runs whose reply could end the header, so a timer does it after kRefreshEndSeconds,
  // whether or not rows were cut.
  platform::RunLoop::main().performAfter(
      std::chrono::duration_cast<platform::RunLoop::Duration>(
          std::chrono::duration<double>(kRefreshEndSeconds)),
      [weak] {
        if (auto self = weak.lock()) {
          UIScrollViewMJRefresh::mj_header(*self->tableView)->endRefreshing();
        }
      });
}

// Asks for the page after the last one added. The counter moves on only after a successful,
// non-empty page, so a failed request or an empty page leaves it alone and the next pull asks for
// the same number again.
void TuiJianUSAFreindViewController::loadMoreData() {
  std::weak_ptr<TuiJianUSAFreindViewController> weak = sharedAs<TuiJianUSAFreindViewController>();
  auto endFooter = [weak] {
    if (auto self = weak.lock())
      UIScrollViewMJRefresh::mj_footer(*self->tableView)->endRefreshing();
  };
  // The page number is put into the request now, while the increment waits for the reply: with
  // page at 2, the request carries 2 and success leaves 3.
  PostDataRequest::sharedInstance().postDataRequest(
      kPath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
       {"page", page},
       {"pageSize", kPageSize}},
      [weak, endFooter](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (reply && reply->success && reply->rows.is_array() && !reply->rows.empty()) {
          self->appendRows(reply->rows);
          ++self->page;
          self->tableView->reloadData();
        }
        // Reached for good, bad and empty replies alike; the error handler below makes the same
        // call, so the footer stops spinning on either outcome.
        endFooter();
      },
      [endFooter](const platform::HTTPError&) { endFooter(); });
}

int64_t TuiJianUSAFreindViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(tableViewArr.size());
}

CGFloat TuiJianUSAFreindViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                         const NSIndexPath&) {
  return kRowHeight * s();
}

void TuiJianUSAFreindViewController::tableViewWillDisplayCell(UITableView&, UITableViewCell& cell,
                                                              const NSIndexPath&) {
  // The inset is set on each cell as well as on the table, so that the separators run the full
  // width.
  cell.separatorInset = UIEdgeInsetsZero;
}

std::shared_ptr<UITableViewCell> TuiJianUSAFreindViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<SearchTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  const size_t row = static_cast<size_t>(indexPath.row);
  // A null cell, or a row past the end of the list, is returned without being filled, which keeps
  // the index below within range.
  if (!cell || row >= tableViewArr.size()) return cell;
  const TuiJianUSA& host = *tableViewArr[row];
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  cell->nameLabel->setText(feed::textOf(host.nickName));
  platform::setBackgroundImageWithURL(cell->headImage, Helper::imageUrl(host.headPic),
                                      UIControlStateNormal, UIImage::imageNamed("morentouxiang"));
  // The follow and tag lists are checked against their own sizes, so a shorter list gives "not
  // followed" or no tags instead of a read past its end.
  const bool followed = row < guanZhuArr.size() && guanZhuArr[row] != 0;
  cell->pingLunImage->setImage(UIImage::imageNamed(followed ? kFollowedImage : kUnfollowedImage),
                               UIControlStateNormal);
  // changeImage gets the row back from this tag: row 3 is stored as 1003.
  cell->pingLunImage->tag = kFollowTag + indexPath.row;
  // Cells are reused, so their button may still carry the handler of an earlier row. Without this
  // removal handlers would pile up, and one tap would send several toggles that undo one another.
  cell->pingLunImage->removeTarget(UIControlEventTouchUpInside);
  std::weak_ptr<TuiJianUSAFreindViewController> weak = sharedAs<TuiJianUSAFreindViewController>();
  cell->pingLunImage->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->changeImage(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  // Called for rows without tags too, with an empty list, because a reused cell last served
  // another row.
  cell->showBiaoQian(row < biaoQianArr.size() ? biaoQianArr[row]
                                              : std::vector<std::shared_ptr<Interesting>>());
  return cell;
}

// Sends a follow toggle for the tapped row and flips the mark only after the server reports
// success. A tag of 1003 gives row 3; a tag below kFollowTag gives a negative row and is refused,
// as is a row past the end.
void TuiJianUSAFreindViewController::changeImage(UIButton& sender) {
  const int64_t row = sender.tag - kFollowTag;
  if (row < 0 || row >= static_cast<int64_t>(tableViewArr.size())) return;
  std::weak_ptr<TuiJianUSAFreindViewController> weak = sharedAs<TuiJianUSAFreindViewController>();
  // The shared pointer goes into the callback as the host's identity. It also keeps the object
  // alive after its row is cut, so no newly loaded host can take the same address and be mistaken
  // for it.
  const std::shared_ptr<TuiJianUSA> host = tableViewArr[row];
  PostDataRequest::sharedInstance().postDataRequest(
      kFollowPath,
      {{"attentioneder", host->userId},
       {"attentioner", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)}},
      [weak, host](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (!reply || !reply->success) return;
        // The row may have moved or gone with a pull-down meanwhile: find the host's row.
        for (size_t i = 0; i < self->tableViewArr.size() && i < self->guanZhuArr.size(); ++i) {
          if (self->tableViewArr[i] != host) continue;
          // The new state comes from flipping the local mark, not from the reply: 0 becomes 1, and
          // a second successful tap makes it 0 again.
          self->guanZhuArr[i] = self->guanZhuArr[i] != 0 ? 0 : 1;
          self->tableView->reloadRowsAtIndexPaths({NSIndexPath{0, static_cast<int64_t>(i)}},
                                                  UITableViewRowAnimationNone);
          break;
        }
        // Shown even if the host's row has gone in the meantime, since the server did carry out
        // the toggle.
        self->errorView(reply->message);
      },
      nullptr);
}

// Stores the sign-in mark first, then restores the bars and leaves. The pop must stay last: a
// popped screen no longer belongs to the navigation or tab bar controller, so neither bar could be
// reached through it afterwards.
void TuiJianUSAFreindViewController::xiaYiBuBarAction() {
  AppUserDefaults::setObject(1, AppUserDefaults::kSignIn);
  AppUserDefaults::synchronize();
  if (auto delegate = AppDelegate::shareInstance()) delegate->loginArr.fill(1);
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = false;
  if (auto navigation = navigationController()) {
    navigation->navigationBar()->translucent = true;
    navigation->popToRootViewControllerAnimated(true);
  }
}
