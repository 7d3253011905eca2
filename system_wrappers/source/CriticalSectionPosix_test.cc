/*
 * Checks with real threads that the section keeps others out and lets its holder in again, then
 * uses a counting fake to show that the scoped holder pairs its calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {
namespace {

TEST(CriticalSectionWrapper, NestedEntriesByManyThreadsStayExclusive) {
  std::unique_ptr<CriticalSectionWrapper> section(CriticalSectionWrapper::CreateCriticalSection());
  ASSERT_TRUE(section);
  constexpr int kThreads = 4;
  constexpr int kRounds = 5000;
  int counter = 0;  // guarded by section; a missing exclusion shows under ThreadSanitizer
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CriticalSectionScoped outer(section.get());
        CriticalSectionScoped inner(*section);  // re-entry by the holder does not block
        ++counter;
      }
    });
  }
  // After the joins no thread touches counter, so it can be read without the section; 4 threads of
  // 5000 rounds must give 20000.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(CriticalSectionWrapper, AnotherThreadEntersOnlyAfterTheLastLeave) {
  std::unique_ptr<CriticalSectionWrapper> section(CriticalSectionWrapper::CreateCriticalSection());
  ASSERT_TRUE(section);
  std::atomic<bool> fullyReleased{false};
  bool releasedWhenEntered = false;
  section->Enter();
  section->Enter();
  std::thread other([&] {
    section->Enter();
    releasedWhenEntered = fullyReleased.load();
    section->Leave();
  });
  // One of the two entries is still held after this Leave. The flag is raised before the last
  // Leave, so the other thread reads true whether it was blocked already or starts late; a section
  // that opened at the first Leave could let it read false.
  section->Leave();
  fullyReleased = true;
  section->Leave();
  other.join();
  EXPECT_TRUE(releasedWhenEntered);
}

// Counts the calls and locks nothing.
class CountingSection : public CriticalSectionWrapper {
 public:
  void Enter() override { ++enters; }
  void Leave() override { ++leaves; }
  int enters = 0;
  int leaves = 0;
};

TEST(CriticalSectionScoped, LeavesExactlyOnceAtTheEndOfItsScope) {
  CountingSection section;
  {
    CriticalSectionScoped hold(&section);
    EXPECT_EQ(section.enters, 1);
    EXPECT_EQ(section.leaves, 0);
  }
  EXPECT_EQ(section.enters, 1);
  EXPECT_EQ(section.leaves, 1);
}

}  // namespace
}  // namespace tessaromedia
