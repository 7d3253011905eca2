/*
 * Plays the server end of the messaging protocol for tests: it takes frames from the link, acts on
 * them and answers. onFrame records each request that parses, then runs a handler under lock_ that
 * only queues frames; these are written after lock_ is released. Methods ending in Locked expect
 * lock_ to be held, while the public ones that read or change accounts take it themselves.
 * accounts_ holds what outlives a connection, and sessions_ maps a connection to its account name;
 * bindLocked and unbindLocked keep the two in step. Tests steer behaviour through the setters and
 * watch the result through the getters and waitFor.
 */
#include "testing/connector/ConnectorServer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <random>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/ConfirmMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/DeleteReadMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/GetUserState.pb.h"
#include "servicecore/source/ECprotobuf/login/GetUserStateResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfo.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfoResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsgNotify.pb.h"
#include "servicecore/source/ECprotobuf/login/QueryPersonInfo.pb.h"
#include "servicecore/source/ECprotobuf/login/SendMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "testing/connector/CallRelay.h"
#include "testing/connector/ChangeWait.h"
#include "testing/connector/MediaRelay.h"
#include "testing/connector/WireClient.h"

namespace testbed {
namespace {

constexpr uint32_t kAuthTypeSignature = 1;
constexpr uint32_t kAuthTypeToken = 2;
constexpr uint32_t kAuthTypePassword = 3;
constexpr uint32_t kUserStateOnline = 1;
constexpr uint32_t kUserStateOffline = 0;
constexpr size_t kTokenBytes = 16;

// Each pass keeps the low 8 bits of one random value and writes them as two hex digits, high half
// first, so 0xA7 becomes "a7" and 16 bytes give a token of 32 characters.
std::string newToken() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string token;
  for (size_t i = 0; i < kTokenBytes; ++i) {
    const unsigned byte = random() & 0xFF;
    token += kHex[byte >> 4];
    token += kHex[byte & 0x0F];
  }
  return token;
}

// Milliseconds since the system clock's epoch, in decimal. This is wall-clock time for message
// dates; arrival times in onFrame use the steady clock instead.
std::string nowText() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// "1,2,3" into its numbers; false for anything else (spaces, empty items, too many).
bool parseVersionList(const std::string& text, std::vector<uint64_t>* versions) {
  size_t at = 0;
  // The <= makes a trailing comma fail: for "1," the first pass moves at to 2, which equals the
  // size, and the next pass finds an empty item. Empty text fails the same way on the first pass.
  // For "1,2" at ends at 4, past the size of 3, and the loop stops.
  while (at <= text.size()) {
    // find gives npos after the last comma; min turns that into the end of the text.
    const size_t comma = std::min(text.find(',', at), text.size());
    uint64_t version = 0;
    const char* first = text.data() + at;
    const char* last = text.data() + comma;
    const auto [end, error] = std::from_chars(first, last, version);
    // from_chars stops at the first character that is not a digit, so "1x" leaves end short of
    // last. A number too large for 64 bits is reported through error.
    if (first == last || error != std::errc() || end != last) return false;
    versions->push_back(version);
    // Checked after the push, so exactly kMaxSyncVersions items pass and one more fails. Repeated
    // numbers count too, because syncLocked removes them only later. On failure the items read so
    // far stay in versions.
    if (versions->size() > ConnectorServer::kMaxSyncVersions) return false;
    at = comma + 1;
  }
  return !versions->empty();
}

// Copies only the fields that are present, so a field the sender left out stays absent in the sync
// answer instead of arriving as an empty value.
void copyToInstantMessage(const PushMsgInner& stored, InstantMessage* entry) {
  if (stored.has_version()) entry->set_version(stored.version());
  if (stored.has_msgtype()) entry->set_msgtype(stored.msgtype());
  if (stored.has_msgid()) entry->set_msgid(stored.msgid());
  if (stored.has_msgcontent()) entry->set_msgcontent(stored.msgcontent());
  if (stored.has_msgsender()) entry->set_msgsender(stored.msgsender());
  if (stored.has_msgreceiver()) entry->set_msgreceiver(stored.msgreceiver());
  if (stored.has_msgdomain()) entry->set_msgdomain(stored.msgdomain());
  if (stored.has_msgfilename()) entry->set_msgfilename(stored.msgfilename());
  if (stored.has_msgdatecreated()) entry->set_msgdatecreated(stored.msgdatecreated());
  if (stored.has_msgcompresslen()) entry->set_msgcompresslen(stored.msgcompresslen());
  if (stored.has_msgfileurl()) entry->set_msgfileurl(stored.msgfileurl());
  if (stored.has_msgfilesize()) entry->set_msgfilesize(stored.msgfilesize());
}

}  // namespace

ConnectorServer::ConnectorServer() : ConnectorServer(Options{}) {}

// Members are initialised in the order the class declares them, so options_ has to come before
// mediaRelay_ and link_, and mediaRelay_ before callRelay_. The call relay gets a plain pointer
// that is null when relayMedia is off.
ConnectorServer::ConnectorServer(Options options)
    : options_(std::move(options)),
      mediaRelay_(options_.relayMedia ? std::make_unique<MediaRelay>(options_.mediaCapture)
                                      : nullptr),
      callRelay_(std::make_unique<CallRelay>(*this, mediaRelay_.get())),
      link_(options_.link) {
  link_.setFrameHandler(
      [this](ConnectionId connection, const std::string& frame) { onFrame(connection, frame); });
  link_.setClosedHandler([this](ConnectionId connection) { onClosed(connection); });
}

// Both handlers capture this, so they are taken off the link before the members they use are
// destroyed.
ConnectorServer::~ConnectorServer() {
  link_.setFrameHandler(nullptr);
  link_.setClosedHandler(nullptr);
}

void ConnectorServer::addApplication(const std::string& appId, const std::string& appToken) {
  std::lock_guard<std::mutex> hold(lock_);
  applications_[appId] = appToken;
}

// For a name that exists only the password changes; token, messages and connection stay. With an
// empty password the account cannot log in by password, only by signature or token.
void ConnectorServer::addAccount(const std::string& userName, const std::string& password) {
  std::lock_guard<std::mutex> hold(lock_);
  accounts_[userName].password = password;
}

// Works per request type: a silent request is still recorded, but no handler runs, so it gets no
// answer and changes no account.
void ConnectorServer::setSilent(uint32_t type, bool silent) {
  std::lock_guard<std::mutex> hold(lock_);
  if (silent) {
    silent_.insert(type);
  } else {
    silent_.erase(type);
  }
}

// Works per sending account: its texts are refused with kCodeSilenced, so unlike setSilent the
// client does get an answer.
void ConnectorServer::setSilenced(const std::string& account, bool silenced) {
  std::lock_guard<std::mutex> hold(lock_);
  if (silenced) {
    silenced_.insert(account);
  } else {
    silenced_.erase(account);
  }
}

// The function later runs inside loginLocked with lock_ held, so it must not call a public method
// that takes lock_; the mutex is not recursive.
void ConnectorServer::setLoginAmendment(LoginAmendment amendment) {
  std::lock_guard<std::mutex> hold(lock_);
  loginAmendment_ = std::move(amendment);
}

// reportLocked looks the code up by request type, for device details and Apple device tokens. A
// type without an entry is answered with success.
void ConnectorServer::setReportCode(uint32_t type, uint32_t code) {
  std::lock_guard<std::mutex> hold(lock_);
  reportCodes_[type] = code;
}

// Read when a login succeeds, so accounts that are already logged in learn nothing until they log
// in again.
void ConnectorServer::setLoginAnnouncements(LoginAnnouncements announcements) {
  std::lock_guard<std::mutex> hold(lock_);
  announcements_ = std::move(announcements);
}

// Returns a copy. An unknown account gives a default Profile, which looks the same as one that was
// not filled in yet.
ConnectorServer::Profile ConnectorServer::profileOf(const std::string& account) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = accounts_.find(account);
  return found == accounts_.end() ? Profile{} : found->second.profile;
}

// --- Receiving

void ConnectorServer::onFrame(ConnectionId connection, const std::string& envelope) {
  Received request;
  request.connection = connection;
  request.arrived = std::chrono::steady_clock::now();
  if (!request.envelope.ParseFromString(envelope) || !request.envelope.has_prototype()) {
    return;  // not an envelope: a server drops it
  }
  request.body = WireClient::plainBody(request.envelope);

  std::vector<Reply> replies;
  bool drop = false;
  bool dropAfter = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The account is the one bound when the frame arrives, so it stays empty for a first login and
    // for requests sent before it.
    auto session = sessions_.find(connection);
    if (session != sessions_.end()) request.account = session->second;
    // Recorded before the drop and silent checks, so requests() also shows requests that get no
    // answer.
    received_.push_back(request);
    // A request that matches dropWhen_ is not handled at all: the connection loses its session
    // here and is closed once lock_ is free.
    drop = dropWhen_ && dropWhen_(request);
    if (drop) {
      unbindLocked(connection);
    } else if (silent_.count(request.envelope.prototype()) == 0) {
      handleLocked(request, replies);
      // Here the request has taken full effect and only frames to its own connection are removed.
      // A text is then stored and pushed to its receiver while the sender sees no answer, which is
      // the case the sentIds check in sendMessageLocked serves when the client sends again.
      if (loseWhen_ && loseWhen_(request)) {
        std::erase_if(replies, [&](const Reply& reply) { return reply.connection == connection; });
      }
    }
    dropAfter = !drop && dropAfter_ && dropAfter_(request);
    // The account goes offline at once, in the same locked step as the request, but the close
    // waits until the answer has been written.
    if (dropAfter) unbindLocked(connection);
    ++generation_;
  }
  // From here on lock_ is free, so writing and closing do not block other threads, nor deadlock if
  // the link calls back. With drop set, replies is empty. With dropAfter the close has to come
  // after sendAll, or the answer would be cut off.
  changed_.notify_all();
  if (drop) link_.close(connection);
  sendAll(replies);
  if (dropAfter) link_.close(connection);
}

// Runs for closes from either side. If the session was already removed, unbindLocked does nothing.
// The token survives, so the client can come back with a token login.
void ConnectorServer::onClosed(ConnectionId connection) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    unbindLocked(connection);
    ++generation_;
  }
  changed_.notify_all();
}

void ConnectorServer::handleLocked(const Received& request, std::vector<Reply>& replies) {
  const uint32_t type = request.envelope.prototype();
  if (type == kMsgTypeUserAuth) {
    loginLocked(request, replies);
    return;
  }
  // Login is the one request served without a session. The handlers below rely on this check and
  // use the result of sessionAccountLocked without testing it for null.
  if (sessionAccountLocked(request.connection) == nullptr) {
    replies.push_back({request.connection, answerFrame(request, kCodeNotLoggedIn)});
    return;
  }
  switch (type) {
    case kMsgTypeLogout:
      logoutLocked(request, replies);
      break;
    case kMsgTypeSendMsg:
      if (!refusesGroupNoticeLocked(request, replies)) sendMessageLocked(request, replies);
      break;
    case kMsgTypeSyncMsg:
      syncLocked(request, replies);
      break;
    case kMsgTypeConfirmMsg:
      confirmLocked(request, replies);
      break;
    case kMsgTypeDeleteReadMsg:
      deleteReadLocked(request, replies);
      break;
    case kMsgTypeGetUserState:
      userStateLocked(request, replies);
      break;
    case kMsgTypeIpSpeed:
      // Speed-test results are kept with the other requests and taken without a word.
      replies.push_back({request.connection, answerFrame(request, kCodeSuccess)});
      break;
    case kMsgTypeDeviceDetail:
    case kMsgTypeAppleDeviceToken:
      reportLocked(request, replies);
      break;
    case kMsgTypePersonInfo:
      setProfileLocked(request, replies);
      break;
    case kMsgTypeQueryPersonInfo:
      queryProfileLocked(request, replies);
      break;
    case kMsgTypeMCMData:
      // The desk itself is not part of this server; it takes every desk request.
      replies.push_back({request.connection, answerFrame(request, kCodeSuccess)});
      break;
    case kMsgTypeCallEventData:
    case kMsgTypeCallBackAction:
    case kMsgTypeQueryOfflineCall:
      callsLocked(request, replies);
      break;
    default:
      if (ConnectorGroups::handles(type)) groupsLocked(request, replies);
      break;  // not a request this server knows: no answer
  }
}

// --- Login, relogin, logout, kick-off

void ConnectorServer::loginLocked(const Received& request, std::vector<Reply>& replies) {
  LoginOutcome outcome = checkLoginLocked(request);
  UserAuthRespInner answer;
  if (outcome.code == kCodeSuccess) {
    // Has to come before the answer is built: it makes the new token that the answer carries, and
    // it queues the kick-off for an older connection ahead of the answer.
    bindLocked(request.connection, outcome.account, replies);
    Account& account = accounts_[outcome.account];
    UserAuthInner login;
    // Parsed a second time because checkLoginLocked hands back only a code and a name. Network and
    // device are kept for userStateLocked.
    if (WireClient::parseLengthDelimited(request.body, &login)) {
      if (login.has_network()) account.network = login.network();
      if (login.has_device()) account.device = login.device();
    }
    answer.set_authstate(0);
    answer.set_connectorid("loopback");
    answer.set_version(account.lastVersion);
    if (!account.messages.empty()) answer.set_historyver(account.messages.begin()->first);
    answer.set_authtoken(account.token);
    if (options_.lots) answer.mutable_configparams()->set_lots(*options_.lots);
    answer.set_pversion(account.profile.version);
    if (announcements_.wantDeviceToken) answer.set_appledevicetoken(1);
    if (!announcements_.softVersion.empty()) {
      answer.set_softversion(announcements_.softVersion);
      answer.set_updatemode(announcements_.updateMode);
      answer.set_updatedesc(announcements_.updateDesc);
    }
    // Called on its own line so that it runs even when announcements_.offlineCall is set; behind
    // the || it would then be skipped.
    const bool callWaiting = callRelay_->takeOfflineCallLocked(outcome.account);
    if (announcements_.offlineCall || callWaiting) answer.set_offlinecall(1);
  }
  // Runs for refused logins as well. Their answer is empty up to here, so a size above zero means
  // the amendment filled it in, and only then does a refusal carry a body.
  if (loginAmendment_) loginAmendment_(outcome.account, outcome.code, answer);
  const bool withBody = outcome.code == kCodeSuccess || answer.ByteSizeLong() > 0;
  replies.push_back(
      {request.connection, answerFrame(request, outcome.code, withBody ? &answer : nullptr)});

  // Messages that came while the account was away: announce the newest.
  if (outcome.code != kCodeSuccess) return;
  const Account& account = accounts_[outcome.account];
  // One notice is sent however many messages wait, and it carries a version, not the texts. With
  // lastVersion 7 and confirmedVersion 4 the client is told 7, after the login answer. With both
  // at 7 nothing is sent.
  if (account.lastVersion > account.confirmedVersion) {
    PushMsgNotifyInner notice;
    notice.set_version(account.lastVersion);
    replies.push_back(
        {request.connection, pushFrame(kMsgTypePushMsgNotify, notice, options_.encipher)});
  }
}

// Decides without changing any state; binding is left to loginLocked. A token login finds its
// account by the token alone and ignores the user name, while the other kinds need a known user
// name first. The account is empty for an unreadable body or an unknown token.
ConnectorServer::LoginOutcome ConnectorServer::checkLoginLocked(const Received& request) {
  UserAuthInner login;
  if (!WireClient::parseLengthDelimited(request.body, &login)) return {kCodeBadRequest, ""};

  if (login.authtype() == kAuthTypeToken) {
    const std::string& token = request.envelope.prototoken();
    for (const auto& [name, account] : accounts_) {
      // An account that logged out has an empty token, so without the first test a request with no
      // token would match it.
      if (!token.empty() && account.token == token) return {kCodeSuccess, name};
    }
    return {kCodeUnknownToken, ""};
  }

  auto account = accounts_.find(login.username());
  if (account == accounts_.end()) return {kCodeUnknownAccount, login.username()};
  if (login.authtype() == kAuthTypeSignature) {
    auto application = applications_.find(login.appid());
    if (application == applications_.end()) return {kCodeUnknownApplication, login.username()};
    // The signature is computed again from the request's own fields and the token registered for
    // the application, then compared with the one sent. A login without a timestamp is refused
    // even if the signatures agree.
    const std::string expected = WireClient::signature(login.appid(), login.username(),
                                                       login.timestamp(), application->second);
    if (login.timestamp().empty() || login.sig() != expected) {
      return {kCodeBadSignature, login.username()};
    }
    return {kCodeSuccess, login.username()};
  }
  if (login.authtype() == kAuthTypePassword) {
    if (account->second.password.empty() || login.pwd() != account->second.password) {
      return {kCodeBadPassword, login.username()};
    }
    return {kCodeSuccess, login.username()};
  }
  return {kCodeUnsupportedAuthType, login.username()};
}

// Makes connection the account's only one and gives it a fresh token, so the token used for a
// token login stops working once that login succeeds. If the account was on connection 5 and logs
// in on 8, connection 5 gets the kick-off and loses its session, then 8 is bound.
void ConnectorServer::bindLocked(ConnectionId connection, const std::string& name,
                                 std::vector<Reply>& replies) {
  Account& account = accounts_[name];
  // Zero means offline. Logging in again on the same connection causes no kick-off.
  if (account.connection != 0 && account.connection != connection) {
    // The older connection is told and forgotten; the client closes it itself.
    UserAuthRespInner kickOff;
    kickOff.set_authstate(1);
    kickOff.set_kickofftext(options_.kickOffText);
    replies.push_back({account.connection, pushFrame(kMsgTypeKickOff, kickOff, false)});
    sessions_.erase(account.connection);
  }
  unbindLocked(connection);  // a connection that logs in again may change its account
  account.connection = connection;
  account.token = newToken();
  sessions_[connection] = name;
}

void ConnectorServer::logoutLocked(const Received& request, std::vector<Reply>& replies) {
  // Looked up before unbindLocked, which removes the session that leads to the account. Clearing
  // the token is what sets a logout apart from a lost connection: a later token login is refused.
  Account* account = sessionAccountLocked(request.connection);
  account->token.clear();
  unbindLocked(request.connection);
  replies.push_back({request.connection, answerFrame(request, kCodeSuccess)});
}

void ConnectorServer::unbindLocked(ConnectionId connection) {
  auto session = sessions_.find(connection);
  // A kicked-off connection has no session left, so when it closes later the call ends here and
  // the account stays online on its newer connection.
  if (session == sessions_.end()) return;
  Account& account = accounts_[session->second];
  if (account.connection == connection) account.connection = 0;
  sessions_.erase(session);
}

// Null means the connection is not logged in; name is then left untouched.
ConnectorServer::Account* ConnectorServer::sessionAccountLocked(ConnectionId connection,
                                                                std::string* name) {
  auto session = sessions_.find(connection);
  if (session == sessions_.end()) return nullptr;
  if (name) *name = session->second;
  return &accounts_[session->second];
}

// --- Messages

void ConnectorServer::sendMessageLocked(const Received& request, std::vector<Reply>& replies) {
  std::string sender;
  sessionAccountLocked(request.connection, &sender);
  SendMsgInner message;
  if (!WireClient::parseLengthDelimited(request.body, &message) || message.msgreceiver().empty()) {
    replies.push_back({request.connection, answerFrame(request, kCodeBadRequest)});
    return;
  }
  if (silenced_.count(sender)) {
    replies.push_back({request.connection, answerFrame(request, kCodeSilenced)});
    return;
  }
  std::vector<std::string> receivers;
  const uint32_t code = receiversLocked(sender, message.msgreceiver(), &receivers);
  if (code != kCodeSuccess) {
    replies.push_back({request.connection, answerFrame(request, code)});
    return;
  }

  // A text sent again under an id the server has is the same text: answered, not passed on.
  if (!message.msgid().empty()) {
    // The ids are kept per sender, so two accounts may use the same id without clashing.
    std::deque<std::string>& sentIds = accounts_[sender].sentIds;
    if (std::find(sentIds.begin(), sentIds.end(), message.msgid()) != sentIds.end()) {
      replies.push_back({request.connection, answerFrame(request, kCodeSuccess)});
      return;
    }
    // Noted only after the checks above have passed, so a refused text may be sent again under the
    // same id. Only the latest kKeptSendIds ids are remembered; an older one counts as new.
    sentIds.push_back(message.msgid());
    if (sentIds.size() > kKeptSendIds) sentIds.pop_front();
  }
  // Queued before the pushes, so an account that writes to itself gets its answer first.
  replies.push_back({request.connection, answerFrame(request, kCodeSuccess)});
  for (const std::string& name : receivers) {
    Account& account = accounts_[name];
    PushMsgInner stored;
    // Versions count separately for each receiver: one group text may be version 5 for an account
    // at 4 and version 10 for an account at 9.
    stored.set_version(account.lastVersion + 1);
    if (message.has_msgtype()) stored.set_msgtype(message.msgtype());
    // Each receiver's copy gets an id of the server's own; the sender's msgid serves only to spot
    // repeats.
    stored.set_msgid(std::to_string(nextMessageId_++));
    if (message.has_msgcontent()) stored.set_msgcontent(message.msgcontent());
    stored.set_msgsender(sender);
    // Keeps the address as it was sent, so for a group text this is the group id, not the member's
    // name.
    stored.set_msgreceiver(message.msgreceiver());
    if (message.has_msgdomain()) stored.set_msgdomain(message.msgdomain());
    if (message.has_msgfilename()) stored.set_msgfilename(message.msgfilename());
    stored.set_msgdatecreated(nowText());
    if (message.has_msgcompresslen()) stored.set_msgcompresslen(message.msgcompresslen());
    storeAndPushLocked(name, account, stored, replies);
  }
}

// Turns the address into account names: an id that starts with kGroupIdPrefix is expanded by
// groups_, anything else has to be an account. names is cleared first and is meant to be used only
// with kCodeSuccess.
uint32_t ConnectorServer::receiversLocked(const std::string& sender, const std::string& receiver,
                                          std::vector<std::string>* names) {
  names->clear();
  if (receiver.rfind(kGroupIdPrefix, 0) == 0) {
    const uint32_t code = groups_.textReceivers(receiver, sender, names);
    // Members without an account here are left out; accounts_[name] in sendMessageLocked would
    // otherwise create one for them.
    names->erase(std::remove_if(names->begin(), names->end(),
                                [this](const std::string& name) { return !accounts_.count(name); }),
                 names->end());
    return code;
  }
  if (accounts_.count(receiver) == 0) return kCodeUnknownReceiver;
  names->push_back(receiver);
  return kCodeSuccess;
}

void ConnectorServer::syncLocked(const Received& request, std::vector<Reply>& replies) {
  Account* account = sessionAccountLocked(request.connection);
  SyncMsgInner sync;
  std::vector<uint64_t> versions;
  if (!WireClient::parseLengthDelimited(request.body, &sync) ||
      !parseVersionList(sync.version(), &versions)) {
    replies.push_back({request.connection, answerFrame(request, kCodeBadRequest)});
    return;
  }
  // Sorted so that unique can remove repeats, which would put a message into the answer twice:
  // "3,1,3" becomes 1 and 3.
  std::sort(versions.begin(), versions.end());
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  SyncMsgRespInner answer;
  bool allForgotten = true;
  for (uint64_t version : versions) {
    // Stays true only if every version asked for is in forgotten. With 1 and 2 forgotten, "1,2" is
    // answered with kCodeVersionsGone, while "1,5" succeeds and carries just the messages still
    // stored. The list is not empty here, so the starting value cannot decide alone.
    allForgotten = allForgotten && account->forgotten.count(version) != 0;
    auto stored = account->messages.find(version);
    if (stored != account->messages.end()) {
      copyToInstantMessage(stored->second, answer.add_syncmessages());
    }
  }
  if (allForgotten) {
    replies.push_back({request.connection, answerFrame(request, kCodeVersionsGone)});
    return;
  }
  replies.push_back(
      {request.connection, answerFrame(request, kCodeSuccess, &answer, options_.encipher)});
}

void ConnectorServer::confirmLocked(const Received& request, std::vector<Reply>& replies) {
  Account* account = sessionAccountLocked(request.connection);
  ConfirmMsgInner confirm;
  if (!WireClient::parseLengthDelimited(request.body, &confirm)) {
    replies.push_back({request.connection, answerFrame(request, kCodeBadRequest)});
    return;
  }
  // The mark only moves up: a confirm of 5 after one of 8 leaves it at 8. Messages stay stored;
  // the mark decides whether the next login announces something.
  account->confirmedVersion = std::max(account->confirmedVersion, confirm.version());
  replies.push_back({request.connection, answerFrame(request, kCodeSuccess)});
}

void ConnectorServer::deleteReadLocked(const Received& request, std::vector<Reply>& replies) {
  Account* account = sessionAccountLocked(request.connection);
  DeleteReadMsgInner deletion;
  uint64_t version = 0;
  if (!WireClient::parseLengthDelimited(request.body, &deletion) ||
      std::from_chars(deletion.version().data(),
                      deletion.version().data() + deletion.version().size(), version)
              .ec != std::errc()) {
    replies.push_back({request.connection, answerFrame(request, kCodeBadRequest)});
    return;
  }
  // Erasing a version that is not stored does nothing and is still answered with success. The
  // version is not added to forgotten here.
  account->messages.erase(version);
  replies.push_back({request.connection, answerFrame(request, kCodeSuccess)});
}

void ConnectorServer::userStateLocked(const Received& request, std::vector<Reply>& replies) {
  GetUserStateInner query;
  if (!WireClient::parseLengthDelimited(request.body, &query) || query.useracc().empty()) {
    replies.push_back({request.connection, answerFrame(request, kCodeBadRequest)});
    return;
  }
  GetUserStateRespInner answer;
  answer.set_useracc(query.useracc());
  auto account = accounts_.find(query.useracc());
  // An unknown account is reported as offline, with success, whereas queryProfileLocked answers
  // kCodeNoSuchAccount.
  if (account != accounts_.end() && account->second.connection != 0) {
    answer.set_state(kUserStateOnline);
    answer.set_network(account->second.network);
    answer.set_device(account->second.device);
  } else {
    answer.set_state(kUserStateOffline);
  }
  replies.push_back({request.connection, answerFrame(request, kCodeSuccess, &answer)});
}

// --- Reports and the profile

void ConnectorServer::reportLocked(const Received& request, std::vector<Reply>& replies) {
  auto code = reportCodes_.find(request.envelope.prototype());
  replies.push_back(
      {request.connection,
       answerFrame(request, code == reportCodes_.end() ? kCodeSuccess : code->second)});
}

// The acting account is always the connection's login.
void ConnectorServer::setProfileLocked(const Received& request, std::vector<Reply>& replies) {
  Account* account = sessionAccountLocked(request.connection);
  PersonInfoInner update;
  if (!WireClient::parseLengthDelimited(request.body, &update)) {
    replies.push_back({request.connection, answerFrame(request, kCodeBadRequest)});
    return;
  }
  Profile& profile = account->profile;
  // Fields missing from the update keep their old value, so a client can change one of them alone.
  if (update.has_nickname()) profile.nickname = update.nickname();
  if (update.has_sex()) profile.sex = update.sex();
  if (update.has_birth()) profile.birth = update.birth();
  if (update.has_sign()) profile.sign = update.sign();
  // Goes up with each accepted update, even one that carries no field. The login answer reports
  // the same number as pversion.
  ++profile.version;
  PersonInfoRespInner answer;
  answer.set_version(profile.version);
  replies.push_back({request.connection, answerFrame(request, kCodeSuccess, &answer)});
}

void ConnectorServer::queryProfileLocked(const Received& request, std::vector<Reply>& replies) {
  QueryPersonInfoInner query;
  if (!WireClient::parseLengthDelimited(request.body, &query) || query.useracc().empty()) {
    replies.push_back({request.connection, answerFrame(request, kCodeBadRequest)});
    return;
  }
  auto account = accounts_.find(query.useracc());
  if (account == accounts_.end()) {
    replies.push_back({request.connection, answerFrame(request, kCodeNoSuchAccount)});
    return;
  }
  const Profile& profile = account->second.profile;
  PersonInfoRespInner answer;
  answer.set_version(profile.version);
  // Empty texts are left out, so a nickname set to empty looks like one not set. sex is tested for
  // presence, so a stored 0 is still sent.
  if (!profile.nickname.empty()) answer.set_nickname(profile.nickname);
  if (profile.sex) answer.set_sex(*profile.sex);
  if (!profile.birth.empty()) answer.set_birth(profile.birth);
  if (!profile.sign.empty()) answer.set_sign(profile.sign);
  replies.push_back({request.connection, answerFrame(request, kCodeSuccess, &answer)});
}

void ConnectorServer::callsLocked(const Received& request, std::vector<Reply>& replies) {
  if (roomCallLocked(request, replies)) return;
  // Reads accounts_ directly because lock_ is already held; the public connectionOf would lock it
  // again. It also tells an unknown account (nullopt) from one that is offline (0), which the
  // public method does not.
  const auto connectionOf = [this](const std::string& account) -> std::optional<ConnectionId> {
    auto found = accounts_.find(account);
    if (found == accounts_.end()) return std::nullopt;
    return found->second.connection;
  };
  // The relay returns frames with their target connections, so one call request can reach the
  // other party as well as the sender.
  for (auto& [connection, frame] : callRelay_->handleLocked(
           request.connection, request.account, request.envelope, request.body, connectionOf)) {
    replies.push_back({connection, std::move(frame)});
  }
}

// --- Sending

std::string ConnectorServer::answerFrame(const Received& request, uint32_t code,
                                         const google::protobuf::MessageLite* body,
                                         bool encipher) const {
  MsgLiteInner envelope;
  // Type and client number are copied from the request so that the client can match the answer to
  // it. Without a body only the code is added.
  envelope.set_prototype(request.envelope.prototype());
  envelope.set_protoclientno(request.envelope.protoclientno());
  envelope.set_protoerrorcode(code);
  if (body) WireClient::sealBody(envelope, WireClient::lengthDelimited(*body), encipher);
  return WireClient::lengthDelimited(envelope);
}

std::string ConnectorServer::pushFrame(uint32_t type, const google::protobuf::MessageLite& body,
                                       bool encipher) const {
  // A push answers no request, so unlike answerFrame it sets no client number.
  MsgLiteInner envelope;
  envelope.set_prototype(type);
  envelope.set_protoerrorcode(kCodeSuccess);
  WireClient::sealBody(envelope, WireClient::lengthDelimited(body), encipher);
  return WireClient::lengthDelimited(envelope);
}

// Writes in the order the handlers queued the frames, on which the login and send handlers rely.
void ConnectorServer::sendAll(const std::vector<Reply>& replies) {
  for (const Reply& reply : replies) {
    // A frame the server cannot write is lost as on a broken link; the message stays stored.
    (void)link_.sendRaw(reply.connection, reply.frame);
  }
}

// Returns false if the account is unknown or offline, or if the write fails. It takes lock_ to
// find the connection and frees it before writing, so it must not be called with lock_ held.
bool ConnectorServer::push(const std::string& account, uint32_t type,
                           const google::protobuf::MessageLite& body, bool encipher) {
  const ConnectionId connection = connectionOf(account);
  return connection != 0 && pushOnConnection(connection, type, body, encipher);
}

// Takes no lock itself and looks up no account, so it suits a caller that already has the
// connection.
bool ConnectorServer::pushOnConnection(ConnectionId connection, uint32_t type,
                                       const google::protobuf::MessageLite& body, bool encipher) {
  return link_.sendRaw(connection, pushFrame(type, body, encipher));
}

// The account counts as offline as soon as this has unbound it, before the link reports the close.
// Its token stays valid for a token login. For an account that is already offline nothing is
// closed.
void ConnectorServer::dropConnection(const std::string& account) {
  ConnectionId connection = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = accounts_.find(account);
    if (found == accounts_.end()) return;
    connection = found->second.connection;
    unbindLocked(connection);
    ++generation_;
  }
  changed_.notify_all();
  if (connection != 0) link_.close(connection);
}

// Leaves a running session alone; only the next login with the old token is refused, with
// kCodeUnknownToken.
void ConnectorServer::expireToken(const std::string& account) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = accounts_.find(account);
  if (found != accounts_.end()) found->second.token.clear();
}

// --- Observation

std::vector<ConnectorServer::Received> ConnectorServer::requests(uint32_t type) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Received> found;
  // Copies the matches in the order they arrived, so the caller can read them without lock_.
  for (const Received& request : received_) {
    if (request.envelope.prototype() == type) found.push_back(request);
  }
  return found;
}

bool ConnectorServer::isOnline(const std::string& account) { return connectionOf(account) != 0; }

// 0 stands for both an offline and an unknown account.
ConnectorServer::ConnectionId ConnectorServer::connectionOf(const std::string& account) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = accounts_.find(account);
  return found == accounts_.end() ? 0 : found->second.connection;
}

std::string ConnectorServer::tokenOf(const std::string& account) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = accounts_.find(account);
  return found == accounts_.end() ? std::string() : found->second.token;
}

uint64_t ConnectorServer::confirmedVersion(const std::string& account) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = accounts_.find(account);
  return found == accounts_.end() ? 0 : found->second.confirmedVersion;
}

// Returns copies, so later changes to the account do not show in the result; an unknown account
// gives an empty list.
std::vector<PushMsgInner> ConnectorServer::storedMessages(const std::string& account) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<PushMsgInner> messages;
  auto found = accounts_.find(account);
  if (found == accounts_.end()) return messages;
  for (const auto& [version, message] : found->second.messages) messages.push_back(message);
  return messages;
}

// The predicate may call the public getters, which take lock_ themselves, so it has to run with
// lock_ free. Code that changes what a predicate reads should raise generation_ under lock_ and
// then notify changed_, as onFrame, onClosed and dropConnection do.
bool ConnectorServer::waitFor(const std::function<bool()>& predicate,
                              std::chrono::milliseconds timeout) {
  return WaitForChange(lock_, changed_, generation_, predicate, timeout);
}

// count is the total since the server was created, not the number still to come: to wait for a
// second login, pass 2.
bool ConnectorServer::waitForRequests(uint32_t type, size_t count,
                                      std::chrono::milliseconds timeout) {
  return waitFor([&] { return requests(type).size() >= count; }, timeout);
}

}  // namespace testbed
