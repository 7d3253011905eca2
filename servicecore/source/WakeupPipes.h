#pragma once

#include <memory>

#include "servicecore/source/jpipe.h"

// The engine's four wake-up pipes, one per sleeping thread: the transport's receive thread, the
// service manager's request and response threads and the call layer's event thread. The
// transport opens them at start and closes them at stop; before and after, every wake and wait
// below returns -2.
//
// Any thread. A wake or wait holds its own reference to the pipe, so a pipe closed meanwhile
// keeps its descriptors until that call returns; descriptors are never reused under a sleeper.
enum class WakeupPipe { kReceive, kRequest, kResponse, kCall };

using JpipePtr = std::shared_ptr<jpipe>;

class WakeupPipes {
 public:
  // Creates the four pipes in the order receive, request, response, call. 0, or -1 when one
  // cannot be made (the pipes made before it stay open).
  static int open();
  // Forgets all four; each closes once its last wake or wait has returned.
  static void close();
  // The pipe, or null when it is not open.
  static JpipePtr get(WakeupPipe which);
};

// Wake operations: the bytes written, -1 when the write fails, -2 when the pipe is not open.
// A wake written while the sleeper is busy ends its next wait at once; wakes coalesce.
int _ectcp_wakeup();     // "w", the transport's receive thread
int tool_wakeup();       // "tool", the request thread
int tool_1_wakeup();     // "tool_1", the response thread
int tool_call_wakeup();  // "tool_call", the call layer's thread

// Waits until the pipe is readable, at most `seconds` and `microseconds` (no limit when either is
// -1), then drains up to 499 bytes of wake-ups. Returns 1 when woken, 0 at the time-out, -1 when
// the wait failed (interrupted included; it is not repeated), -2 when the pipe is not open.
int tool_select(long seconds, long microseconds);
int tool_1_select(long seconds, long microseconds);
int tool_call_select(long seconds, long microseconds);
