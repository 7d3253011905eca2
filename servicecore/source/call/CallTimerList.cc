/*
 * Keeps the running timers in one vector sorted by falling expiry, so the earliest sits at the
 * back and is popped without moving the others. No thread or callback runs here: a timer fires
 * only when a caller polls GetTimerMessage, which hands out at most one per call. The lock covers
 * the vector and the id counter, and is released before the logging.
 */
#include "servicecore/source/call/CallTimerList.h"

#include <algorithm>

#include "servicecore/source/CoreClock.h"
#include "servicecore/source/CoreLog.h"

uint64_t CallTimerList::StartTimer(const std::string& callid, int32_t durationMilliseconds) {
  const int64_t now = clock_.monotonicMilliseconds();
  Entry entry{0, callid, now + durationMilliseconds};
  {
    std::lock_guard<std::mutex> hold(lock_);
    entry.id = ++lastId_;
    timers_.push_back(entry);
    // Equal expiries keep their insertion order, so the newest lies nearest the back and fires
    // first: A then B, both due at 500, come out as B, A.
    std::stable_sort(timers_.begin(), timers_.end(),
                     [](const Entry& a, const Entry& b) { return a.expiry > b.expiry; });
  }
  SERPHONE_LOG("<%-64s>StartTimer:timerID=%d,time=%ld,curTime=%ld\n", callid.c_str(),
               static_cast<int>(entry.id), static_cast<long>(entry.expiry), static_cast<long>(now));
  return entry.id;
}

void CallTimerList::StopTimer(uint64_t id) {
  std::string callid;
  bool found = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->id != id) {
        ++it;
        continue;
      }
      callid = it->callid;
      found = true;
      it = timers_.erase(it);
    }
  }
  if (found) {
    SERPHONE_LOG("<%-64s>StopTimer:timerID=%d\n", callid.c_str(), static_cast<int>(id));
  } else {
    SERPHONE_LOG("<%-64s>StopTimer no finded, timerID=%d\n", "", static_cast<int>(id));
  }
}

int CallTimerList::GetTimerMessage(std::string* callid, bool* exist) {
  const int64_t now = clock_.monotonicMilliseconds();
  Entry due;
  {
    std::lock_guard<std::mutex> hold(lock_);
    *exist = !timers_.empty();
    // A timer due at 1000 stays in the list at 1000 and comes out from 1001 on.
    if (!timers_.empty() && timers_.back().expiry < now) {
      due = timers_.back();
      timers_.pop_back();
    }
  }
  if (!*exist) {
    SERPHONE_LOG("GetTimerMessage empty\n");
    return 1;
  }
  // Ids start at 1, so 0 means `due` was never filled: timers run, but none has expired.
  if (due.id == 0) {
    SERPHONE_LOG("GetTimerMessage failed\n");
    return 1;
  }
  *callid = due.callid;
  SERPHONE_LOG("<%-64s>GetTimerMessage success:time=%ld,curTime=%ld\n", due.callid.c_str(),
               static_cast<long>(due.expiry), static_cast<long>(now));
  return 0;
}

std::optional<int64_t> CallTimerList::nextExpiry() {
  std::lock_guard<std::mutex> hold(lock_);
  if (timers_.empty()) return std::nullopt;
  return timers_.back().expiry;
}

std::vector<CallTimerList::Entry> CallTimerList::entriesForTest() {
  std::lock_guard<std::mutex> hold(lock_);
  return timers_;
}
