#include "testing/connector/ConnectorServer.h"

// The connector's side of attachments: the loopback file server asks who uploaded and has the
// message delivered like a sent one.

namespace testbed {

std::string ConnectorServer::accountOfLink(const std::string& linkId) {
  if (linkId.empty()) return {};
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [name, account] : accounts_) {
    if (account.connection != 0 && account.token == linkId) return name;
  }
  return {};
}

bool ConnectorServer::deliverAttachment(const std::string& sender, PushMsgInner message) {
  std::vector<Reply> replies;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto receiver = accounts_.find(message.msgreceiver());
    if (receiver == accounts_.end()) return false;
    message.set_msgsender(sender);
    // The upload's msgId begins with the sender's link id, which is its relogin token here: the
    // receiver gets a message id of the server's own.
    message.set_msgid(std::to_string(nextMessageId_++));
    deliverLocked(receiver->second, message, replies);
    ++generation_;
  }
  changed_.notify_all();
  sendAll(replies);
  return true;
}

}  // namespace testbed
