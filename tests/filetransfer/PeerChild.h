#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testing/child/ChildProcess.h"

// A second engine in a child process (the engine core is one object per process): the test
// starts a program with arguments and reads the lines it writes on its standard output; closing
// its standard input tells it to finish, as does the object going (the child is reaped, and
// killed when it does not end). Test thread only.
class PeerChild {
 public:
  PeerChild(const std::string& program, const std::vector<std::string>& arguments);
  PeerChild(const PeerChild&) = delete;
  PeerChild& operator=(const PeerChild&) = delete;

  bool started() const { return child_.started(); }
  // The next line, or none when the child ended or `patience` passed (a failure guard).
  std::optional<std::string> readLine(std::chrono::seconds patience = std::chrono::seconds(60));
  // Closes the child's input and waits for it: its exit status, -1 when it did not exit normally.
  int finish();

 private:
  testbed::ChildProcess child_;
  std::string pending_;
};
