/*
 * Shows two sideways lists of host cards, a filter over them and a countdown popup. Each
 * appearance resets the filter and asks the server for both lists; replies go through fillList
 * into fakeData1 and fakeData2, which the table callbacks read through listOf, so a changed list
 * needs a reload of its table. The hourglass starts a separate request whose reply opens the popup
 * and a repeating timer. isShow spans that request as well as the open popup, and
 * countdownRequest_ tells the current request's blocks from outdated ones. Asynchronous blocks
 * hold the screen weakly, so a late reply finds nothing to update once the screen is gone.
 */
#include "app/booking/VantuViewController.h"

#include <cmath>
#include <unordered_map>

#include "app/shell/AppScreens.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/Helper.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Timer.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// The scroll area starts below the 64 points of the navigation bar and loses 113 points in all to
// the two bars: a 667-point screen leaves 554. These values are not multiplied by the width scale,
// unlike the card sizes.
constexpr double kNavigationBottom = 64;  // fixed
constexpr double kBars = 64 + 49;         // fixed: navigation bar and tab bar
constexpr double kCardWidth = 188;
constexpr double kCardHeight = 192;
constexpr double kGap = 24;
// Distance between the two sections, before scaling: the captions stand at 24 and 278 and the
// lists at 62 and 316, both 254 apart. Moving a section means changing this too, or the hourglass
// leaves its caption.
constexpr double kFridayStrip = 254;
const UIColor kBackground(249 / 255.0, 249 / 255.0, 249 / 255.0, 1);
constexpr const char* kGreyText = "#999999";

// A value that cannot be given as text becomes an empty string, so a missing field leaves a blank
// label instead of failing.
std::string textOf(const nlohmann::json& value) {
  return platform::JSON::stringValue(value).value_or("");
}

// Layout numbers are written for a 375-point-wide screen and multiplied by this factor. At 320
// points it is about 0.853, so the 188-point card becomes about 160 wide.
double scale() { return UIScreen::mainScreen()->bounds().size.width / 375; }

const UIColor& greyTextColour() {
  static const UIColor colour = Helper::colorWithHexString(kGreyText, 1);
  return colour;
}
const UIColor& openNameColour() {
  static const UIColor colour = Helper::colorWithHexString("#00BBFE", 1);
  return colour;
}
const UIColor& fullColour() {
  static const UIColor colour = Helper::colorWithHexString("#F2F2F2", 1);
  return colour;
}

// The width of a followers line; the lines repeat as a list scrolls, so each is measured once.
double followersWidth(const std::string& text) {
  static std::unordered_map<std::string, double> widths;
  auto found = widths.find(text);
  if (found != widths.end()) return found->second;
  // Follower counts change, so new texts keep coming; emptying the whole map bounds its size, at
  // the price of measuring the visible lines again. The map has no lock, which relies on
  // main-thread use.
  if (widths.size() > 4096) widths.clear();
  return widths[text] = Helper::textWidthFromTextString(text, 11, 11);
}

}  // namespace

VantuTableViewCell::VantuTableViewCell(UITableViewCellStyle style,
                                       const std::string& reuseIdentifier)
    : UITableViewCell(style, reuseIdentifier) {
  // The card is laid out here once, at fixed scaled positions. Texts, pictures and colours, and
  // the final place of the follower line, are set per row by tableViewCellForRowAtIndexPath.
  const double u = scale();
  selectionStyle = UITableViewCellSelectionStyleNone;
  // Turned back against its list's turn, so that the card stands upright.
  setTransform(CGAffineTransformMakeRotation(M_PI / 2));
  bgView = std::make_shared<UIView>(CGRectMake(0, 0, kCardWidth * u, kCardHeight * u));
  bgView->layer().cornerRadius = 4 * u;
  bgView->layer().masksToBounds = true;
  contentView()->addSubview(bgView);
  // The picture is centred, 64 + 60 + 64 = 188, and a radius of half its side, together with the
  // mask, makes it a circle.
  headImageView = std::make_shared<UIImageView>(CGRectMake(64 * u, 24 * u, 60 * u, 60 * u));
  headImageView->layer().cornerRadius = 30 * u;
  headImageView->layer().masksToBounds = true;
  bgView->addSubview(headImageView);
  nameLabel = std::make_shared<UILabel>(CGRectMake(0, 98 * u, kCardWidth * u, 18 * u));
  nameLabel->font = UIFont::systemFontOfSize(14);
  nameLabel->textAlignment = NSTextAlignmentCenter;
  bgView->addSubview(nameLabel);
  nullLabel = std::make_shared<UILabel>(CGRectMake(0, 122 * u, kCardWidth * u, 12 * u));
  nullLabel->font = UIFont::systemFontOfSize(12);
  nullLabel->textAlignment = NSTextAlignmentCenter;
  nullLabel->textColor = Helper::colorWithHexString(kGreyText, 1);
  bgView->addSubview(nullLabel);
  // The x of 0 here and the zero width of followLabel are provisional: both depend on the measured
  // follower text and are set again for each row.
  img = std::make_shared<UIImageView>(CGRectMake(0, 168 * u, 14 * u, 11 * u));
  bgView->addSubview(img);
  followLabel = std::make_shared<UILabel>(CGRectMake(0, 168 * u, 0, 11 * u));
  followLabel->font = UIFont::systemFontOfSize(11);
  followLabel->textColor = Helper::colorWithHexString(kGreyText, 1);
  bgView->addSubview(followLabel);
  // Added after bgView so that it lies above the card and tints all of it; its corners match the
  // card's, or the tint would show outside the rounding.
  gView = std::make_shared<UIView>(CGRectMake(0, 0, kCardWidth * u, kCardHeight * u));
  gView->backgroundColor = Helper::colorWithHexString("#D7D7D7", 0.5);
  gView->layer().cornerRadius = 4 * u;
  gView->layer().masksToBounds = true;
  contentView()->addSubview(gView);
  // A plain white view that fills the gap after the card: 188 + 24 = 212, the row height given to
  // the tables.
  button = std::make_shared<UIView>(CGRectMake(kCardWidth * u, 0, kGap * u, kCardHeight * u));
  button->backgroundColor = UIColor::whiteColor();
  contentView()->addSubview(button);
}

// The popup's views hang on the window, not on this screen's view, so they would stay visible
// after the screen is gone unless removed here. The repeating timer likewise has to be stopped
// explicitly.
VantuViewController::~VantuViewController() {
  if (timer) timer->invalidate();
  if (navigarView) navigarView->removeFromSuperview();
  if (vi) vi->removeFromSuperview();
}

void VantuViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText("约老美");
  navigationItem()->setLeftBarButtonItem(nullptr);
  std::weak_ptr<VantuViewController> weak = sharedAs<VantuViewController>();
  auto filter = std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("筛选黑"), UIBarButtonItemStylePlain, [weak](UIBarButtonItem&) {
        if (auto self = weak.lock()) self->shaixuanButtonClick();
      });
  filter->tintColor = UIColor::blackColor();
  navigationItem()->setRightBarButtonItem(filter);
  requestNotification();
  placeholder_ = UIImage::imageNamed("morentouxiang");
  followImage_ = UIImage::imageNamed("follow");
  fullFollowImage_ = UIImage::imageNamed("follow 灰色");
  // The scroll view's frame already begins below the navigation bar; an automatic inset would push
  // the content down a second time.
  automaticallyAdjustsScrollViewInsets = false;
  view()->backgroundColor = kBackground;

  const CGSize screen = view()->bounds().size;
  const double w = screen.width;
  const double u = s();
  scrollView =
      std::make_shared<UIScrollView>(CGRectMake(0, kNavigationBottom, w, screen.height - kBars));
  // A 480-point-high screen leaves 367 points between the bars. At a width of 320 the second list
  // ends at (316 + 192) * 0.853, about 433, so the content must scroll there; a 568-point screen
  // has 455 and fits it.
  if (screen.height == 480) scrollView->contentSize = CGSizeMake(w, 455);
  view()->addSubview(scrollView);

  auto caption = [&](const char* text, double y, int64_t tag) {
    auto label = std::make_shared<UILabel>(CGRectMake(24 * u, y * u, 240 * u, 14 * u));
    label->setText(text);
    label->font = UIFont::systemFontOfSize(14);
    label->textColor = Helper::colorWithHexString(kGreyText, 1);
    label->tag = tag;
    scrollView->addSubview(label);
  };
  caption(kMondayCaption, 24, kMondayCaptionTag);
  caption(kFridayCaption, 278, kFridayCaptionTag);

  // Builds a sideways list from an ordinary vertical table by a quarter turn. The cell class turns
  // its content back by the same angle, so the two rotations must be changed together.
  auto list = [&](double y) {
    auto table =
        std::make_shared<UITableView>(CGRectMake(0, 0, w, kCardHeight * u), UITableViewStylePlain);
    table->setTransform(CGAffineTransformMakeRotation(-M_PI / 2));
    // The frame is set again after the turn because it describes the turned table's place in the
    // scroll view: full width, one card high.
    table->setFrame(CGRectMake(0, y * u, w, kCardHeight * u));
    table->separatorStyle = UITableViewCellSeparatorStyleNone;
    table->showsVerticalScrollIndicator = false;
    table->backgroundColor = kBackground;
    // With the table turned, row height runs across the screen, so this is the distance from one
    // card to the next, 212 points before scaling.
    table->rowHeight = (kCardWidth + kGap) * u;
    table->registerClass<VantuTableViewCell>(kCellIdentifier);
    table->setDataSource(sharedAs<VantuViewController>());
    table->setDelegate(sharedAs<VantuViewController>());
    scrollView->addSubview(table);
    return table;
  };
  tableView1 = list(62);
  tableView2 = list(316);

  hourglass_ = UIButton::buttonWithType(UIButtonTypeCustom);
  hourglass_->setImage(UIImage::imageNamed("沙漏"), UIControlStateNormal);
  hourglass_->tag = kHourglassTag;
  // The height of 62 scaled points fills the space above the first list. viewWillAppear later
  // changes only y, to move the button between the sections.
  hourglass_->setFrame(CGRectMake(w - 59, 0, 59, 62 * u));
  hourglass_->addTarget(weakAction(&VantuViewController::slButton), UIControlEventTouchUpInside);
  scrollView->addSubview(hourglass_);
}

// True from Friday 22:00 until Monday 21:59, when Monday's opening is the next one. Monday at hour
// 21 still gives true and at hour 22 false; Friday changes the other way at the same hour.
bool VantuViewController::marksMonday(int64_t d, int64_t h) {
  return d == 6 || d == 7 || (d == 1 && h <= 21) || (d == 5 && h >= 22);
}

void VantuViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false);
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(false);

  // The weekday from the calendar in the phone's time zone (1 Sunday ... 7 Saturday), made
  // 1 Monday ... 7 Sunday: the same in every language.
  const platform::DateComponents now =
      platform::Calendar::currentCalendar().components(platform::Date::now());
  // The calendar counts from Sunday, so Sunday's 1 becomes 7 and the others drop by one: Monday 2
  // becomes 1, Saturday 7 becomes 6.
  const int64_t d = now.weekday == 1 ? 7 : now.weekday - 1;
  CGRect frame = hourglass_->frame();
  frame.origin.y = marksMonday(d, now.hour) ? 0 : kFridayStrip * s();
  hourglass_->setFrame(frame);

  // These must equal the sex and place sent below, because the filter compares a new choice with
  // them and sends nothing when they match. Returning to this screen therefore drops an earlier
  // filter.
  chooseSex = 2;
  chooseYuYue = 0;
  const nlohmann::json blocked = BlockedUsers::list();
  std::weak_ptr<VantuViewController> weak = sharedAs<VantuViewController>();
  // The two lists load independently and each redraws on its own reply. A failed reply keeps the
  // old list, yet the table is still reloaded and given its header.
  for (int64_t state : {1, 2}) {
    requestList(state, 2, 0, [weak, state, blocked](bool success, const nlohmann::json& rows) {
      auto self = weak.lock();
      if (!self) return;
      if (success) {
        self->fillList(state, rows, blocked);
        self->hideNoResults();
      }
      UITableView& table = state == 1 ? *self->tableView1 : *self->tableView2;
      table.reloadData();
      self->giveHeader(table);
    });
  }
}

// Folds the outcomes into one callback: a body that cannot be parsed and a transport error both
// arrive as failure with null rows, so callers need only the success flag before filling a list.
void VantuViewController::requestList(int64_t state, int64_t sex, int64_t place, Reply reply) {
  PostDataRequest::sharedInstance().postDataRequest(
      kListPath, {{"state", state}, {"sex", sex}, {"isPlace", place}},
      [reply](const std::string& bytes) {
        std::optional<PostDataReply> parsed = PostDataReply::parse(bytes);
        reply(parsed && parsed->success, parsed ? parsed->rows : nlohmann::json());
      },
      [reply](const platform::HTTPError&) { reply(false, nullptr); });
}

void VantuViewController::fillList(int64_t state, const nlohmann::json& rows,
                                   const nlohmann::json& blocked) {
  auto& list = state == 1 ? fakeData1 : fakeData2;
  // Emptied before the rows are checked, so a successful reply without an object of rows leaves an
  // empty list rather than the previous hosts.
  list.clear();
  if (!rows.is_object()) return;
  for (const char* key : {"isOk", "isNo"}) {
    // A missing group reads as null and is skipped, so one group can be absent without losing the
    // other.
    const nlohmann::json hosts = rows.value(key, nlohmann::json());
    if (!hosts.is_array()) continue;
    for (const nlohmann::json& host : hosts) {
      auto model = VantuModel::objectWithDictionary(host);
      const std::string id = textOf(model->userId);
      // Blocked hosts are looked up by the text of their id, as the keys of a JSON object. A host
      // without a readable id cannot be matched and stays in the list.
      if (blocked.is_object() && !id.empty() && blocked.contains(id)) continue;
      list.push_back(std::move(model));
    }
  }
}

// In the turned table the header's height becomes a white gap before the first card, as wide as
// the gap between cards.
void VantuViewController::giveHeader(UITableView& table) {
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, table.bounds().size.width, kGap * s()));
  header->backgroundColor = UIColor::whiteColor();
  table.setTableHeaderView(header);
}

void VantuViewController::shaixuanButtonClick() {
  createShaiXuanViewSex(chooseSex, chooseYuYue);
  std::weak_ptr<VantuViewController> weak = sharedAs<VantuViewController>();
  // Shared by the two replies of one choice, so whichever arrives second does the redraw; the
  // order of arrival does not matter.
  auto replies = std::make_shared<int>(0);
  sxBlock = [weak, replies](int64_t sex, int64_t place) {
    auto self = weak.lock();
    if (!self) return;
    // Confirming the unchanged choice sends no requests and leaves the lists as they are.
    if (sex == self->chooseSex && place == self->chooseYuYue) return;
    self->chooseSex = sex;
    self->chooseYuYue = place;
    const nlohmann::json blocked = BlockedUsers::list();
    for (int64_t state : {1, 2}) {
      // A failed reply counts too, so that both tables are redrawn from their lists.
      self->requestList(state, sex, place,
                        [weak, replies, state, blocked](bool success, const nlohmann::json& rows) {
                          auto screen = weak.lock();
                          if (!screen) return;
                          if (success) screen->fillList(state, rows, blocked);
                          // The empty page may be judged only when both replies are in: one empty
                          // list alone is no reason to show it. Until then the first list is
                          // already replaced while its table still shows the old rows.
                          if (++*replies != 2) return;
                          screen->hideNoResults();
                          if (screen->fakeData1.empty() && screen->fakeData2.empty()) {
                            screen->showNoResults();
                          }
                          screen->tableView1->reloadData();
                          screen->tableView2->reloadData();
                        });
    }
  };
}

// Covers the area between the bars, leaving the filter button reachable. It makes a new view each
// time, so hideNoResults must run first or the previous cover would stay on screen with no pointer
// to it.
void VantuViewController::showNoResults() {
  const CGSize screen = view()->bounds().size;
  const double u = s();
  noHaveImageView = std::make_shared<UIImageView>(
      CGRectMake(0, kNavigationBottom, screen.width, screen.height - kBars));
  noHaveImageView->backgroundColor = UIColor::whiteColor();
  // Centres a block 92 points high and lifts it by 20: on a 667-point screen (667 - 113 - 92) / 2
  // - 20 = 211.
  const double top = (screen.height - kBars - 92) / 2 - 20;
  auto picture =
      std::make_shared<UIImageView>(CGRectMake((screen.width - 95 * u) / 2, top, 95 * u, 91 * u));
  picture->image = UIImage::imageNamed("默认图");
  noHaveImageView->addSubview(picture);
  auto label = std::make_shared<UILabel>(CGRectMake(100 * u, top + 115 * u, 175 * u, 16 * u));
  label->font = UIFont::systemFontOfSize(16);
  label->textColor = Helper::colorWithHexString("#D7D7D7", 1);
  label->textAlignment = NSTextAlignmentCenter;
  label->setText(kNoResultsText);
  noHaveImageView->addSubview(label);
  view()->addSubview(noHaveImageView);
}

void VantuViewController::hideNoResults() {
  if (noHaveImageView) noHaveImageView->removeFromSuperview();
  noHaveImageView = nullptr;
}

// Acts as a toggle on isShow, which is set before the request goes out. A second tap during the
// wait therefore cancels instead of asking twice.
void VantuViewController::slButton() {
  if (isShow) {
    // The hourglass again while asking: only this screen's request ends.
    cancelCountdownRequest();
    closeCountdown();
    return;
  }
  isShow = true;
  const uint64_t request = ++countdownRequest_;
  std::weak_ptr<VantuViewController> weak = sharedAs<VantuViewController>();
  countdownHandle_ = PostDataRequest::sharedInstance().postDataRequest(
      kCountdownPath, nlohmann::json::object(),
      [weak, request](const std::string& bytes) {
        auto self = weak.lock();
        // A number that no longer matches means the request was cancelled after it was sent; going
        // on would open a popup the user has already dismissed.
        if (!self || request != self->countdownRequest_) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        // Without an object of rows there is no time to show, so the flag is cleared to let the
        // next tap ask again.
        if (!reply || !reply->rows.is_object()) {
          self->isShow = false;
          return;
        }
        // A reply lacking the key counts as 0 seconds, which shows 00:00.
        self->scTimeLen = platform::JSON::integerValue(reply->rows.value("scTimeLen", 0));
        self->showCountdown();
      },
      [weak, request](const platform::HTTPError&) {
        // The next tap asks again.
        auto self = weak.lock();
        if (self && request == self->countdownRequest_) self->isShow = false;
      });
}

void VantuViewController::showCountdown() {
  if (timer) timer->invalidate();
  UIWindow* window = appWindow();
  if (!window) return;
  const CGSize screen = window->bounds().size;
  const double w = screen.width;
  const double u = s();
  // The dimming view goes on the window so that it also covers the navigation and tab bars. A tap
  // on it closes the popup.
  navigarView = std::make_shared<UIView>(CGRectMake(0, 0, w, screen.height));
  navigarView->backgroundColor = UIColor(0, 0, 0, 0.5);
  std::weak_ptr<VantuViewController> weak = sharedAs<VantuViewController>();
  auto tap = std::make_shared<UITapGestureRecognizer>([weak] {
    if (auto self = weak.lock()) self->singleTap();
  });
  navigarView->addGestureRecognizer(tap);
  window->addSubview(navigarView);

  vi = std::make_shared<UIView>(
      CGRectMake(40 * u, (screen.height - 362 * u) / 2, w - 80 * u, 362 * u));
  vi->backgroundColor = UIColor(0.95, 0.95, 0.95, 1);
  vi->layer().cornerRadius = 5;
  // The panel is a sibling above the dimming view, not its child, so taps on the panel do not
  // reach the closing gesture. Both must be removed separately.
  window->addSubview(vi);
  const double panelWidth = vi->bounds().size.width;
  auto picture = std::make_shared<UIImageView>(
      CGRectMake((panelWidth - 163 * u) / 2, 29.5 * u, 163 * u, 180 * u));
  picture->image = UIImage::imageNamed("countdowm_pic");
  vi->addSubview(picture);
  // The horizontal position is relative to the panel: 248.5 is the panel's 80 points of margin
  // plus the 168.5 of this picture, which centres it, and 5 more shift it right.
  auto digits = std::make_shared<UIImageView>(CGRectMake(
      (w - 248.5 * u) / 2 + 5 * u, CGRectGetMaxY(picture->frame()) + 15 * u, 168.5 * u, 105.5 * u));
  digits->image = UIImage::imageNamed("home_countdownbg");
  vi->addSubview(digits);
  auto digit = [&](double x) {
    auto view = std::make_shared<UIImageView>(CGRectMake(x * u, 42 * u, 16 * u, 25 * u));
    digits->addSubview(view);
    return view;
  };
  hours1 = digit(23);
  hours2 = digit(48.5);
  minutes1 = digit(96);
  minutes2 = digit(121.5);
  // Drawn before the timer starts, because its first tick comes a full minute later and the digits
  // would be blank until then.
  drawDigits();
  timer = platform::Timer::scheduledTimerWithTimeInterval(
      platform::durationFromSeconds(kTickSeconds),
      [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->timeChange();
      },
      /*repeats=*/true);
}

void VantuViewController::singleTap() {
  cancelCountdownRequest();
  closeCountdown();
}

// The number is raised first, so the request's blocks are already outdated whatever the
// cancellation itself triggers. The popup and isShow are left to closeCountdown, which both
// callers run next.
void VantuViewController::cancelCountdownRequest() {
  ++countdownRequest_;
  PostDataRequest::sharedInstance().cancelRequest(countdownHandle_);
  countdownHandle_ = 0;
}

// Works in any state: each part is checked, so it also serves when a request was pending and no
// popup had been built.
void VantuViewController::closeCountdown() {
  if (timer) timer->invalidate();
  timer = nullptr;
  if (vi) vi->removeFromSuperview();
  if (navigarView) navigarView->removeFromSuperview();
  vi = nullptr;
  navigarView = nullptr;
  isShow = false;
}

void VantuViewController::timeChange() {
  // Counts down locally by the timer's interval without asking the server again. The value may
  // fall below zero; digitsOf treats that as zero.
  scTimeLen -= static_cast<int64_t>(kTickSeconds);
  drawDigits();
}

std::vector<std::string> VantuViewController::digitsOf(int64_t seconds) {
  // Past the opening the popup stays at 00:00.
  seconds = std::max<int64_t>(seconds, 0);
  // Hours are not split into days, and leftover seconds are dropped. For 93784 seconds, hours are
  // 26 and minutes 1563 - 1560 = 3, giving "2", "6", "0", "3".
  const int64_t hours = seconds / 3600;
  const int64_t minutes = seconds / 60 - hours * 60;
  auto pair = [](int64_t value) {
    const std::string text = std::to_string(value);
    if (text.size() == 1) return std::pair<std::string, std::string>{"0", text};
    return std::pair<std::string, std::string>{text.substr(0, 1), text.substr(1)};
  };
  auto [h1, h2] = pair(hours);
  auto [m1, m2] = pair(minutes);
  return {h1, h2, m1, m2};
}

void VantuViewController::drawDigits() {
  const std::vector<std::string> digits = digitsOf(scTimeLen);
  const std::shared_ptr<UIImageView> views[] = {hours1, hours2, minutes1, minutes2};
  for (size_t i = 0; i < 4; ++i) {
    if (views[i]) views[i]->image = UIImage::imageNamed("home_countdown" + digits[i]);
  }
}

std::vector<std::shared_ptr<VantuModel>>& VantuViewController::listOf(const UITableView& table) {
  // Compares by address; a table other than tableView1 gets the Friday list, so a third table
  // would need its own case here.
  return &table == tableView1.get() ? fakeData1 : fakeData2;
}

int64_t VantuViewController::tableViewNumberOfRowsInSection(UITableView& table, int64_t) {
  return static_cast<int64_t>(listOf(table).size());
}

std::shared_ptr<UITableViewCell> VantuViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  // The cast relies on viewDidLoad having registered VantuTableViewCell under this identifier for
  // both tables.
  auto cell = std::static_pointer_cast<VantuTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  const auto& list = listOf(table);
  // A filter's first reply can shorten a list before its table is reloaded, so a row the table
  // still knows may lie past the end.
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= list.size()) return cell;
  const VantuModel& host = *list[static_cast<size_t>(indexPath.row)];
  const bool open = platform::JSON::integerValue(host.place) != 0;
  const double u = s();
  // Cells are reused, so both the open and the full look must be set in full here; a property set
  // for one alone would linger on the next host.
  cell->bgView->backgroundColor = open ? UIColor::whiteColor() : fullColour();
  platform::setImageWithURL(cell->headImageView, Helper::imageUrl(host.headPic), placeholder_);
  cell->nameLabel->setText(textOf(host.nickName));
  cell->nameLabel->textColor = open ? openNameColour() : greyTextColour();
  cell->nullLabel->setText(open ? "还有" + textOf(host.place) + "个空位" : "抢完了");
  cell->img->image = open ? followImage_ : fullFollowImage_;
  const std::string followers = textOf(host.followCount) + " followers";
  const double tw = followersWidth(followers);
  // Centres icon and text as one group: 14 for the icon, 4 between, then the text. With a scale of
  // 1 and a 70-point text, x is (188 - 18 - 70) / 2 = 50 and the text starts at 68.
  const double x = (kCardWidth * u - 18 * u - tw) / 2;
  cell->img->setFrame(CGRectMake(x, 168 * u, 14 * u, 11 * u));
  cell->followLabel->setFrame(CGRectMake(x + 18 * u, 168 * u, tw, 11 * u));
  cell->followLabel->setText(followers);
  cell->gView->hidden = open;
  return cell;
}

CGFloat VantuViewController::tableViewHeightForRowAtIndexPath(UITableView& table,
                                                              const NSIndexPath&) {
  return table.rowHeight;
}

void VantuViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                           const NSIndexPath& indexPath) {
  const auto& list = listOf(table);
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= list.size()) return;
  auto page = AppScreens::hostPage(list[static_cast<size_t>(indexPath.row)]->userId);
  auto navigation = navigationController();
  // Nothing is opened when there is no page for the host or no navigation controller to push it
  // on.
  if (page && navigation) navigation->pushViewController(page, true);
}
