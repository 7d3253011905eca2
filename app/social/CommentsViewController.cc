/*
 * Shows a paged list of notices, kept in two parallel arrays: the models and their measured text
 * heights. Both arrays are changed together and before reloadData, because the row methods read
 * them by the same index. An appearance or a pull-down replaces the list with the first page; a
 * pull-up appends the page numbered by page1, which moves on only after a successful reply.
 * Network callbacks hold the page weakly and drop their work when it is gone. Selecting a row
 * reports the notice as seen and pushes the photo's details.
 */
#include "app/social/CommentsViewController.h"

#include "app/feed/FeedValues.h"
#include "app/feed/PicDetailsViewController.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UIViewChangeFrame.h"
#include "app/social/PingLun.h"
#include "app/social/PingLunTableViewCell.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"

namespace {

// The two bar heights are plain points, while the two values after them are multiplied by s()
// where they are used.
constexpr double kTabBarHeight = 49;
constexpr double kNavigationBarHeight = 64;
constexpr double kPageButtonsHeight = 40;  // scaled
constexpr double kRowBase = 61;            // scaled, the row's height without its text

}  // namespace

std::vector<double> CommentsViewController::measureAll(
    const std::vector<std::shared_ptr<PingLun>>& notices) {
  // Width and font size grow by the same factor, so the text is measured at the size meant for the
  // screen. The result has one height per notice, in the same order, without the row's fixed part.
  const double s = BaseViewController::s();
  std::vector<double> heights;
  heights.reserve(notices.size());
  for (const auto& notice : notices) {
    heights.push_back(Helper::textHeightFromTextString(feed::textOf(notice->commentContent),
                                                       kTextWidth * s, kTextFontSize * s));
  }
  return heights;
}

void CommentsViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  tableView1Arr1.clear();
  tableView1CellHeightArr3.clear();
  // Builds the table without asking for data; the first request waits for viewWillAppear. The
  // table has to exist by then, as the reply handlers use it unchecked.
  loadTableView();
}

void CommentsViewController::loadTableView() {
  const CGRect bounds = view()->bounds();
  // The view's height less both bars and the strip of page buttons: at s() = 1 a view 667 high
  // leaves 667 − 49 − 64 − 40 = 514.
  tableView1 =
      std::make_shared<UITableView>(CGRectMake(0, 0, bounds.size.width,
                                               bounds.size.height - kTabBarHeight -
                                                   kNavigationBarHeight - kPageButtonsHeight * s()),
                                    UITableViewStylePlain);
  tableView1->separatorColor = UIColor(0.93, 0.93, 0.94, 1);
  tableView1->setDelegate(sharedAs<CommentsViewController>());
  tableView1->setDataSource(sharedAs<CommentsViewController>());
  tableView1->registerClass<PingLunTableViewCell>(kCellIdentifier);
  // The table keeps its header and footer, and this page keeps the table, so strong actions here
  // would form a cycle.
  UIScrollViewMJRefresh::setMj_header(*tableView1,
                                      MJRefreshHeader::headerWithRefreshingBlock<MJDIYHeader>(
                                          weakAction(&CommentsViewController::headerRefreshing1)));
  UIScrollViewMJRefresh::setMj_footer(
      *tableView1, MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>(
                       weakAction(&CommentsViewController::footerRefreshing1)));
  // An empty footer view stops a plain table from drawing separators below its last row.
  tableView1->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  view()->addSubview(tableView1);
}

void CommentsViewController::viewDidLayoutSubviews() {
  if (tableView1) {
    tableView1->separatorInset = UIEdgeInsetsZero;
  }
}

void CommentsViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  // Coming back from a photo's details also lands here, so the list starts again from the first
  // page and rows added by pull-ups are dropped.
  headerRefreshing1();
}

void CommentsViewController::headerRefreshing1() {
  // Back to 1 until the reply succeeds; the success branch then makes it 2, the page the next
  // pull-up asks for.
  page1 = 1;
  std::weak_ptr<CommentsViewController> weak = sharedAs<CommentsViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kFirstPath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
       {"page", 1},
       {"pageSize", kFirstPageSize}},
      [weak](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        // Emptied when the reply arrives rather than when the request starts, so the old rows stay
        // on screen while loading.
        self->tableView1Arr1.clear();
        self->tableView1CellHeightArr3.clear();
        // Comes before the branch below, so a notice left by an earlier empty result is gone
        // whichever way this reply turns out.
        self->nothingViewHide();
        if (reply && reply->success) {
          ++self->page1;
          self->tableView1Arr1 = PingLun::modelArrWithDics(reply->rows);
          self->tableView1CellHeightArr3 = measureAll(self->tableView1Arr1);
        } else {
          // A reply that cannot be parsed ends here as well, treated like one that reports no
          // success.
          self->nothingData(kNothingText, self->tableView1);
        }
        self->tableView1->reloadData();
        UIScrollViewMJRefresh::mj_header(*self->tableView1)->endRefreshing();
        // A reply has come through, so the retry view from an earlier failure is no longer needed.
        if (self->failButton) {
          self->failButton->removeFromSuperview();
          self->failButton.reset();
        }
      },
      [weak](const platform::HTTPError&) {
        auto self = weak.lock();
        if (!self) return;
        // A failed request leaves the rows as they were. The spinner still has to be stopped, or
        // the header would stay open.
        UIScrollViewMJRefresh::mj_header(*self->tableView1)->endRefreshing();
        self->createFailViewWithType(1);
        // Retrying runs the same first page request. The block is stored on the page itself, hence
        // the weak action.
        self->failBlock = self->weakAction(&CommentsViewController::headerRefreshing1);
      });
}

void CommentsViewController::footerRefreshing1() {
  std::weak_ptr<CommentsViewController> weak = sharedAs<CommentsViewController>();
  // Shared by the success and failure callbacks, so the footer's spinner stops however the request
  // ends.
  auto endFooter = [weak] {
    if (auto self = weak.lock())
      UIScrollViewMJRefresh::mj_footer(*self->tableView1)->endRefreshing();
  };
  PostDataRequest::sharedInstance().postDataRequest(
      kNextPath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
       {"page", page1},
       {"pageSize", kPageSize}},
      [weak, endFooter](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        // Without success neither the rows nor page1 change, so the next pull-up asks for the same
        // page again.
        if (reply && reply->success) self->appendNotices(reply->rows);
        endFooter();
      },
      [endFooter](const platform::HTTPError&) { endFooter(); });
}

void CommentsViewController::appendNotices(const nlohmann::json& rows) {
  // The pointers are moved out of the temporary list, which lives until the loop ends.
  for (auto& notice : PingLun::modelArrWithDics(rows)) tableView1Arr1.push_back(std::move(notice));
  // Has to follow the append: the heights must again match the notices index by index before the
  // reload.
  tableView1CellHeightArr3 = measureAll(tableView1Arr1);
  ++page1;
  tableView1->reloadData();
}

int64_t CommentsViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(tableView1Arr1.size());
}

CGFloat CommentsViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                 const NSIndexPath& indexPath) {
  const size_t row = static_cast<size_t>(indexPath.row);
  // A row without a measured height counts as 0 and gets the base alone. At s() = 1 a text 36 high
  // gives a row of 36 + 61 = 97.
  const double text = row < tableView1CellHeightArr3.size() ? tableView1CellHeightArr3[row] : 0;
  return text + kRowBase * s();
}

std::shared_ptr<UITableViewCell> CommentsViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PingLunTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  const size_t row = static_cast<size_t>(indexPath.row);
  // The size check also catches a negative row, which the cast turns into a huge number. Such a
  // cell goes back unfilled.
  if (!cell || row >= tableView1Arr1.size()) return cell;
  const PingLun& notice = *tableView1Arr1[row];
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  // Anything but 1 counts as not yet seen.
  cell->isYellowPiont = feed::integerOf(notice.seenFlg) != 1;
  // Type 1 passes the like picture's name and other types an empty one. The height handed over is
  // the one the row height was built from, so the cell's text and its row agree.
  cell->showData(feed::textOf(notice.headPic), feed::textOf(notice.commenterName),
                 feed::integerOf(notice.type) == 1 ? kLikeImage : "",
                 feed::textOf(notice.commentContent),
                 row < tableView1CellHeightArr3.size() ? tableView1CellHeightArr3[row] : 0,
                 feed::textOf(notice.createTime), feed::textOf(notice.picUrl));
  return cell;
}

void CommentsViewController::tableViewWillDisplayCell(UITableView&, UITableViewCell& cell,
                                                      const NSIndexPath&) {
  // The table's own inset is not enough, as a cell has a separatorInset of its own; both are
  // zeroed so that the lines run the full width.
  cell.separatorInset = UIEdgeInsetsZero;
}

void CommentsViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                              const NSIndexPath& indexPath) {
  const size_t row = static_cast<size_t>(indexPath.row);
  if (row >= tableView1Arr1.size()) return;
  const PingLun& notice = *tableView1Arr1[row];
  auto details = std::make_shared<PicDetailsViewController>();
  details->picId = notice.pcId;
  // With no callbacks the push below does not wait for this request, and a failure goes
  // unreported. The row's mark is left alone here; the reload on returning brings the server's
  // state.
  PostDataRequest::sharedInstance().postDataRequest(
      kSeenPath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
       {"type", notice.type},
       {"messId", notice.commentId}},
      nullptr, nullptr);
  auto centre = controllerView.lock();
  // This page's own navigation controller is tried only when the hosting controller is gone or was
  // not set. A host without one means that nothing is pushed.
  if (auto navigation = centre ? centre->navigationController() : navigationController()) {
    navigation->pushViewController(details, /*animated=*/true);
  }
}

void CommentsViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  if (auto nothing = view()->viewWithTag(kNothingViewTag)) {
    // Moves the notice along with the list: pulling down by 30 makes the offset −30, which puts
    // the notice at y = 30.
    UIViewChangeFrame::changeFrameY(*nothing, -scrollView.contentOffset().y);
  }
}
