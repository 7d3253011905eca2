/*
 * Checks the trace line's exact layout and the delta rules without a trace object. BuildLine runs
 * the three formatting calls in their real order with a fixed time and thread, so the expected
 * strings can be written out in full. The last test calls TimeDelta and FormatTime directly.
 */
#include "system_wrappers/source/TraceLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tessaromedia {
namespace {

std::string BuildLine(TraceLevel level, TraceModule module, int32_t id, const char* text,
                      int* length = nullptr) {
  char timeColumn[TraceLine::kTimeColumnLength + 1];
  // A previous value of 0 means there is none, so the column always reads "(14: 5: 9: 12 |    0)
  // ".
  TraceLine::FormatTime(timeColumn, TraceTime{14, 5, 9, 12}, TraceLine::TimeDelta(12, 0));
  char line[TraceLine::kBufferSize];
  const int built = TraceLine::Build(line, level, timeColumn, module, id, 23553, text);
  if (length != nullptr) *length = built;
  return line;
}

TEST(TraceLine, MatchesTheFixedWidthLayout) {
  int length = 0;
  const std::string line = BuildLine(kLevelStateInfo, kModuleUtility, -1,
                                     "Thread with name:ProcessThread started ", &length);
  EXPECT_EQ(line,
            "STATEINFO ; (14: 5: 9: 12 |    0)      UTILITY:         -1;     23553; "
            "Thread with name:ProcessThread started ");
  // 71 characters of columns, 39 of text and the terminator.
  EXPECT_EQ(length, 111);
}

TEST(TraceLine, ModuleColumnSplitsTheIdIntoInstanceAndChannel) {
  struct Case {
    TraceModule module;
    int32_t id;
    const char* column;
  };
  // The cases cover a split id, zero, a negative id whose low half prints unsigned, the unsplit
  // -1, and a module value without a label.
  const Case cases[] = {
      {kModuleVoice, 0x00010002, "       VOICE:    1     2;"},
      {kModuleAudioCoding, 0, "AUDIO CODING:    0     0;"},
      {kModuleRtpRtcp, -2, "    RTP/RTCP:   -1 65534;"},
      {kModuleVideoProcessing, -1, "  VIDEO PROC:         -1;"},
      {static_cast<TraceModule>(12), -1, "                      -1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const std::string line = BuildLine(kLevelError, c.module, c.id, "x");
    // The module column starts after the level's 12 and the time's 22 characters.
    EXPECT_EQ(line.substr(12 + 22, 25), c.column);
    EXPECT_EQ(line.size(), 71u + 1);
  }
}

TEST(TraceLine, LongTextIsCutToFitTheSlot) {
  const std::string text(300, 't');
  int length = 0;
  const std::string line = BuildLine(kLevelWarning, kModuleVoice, 7, text.c_str(), &length);
  // Of the 300 characters 182 remain, which makes 253; the reported length adds the terminator.
  EXPECT_EQ(line.size(), 71u + 182);
  EXPECT_EQ(length, 254);
  EXPECT_EQ(line.substr(0, 12), "WARNING   ; ");
}

TEST(TraceLine, TimeDeltaIsTheMillisecondStepOfItsKind) {
  struct Case {
    const char* what;
    uint32_t millisecond;
    uint32_t previous;
    uint32_t delta;
  };
  // The second and fourth cases wrap below zero: 12 - 1700000000 becomes 2594967308, which is over
  // the plausible limit and so yields 0.
  const Case cases[] = {
      {"first line (no previous)", 12, 0, 0},
      {"first line (previous is the creation's seconds)", 12, 1700000000, 0},
      {"a later millisecond", 350, 100, 250},
      {"the millisecond went down", 5, 900, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TraceLine::TimeDelta(c.millisecond, c.previous), c.delta);
  }
  char column[TraceLine::kTimeColumnLength + 1];
  TraceLine::FormatTime(column, TraceTime{23, 59, 59, 999}, 987);
  EXPECT_STREQ(column, "(23:59:59:999 |  987) ");
}

}  // namespace
}  // namespace tessaromedia
