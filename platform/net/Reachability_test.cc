/*
 * Checks the monitor at three levels: the classification rule on made-up interface lists, the real
 * system listing, and the notifier driven by a manual clock. The notifier test swaps in a probe
 * that reads a local variable, so changing that variable plays a network change without touching
 * the machine's interfaces.
 */
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testing/ScopedManualClock.h"

namespace {

using platform::Reachability;

TEST(Reachability, StatusFromInterfaces) {
  using I = Reachability::Interface;
  struct Case {
    const char* what;
    std::vector<I> interfaces;
    Reachability::NetworkStatus status;
  };
  // The flags in braces follow the order of Interface: up, loopback, hasAddress. In "loopback
  // only" everything but the loopback flag would make the interface count, so that flag alone
  // decides the case.
  const Case cases[] = {
      {"nothing", {}, Reachability::NotReachable},
      {"loopback only", {{"lo", true, true, true}}, Reachability::NotReachable},
      {"wired, up, addressed", {{"lo", true, true, true}, {"eth0", true, false, true}},
       Reachability::ReachableViaWiFi},
      {"wlan down", {{"wlan0", false, false, true}}, Reachability::NotReachable},
      {"wlan without address", {{"wlan0", true, false, false}}, Reachability::NotReachable},
      {"mobile broadband only", {{"wwan0", true, false, true}}, Reachability::ReachableViaWWAN},
      {"mobile and wifi", {{"rmnet0", true, false, true}, {"wlan0", true, false, true}},
       Reachability::ReachableViaWiFi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Reachability::statusOfInterfaces(c.interfaces), c.status);
  }
}

// Runs against the machine's own interfaces and needs a loopback among them.
TEST(Reachability, SystemInterfacesIncludeTheLoopback) {
  bool loopback = false;
  for (const auto& interface : Reachability::systemInterfaces()) loopback |= interface.loopback;
  EXPECT_TRUE(loopback);
}

TEST(Reachability, NotifierAnnouncesEachChangeOnce) {
  platform::test::ScopedManualClock clock;
  Reachability::NetworkStatus status = Reachability::ReachableViaWiFi;
  // Captured by reference, so later assignments to `status` are what the next poll sees.
  auto monitor = Reachability::reachabilityWithProbe([&] { return status; });
  std::vector<Reachability::NetworkStatus> announced;
  // Its value is unused; its address identifies the observer when adding and removing it.
  int observer = 0;
  platform::NotificationCenter::defaultCenter().addObserver(
      &observer,
      [&](const platform::Notification& note) {
        const auto* sender = note.objectAs<Reachability*>();
        ASSERT_NE(sender, nullptr);
        announced.push_back((*sender)->currentReachabilityStatus());
      },
      Reachability::kReachabilityChangedNotification, monitor.get());

  EXPECT_TRUE(monitor->startNotifier());
  // A second start is refused while the first timer is running.
  EXPECT_FALSE(monitor->startNotifier());
  // One poll passes with the status unchanged, so nothing is announced.
  clock.advanceAndRun(Reachability::kPollInterval);
  EXPECT_TRUE(announced.empty());

  status = Reachability::NotReachable;
  // Stops at 1999 ms of the 2 s interval; the single millisecond that follows triggers the poll.
  clock.advanceAndRun(Reachability::kPollInterval - std::chrono::milliseconds(1));
  EXPECT_TRUE(announced.empty());
  clock.advanceAndRun(std::chrono::milliseconds(1));
  EXPECT_EQ(announced, std::vector{Reachability::NotReachable});
  // Three more polls read the same status and must not repeat the announcement.
  clock.advanceAndRun(Reachability::kPollInterval * 3);
  EXPECT_EQ(announced.size(), 1u);

  // The status changes before the stop, but no poll falls in between, so the change stays
  // unannounced.
  status = Reachability::ReachableViaWWAN;
  monitor->stopNotifier();
  clock.advanceAndRun(Reachability::kPollInterval * 2);
  EXPECT_EQ(announced.size(), 1u);
  // The callback refers to locals of this test, so it must be gone from the shared centre before
  // they are.
  platform::NotificationCenter::defaultCenter().removeObserver(&observer);
}

}  // namespace
