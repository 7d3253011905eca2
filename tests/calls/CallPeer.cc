// The second engine of the call tests, in a child process: `call_peer --peer <port> <account>
// [--no-camera] [--refuse-port N] [--manual-clock] [--auto-answer] [--client]`; with --client
// the device at the client level (ClientPeer.h), otherwise the core alone. It reports every call
// event and media call to its parent and runs the parent's commands, one per line: "<n> <command>
// <arguments>", answered by the record "done <n>;" once run.
//
// Commands: login; call <type> <called> (record "callid"); invite <type> <called> <caller data>
// (a call carrying that caller data, as a meeting's server invites; record "callid"); alert <id>;
// accept <id> <type>; release <id> <reason>; switch <id> <type>; respond <id> <type>; timeout;
// advance <ms>.
// With --auto-answer it rings and answers every incoming call at once, with the invite's media.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/foundation/ProcessSettings.h"
#include "servicecore/source/serphone_core_interface.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/CallEngine.h"
#include "tests/calls/ClientPeer.h"

namespace {

namespace PeerRecords = testbed::PeerRecords;

constexpr int kCallerDataType = 2;  // the core's user data sent with an invite

bool run(CallEngine& engine, const std::string& command, std::istringstream& arguments) {
  std::string callid;
  int number = 0;
  if (command == "login") return engine.login();
  if (command == "call" || command == "invite") {
    std::string called, callerData;
    arguments >> number >> called >> callerData;
    if (command == "invite" && setUserData(kCallerDataType, callerData.c_str()) != 0) return false;
    const std::string made = engine.makeCall(number, called);
    PeerRecords::write("callid", made);
    return !made.empty();
  }
  if (command == "timeout") {
    engine.firePacketTimeout();
    return true;
  }
  if (command == "advance") {
    arguments >> number;
    return engine.advance(std::chrono::milliseconds(number));
  }
  arguments >> callid >> number;
  if (command == "alert") engine.alert(callid);
  if (command == "accept") engine.accept(callid, number);
  if (command == "release") engine.release(callid, number);
  if (command == "switch") return engine.requestSwitch(callid, number) == 0;
  if (command == "respond") return engine.respondSwitch(callid, number) == 0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The other phone runs the application: its process settings too.
  platform::applyApplicationProcessSettings();
  if (argc < 4 || std::string(argv[1]) != "--peer") return 2;
  CallEngine::Options options;
  options.account = argv[3];
  bool autoAnswer = false;
  bool client = false;
  bool media = false;
  for (int i = 4; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--auto-answer") autoAnswer = true;
    if (flag == "--client") client = true;
    if (flag == "--media") media = true;
    if (flag == "--no-camera") options.camera = false;
    if (flag == "--manual-clock") options.manualClock = true;
    if (flag == "--refuse-port" && i + 1 < argc)
      options.refusedPorts.push_back(std::atoi(argv[++i]));
  }
  if (client || media) {
    return RunClientPeer(std::atoi(argv[2]), options.account, options.manualClock, media);
  }
  CallEngine engine(options);
  engine.setListener([&engine, autoAnswer](const std::string& tag, const std::string& line) {
    PeerRecords::write(tag, line);
    // "incoming(<type>,<callid>,<caller>)": ring and answer; both only queue to the call thread.
    if (!autoAnswer || line.rfind("incoming(", 0) != 0) return;
    const size_t first = line.find(',');
    const size_t second = line.find(',', first + 1);
    const std::string callid = line.substr(first + 1, second - first - 1);
    engine.alert(callid);
    engine.accept(callid, std::atoi(line.c_str() + std::strlen("incoming(")));
  });
  if (!engine.start(std::atoi(argv[2]))) {
    PeerRecords::write("failed", "start");
    return 1;
  }
  PeerRecords::write("ready");
  for (std::string line = PeerRecords::readCommand(); !line.empty();
       line = PeerRecords::readCommand()) {
    std::istringstream arguments(line);
    std::string sequence, command;
    arguments >> sequence >> command;
    if (!run(engine, command, arguments)) PeerRecords::write("failed", line);
    PeerRecords::write("done", sequence + ";");
  }
  return 0;
}
