#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "testing/appserver/AppServer.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/fileserver/FileServer.h"

namespace testbed {

class ScenarioStore;

// The servers the application talks to, on loopback, sharing one scenario: the application
// server answering from the scenario store, the engine's connector knowing the scenario's
// accounts (those made later too) and the engine application key and token of the application's
// settings, and naming room members with an account prefix, and the engine's file server (uploads
// and downloads of attachments, in a folder of its own that goes with it), which has the connector
// push what was uploaded. Used by the end-to-end tests, the start-up benchmark and `./run app`.
// Any thread.
class LoopbackServers {
 public:
  explicit LoopbackServers(std::shared_ptr<ScenarioStore> scenario,
                           ConnectorServer::Options connectorOptions = {});
  ~LoopbackServers();
  LoopbackServers(const LoopbackServers&) = delete;
  LoopbackServers& operator=(const LoopbackServers&) = delete;

  AppServer& appServer() { return appServer_; }
  ConnectorServer& connector() { return connector_; }
  FileServer& files() { return *files_; }
  ScenarioStore& scenario() { return *scenario_; }

  // The engine's server-address file naming this connector and file server (the normal set's
  // "config.data").
  std::string serverAddressFile() const;
  // Prepares an application home for an instance: "Library/Caches/config.data" naming this
  // connector. The instance also needs the base URL setting (appServer().baseURL()).
  void prepareHome(const std::filesystem::path& home) const;
  // Points this process's application at these servers: the base URL setting.
  void configureThisProcess() const;

 private:
  std::shared_ptr<ScenarioStore> scenario_;
  ConnectorServer connector_;
  std::string filesFolder_;
  // After the connector it pushes to; gone before it.
  std::unique_ptr<FileServer> files_;
  // After the connector: its threads, which tell the connector of new accounts, stop first.
  AppServer appServer_;
};

}  // namespace testbed
