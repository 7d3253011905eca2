/*
 * Checks the login decision rules as two tables, one for the core's own relogin and one for the
 * other results. The builders below spell out the expected outcomes, and each row is compared with
 * the decision as a whole struct, so a step that is set without being expected fails as surely as
 * a missing one. The codes are written as plain numbers, which pins the values as well as the
 * branches.
 */
#include "servicecore/source/AuthStateRules.h"

#include <gtest/gtest.h>

namespace {

// Must equal kLoginModeFirst, since the rules compare the mode with that constant.
constexpr uint32_t kModeFirst = 1;
// Stands for the modes after the first login; the rules only ask whether the mode is 1.
constexpr uint32_t kModeAgain = 2;

// Outcome builders named after the rules' words.
AuthStateOutcome nothing() { return {}; }
// setAuthState is true for the application's login and false for the core's own relogin, the one
// difference between the two successes.
AuthStateOutcome loggedIn(bool setAuthState) {
  AuthStateOutcome o;
  o.setAuthState = setAuthState;
  o.loginState = kLoginStateLoggedIn;
  o.applyKeepAlive = true;
  return o;
}
// The token is cleared only for a kick-off; a stop after a login or connector failure leaves it.
AuthStateOutcome stopped(bool clearToken = false) {
  AuthStateOutcome o;
  o.stop = true;
  o.clearToken = clearToken;
  return o;
}
// Unlike keepRelogging, this leaves setAuthState and applyKeepAlive false, as a failed relogin of
// the core does not touch them.
AuthStateOutcome failedRelog(int64_t spacing, bool closeAll, bool tell) {
  AuthStateOutcome o;
  o.clearToken = true;
  o.loginState = kLoginStateFailed;
  o.closeAll = closeAll;
  o.relogSpacingMs = spacing;
  o.tellClient = tell;
  return o;
}
// No relogSpacingMs and no cleared token: the result for a reason that no other relogin rule
// claims, such as 171140.
AuthStateOutcome failedOnly() {
  AuthStateOutcome o;
  o.loginState = kLoginStateFailed;
  return o;
}
AuthStateOutcome preferred(bool setAuthState) {
  AuthStateOutcome o = loggedIn(setAuthState);
  o.preferredNextConnector = true;
  return o;
}
// The zero spacing has to be set explicitly, because an empty optional does not compare equal to
// one holding 0.
AuthStateOutcome switchConnector(bool setAuthState) {
  AuthStateOutcome o;
  o.clearToken = true;
  o.loginState = kLoginStateFailed;
  o.setAuthState = setAuthState;
  o.applyKeepAlive = true;
  o.priorityServerChoice = true;
  o.relogSpacingMs = 0;
  o.tellClient = false;
  return o;
}
// One flag drives both clearToken and closeAll, since the rule for later application logins sets
// them together.
AuthStateOutcome keepRelogging(bool connectorError) {
  AuthStateOutcome o;
  o.loginState = kLoginStateFailed;
  o.setAuthState = true;
  o.applyKeepAlive = true;
  o.clearToken = connectorError;
  o.closeAll = connectorError;
  o.relogSpacingMs = kReloginSpacingAfterFailureMs;
  return o;
}

// One row: the four inputs of the decision and the whole outcome expected; `what` names the row in
// a failure message.
struct Case {
  const char* what;
  bool ownRelogin;
  int reason;
  int authState;
  uint32_t mode;
  AuthStateOutcome expected;
};

// Several rows guard the order of the checks. 520005 and 520016 must be caught before the general
// login error rule that 520000 reaches, and 559999 stops on a first login but waits 3333 ms on a
// later one. The rows with auth states 1 to 3 pass the success code 200, to show that the auth
// state outweighs the reason.
TEST(AuthStateRules, AnswersOfTheCoresOwnRelogin) {
  const Case cases[] = {
      {"success", true, 200, 0, kModeAgain, loggedIn(false)},
      {"in progress", true, 100, 0, kModeAgain, nothing()},
      {"fatal login error 520005", true, 520005, 0, kModeAgain, stopped()},
      {"fatal login error 520023", true, 520023, 0, kModeAgain, stopped()},
      {"520016 relogs at once, untold", true, 520016, 0, kModeAgain, failedRelog(0, false, false)},
      {"529999 relogs at once, untold", true, 529999, 0, kModeAgain, failedRelog(0, false, false)},
      {"other login error waits 10 s", true, 520000, 0, kModeAgain,
       failedRelog(kReloginSpacingAfterFailureMs, false, true)},
      {"connector error on a first login", true, 550001, 0, kModeFirst, stopped()},
      {"559999 on a first login", true, 559999, 0, kModeFirst, stopped()},
      {"connector busy waits a third", true, 559999, 0, kModeAgain,
       failedRelog(kReloginSpacingAfterConnectorBusyMs, true, false)},
      {"connector error waits 10 s", true, 550001, 0, kModeAgain,
       failedRelog(kReloginSpacingAfterFailureMs, true, true)},
      {"cancelled by a login", true, 171141, 0, kModeAgain, nothing()},
      {"no connection", true, 171140, 0, kModeAgain, failedOnly()},
      {"kicked off", true, 200, 1, kModeAgain, stopped(/*clearToken=*/true)},
      {"preferred connector", true, 200, 2, kModeAgain, preferred(false)},
      {"switch connector", true, 200, 3, kModeAgain, switchConnector(false)},
      {"unknown auth state", true, 200, 9, kModeAgain, nothing()},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT line, so the trace is what tells them apart when one fails.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecideAuthState(c.ownRelogin, c.reason, c.authState, c.mode), c.expected);
  }
}

// 171139 is neither a login nor a connector error, so it separates the first login, which stops,
// from a later one, which goes on relogging with its token. The last row pairs a login error with
// auth state 7: under state 0 it would stop the core, here it changes nothing.
TEST(AuthStateRules, ApplicationLoginsKickOffsAndReportedFailures) {
  const Case cases[] = {
      {"success", false, 200, 0, kModeFirst, loggedIn(true)},
      {"login error", false, 520005, 0, kModeAgain, stopped()},
      {"in progress", false, 100, 0, kModeFirst, nothing()},
      {"any failure of a first login", false, 171139, 0, kModeFirst, stopped()},
      {"failure of a later login keeps relogging", false, 171139, 0, kModeAgain,
       keepRelogging(false)},
      {"connector error of a later login", false, 550002, 0, kModeAgain, keepRelogging(true)},
      {"kick-off push", false, 200, 1, kModeAgain, stopped(/*clearToken=*/true)},
      {"preferred connector", false, 200, 2, kModeAgain, preferred(true)},
      {"switch connector", false, 200, 3, kModeAgain, switchConnector(true)},
      {"unknown auth state", false, 520005, 7, kModeAgain, nothing()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecideAuthState(c.ownRelogin, c.reason, c.authState, c.mode), c.expected);
  }
}

}  // namespace
