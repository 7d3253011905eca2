// The demo: two engines, accounts 1001 and 1002, start with the client library's ECDevice, log
// in at the loopback connector, 1001 sets its profile and 1002 reads it and 1001's presence, and
// they exchange one text message each way. Every call ("->"), every delegate call and every
// completion ("<-") is printed by name as it happens.
//
// The engine core is one object per process, so account 1001 runs here and account 1002 in a
// child process (this program started again with --peer).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "apps/demo/DemoEngine.h"
#include "apps/demo/PeerProcess.h"
#include "testing/connector/ConnectorServer.h"

namespace {

constexpr const char* kAppId = "demo-app-key";
constexpr const char* kAppToken = "demo-app-token";
constexpr const char* kGreeting = "Hello 1002, this is 1001. Can you read me?";
constexpr const char* kReply = "Loud and clear, 1001. Greetings from 1002!";
constexpr const char* kNickName = "Xiaoming";
constexpr const char* kSign = "Thirty minutes well spent";

// Lines come from the core's threads and from the child; each block is printed whole.
void print(const std::string& lines) {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
}

void say(const char* who, const std::string& text) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%6s | ", who);
  print(prefix + text + "\n");
}

int fail(const std::string& what) {
  say("demo", "FAILED: " + what);
  return 1;
}

// Account 1002, in the child process: logs in when told, reads 1001's profile and presence when
// told, answers the first message it gets, logs out when the parent closes its input.
bool peerReadsProfile(DemoEngine& engine) {
  if (PeerRecords::readCommand() != "profile") return false;
  if (!engine.showProfileAndPresence("1001")) return false;
  PeerRecords::write("profiled");
  return true;
}

bool peerAnswers(DemoEngine& engine) {
  std::string sender, text;
  if (!engine.awaitMessage(&sender, &text) || !engine.send(sender, kReply)) return false;
  PeerRecords::write("replied");
  return true;
}

int runPeer(int connectorPort) {
  DemoEngine engine("1002", [](const std::string& lines) { PeerRecords::write("show", lines); });
  if (!engine.start(connectorPort)) return PeerRecords::write("failed"), 1;
  PeerRecords::write("ready");
  if (PeerRecords::readCommand() != "login") return 1;
  if (!engine.login(kAppId, kAppToken)) return PeerRecords::write("failed"), 1;
  PeerRecords::write("loggedin");
  if (!peerReadsProfile(engine)) return PeerRecords::write("failed"), 1;
  if (!peerAnswers(engine)) return PeerRecords::write("failed"), 1;
  PeerRecords::readCommand();  // the end of input: the demo is over
  return engine.logout() ? 0 : 1;
}

// 1001 sets its profile; 1002 reads it and 1001's presence.
bool profileStep(DemoEngine& me, PeerProcess& peer) {
  if (!me.setProfile(kNickName, kSign)) return false;
  return peer.command("profile") && peer.awaitStep("profiled");
}

// The text exchange, on the core's flat calls until the client library's message manager exists.
bool textStep(DemoEngine& me, PeerProcess& peer, std::string* sender, std::string* text) {
  if (!me.send("1002", kGreeting)) return false;
  if (!peer.awaitStep("replied")) return false;
  return me.awaitMessage(sender, text);
}

int runDemo() {
  print(
      "Palvor demo: two engines start with ECDevice, log in, share a profile and exchange text\n"
      "messages through the loopback connector.\n"
      "  '->' is a call into the engine, '<-' a delegate call, a completion or a core slot.\n\n");

  testbed::ConnectorServer connector;
  connector.addApplication(kAppId, kAppToken);
  connector.addAccount("1001");
  connector.addAccount("1002");
  const int port = connector.port();
  say("server", "loopback connector listening on 127.0.0.1:" + std::to_string(port));

  PeerProcess peer("/proc/self/exe", port, print);
  if (!peer.started() || !peer.awaitStep("ready")) return fail("the 1002 process did not start");
  say("1002",
      "(runs in child process " + std::to_string(peer.pid()) + ": one engine core per process)");

  DemoEngine me("1001", print);
  if (!me.start(port)) return fail("1001's engine did not start");
  if (!me.login(kAppId, kAppToken)) return fail("1001 could not log in");
  if (!peer.command("login") || !peer.awaitStep("loggedin")) return fail("1002 could not log in");

  if (!profileStep(me, peer)) return fail("1001's profile did not reach 1002");
  std::string sender, text;
  if (!textStep(me, peer, &sender, &text)) return fail("the text exchange did not complete");

  if (peer.finish() != 0) return fail("the 1002 process did not end cleanly");
  if (!me.logout()) return fail("1001 could not log out");
  print("\n");
  say("demo", "1002 read \"" + std::string(kGreeting) + "\"");
  say("demo", "1001 read \"" + text + "\" from " + sender);
  say("demo", "1002 read 1001's profile \"" + std::string(kNickName) + "\" and presence");
  say("demo", "done: both logins, the profile and both messages went through the connector.");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peer") return runPeer(std::atoi(argv[2]));
  return runDemo();
}
