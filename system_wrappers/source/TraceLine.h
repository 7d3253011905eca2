#pragma once

#include <cstdint>

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

// The local wall-clock time of a trace line.
struct TraceTime {
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  uint32_t millisecond;
};

// Builds the fixed-width trace line: level (12 characters), time (22), module and id (25),
// kernel thread (12), then the text cut so that the line fits the 256-byte slot.
class TraceLine {
 public:
  static constexpr int kBufferSize = 256;     // one queue slot, terminator included
  static constexpr int kMaxTextLength = 254;  // of a formatted text
  static constexpr int kTimeColumnLength = 22;
  static constexpr int kColumnsLength = 71;   // all four columns
  static constexpr int kMaxLineLength = 253;  // characters of a line, terminator excluded

  // The delta shown in the time column: this line's millisecond minus the previous one of its
  // kind; 0 when there is no previous one or the millisecond went down, at most 99999.
  static uint32_t TimeDelta(uint32_t millisecond, uint32_t previous);

  // Writes the 22-character time column and its terminator into `column` (23 bytes).
  static void FormatTime(char* column, const TraceTime& time, uint32_t delta);

  // Writes the line into `line` (kBufferSize bytes); answers its length counting the terminator.
  static int Build(char* line, TraceLevel level, const char* timeColumn, TraceModule module,
                   int32_t id, uint32_t threadId, const char* text);
};

}  // namespace tessaromedia
