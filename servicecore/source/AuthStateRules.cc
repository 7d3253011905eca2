/*
 * Turns one login result into a list of steps for the core, without doing any of them or keeping
 * state. The auth state is looked at first; the reason code and the login mode count only when
 * that state is normal. In that case separate rules apply to the core's own relogin and to the
 * other results. The order of the checks is part of the rules, because the code classes overlap.
 */
#include "servicecore/source/AuthStateRules.h"

#include <algorithm>
#include <iterator>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ServerCodes.h"

namespace {

// Login failures of the own relogin after which the core gives up until the application acts.
constexpr int kReloginFatalReasons[] = {520001, 520002, 520003, 520004, 520005, 520006, 520007,
                                        520008, 520009, 520010, 520018, 520019, 520021, 520023};
// Login failures of the own relogin that are retried at once, untold.
constexpr int kReloginRetryNowReasons[] = {520016, 529999};
// Also counts as a connector error, so it needs its own check ahead of the general connector
// branch.
constexpr int kConnectorBusy = 559999;

bool contains(const int* first, const int* last, int reason) {
  return std::find(first, last, reason) != last;
}

AuthStateOutcome stop() {
  AuthStateOutcome outcome;
  outcome.stop = true;
  return outcome;
}

// The failures that drop the token and relogin after `spacing` milliseconds; 0 is a set value
// meaning at once, unlike an empty relogSpacingMs.
AuthStateOutcome failed(int64_t spacing, bool closeAll, bool tellClient) {
  AuthStateOutcome outcome;
  outcome.clearToken = true;
  outcome.loginState = kLoginStateFailed;
  outcome.closeAll = closeAll;
  outcome.relogSpacingMs = spacing;
  outcome.tellClient = tellClient;
  return outcome;
}

AuthStateOutcome ownReloginNormal(int reason, uint32_t loginMode) {
  AuthStateOutcome outcome;
  const bool firstLogin = loginMode == kLoginModeFirst;
  if (reason == kServerCodeSuccess) {
    outcome.loginState = kLoginStateLoggedIn;
    // In progress and cancelled have empty branches: the client is told and nothing else changes.
    // Without them both codes would fall to the last branch and mark the login failed.
    outcome.applyKeepAlive = true;
  } else if (reason == kServerCodeInProgress) {
  } else if (contains(std::begin(kReloginFatalReasons), std::end(kReloginFatalReasons), reason)) {
    // The listed codes must be tried before IsLoginError, which would accept 520005 too and
    // schedule a relogin instead of stopping.
    outcome = stop();
  } else if (contains(std::begin(kReloginRetryNowReasons), std::end(kReloginRetryNowReasons),
                      reason)) {
    outcome = failed(0, /*closeAll=*/false, /*tellClient=*/false);
  } else if (IsLoginError(reason)) {
    outcome = failed(kReloginSpacingAfterFailureMs, /*closeAll=*/false, /*tellClient=*/true);
  } else if (IsConnectorError(reason) && firstLogin) {
    // Comes before the busy check, so 559999 on a first login stops the core, while on a later one
    // it waits 10000 / 3 = 3333 ms.
    outcome = stop();
  } else if (reason == kConnectorBusy) {
    outcome = failed(kReloginSpacingAfterConnectorBusyMs, /*closeAll=*/true, /*tellClient=*/false);
  } else if (IsConnectorError(reason)) {
    outcome = failed(kReloginSpacingAfterFailureMs, /*closeAll=*/true, /*tellClient=*/true);
  } else if (reason == kErrServiceManageLoginCancelled) {
  } else {
    // Marks the state failed but keeps the token and sets no spacing.
    outcome.loginState = kLoginStateFailed;
  }
  return outcome;
}

AuthStateOutcome otherLoginNormal(int reason, uint32_t loginMode) {
  AuthStateOutcome outcome;
  if (reason == kServerCodeSuccess) {
    outcome.setAuthState = true;
    outcome.applyKeepAlive = true;
    outcome.loginState = kLoginStateLoggedIn;
  } else if (IsLoginError(reason)) {
    outcome = stop();
  } else if (reason == kServerCodeInProgress) {
  } else if (loginMode == kLoginModeFirst) {
    outcome = stop();
  } else {
    // A later application login that fails still holds: the auth state is set and the core goes on
    // with relogins of its own. Only a connector error also costs the token and the connections.
    outcome.loginState = kLoginStateFailed;
    outcome.setAuthState = true;
    outcome.applyKeepAlive = true;
    if (IsConnectorError(reason)) {
      outcome.clearToken = true;
      outcome.closeAll = true;
    }
    outcome.relogSpacingMs = kReloginSpacingAfterFailureMs;
  }
  return outcome;
}

}  // namespace

AuthStateOutcome DecideAuthState(bool ownRelogin, int reason, int authState, uint32_t loginMode) {
  AuthStateOutcome outcome;
  switch (authState) {
    case kAuthStateNormal:
      return ownRelogin ? ownReloginNormal(reason, loginMode) : otherLoginNormal(reason, loginMode);
    // The reason is ignored here, so a kick-off that carries the success code 200 still stops the
    // core.
    case kAuthStateKickedOff:
      outcome = stop();
      outcome.clearToken = true;
      return outcome;
    case kAuthStatePreferConnector:
      // Only a result that is not the core's own relogin establishes the application login; a
      // relogin leaves that setting alone.
      outcome.setAuthState = !ownRelogin;
      outcome.applyKeepAlive = true;
      outcome.loginState = kLoginStateLoggedIn;
      outcome.preferredNextConnector = true;
      return outcome;
    case kAuthStateSwitchConnector:
      outcome.clearToken = true;
      outcome.loginState = kLoginStateFailed;
      outcome.setAuthState = !ownRelogin;
      outcome.applyKeepAlive = true;
      outcome.priorityServerChoice = true;
      outcome.relogSpacingMs = 0;
      outcome.tellClient = false;
      return outcome;
    // An unknown auth state gives the default outcome: the client is told and the core changes
    // nothing.
    default:
      return outcome;
  }
}
