/*
 * Runs small real programs through ChildProcess and checks what they receive, what they write and
 * how they end. The tests save pid() before the child is reaped, since it is -1 afterwards, and
 * then ask the system with waitpid whether anything is left under that id.
 */
#include "testing/child/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using testbed::ChildProcess;

// Everything the child writes until it closes its output.
std::string readAll(const ChildProcess& child) {
  // Returns only once every writer has closed the pipe, so a child that keeps its output open
  // blocks it. A read error also ends the text.
  std::string text;
  char chunk[256];
  for (;;) {
    const ssize_t n = ::read(child.output(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(chunk, static_cast<size_t>(n));
  }
}

// No process, not even a zombie, is left under `pid`.
bool reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(ChildProcess, PassesArgumentsEnvironmentAndInputAndGivesTheExitStatus) {
  setenv("CHILD_PROCESS_KEPT", "kept", 1);
  setenv("CHILD_PROCESS_REPLACED", "old", 1);
  // With "sh -c", the argument after the script becomes $0, so "first" shows that arguments
  // arrive. The two variables must be set before this line, as the environment is taken at the
  // start.
  ChildProcess child({"/bin/sh", "-c",
                      "read line; echo \"$0 $line $CHILD_PROCESS_KEPT $CHILD_PROCESS_REPLACED\"; "
                      "exit 3",
                      "first"},
                     {"CHILD_PROCESS_REPLACED=new"});
  ASSERT_TRUE(child.started());
  const pid_t pid = child.pid();
  ASSERT_EQ(::write(child.input(), "hello\n", 6), 6);
  child.closeInput();
  EXPECT_EQ(child.input(), -1);
  EXPECT_EQ(readAll(child), "first hello kept new\n");
  EXPECT_EQ(child.wait(), 3);
  EXPECT_FALSE(child.started());
  EXPECT_TRUE(reaped(pid));
  EXPECT_EQ(child.wait(), 3) << "a second wait gives the same status";
  unsetenv("CHILD_PROCESS_KEPT");
  unsetenv("CHILD_PROCESS_REPLACED");
}

TEST(ChildProcess, AChildThatDoesNotEndIsKilledAndReaped) {
  struct Case {
    const char* what;
    bool byKill;
  };
  const Case cases[] = {{"kill", true}, {"wait without patience", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The child ignores the end of its input.
    ChildProcess child({"/bin/sleep", "1000"});
    ASSERT_TRUE(child.started());
    const pid_t pid = child.pid();
    child.closeInput();
    // With no patience the wait polls once, times out and kills. Both ways the child dies by a
    // signal, hence -1 and not an exit status.
    EXPECT_EQ(c.byKill ? child.kill() : child.wait(std::chrono::milliseconds(0)), -1);
    EXPECT_TRUE(reaped(pid));
    EXPECT_EQ(readAll(child), "") << "the output ends with the child";
  }
}

TEST(ChildProcess, TheObjectGoingEndsAndReapsItsChild) {
  pid_t pid = -1;
  {
    // With no argument cat copies its input until the end, so the destructor's closing of the
    // input ends it without using up the patience.
    ChildProcess child({"/bin/cat"});
    ASSERT_TRUE(child.started());
    pid = child.pid();
  }
  EXPECT_TRUE(reaped(pid));
}

TEST(ChildProcess, AMissingProgramOrAnEmptyCommandLineStartsNothing) {
  // The missing program fails in the spawn, after the pipes were made; the empty command line
  // returns before them. Both must leave the same state.
  for (const auto& commandLine :
       {std::vector<std::string>{"/nonexistent/program"}, std::vector<std::string>{}}) {
    ChildProcess child(commandLine);
    EXPECT_FALSE(child.started());
    EXPECT_EQ(child.input(), -1);
    EXPECT_EQ(child.output(), -1);
    EXPECT_EQ(child.wait(), -1);
    EXPECT_EQ(child.kill(), -1);
  }
}

TEST(ChildProcess, WritesToAFileWithoutTheDroppedVariablesAndTellsWhenItEnded) {
  setenv("CHILD_PROCESS_DROPPED", "dropped", 1);
  const std::string file = ::testing::TempDir() + "child-process-output.txt";
  // The prefix also matches CHILD_PROCESS_SET, which still arrives: the prefix drops only
  // inherited variables, and added ones come afterwards.
  ChildProcess child({"/bin/sh", "-c",
                      "read line; echo \"out ${CHILD_PROCESS_DROPPED:-none} $CHILD_PROCESS_SET\"; "
                      "echo err >&2; exit 4"},
                     ChildProcess::Setup{{"CHILD_PROCESS_SET=set"}, "CHILD_PROCESS_", file});
  unsetenv("CHILD_PROCESS_DROPPED");
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.output(), -1);
  // Reliable without timing, because the shell's "read" blocks while the input is open.
  EXPECT_FALSE(child.ended()) << "the child waits for its input";
  const pid_t pid = child.pid();
  child.closeInput();
  while (!child.ended()) std::this_thread::yield();
  EXPECT_TRUE(reaped(pid));
  // The child was already reaped by ended(), so this gives the stored status.
  EXPECT_EQ(child.wait(), 4);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "out none set\nerr\n");
  std::remove(file.c_str());
}

TEST(ChildProcess, AChildReapedElsewhereEndsWithoutAStatus) {
  for (const bool polled : {true, false}) {
    SCOPED_TRACE(polled ? "ended" : "wait");
    ChildProcess child({"/bin/sh", "-c", "exit 0"});
    ASSERT_TRUE(child.started());
    // Takes the status away before the object can, so its own waitpid fails. With `polled`,
    // ended() settles on -1 and wait() repeats it; otherwise wait() meets the failure itself.
    ASSERT_EQ(waitpid(child.pid(), nullptr, 0), child.pid());
    if (polled) {
      EXPECT_TRUE(child.ended());
    }
    EXPECT_EQ(child.wait(), -1) << "no exit status was seen";
  }
}

}  // namespace
