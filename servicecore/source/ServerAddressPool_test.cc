/*
 * Checks the pool through its public methods. Where the order of choices matters, a scripted draw
 * replaces the random generator, so the test fixes the positions and sees how many candidates each
 * draw had. The other tests use the default generator and either make no random choice or leave at
 * most one candidate. The insert helper uses "host:port" as the key, on which both the pool's
 * order and its rule of one entry per address rest.
 */
#include "servicecore/source/ServerAddressPool.h"

#include <gtest/gtest.h>

#include <deque>

#include "servicecore/source/ECErrors.h"

namespace {

// Draws positions from a script; the last one repeats.
class ScriptedDraw {
 public:
  // Needs at least one position, since the draw reads the front of the queue without a check.
  explicit ScriptedDraw(std::deque<int> positions) : positions_(std::move(positions)) {}
  ServerAddressPool::RandomDraw draw() {
    // Captures this, so the script must outlive the pool that uses it; declaring it before the
    // pool ensures that.
    return [this](int n) {
      counts.push_back(n);
      const int position = positions_.front();
      // The last position stays queued, so a script of {1, 2} gives 1, 2, 2, 2.
      if (positions_.size() > 1) positions_.pop_front();
      return position;
    };
  }
  std::vector<int> counts;  // the n of each draw

 private:
  std::deque<int> positions_;
};

// selected and version keep their default 0, so a new entry counts as untried.
_service_core_proxyAddr entry(int type, const std::string& host, int port, uint8_t priority = 0) {
  _service_core_proxyAddr e;
  e.type = type;
  e.host = host;
  e.port = port;
  e.priority = priority;
  return e;
}

void insert(ServerAddressPool& pool, const _service_core_proxyAddr& e) {
  pool.ProxyAddrMapInsert(e.host + ":" + std::to_string(e.port), e);
}

TEST(ServerAddressPool, CompositeChoiceTriesPreferredThenUntriedThenAny) {
  // Traced in key order: .1 is the only untried preferred entry; then .2 and .3 remain, and
  // position 2 gives .3; then .2 is alone; then all three are marked, and position 3 of the whole
  // type gives .3 again. The file server entry is preferred too, but its type keeps it out of
  // every count.
  ScriptedDraw script({1, 2, 1, 3});
  ServerAddressPool pool(script.draw());
  insert(pool, entry(kServerTypeConnector, "10.0.0.1", 1, kServerPriorityPreferred));
  insert(pool, entry(kServerTypeConnector, "10.0.0.2", 2));
  insert(pool, entry(kServerTypeConnector, "10.0.0.3", 3));
  insert(pool, entry(kServerTypeFileServer, "10.0.0.4", 4, kServerPriorityPreferred));

  std::string host;
  int port = 0;
  std::vector<std::string> chosen;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(pool.ProxyAddrMapCompositeSelect(&host, &port, kServerTypeConnector), 0);
    chosen.push_back(host);
  }
  EXPECT_EQ(chosen, (std::vector<std::string>{"10.0.0.1", "10.0.0.3", "10.0.0.2", "10.0.0.3"}));
  // First class of one, then two untried ordinary ones, then one, then all three.
  EXPECT_EQ(script.counts, (std::vector<int>{1, 2, 1, 3}));
  int allTried = 0;
  EXPECT_EQ(pool.ProxyAddrMapGetSelectStat(kServerTypeConnector, &allTried), 0);
  EXPECT_EQ(allTried, 1);

  // Clearing with kServerTypeAll must reach the connectors as well, which brings the flag back to
  // 0 while the result stays 0.
  pool.ProxyAddrMapSetSelect(kServerTypeAll);
  EXPECT_EQ(pool.ProxyAddrMapGetSelectStat(kServerTypeConnector, &allTried), 0);
  EXPECT_EQ(allTried, 0);
}

TEST(ServerAddressPool, PriorityChoiceTakesTheSmallestKeyOfPriorityTwo) {
  ServerAddressPool pool;
  insert(pool, entry(kServerTypeLvs, "b.example", 80, kServerPriorityPreferred));
  insert(pool, entry(kServerTypeLvs, "a.example", 80, kServerPriorityPreferred));
  // Sorts before the other two but has priority 1, so a choice by key alone would return it and
  // fail the test.
  insert(pool, entry(kServerTypeLvs, "0.example", 80, kServerPriorityFormer));
  // Repeated because this choice must neither vary at random nor use up the address it returned.
  for (int i = 0; i < 3; ++i) {
    std::string host;
    int port = 0;
    ASSERT_EQ(pool.ProxyAddrMapPrioritySelect(&host, &port, kServerTypeLvs), 0);
    EXPECT_EQ(host, "a.example");
  }
  std::string host = "kept";
  EXPECT_EQ(pool.ProxyAddrMapPrioritySelect(&host, nullptr, kServerTypeConnector),
            kErrServerAddrPoolEmpty);
  EXPECT_EQ(host, "kept");
}

TEST(ServerAddressPool, DemotionKeepsOnlyFormerPreference) {
  ServerAddressPool pool;
  insert(pool, entry(kServerTypeConnector, "h2", 1, 2));
  insert(pool, entry(kServerTypeConnector, "h1", 1, 1));
  insert(pool, entry(kServerTypeConnector, "h0", 1, 0));
  // Outside the three named priorities, so it must drop to 0 and not to 1.
  insert(pool, entry(kServerTypeConnector, "h7", 1, 7));
  // Another type, so its priority 2 must survive the demotion of the connectors.
  insert(pool, entry(kServerTypeFileServer, "f2", 1, 2));
  pool.ProxyAddrMapSetPriority(kServerTypeConnector);

  std::map<std::string, int> priorities;
  // The ports are all 1 and the hosts all differ, so the host alone identifies an entry.
  for (const auto& [key, e] : pool.ProxyAddrMapEntries()) priorities[e.host] = e.priority;
  EXPECT_EQ(priorities,
            (std::map<std::string, int>{{"h2", 1}, {"h1", 1}, {"h0", 0}, {"h7", 0}, {"f2", 2}}));
}

TEST(ServerAddressPool, AnAddressIsKeptOnceWhateverItsType) {
  ServerAddressPool pool;
  insert(pool, entry(kServerTypeFileServer, "10.0.0.9", 9));
  insert(pool, entry(kServerTypeConnector, "10.0.0.9", 9));
  const auto entries = pool.ProxyAddrMapEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second.type, kServerTypeConnector);

  // 40 bytes go in and 31 come out. This is the only LVS entry, so the random choice has a single
  // candidate and a fixed result.
  pool.ProxyAddrMapInsert("long", entry(kServerTypeLvs, std::string(40, 'x'), 1));
  std::string host;
  ASSERT_EQ(pool.ProxyAddrMapRandomSelect(&host, nullptr, kServerTypeLvs), 0);
  EXPECT_EQ(host, std::string(kServerHostMax, 'x'));
}

TEST(ServerAddressPool, EmptyPoolOrMissingTypeLeavesTheAddressAsItWas) {
  ServerAddressPool pool;
  std::string host = "kept";
  int port = 7;
  // Starts at 1, so the 0 checked below can only come from the call.
  int flag = 1;
  EXPECT_EQ(pool.ProxyAddrMapRandomSelect(&host, &port, kServerTypeConnector),
            kErrServerAddrPoolEmpty);
  EXPECT_EQ(pool.ProxyAddrMapCompositeSelect(&host, &port, kServerTypeConnector),
            kErrServerAddrPoolEmpty);
  EXPECT_EQ(pool.ProxyAddrMapGetSelectStat(kServerTypeConnector, &flag), kErrServerAddrPoolEmpty);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(pool.ProxyAddrMapSetSelect(kServerTypeAll), kErrServerAddrPoolEmpty);
  EXPECT_EQ(pool.ProxyAddrMapSetPriority(kServerTypeLvs), kErrServerAddrPoolEmpty);
  EXPECT_EQ(pool.ProxyAddrMapEraseByVersion(0), kErrServerAddrPoolEmpty);

  // From here the pool has an entry, but not of the type asked for, which takes a different path
  // to the same result code.
  insert(pool, entry(kServerTypeFileServer, "f", 1));
  EXPECT_EQ(pool.ProxyAddrMapRandomSelect(&host, &port, kServerTypeLvs), kErrServerAddrPoolEmpty);
  EXPECT_EQ(pool.ProxyAddrMapCompositeSelect(&host, &port, kServerTypeLvs),
            kErrServerAddrPoolEmpty);
  flag = 1;
  EXPECT_EQ(pool.ProxyAddrMapGetSelectStat(kServerTypeLvs, &flag), kErrServerAddrPoolEmpty);
  EXPECT_EQ(flag, 0);
  // Four failed selections were given these outputs by now, and none may have written to them.
  EXPECT_EQ(host, "kept");
  EXPECT_EQ(port, 7);
}

TEST(ServerAddressPool, EraseByVersionRemovesEveryEntryOfThatFile) {
  ServerAddressPool pool;
  // Two entries share version 4 and one has 5, so the erase must go on past its first match and
  // still spare the other version.
  _service_core_proxyAddr a = entry(kServerTypeConnector, "a", 1);
  a.version = 4;
  _service_core_proxyAddr b = entry(kServerTypeConnector, "b", 1);
  b.version = 4;
  _service_core_proxyAddr c = entry(kServerTypeConnector, "c", 1);
  c.version = 5;
  insert(pool, a);
  insert(pool, b);
  insert(pool, c);
  pool.ProxyAddrMapEraseByVersion(4);
  const auto entries = pool.ProxyAddrMapEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second.host, "c");
}

}  // namespace
