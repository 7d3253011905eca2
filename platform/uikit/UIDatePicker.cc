/*
 * Draws a date as three centred labels on a band across the middle of the control. A new date is
 * only stored and marks the layout as due; the next layout pass throws away the old subviews and
 * builds new ones from the stored date and the current bounds. Only the user's path also sends an
 * event.
 */
#include "platform/uikit/UIDatePicker.h"

#include <string>

#include "platform/foundation/DateFormatter.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr CGFloat kBandHeight = 36;
constexpr CGFloat kWheelFontSize = 21;

// The three columns of date mode, with their share of the width and their format.
struct PickerColumn {
  CGFloat from;
  CGFloat to;
  const char* format;
};
// Shares of the width: at 320 points the columns span 16 to 128, 128 to 208 and 208 to 304.
constexpr PickerColumn kDateColumns[] = {
    {0.05, 0.40, "yyyy年"}, {0.40, 0.65, "M月"}, {0.65, 0.95, "d日"}};

}  // namespace

UIDatePicker::UIDatePicker() : UIDatePicker(CGRectZero) {}

UIDatePicker::UIDatePicker(CGRect frame) : UIControl(frame), date_(platform::Date::now()) {
  backgroundColor = UIColor::whiteColor();
}

void UIDatePicker::setDate(const platform::Date& date, bool /*animated*/) {
  date_ = date;
  setNeedsLayout();
}

void UIDatePicker::userSetDate(const platform::Date& date) {
  // The date is stored before the event goes out, so actions read the new one.
  setDate(date);
  sendActionsForControlEvents(UIControlEventValueChanged);
}

void UIDatePicker::layoutSubviews() {
  UIControl::layoutSubviews();
  showDate();
}

// The chosen date in the band across the middle; the wheels' other rows are not drawn.
void UIDatePicker::showDate() {
  // A copy, since removing a view changes the list being walked.
  const std::vector<std::shared_ptr<UIView>> old = subviews();
  for (const std::shared_ptr<UIView>& view : old) view->removeFromSuperview();
  const CGSize size = bounds().size;
  if (size.width <= 0 || size.height <= 0) return;
  // With a height of 216 the band starts at 90.
  const CGFloat bandTop = (size.height - kBandHeight) / 2;
  auto band = std::make_shared<UIView>(CGRectMake(0, bandTop, size.width, kBandHeight));
  band->backgroundColor = UIColor(0.94, 0.94, 0.95, 1);
  // Added before the labels so that it lies behind them.
  addSubview(band);
  for (const PickerColumn& column : kDateColumns) {
    auto label = std::make_shared<UILabel>(CGRectMake(
        size.width * column.from, bandTop, size.width * (column.to - column.from), kBandHeight));
    label->setText(platform::DateFormatter(column.format).stringFromDate(date_));
    label->font = UIFont::systemFontOfSize(kWheelFontSize);
    label->textAlignment = NSTextAlignmentCenter;
    addSubview(label);
  }
}
