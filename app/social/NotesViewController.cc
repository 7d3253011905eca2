/*
 * Shows the signed-in user's note conversations as a paged table. A reply page goes through
 * appendRows into two parallel lists, which the table callbacks read by row index, and the cell
 * lays itself out in proportion to the screen width. headerRefreshing2 replaces both lists with
 * page one; footerRefreshing2 appends the page that page2 names. Both are asynchronous and touch
 * the page again only if it still exists when the answer comes. A tap takes values from both lists
 * to open the exchange.
 */
#include "app/social/NotesViewController.h"

#include "app/feed/FeedValues.h"
#include "app/shell/Helper.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UIViewChangeFrame.h"
#include "app/social/MessageXiaoZhiTiao.h"
#include "app/social/XiaoZhiTiaoChat.h"
#include "app/social/XiaoZhiTiaoViewController.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"

namespace {

constexpr double kTopHeight = 64;
constexpr double kTabBarHeight = 49;
const UIColor kSeparator(0.93, 0.93, 0.94, 1);
const UIColor kBlue(0.29, 0.76, 0.98, 1);
const UIColor kGrey(0.6, 0.61, 0.61, 1);

// The cell's sizes are written for a screen 375 wide and multiplied by this factor: a width of 414
// gives 1.104, so the 47 picture becomes about 51.9.
double scale() { return UIScreen::mainScreen()->bounds().size.width / 375; }

}  // namespace

XiaoZhiTiaoTableViewCell::XiaoZhiTiaoTableViewCell(UITableViewCellStyle style,
                                                   std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  headerImageView = std::make_shared<UIImageView>();
  nameLabel = std::make_shared<UILabel>();
  timeLabel = std::make_shared<UILabel>();
  huifuLabel = std::make_shared<UILabel>();
  yellowPiontImage = std::make_shared<UIImageView>();
  for (const std::shared_ptr<UIView>& part : std::initializer_list<std::shared_ptr<UIView>>{
           headerImageView, nameLabel, timeLabel, huifuLabel, yellowPiontImage}) {
    // The dot's view comes last in the list, so it is drawn above the head picture it overlaps.
    // Frames and contents wait for showData.
    contentView()->addSubview(part);
  }
}

void XiaoZhiTiaoTableViewCell::showData(const nlohmann::json& headPic, const std::string& name,
                                        const std::string& time, const std::string& huifu) {
  const double s = scale();
  headerImageView->setFrame(CGRectMake(12 * s, 10 * s, 47 * s, 47 * s));
  headerImageView->layer().cornerRadius = 23.5 * s;
  headerImageView->setClipsToBounds(true);
  platform::setImageWithURL(headerImageView, Helper::imageUrl(headPic),
                            UIImage::imageNamed("morentouxiang"));
  // At scale 1 the picture ends at x 59, so the name starts at 71 and spans y 12 to 29. The time
  // is placed from the name's frame, at 29 + 22 = 51, and ends at 62, inside the row height of 71.
  // The name's frame must therefore be set before the time's.
  nameLabel->setFrame(
      CGRectMake(CGRectGetMaxX(headerImageView->frame()) + 12 * s, 12 * s, 209 * s, 17 * s));
  nameLabel->font = UIFont::systemFontOfSize(15 * s);
  nameLabel->textColor = kBlue;
  nameLabel->setText(name);
  yellowPiontImage->setFrame(CGRectMake(48 * s, 9 * s, 10 * s, 10 * s));
  // Cells are reused, so the image is cleared as well as set; otherwise a row could keep the dot
  // of an earlier one. The flag is read here, so setIsYellowPiont has to be called before
  // showData.
  yellowPiontImage->image = isYellowPiont ? UIImage::imageNamed("tab_nav_msg") : nullptr;
  const CGRect nameFrame = nameLabel->frame();
  timeLabel->setFrame(CGRectMake(nameFrame.origin.x, CGRectGetMaxY(nameFrame) + 22 * s,
                                 nameFrame.size.width, 11 * s));
  timeLabel->font = UIFont::systemFontOfSize(11 * s);
  timeLabel->textColor = kGrey;
  timeLabel->setText(time);
  huifuLabel->setFrame(CGRectMake(278 * s, 32 * s, 93 * s, 11 * s));
  huifuLabel->font = UIFont::systemFontOfSize(14 * s);
  huifuLabel->textColor = kGrey;
  huifuLabel->setText(huifu);
}

void NotesViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  const CGSize size = view()->bounds().size;
  tableView2 = std::make_shared<UITableView>(
      CGRectMake(0, 0, size.width, size.height - kTabBarHeight - kTopHeight - 40 * s()),
      UITableViewStylePlain);
  tableView2->separatorColor = kSeparator;
  tableView2->separatorInset = UIEdgeInsetsZero;
  tableView2->setTableFooterView(std::make_shared<UIView>());
  tableView2->setDataSource(sharedAs<NotesViewController>());
  tableView2->setDelegate(sharedAs<NotesViewController>());
  tableView2->registerClass<XiaoZhiTiaoTableViewCell>(kCellIdentifier);
  view()->addSubview(tableView2);
  UIScrollViewMJRefresh::setMj_header(*tableView2,
                                      MJRefreshHeader::headerWithRefreshingTarget<MJDIYHeader>(
                                          weakAction(&NotesViewController::headerRefreshing2)));
  UIScrollViewMJRefresh::setMj_footer(
      *tableView2, MJRefreshBackFooter::footerWithRefreshingTarget<MJRefreshBackNormalFooter>(
                       weakAction(&NotesViewController::footerRefreshing2)));
}

void NotesViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  // Coming back from an exchange starts at page one again: once the reply is in, rows added by
  // earlier pull-ups are gone and the seen flags are those just received.
  headerRefreshing2();
}

void NotesViewController::appendRows(const nlohmann::json& rows) {
  if (!rows.is_array()) return;
  for (const nlohmann::json& row : rows) {
    // The skip comes before either push, so a malformed row adds to neither list. It also guards
    // row.value below, which throws on a JSON value that is not an object.
    if (!row.is_object()) continue;
    tableView2Arr1.push_back(MessageXiaoZhiTiao::objectWithDictionary(row));
    // A row without its newest note gets an empty one, so that the two lists stay in step.
    const nlohmann::json last = row.value("lastPaper", nlohmann::json());
    tableView2Arr2.push_back(
        XiaoZhiTiaoChat::objectWithDictionary(last.is_object() ? last : nlohmann::json::object()));
  }
}

void NotesViewController::headerRefreshing2() {
  page2 = 1;
  std::weak_ptr<NotesViewController> weak = sharedAs<NotesViewController>();
  // The old rows stay on screen while the request runs, and a transport failure leaves them in
  // place. The weak pointer lets the page be destroyed before the answer, in which case the
  // callbacks return at once.
  PostDataRequest::sharedInstance().postDataRequest(
      kPath, {{"userId", inquireUserId()}, {"page", 1}, {"pageSize", kPageSize}},
      [weak](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        // Clearing on arrival means two reloads in flight end with one copy of page one, not two.
        // Both branches below reload the table, since its rows have just been dropped.
        self->tableView2Arr1.clear();
        self->tableView2Arr2.clear();
        if (reply && reply->success) {
          self->nothingViewHide();
          self->appendRows(reply->rows);
          self->page2 = 2;  // however many reloads were asked at once
          self->tableView2->reloadData();
        } else {
          self->tableView2->reloadData();
          self->nothingData(kNothingText, self->tableView2);
        }
        UIScrollViewMJRefresh::mj_header(*self->tableView2)->endRefreshing();
        if (self->failButton) self->failButton->removeFromSuperview();
      },
      [weak](const platform::HTTPError&) {
        auto self = weak.lock();
        if (!self) return;
        UIScrollViewMJRefresh::mj_header(*self->tableView2)->endRefreshing();
        self->createFailViewWithType(1);
        self->failBlock = self->weakAction(&NotesViewController::headerRefreshing2);
      });
}

void NotesViewController::footerRefreshing2() {
  std::weak_ptr<NotesViewController> weak = sharedAs<NotesViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kPath, {{"userId", inquireUserId()}, {"page", page2}, {"pageSize", kPageSize}},
      [weak](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (reply && reply->success) {
          self->appendRows(reply->rows);
          // Moves on after a successful page, so a failed one is asked for again at the next
          // pull-up. With page2 at 2, a good pull-up fetches page 2 and leaves 3.
          ++self->page2;
          self->tableView2->reloadData();
        }
        UIScrollViewMJRefresh::mj_footer(*self->tableView2)->endRefreshing();
      },
      [weak](const platform::HTTPError&) {
        if (auto self = weak.lock())
          UIScrollViewMJRefresh::mj_footer(*self->tableView2)->endRefreshing();
      });
}

int64_t NotesViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(tableView2Arr1.size());
}

std::shared_ptr<UITableViewCell> NotesViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<XiaoZhiTiaoTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  const size_t i = static_cast<size_t>(indexPath.row);
  // A negative row becomes a huge size_t and fails this test too. The bound comes from the first
  // list and serves the second as well, because the two are filled and cleared together.
  if (!cell || i >= tableView2Arr1.size()) return cell;
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  cell->separatorInset = UIEdgeInsetsZero;
  const MessageXiaoZhiTiao& row = *tableView2Arr1[i];
  // A missing flag counts as seen: null gives no dot, 0 gives one, 1 gives none.
  cell->setIsYellowPiont(!row.seenFlg.is_null() && feed::integerOf(row.seenFlg) == 0);
  cell->showData(row.headPic, feed::textOf(row.nickName),
                 feed::textOf(tableView2Arr2[i]->createTime), "");
  return cell;
}

CGFloat NotesViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return 71 * s();
}

void NotesViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                           const NSIndexPath& indexPath) {
  const size_t i = static_cast<size_t>(indexPath.row);
  if (i >= tableView2Arr1.size()) return;
  auto exchange = std::make_shared<XiaoZhiTiaoViewController>();
  exchange->chatId = tableView2Arr1[i]->chatUserId;
  exchange->orderId = tableView2Arr2[i]->orderId;
  exchange->nickName = feed::textOf(tableView2Arr1[i]->nickName);
  // The message centre's navigation controller is used while the centre is alive, this page's own
  // when it is gone or was not set. If the chosen one is null, the tap does nothing.
  auto centre = controllerView.lock();
  auto navigation = centre ? centre->navigationController() : navigationController();
  if (navigation) navigation->pushViewController(exchange, true);
}

void NotesViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  // The notice gets the table's offset with its sign reversed: pulled down by 30, the offset is
  // -30 and y becomes 30; at rest it is 0.
  if (std::shared_ptr<UIView> empty = view()->viewWithTag(kNothingViewTag)) {
    UIViewChangeFrame::changeFrameY(*empty, -scrollView.contentOffset().y);
  }
}
