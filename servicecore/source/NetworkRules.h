#pragma once

#include <optional>

// Network types as the application reports them.
inline constexpr int kNetworkNone = 0;
inline constexpr int kNetworkWifi = 1;
inline constexpr int kNetwork4G = 2;
inline constexpr int kNetwork3G = 3;
inline constexpr int kNetwork2G = 4;
inline constexpr int kNetworkLan = 5;
inline constexpr int kNetworkOther = 6;
inline constexpr int kNetworkTypes = 7;

// The heartbeat interval of a network type in milliseconds; none outside 0-6.
std::optional<int> KeepAliveIntervalFor(int networkType);
// The connect time-out of a network type in milliseconds; none for NONE (the current one stays)
// and outside 1-6.
std::optional<int> ConnectTimeOutFor(int networkType);

// The heartbeat interval while a relogin runs.
inline constexpr int kReloginKeepAliveIntervalMs = 10000;

// What a change of network type asks of the link.
enum class NetworkChangeAction {
  kNothing,
  kRelog,      // reconnect and log in again
  kHeartbeat,  // the same kind of network at the same address: test the link now
};

struct NetworkChange {
  bool wantLogin = false;  // the engine becomes wanted logged in
  NetworkChangeAction action = NetworkChangeAction::kNothing;

  bool operator==(const NetworkChange&) const = default;
};

// From `oldType` to `newType` (already 6 in place of 0); `addressChanged`: the IP or the net id
// differs from before; `force`: the application asks for a reconnection.
NetworkChange DecideNetworkChange(int oldType, int newType, bool addressChanged, bool force);
