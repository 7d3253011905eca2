/*
 * Loads a host ranking ten at a time and shows it in a table, with `rows` as the list that the
 * data source, the taps and the host pages' reports index into. The three loaders go through
 * requestPage and differ in what they do to `rows` and `page` on success, refusal and failure. A
 * follow changes the record and the picture before the server answers, and a successful one flags
 * the other ranking to reload when it next appears. The network callbacks hold the page weakly, so
 * a reply that comes after it has gone is dropped.
 */
#include "app/feed/RankingPageViewController.h"

#include "app/feed/FeedValues.h"
#include "app/feed/HostFollow.h"
#include "app/feed/RankingListViewTableViewCell.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UserInformation.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kBars = 64;
constexpr double kSwitchHeight = 40;  // x s
constexpr double kTabBarHeight = 49;
constexpr double kRowHeight = 80;  // x s

// Null when the controller has gone or sits on no navigation controller; openHostPage then does
// nothing.
std::shared_ptr<UINavigationController> navigationOf(const std::weak_ptr<UIViewController>& weak) {
  auto controller = weak.lock();
  return controller ? controller->navigationController() : nullptr;
}

}  // namespace

RankingPageViewController::RankingPageViewController(Kind kind) : kind(kind) {}

void RankingPageViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  rows.clear();
  const CGRect screen = UIScreen::mainScreen()->bounds();
  // Just the switch's height scales with s(). With s() at 1 on a screen 568 high the table gets
  // 568 - 64 - 40 - 49 = 415.
  table = std::make_shared<UITableView>(
      CGRectMake(0, 0, screen.size.width,
                 screen.size.height - kBars - kSwitchHeight * s() - kTabBarHeight),
      UITableViewStylePlain);
  table->separatorColor = UIColor(0.93, 0.93, 0.94, 1);
  table->separatorInset = UIEdgeInsetsZero;
  table->setDataSource(sharedAs<RankingPageViewController>());
  table->setDelegate(sharedAs<RankingPageViewController>());
  view()->addSubview(table);
  // Must come before the first dequeue, which asks for this identifier and expects this cell
  // class.
  table->registerClass<RankingListViewTableViewCell>(kind.cellIdentifier);
  firstPageLoad();
  // A footer of no size keeps a plain table from ruling lines for empty rows below the last host.
  table->setTableFooterView(std::make_shared<UIView>(CGRectZero));
}

void RankingPageViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  // The other ranking raises this flag after a successful follow, so that this list fetches the
  // changed state. It is lowered here at once, whatever the load brings.
  if (auto delegate = AppDelegate::shareInstance();
      delegate && delegate->loginArr[kind.reloadFlag] == 1) {
    firstPageLoad();
    delegate->loginArr[kind.reloadFlag] = 0;
  }
  // The report handler proper is made per opened host page (openHostPage), bound to its host.
  std::weak_ptr<RankingPageViewController> weak = sharedAs<RankingPageViewController>();
  // This fallback checks the report against whichever host holds the row now, so it can't tell
  // when the list has moved. The handler from openHostPage can, as it keeps the id from the time
  // of opening.
  block = [weak](const nlohmann::json& dic) {
    auto self = weak.lock();
    const auto row = HostFollow::reportedRow(dic);
    if (!self || !row || *row < 0 || *row >= static_cast<int64_t>(self->rows.size())) return;
    self->followReport(dic, self->rows[*row]->userId);
  };
  if (BlockedUsers::takeHavePB()) firstPageLoad();
}

void RankingPageViewController::viewDidAppear(bool animated) {
  BaseViewController::viewDidAppear(animated);
  if (!table) return;
  std::weak_ptr<RankingPageViewController> weak = sharedAs<RankingPageViewController>();
  // Both pull controls are made anew on each appearance. The first load starts earlier, in
  // viewDidLoad, so its answer may find none; endHeader and endFooter allow for that.
  UIScrollViewMJRefresh::setMj_header(
      *table, MJRefreshHeader::headerWithRefreshingBlock<MJDIYHeader>([weak] {
        if (auto self = weak.lock()) self->pullDown();
      }));
  UIScrollViewMJRefresh::setMj_footer(
      *table, MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>([weak] {
        if (auto self = weak.lock()) self->pullUp();
      }));
}

// Runs one of the two handlers per request: `answered` for a reply of whatever content, `failed`
// for a transport error. Neither runs once the page has gone.
void RankingPageViewController::requestPage(int64_t pageNumber, Answered answered,
                                            std::function<void()> failed) {
  std::weak_ptr<RankingPageViewController> weak = sharedAs<RankingPageViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kind.path,
      {{"userId", HostFollow::requestUserId()}, {"page", pageNumber}, {"pageSize", kPageSize}},
      [weak, answered = std::move(answered)](const std::string& bytes) {
        // The loaders' handlers use weak.lock() without a check of their own and rely on this one;
        // it holds because everything runs on the main thread.
        if (!weak.lock()) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        // An unreadable reply and a refused one both arrive as success == false, the unreadable
        // one with null rows.
        answered(reply && reply->success, reply ? reply->rows : nlohmann::json());
      },
      [weak, failed = std::move(failed)](const platform::HTTPError&) {
        if (weak.lock() && failed) failed();
      });
}

// Can add fewer rows than the server sent. `page` counts the server's pages and not the rows, so
// paging stays right: with one host blocked, page 1 leaves 9 rows and the next pull-up still asks
// for page 2.
void RankingPageViewController::appendRows(const nlohmann::json& replyRows) {
  if (!replyRows.is_array()) return;
  for (const nlohmann::json& row : replyRows) {
    if (!row.is_object() || BlockedUsers::isBlocked(row.value("userId", nlohmann::json()))) {
      continue;
    }
    rows.push_back(UserInformation::objectWithDictionary(row));
  }
}

void RankingPageViewController::endHeader() {
  if (auto header = UIScrollViewMJRefresh::mj_header(*table)) header->endRefreshing();
}

void RankingPageViewController::endFooter() {
  if (auto footer = UIScrollViewMJRefresh::mj_footer(*table)) footer->endRefreshing();
}

void RankingPageViewController::firstPageLoad() {
  // Set before the reply, unlike in pullDown: a pull-up made after a failed first load also asks
  // for page 2.
  page = 2;
  std::weak_ptr<RankingPageViewController> weak = sharedAs<RankingPageViewController>();
  requestPage(
      1,
      [weak](bool success, const nlohmann::json& replyRows) {
        auto self = weak.lock();
        // A refused first load empties the list, whatever refusedRefreshEmpties says; a transport
        // failure keeps the rows and puts the failure view up.
        self->rows.clear();
        if (success) self->appendRows(replyRows);
        self->table->reloadData();
        self->endHeader();
        self->endFooter();
        if (self->failButton) self->failButton->removeFromSuperview();
      },
      [weak] {
        auto self = weak.lock();
        self->createFailViewWithType(1);
        // The retry goes through firstPageLoad again, whose next answer takes the failure button
        // away.
        self->failBlock = [weak] {
          if (auto screen = weak.lock()) screen->firstPageLoad();
        };
      });
}

void RankingPageViewController::pullDown() {
  std::weak_ptr<RankingPageViewController> weak = sharedAs<RankingPageViewController>();
  requestPage(
      1,
      [weak](bool success, const nlohmann::json& replyRows) {
        auto self = weak.lock();
        // On a refusal `page` stays as it was even when the rows are emptied. On success the old
        // rows must go before the new ones are appended, or the first ten would show twice.
        if (success || self->kind.refusedRefreshEmpties) self->rows.clear();
        if (success) {
          self->appendRows(replyRows);
          self->page = 2;
        }
        self->endHeader();
        self->table->reloadData();
      },
      [weak] { weak.lock()->endHeader(); });
}

void RankingPageViewController::pullUp() {
  std::weak_ptr<RankingPageViewController> weak = sharedAs<RankingPageViewController>();
  requestPage(
      page,
      [weak](bool success, const nlohmann::json& replyRows) {
        auto self = weak.lock();
        if (success) {
          self->appendRows(replyRows);
          // Moves on only after a success, so a refused or failed pull-up asks for the same page
          // next time. A page without rows counts too.
          ++self->page;
          self->table->reloadData();
        }
        self->endFooter();
      },
      [weak] { weak.lock()->endFooter(); });
}

int64_t RankingPageViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(rows.size());
}

CGFloat RankingPageViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath&) {
  return kRowHeight * s();
}

std::shared_ptr<UITableViewCell> RankingPageViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<RankingListViewTableViewCell>(
      tableView.dequeueReusableCellWithIdentifier(kind.cellIdentifier, indexPath));
  const int64_t i = indexPath.row;
  // A row outside the list gets its cell back unfilled; the cast gives null if the identifier
  // yields another class.
  if (!cell || i < 0 || i >= static_cast<int64_t>(rows.size())) return cell;
  cell->separatorInset = UIEdgeInsetsZero;
  // The follow pictures' names as texts once: each is too long for a string's own buffer.
  static const std::string followed(kFollowedImage), notFollowed(kNotFollowedImage);
  // The place is the row's position after blocked hosts are left out, not the server's rank: with
  // the second host blocked, the third shows "2".
  cell->showData(std::to_string(i + 1), shownHost(static_cast<size_t>(i)),
                 feed::integerOf(rows[i]->isAttention) == 1 ? followed : notFollowed);
  // The tags must be set on each fill, also for a reused cell, since the tap handlers subtract the
  // same offsets to find the row: row 3 gives 1003 on the follow button.
  cell->addImageView->tag = i + kFollowTag;
  cell->headerButton->tag = i + kind.headTag;
  // The taps find their row by the tags: a cell's targets are set once, on its first fill.
  if (cell->addImageView->allControlEvents() & UIControlEventTouchUpInside) return cell;
  std::weak_ptr<RankingPageViewController> weak = sharedAs<RankingPageViewController>();
  cell->addImageView->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->guanZhuButtonClickAction(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  cell->headerButton->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->headerButtonClickAction(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  return cell;
}

// The result refers into shownHosts_ and holds until the next call, whose resize may move or drop
// entries.
const RankingListViewTableViewCell::Host& RankingPageViewController::shownHost(size_t i) {
  // Only the follow state changes in a kept record; it is read on every fill.
  shownHosts_.resize(rows.size());
  auto& [record, host] = shownHosts_[i];
  // Records are compared by address. The kept shared_ptr holds the old record alive, so a reload's
  // new record can't take its address and pass for it.
  if (record != rows[i] || !host) {
    record = rows[i];
    host.emplace(feed::textOf(record->headPic), feed::textOf(record->nickName),
                 "分数：" + feed::textOf(record->score), feed::textOf(record->orderFlg));
  }
  return *host;
}

void RankingPageViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                                                 const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, /*animated=*/false);
  openHostPage(indexPath.row);
}

void RankingPageViewController::headerButtonClickAction(UIButton& sender) {
  openHostPage(sender.tag - kind.headTag);
}

// Flips the follow in the record and on the button first and sends the request after. A refusal
// doesn't flip it back.
void RankingPageViewController::guanZhuButtonClickAction(UIButton& sender) {
  if (!HostFollow::isSignedIn()) {
    auto controller = controllerView.lock();
    if (!controller) return;
    HostFollow::openLogin(*controller);
    if (auto tabs = controller->tabBarController()) tabs->setSelectedIndex(AppScreens::kMeTab);
    return;
  }
  // Undoes the offset from the cell's fill. The list may have shrunk since then, hence the range
  // check.
  const int64_t i = sender.tag - kFollowTag;
  if (i < 0 || i >= static_cast<int64_t>(rows.size())) return;
  UserInformation& host = *rows[i];
  const bool followed = feed::integerOf(host.isAttention) == 1;
  sender.setImage(UIImage::imageNamed(followed ? kNotFollowedImage : kFollowedImage),
                  UIControlStateNormal);
  host.isAttention = followed ? 0 : 1;
  // Copied out of `kind` so that the callback needs no page: the flag is raised even if this page
  // has gone by then.
  const int64_t otherFlag = kind.otherReloadFlag;
  HostFollow::toggle(host.userId, weak_from_this(), [otherFlag] {
    if (auto delegate = AppDelegate::shareInstance()) delegate->loginArr[otherFlag] = 1;
  });
}

void RankingPageViewController::openHostPage(int64_t row) {
  if (row < 0 || row >= static_cast<int64_t>(rows.size())) return;
  auto navigation = navigationOf(controllerView);
  if (!navigation) return;
  // A copy, since `rows` may be reloaded while the host page is open. followReport compares this
  // id with the row's present host.
  const nlohmann::json host = rows[row]->userId;
  std::weak_ptr<RankingPageViewController> weak = sharedAs<RankingPageViewController>();
  auto hostPage =
      AppScreens::hostPage(host, NSIndexPath{0, row}, [weak, host](const nlohmann::json& dic) {
        if (auto self = weak.lock()) self->followReport(dic, host);
      });
  if (hostPage) navigation->pushViewController(hostPage, /*animated=*/true);
}

void RankingPageViewController::followReport(const nlohmann::json& dic,
                                             const nlohmann::json& host) {
  // applyReport gives a row only when it changed one, so a report that agrees or whose host has
  // moved away redraws nothing.
  if (auto row = HostFollow::applyReport(rows, dic, host); row && table) {
    table->reloadRowsAtIndexPaths({NSIndexPath{0, *row}}, UITableViewRowAnimationNone);
  }
}
