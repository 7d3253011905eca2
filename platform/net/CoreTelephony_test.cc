/*
 * Tests the telephony and Wi-Fi values and the delivery of calls to a centre's handler. The values
 * belong to the process, so the tests that set them put them back to none at the end. Calls are
 * handled on another thread, which is why the tests wait for idle before they look at the results.
 */
#include "platform/net/CoreTelephony.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(CTTelephonyNetworkInfo, RadioTechnologyIsNoneUntilSet) {
  CTTelephonyNetworkInfo info;
  EXPECT_FALSE(info.currentRadioAccessTechnology().has_value());
  CTTelephonyNetworkInfo::setCurrentRadioAccessTechnology(CTRadioAccessTechnologyLTE);
  EXPECT_EQ(info.currentRadioAccessTechnology(), CTRadioAccessTechnologyLTE);
  CTTelephonyNetworkInfo::setCurrentRadioAccessTechnology(std::nullopt);
  EXPECT_FALSE(info.currentRadioAccessTechnology().has_value());
}

TEST(CTCallCenter, HandlerRunsOnItsOwnThreadInReportOrder) {
  // Guards the two vectors, which the handler fills on the centre's thread.
  std::mutex lock;
  std::vector<CTCall::State> states;
  std::vector<std::thread::id> threads;
  // Declared after what the handler captures, so it is destroyed, and its thread joined, before
  // the vectors go.
  CTCallCenter centre;
  centre.setCallEventHandler([&](const CTCall& call) {
    std::lock_guard<std::mutex> hold(lock);
    states.push_back(call.callState);
    threads.push_back(std::this_thread::get_id());
  });
  for (CTCall::State state : {CTCall::kDialing, CTCall::kConnected, CTCall::kDisconnected}) {
    CTCallCenter::reportCall({"call-1", state});
  }
  CTCallCenter::waitUntilIdleForTest();
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(states, (std::vector<CTCall::State>{CTCall::kDialing, CTCall::kConnected,
                                                CTCall::kDisconnected}));
  ASSERT_EQ(threads.size(), 3u);
  EXPECT_NE(threads[0], std::this_thread::get_id());
  // Same thread for the first and the last change: the centre does not start a thread per call.
  EXPECT_EQ(threads[0], threads[2]);
}

TEST(CTCallCenter, ACentreWithoutHandlerIgnoresCalls) {
  CTCallCenter centre;
  // The change must still be taken off the queue, or the wait below would not end.
  CTCallCenter::reportCall({"call-2", CTCall::kIncoming});
  CTCallCenter::waitUntilIdleForTest();
}

TEST(CaptiveNetwork, NoWiFiInformationUnlessSet) {
  EXPECT_TRUE(CaptiveNetwork::supportedInterfaces().empty());
  EXPECT_FALSE(CaptiveNetwork::currentNetworkSSID("en0").has_value());
  CaptiveNetwork::setCurrentNetworkSSID("office");
  ASSERT_EQ(CaptiveNetwork::supportedInterfaces(), std::vector<std::string>{"en0"});
  EXPECT_EQ(CaptiveNetwork::currentNetworkSSID("en0"), "office");
  // A network is set, but another interface name must not see it.
  EXPECT_FALSE(CaptiveNetwork::currentNetworkSSID("wlan0").has_value());
  CaptiveNetwork::setCurrentNetworkSSID(std::nullopt);
}

}  // namespace
}  // namespace platform
