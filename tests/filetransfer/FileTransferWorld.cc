/*
 * Sets up a connector, a file server and the engine core for file-transfer tests and turns the
 * core's callbacks into plain return values. The order is construction, start(), login(), then
 * transfers: send() uses the token of the account that login() remembered. send() and download()
 * return a client number, and the matching await function uses it to pick the right event. The
 * core's settings are process-wide, so start() sets them afresh and the destructor puts them back
 * for the next test.
 */
#include "tests/filetransfer/FileTransferWorld.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/foundation/MD5.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "servicecore/source/testsupport/TextFiles.h"

namespace {

// Differs from the id that the peer process logs in with, so the two engines count as two devices.
constexpr const char* kImei = "IMEI00000000042";
constexpr const char* kVersionText = "5.1.8r";
constexpr int kDeviceType = 2;
constexpr int kLoginMode = 1;
constexpr int kAuthTypeSignature = 1;
// An interim connect event carries this reason; login() skips it and waits for the final one.
constexpr int kInProgress = 100;

}  // namespace

// The file server is given a plain pointer to the connector and a folder to work in, so both are
// made before it.
FileTransferWorld::FileTransferWorld() {
  connector = std::make_unique<testbed::ConnectorServer>();
  connector->addApplication(kAppId, kAppToken);
  for (const char* name : {"1001", "1002", "1003"}) connector->addAccount(name);
  testbed::FileServer::Options options;
  options.folder = folder.file("server");
  std::filesystem::create_directories(options.folder);
  options.connector = connector.get();
  files = std::make_unique<testbed::FileServer>(options);
}

FileTransferWorld::~FileTransferWorld() {
  // The core stops first, while the clock that the environment points to still exists; only then
  // is the environment reset. Without a successful initialize() there is nothing to stop.
  if (started_) (void)unInitialize();
  setLogInfo(false, nullptr, 0, nullptr, nullptr, -1, -1);
  serphone_core_environment() = SerphoneCoreEnvironment{};
  CoreProcessValues::shared().g_bLoginWanted = false;
  CoreProcessValues::shared().g_NetworkType = CoreProcessValues::kNetworkInitial;
  CoreProcessValues::shared().g_LogUploadPolicy = -1;
  CoreProcessValues::shared().g_LogUploadTimeOutStamp = -1;
}

bool FileTransferWorld::start(const Setup& setup) {
  CoreProcessValues& values = CoreProcessValues::shared();
  values.g_bLoginWanted = false;
  values.g_NetworkType = setup.networkType;
  values.g_LogUploadPolicy = -1;
  values.g_LogUploadTimeOutStamp = -1;
  SerphoneCoreEnvironment& environment = serphone_core_environment();
  // Clears what an earlier test may have left, above all pointers to that test's clock. This and
  // the values above must be in place before initialize().
  environment = SerphoneCoreEnvironment{};
  if (setup.manualClock) {
    environment.clock = &clock;
    environment.waits = &clock;
  }
  environment.randomDraw = setup.randomDraw;
  ClientCallbackInterface table = ClientEvents::table();
  if (setup.withoutProgress) table.onProgressReport = nullptr;
  if (initialize(&table) != 0) return false;
  // Set before the address file is handed over, so the destructor also stops the core when that
  // last step fails.
  started_ = true;
  addressFile = folder.file("config.data");
  // Without a text from the setup, the file names the ports that this world's own servers listen
  // on.
  WriteTextFile(addressFile, setup.addressXml.empty()
                                 ? testbed::FileServer::AddressXml(1, {connector->port()},
                                                                   files->port(), files->lvsPort())
                                 : setup.addressXml);
  return setServerAddressFile(addressFile.c_str(), kVersionText, 0) == 0;
}

int FileTransferWorld::login(const std::string& name) {
  account = name;
  unsigned int clientNo = 0;
  const int networkType = CoreProcessValues::shared().g_NetworkType.load();
  // The leading colons choose the core's function; a plain login would name this method. A refused
  // request and a missing answer both give -1, otherwise the server's final reason is returned.
  if (::login(&clientNo, name.c_str(), kAppToken, kAppId, kDeviceType, kImei, networkType,
              kLoginMode, kAuthTypeSignature, "") != 0) {
    return -1;
  }
  ClientEvents::Event answer;
  if (!events.await(
          ClientEvents::kOnConnect,
          [&](const ClientEvents::Event& e) {
            return e.clientNo == clientNo && e.reason != kInProgress;
          },
          &answer)) {
    return -1;
  }
  return answer.reason;
}

// Gives a file of exactly `size` bytes whose content depends only on the size and the kind, so
// repeated runs transfer the same data.
std::string FileTransferWorld::makeFile(const std::string& name, size_t size, bool compressible) {
  std::string bytes;
  bytes.reserve(size);
  if (compressible) {
    for (size_t line = 0; bytes.size() < size; ++line) {
      bytes += "line " + std::to_string(line) + " of a file that gzip shrinks well\n";
    }
    bytes.resize(size);
  } else {
    // Whole 8-byte words come from a generator seeded with the size, and the rest is filled with
    // 'x': size 20 gives 16 random bytes and 4 fillers.
    std::mt19937_64 random(size);
    while (bytes.size() + 8 <= size) {
      const uint64_t value = random();
      bytes.append(reinterpret_cast<const char*>(&value), 8);
    }
    bytes.resize(size, 'x');
  }
  const std::string path = folder.file(name);
  WriteTextFile(path, bytes);
  return path;
}

// Returns 0 when the core refuses the request; `started`, if given, receives the core's own result
// code. An empty `uuid` gets a fresh one, while a test that continues an upload can pass the
// earlier one.
unsigned int FileTransferWorld::send(const std::string& path, int msgType,
                                     const std::string& receiver, int offset, int* started,
                                     const std::string& uuid) {
  unsigned int clientNo = 0;
  const std::string name = uuid.empty() ? newUuid() : uuid;
  const int result = sendMediaMessage(&clientNo, nullptr, name.c_str(), kCompanyId, kCompanyPwd,
                                      path.c_str(), receiver.c_str(), "user-data", msgType, offset,
                                      1, connector->tokenOf(account).c_str());
  if (started) *started = result;
  return result == 0 ? clientNo : 0;
}

unsigned int FileTransferWorld::download(const std::string& url, const std::string& path,
                                         int msgType, int offset, int* started) {
  unsigned int clientNo = 0;
  const int result =
      downloadMediaMessage(&clientNo, url.c_str(), "123", path.c_str(), offset, msgType);
  if (started) *started = result;
  return result == 0 ? clientNo : 0;
}

ClientEvents::Event FileTransferWorld::awaitUpload(unsigned int clientNo) {
  ClientEvents::Event found;
  // Preset so that a wait which fills in no event shows as -1 to the caller.
  found.reason = -1;
  events.await(
      ClientEvents::kOnUploadFile,
      [&](const ClientEvents::Event& e) { return e.clientNo == clientNo; }, &found);
  return found;
}

// Matches by client number, so the end of another transfer running at the same time is not taken
// for this one.
ClientEvents::Event FileTransferWorld::awaitDownload(unsigned int clientNo) {
  ClientEvents::Event found;
  found.reason = -1;
  events.await(
      ClientEvents::kOnDownloadFile,
      [&](const ClientEvents::Event& e) { return e.clientNo == clientNo; }, &found);
  return found;
}

std::string FileTransferWorld::md5OfFile(const std::string& path) {
  return platform::MD5::hex(ReadTextFile(path));
}

int FileTransferWorld::closedTcpPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0 from the initialisation, which lets the system choose a free one;
  // getsockname() then tells which. After the close nobody listens there, so a connection attempt
  // is refused.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);
  return ntohs(address.sin_port);
}

std::string FileTransferWorld::newUuid() {
  // The fixed seed gives the same sequence in each run, and the static generator moves on between
  // calls, so names differ within a process.
  static std::mt19937_64 random(42);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // The low four bits pick a digit: 1010 is 10 and gives 'a'. The result has 32 digits and no
  // dashes.
  for (int i = 0; i < 32; ++i) text += kHex[random() & 0x0f];
  return text;
}
