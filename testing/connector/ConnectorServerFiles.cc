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
  message.set_msgsender(sender);
  // The upload's msgId begins with the sender's link id, which is its relogin token here: the
  // receiver gets a message id of the server's own.
  message.clear_msgid();
  std::vector<std::string> receivers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (receiversLocked(sender, message.msgreceiver(), &receivers) != kCodeSuccess) return false;
  }
  for (const std::string& receiver : receivers) deliver(receiver, message);
  return true;
}

}  // namespace testbed
