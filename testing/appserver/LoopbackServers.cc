/*
 * Builds the loopback servers around one shared scenario and produces the settings and address
 * file that lead an application to them. The constructor ties the connector to the file server and
 * to the scenario's accounts, and the destructor undoes those ties before the members go. The
 * addresses are made from the ports of the running servers, so an address file describes this one
 * instance and is of no use to another.
 */
#include "testing/appserver/LoopbackServers.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/shell/AppDelegate.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/Settings.h"
#include "testing/appserver/ScenarioStore.h"

namespace testbed {
namespace {

constexpr const char* kLoopbackHost = "127.0.0.1";
constexpr const char* kCachesFolder = "Library/Caches";
constexpr const char* kServerAddressFile = "config.data";
// The prefix the connector tags room members with, "<prefix>$<account>", as the product's server
// names them; the engine learns it from the first member list.
constexpr const char* kVoipPrefix = "100000";

// A folder of its own for the file server's stored files.
std::string makeFilesFolder() {
  // mkdtemp replaces the X's in place, so the string must be writable, and afterwards it holds the
  // name of the folder actually made. Each instance thus gets a different folder.
  std::string pattern = (std::filesystem::temp_directory_path() / "palvor-files-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the files");
  return pattern;
}

std::string serverEntry(int port) {
  return std::string("        <server>\n            <host>") + kLoopbackHost +
         "</host>\n            <port>" + std::to_string(port) +
         "</port>\n            <priority>0</priority>\n        </server>\n";
}

}  // namespace

LoopbackServers::LoopbackServers(std::shared_ptr<ScenarioStore> scenario,
                                 ConnectorServer::Options connectorOptions)
    : scenario_(std::move(scenario)),
      connector_(std::move(connectorOptions)),
      filesFolder_(makeFilesFolder()) {
  // The file server keeps a plain pointer to the connector, so it is made here, once the connector
  // exists, and must be destroyed before it.
  FileServer::Options fileOptions;
  fileOptions.folder = filesFolder_;
  fileOptions.connector = &connector_;
  files_ = std::make_unique<FileServer>(fileOptions);
  appServer_.setScenario(scenario_);
  // The key and token are read once, at construction, with the application's defaults as fallback.
  // Settings changed afterwards do not reach this connector.
  connector_.addApplication(platform::Settings::text(AppDelegate::kEngineAppKeySetting,
                                                     AppDelegate::kDefaultEngineAppKey),
                            platform::Settings::text(AppDelegate::kEngineAppTokenSetting,
                                                     AppDelegate::kDefaultEngineAppToken));
  connector_.setVoipPrefix(kVoipPrefix);
  // The loop registers the accounts that exist now, and the callback those made later. The
  // callback captures this object, so the destructor has to remove it.
  for (int64_t userId : scenario_->userIds()) connector_.addAccount(std::to_string(userId));
  scenario_->setAccountAdded(
      [this](int64_t userId) { connector_.addAccount(std::to_string(userId)); });
}

LoopbackServers::~LoopbackServers() {
  // The scenario is shared and may outlive this object, so its callback goes first. The file
  // server stops before its folder is deleted, and the error code keeps a failed deletion from
  // throwing out of a destructor.
  scenario_->setAccountAdded({});
  files_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(filesFolder_, ignored);
}

std::string LoopbackServers::serverAddressFile() const {
  // The file server supplies two of the three entries, its LVS port and its own port.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ServerAddr version=\"1\">\n"
         "    <Connector>\n" +
         serverEntry(connector_.port()) + "    </Connector>\n    <LVS>\n" +
         serverEntry(files_->lvsPort()) + "    </LVS>\n    <FileServer>\n" +
         serverEntry(files_->port()) + "    </FileServer>\n</ServerAddr>\n";
}

void LoopbackServers::prepareHome(const std::filesystem::path& home) const {
  const std::filesystem::path caches = home / kCachesFolder;
  std::filesystem::create_directories(caches);
  // An earlier file is replaced whole. A failed open leaves the stream in a failed state, so the
  // check after the write covers that too.
  std::ofstream out(caches / kServerAddressFile, std::ios::binary | std::ios::trunc);
  out << serverAddressFile();
  if (!out) throw std::runtime_error("cannot write " + (caches / kServerAddressFile).string());
}

void LoopbackServers::configureThisProcess() const {
  platform::Settings::set(PostDataRequest::kBaseURLSetting, appServer_.baseURL());
}

}  // namespace testbed
