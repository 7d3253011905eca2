/*
 * Tests the display link's pace and the device's orientation notifications. The link test replaces
 * the clock with a manual one, so the number of calls follows from the time advanced and not from
 * the speed of the machine.
 */
#include "platform/uikit/CADisplayLink.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"

namespace {

using namespace std::chrono_literals;

TEST(CADisplayLink, CallsAtEveryFrameIntervalthRefresh) {
  platform::test::ScopedManualClock clock;
  int calls = 0;
  auto link = UIScreen::mainScreen()->displayLinkWithTarget([&](CADisplayLink&) { ++calls; });
  link->frameInterval = 4;
  clock.advanceAndRun(1s);
  EXPECT_EQ(calls, 0) << "not until added to a run loop";
  link->addToRunLoop(platform::RunLoop::main(), NSDefaultRunLoopMode);
  // A refresh lasts about 16.7 ms, so 17 ms just passes the first one.
  clock.advanceAndRun(17ms);
  EXPECT_EQ(calls, 1) << "the first call comes at the next refresh";
  // Four refreshes are about 66.7 ms, which puts the second call at 83.3 ms; the clock now stands
  // at 83 ms.
  clock.advanceAndRun(66ms);
  EXPECT_EQ(calls, 1) << "the next one four refreshes later";
  // This completes one second since the link was added. Calls fall at 16.7 ms plus multiples of
  // 66.7 ms, and the fifteenth comes at 950 ms.
  clock.advanceAndRun(1s - 83ms);
  EXPECT_EQ(calls, 15);
  link->invalidate();
  clock.advanceAndRun(1s);
  EXPECT_EQ(calls, 15);
  EXPECT_FALSE(link->isValid());
}

TEST(UIDevice, OrientationNotificationsOnlyWhileGenerated) {
  auto device = UIDevice::currentDevice();
  device->setOrientation(UIDeviceOrientationUnknown);
  int posts = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
      UIDeviceOrientationDidChangeNotification, nullptr,
      [&](const platform::Notification&) { ++posts; });
  device->setOrientation(UIDeviceOrientationLandscapeLeft);
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(device->orientation(), UIDeviceOrientationUnknown) << "not generating";
  device->beginGeneratingDeviceOrientationNotifications();
  EXPECT_EQ(device->orientation(), UIDeviceOrientationLandscapeLeft);
  device->setOrientation(UIDeviceOrientationPortrait);
  device->setOrientation(UIDeviceOrientationPortrait);
  EXPECT_EQ(posts, 1) << "only changes are posted";
  device->endGeneratingDeviceOrientationNotifications();
  // Puts back the orientation the test began with, after generation has ended.
  device->setOrientation(UIDeviceOrientationUnknown);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
