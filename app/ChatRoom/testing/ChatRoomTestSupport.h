#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ChatRoom/IMMsgDBAccess.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

class ECMessage;

namespace chatroom::test {

// A received text message of `sessionId` from its peer.
std::shared_ptr<ECMessage> textMessage(const std::string& sessionId, const std::string& id,
                                       int64_t time, const std::string& text);

// A test with an application home of its own, the shared store (opened by the test) and the chat
// module's log collected.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest();
  ~StoreTest() override;

  bool logged(const std::string& part) const;
  using Messages = IMMsgDBAccess::Messages;

  platform::test::ScopedTemporaryHome home_;
  IMMsgDBAccess& store_ = IMMsgDBAccess::sharedInstance();

 private:
  mutable std::mutex logLock_;
  std::vector<std::string> log_;  // Guarded by logLock_.
};

}  // namespace chatroom::test
