#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// The demo's second account runs in a child process of its own, because the engine core is one
// object per process. The two talk over the child's standard input and output, one record per
// line: "<tag>\t<text>", the text with its line breaks escaped. Tag "show" carries lines to
// print; any other tag marks a step the child has reached ("ready", "loggedin", "replied") or
// "failed".

// The parent's side: starts `program --peer <port>`, prints what the child shows, and waits for
// its steps. Main thread, plus one reader thread of its own.
class PeerProcess {
 public:
  using Print = std::function<void(const std::string& lines)>;

  PeerProcess(const std::string& program, int connectorPort, Print print);
  ~PeerProcess();  // closes the child's input and waits for it
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return child_ > 0; }
  pid_t pid() const { return child_; }
  bool command(const std::string& line);
  // True once the child reached `tag`; false when it failed, ended or took too long.
  bool awaitStep(const std::string& tag, std::chrono::seconds patience = std::chrono::seconds(20));
  // Closes the child's input and returns its exit status (-1 when it did not exit normally).
  int finish();

 private:
  void readRecords();

  const Print print_;
  pid_t child_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  int status_ = -1;

  std::mutex lock_;
  std::condition_variable changed_;
  std::set<std::string> steps_;  // Guarded by lock_.
  bool ended_ = false;           // Guarded by lock_.

  std::thread reader_;
};

// The child's side: records to standard output, commands from standard input. Any thread.
namespace PeerRecords {
void write(const std::string& tag, const std::string& text = "");
// The next command line; empty at the end of input.
std::string readCommand();
}  // namespace PeerRecords
