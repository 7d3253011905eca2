/*
 * Runs a child process and turns its standard output into records that other threads can wait for.
 * A reader thread splits the output into lines, hands shown text to the print callback and stores
 * the rest under lock_, waking the waiters through changed_. Commands go the other way, as lines
 * on the child's input. PeerRecords is the same protocol seen from inside the child, so escaped
 * and unescaped must stay exact inverses.
 */
#include "testing/peer/PeerProcess.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <vector>

namespace testbed {
namespace {

constexpr const char* kShowTag = "show";
constexpr const char* kFailedTag = "failed";

// Backslashes are doubled too, so a backslash followed by the letter n in the text does not come
// back as a line break.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to pair with and is kept as it is.
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[++i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

PeerProcess::PeerProcess(const std::string& program, int connectorPort, Print print,
                         const std::vector<std::string>& extra)
    : PeerProcess(
          [&] {
            std::vector<std::string> line = {program, "--peer", std::to_string(connectorPort)};
            line.insert(line.end(), extra.begin(), extra.end());
            return line;
          }(),
          {}, std::move(print)) {}

PeerProcess::PeerProcess(const std::vector<std::string>& commandLine,
                         const std::vector<std::string>& environment, Print print)
    : print_(std::move(print)), child_(commandLine, environment) {
  // The reader uses the other members, so it starts only in the body, once they are all built.
  if (child_.started()) reader_ = std::thread([this] { readRecords(); });
}

PeerProcess::~PeerProcess() {
  finish();
  // The thread must be joined before the members it uses are destroyed.
  if (reader_.joinable()) reader_.join();
}

bool PeerProcess::command(const std::string& line) {
  return child_.input() >= 0 && writeAll(child_.input(), line + "\n");
}

bool PeerProcess::awaitStep(const std::string& tag, std::chrono::seconds patience) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait_for(hold, patience,
                    [&] { return steps_.count(tag) || steps_.count(kFailedTag) || ended_; });
  // The tag alone decides: a step reached before a failure still counts, and one reached earlier
  // returns at once.
  return steps_.count(tag) > 0;
}

std::vector<PeerProcess::Record> PeerProcess::records() {
  std::lock_guard<std::mutex> hold(lock_);
  return records_;
}

std::vector<std::string> PeerProcess::texts(const std::string& tag) {
  std::vector<std::string> found;
  for (const Record& record : records()) {
    if (record.tag == tag) found.push_back(record.text);
  }
  return found;
}

// The caller holds lock_. An empty prefix matches every text.
size_t PeerProcess::countLocked(const std::string& tag, const std::string& prefix) const {
  size_t count = 0;
  for (const Record& record : records_) {
    count += record.tag == tag && record.text.rfind(prefix, 0) == 0 ? 1 : 0;
  }
  return count;
}

// Counts from the child's start, not from this call: to await a second such record, pass 2.
bool PeerProcess::awaitRecord(const std::string& tag, const std::string& prefix, size_t count,
                              std::chrono::seconds patience) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait_for(hold, patience, [&] {
    return countLocked(tag, prefix) >= count || steps_.count(kFailedTag) || ended_;
  });
  return countLocked(tag, prefix) >= count;
}

int PeerProcess::finish() {
  child_.closeInput();
  return child_.wait();
}

void PeerProcess::readRecords() {
  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(child_.output(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    pending.append(chunk, static_cast<size_t>(count));
    // A read can end mid-record: "ready\t\nlog" yields "ready" and leaves "log" pending for the
    // next chunk.
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string record = pending.substr(0, end);
      pending.erase(0, end + 1);
      const size_t tab = record.find('\t');
      const std::string tag = record.substr(0, tab);
      const std::string text = unescaped(tab == std::string::npos ? "" : record.substr(tab + 1));
      if (tag == kShowTag) {
        // Runs on the reader thread without lock_, so a slow callback delays later records but
        // blocks no waiter.
        if (print_) print_(text);
        continue;
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        steps_.insert(tag);
        records_.push_back({tag, text});
      }
      changed_.notify_all();
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
  }
  changed_.notify_all();
}

namespace PeerRecords {

void write(const std::string& tag, const std::string& text) {
  // One lock per process keeps records from different threads whole, even when a record takes
  // several writes.
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  // Only the text is escaped, so a tag must hold no tab or line break.
  writeAll(STDOUT_FILENO, tag + "\t" + escaped(text) + "\n");
}

std::string readCommand() {
  std::string line;
  if (!std::getline(std::cin, line)) return {};
  return line;
}

}  // namespace PeerRecords

}  // namespace testbed
