/*
 * Wraps the two ends of a pipe in a heap object: wakers write to pipes[1], and the sleeper waits
 * on and reads from pipes[0].
 */
#include "servicecore/source/jpipe.h"

#include <fcntl.h>
#include <unistd.h>

#include "servicecore/source/serphone_log.h"

jpipe* wakeup_pipe_new() {
  auto* pipe = new jpipe;
  // O_CLOEXEC closes both ends in a program started by exec.
  if (::pipe2(pipe->pipes, O_CLOEXEC) != 0) {
    serphone_log_print(__FILE__, __LINE__, "cannot pipe \n");
    delete pipe;
    return nullptr;
  }
  // The present flags are read first so that adding O_NONBLOCK keeps them.
  const int flags = fcntl(pipe->pipes[1], F_GETFL);
  if (flags < 0 || fcntl(pipe->pipes[1], F_SETFL, flags | O_NONBLOCK) < 0) {
    serphone_log_print(__FILE__, __LINE__, "cannot set O_NONBLOCK to the pipe[1]!\n");
  }
  return pipe;
}

int wakeup_pipe_free(jpipe* pipe) {
  if (!pipe) return -2;
  close(pipe->pipes[0]);
  close(pipe->pipes[1]);
  delete pipe;
  return 0;
}

int wakeup_pipe_write(jpipe* pipe, const void* bytes, int count) {
  if (!pipe) return -2;
  // On a full non-blocking pipe this gives -1 with errno EAGAIN.
  return static_cast<int>(write(pipe->pipes[1], bytes, static_cast<size_t>(count)));
}

int wakeup_pipe_read(jpipe* pipe, void* buffer, int size) {
  if (!pipe) return -2;
  return static_cast<int>(read(pipe->pipes[0], buffer, static_cast<size_t>(size)));
}

int wakeup_pipe_fd(jpipe* pipe) {
  if (!pipe) return -2;
  return pipe->pipes[0];
}
