#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/testing/TemporaryFolder.h"
#include "servicecore/source/ServerAddressPool.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/fileserver/FileServer.h"
#include "tests/messaging/ClientEvents.h"

// One engine core driven through its flat interface as the client library drives it, with the
// loopback connector and the loopback file server on 127.0.0.1 and a temporary folder of its
// own: the stage of the file-transfer tests and benchmarks. Accounts 1001, 1002 and 1003 exist;
// the core loads an address file that names the connector, the file server and its LVS face.
//
// One world at a time (one core per process). Test thread only; events arrive on core threads.
class FileTransferWorld {
 public:
  static constexpr const char* kAppId = "filetransfer-app";
  static constexpr const char* kAppToken = "filetransfer-token";
  static constexpr const char* kCompanyId = "kalvendrop";
  static constexpr const char* kCompanyPwd = "qmw580";

  struct Setup {
    bool manualClock = false;  // the core's clock and thread waits driven by the test
    ServerAddressPool::RandomDraw randomDraw;
    int networkType = 3;
    // The address file; empty: the connector, the file server and its LVS face.
    std::string addressXml;
    // Leaves the progress slot empty, as a client library that shows no progress would.
    bool withoutProgress = false;
  };

  FileTransferWorld();
  ~FileTransferWorld();  // uninitialises the core
  FileTransferWorld(const FileTransferWorld&) = delete;
  FileTransferWorld& operator=(const FileTransferWorld&) = delete;

  // Creates the core and loads the address file; false when the core refuses.
  bool start(const Setup& setup);
  // Logs `account` in; its final login result (200 on success).
  int login(const std::string& account);
  // A file of `size` bytes in the folder: pseudo-random (seeded) or, `compressible`, text.
  std::string makeFile(const std::string& name, size_t size, bool compressible = false);

  // sendMediaMessage from the logged-in account; its client number (0 when refused) and the
  // start result in `started`.
  unsigned int send(const std::string& path, int msgType, const std::string& receiver = "1002",
                    int offset = 0, int* started = nullptr, const std::string& uuid = "");
  unsigned int download(const std::string& url, const std::string& path, int msgType,
                        int offset = 0, int* started = nullptr);
  // The end event of a transfer (slot 15 or 17).
  ClientEvents::Event awaitUpload(unsigned int clientNo);
  ClientEvents::Event awaitDownload(unsigned int clientNo);

  static std::string md5OfFile(const std::string& path);
  // A port on 127.0.0.1 that refuses connections.
  static int closedTcpPort();
  static std::string newUuid();

  platform::test::TemporaryFolder folder;
  std::unique_ptr<testbed::ConnectorServer> connector;
  std::unique_ptr<testbed::FileServer> files;
  ClientEvents events;
  ManualCoreClock clock;
  std::string account;
  std::string addressFile;  // the copy the core owns

 private:
  bool started_ = false;
};
