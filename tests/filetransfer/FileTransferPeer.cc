// The second engine of the file-transfer tests, in a process of its own: logs in as 1002 with
// the address file it is given, downloads the attachment of each of the first N pushed messages
// from the LVS server the core chose, and writes one record per download on standard output:
//
//   downloaded <TAB> result <TAB> MD5 of the local file <TAB> message type <TAB> push JSON
//
// after the record "ready" once logged in; it finishes when its standard input closes.
#include <cjson/cJSON.h>

#include <cstdlib>
#include <string>

#include "servicecore/source/serphone_core_interface.h"
#include "testing/peer/PeerProcess.h"
#include "tests/filetransfer/FileTransferWorld.h"
#include "tests/messaging/ClientEvents.h"

namespace {

constexpr int kInProgress = 100;

std::string member(cJSON* root, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
  if (cJSON_IsString(item)) return item->valuestring;
  if (cJSON_IsNumber(item)) return std::to_string(static_cast<long long>(item->valuedouble));
  return "";
}

int run(const std::string& addressFile, const std::string& folder, int expected) {
  ClientEvents events;
  const ClientCallbackInterface table = ClientEvents::table();
  if (initialize(&table) != 0) return 1;
  if (setServerAddressFile(addressFile.c_str(), "5.1.8r", 0) != 0) return 2;
  unsigned int loginNo = 0;
  if (login(&loginNo, "1002", FileTransferWorld::kAppToken, FileTransferWorld::kAppId, 2,
            "IMEI00000000043", 3, 1, 1, "") != 0) {
    return 3;
  }
  ClientEvents::Event answer;
  if (!events.await(
          ClientEvents::kOnConnect,
          [&](const ClientEvents::Event& e) {
            return e.clientNo == loginNo && e.reason != kInProgress;
          },
          &answer) ||
      answer.reason != 200) {
    return 4;
  }
  testbed::PeerRecords::write("ready");

  for (int done = 0; done < expected; ++done) {
    if (!events.awaitCount(ClientEvents::kOnReceiveMessage, static_cast<size_t>(done) + 1,
                           std::chrono::seconds(120))) {
      return 5;
    }
    const ClientEvents::Event push = events.of(ClientEvents::kOnReceiveMessage)[done];
    cJSON* root = cJSON_Parse(push.text.c_str());
    const std::string type = member(root, "msgType");
    std::string url = member(root, "msgFileUrl");
    char* compact = cJSON_PrintUnformatted(root);
    const std::string json = compact ? compact : "";
    cJSON_free(compact);
    cJSON_Delete(root);
    // A picture comes as its thumbnail's address; the file is the address without "_thum".
    if (type == "4" && url.size() > 5 && url.compare(url.size() - 5, 5, "_thum") == 0) {
      url.resize(url.size() - 5);
    }
    if (url.rfind("http://", 0) != 0) {
      const auto lvs = events.of(ClientEvents::kOnChoiceLvsIP);
      if (lvs.empty()) return 6;
      url = "http://" + lvs.back().text + url;
    }
    const std::string local = folder + "/received-" + std::to_string(done);
    unsigned int clientNo = 0;
    if (downloadMediaMessage(&clientNo, url.c_str(), "123", local.c_str(), 0,
                             std::atoi(type.c_str())) != 0) {
      return 7;
    }
    ClientEvents::Event end;
    if (!events.await(
            ClientEvents::kOnDownloadFile,
            [&](const ClientEvents::Event& e) { return e.clientNo == clientNo; }, &end,
            std::chrono::seconds(120))) {
      return 8;
    }
    testbed::PeerRecords::write("downloaded", std::to_string(end.reason) + "\t" +
                                                  FileTransferWorld::md5OfFile(local) + "\t" +
                                                  type + "\t" + json);
  }
  while (!testbed::PeerRecords::readCommand().empty()) {
  }
  unsigned int logoutNo = 0;
  (void)logout(&logoutNo);
  return unInitialize() == 0 ? 0 : 9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  return run(argv[1], argv[2], std::atoi(argv[3]));
}
