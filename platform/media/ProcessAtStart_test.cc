// A program that links the GL contexts and the toolkit starts as exec made it: no library changes
// the environment or the allocator before main. Those settings are the program's own
// (platform/foundation/ProcessSettings.h), and a library's would reach every program that links
// it and, through the environment, their children.
#include <gtest/gtest.h>
#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/media/EAGLContext.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Each settable by a program; a library that sets one shows as a value exec did not hand over.
TEST(ProcessAtStart, TheEnvironmentIsTheOneExecHandedOver) {
  std::ifstream in("/proc/self/environ", std::ios::binary);
  ASSERT_TRUE(in.is_open());
  const std::string handed = std::string(1, '\0') +
                             std::string(std::istreambuf_iterator<char>(in), {});
  for (const char* name : {"GALLIUM_OVERRIDE_CPU_CAPS", "LP_NUM_THREADS", "GLIBC_TUNABLES"}) {
    SCOPED_TRACE(name);
    const bool given = handed.find(std::string(1, '\0') + name + "=") != std::string::npos;
    EXPECT_EQ(std::getenv(name) != nullptr, given);
  }
}

// glibc gives each new thread that allocates a heap of its own (up to eight a core), unless a
// setting limits their number.
TEST(ProcessAtStart, ThreadsAllocateFromHeapsOfTheirOwn) {
  if (platform::test::kSanitized) GTEST_SKIP() << "a sanitizer's allocator stands in for glibc's";
  if (std::getenv("GLIBC_TUNABLES") != nullptr) GTEST_SKIP() << "the run sets the allocator";
  // Every thread holds a block until all have one: a thread that ended would hand its heap on.
  constexpr int kThreads = 3;
  std::barrier allocated(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&allocated] {
      void* block = std::malloc(1000);
      allocated.arrive_and_wait();
      std::free(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  char* text = nullptr;
  size_t size = 0;
  FILE* report = open_memstream(&text, &size);
  ASSERT_NE(report, nullptr);
  ASSERT_EQ(malloc_info(0, report), 0);
  std::fclose(report);
  const std::string info(text, size);
  std::free(text);
  size_t heaps = 0;
  for (size_t at = info.find("<heap nr="); at != std::string::npos;
       at = info.find("<heap nr=", at + 1)) {
    ++heaps;
  }
  EXPECT_GT(heaps, 1u) << info.substr(0, 400);
}

// Both libraries are in the program: what the test looks at is what linking them does.
[[maybe_unused]] auto* const kLinkedContext = &platform::EAGLContext::initWithAPI;
[[maybe_unused]] auto* const kLinkedApplication = &UIApplication::sharedApplication;

}  // namespace
