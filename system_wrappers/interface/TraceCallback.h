#pragma once

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

// Receives the trace's lines, on the trace's writer thread (the early callback on the thread that
// traced). `message` is NUL-terminated; `length` counts its characters and the terminator, except
// for the queue's "WARNING MISSING TRACE MESSAGES\n" entry (31) and the early callback (256, the
// text buffer's size).
class TraceCallback {
 public:
  virtual void Print(TraceLevel level, const char* message, int length) = 0;

  virtual ~TraceCallback() = default;
};

}  // namespace tessaromedia
