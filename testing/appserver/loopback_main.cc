// palvor_loopback: the application server and the engine's connector on loopback, for a
// program instance to talk to (`./run app`).
//
//   palvor_loopback [--scenario FILE] [--home DIR]... [--capture FILE]
//
// Loads the scenario (default: the fixtures' scenario.json), prepares each DIR as an instance's
// home (its server-address file names the connector), prints "appserver <base URL>", "connector
// <port>" and "ready", and serves until its standard input ends. With --capture the calls' media
// go through the connector's media relay, which writes every datagram to FILE (pcap).
// On its way out it prints what the rooms' video server saw, if one was started.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "testing/appserver/LoopbackServers.h"
#include "testing/appserver/ScenarioStore.h"
#include "testing/connector/MediaRelay.h"
#include "testing/connector/RoomVideoServer.h"

int main(int argc, char* argv[]) {
  std::filesystem::path scenarioFile = testbed::ScenarioStore::defaultScenario();
  std::vector<std::filesystem::path> homes;
  testbed::ConnectorServer::Options connectorOptions;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--scenario") {
      scenarioFile = argv[i + 1];
    } else if (option == "--home") {
      homes.emplace_back(argv[i + 1]);
    } else if (option == "--capture") {
      connectorOptions.relayMedia = true;
      connectorOptions.mediaCapture = argv[i + 1];
    } else {
      std::fprintf(stderr,
                   "usage: palvor_loopback [--scenario FILE] [--home DIR]... [--capture FILE]\n");
      return 2;
    }
  }
  try {
    testbed::LoopbackServers servers(testbed::ScenarioStore::load(scenarioFile),
                                     connectorOptions);
    const testbed::MediaRelay* relay = servers.connector().media();
    if (relay != nullptr && !relay->ok()) {
      std::fprintf(stderr, "palvor_loopback: the media capture %s cannot be written\n",
                   connectorOptions.mediaCapture.c_str());
      return 1;
    }
    for (const auto& home : homes) servers.prepareHome(home);
    std::cout << "appserver " << servers.appServer().baseURL() << "\n"
              << "connector " << servers.connector().port() << "\n"
              << "ready" << std::endl;
    while (std::cin.get() != EOF) {
    }
    // What the rooms' video server saw, for a failed run's output.
    if (const testbed::RoomVideoServer* video = servers.connector().roomVideoIfStarted()) {
      std::fprintf(stderr, "palvor_loopback: room video:\n%s", video->Summary().c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "palvor_loopback: %s\n", error.what());
    return 1;
  }
  return 0;
}
