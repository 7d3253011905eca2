/*
 * Checks ordered walking, replacement and the destructor's trace through the public calls. The
 * first two tests erase their entries before the map goes, as a non-empty map would trace a leak.
 */
#include "system_wrappers/interface/MapWrapper.h"

#include <gtest/gtest.h>

#include <vector>

#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

TEST(MapWrapper, WalksInAscendingIdOrder) {
  int a = 0, b = 0, c = 0;
  MapWrapper map;
  EXPECT_EQ(map.First(), nullptr);
  EXPECT_EQ(map.Last(), nullptr);
  map.Insert(7, &a);
  map.Insert(3, &b);
  map.Insert(5, &c);
  std::vector<int> ids;
  for (MapItem* item = map.First(); item != nullptr; item = map.Next(item)) {
    ids.push_back(item->GetId());
  }
  EXPECT_EQ(ids, (std::vector<int>{3, 5, 7}));
  EXPECT_EQ(map.Last()->GetItem(), &a);
  EXPECT_EQ(map.Find(5)->GetItem(), &c);
  EXPECT_EQ(map.Find(4), nullptr);
  EXPECT_EQ(map.Erase(4), -1);
  EXPECT_EQ(map.Erase(static_cast<MapItem*>(nullptr)), -1);
  EXPECT_EQ(map.Next(nullptr), nullptr);

  // Id 4 would lie between 3 and 5, but it is not in the map, so Next gives null and not the entry
  // for 5.
  MapItem absent(4, nullptr);
  EXPECT_EQ(map.Next(&absent), nullptr);
  EXPECT_EQ(map.Erase(map.Find(5)), 0);
  EXPECT_EQ(map.Erase(3), 0);
  EXPECT_EQ(map.Size(), 1);
  EXPECT_EQ(map.Erase(7), 0);
}

TEST(MapWrapper, InsertingUnderATakenIdReplacesTheEntry) {
  int p = 0, q = 0;
  MapWrapper map;
  map.Insert(3, &p);
  map.Insert(3, &q);
  EXPECT_EQ(map.Size(), 1);
  EXPECT_EQ(map.Find(3)->GetItem(), &q);
  EXPECT_EQ(map.Find(-3), nullptr);
  map.Insert(-3, &p);
  // Ids are ordered as signed values, so -3 comes before 3; read as 32-bit unsigned it is
  // 4294967296 - 3, which is 0xFFFFFFFD.
  EXPECT_EQ(map.First()->GetUnsignedId(), 0xFFFFFFFDu);
  map.Erase(3);
  map.Erase(-3);
}

TEST(MapWrapper, DestroyingANonEmptyMapTracesAPossibleLeak) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope early(trace);
  int item = 0;
  {
    MapWrapper map;
    map.Insert(1, &item);
    // Both entries hold the same local int, which works because the map never deletes the items.
    map.Insert(2, &item);
  }
  EXPECT_EQ(trace.CountEndingWith("Potential memory leak in MapWrapper"), 1);
}

}  // namespace
}  // namespace tessaromedia
