// ConnectorServer: the message store's controls for tests (chosen versions and dates, forgotten
// versions, held-back pushes, a link dropped on a chosen request).
#include <algorithm>
#include <chrono>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "testing/connector/ConnectorServer.h"

namespace testbed {

namespace {

std::string nowText() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

// Needs lock_ held and a message that already has its version, since the version is the key. A
// message stored under a version already in use replaces the earlier one.
void ConnectorServer::storeAndPushLocked(const std::string& name, Account& account,
                                         const PushMsgInner& message, std::vector<Reply>& replies) {
  account.messages[message.version()] = message;
  // Storing a forgotten version again makes it available again.
  account.forgotten.erase(message.version());
  // A chosen version may lie below the newest: storing 5 when lastVersion is 6 leaves it at 6.
  account.lastVersion = std::max(account.lastVersion, message.version());
  // A held-back message is already stored by now, so a sync can still fetch it. The filter runs
  // under lock_ and must not call server methods that take it.
  if (account.connection == 0 || (holdBack_ && holdBack_(name, message.version()))) return;
  replies.push_back({account.connection, pushFrame(kMsgTypePushMsg, message, options_.encipher)});
}

// Fills in only the fields the caller left unset, so a test can choose its own version, date or
// id. False means the account is unknown and nothing was stored.
bool ConnectorServer::deliver(const std::string& account, PushMsgInner message) {
  std::vector<Reply> replies;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = accounts_.find(account);
    if (found == accounts_.end()) return false;
    // With lastVersion 6 an unnumbered message becomes 7.
    if (!message.has_version()) message.set_version(found->second.lastVersion + 1);
    if (!message.has_msgdatecreated()) message.set_msgdatecreated(nowText());
    if (!message.has_msgid()) message.set_msgid(std::to_string(nextMessageId_++));
    storeAndPushLocked(account, found->second, message, replies);
    ++generation_;
  }
  changed_.notify_all();
  sendAll(replies);
  return true;
}

// lastVersion stays as it is, so forgetting the newest version does not free its number for the
// next delivery.
void ConnectorServer::forgetVersions(const std::string& account,
                                     const std::vector<uint64_t>& versions) {
  std::lock_guard<std::mutex> hold(lock_);
  Account& found = accounts_[account];
  for (uint64_t version : versions) {
    found.messages.erase(version);
    found.forgotten.insert(version);
  }
}

// An empty filter ends the holding back. Pushes skipped until then are not sent afterwards; they
// remain in the store.
void ConnectorServer::setHoldBack(PushFilter holdBack) {
  std::lock_guard<std::mutex> hold(lock_);
  holdBack_ = std::move(holdBack);
}

void ConnectorServer::setDropOnRequest(RequestHook dropWhen) {
  std::lock_guard<std::mutex> hold(lock_);
  dropWhen_ = std::move(dropWhen);
}

void ConnectorServer::setDropAfterRequest(RequestHook dropAfter) {
  std::lock_guard<std::mutex> hold(lock_);
  dropAfter_ = std::move(dropAfter);
}

void ConnectorServer::setLoseAnswers(RequestHook loseWhen) {
  std::lock_guard<std::mutex> hold(lock_);
  loseWhen_ = std::move(loseWhen);
}

}  // namespace testbed
