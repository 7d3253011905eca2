#pragma once

#include <cstdint>
#include <optional>

// Login states of the core object.
inline constexpr int kLoginStateNone = 0;
inline constexpr int kLoginStateRunning = 1;  // a login or relogin is on its way
inline constexpr int kLoginStateLoggedIn = 2;
inline constexpr int kLoginStateFailed = 3;  // a relogin is due

// Auth states of a login answer.
inline constexpr int kAuthStateNormal = 0;
inline constexpr int kAuthStateKickedOff = 1;
inline constexpr int kAuthStatePreferConnector = 2;
inline constexpr int kAuthStateSwitchConnector = 3;

// The first login of the application (one at a time); the login answer makes it 2.
inline constexpr uint32_t kLoginModeFirst = 1;

// The minimum spacing of relogins after failures that must not be retried at once; the next
// attempt comes from a trigger that asks for no spacing (a connect error, a good heartbeat round
// while failed, a network change). The value is the relogin heartbeat interval's, which is counted
// in milliseconds: 10 s, not 10000 s, which would leave a failed engine offline for hours.
inline constexpr int64_t kReloginSpacingAfterFailureMs = 10000;
inline constexpr int64_t kReloginSpacingAfterConnectorBusyMs = kReloginSpacingAfterFailureMs / 3;

// What the core does with one login result before (or instead of) telling the client library,
// in the order the core applies the steps.
struct AuthStateOutcome {
  bool tellClient = true;
  bool clearToken = false;              // forget the short relogin token
  bool setAuthState = false;            // an application login holds
  std::optional<int> loginState;        // the new login state
  bool applyKeepAlive = false;          // the heartbeat interval of the network type
  bool closeAll = false;                // close every connection of the transport
  bool stop = false;                    // clear the auth state and pause the network
  bool preferredNextConnector = false;  // the priority-2 connector becomes the next address
  bool priorityServerChoice = false;    // choose the connector by priority
  std::optional<int64_t> relogSpacingMs;

  bool operator==(const AuthStateOutcome&) const = default;
};

// The auth-state rules. `ownRelogin`: the result answers the core's own relogin; otherwise it
// answers the application's login, or is a kick-off push or a failure the service manager
// reported. `loginMode` is the saved login's mode.
AuthStateOutcome DecideAuthState(bool ownRelogin, int reason, int authState, uint32_t loginMode);
