#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/child/ChildProcess.h"

namespace testbed {

// A second engine runs in a child process of its own, because the engine core is one object per
// process. The two talk over the child's standard input and output, one record per line:
// "<tag>\t<text>", the text with its line breaks escaped. Tag "show" carries lines to print; any
// other tag is a record of the child: a step it has reached ("ready", "loggedin", ...), an event it
// saw, or "failed".

// The parent's side: starts `program --peer <port> [arguments...]`, prints what the child shows,
// keeps its records in order and waits for them. Any thread, plus one reader thread of its own.
class PeerProcess {
 public:
  using Print = std::function<void(const std::string& lines)>;
  struct Record {
    std::string tag;
    std::string text;
  };

  // `print` may be empty: shown lines are then dropped.
  PeerProcess(const std::string& program, int connectorPort, Print print,
              const std::vector<std::string>& arguments = {});
  // Starts `commandLine` (the program's path first) as it is, with this process's environment
  // and `environment`'s "NAME=value" entries in place of those of the same names. A line the
  // child writes without a tab is a record whose tag is the whole line.
  PeerProcess(const std::vector<std::string>& commandLine,
              const std::vector<std::string>& environment, Print print);
  ~PeerProcess();  // closes the child's input and waits for it (killing it when it does not end)
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return child_.started(); }
  pid_t pid() const { return child_.pid(); }
  bool command(const std::string& line);
  // True once the child reached `tag`; false when it failed, ended or took too long.
  bool awaitStep(const std::string& tag, std::chrono::seconds patience = std::chrono::seconds(20));
  // Every record but the shown lines, in arrival order.
  std::vector<Record> records();
  // The texts of the records tagged `tag`.
  std::vector<std::string> texts(const std::string& tag);
  // True once `count` records tagged `tag` whose text begins with `prefix` have arrived; false
  // when the child failed or ended first, or after `patience` (a failure guard only).
  bool awaitRecord(const std::string& tag, const std::string& prefix = "", size_t count = 1,
                   std::chrono::seconds patience = std::chrono::seconds(20));
  // Closes the child's input and returns its exit status (-1 when it did not exit normally).
  int finish();

 private:
  void readRecords();
  size_t countLocked(const std::string& tag, const std::string& prefix) const;

  const Print print_;
  ChildProcess child_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::set<std::string> steps_;  // Guarded by lock_.
  std::vector<Record> records_;  // Guarded by lock_.
  bool ended_ = false;           // Guarded by lock_.

  std::thread reader_;
};

// The child's side: records to standard output, commands from standard input. Any thread.
namespace PeerRecords {
void write(const std::string& tag, const std::string& text = "");
// The next command line; empty at the end of input.
std::string readCommand();
}  // namespace PeerRecords

}  // namespace testbed
