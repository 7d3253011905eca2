#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testbed {

// A program run as a child of this process, its standard input and output on pipes to this one
// (its standard error stays this process's). The child is always reaped: by wait or kill, else
// when the object goes, which closes the child's input, gives it kEndPatience to end and then
// kills it, so no child outlives its test. One owning thread; the output may be read on another
// until the child is reaped.
class ChildProcess {
 public:
  static constexpr std::chrono::seconds kEndPatience{60};

  // Starts `commandLine` (the program's path first, also the child's argv[0]) with this
  // process's environment, in which `environment`'s "NAME=value" entries replace those of the
  // same names. started() tells whether it runs.
  explicit ChildProcess(const std::vector<std::string>& commandLine,
                        const std::vector<std::string>& environment = {});
  // The same with more choices.
  struct Setup {
    // "NAME=value" entries replacing this process's variables of the same names.
    std::vector<std::string> environment;
    // When set, this process's variables whose names start with it are left out.
    std::string droppedPrefix;
    // When set, the child's standard output and error go to this file (made anew) and output()
    // stays -1.
    std::string outputFile;
  };
  ChildProcess(const std::vector<std::string>& commandLine, const Setup& setup);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // True from a successful start until the child is reaped.
  bool started() const { return pid_ > 0; }
  // The child's process id; -1 when not started or once reaped.
  pid_t pid() const { return pid_; }
  // The writing end of the child's standard input; -1 once closed or when not started.
  int input() const { return input_; }
  // The reading end of the child's standard output; -1 when not started. Open until the object
  // goes, so a reader sees the end of the output after the child ends.
  int output() const { return output_; }

  // Closes the child's input: a child that reads commands to their end then finishes.
  void closeInput();
  // Waits for the child to end, at most `patience` (a failure guard), then kills it; reaps it.
  // Its exit status, -1 when it did not exit normally or never started; once reaped, the same
  // value again.
  int wait(std::chrono::milliseconds patience = kEndPatience);
  // Without waiting: true once the child has ended (then reaped) or when it never started.
  bool ended();
  // Kills the child at once and reaps it; the status as wait gives it.
  int kill();

 private:
  bool endsWithin(std::chrono::milliseconds patience) const;
  int reap();
  // Keeps the reaped child's exit status from waitpid's `waitStatus`; returns it.
  int settle(int waitStatus);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int status_ = -1;
};

}  // namespace testbed
