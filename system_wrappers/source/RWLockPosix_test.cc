/*
 * Runs real threads against the lock that the interface's factory returns, taking it through the
 * scoped read and write holders. One test makes two readers meet while both hold the lock, and the
 * other mixes writers and readers over one plain counter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "system_wrappers/interface/RWLockWrapper.h"
#include "system_wrappers/interface/ReadLockScoped.h"
#include "system_wrappers/interface/WriteLockScoped.h"

namespace tessaromedia {
namespace {

TEST(RWLockWrapper, SharedHoldersHoldTogether) {
  std::unique_ptr<RWLockWrapper> lock(RWLockWrapper::CreateRWLock());
  ASSERT_TRUE(lock);
  std::mutex countLock;
  std::condition_variable countChanged;
  int holders = 0;
  // Each reader writes only its own element and the test reads both after the joins, so the array
  // needs no lock.
  bool bothHeld[2] = {false, false};
  auto reader = [&](int index) {
    ReadLockScoped hold(*lock);
    // Waiting on the condition gives up this mutex but keeps the shared lock, so the second reader
    // can raise the count only if it also got the shared lock.
    std::unique_lock<std::mutex> count(countLock);
    ++holders;
    countChanged.notify_all();
    // An exclusive lock would keep the other reader out, and this wait would time out.
    bothHeld[index] =
        countChanged.wait_for(count, std::chrono::seconds(10), [&] { return holders == 2; });
  };
  std::thread first(reader, 0);
  std::thread second(reader, 1);
  first.join();
  second.join();
  EXPECT_TRUE(bothHeld[0]);
  EXPECT_TRUE(bothHeld[1]);
}

TEST(RWLockWrapper, WritersExcludeReadersAndEachOther) {
  std::unique_ptr<RWLockWrapper> lock(RWLockWrapper::CreateRWLock());
  ASSERT_TRUE(lock);
  constexpr int kRounds = 2000;
  int value = 0;  // guarded by lock; a missing exclusion shows under ThreadSanitizer
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        WriteLockScoped hold(*lock);
        ++value;
      }
    });
    threads.emplace_back([&] {
      int seen = 0;
      for (int i = 0; i < kRounds; ++i) {
        ReadLockScoped hold(*lock);
        // The counter only grows, so a reader must not see less than it saw in its previous round.
        EXPECT_GE(value, seen);
        seen = value;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Two writers with 2000 rounds each must reach 4000; a lost increment would leave less.
  EXPECT_EQ(value, 2 * kRounds);
}

}  // namespace
}  // namespace tessaromedia
