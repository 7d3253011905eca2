/*
 * Keeps known server addresses in one sorted map and hands them out by key order, by lot, or by
 * preference with a tried mark. The select methods copy host and port out, so callers hold no
 * reference into the map. Random and composite choice both go through drawLocked, which needs the
 * lock already held. The lock is not recursive, so a method holding it must not call a public one,
 * and a supplied draw, which runs under it, must not call the pool. Composite choice sets the
 * marks that the select-state methods read and clear.
 */
#include "servicecore/source/ServerAddressPool.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <random>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/serphone_log.h"

namespace {

// Log lines made under the pool's lock and written after it is released.
class DeferredLog {
 public:
  // Formats at once, because the arguments may point into state that can change after the lock is
  // gone. Text beyond 255 bytes is cut. The implicit this counts as argument 1, hence 2 and 3 in
  // the attribute.
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lines_.emplace_back(text);
  }
  // The pool's methods declare the log before the lock guard. Locals are destroyed in reverse
  // order, so the guard unlocks first and this runs after it; swapping the two declarations would
  // write the log under the lock.
  ~DeferredLog() {
    for (const std::string& line : lines_)
      serphone_log_print(__FILE__, __LINE__, "%s", line.c_str());
  }

 private:
  std::vector<std::string> lines_;
};

// std::function copies its target, so the generator sits behind a shared_ptr: copies of the draw
// advance one sequence instead of each repeating it.
ServerAddressPool::RandomDraw privateDraw() {
  auto generator = std::make_shared<std::mt19937>(std::random_device{}());
  return [generator](int n) {
    // Both bounds are included. n must be at least 1, which drawLocked ensures by returning before
    // the draw when nothing matches.
    std::uniform_int_distribution<int> position(1, n);
    return position(*generator);
  };
}

}  // namespace

ServerAddressPool::ServerAddressPool(RandomDraw draw)
    : draw_(draw ? std::move(draw) : privateDraw()) {}

int ServerAddressPool::ProxyAddrMapClear() {
  std::lock_guard<std::mutex> hold(poolLock_);
  m_ServiceCoreProxyAddrMap.clear();
  return 0;
}

int ServerAddressPool::ProxyAddrMapInsert(const std::string& key, _service_core_proxyAddr entry) {
  if (entry.host.size() > kServerHostMax) entry.host.resize(kServerHostMax);
  std::lock_guard<std::mutex> hold(poolLock_);
  // The whole value is assigned, so a replaced entry also loses its old mark, priority and
  // version.
  m_ServiceCoreProxyAddrMap.insert_or_assign(key, std::move(entry));
  return 0;
}

// Assumes that all are selected and looks for one that is not, so the walk can stop early. metType
// tells "all selected" from "none of this type", which would otherwise both leave the flag at 1.
int ServerAddressPool::ProxyAddrMapGetSelectStat(int type, int* flag) {
  DeferredLog log;
  std::lock_guard<std::mutex> hold(poolLock_);
  int allSelected = 1;
  int result = 0;
  if (m_ServiceCoreProxyAddrMap.empty()) {
    log.add("ProxyAddrMapGetSelectStat,m_ServiceCoreProxyAddrMap.size()<=0");
    allSelected = 0;
    result = kErrServerAddrPoolEmpty;
  } else {
    bool metType = false;
    for (const auto& [key, entry] : m_ServiceCoreProxyAddrMap) {
      if (entry.type != type) continue;
      metType = true;
      if (entry.selected == 0) {
        allSelected = 0;
        break;
      }
    }
    if (!metType) {
      log.add("ProxyAddrMapGetSelectStat,typenum=%d,type=%d", 0, type);
      allSelected = 0;
      result = kErrServerAddrPoolEmpty;
    }
  }
  // Reached on the error paths too, so a flag that is passed in is written on every call.
  if (flag) *flag = allSelected;
  return result;
}

int ServerAddressPool::ProxyAddrMapSetSelect(int type) {
  DeferredLog log;
  std::lock_guard<std::mutex> hold(poolLock_);
  if (m_ServiceCoreProxyAddrMap.empty()) {
    log.add("ProxyAddrMapSetSelect,m_ServiceCoreProxyAddrMap.size()<=0");
    return kErrServerAddrPoolEmpty;
  }
  // A type without entries changes nothing and still gives 0; only an empty pool is an error.
  for (auto& [key, entry] : m_ServiceCoreProxyAddrMap) {
    if (type == kServerTypeAll || entry.type == type) entry.selected = 0;
  }
  return 0;
}

int ServerAddressPool::ProxyAddrMapSetPriority(int type) {
  DeferredLog log;
  std::lock_guard<std::mutex> hold(poolLock_);
  if (m_ServiceCoreProxyAddrMap.empty()) {
    log.add("ProxyAddrMapSetPriority,m_ServiceCoreProxyAddrMap.size()<=0");
    return kErrServerAddrPoolEmpty;
  }
  for (auto& [key, entry] : m_ServiceCoreProxyAddrMap) {
    if (entry.type != type) continue;
    const bool preferredOnce =
        entry.priority == kServerPriorityPreferred || entry.priority == kServerPriorityFormer;
    entry.priority = preferredOnce ? kServerPriorityFormer : 0;
  }
  return 0;
}

int ServerAddressPool::ProxyAddrMapEraseByVersion(uint32_t version) {
  DeferredLog log;
  std::lock_guard<std::mutex> hold(poolLock_);
  if (m_ServiceCoreProxyAddrMap.empty()) {
    log.add("ProxyAddrMapEraseByVersion,m_ServiceCoreProxyAddrMap.size()<=0");
    return kErrServerAddrPoolEmpty;
  }
  // No match still gives 0. Version 0 takes out the entries whose version was left at its default.
  std::erase_if(m_ServiceCoreProxyAddrMap,
                [version](const auto& item) { return item.second.version == version; });
  return 0;
}

int ServerAddressPool::ProxyAddrMapPrioritySelect(std::string* host, int* port, int type) {
  DeferredLog log;
  std::lock_guard<std::mutex> hold(poolLock_);
  if (m_ServiceCoreProxyAddrMap.empty()) {
    log.add("ProxyAddrMapPrioritySelect,m_ServiceCoreProxyAddrMap.size()<=0");
    return kErrServerAddrPoolEmpty;
  }
  // Draws nothing and sets no mark, so repeated calls give the same address until the pool
  // changes.
  for (const auto& [key, entry] : m_ServiceCoreProxyAddrMap) {
    if (entry.type != type || entry.priority != kServerPriorityPreferred) continue;
    if (host) *host = entry.host;
    if (port) *port = entry.port;
    return 0;
  }
  log.add("ProxyAddrMapPrioritySelect,not find,type=%d", type);
  return kErrServerAddrPoolEmpty;
}

// Counts the accepted entries, draws a position, then walks again to reach it. The caller must
// hold poolLock_ until it is done with the iterator; this also keeps both walks over the same
// entries. With A, B and C in the pool and only A and C accepted, count is 2 and a draw of 2 gives
// C.
ServerAddressPool::Map::iterator ServerAddressPool::drawLocked(const Accept& accept, int* drawn,
                                                               int* count) {
  *count = 0;
  for (const auto& item : m_ServiceCoreProxyAddrMap) {
    if (accept(item.second)) ++*count;
  }
  *drawn = 0;
  if (*count == 0) return m_ServiceCoreProxyAddrMap.end();
  *drawn = draw_(*count);
  int seen = 0;
  for (auto it = m_ServiceCoreProxyAddrMap.begin(); it != m_ServiceCoreProxyAddrMap.end(); ++it) {
    // The && skips the increment for rejected entries, so seen counts accepted ones alone.
    if (accept(it->second) && ++seen == *drawn) return it;
  }
  return m_ServiceCoreProxyAddrMap.end();  // a draw outside 1..count
}

int ServerAddressPool::ProxyAddrMapRandomSelect(std::string* host, int* port, int type) {
  DeferredLog log;
  std::lock_guard<std::mutex> hold(poolLock_);
  if (m_ServiceCoreProxyAddrMap.empty()) {
    log.add("ProxyAddrMapRandomSelect,m_ServiceCoreProxyAddrMap.size()<=0");
    return kErrServerAddrPoolEmpty;
  }
  int drawn = 0;
  int count = 0;
  auto it = drawLocked([type](const _service_core_proxyAddr& e) { return e.type == type; }, &drawn,
                       &count);
  if (count == 0) {
    log.add("ProxyAddrMapRandomSelect,typenum=%d,type=%d", 0, type);
    return kErrServerAddrPoolEmpty;
  }
  log.add("ProxyAddrMapRandomSelect,randnum=%d,typenum=%d,type=%d", drawn, count, type);
  // count is above 0 here, so end() means that the draw gave a position outside 1..count.
  if (it == m_ServiceCoreProxyAddrMap.end()) return kErrServerAddrPoolEmpty;
  if (host) *host = it->second.host;
  if (port) *port = it->second.port;
  return 0;
}

// Tries the rules in order and uses the first that accepts an entry. Marks from earlier calls
// narrow the first two rules, so a run of calls uses up the preferred addresses, then the ordinary
// ones, and then repeats at random over the type until ProxyAddrMapSetSelect clears the marks.
int ServerAddressPool::ProxyAddrMapCompositeSelect(std::string* host, int* port, int type) {
  DeferredLog log;
  std::lock_guard<std::mutex> hold(poolLock_);
  if (m_ServiceCoreProxyAddrMap.empty()) {
    log.add("ProxyAddrMapCompositeSelect,m_ServiceCoreProxyAddrMap.size()<=0");
    return kErrServerAddrPoolEmpty;
  }
  struct Rule {
    Accept accept;
    bool mark;
  };
  const Rule rules[] = {
      {[type](const _service_core_proxyAddr& e) {
         return e.type == type && e.selected == 0 &&
                (e.priority == kServerPriorityPreferred || e.priority == kServerPriorityFormer);
       },
       true},
      {[type](const _service_core_proxyAddr& e) {
         // Exactly 0: an entry with a priority above 2 fits neither marking rule and can come only
         // from the last one.
         return e.type == type && e.selected == 0 && e.priority == 0;
       },
       true},
      {[type](const _service_core_proxyAddr& e) { return e.type == type; }, false},
  };
  for (const Rule& rule : rules) {
    int drawn = 0;
    int count = 0;
    auto it = drawLocked(rule.accept, &drawn, &count);
    if (count == 0) {
      log.add("ProxyAddrMapCompositeSelect,typenum=%d,type=%d", 0, type);
      continue;
    }
    log.add("ProxyAddrMapCompositeSelect,randnum=%d,typenum=%d,type=%d", drawn, count, type);
    // Ends the call instead of trying the next rule, since entries did match and only the drawn
    // position was unusable.
    if (it == m_ServiceCoreProxyAddrMap.end()) return kErrServerAddrPoolEmpty;
    if (rule.mark) it->second.selected = 1;
    if (host) *host = it->second.host;
    if (port) *port = it->second.port;
    return 0;
  }
  return kErrServerAddrPoolEmpty;
}

std::vector<std::pair<std::string, _service_core_proxyAddr>>
ServerAddressPool::ProxyAddrMapEntries() const {
  // Copied under the lock, so the result is one consistent state that later changes to the pool do
  // not touch.
  std::lock_guard<std::mutex> hold(poolLock_);
  return {m_ServiceCoreProxyAddrMap.begin(), m_ServiceCoreProxyAddrMap.end()};
}

void ServerAddressPool::ProxyAddrMapReplace(
    std::vector<std::pair<std::string, _service_core_proxyAddr>> entries) {
  // Built without the lock, so that other threads wait only for the swap. Of duplicate keys in
  // entries, the last one wins.
  Map fresh;
  for (auto& [key, entry] : entries) {
    if (entry.host.size() > kServerHostMax) entry.host.resize(kServerHostMax);
    fresh.insert_or_assign(key, std::move(entry));
  }
  std::lock_guard<std::mutex> hold(poolLock_);
  // fresh now holds the old entries. It was declared before the guard, so they are freed after the
  // lock is released.
  m_ServiceCoreProxyAddrMap.swap(fresh);
}

size_t ServerAddressPool::size() const {
  std::lock_guard<std::mutex> hold(poolLock_);
  return m_ServiceCoreProxyAddrMap.size();
}
