/*
 * Drives the shared registry with scripted random values, so that a test can say exactly which
 * draws are refused. The fixture counts the references taken through Get and Return and gives back
 * the rest in TearDown, which keeps the SSRCs of one test out of the next. A test that called the
 * static functions directly would upset that count.
 */
#include "module/rtp_rtcp/source/SSRCDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <set>

namespace tessaromedia {
namespace {

// Hands out the given values in order.
SSRCDatabase::RandomSource Script(std::deque<uint32_t> values) {
  // The lambda uses up its own copy of the values. Calling front() on an empty deque is undefined,
  // so a script needs a value for every draw.
  return [values]() mutable {
    const uint32_t value = values.front();
    values.pop_front();
    return value;
  };
}

class SSRCDatabaseTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (references_-- > 0) SSRCDatabase::ReturnSSRCDatabase();
  }
  SSRCDatabase* Get() {
    ++references_;
    return SSRCDatabase::GetSSRCDatabase();
  }
  void Return() {
    --references_;
    SSRCDatabase::ReturnSSRCDatabase();
  }

 private:
  int references_ = 0;
};

TEST_F(SSRCDatabaseTest, DrawsAgainForZeroAllOnesAndSsrcsInUse) {
  SSRCDatabase* database = Get();
  ASSERT_EQ(database->RegisterSSRC(5), 0);
  // The first call skips 0, 0xFFFFFFFF and 5 and takes 7; the second skips 5 and 7 and takes 9.
  database->SetRandomSource(Script({0, 0xFFFFFFFF, 5, 7, 5, 7, 9}));
  EXPECT_EQ(database->CreateSSRC(), 7u);
  EXPECT_EQ(database->CreateSSRC(), 9u) << "5 and 7 are in use";
  EXPECT_EQ(database->ReturnSSRC(5), 0);
  EXPECT_EQ(database->ReturnSSRC(12345), 0) << "never registered";
  // 7 is still held, so it is refused and 5 is taken.
  database->SetRandomSource(Script({7, 5}));
  EXPECT_EQ(database->CreateSSRC(), 5u) << "free again after ReturnSSRC";
}

TEST_F(SSRCDatabaseTest, IsSharedUntilTheLastReferenceThenStartsEmpty) {
  SSRCDatabase* first = Get();
  EXPECT_EQ(Get(), first);
  ASSERT_EQ(first->RegisterSSRC(42), 0);
  Return();
  Return();
  SSRCDatabase* fresh = Get();
  fresh->SetRandomSource(Script({42}));
  EXPECT_EQ(fresh->CreateSSRC(), 42u) << "the new registry knows nothing of 42";
}

TEST_F(SSRCDatabaseTest, SystemSourceGivesDistinctSsrcsAndLeavesRandAlone) {
  std::srand(1);
  const int expected = std::rand();
  // Reseeding replays the sequence, so the next rand() equals expected unless something drew or
  // reseeded in between.
  std::srand(1);
  SSRCDatabase* database = Get();
  std::set<uint32_t> drawn;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t ssrc = database->CreateSSRC();
    EXPECT_NE(ssrc, 0u);
    EXPECT_NE(ssrc, 0xFFFFFFFFu);
    EXPECT_TRUE(drawn.insert(ssrc).second);
  }
  EXPECT_EQ(std::rand(), expected) << "the process-wide generator was not reseeded or drawn";

  std::mt19937 seeded(2016);
  database->SetRandomSource([&seeded] { return static_cast<uint32_t>(seeded()); });
  std::mt19937 replay(2016);
  EXPECT_EQ(database->CreateSSRC(), static_cast<uint32_t>(replay()));
}

}  // namespace
}  // namespace tessaromedia
