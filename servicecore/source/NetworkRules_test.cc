/*
 * Checks the network rules with two tables, one for the intervals per type and one for the action
 * on a change. Each row states its whole expected result, and SCOPED_TRACE names the row in a
 * failure message.
 */
#include "servicecore/source/NetworkRules.h"

#include <gtest/gtest.h>

namespace {

// Covers every type from 0 to 6 and one value beyond each end. Type 0 is the one row where the two
// functions differ: it has a heartbeat interval but no connect time-out.
TEST(NetworkRules, HeartbeatIntervalAndConnectTimeOutPerNetworkType) {
  struct Case {
    int type;
    std::optional<int> keepAliveMs;
    std::optional<int> connectTimeOutMs;
  };
  const Case cases[] = {
      {kNetworkNone, 86400000, std::nullopt},
      {kNetworkWifi, 180000, 5000},
      {kNetwork4G, 60000, 3000},
      {kNetwork3G, 60000, 10000},
      {kNetwork2G, 45000, 20000},
      {kNetworkLan, 180000, 1000},
      {kNetworkOther, 45000, 10000},
      {7, std::nullopt, std::nullopt},
      {-1, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(KeepAliveIntervalFor(c.type), c.keepAliveMs);
    EXPECT_EQ(ConnectTimeOutFor(c.type), c.connectTimeOutMs);
  }
}

// Both expected results want the login; they differ in whether the link is rebuilt or only tested.
TEST(NetworkRules, ChangeOfNetworkTypeRelogsOrTestsTheLink) {
  constexpr NetworkChange kRelog{true, NetworkChangeAction::kRelog};
  constexpr NetworkChange kHeartbeat{true, NetworkChangeAction::kHeartbeat};
  struct Case {
    const char* what;
    int oldType;
    int newType;
    bool addressChanged;
    bool force;
    NetworkChange expected;
  };
  // Within a family the address decides: LAN to WIFI at the same address only tests the link, WIFI
  // to WIFI at a new one relogs. Crossing families relogs even at the same address, and so does
  // force. An unknown new type gives the default result, with no login wanted.
  const Case cases[] = {
      {"WIFI to WIFI, same address", kNetworkWifi, kNetworkWifi, false, false, kHeartbeat},
      {"WIFI to WIFI, new address", kNetworkWifi, kNetworkWifi, true, false, kRelog},
      {"LAN to WIFI, same address", kNetworkLan, kNetworkWifi, false, false, kHeartbeat},
      {"3G to WIFI", kNetwork3G, kNetworkWifi, false, false, kRelog},
      {"other to LAN", kNetworkOther, kNetworkLan, false, false, kRelog},
      {"none to WIFI", kNetworkNone, kNetworkWifi, false, false, kRelog},
      {"2G to 4G, same address", kNetwork2G, kNetwork4G, false, false, kHeartbeat},
      {"4G to 3G, new net id", kNetwork4G, kNetwork3G, true, false, kRelog},
      {"WIFI to 4G", kNetworkWifi, kNetwork4G, false, false, kRelog},
      {"other to other", kNetworkOther, kNetworkOther, false, false, kRelog},
      {"forced, same network", kNetworkWifi, kNetworkWifi, false, true, kRelog},
      {"unknown new type", kNetworkWifi, 9, false, false, NetworkChange{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecideNetworkChange(c.oldType, c.newType, c.addressChanged, c.force), c.expected);
  }
}

}  // namespace
