/*
 * Tracks sent requests in one map under one lock, from the moment they are added until they are
 * deleted, taken, cancelled or timed out. ResponseWaitSeconds gives the sleep after which
 * TimeOutCheck, fed from the same clock, finds the oldest entry overdue. A timed-out entry that
 * stays is marked so that later checks pass over it, yet it still counts in lookups, sizes and
 * cancellation.
 */
#include "servicecore/source/PendingRequests.h"

#include <algorithm>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"

int PendingRequests::AddTimeOutCheck(uint32_t clientNo, _EcTimeOutCheckInfo info) {
  // Cut before the lock is taken: an id of 80 characters keeps its first 64, one of 64 is left
  // alone.
  if (info.callid.size() > kPendingCallIdMax) info.callid.resize(kPendingCallIdMax);
  std::lock_guard<std::mutex> hold(pendingLock_);
  pending_.insert_or_assign(clientNo, std::move(info));
  return 0;
}

int PendingRequests::DelTimeOutCheck(uint32_t clientNo) {
  std::lock_guard<std::mutex> hold(pendingLock_);
  pending_.erase(clientNo);
  return 0;
}

int PendingRequests::GetTimeOutCheckType(uint32_t clientNo, uint32_t* type) const {
  std::lock_guard<std::mutex> hold(pendingLock_);
  auto it = pending_.find(clientNo);
  if (it == pending_.end()) return kErrServiceManageNoPending;
  if (type) *type = it->second.type;
  return 0;
}

int PendingRequests::CountTimeOutCheckByType(uint32_t type, int* count) const {
  std::lock_guard<std::mutex> hold(pendingLock_);
  if (count) {
    *count = static_cast<int>(std::count_if(
        pending_.begin(), pending_.end(), [type](const auto& e) { return e.second.type == type; }));
  }
  // The size of the whole map, marked entries included, whatever type was asked for.
  return static_cast<int>(pending_.size());
}

std::vector<uint32_t> PendingRequests::TakeWaitingOfType(uint32_t type, uint32_t keep) {
  std::lock_guard<std::mutex> hold(pendingLock_);
  std::vector<uint32_t> taken;
  for (auto it = pending_.begin(); it != pending_.end();) {
    // Marked entries stay, since TimeOutCheck has already handed them back once.
    if (it->second.type == type && it->second.state != kPendingStateTimedOut &&
        (keep == 0 || it->first != keep)) {
      taken.push_back(it->first);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

std::vector<PendingRequest> PendingRequests::CancelPendingRequests() {
  std::vector<PendingRequest> cancelled;
  std::lock_guard<std::mutex> hold(pendingLock_);
  cancelled.reserve(pending_.size());
  for (auto& [clientNo, info] : pending_) cancelled.push_back({clientNo, std::move(info)});
  pending_.clear();
  return cancelled;
}

uint32_t PendingRequests::ResponseWaitSeconds(int64_t now) const {
  std::lock_guard<std::mutex> hold(pendingLock_);
  if (pending_.empty()) return kResponseWaitIdleSeconds;
  // Starting from `now` treats a later send time as `now`, so the wait is at most 61. Sent at 1000
  // and asked at 1020, it is 60 + 1000 - 1020 + 1 = 41.
  int64_t earliest = now;
  for (const auto& entry : pending_) earliest = std::min(earliest, entry.second.sendTime);
  const int64_t wait = kResponseTimeoutSeconds + earliest - now + 1;
  if (wait < 1) return 1;
  return static_cast<uint32_t>(std::min<int64_t>(wait, kResponseWaitIdleSeconds));
}

std::vector<PendingRequest> PendingRequests::TimeOutCheck(int64_t now) {
  std::vector<PendingRequest> expired;
  std::lock_guard<std::mutex> hold(pendingLock_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    _EcTimeOutCheckInfo& info = it->second;
    const bool overdue =
        info.state < kPendingStateTimedOut && now - info.sendTime > kResponseTimeoutSeconds;
    if (!overdue) {
      ++it;
      continue;
    }
    if (info.type == kMsgTypeCallEventData) {
      // This entry leaves the map, so its contents can be moved out; the one below stays and has
      // to be copied.
      expired.push_back({it->first, std::move(info)});
      it = pending_.erase(it);
      continue;
    }
    info.state = kPendingStateTimedOut;
    expired.push_back({it->first, info});
    ++it;
  }
  return expired;
}

size_t PendingRequests::size() const {
  std::lock_guard<std::mutex> hold(pendingLock_);
  return pending_.size();
}
