/*
 * Exercises PendingRequests with clock values passed in as arguments, so no test sleeps or reads a
 * real clock. Times are offsets from one base second, which keeps the 60-second limit visible at
 * each call. Together the tests cover the exact edge of the limit, which entries stay or leave at
 * a time-out, the computed wait, the order of cancellation and counting by type.
 */
#include "servicecore/source/PendingRequests.h"

#include <gtest/gtest.h>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"

namespace {

constexpr int64_t kSent = 1700000000;

_EcTimeOutCheckInfo pendingOf(uint32_t type, int64_t sendTime, std::string callid = "") {
  _EcTimeOutCheckInfo info;
  info.type = type;
  info.sendTime = sendTime;
  info.callid = std::move(callid);
  return info;
}

TEST(PendingRequests, AnswersTimeOutOnceWhenMoreThanSixtySecondsPassed) {
  PendingRequests pending;
  pending.AddTimeOutCheck(7, pendingOf(kMsgTypeQueryPersonInfo, kSent));

  // At exactly 60 seconds the entry is not overdue, because the comparison is strictly greater;
  // one second more makes it so.
  EXPECT_TRUE(pending.TimeOutCheck(kSent + kResponseTimeoutSeconds).empty());
  const std::vector<PendingRequest> expired =
      pending.TimeOutCheck(kSent + kResponseTimeoutSeconds + 1);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].clientNo, 7u);
  EXPECT_EQ(expired[0].info.type, kMsgTypeQueryPersonInfo);

  // The entry waits for its time-out answer to pass, and is not answered again meanwhile.
  EXPECT_TRUE(pending.TimeOutCheck(kSent + 500).empty());
  uint32_t type = 0;
  EXPECT_EQ(pending.GetTimeOutCheckType(7, &type), 0);
  EXPECT_EQ(type, kMsgTypeQueryPersonInfo);
}

TEST(PendingRequests, CallSignallingRequestLeavesAtItsTimeOutWithItsCallId) {
  PendingRequests pending;
  const std::string longCallId(80, 'c');
  pending.AddTimeOutCheck(3, pendingOf(kMsgTypeCallEventData, kSent, longCallId));

  const std::vector<PendingRequest> expired = pending.TimeOutCheck(kSent + 61);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].info.callid, longCallId.substr(0, kPendingCallIdMax));
  // A null type pointer asks only whether the entry exists.
  EXPECT_EQ(pending.GetTimeOutCheckType(3, nullptr), kErrServiceManageNoPending);
}

TEST(PendingRequests, ResponseWaitEndsOneSecondAfterTheEarliestLimit) {
  PendingRequests pending;
  EXPECT_EQ(pending.ResponseWaitSeconds(kSent), kResponseWaitIdleSeconds);

  pending.AddTimeOutCheck(1, pendingOf(kMsgTypeSendMsg, kSent + 10));
  pending.AddTimeOutCheck(2, pendingOf(kMsgTypeSendMsg, kSent));
  // Entry 2 has the earliest limit although it was added last: 60 - 20 + 1 = 41, where entry 1
  // alone would give 51.
  EXPECT_EQ(pending.ResponseWaitSeconds(kSent + 20), 41u);
  // 60 - 61 + 1 is 0, which is raised to the floor of 1.
  EXPECT_EQ(pending.ResponseWaitSeconds(kSent + 61), 1u);
  EXPECT_EQ(pending.ResponseWaitSeconds(kSent + 500), 1u);
}

TEST(PendingRequests, CancelHandsBackEveryEntryInClientNumberOrder) {
  PendingRequests pending;
  pending.AddTimeOutCheck(9, pendingOf(kMsgTypeSendMsg, kSent));
  pending.AddTimeOutCheck(2, pendingOf(kMsgTypeCallEventData, kSent, "call-2"));
  pending.AddTimeOutCheck(5, pendingOf(kMsgTypeSyncMsg, kSent));
  // An entry already answered by time-out is cancelled all the same.
  pending.TimeOutCheck(kSent + 61);
  // The time-out removed entry 2 and marked 5 and 9. Adding 5 again replaces its marked entry, so
  // two are left to cancel.
  pending.AddTimeOutCheck(5, pendingOf(kMsgTypeSyncMsg, kSent + 61));

  const std::vector<PendingRequest> cancelled = pending.CancelPendingRequests();
  ASSERT_EQ(cancelled.size(), 2u);
  EXPECT_EQ(cancelled[0].clientNo, 5u);
  EXPECT_EQ(cancelled[1].clientNo, 9u);
  EXPECT_EQ(pending.size(), 0u);
}

TEST(PendingRequests, CountsEntriesByType) {
  PendingRequests pending;
  pending.AddTimeOutCheck(1, pendingOf(kMsgTypeUserAuth, kSent));
  pending.AddTimeOutCheck(2, pendingOf(kMsgTypeSendMsg, kSent));
  pending.AddTimeOutCheck(3, pendingOf(kMsgTypeSendMsg, kSent));
  // Starts at a value that no count can have, so a result left unwritten would show.
  int logins = -1;
  EXPECT_EQ(pending.CountTimeOutCheckByType(kMsgTypeUserAuth, &logins), 3);
  EXPECT_EQ(logins, 1);
  pending.DelTimeOutCheck(1);
  EXPECT_EQ(pending.CountTimeOutCheckByType(kMsgTypeUserAuth, &logins), 2);
  EXPECT_EQ(logins, 0);
}

}  // namespace
