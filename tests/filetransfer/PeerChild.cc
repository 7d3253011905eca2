/*
 * Passes the program and its arguments to the child process as one command line, then cuts the
 * child's output into lines, keeping bytes that follow a line break for the next call.
 */
#include "tests/filetransfer/PeerChild.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

PeerChild::PeerChild(const std::string& program, const std::vector<std::string>& arguments)
    : child_([&] {
        std::vector<std::string> line = {program};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return line;
      }()) {}

std::optional<std::string> PeerChild::readLine(std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    // Worked out again in each round, so interrupted polls and partial lines use up the same
    // patience instead of restarting it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || child_.output() < 0) return std::nullopt;
    pollfd entry{child_.output(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(child_.output(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // At the end of output, an unfinished last line stays in pending_ and is not returned.
    if (n <= 0) return std::nullopt;
    pending_.append(chunk, static_cast<size_t>(n));
  }
}

int PeerChild::finish() {
  child_.closeInput();
  return child_.wait();
}
