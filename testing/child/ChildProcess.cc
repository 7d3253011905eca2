/*
 * Starts a program with posix_spawn, its standard input and, unless a file is named, its output on
 * pipes, and collects its exit status once. The state turns on pid_: it is positive from a
 * successful spawn until settle() sets it to -1 and stores the status. The waiting and killing
 * methods all pass through settle(), and afterwards they answer from the stored status, so no
 * signal or wait goes to a process id the system may have given to another process.
 */
#include "testing/child/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

extern char** environ;

namespace testbed {
namespace {

// A wait status that is not a normal exit.
constexpr int kNoExit = SIGKILL;

// This process's environment without the names starting with `droppedPrefix` (when set) and with
// `added` in place of the entries of the same names, then `added` itself; the pointers stay valid
// while `added` and the environment do.
std::vector<char*> mergedEnvironment(const std::vector<std::string>& added,
                                     std::string_view droppedPrefix) {
  std::vector<char*> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (!droppedPrefix.empty() && variable.starts_with(droppedPrefix)) continue;
    // The name keeps its '=', so an added "PATH=x" replaces "PATH=..." but not "PATHS=...".
    const std::string_view name = variable.substr(0, variable.find('=') + 1);
    bool replaced = false;
    for (const std::string& own : added) replaced |= own.rfind(name, 0) == 0;
    if (!replaced) variables.push_back(*entry);
  }
  for (const std::string& own : added) variables.push_back(const_cast<char*>(own.c_str()));
  variables.push_back(nullptr);
  return variables;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& commandLine,
                           const std::vector<std::string>& environment)
    : ChildProcess(commandLine, Setup{environment, {}, {}}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& commandLine, const Setup& setup) {
  if (commandLine.empty()) return;
  int toChild[2], fromChild[2];
  // Close-on-exec keeps the pipe ends out of the program; only the dup2 copies below survive, as
  // dup2 clears the flag. If the child inherited toChild[1], it would never see the end of its own
  // input.
  if (pipe2(toChild, O_CLOEXEC) != 0) return;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  if (setup.outputFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, setup.outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open: both descriptors then share one file offset, so output and errors
    // append after each other instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  std::vector<char*> arguments;
  for (const std::string& argument : commandLine) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  std::vector<char*> variables = mergedEnvironment(setup.environment, setup.droppedPrefix);
  const int spawned = posix_spawn(&pid_, commandLine[0].c_str(), &actions, nullptr,
                                  arguments.data(), variables.data());
  // The parent then drops the child's ends. Were fromChild[1] kept open here, a reader of output()
  // would never see its end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (spawned != 0) {
    // The spawn may leave any value in pid_ when it fails, and started() relies on it.
    pid_ = -1;
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return;
  }
  input_ = toChild[1];
  if (setup.outputFile.empty()) {
    output_ = fromChild[0];
  } else {
    ::close(fromChild[0]);
  }
}

// The input closes first, so a child that reads to the end can finish by itself. The output stays
// open until the child is reaped, so a child still writing is not ended by SIGPIPE.
ChildProcess::~ChildProcess() {
  closeInput();
  wait();
  if (output_ >= 0) ::close(output_);
}

void ChildProcess::closeInput() {
  if (input_ < 0) return;
  ::close(input_);
  input_ = -1;
}

int ChildProcess::wait(std::chrono::milliseconds patience) {
  if (pid_ <= 0) return status_;
  // A child that ends just before the signal is still unreaped, so its id cannot have been reused
  // and its real status is kept.
  if (!endsWithin(patience)) ::kill(pid_, SIGKILL);
  return reap();
}

bool ChildProcess::ended() {
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got == 0) return false;
  // A failed wait (the child reaped elsewhere) ends it with no status to tell.
  settle(got == pid_ ? status : kNoExit);
  return true;
}

int ChildProcess::kill() {
  if (pid_ <= 0) return status_;
  ::kill(pid_, SIGKILL);
  return reap();
}

bool ChildProcess::endsWithin(std::chrono::milliseconds patience) const {
  // Without a process descriptor (or with a failing poll) the wait has no bound.
  const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (descriptor < 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int ready = 0;
  for (;;) {
    // Worked out anew on each turn, so interruptions do not lengthen the wait. The clamp to 0
    // matters because a negative timeout makes poll wait without end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{descriptor, POLLIN, 0};
    ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (!(ready < 0 && errno == EINTR)) break;
  }
  ::close(descriptor);
  // Zero is the timeout; a readable descriptor means the process has ended, though it is not yet
  // reaped.
  return ready != 0;
}

int ChildProcess::reap() {
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  return settle(got == pid_ ? status : kNoExit);
}

int ChildProcess::settle(int waitStatus) {
  pid_ = -1;
  // An exit with 3 gives 3. kNoExit has the form of a death by SIGKILL, so it gives -1.
  status_ = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return status_;
}

}  // namespace testbed
