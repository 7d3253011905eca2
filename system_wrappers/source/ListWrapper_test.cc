/*
 * Checks the order, the removal and the ownership of list nodes through the public calls. The
 * first two tests empty their lists before the end; the last leaves nodes behind to see the
 * destructor's trace.
 */
#include "system_wrappers/interface/ListWrapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

// Walks from First through Next and collects the stored pointers, so one comparison covers both
// the order and the forward links.
std::vector<void*> Items(const ListWrapper& list) {
  std::vector<void*> items;
  for (ListItem* item = list.First(); item != nullptr; item = list.Next(item)) {
    items.push_back(item->GetItem());
  }
  return items;
}

TEST(ListWrapper, KeepsInsertionOrderFromBothEnds) {
  int x = 0, y = 0, z = 0;
  ListWrapper list;
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.PushBack(&x), 0);
  EXPECT_EQ(list.PushFront(&y), 0);
  EXPECT_EQ(list.PushBack(&z), 0);
  // x went in first, y before it and z after it.
  EXPECT_EQ(Items(list), (std::vector<void*>{&y, &x, &z}));
  EXPECT_EQ(list.PopFront(), 0);
  EXPECT_EQ(Items(list), (std::vector<void*>{&x, &z}));
  EXPECT_EQ(list.GetSize(), 2u);

  // Erasing the tail has to move the list's end back to x; the next Erase then removes the only
  // node and clears both ends.
  EXPECT_EQ(list.Erase(list.Next(list.First())), 0);  // the last node
  EXPECT_EQ(Items(list), (std::vector<void*>{&x}));
  EXPECT_EQ(list.Erase(list.First()), 0);
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.GetSize(), 0u);
  EXPECT_EQ(list.Erase(nullptr), -1);
  EXPECT_EQ(list.PopFront(), -1);
  EXPECT_EQ(list.Next(nullptr), nullptr);
}

TEST(ListWrapper, HoldsUnsignedValues) {
  ListWrapper list;
  list.PushBackU(7);
  list.PushBackU(9);
  EXPECT_EQ(list.First()->GetUnsignedItem(), 7u);
  EXPECT_EQ(list.First()->GetItem(), nullptr);
  EXPECT_EQ(list.Next(list.First())->GetUnsignedItem(), 9u);
  list.PopFront();
  list.PopFront();
}

TEST(ListWrapper, DestroyingANonEmptyListFreesItsNodesButNotTheirItems) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope early(trace);
  auto first = std::make_unique<int>(1);
  auto second = std::make_unique<int>(2);
  {
    ListWrapper list;
    list.PushBack(first.get());
    list.PushBack(second.get());
  }
  // Two nodes were left, yet one trace is expected, as it is written per list.
  EXPECT_EQ(trace.CountEndingWith("Potential memory leak in ListWrapper"), 1);
  EXPECT_EQ(*first + *second, 3);  // still ours
}

}  // namespace
}  // namespace tessaromedia
