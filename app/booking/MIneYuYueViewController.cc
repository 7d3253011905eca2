/*
 * Shows the user's bookings as a two-section table: the current order on top, past records below.
 * viewDidLoad and pullDown fetch both parts through requestOrders, and pullUp fetches further
 * record pages; appendRows turns each reply into two parallel lists, orders and hosts, which the
 * table callbacks read by row. The cell class draws both kinds of row and switches its layout on
 * isFirst. A tap on the cancel button travels by the button's tag to yuYueButtonClickAction,
 * through a confirming alert and on to cancel, which sets isYuYue so that further taps are
 * ignored.
 */
#include "app/booking/MIneYuYueViewController.h"

#include <algorithm>
#include <cctype>

#include "app/booking/YuYueDingDan.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UserInformation.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/JSON.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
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

constexpr double kGrey = 0.97;
const UIColor kBlue(0.29, 0.76, 0.98, 1);
const UIColor kLine(0.89, 0.89, 0.90, 1);
// Row heights in the units of a 375-point-wide layout. The table's row height and the cell's
// bottom line both derive from these, so the line stays on the row's edge.
constexpr double kCurrentRowHeight = 87;
constexpr double kRecordRowHeight = 79;

std::string textOf(const nlohmann::json& value) {
  return platform::JSON::stringValue(value).value_or("");
}

// Ratio of the screen to the 375-point layout: a 414-point screen gives 1.104, so a length of 50
// becomes 55.2.
double scale() { return UIScreen::mainScreen()->bounds().size.width / 375; }

}  // namespace

// Creates the subviews once per cell and sets what is the same for both sections. Frames, texts
// and visibility wait for showData, because they depend on isFirst, which is not yet chosen here.
MineYuYueTableViewCell::MineYuYueTableViewCell(UITableViewCellStyle style,
                                               const std::string& reuseIdentifier)
    : UITableViewCell(style, reuseIdentifier) {
  selectionStyle = UITableViewCellSelectionStyleNone;
  iconImage = std::make_shared<UIImageView>();
  // Clips the picture to the corner radius that showData sets; without it the avatar would be
  // drawn square.
  iconImage->layer().masksToBounds = true;
  contentView()->addSubview(iconImage);
  nameLabel = std::make_shared<UILabel>();
  nameLabel->font = UIFont::systemFontOfSize(17);
  contentView()->addSubview(nameLabel);
  yuYueTimeLabel = std::make_shared<UILabel>();
  yuYueTimeLabel->font = UIFont::systemFontOfSize(12);
  yuYueTimeLabel->setText("预约时间");
  contentView()->addSubview(yuYueTimeLabel);
  timeLabel = std::make_shared<UILabel>();
  timeLabel->font = UIFont::systemFontOfSize(12);
  timeLabel->textColor = kBlue;
  contentView()->addSubview(timeLabel);
  yuYueButton = UIButton::buttonWithType(UIButtonTypeCustom);
  yuYueButton->backgroundColor = kBlue;
  yuYueButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  yuYueButton->titleLabel()->font = UIFont::systemFontOfSize(15);
  yuYueButton->layer().cornerRadius = 5 * scale();
  yuYueButton->layer().masksToBounds = true;
  contentView()->addSubview(yuYueButton);
  messImage = std::make_shared<UIImageView>();
  contentView()->addSubview(messImage);
  lineImageView = std::make_shared<UIView>();
  lineImageView->backgroundColor = kLine;
  contentView()->addSubview(lineImageView);
}

// Fills and lays out the cell for one row. The caller must set isFirst beforehand, since sizes and
// visibility follow from it. Despite its name, nameHeight is used as the width of the name label.
// Frames and hidden flags are all set again on each call because a reused cell may last have
// served the other section.
void MineYuYueTableViewCell::showData(const std::optional<std::string>& headPic,
                                      const std::string& name, double nameHeight,
                                      const std::string& yuYueTime, const std::string& seatImage) {
  const double u = scale();
  const double w = UIScreen::mainScreen()->bounds().size.width;
  const double side = (isFirst ? 65 : 58) * u;
  iconImage->setFrame(CGRectMake(12 * u, 11.5 * u, side, side));
  // Half the side as radius makes the square a circle: 32.5 for a side of 65.
  iconImage->layer().cornerRadius = side / 2;
  platform::setImageWithURL(iconImage, headPic, UIImage::imageNamed("morentouxiang"));
  // At scale 1 a current row has its avatar from 12 to 77 and the name at 90.5; a record row has
  // 12 to 70 and 81.5.
  const double nameX = CGRectGetMaxX(iconImage->frame()) + (isFirst ? 13.5 : 11.5) * u;
  nameLabel->setFrame(CGRectMake(nameX, 23.5 * u, nameHeight, 19 * u));
  nameLabel->setText(name);
  const CGRect nameFrame = nameLabel->frame();
  // The lower line hangs off the name's frame: at scale 1, 23.5 + 19 + 10.5 puts it at y 53.
  // Moving the name moves both time labels with it.
  yuYueTimeLabel->setFrame(CGRectMake(nameX, CGRectGetMaxY(nameFrame) + 10.5 * u, 50 * u, 12 * u));
  timeLabel->setFrame(CGRectMake(CGRectGetMaxX(yuYueTimeLabel->frame()) + 9 * u,
                                 yuYueTimeLabel->frame().origin.y, 130 * u, 12 * u));
  timeLabel->setText(yuYueTime);
  yuYueButton->setFrame(CGRectMake(288 * u, 28 * u, 77 * u, 30 * u));
  // The icon follows the right end of the name, so its place is only as good as the width the
  // caller measured.
  messImage->setFrame(CGRectMake(CGRectGetMaxX(nameFrame) + 10 * u, nameFrame.origin.y + 2 * u,
                                 22 * u, nameFrame.size.height - 4 * u));
  // A blank name clears the image, so a reused cell does not keep the icon of its former row.
  messImage->image = Helper::isBlankString(seatImage) ? nullptr : UIImage::imageNamed(seatImage);
  yuYueTimeLabel->hidden = !isFirst;
  timeLabel->hidden = !isFirst;
  yuYueButton->hidden = !isFirst;
  messImage->hidden = isFirst;
  const double height = (isFirst ? kCurrentRowHeight : kRecordRowHeight) * u;
  // One point high, on the last point of the row.
  lineImageView->setFrame(CGRectMake(0, height - 1, w, 1));
}

// Maps a calendar weekday, counted from 1 for Sunday, to its Chinese name: 1 gives 周日, 6 gives 周五.
// The value 7 is not in the array and takes the fallback 周六, as does any number outside 1 to 6.
std::string MIneYuYueViewController::weekDate(int64_t weekday) {
  static const char* const kNames[] = {"周日", "周一", "周二", "周三", "周四", "周五"};
  return weekday >= 1 && weekday <= 6 ? kNames[weekday - 1] : "周六";
}

// Turns a start time of the form "date time" into weekday and time: "2023-01-01 14:00" becomes "周日
// 14:00". The first blank-separated part is read as the date and the last is shown as it stands.
// Text without a blank is both at once, so it appears whole after the weekday.
std::string MIneYuYueViewController::timeText(const std::string& startTime) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= lets the loop run once even for an empty string, which yields one empty part; front()
  // and back() below depend on there being at least one.
  while (start <= startTime.size()) {
    const size_t blank = startTime.find(' ', start);
    const size_t end = blank == std::string::npos ? startTime.size() : blank;
    parts.push_back(startTime.substr(start, end - start));
    start = end + 1;
  }
  std::string weekday;
  // Dates far outside the clock's range (about 1678-2262) are not read: no weekday for them.
  const std::string& day = parts.front();
  // The order of the tests matters: the length is checked before four characters are read, and the
  // digits before std::stoi, which throws on text that is not a number.
  const bool inRange = day.size() >= 4 && std::all_of(day.begin(), day.begin() + 4, ::isdigit) &&
                       std::stoi(day.substr(0, 4)) >= 1900 && std::stoi(day.substr(0, 4)) <= 2200;
  // If the date is out of range or cannot be parsed, weekday stays empty and the result begins
  // with the blank.
  if (auto date =
          inRange ? platform::DateFormatter("yyyy-MM-dd").dateFromString(day) : std::nullopt) {
    weekday = weekDate(platform::Calendar::currentCalendar().components(*date).weekday);
  }
  return weekday + " " + parts.back();
}

void MIneYuYueViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText("我的预约");
  view()->backgroundColor = UIColor(kGrey, kGrey, kGrey, 1);
  backIcon();
  // The next record page for pullUp to ask for; loadRecords below fetches page 1 itself.
  page = 2;
  tableView = std::make_shared<UITableView>(view()->bounds(), UITableViewStyleGrouped);
  tableView->backgroundColor = UIColor(kGrey, kGrey, kGrey, 1);
  tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  // Must precede the first dequeue in tableViewCellForRowAtIndexPath, which asks for cells by this
  // identifier.
  tableView->registerClass<MineYuYueTableViewCell>(kCellIdentifier);
  tableView->setDataSource(sharedAs<MIneYuYueViewController>());
  tableView->setDelegate(sharedAs<MIneYuYueViewController>());
  view()->addSubview(tableView);
  imageArr.clear();
  orderederArr.clear();
  // Taken down by loadCurrent when its request ends, with or without success; loadRecords leaves
  // it alone.
  showLoadingPic();
  // The two loads are sent without waiting for each other. Each records an unsuccessful reply in
  // its own flag, and whichever comes second puts up the empty notice.
  loadCurrent(/*first=*/true, nullptr);
  nameArr.clear();
  ordereder1Arr.clear();
  loadRecords(/*first=*/true, nullptr);
}

void MIneYuYueViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
}

// Shared list request: state 0 asks for the current order, 1 for the records. A reply that cannot
// be parsed arrives as success false with null rows. Neither callback runs once the controller is
// gone, and it is held by the locked pointer while one runs; this is why callers may capture a
// plain self pointer. The failed callback may be empty.
void MIneYuYueViewController::requestOrders(int64_t state, int64_t pageNumber, int64_t pageSize,
                                            Reply reply, std::function<void()> failed) {
  // A weak pointer, so that a pending request does not keep a closed screen alive.
  std::weak_ptr<MIneYuYueViewController> weak = sharedAs<MIneYuYueViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kListPath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
       {"orderState", state},
       {"page", pageNumber},
       {"pageSize", pageSize}},
      [weak, reply](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> parsed = PostDataReply::parse(bytes);
        reply(parsed && parsed->success, parsed ? parsed->rows : nlohmann::json());
      },
      [weak, failed](const platform::HTTPError&) {
        if (auto self = weak.lock(); self && failed) failed();
      });
}

// Appends one order and one host per row, so the same index in both lists means the same booking.
// It adds to what is there: a caller that wants a fresh list must clear both first. Rows that are
// not an array change nothing.
void MIneYuYueViewController::appendRows(const nlohmann::json& rows,
                                         std::vector<std::shared_ptr<YuYueDingDan>>& orders,
                                         std::vector<std::shared_ptr<UserInformation>>& hosts) {
  if (!rows.is_array()) return;
  for (const nlohmann::json& row : rows) {
    orders.push_back(YuYueDingDan::objectWithDictionary(row));
    // A row without its host gets an empty one, so that the lists stay in step.
    const nlohmann::json host =
        row.is_object() ? row.value("ordereder", nlohmann::json()) : nullptr;
    hosts.push_back(
        UserInformation::objectWithDictionary(host.is_object() ? host : nlohmann::json::object()));
  }
}

// Fetches the current order, page 1 with one row. On the first load it also removes the loading
// picture and takes part in the empty notice. The done callback, if given, runs after a reply and
// after a transport failure alike, so a refresh header does not keep spinning.
void MIneYuYueViewController::loadCurrent(bool first, std::function<void()> done) {
  MIneYuYueViewController* self = this;
  requestOrders(
      0, 1, 1,
      [self, first, done](bool success, const nlohmann::json& rows) {
        if (first) self->hideLoadingPic();
        if (success) {
          appendRows(rows, self->imageArr, self->orderederArr);
          self->nothingViewHide();
          self->tableView->reloadData();
        } else if (first) {
          // Despite its name, the flag means that this request was answered without success. The
          // notice needs both flags, so it is not shown while the records may still arrive.
          self->isSuccess1 = true;
          if (self->isSuccess2) self->nothingData(kNothingText, self->tableView);
        }
        if (done) done();
      },
      [self, first, done] {
        if (first) self->hideLoadingPic();
        if (done) done();
      });
}

// Fetches the first page of records, the counterpart of loadCurrent with isSuccess2 as its flag.
// The done callback also serves as the failure handler; it is null on the first load, which
// requestOrders checks for.
void MIneYuYueViewController::loadRecords(bool first, std::function<void()> done) {
  MIneYuYueViewController* self = this;
  requestOrders(
      1, 1, kRecordPageSize,
      [self, first, done](bool success, const nlohmann::json& rows) {
        if (success) {
          appendRows(rows, self->nameArr, self->ordereder1Arr);
          if (first) self->nothingViewHide();
          self->tableView->reloadData();
        } else if (first) {
          self->isSuccess2 = true;
          if (self->isSuccess1) self->nothingData(kNothingText, self->tableView);
        }
        if (done) done();
      },
      done);
}

void MIneYuYueViewController::viewDidAppear(bool animated) {
  BaseViewController::viewDidAppear(animated);
  std::weak_ptr<MIneYuYueViewController> weak = sharedAs<MIneYuYueViewController>();
  // The blocks hold the controller weakly: the controller owns the table and the table its header
  // and footer, so a strong capture would close a cycle.
  UIScrollViewMJRefresh::setMj_header(
      *tableView, MJRefreshHeader::headerWithRefreshingBlock<MJDIYHeader>([weak] {
        if (auto self = weak.lock()) self->pullDown();
      }));
  UIScrollViewMJRefresh::setMj_footer(
      *tableView, MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>([weak] {
        if (auto self = weak.lock()) self->pullUp();
      }));
}

// Reloads both sections from the start. Both loads receive the same endHeader, so the first one to
// finish ends the header's animation.
void MIneYuYueViewController::pullDown() {
  MIneYuYueViewController* self = this;
  auto endHeader = [self] {
    // The header is looked up when the request ends, not captured, because viewDidAppear may have
    // installed a new one meanwhile.
    if (auto header = UIScrollViewMJRefresh::mj_header(*self->tableView)) header->endRefreshing();
  };
  imageArr.clear();
  orderederArr.clear();
  nameArr.clear();
  ordereder1Arr.clear();
  // The table follows the emptied lists at once.
  tableView->reloadData();
  loadCurrent(/*first=*/false, endHeader);
  loadRecords(/*first=*/false, endHeader);
  // Page 1 is being fetched again, so the next pullUp must continue with page 2.
  page = 2;
}

// Appends the next page of records: the first pull asks for page 2, and after its reply the next
// asks for 3.
void MIneYuYueViewController::pullUp() {
  MIneYuYueViewController* self = this;
  auto endFooter = [self] {
    if (auto footer = UIScrollViewMJRefresh::mj_footer(*self->tableView)) footer->endRefreshing();
  };
  // The page advances with a reply only: a transport failure asks for the same page next time.
  requestOrders(
      1, page, kRecordPageSize,
      [self, endFooter](bool success, const nlohmann::json& rows) {
        ++self->page;
        if (success) {
          appendRows(rows, self->nameArr, self->ordereder1Arr);
          self->tableView->reloadData();
        }
        endFooter();
      },
      endFooter);
}

// Either no sections or both. Keeping an empty section 0 when only records exist leaves the
// records at index 1, which the other callbacks rely on.
int64_t MIneYuYueViewController::numberOfSectionsInTableView(UITableView&) {
  return imageArr.empty() && nameArr.empty() ? 0 : 2;
}

int64_t MIneYuYueViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t section) {
  return static_cast<int64_t>(section == 0 ? imageArr.size() : nameArr.size());
}

// An empty section gets no header space. The heights 15 and 49.5 must match the frames built in
// tableViewViewForHeaderInSection.
CGFloat MIneYuYueViewController::tableViewHeightForHeaderInSection(UITableView&, int64_t section) {
  if (section == 0) return imageArr.empty() ? 0 : 15 * s();
  return nameArr.empty() ? 0 : 49.5 * s();
}

std::shared_ptr<UIView> MIneYuYueViewController::tableViewViewForHeaderInSection(UITableView&,
                                                                                 int64_t section) {
  const double w = view()->bounds().size.width;
  const double u = s();
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, w, (section == 0 ? 15 : 49.5) * u));
  header->backgroundColor = UIColor(kGrey, kGrey, kGrey, 1);
  if (section == 0) return header;
  // A gap of 5 and a strip of 44.5 add up to the header's 49.5.
  auto strip = std::make_shared<UIView>(CGRectMake(0, 5 * u, w, 44.5 * u));
  strip->backgroundColor = UIColor::whiteColor();
  auto label = std::make_shared<UILabel>(CGRectMake(11.5 * u, 12.5 * u, 200 * u, 14 * u));
  label->setText("预约记录");
  label->font = UIFont::systemFontOfSize(12);
  label->textColor = UIColor(0.29, 0.29, 0.30, 1);
  strip->addSubview(label);
  auto line = std::make_shared<UIView>(CGRectMake(0, 44.5 * u - 1, w, 1));
  line->backgroundColor = kLine;
  strip->addSubview(line);
  header->addSubview(strip);
  return header;
}

CGFloat MIneYuYueViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                  const NSIndexPath& indexPath) {
  if (indexPath.section == 0) return imageArr.empty() ? 0 : kCurrentRowHeight * s();
  return kRecordRowHeight * s();
}

std::shared_ptr<UITableViewCell> MIneYuYueViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<MineYuYueTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  const auto row = static_cast<size_t>(indexPath.row);
  const bool current = indexPath.section == 0;
  const auto& hosts = current ? orderederArr : ordereder1Arr;
  // Lists and table can differ for a moment; a row beyond the list returns the cell unfilled.
  // Checking the hosts covers imageArr too, as appendRows keeps them in step.
  if (row >= hosts.size()) return cell;
  const UserInformation& host = *hosts[row];
  const std::string name = textOf(host.nickName);
  const double nameWidth = Helper::textWidthFromTextString(name, 12 * s(), 17);
  // Has to be set before showData, which chooses the layout by it.
  cell->isFirst = current;
  // A reused cell still carries the handler from its earlier use; without this, one tap would run
  // several.
  cell->yuYueButton->removeTarget(UIControlEventTouchUpInside);
  if (current) {
    cell->showData(Helper::imageUrl(host.headPic), name, nameWidth,
                   timeText(textOf(imageArr[row]->startTime)), "");
    cell->yuYueButton->setTitle("取消预约", UIControlStateNormal);
    // The tag carries the row to yuYueButtonClickAction, which subtracts kCancelTag again: row 0
    // has the tag kCancelTag itself.
    cell->yuYueButton->tag = kCancelTag + indexPath.row;
    cell->yuYueButton->backgroundColor = isYuYue ? UIColor(0.68, 0.68, 0.68, 1) : kBlue;
    std::weak_ptr<MIneYuYueViewController> weak = sharedAs<MIneYuYueViewController>();
    cell->yuYueButton->addTarget(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->yuYueButtonClickAction(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
  } else {
    // Any orderFlg other than 1 shows the "place" icon beside the name; 1 leaves it blank.
    cell->showData(Helper::imageUrl(host.headPic), name, nameWidth, "",
                   platform::JSON::integerValue(host.orderFlg) == 1 ? "" : "place");
  }
  return cell;
}

// Opens the host's page for a record row; current orders do not react to selection. The local
// variable page is the screen to push and hides the member that counts record pages.
void MIneYuYueViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                               const NSIndexPath& indexPath) {
  if (indexPath.section != 1 || static_cast<size_t>(indexPath.row) >= ordereder1Arr.size()) return;
  auto page = AppScreens::hostPage(ordereder1Arr[static_cast<size_t>(indexPath.row)]->userId);
  auto navigation = navigationController();
  if (page && navigation) navigation->pushViewController(page, true);
}

void MIneYuYueViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  if (auto nothing = view()->viewWithTag(kNothingViewTag)) {
    CGRect frame = nothing->frame();
    // Moves the empty notice along with the table: an offset of -50 while pulling down puts it at
    // y 50, and offset 0 returns it to the top.
    frame.origin.y = -scrollView.contentOffset().y;
    nothing->setFrame(frame);
  }
}

// Asks for confirmation before cancelling. Nothing is sent until the alert's callback runs, and it
// holds both controller and button weakly, so either may be gone by then.
void MIneYuYueViewController::yuYueButtonClickAction(UIButton& sender) {
  if (isYuYue) return;
  const int64_t index = sender.tag - kCancelTag;
  if (index < 0 || static_cast<size_t>(index) >= imageArr.size()) return;
  std::shared_ptr<UIButton> button = sender.sharedAs<UIButton>();
  auto alert = std::make_shared<MyAlertView>(
      "确定要取消预约吗？",
      "取消后一周内不能再次预约，如聊天开始前24小时内取消两周内不能再次预约哦！", "取消", "确定");
  std::weak_ptr<MIneYuYueViewController> weak = sharedAs<MIneYuYueViewController>();
  std::weak_ptr<UIButton> weakButton = button;
  alert->setBtnClickCallBack([weak, index, weakButton] {
    if (auto self = weak.lock()) self->cancel(index, weakButton.lock());
  });
  alert->show();
}

void MIneYuYueViewController::cancel(int64_t index, const std::shared_ptr<UIButton>& button) {
  // Checked again because a refresh may have emptied the list while the alert was open. A negative
  // index turns into a huge unsigned value and is refused as well.
  if (static_cast<size_t>(index) >= imageArr.size()) return;
  std::weak_ptr<MIneYuYueViewController> weak = sharedAs<MIneYuYueViewController>();
  std::weak_ptr<UIButton> weakButton = button;
  // Sends the order's id. Success greys the button and blocks further cancelling, a refusal shows
  // the server's message, and a reply that cannot be parsed changes nothing. The order stays in
  // imageArr until the lists are next reloaded.
  PostDataRequest::sharedInstance().postDataRequest(
      kCancelPath, {{"orderId", imageArr[static_cast<size_t>(index)]->orderId}},
      [weak, weakButton](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (reply && reply->success) {
          if (auto cancelButton = weakButton.lock()) {
            cancelButton->backgroundColor = UIColor(0.68, 0.68, 0.68, 1);
          }
          // Besides blocking taps, this makes cells drawn later grey, so the colour set above
          // outlasts the reuse of the cell.
          self->isYuYue = true;
        } else if (reply) {
          self->errorView(reply->message);
        }
      },
      nullptr);
}
