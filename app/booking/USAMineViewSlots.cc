// The host page's slot tab: the grid of the week's slots and the booking of a free one.

#include <cmath>

#include "app/booking/USAMineViewController.h"
#include "app/booking/YuYue.h"
#include "app/booking/YuYueDingDan.h"
#include "app/booking/YuYueSuceessAndFailViewController.h"
#include "app/feed/FeedValues.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UserInformation.h"
#include "platform/foundation/StringFormat.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"

namespace {

// Lays out the week's slots as circles in two columns, one block for each day that has slots, and
// takes a tap on a free circle through a confirming alert, the booking request and its answer. The
// slots come from yuYueArr, a list per day, and the opening times from labelWenArr under the same
// day number. A slot is named by its day and index all the way: the callbacks carry that pair and
// the next step looks the slot up again. addSlotCircle relies on bottomView and slotPictures_, so
// buildSlotGrid sets both first. markBooked later greys a circle in place, finding its parts by
// tag.
constexpr double kCircle = 125;
constexpr double kPitch = 135;  // row pitch: circle and gap
// Height a day takes besides its rows: 12 of gap below the last circle and 12 for the footer
// label. buildSlotGrid uses the same split when it places the footer.
constexpr double kDayHead = 24;
constexpr double kBottomGap = 12;
constexpr const char* kTakenPicture = "user_place_pre";
constexpr const char* kFreePicture = "user_place";
constexpr const char* kGrabPicture = "user_qiang";
// tapAction fills %@ with the host's nickname, or with empty text while userInformation is not
// set.
constexpr const char* kBookMessage =
    "你是否要预约%@吗?\n约了没来，要负责的哦:P\n(放鸽子就罚一个月不能再约!)";

UIColor freeColor() { return UIColor(0.27, 0.73, 0.98, 1); }
UIColor greyText() { return UIColor(0.56, 0.56, 0.57, 1); }

// Both sides must match exactly, so 320 by 568 does not count, nor does 480 by 320.
bool isSmallScreen() {
  const CGSize size = UIScreen::mainScreen()->bounds().size;
  return size.width == 320 && size.height == 480;
}

// Rounds up, since an odd last slot still needs a row: 5 slots give 3 rows, 0 give 0.
size_t rowsOf(size_t slots) { return (slots + 1) / 2; }

// The part of `text` after its last blank; the whole text without one.
std::string afterLastBlank(const std::string& text) {
  // "2020-01-01 10:00" gives "10:00"; text that ends in a blank gives an empty string.
  const size_t blank = text.rfind(' ');
  return blank == std::string::npos ? text : text.substr(blank + 1);
}

std::string yuan(const nlohmann::json& value) { return feed::textOf(value) + "元"; }

std::shared_ptr<UILabel> lineLabel(CGRect frame, double fontSize, UIColor colour,
                                   const std::string& text) {
  auto label = std::make_shared<UILabel>(frame);
  label->font = UIFont::systemFontOfSize(fontSize);
  label->textColor = colour;
  label->textAlignment = NSTextAlignmentCenter;
  label->setText(text);
  return label;
}

}  // namespace

std::string USAMineViewController::weekDate(const nlohmann::json& weeky) {
  // Days count from 1 for Sunday, so 2 picks kDays[1], Monday. Saturday is not in the table: 7 and
  // every other value outside 1 to 6 fall through to it.
  static const char* const kDays[] = {"周日", "周一", "周二", "周三", "周四", "周五"};
  const int64_t day = feed::integerOf(weeky);
  return day >= 1 && day <= 6 ? kDays[day - 1] : "周六";
}

double USAMineViewController::slotGridSum() const {
  double sum = 0;
  for (const auto& day : yuYueArr) {
    if (day.empty()) continue;
    // Cut to a whole number after each day, not once at the end, because buildSlotGrid moves its
    // top the same way. With s at 1.17, two days of 3 slots give 343 and then 686, while a single
    // cut at the end would give 687. Change both places together.
    sum = std::trunc(sum + (kDayHead + kPitch * static_cast<double>(rowsOf(day.size()))) * s());
  }
  return sum;
}

void USAMineViewController::buildSlotGrid(UIScrollView& rowScrollView) {
  const double s = BaseViewController::s();
  const double width = view()->bounds().size.width;
  const double sum = slotGridSum();
  // Without slots the height is 0 and the bottom gap is left out too, so the view takes no room.
  bottomView =
      std::make_shared<UIView>(CGRectMake(0, 0, width, sum > 0 ? sum + kBottomGap * s : 0));
  bottomView->backgroundColor = UIColor(0.95, 0.95, 0.95, 1);
  // Loaded once per build and shared by the circles: 0 is free, 1 taken, 2 the corner mark of a
  // free slot.
  slotPictures_[0] = UIImage::imageNamed(kFreePicture);
  slotPictures_[1] = UIImage::imageNamed(kTakenPicture);
  slotPictures_[2] = UIImage::imageNamed(kGrabPicture);
  double top = 0;
  // Stops at the shorter list, as each footer needs its day's opening time. Empty days are skipped
  // but still counted, so d stays the day number that yuYueArr, circles_ and the tags use.
  for (size_t d = 0; d < labelWenArr.size() && d < yuYueArr.size(); ++d) {
    const auto& day = yuYueArr[d];
    if (day.empty()) continue;
    for (size_t i = 0; i < day.size(); ++i) addSlotCircle(d, i, *day[i], top);
    const double rows = static_cast<double>(rowsOf(day.size()));
    const YuYueTime& opening = *labelWenArr[d];
    // With s at 1 and 2 rows, the last circle ends 270 below top and the footer runs from 282 to
    // 294, which is where the next day begins.
    auto footer = lineLabel(
        CGRectMake(0, top + (12 + kPitch * rows) * s, width, 12 * s), 12 * s, greyText(),
        weekDate(opening.scName) + afterLastBlank(feed::textOf(opening.scTime)) + "开放预约");
    bottomView->addSubview(footer);
    top = std::trunc(top + (kDayHead + kPitch * rows) * s);
  }
  // Built whole, then shown: the views join the window once.
  rowScrollView.addSubview(bottomView);
}

// Stacks the parts downwards, each label placed from the bottom of the part above it, so a change
// in one height shifts those below. The last line is a status word for a slot that is closed or
// taken, and otherwise the price beside the old price.
void USAMineViewController::addSlotCircle(size_t day, size_t index, const YuYue& slot, double top) {
  const double s = BaseViewController::s();
  const bool small = isSmallScreen();
  // Only the circle shrinks on a small screen. The row step below still uses kCircle, so the
  // heights from slotGridSum hold for both sizes.
  const double side = (small ? 100 : kCircle) * s;
  const size_t row = index / 2;
  // Even indexes go left, odd ones right. At full size the circles span 43 to 168 and 207 to 332,
  // which leaves equal margins on a width of 375.
  const double x = (index % 2 == 0 ? 43 : 207) * s + (small ? 10 * s : 0);
  // Row 0 starts at 10 and row 1 at 145, a step of kPitch.
  const double y =
      top + (10 * static_cast<double>(row + 1) + kCircle * static_cast<double>(row)) * s;
  auto circle = std::make_shared<UIView>(CGRectMake(x, y, side, side));
  circle->backgroundColor = UIColor::whiteColor();
  circle->layer().cornerRadius = side / 2;
  // Day 1, index 2 gives kDaySlots + 2. The circle and its parts add this one offset to different
  // bases, and markBooked computes it again to find them.
  const int64_t offset = kDaySlots * static_cast<int64_t>(day) + static_cast<int64_t>(index);
  circle->tag = kCircleTag + offset;
  // Grown on demand, so a skipped day leaves an empty list, for which circleOf returns null.
  if (circles_.size() <= day) circles_.resize(day + 1);
  if (circles_[day].size() <= index) circles_[day].resize(index + 1);
  circles_[day][index] = circle;
  // The recogniser keeps the slot's day and index: the tag cannot tell them apart past 50 a day.
  std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
  // The controller holds bottomView, which holds the circle and this closure; a strong capture
  // would close that ring and keep them all alive.
  circle->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weak, day, index] {
    if (auto self = weak.lock()) self->tapAction(day, index);
  }));

  const bool free = feed::integerOf(slot.orderFlg) == 0;
  const double pictureWidth = (small ? 34 : 43) * s;
  const double pictureHeight = (small ? 20 : 26) * s;
  // 21.5 is half of the full width of 43, which centres the picture in a full-size circle.
  auto picture = std::make_shared<UIImageView>(CGRectMake(side / 2 - 21.5 * s - (small ? 8 * s : 0),
                                                          24 * s - (small ? 10 * s : 0),
                                                          pictureWidth, pictureHeight));
  picture->image = slotPictures_[free ? 0 : 1];
  picture->tag = kPictureTag + offset;
  circle->addSubview(picture);

  const UIColor labelColour = free ? freeColor() : greyText();
  const double lineHeight = 11 * s;
  auto weekday = lineLabel(CGRectMake(0, CGRectGetMaxY(picture->frame()) + 9 * s, side, lineHeight),
                           12 * s, labelColour, weekDate(slot.weeky));
  weekday->tag = kWeekdayTag + offset;
  circle->addSubview(weekday);
  auto time =
      lineLabel(CGRectMake(0, CGRectGetMaxY(weekday->frame()) + 7 * s, side, lineHeight), 14 * s,
                labelColour, feed::textOf(slot.startTime) + "-" + feed::textOf(slot.endTime));
  time->tag = kTimeTag + offset;
  circle->addSubview(time);

  // Both sizes end at the circle's right edge: 35 wide from side - 35, or 24 wide from side - 24.
  auto grab =
      std::make_shared<UIImageView>(small ? CGRectMake(side - 35 * s + 11 * s, 0, 24 * s, 30 * s)
                                          : CGRectMake(side - 35 * s, 0, 35 * s, 41 * s));
  // The view is added for a taken slot too, just without an image. markBooked brings a booked slot
  // to that same state by clearing the image.
  if (free) grab->image = slotPictures_[2];
  grab->tag = kGrabTag + offset;
  circle->addSubview(grab);

  const double third = CGRectGetMaxY(time->frame()) + 7 * s;
  // Not being open wins over being taken: a slot that is both shows the first text.
  if (feed::integerOf(slot.isActive) != 0 || !free) {
    circle->addSubview(lineLabel(CGRectMake(0, third, side, lineHeight), 12 * s, greyText(),
                                 feed::integerOf(slot.isActive) != 0 ? "未开放" : "被抢了"));
    bottomView->addSubview(circle);
    return;
  }
  // Right-aligned in the left half, while the old price starts at the middle, so the two meet at
  // the centre line.
  auto price = lineLabel(CGRectMake(0, third, side / 2, lineHeight), 12 * s,
                         Helper::colorWithHexString("e12a6f", 1), yuan(slot.price));
  price->textAlignment = NSTextAlignmentRight;
  circle->addSubview(price);
  // Measured once per text: a week of slots mostly shares a few prices.
  const std::string oldText = yuan(slot.oldPrice);
  // The key is the text alone, which relies on s staying the same while the cache lives. The text
  // is measured at 12.5 but drawn at 10, which gives some room for the blank put before it.
  auto measured = oldPriceWidths_.find(oldText);
  if (measured == oldPriceWidths_.end()) {
    measured = oldPriceWidths_
                   .emplace(oldText, Helper::textWidthFromTextString(oldText, lineHeight, 12.5 * s))
                   .first;
  }
  const double oldWidth = measured->second;
  auto oldPrice = lineLabel(CGRectMake(side / 2, third, oldWidth, lineHeight), 10 * s, greyText(),
                            " " + yuan(slot.oldPrice));
  oldPrice->textAlignment = NSTextAlignmentLeft;
  auto strike = std::make_shared<UIView>(CGRectMake(0, lineHeight / 2 - 0.5, oldWidth, 1));
  strike->backgroundColor = greyText();
  oldPrice->addSubview(strike);
  circle->addSubview(oldPrice);
  bottomView->addSubview(circle);
}

// Null when the slot is out of range, was never drawn, or its view is gone; circles_ does not keep
// views alive.
std::shared_ptr<UIView> USAMineViewController::circleOf(size_t day, size_t index) const {
  if (day >= circles_.size() || index >= circles_[day].size()) return nullptr;
  return circles_[day][index].lock();
}

// Looks the slot up at the time of the tap, not as it was when drawn. The recogniser stays on a
// circle that markBooked has greyed, and the orderFlg check is what makes such a tap do nothing.
void USAMineViewController::tapAction(size_t day, size_t index) {
  if (day >= yuYueArr.size() || index >= yuYueArr[day].size()) return;
  if (feed::integerOf(yuYueArr[day][index]->orderFlg) != 0) return;
  const std::string name = userInformation ? feed::textOf(userInformation->nickName) : "";
  auto alert = std::make_shared<MyAlertView>(
      kAlertTitle, platform::StringFormat::stringWithFormat(kBookMessage, name), "取消", "确定");
  std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
  alert->setBtnClickCallBack([weak, day, index] {
    if (auto self = weak.lock()) self->confirmBooking(day, index);
  });
  alert->show();
}

// Checks in order: signed in, no booking under way, then send. Someone signed out is sent to the
// login page and has to tap the slot again afterwards.
void USAMineViewController::confirmBooking(size_t day, size_t index) {
  const nlohmann::json userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId);
  if (userId.is_null()) {
    // Signed out: the booking needs an account, as the follow button does.
    if (auto navigation = navigationController()) {
      navigation->pushViewController(std::make_shared<DengLuViewController>(), true);
    }
    return;
  }
  if (isClickYuYue) {
    std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
    Helper::alertViewWithTitle("提示", kBusyText, [weak](std::shared_ptr<UIAlertController> alert) {
      if (auto self = weak.lock()) self->presentViewController(alert, true);
    });
    return;
  }
  // Set before sending, so a second confirmation during the request gets the busy alert. Both
  // callbacks must clear it, or no further booking could be made on this page.
  isClickYuYue = true;
  std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kBookPath, {{"stutiId", yuYueArr[day][index]->stId}, {"userId", userId}},
      [weak, day, index](const std::string& bytes) {
        if (auto self = weak.lock()) self->bookingAnswered(day, index, bytes);
      },
      [weak](const platform::HTTPError&) {
        // A failed request shows nothing; it only allows another try.
        if (auto self = weak.lock()) self->isClickYuYue = false;
      });
}

void USAMineViewController::bookingAnswered(size_t day, size_t index, const std::string& bytes) {
  // Cleared before parsing, so a reply that cannot be read, which ends here without a message,
  // still leaves booking possible.
  isClickYuYue = false;
  std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
  if (!reply) return;
  auto navigation = navigationController();
  if (reply->success) {
    auto result = std::make_shared<YuYueSuceessAndFailViewController>();
    result->isSuccess = true;
    result->stutiId = yuYueArr[day][index]->stId;
    // Without a loaded profile only the id is known, from usaId, and the name stays unset.
    if (userInformation) {
      result->chatPeopleId = userInformation->userId;
      result->chatPeopleName = userInformation->nickName;
    } else {
      result->chatPeopleId = usaId;
    }
    // Rows that are not an object, such as a list or null, become an empty object, so the order is
    // still built.
    result->yuYueDian = YuYueDingDan::objectWithDictionary(
        reply->rows.is_object() ? reply->rows : nlohmann::json::object());
    // Section is the day and row the index, the same pairing that markBooked reads.
    result->selectLocation = NSIndexPath{static_cast<int64_t>(day), static_cast<int64_t>(index)};
    result->yuYueSuccess = yuYueSuccess;
    if (navigation) navigation->pushViewController(result, true);
    return;
  }
  // This one refusal gets the result page in its failed form; the others show the server's message
  // in an alert.
  if (reply->flg == 5) {
    auto result = std::make_shared<YuYueSuceessAndFailViewController>();
    result->isSuccess = false;
    result->yuYueSuccess = yuYueSuccess;
    if (navigation) navigation->pushViewController(result, true);
    return;
  }
  auto alert = std::make_shared<MyAlertView>(kAlertTitle, reply->message, std::nullopt, "确定");
  alert->show();
}

// Input that is incomplete or out of range is dropped without a change.
void USAMineViewController::markBooked(const nlohmann::json& dic) {
  if (!dic.is_object()) return;
  const nlohmann::json location = dic.value(kBookedKey, nlohmann::json());
  if (!location.is_object() || !location.contains("section") || !location.contains("row")) return;
  const int64_t day = feed::integerOf(location["section"]);
  const int64_t index = feed::integerOf(location["row"]);
  // The signs are tested before the casts, since a negative number cast to size_t turns into a
  // huge one.
  if (day < 0 || index < 0 || static_cast<size_t>(day) >= yuYueArr.size() ||
      static_cast<size_t>(index) >= yuYueArr[day].size()) {
    return;
  }
  // The data changes before the view and even when no circle exists, so a later build draws the
  // slot as taken.
  yuYueArr[day][index]->orderFlg = 1;
  auto circle = circleOf(static_cast<size_t>(day), static_cast<size_t>(index));
  if (!circle) return;
  const int64_t offset = kDaySlots * day + index;
  for (const auto& part : circle->subviews()) {
    if (part->tag == kPictureTag + offset) {
      if (auto picture = std::dynamic_pointer_cast<UIImageView>(part)) {
        picture->image = UIImage::imageNamed(kTakenPicture);
      }
    } else if (part->tag == kWeekdayTag + offset || part->tag == kTimeTag + offset) {
      if (auto label = std::dynamic_pointer_cast<UILabel>(part)) label->textColor = greyText();
    } else if (part->tag == kGrabTag + offset) {
      if (auto grab = std::dynamic_pointer_cast<UIImageView>(part)) grab->image = nullptr;
    }
  }
}
