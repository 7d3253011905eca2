/*
 * Runs the process-wide trace through its public calls and compares what a recording callback
 * receives. Lines are queued by the tracing thread and printed by a writer thread, so tests wait
 * for an expected line or return the trace before they compare. The filter and the callback are
 * shared by the whole process; each test therefore puts the filter back and lets go of its
 * callback or the trace before the callback is destroyed. The queue tests reduce lines to their
 * numbered endings, which makes order and loss visible.
 */
#include "system_wrappers/interface/Trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

// The expected sequences below are worked out from this number, so it has to equal the trace's
// real queue size.
constexpr int kQueueSize = 2000;
constexpr char kMissingMessages[] = "WARNING MISSING TRACE MESSAGES\n";

// Holds one reference to the process-wide trace for a test.
class TraceReference {
 public:
  // The filter is set first so that it already applies to whatever the trace writes while it is
  // being created.
  explicit TraceReference(uint32_t filter) {
    Trace::SetLevelFilter(filter);
    Trace::CreateTrace();
  }
  ~TraceReference() {
    Trace::ReturnTrace();
    Trace::SetLevelFilter(0xFF);
  }
};

// The lines that end in "line N" or "wake" (that ending only), and the warning entries, in order.
std::vector<std::string> NumberedTexts(const std::vector<RecordingTraceCallback::Line>& lines) {
  // Reducing each line to its ending drops the columns, whose time and thread differ from run to
  // run.
  std::vector<std::string> texts;
  for (const auto& line : lines) {
    const size_t numbered = line.text.rfind("line ");
    // The warning entry is compared as a whole because it carries no columns.
    if (line.text == kMissingMessages) {
      texts.push_back("warning");
    } else if (numbered != std::string::npos &&
               line.text.find_first_not_of("0123456789", numbered + 5) == std::string::npos) {
      texts.push_back(line.text.substr(numbered));
    } else if (RecordingTraceCallback::CountEndingWith({line}, "wake") == 1) {
      texts.push_back("wake");
    }
  }
  return texts;
}

// Whether `column` has the time column's shape "(hh:mm:ss:mmm |ddddd) " with space-padded numbers.
bool IsTimeColumn(const std::string& column) {
  const std::string shape = "(##:##:##:### |#####) ";
  if (column.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool numeric = column[i] == ' ' || (column[i] >= '0' && column[i] <= '9');
    // A '#' accepts a digit or a padding space; any other character of the shape must match
    // exactly.
    if (shape[i] == '#' ? !numeric : column[i] != shape[i]) return false;
  }
  return true;
}

std::string Numbered(int n) { return "line " + std::to_string(n); }

TEST(Trace, DeliversFilteredLinesToTheCallbackOnTheWriterThread) {
  RecordingTraceCallback callback;
  // Declared after the callback and so destroyed before it: the trace reference is given back
  // while the callback still exists.
  TraceReference trace(kLevelStateInfo | kLevelWarning | kLevelError | kLevelCritical |
                       kLevelApiCall);
  ASSERT_EQ(Trace::SetTraceCallback(&callback), 0);
  // Added before the line that is waited for. The queue keeps order, so once "shown 7" has arrived
  // this one would have arrived too had it passed the filter.
  Trace::Add(kLevelInfo, kModuleVoice, 1, "below the filter");
  Trace::Add(kLevelError, kModuleVoice, 0x00010002, "shown %d", 7);
  ASSERT_TRUE(callback.WaitFor([](const auto& lines) {
    return RecordingTraceCallback::CountEndingWith(lines, "shown 7") == 1;
  }));
  EXPECT_EQ(callback.CountEndingWith("below the filter"), 0);

  std::string shown;
  int length = 0;
  for (const auto& line : callback.Lines()) {
    if (line.text.find("shown 7") != std::string::npos) {
      shown = line.text;
      length = line.length;
      EXPECT_EQ(line.level, kLevelError);
      EXPECT_NE(line.thread, gettid());  // printed by the writer
    }
  }
  char threadColumn[16];
  std::snprintf(threadColumn, sizeof(threadColumn), "%10u; ", static_cast<unsigned>(gettid()));
  // 71 characters of columns plus the 7 of "shown 7"; the substrings below start at the column
  // offsets 12, 34, 59 and 71.
  ASSERT_EQ(shown.size(), 71u + 7) << shown;
  EXPECT_EQ(shown.substr(0, 12), "ERROR     ; ");
  EXPECT_TRUE(IsTimeColumn(shown.substr(12, 22))) << shown;
  EXPECT_EQ(shown.substr(34, 25), "       VOICE:    1     2;");
  EXPECT_EQ(shown.substr(59, 12), threadColumn);  // the thread that traced, not the writer
  EXPECT_EQ(shown.substr(71), "shown 7");
  EXPECT_EQ(length, static_cast<int>(shown.size()) + 1);
  ASSERT_EQ(Trace::SetTraceCallback(nullptr), 0);
}

TEST(Trace, EarlyCallbackReceivesEveryTextWithoutColumns) {
  RecordingTraceCallback callback;
  Trace::SetLevelFilter(kLevelError);
  // With no trace object the call answers -1, yet the callback is registered, as the next line
  // shows.
  ASSERT_EQ(Trace::SetTraceCallback(&callback), -1);
  // An info text under an error-only filter: it still arrives, so the filter does not apply on
  // this path.
  Trace::Add(kLevelInfo, kModuleFile, -1, "early %s", "text");
  Trace::SetTraceCallback(nullptr);
  Trace::SetLevelFilter(0xFF);
  // Read without waiting, so the test also requires that the text is delivered before Add returns.
  const auto lines = callback.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "early text");
  // On this path the length is a fixed 256, not that of the 10-character text.
  EXPECT_EQ(lines[0].length, 256);
  EXPECT_EQ(lines[0].level, kLevelInfo);
}

// Blocks the writer inside its callback on the line "block" until released.
class BlockingCallback : public RecordingTraceCallback {
 public:
  void Print(TraceLevel level, const char* message, int length) override {
    // Records before blocking, and the base class has released its own lock by then, so the test
    // can still read the lines while the writer is held.
    RecordingTraceCallback::Print(level, message, length);
    if (std::string(message).find("block") == std::string::npos) return;
    std::unique_lock<std::mutex> hold(lock_);
    blocked_ = true;
    changed_.notify_all();
    // released_ is never reset, so a later "block" line would pass without waiting.
    changed_.wait(hold, [this] { return released_; });
  }
  bool WaitUntilBlocked() {
    std::unique_lock<std::mutex> hold(lock_);
    // Answers false after ten seconds, so a writer that never arrives fails the test instead of
    // hanging it.
    return changed_.wait_for(hold, std::chrono::seconds(10), [this] { return blocked_; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool blocked_ = false;   // Guarded by lock_.
  bool released_ = false;  // Guarded by lock_.
};

TEST(Trace, FullQueueDropsLinesAfterTheWarningWhileTheWriterIsBusy) {
  BlockingCallback callback;
  {
    TraceReference trace(kLevelError);  // the writer's own state line stays out
    ASSERT_EQ(Trace::SetTraceCallback(&callback), 0);
    Trace::Add(kLevelError, kModuleUtility, -1, "block");
    // From here the writer is inside Print and takes nothing more, so the lines added next can
    // only pile up in the queue.
    ASSERT_TRUE(callback.WaitUntilBlocked());
    for (int n = 0; n < kQueueSize + 100; ++n) {
      Trace::Add(kLevelError, kModuleUtility, -1, "line %d", n);
    }
    callback.Release();
    ASSERT_TRUE(callback.WaitFor([](const auto& lines) {
      return RecordingTraceCallback::CountEndingWith(lines, kMissingMessages) == 1;
    }));
  }
  std::vector<std::string> expected;
  for (int n = 0; n < kQueueSize - 1; ++n) expected.push_back(Numbered(n));
  expected.push_back("warning");
  EXPECT_EQ(NumberedTexts(callback.Lines()), expected);
  for (const auto& line : callback.Lines()) {
    if (line.text == kMissingMessages) {
      // 30 characters and the newline. Unlike an ordinary line's length, this one leaves out the
      // terminator.
      EXPECT_EQ(line.length, 31);
      EXPECT_EQ(line.level, kLevelWarning);
    }
  }
}

TEST(Trace, FullQueueWithoutCallbackKeepsItsNewestEntries) {
  RecordingTraceCallback callback;
  {
    TraceReference trace(kLevelError);
    for (int n = 0; n < kQueueSize + 100; ++n) {
      Trace::Add(kLevelError, kModuleUtility, -1, "line %d", n);
    }
    ASSERT_EQ(Trace::SetTraceCallback(&callback), 0);
    // Added once the callback is set and last in the queue, so its arrival shows that everything
    // before it was delivered.
    Trace::Add(kLevelError, kModuleUtility, -1, "wake");
    ASSERT_TRUE(callback.WaitFor([](const auto& lines) {
      return RecordingTraceCallback::CountEndingWith(lines, "wake") == 1;
    }));
  }
  // Lines 0-1998 and the warning filled the queue; line 1999 found it full, so its newest 500
  // entries moved to the front before the rest followed.
  std::vector<std::string> expected;
  // 499 lines and the warning make up the 500 entries kept; the 101 later lines and "wake" follow,
  // 602 in all.
  for (int n = 1500; n < kQueueSize - 1; ++n) expected.push_back(Numbered(n));
  expected.push_back("warning");
  for (int n = kQueueSize - 1; n < kQueueSize + 100; ++n) expected.push_back(Numbered(n));
  expected.push_back("wake");
  EXPECT_EQ(NumberedTexts(callback.Lines()), expected);
}

TEST(Trace, ReturningTheLastReferenceDeliversEveryQueuedLine) {
  RecordingTraceCallback callback;
  {
    TraceReference trace(kLevelError);
    ASSERT_EQ(Trace::SetTraceCallback(&callback), 0);
    // 100 lines stay far below the queue size, so no warning can appear among them.
    for (int n = 0; n < 100; ++n) Trace::Add(kLevelError, kModuleUtility, -1, "line %d", n);
  }
  // Nothing was waited for: leaving the block returned the last reference, and that alone must
  // have delivered the lines.
  std::vector<std::string> expected;
  for (int n = 0; n < 100; ++n) expected.push_back(Numbered(n));
  EXPECT_EQ(NumberedTexts(callback.Lines()), expected);
}

}  // namespace
}  // namespace tessaromedia
