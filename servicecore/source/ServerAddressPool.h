#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// One known server address.
struct _service_core_proxyAddr {
  int type = 0;          // kServerTypeConnector, kServerTypeLvs or kServerTypeFileServer
  uint8_t selected = 0;  // 1 once a composite choice took it (the address was tried)
  std::string host;      // at most kServerHostMax bytes
  int port = 0;
  uint32_t version = 0;  // version of the downloaded file it came from; 0 otherwise
  uint8_t priority = 0;  // 2 preferred, 1 formerly preferred, 0 ordinary (a file may hold 0-255)
};

inline constexpr int kServerTypeConnector = 1;
inline constexpr int kServerTypeLvs = 2;
inline constexpr int kServerTypeFileServer = 3;
inline constexpr int kServerTypeAll = 4;
inline constexpr size_t kServerHostMax = 31;
inline constexpr uint8_t kServerPriorityPreferred = 2;
inline constexpr uint8_t kServerPriorityFormer = 1;

// The core's server address pool: every connector, LVS and file server address it knows, keyed
// by "host:port" in byte-wise order (pool order). Each operation takes the pool's lock for its
// whole run and logs after releasing it; none calls out. Results: 0; 171034 for an empty pool or
// no entry the rule accepts (host and port are then left as they were). Any thread.
class ServerAddressPool {
 public:
  // Draws a position from 1 to n (n >= 1).
  using RandomDraw = std::function<int(int n)>;

  // `draw` empty: a private generator seeded once from the system's entropy source.
  explicit ServerAddressPool(RandomDraw draw = nullptr);

  int ProxyAddrMapClear();
  // Inserts under `key`, replacing an entry of the same key whatever its type. The host is cut
  // to kServerHostMax bytes. 0.
  int ProxyAddrMapInsert(const std::string& key, _service_core_proxyAddr entry);
  // `flag` = 1 when every entry of `type` is selected; 171034 (flag 0) when the pool is empty or
  // holds no entry of the type.
  int ProxyAddrMapGetSelectStat(int type, int* flag);
  // Clears `selected` of every entry of `type` (kServerTypeAll: of every entry).
  int ProxyAddrMapSetSelect(int type);
  // Demotes the entries of `type`: priority 2 becomes 1, 1 stays, anything else becomes 0.
  int ProxyAddrMapSetPriority(int type);
  int ProxyAddrMapEraseByVersion(uint32_t version);
  // The first entry of `type` in pool order with priority 2.
  int ProxyAddrMapPrioritySelect(std::string* host, int* port, int type);
  // An entry of `type` drawn at random.
  int ProxyAddrMapRandomSelect(std::string* host, int* port, int type);
  // An untried entry of `type` with priority 1 or 2 drawn at random and marked selected; else an
  // untried one of priority 0, marked; else any entry of the type, not marked.
  int ProxyAddrMapCompositeSelect(std::string* host, int* port, int type);

  // The entries in pool order, with their keys.
  std::vector<std::pair<std::string, _service_core_proxyAddr>> ProxyAddrMapEntries() const;
  // Replaces every entry at once.
  void ProxyAddrMapReplace(std::vector<std::pair<std::string, _service_core_proxyAddr>> entries);
  size_t size() const;

 private:
  using Map = std::map<std::string, _service_core_proxyAddr>;
  using Accept = std::function<bool(const _service_core_proxyAddr&)>;

  // The k-th (1-based) accepted entry drawn among those `accept` takes; end() when none.
  Map::iterator drawLocked(const Accept& accept, int* drawn, int* count);

  mutable std::mutex poolLock_;
  Map m_ServiceCoreProxyAddrMap;  // Guarded by poolLock_.
  RandomDraw draw_;               // Guarded by poolLock_ (the private generator is not shared).
};
