#pragma once

#include <fstream>
#include <string>

#include "platform/foundation/Folders.h"

// The start-up installs "config.data" only when the caches have none: this one names the
// loopback connector at 127.0.0.1:`port` (the other servers point nowhere).
inline void writeConnectorAddressFile(int port) {
  std::ofstream(platform::Folders::caches() + "/config.data")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ServerAddr version=\"1\">"
         "<Connector><server><host>127.0.0.1</host><port>"
      << port
      << "</port><priority>0</priority></server></Connector>"
         "<LVS><server><host>127.0.0.1</host><port>1</port><priority>0</priority></server>"
         "</LVS><FileServer><server><host>127.0.0.1</host><port>1</port><priority>0</priority>"
         "</server></FileServer></ServerAddr>";
}
