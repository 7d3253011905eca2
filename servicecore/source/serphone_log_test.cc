/*
 * Tests the engine core's log at two levels. The format tests call FormatLogLine through formatAt
 * with a fixed time, so the expected text can be written out whole. The others switch the
 * process-wide log on, print, and compare what reached the callback with what reached a file in a
 * temporary folder. As the log and its line counter are shared by the process, the fixture resets
 * the log after a test, and counts are compared with a value taken just before printing.
 */
#include "servicecore/source/serphone_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// FormatLogLine takes a va_list, so this wrapper lets a test pass plain arguments. The string is
// built from the returned length, so a wrong length shows up as a wrong string.
std::string formatAt(const std::tm& local, long microseconds, const char* file, int line,
                     const char* format, ...) {
  char buffer[kLogLineBufferSize];
  va_list args;
  va_start(args, format);
  const size_t length = FormatLogLine(buffer, local, microseconds, file, line, format, args);
  va_end(args);
  return std::string(buffer, length);
}

// tm_mon counts from 0 while tm_mday counts from 1: month 2 and day 3 print as "0303".
std::tm march3At090507() {
  std::tm local{};
  local.tm_mon = 2;
  local.tm_mday = 3;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  return local;
}

std::vector<std::string> fileLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every test leaves the process-wide log off, without callback.
class SerphoneLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/serphone_log_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    serphone_log_close();
    // The recording callback captures the fixture, so it has to be cleared before the fixture is
    // destroyed.
    serphone_log_set_callback(nullptr);
    std::filesystem::remove_all(folder_);
  }

  void recordCallback() {
    serphone_log_set_callback([this](int level, const char* line) {
      std::lock_guard<std::mutex> hold(lock_);
      EXPECT_EQ(level, 0);
      // The text is copied into a string because the pointer is valid for this call only.
      received_.push_back(line);
    });
  }
  std::vector<std::string> received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }

  std::filesystem::path folder_;
  std::mutex lock_;
  std::vector<std::string> received_;  // Guarded by lock_.
};

TEST_F(SerphoneLog, LineStartsWithTimeAndSourcePosition) {
  EXPECT_EQ(formatAt(march3At090507(), 42'123, "/src/servicecore", 1056, "hello %d", 7),
            "0303 09:05:07 042 <servicecore:1056> hello 7");
  EXPECT_EQ(formatAt(march3At090507(), 0, "common", 714, "x"), "0303 09:05:07 000 <common:714 > x");
}

TEST_F(SerphoneLog, LongMessageIsCutTo2046Characters) {
  const std::string message(3000, 'm');
  // The stamp takes 30 characters here, so 2016 of the 3000 m's remain.
  const std::string line = formatAt(march3At090507(), 0, "a/b.cc", 1, "%s", message.c_str());
  EXPECT_EQ(line.size(), 2046u);
  EXPECT_EQ(line.back(), 'm');
}

TEST_F(SerphoneLog, WritesNothingWhileOff) {
  recordCallback();
  const auto path = folder_ / "core.log";
  serphone_log_open(path.c_str());
  serphone_log_close();
  const int linesBefore = serphone_log_lines();

  serphone_log_print(__FILE__, __LINE__, "not written\n");

  EXPECT_TRUE(received().empty());
  EXPECT_EQ(serphone_log_lines(), linesBefore);
  // Opening alone creates the file, so it exists but must be empty.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(SerphoneLog, AppendsToTheFileAndHandsTheLineToTheCallback) {
  const auto path = folder_ / "core.log";
  // The temporary stream closes at the end of this statement, so the earlier line is on disk
  // before the log opens the file.
  std::ofstream(path) << "earlier line\n";
  recordCallback();
  serphone_log_open(path.c_str());
  const int linesBefore = serphone_log_lines();

  serphone_log_print("/x/servicecore.cc", 12, "login state=%d", 2);

  ASSERT_EQ(received().size(), 1u);
  const std::string line = received()[0];
  EXPECT_NE(line.find(" <servicecore.cc:12  > login state=2"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(fileLines(path), (std::vector<std::string>{"earlier line", line}));
  EXPECT_EQ(serphone_log_lines(), linesBefore + 1);
}

TEST_F(SerphoneLog, FileThatCannotBeCreatedLeavesTheCallback) {
  recordCallback();
  // The "missing" folder does not exist and opening a file creates no folders, so appending and
  // writing both fail.
  serphone_log_open((folder_ / "missing" / "core.log").c_str());
  serphone_log_print(__FILE__, __LINE__, "still reported");
  ASSERT_EQ(received().size(), 1u);
  EXPECT_NE(received()[0].find("still reported"), std::string::npos);
}

TEST_F(SerphoneLog, CallbackMayLogIntoTheCoreItself) {
  std::atomic<int> calls{0};
  serphone_log_set_callback([&](int, const char* line) {
    // Only the first call logs again; without this test each echo would cause another without end.
    // The echo is delivered before the outer print returns, hence exactly two calls.
    if (calls++ == 0) serphone_log_print(__FILE__, __LINE__, "echo of [%s]", line);
  });
  serphone_log_open(nullptr);
  serphone_log_print(__FILE__, __LINE__, "first");
  EXPECT_EQ(calls.load(), 2);
}

// What a callback captures may go once it is cleared: a call under way on another thread is
// waited for. A callback may clear itself.
TEST_F(SerphoneLog, AClearedCallbackIsNoLongerRunning) {
  std::atomic<bool> inside{false}, release{false}, ended{false};
  serphone_log_set_callback([&](int, const char*) {
    inside = true;
    while (!release) std::this_thread::yield();
    ended = true;
  });
  serphone_log_open(nullptr);
  std::thread writer([] { serphone_log_print(__FILE__, __LINE__, "slow"); });
  while (!inside) std::this_thread::yield();
  std::atomic<bool> cleared{false};
  std::thread clearer([&] {
    serphone_log_set_callback(nullptr);
    cleared = true;
  });
  // Gives the clearing thread time to reach its wait. If it is slow to start, the check below
  // passes without proving anything, but it does not fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(cleared.load()) << "cleared while the callback still ran";
  release = true;
  clearer.join();
  EXPECT_TRUE(ended.load());
  writer.join();

  int calls = 0;
  serphone_log_set_callback([&](int, const char*) {
    ++calls;
    // Waiting for the running callback here would mean waiting for itself, so this call has to
    // return at once.
    serphone_log_set_callback(nullptr);
  });
  serphone_log_print(__FILE__, __LINE__, "once");
  serphone_log_print(__FILE__, __LINE__, "no more");
  EXPECT_EQ(calls, 1);
}

TEST_F(SerphoneLog, ConcurrentWritersNeverInterleaveLines) {
  const auto path = folder_ / "core.log";
  serphone_log_open(path.c_str());
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 200;
  const std::string payload(300, 'p');
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        serphone_log_print(__FILE__, __LINE__, "writer=%d i=%d %s|", t, i, payload.c_str());
      }
    });
  }
  for (auto& writer : writers) writer.join();

  // The log is still open, so the count of 800 holds only if the lines have reached the file by
  // the time the writers are joined.
  const auto lines = fileLines(path);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesEach));
  for (const auto& line : lines) {
    ASSERT_EQ(line.back(), '|') << line;
    ASSERT_EQ(line.find("writer=", line.find("writer=") + 1), std::string::npos) << line;
  }
}

}  // namespace
