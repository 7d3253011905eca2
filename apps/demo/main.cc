// The demo: two engine cores, accounts 1001 and 1002, log in at the loopback connector,
// exchange one text message each way, and 1001 sends 1002 a picture through the loopback file
// server. Every call into a core ("->") and every event slot a core
// reaches ("<-"), with its JSON, is printed as it happens.
//
// The engine core is one object per process, so account 1001 runs here and account 1002 in a
// child process (this program started again with --peer); both drive their core through its
// flat call interface, exactly as the client library does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>

#include "apps/demo/DemoEngine.h"
#include "apps/demo/PeerProcess.h"
#include "apps/demo/PictureStep.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/fileserver/FileServer.h"

namespace {

constexpr const char* kAppId = "demo-app-key";
constexpr const char* kAppToken = "demo-app-token";
constexpr const char* kGreeting = "Hello 1002, this is 1001. Can you read me?";
constexpr const char* kReply = "Loud and clear, 1001. Greetings from 1002!";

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

// A folder of its own under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "palvor-demo-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// 1002's picture step: "picture <download server> <MD5 of the sent picture>" downloads the
// attachment of the next pushed message and compares.
bool receivePicture(DemoEngine& engine, const std::string& command) {
  std::istringstream words(command);
  std::string verb, lvs, sent;
  words >> verb >> lvs >> sent;
  ScratchFolder folder;
  std::string json, received;
  const auto show = [](const std::string& line) {
    PeerRecords::write("show", "  1002 | " + line + "\n");
  };
  return engine.awaitMessageJson(&json) &&
         PictureStep::receivePicture(json, lvs, folder.path(), show, &received) && received == sent;
}

// Account 1002, in the child process: logs in when told, answers the first message it gets,
// logs out when the parent closes its input.
int runPeer(int connectorPort) {
  DemoEngine engine("1002", [](const std::string& lines) { PeerRecords::write("show", lines); });
  if (!engine.start(connectorPort)) return PeerRecords::write("failed"), 1;
  PeerRecords::write("ready");
  if (PeerRecords::readCommand() != "login") return 1;
  if (!engine.login(kAppId, kAppToken)) return PeerRecords::write("failed"), 1;
  PeerRecords::write("loggedin");

  std::string sender, text;
  if (!engine.awaitMessage(&sender, &text) || !engine.send(sender, kReply)) {
    return PeerRecords::write("failed"), 1;
  }
  PeerRecords::write("replied");
  // Further commands until the end of input, which ends the demo.
  for (std::string command = PeerRecords::readCommand(); !command.empty();
       command = PeerRecords::readCommand()) {
    if (command.rfind("picture ", 0) != 0) continue;
    PeerRecords::write(receivePicture(engine, command) ? "picture" : "failed");
  }
  return engine.logout() ? 0 : 1;
}

int runDemo() {
  print(
      "Palvor demo: two engine cores exchange text messages through the loopback connector.\n"
      "  '->' is a call into an engine core, '<-' an event slot the core reached.\n\n");

  testbed::ConnectorServer connector;
  connector.addApplication(kAppId, kAppToken);
  connector.addAccount("1001");
  connector.addAccount("1002");
  const int port = connector.port();
  say("server", "loopback connector listening on 127.0.0.1:" + std::to_string(port));
  ScratchFolder scratch;
  if (scratch.path().empty()) return fail("no scratch folder");
  testbed::FileServer::Options fileOptions;
  fileOptions.folder = scratch.path() + "/fileserver";
  std::filesystem::create_directories(fileOptions.folder);
  fileOptions.connector = &connector;
  testbed::FileServer files(fileOptions);
  const std::string lvs = "127.0.0.1:" + std::to_string(files.lvsPort());
  say("server", "loopback file server: uploads on 127.0.0.1:" + std::to_string(files.port()) +
                    ", downloads on " + lvs);

  PeerProcess peer("/proc/self/exe", port, print);
  if (!peer.started() || !peer.awaitStep("ready")) return fail("the 1002 process did not start");
  say("1002",
      "(runs in child process " + std::to_string(peer.pid()) + ": one engine core per process)");

  DemoEngine me("1001", print);
  if (!me.start(port, files.port())) return fail("1001's engine core did not start");
  if (!me.login(kAppId, kAppToken)) return fail("1001 could not log in");
  if (!peer.command("login") || !peer.awaitStep("loggedin")) return fail("1002 could not log in");

  if (!me.send("1002", kGreeting)) return fail("1001's message was not taken");
  if (!peer.awaitStep("replied")) return fail("1002 did not answer");
  std::string sender, text;
  if (!me.awaitMessage(&sender, &text)) return fail("1002's answer did not arrive");

  // The picture: 1001 uploads it (the upload is the message's send), the file server has the
  // connector push the message to 1002, and 1002 downloads the attachment.
  std::string sentMd5;
  const auto show = [](const std::string& line) { say("1001", line); };
  if (!PictureStep::sendPicture(scratch.path(), "1002", me.linkId(), show, &sentMd5)) {
    return fail("1001's picture was not sent");
  }
  if (!peer.command("picture " + lvs + " " + sentMd5) || !peer.awaitStep("picture")) {
    return fail("1002 did not receive the picture whole");
  }

  if (peer.finish() != 0) return fail("the 1002 process did not end cleanly");
  if (!me.logout()) return fail("1001 could not log out");
  print("\n");
  say("demo", "1002 read \"" + std::string(kGreeting) + "\"");
  say("demo", "1001 read \"" + text + "\" from " + sender);
  say("demo", "picture sent by 1001, MD5     " + sentMd5);
  say("demo", "picture received by 1002, MD5 " + sentMd5 + " (1002 compared it: the same)");
  say("demo",
      "done: both messages went through the connector, the picture through the file "
      "server.");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peer") return runPeer(std::atoi(argv[2]));
  return runDemo();
}
