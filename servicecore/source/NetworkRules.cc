/*
 * Holds the timing tables per network type and decides what a change of network asks of the link.
 * The lookups check the range and then index a table by type; DecideNetworkChange sorts both types
 * into the families fixed and mobile and compares them. Nothing here keeps state, so acting on the
 * result is up to the caller.
 */
#include "servicecore/source/NetworkRules.h"

#include <array>

namespace {

// Indexed by the network type, so the rows must keep the order of the kNetwork constants.
constexpr std::array<int, kNetworkTypes> kKeepAliveIntervalMs = {
    86400000,  // NONE
    180000,    // WIFI
    60000,     // 4G
    60000,     // 3G
    45000,     // 2G
    180000,    // LAN
    45000,     // other
};

// The first entry only keeps the indexes aligned, as ConnectTimeOutFor refuses type 0 before the
// lookup.
constexpr std::array<int, kNetworkTypes> kConnectTimeOutMs = {
    0,      // NONE: the current time-out stays
    5000,   // WIFI
    3000,   // 4G
    10000,  // 3G
    20000,  // 2G
    1000,   // LAN
    10000,  // other
};

bool isFixed(int type) { return type == kNetworkWifi || type == kNetworkLan; }
bool isMobile(int type) { return type == kNetwork4G || type == kNetwork3G || type == kNetwork2G; }

// Between two networks of one family the link may still stand; a new address breaks it.
NetworkChangeAction withinFamily(bool addressChanged) {
  return addressChanged ? NetworkChangeAction::kRelog : NetworkChangeAction::kHeartbeat;
}

}  // namespace

std::optional<int> KeepAliveIntervalFor(int networkType) {
  // Must precede the cast, which would turn a negative type into a huge index.
  if (networkType < kNetworkNone || networkType > kNetworkOther) return std::nullopt;
  return kKeepAliveIntervalMs[static_cast<size_t>(networkType)];
}

std::optional<int> ConnectTimeOutFor(int networkType) {
  if (networkType < kNetworkWifi || networkType > kNetworkOther) return std::nullopt;
  return kConnectTimeOutMs[static_cast<size_t>(networkType)];
}

NetworkChange DecideNetworkChange(int oldType, int newType, bool addressChanged, bool force) {
  // Comes first, so a forced reconnection ignores the types, even unknown ones.
  if (force) return {true, NetworkChangeAction::kRelog};
  // Type 0 counts as known, so going from NONE to WIFI relogs; from an old type outside 0-6, such
  // as -1, login is wanted but no action is asked.
  const bool oldKnown = oldType >= kNetworkNone && oldType <= kNetworkOther;
  if (isFixed(newType)) {
    if (isFixed(oldType)) return {true, withinFamily(addressChanged)};
    return {true, oldKnown ? NetworkChangeAction::kRelog : NetworkChangeAction::kNothing};
  }
  if (isMobile(newType)) {
    if (isMobile(oldType)) return {true, withinFamily(addressChanged)};
    return {true, oldKnown ? NetworkChangeAction::kRelog : NetworkChangeAction::kNothing};
  }
  // Type 6 belongs to no family, so even 6 to 6 at the same address relogs.
  if (newType == kNetworkOther) return {true, NetworkChangeAction::kRelog};
  return {};
}
