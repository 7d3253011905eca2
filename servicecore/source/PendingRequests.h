#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// One request sent and awaiting its answer.
struct _EcTimeOutCheckInfo {
  uint32_t type = 0;     // the request's message type
  uint32_t state = 0;    // kPendingStateWaiting, or kPendingStateTimedOut once answered so
  int64_t sendTime = 0;  // monotonic seconds, when the transport took it
  std::string callid;    // type 127 only: the call id, at most kPendingCallIdMax characters
};

inline constexpr uint32_t kPendingStateWaiting = 0;
inline constexpr uint32_t kPendingStateTimedOut = 4;
inline constexpr size_t kPendingCallIdMax = 64;
// An answer must come within this many seconds of the send.
inline constexpr int64_t kResponseTimeoutSeconds = 60;
// The response thread's wait while nothing is pending.
inline constexpr uint32_t kResponseWaitIdleSeconds = 86400;

struct PendingRequest {
  uint32_t clientNo = 0;
  _EcTimeOutCheckInfo info;
};

// The service manager's pending-request map, keyed by client number and walked in ascending
// order. Each operation holds the map's lock for its whole run and calls nothing outside; the
// operations that end requests hand the ended entries back for the caller to report. Any thread.
class PendingRequests {
 public:
  // Stores the entry, replacing one under the same number. 0.
  int AddTimeOutCheck(uint32_t clientNo, _EcTimeOutCheckInfo info);
  // Removes the entry if there is one. 0.
  int DelTimeOutCheck(uint32_t clientNo);
  // 0 with the entry's type, or 171135 when the number has no entry.
  int GetTimeOutCheckType(uint32_t clientNo, uint32_t* type) const;
  // The number of entries; `count` receives how many of them have `type`.
  int CountTimeOutCheckByType(uint32_t type, int* count) const;
  // Removes every entry and returns them in ascending client-number order.
  std::vector<PendingRequest> CancelPendingRequests();
  // Removes the entries of `type` that wait for their answer, except `keep` (0: none); their
  // client numbers, ascending.
  std::vector<uint32_t> TakeWaitingOfType(uint32_t type, uint32_t keep = 0);
  // How long the response thread may sleep at `now` so that it wakes in time for the next
  // time-out: kResponseWaitIdleSeconds with nothing pending, otherwise one second past the
  // earliest entry's limit, at least 1.
  uint32_t ResponseWaitSeconds(int64_t now) const;
  // The entries whose answer is overdue at `now` (more than kResponseTimeoutSeconds since the
  // send) and not yet answered by time-out, ascending. A call-signalling entry (type 127) is
  // removed; any other stays, marked kPendingStateTimedOut, until its time-out answer passes the
  // response thread.
  std::vector<PendingRequest> TimeOutCheck(int64_t now);

  size_t size() const;

 private:
  mutable std::mutex pendingLock_;
  std::map<uint32_t, _EcTimeOutCheckInfo> pending_;  // Guarded by pendingLock_.
};
