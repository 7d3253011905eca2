#pragma once

// A wake-up pipe: one thread sleeps in a readiness wait on the read end, others wake it by
// writing a few bytes. The write end is non-blocking, so a wake-up never blocks the waker (a
// full pipe wakes the sleeper anyway); the read end is read only after a wait reported it ready.
struct jpipe {
  int pipes[2] = {-1, -1};  // read end, write end
};

// A new pipe, or null when none can be made (logged). Free it with wakeup_pipe_free.
jpipe* wakeup_pipe_new();
// Each returns -2 when handed no pipe.
int wakeup_pipe_free(jpipe* pipe);                                 // 0; both ends closed
int wakeup_pipe_write(jpipe* pipe, const void* bytes, int count);  // the system write's result
int wakeup_pipe_read(jpipe* pipe, void* buffer, int size);         // the system read's result
int wakeup_pipe_fd(jpipe* pipe);                                   // the read end
