#include "app/ChatRoom/testing/ChatRoomTestSupport.h"

#include "app/ChatRoom/ChatRoomLog.h"
#include "engine/client/ECMessage.h"

namespace chatroom::test {

std::shared_ptr<ECMessage> textMessage(const std::string& sessionId, const std::string& id,
                                       int64_t time, const std::string& text) {
  auto message = std::make_shared<ECMessage>(sessionId, std::make_shared<ECTextMessageBody>(text));
  message->from = sessionId;
  message->to = "self";
  message->messageId = id;
  message->timestamp = std::to_string(time);
  message->messageState = kECMessageStateReceived;
  return message;
}

StoreTest::StoreTest() {
  ChatRoomLog::setSinkForTest([this](const std::string& line) {
    std::lock_guard<std::mutex> hold(logLock_);
    log_.push_back(line);
  });
}

StoreTest::~StoreTest() { ChatRoomLog::setSinkForTest({}); }

bool StoreTest::logged(const std::string& part) const {
  std::lock_guard<std::mutex> hold(logLock_);
  for (const std::string& line : log_) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace chatroom::test
