// The demo: two engines, accounts 1001 and 1002, start with the client library's ECDevice and log
// in at the loopback connector. 1001 sets its profile and sends 1002 a text before 1002 logs in;
// 1002 gets it as an offline message when it logs in, reads 1001's profile and presence, and
// replies, which 1001 gets live. Then 1001 creates a group and invites 1002, whose delegate
// prints the invitation and who lists its groups. Last 1001 sends 1002 a picture through the
// loopback file server and 1002 downloads it; both print its MD5. Every call ("->"), every
// delegate call and every completion ("<-") is printed by name as it happens.
//
// The engine core is one object per process, so account 1001 runs here and account 1002 in a
// child process (this program started again with --peer).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>

#include "apps/demo/DemoEngine.h"
#include "platform/foundation/MD5.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/fileserver/FileServer.h"
#include "testing/peer/PeerProcess.h"

namespace {

using testbed::PeerProcess;
namespace PeerRecords = testbed::PeerRecords;

constexpr const char* kAppId = "demo-app-key";
constexpr const char* kAppToken = "demo-app-token";
constexpr const char* kGreeting = "Hello 1002, this is 1001. Can you read me?";
constexpr const char* kReply = "Loud and clear, 1001. Greetings from 1002!";
constexpr const char* kNickName = "Xiaoming";
constexpr const char* kSign = "Thirty minutes well spent";
constexpr const char* kGroupName = "Demo group";
constexpr size_t kPictureBytes = 2 * 1024 * 1024;
constexpr const char* kFileServerVariable = "PALVOR_DEMO_FILE_SERVER_PORT";
constexpr const char* kDownloadServerVariable = "PALVOR_DEMO_DOWNLOAD_SERVER_PORT";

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

std::string md5Of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return platform::MD5::hex(bytes.str());
}

// 1002's picture step: "picture <MD5 of the sent picture>" downloads the next picture and
// compares.
bool peerDownloadsThePicture(DemoEngine& engine, const std::string& command) {
  const std::string sent = command.substr(command.find(' ') + 1);
  ScratchFolder folder;
  std::string path;
  if (!engine.downloadPicture(folder.path(), &path)) return false;
  const std::string received = md5Of(path);
  engine.say("   received " + path + ", MD5 " + received);
  return received == sent;
}

// Account 1002, in the child process: logs in when told and takes the message that waited for it
// (count, message, completion), reads 1001's profile and presence, replies, and logs out when the
// parent closes its input.
bool peerTakesTheOfflineMessage(DemoEngine& engine, std::string* sender) {
  std::string text;
  if (!engine.awaitMessage(sender, &text) || !engine.awaitOfflineCompletion()) return false;
  PeerRecords::write("offline");
  return true;
}

bool peerReadsProfile(DemoEngine& engine) {
  if (!engine.showProfileAndPresence("1001")) return false;
  PeerRecords::write("profiled");
  return true;
}

int runPeer(int connectorPort, int fileServerPort, int downloadPort) {
  DemoEngine engine("1002", [](const std::string& lines) { PeerRecords::write("show", lines); });
  if (!engine.start(connectorPort, fileServerPort, downloadPort)) {
    return PeerRecords::write("failed"), 1;
  }
  PeerRecords::write("ready");
  if (PeerRecords::readCommand() != "login") return 1;
  if (!engine.login(kAppId, kAppToken)) return PeerRecords::write("failed"), 1;
  PeerRecords::write("loggedin");
  std::string sender;
  if (!peerTakesTheOfflineMessage(engine, &sender)) return PeerRecords::write("failed"), 1;
  if (!peerReadsProfile(engine)) return PeerRecords::write("failed"), 1;
  if (!engine.send(sender, kReply)) return PeerRecords::write("failed"), 1;
  PeerRecords::write("replied");
  if (!engine.awaitGroupNotice()) return PeerRecords::write("failed"), 1;
  PeerRecords::write("invited");
  if (!engine.listOwnGroups()) return PeerRecords::write("failed"), 1;
  PeerRecords::write("listed");
  // Further commands until the end of input, which ends the demo.
  for (std::string command = PeerRecords::readCommand(); !command.empty();
       command = PeerRecords::readCommand()) {
    if (command.rfind("picture ", 0) != 0) continue;
    PeerRecords::write(peerDownloadsThePicture(engine, command) ? "picture" : "failed");
  }
  return engine.logout() ? 0 : 1;
}

int runDemo() {
  print(
      "Palvor demo: two engines start with ECDevice, log in, share a profile and exchange text\n"
      "messages through the loopback connector: 1001 writes before 1002 is online. Then 1001\n"
      "creates a group and invites 1002.\n"
      "  '->' is a call into the engine, '<-' a delegate call or a completion.\n\n");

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
  say("server", "loopback file server: uploads on 127.0.0.1:" + std::to_string(files.port()) +
                    ", downloads on 127.0.0.1:" + std::to_string(files.lvsPort()));

  // The child finds the file server in its environment.
  setenv(kFileServerVariable, std::to_string(files.port()).c_str(), 1);
  setenv(kDownloadServerVariable, std::to_string(files.lvsPort()).c_str(), 1);
  PeerProcess peer("/proc/self/exe", port, print);
  if (!peer.started() || !peer.awaitStep("ready")) return fail("the 1002 process did not start");
  say("1002",
      "(runs in child process " + std::to_string(peer.pid()) + ": one engine core per process)");

  DemoEngine me("1001", print);
  if (!me.start(port, files.port(), files.lvsPort())) return fail("1001's engine did not start");
  if (!me.login(kAppId, kAppToken)) return fail("1001 could not log in");
  if (!me.setProfile(kNickName, kSign)) return fail("1001 could not set its profile");
  // 1002 is not logged in yet: the server keeps the message for it.
  if (!me.send("1002", kGreeting)) return fail("1001's message was not accepted");

  if (!peer.command("login") || !peer.awaitStep("loggedin")) return fail("1002 could not log in");
  if (!peer.awaitStep("offline")) return fail("1002 did not get the waiting message");
  if (!peer.awaitStep("profiled")) return fail("1001's profile did not reach 1002");
  if (!peer.awaitStep("replied")) return fail("1002 could not reply");
  std::string sender, text;
  if (!me.awaitMessage(&sender, &text)) return fail("1002's reply did not reach 1001");
  std::string groupId;
  if (!me.createGroupAndInvite(kGroupName, "1002", &groupId)) {
    return fail("1001 could not create the group and invite 1002");
  }
  if (!peer.awaitStep("invited")) return fail("the invitation did not reach 1002");
  if (!peer.awaitStep("listed")) return fail("1002 could not list its groups");

  // The picture: 1001's upload is the message's send; the file server has the connector push the
  // message to 1002, which downloads the file.
  const std::string picture = scratch.path() + "/picture.jpg";
  {
    std::mt19937 random(2024);
    std::ofstream out(picture, std::ios::binary);
    for (size_t i = 0; i < kPictureBytes; ++i) out.put(static_cast<char>(random() & 0xff));
  }
  const std::string sentMd5 = md5Of(picture);
  say("1001", "   picture.jpg, " + std::to_string(kPictureBytes) + " bytes, MD5 " + sentMd5);
  if (!me.sendPicture("1002", picture)) return fail("1001's picture was not sent");
  if (!peer.command("picture " + sentMd5) || !peer.awaitStep("picture")) {
    return fail("1002 did not receive the picture whole");
  }

  if (peer.finish() != 0) return fail("the 1002 process did not end cleanly");
  if (!me.logout()) return fail("1001 could not log out");
  print("\n");
  say("demo", "1002 read \"" + std::string(kGreeting) + "\" as an offline message");
  say("demo", "1001 read \"" + text + "\" from " + sender);
  say("demo", "1002 read 1001's profile \"" + std::string(kNickName) + "\" and presence");
  say("demo", "1002 was invited into " + groupId + " \"" + kGroupName + "\" and listed it");
  say("demo", "picture sent by 1001, MD5     " + sentMd5);
  say("demo", "picture received by 1002, MD5 " + sentMd5 + " (1002 compared it: the same)");
  say("demo",
      "done: both logins, the profile, both messages and the group went through the connector, "
      "the picture through the file server.");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peer") {
    const char* fileServer = std::getenv(kFileServerVariable);
    const char* downloadServer = std::getenv(kDownloadServerVariable);
    if (!fileServer || !downloadServer) return 64;
    return runPeer(std::atoi(argv[2]), std::atoi(fileServer), std::atoi(downloadServer));
  }
  return runDemo();
}
