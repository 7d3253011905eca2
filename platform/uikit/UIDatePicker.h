#pragma once

#include "platform/foundation/Date.h"
#include "platform/uikit/UIControl.h"

enum UIDatePickerMode {
  UIDatePickerModeTime = 0,
  UIDatePickerModeDate = 1,
  UIDatePickerModeDateAndTime = 2,
};

// The wheel picker of a date: shows the year, the month and the day of `date` (date mode) in
// three columns around a highlighted band. A user's turn of a wheel (`userSetDate`, as a test
// does it) sets the date and sends the value-changed event; a program's `setDate` sends none.
// Starts at the current clock's now. Main thread only.
class UIDatePicker : public UIControl {
 public:
  UIDatePicker();
  explicit UIDatePicker(CGRect frame);

  UIDatePickerMode datePickerMode = UIDatePickerModeDateAndTime;
  const platform::Date& date() const { return date_; }
  void setDate(const platform::Date& date, bool animated = false);
  // What a user's turn of the wheels does.
  void userSetDate(const platform::Date& date);

  // UIView
  void layoutSubviews() override;

 private:
  void showDate();

  platform::Date date_;
};
