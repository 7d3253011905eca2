/*
 * Shows the service's notices in a paged table whose rows grow with their text. A reply goes to
 * takeFirstPage, which replaces the list, or takeNextPage, which extends it; both then run
 * measure, so that a second list holds the text height for the same index. The table callbacks
 * read these two lists, one for the row height and both for the cell. Page one is requested when
 * viewWillAppear finds either of two flags raised, and page3 names the page for the next pull-up.
 */
#include "app/social/NotificationViewController.h"

#include "app/feed/FeedValues.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/Helper.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UIViewChangeFrame.h"
#include "app/social/XiTongMessage.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"

namespace {

constexpr double kTopHeight = 64;
constexpr double kTabBarHeight = 49;
// The part of a row that is not notice text. At scale 1 the name ends at y 25, the text starts at
// 30.5, and the time adds a gap of 11 and a height of 11, which makes 52.5 plus the text, leaving
// 8.5 below. A text 34 high gives a row of 95 with the time ending at 86.5. Change the offsets in
// showData and this value together.
constexpr double kRowPadding = 61;

double scale() { return UIScreen::mainScreen()->bounds().size.width / 375; }

}  // namespace

XiTongXiaoXiTableViewCell::XiTongXiaoXiTableViewCell(UITableViewCellStyle style,
                                                     std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  headerImageView = std::make_shared<UIImageView>();
  nameLabel = std::make_shared<UILabel>();
  pingLunLabel = std::make_shared<UILabel>();
  timeLabel = std::make_shared<UILabel>();
  for (const std::shared_ptr<UIView>& part : std::initializer_list<std::shared_ptr<UIView>>{
           headerImageView, nameLabel, pingLunLabel, timeLabel}) {
    contentView()->addSubview(part);
  }
}

void XiTongXiaoXiTableViewCell::showData(const std::string& imageName, const std::string& name,
                                         const std::string& pingLun, double textHeight,
                                         const std::string& time) {
  const double s = scale();
  const double width = UIScreen::mainScreen()->bounds().size.width;
  headerImageView->setFrame(CGRectMake(12 * s, 9 * s, 47 * s, 47 * s));
  headerImageView->image = UIImage::imageNamed(imageName);
  // The three labels share this left edge, 12 + 47 + 9 = 68 at scale 1. They are placed top down,
  // each from the frame of the one above, so the order of the setFrame calls matters.
  const double x = CGRectGetMaxX(headerImageView->frame()) + 9 * s;
  nameLabel->setFrame(CGRectMake(x, 13 * s, 209 * s, 12 * s));
  nameLabel->font = UIFont::systemFontOfSize(14 * s);
  nameLabel->textColor = UIColor(0.29, 0.76, 0.98, 1);
  nameLabel->setText(name);
  pingLunLabel->setFrame(
      CGRectMake(x, CGRectGetMaxY(nameLabel->frame()) + 5.5 * s, width - 84 * s, textHeight));
  pingLunLabel->font = UIFont::systemFontOfSize(14 * s);
  pingLunLabel->textColor = UIColor(0.38, 0.39, 0.39, 1);
  // Zero lifts the line limit, so the text can fill the height measured for it.
  pingLunLabel->numberOfLines = 0;
  pingLunLabel->setText(pingLun);
  timeLabel->setFrame(
      CGRectMake(x, CGRectGetMaxY(pingLunLabel->frame()) + 11 * s, width - 84 * s, 11 * s));
  timeLabel->font = UIFont::systemFontOfSize(11 * s);
  timeLabel->textColor = UIColor(0.60, 0.61, 0.61, 1);
  timeLabel->setText(time);
}

void NotificationViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  const CGSize size = view()->bounds().size;
  tableView3 = std::make_shared<UITableView>(
      CGRectMake(0, 0, size.width, size.height - kTabBarHeight - kTopHeight - 40),
      UITableViewStylePlain);
  tableView3->separatorColor = UIColor(0.93, 0.93, 0.94, 1);
  tableView3->separatorInset = UIEdgeInsetsZero;
  tableView3->setTableFooterView(std::make_shared<UIView>());
  tableView3->setDataSource(sharedAs<NotificationViewController>());
  tableView3->setDelegate(sharedAs<NotificationViewController>());
  tableView3->registerClass<XiTongXiaoXiTableViewCell>(kCellIdentifier);
  view()->addSubview(tableView3);
  UIScrollViewMJRefresh::setMj_header(
      *tableView3, MJRefreshHeader::headerWithRefreshingTarget<MJDIYHeader>(
                       weakAction(&NotificationViewController::headerRefreshing3)));
  UIScrollViewMJRefresh::setMj_footer(
      *tableView3, MJRefreshBackFooter::footerWithRefreshingTarget<MJRefreshBackNormalFooter>(
                       weakAction(&NotificationViewController::footerRefreshing3)));
  // viewDidLoad runs before the first viewWillAppear, which sees this 1, loads page one and sets
  // it back to 0.
  noti = 1;
}

void NotificationViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  // The flag is lowered once the request is sent, not when it is answered, so a failed load is not
  // repeated at the next appearance. If noti is 1 as well, two requests for page one go out;
  // takeFirstPage replaces the list each time, so the rows are not doubled.
  if (auto delegate = AppDelegate::shareInstance();
      delegate && delegate->loginArr[kReloadFlag] == 1) {
    nothingViewHide();
    headerRefreshing3();
    delegate->loginArr[kReloadFlag] = 0;
  }
  if (noti == 1) {
    headerRefreshing3();
    noti = 0;
  }
}

// Rebuilds the heights from the whole list, in list order, so that index i means the same notice
// in both. It has to run after a change to tableView3Arr1 and before the table reloads.
void NotificationViewController::measure(double width, double fontSize) {
  tableView3CellHeightArr2.clear();
  for (const auto& notice : tableView3Arr1) {
    tableView3CellHeightArr2.push_back(
        Helper::textHeightFromTextString(feed::textOf(notice->messDesc), width, fontSize));
  }
}

void NotificationViewController::headerRefreshing3() {
  page3 = 1;
  // The callbacks hold the page weakly, so a request in flight does not keep it alive and a late
  // answer is dropped.
  std::weak_ptr<NotificationViewController> weak = sharedAs<NotificationViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kPath, {{"userId", inquireUserId()}, {"page", 1}, {"pageSize", kPageSize}},
      [weak](const std::string& bytes) {
        if (auto self = weak.lock()) self->takeFirstPage(bytes);
      },
      [weak](const platform::HTTPError&) {
        auto self = weak.lock();
        if (!self) return;
        UIScrollViewMJRefresh::mj_header(*self->tableView3)->endRefreshing();
        self->createFailViewWithType(1);
        self->failBlock = self->weakAction(&NotificationViewController::headerRefreshing3);
      });
}

void NotificationViewController::footerRefreshing3() {
  std::weak_ptr<NotificationViewController> weak = sharedAs<NotificationViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kPath, {{"userId", inquireUserId()}, {"page", page3}, {"pageSize", kPageSize}},
      [weak](const std::string& bytes) {
        if (auto self = weak.lock()) self->takeNextPage(bytes);
      },
      [weak](const platform::HTTPError&) {
        if (auto self = weak.lock())
          UIScrollViewMJRefresh::mj_footer(*self->tableView3)->endRefreshing();
      });
}

void NotificationViewController::takeFirstPage(const std::string& bytes) {
  std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
  // Both lists are emptied together, even for an unsuccessful reply, where the table is reloaded
  // empty and the notice shown. A transport failure does not come through here and leaves the old
  // rows standing.
  tableView3Arr1.clear();
  tableView3CellHeightArr2.clear();
  if (reply && reply->success) {
    nothingViewHide();
    tableView3Arr1 = XiTongMessage::modelArrWithDics(reply->rows);
    measure(UIScreen::mainScreen()->bounds().size.width - 80 * s(), 14.3 * s());
    // The next page is 2 however many first pages were asked at once.
    page3 = 2;
    tableView3->reloadData();
  } else {
    tableView3->reloadData();
    nothingData(kNothingText, tableView3);
  }
  UIScrollViewMJRefresh::mj_header(*tableView3)->endRefreshing();
  if (failButton) failButton->removeFromSuperview();
}

void NotificationViewController::takeNextPage(const std::string& bytes) {
  std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
  if (reply && reply->success) {
    for (auto& notice : XiTongMessage::modelArrWithDics(reply->rows)) {
      tableView3Arr1.push_back(std::move(notice));
    }
    measure(UIScreen::mainScreen()->bounds().size.width - 84 * s(), 15 * s());
    // Counted up on success alone, so after a failed pull-up the next one asks for the same page:
    // from 2, a good reply leads to 3, a bad one stays at 2.
    ++page3;
    tableView3->reloadData();
  }
  UIScrollViewMJRefresh::mj_footer(*tableView3)->endRefreshing();
}

int64_t NotificationViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(tableView3Arr1.size());
}

std::shared_ptr<UITableViewCell> NotificationViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<XiTongXiaoXiTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  const size_t i = static_cast<size_t>(indexPath.row);
  // One test guards both lists: the height read below has no check of its own and relies on
  // measure having run since the last change of the notices. A negative row turns into a huge
  // size_t and is caught too.
  if (!cell || i >= tableView3Arr1.size()) return cell;
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  cell->separatorInset = UIEdgeInsetsZero;
  const XiTongMessage& notice = *tableView3Arr1[i];
  cell->showData(kLogo, feed::textOf(notice.title), feed::textOf(notice.messDesc),
                 tableView3CellHeightArr2[i], feed::textOf(notice.createTime));
  return cell;
}

CGFloat NotificationViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                     const NSIndexPath& indexPath) {
  const size_t i = static_cast<size_t>(indexPath.row);
  // A row without a measured height falls back to the padding alone, 61 at scale 1, which still
  // holds the logo ending at 56.
  return (i < tableView3CellHeightArr2.size() ? tableView3CellHeightArr2[i] : 0) +
         kRowPadding * s();
}

void NotificationViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  if (std::shared_ptr<UIView> empty = view()->viewWithTag(kNothingViewTag)) {
    // Scrolling up by 20 gives an offset of 20 and a y of -20, so the notice moves along with the
    // table's content.
    UIViewChangeFrame::changeFrameY(*empty, -scrollView.contentOffset().y);
  }
}
