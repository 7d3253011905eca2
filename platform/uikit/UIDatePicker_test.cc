/*
 * Checks the picker's starting date, which changes send an event, and the texts it lays out.
 */
#include "platform/uikit/UIDatePicker.h"

#include <gtest/gtest.h>

#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/uikit/TestUser.h"

namespace {

TEST(UIDatePicker, StartsNowAndTellsOnlyAUsersChange) {
  // Time stands still on this clock, so the picker's now and the later one agree.
  platform::test::ScopedManualClock clock;
  UIDatePicker picker(CGRectMake(0, 0, 320, 216));
  EXPECT_EQ(picker.date().timeIntervalSince1970(),
            platform::Date::now().timeIntervalSince1970());
  int changes = 0;
  picker.addTarget([&] { ++changes; }, UIControlEventValueChanged);
  const platform::Date birthday = platform::Date::dateWithTimeIntervalSince1970(631152000);
  picker.setDate(birthday);
  EXPECT_EQ(changes, 0);
  picker.userSetDate(birthday);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(picker.date().timeIntervalSince1970(), 631152000);
  // The labels exist only after a layout: year, month and day.
  picker.layoutIfNeeded();
  EXPECT_EQ(platform::uikit::TestUser::textsIn(picker).size(), 3u);
}

}  // namespace
