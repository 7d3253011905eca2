#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/peer/PeerProcess.h"

// The commands of call_peer at the client level (ClientPeer.h): "<n> <command>" answered by the
// record "done <n>;ok" or "done <n>;refused". `sequence` counts the commands sent to the peer.
namespace peercommands {

// The command's result: true for "ok"; a failure of the test when no answer came.
inline bool Ask(testbed::PeerProcess& peer, int& sequence, const std::string& command) {
  const std::string number = std::to_string(++sequence);
  if (!peer.command(number + " " + command) ||
      !peer.awaitRecord("done", number + ";", 1, std::chrono::seconds(60))) {
    ADD_FAILURE() << "no answer to " << command;
    return false;
  }
  for (const std::string& done : peer.texts("done")) {
    if (done.rfind(number + ";", 0) == 0) return done == number + ";ok";
  }
  return false;
}

// The text of the record `tag` the command wrote last.
inline std::string Answer(testbed::PeerProcess& peer, int& sequence, const std::string& command,
                          const std::string& tag) {
  EXPECT_TRUE(Ask(peer, sequence, command)) << command;
  const std::vector<std::string> texts = peer.texts(tag);
  return texts.empty() ? "" : texts.back();
}

}  // namespace peercommands
