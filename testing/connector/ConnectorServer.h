#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuthResp.pb.h"
#include "testing/connector/ConnectorGroups.h"
#include "testing/connector/LoopbackConnector.h"
#include "testing/connector/RoomCalls.h"
#include "testing/connector/RoomVideoServer.h"

namespace google::protobuf {
class MessageLite;
}

namespace testbed {

class CallRelay;
class MediaRelay;

// The server's half of the engine link's session and messaging exchanges, over the loopback
// connector's framing: login (signature, password or relogin token), logout, the kick-off of an
// older connection of the same account, sending (acknowledged to the sender, then pushed to the
// receiver or stored while the receiver is offline; a message to a group, whose id begins with
// "g", goes to every member but the sender, each under its own version), version notices and sync
// by version, receipt confirmation, read-message deletion, the user-state query and the desk
// request's answer, the device-detail and push-token reports (recorded, answered 200 or a code a
// test sets), the profile kept per account with a version counter (set and query, of any account).
// Login answers carry the account's profile version. Several accounts may be logged in at once, one
// connection each. A sender is always the account its connection logged in as, never a field of the
// message.
//
// A text sent with an id (SendMsgInner's msgid) that the sender already used is answered 200 and
// neither stored nor pushed again: a resend of a text the server has.
//
// On command from a test it pushes any message to an account, drops an account's connection,
// keeps quiet on a message type, loses answers, and amends login answers. It records every envelope
// it receives (deciphered) for assertions.
//
// Threads: the connector's server thread reads, answers and pushes; every public member may be
// called from any thread. Waits end on the condition with a generous failure guard.
class ConnectorServer {
 public:
  using ConnectionId = LoopbackConnector::ConnectionId;

  // Result codes of this loopback server. Real servers choose theirs; the login refusals lie in
  // the range the engine treats as login failures.
  static constexpr uint32_t kCodeSuccess = 200;
  static constexpr uint32_t kCodeUnknownApplication = 520001;
  static constexpr uint32_t kCodeBadSignature = 520002;
  static constexpr uint32_t kCodeBadPassword = 520003;
  static constexpr uint32_t kCodeUnknownAccount = 520004;
  static constexpr uint32_t kCodeUnsupportedAuthType = 520005;
  static constexpr uint32_t kCodeUnknownToken = 520016;  // the engine then logs in afresh
  static constexpr uint32_t kCodeNotLoggedIn = 560001;
  static constexpr uint32_t kCodeBadRequest = 560002;  // body missing, unreadable or incomplete
  static constexpr uint32_t kCodeUnknownReceiver = 560003;
  static constexpr uint32_t kCodeNoSuchAccount = 560004;  // a profile query for nobody
  static constexpr uint32_t kCodeVersionsGone = 580005;   // a sync for versions no longer kept
  static constexpr uint32_t kCodeSilenced = 560073;       // a send by a silenced account

  // A receiver beginning with this is a group: its members but the sender receive the message.
  static constexpr const char* kGroupIdPrefix = "g";

  // Most versions one sync request may ask for.
  static constexpr size_t kMaxSyncVersions = 1000;
  // How many ids of its sent texts the server remembers per account: a text sent again under
  // one of them is answered 200 and not stored or pushed again.
  static constexpr size_t kKeptSendIds = 4096;

  struct Options {
    // The push count after which clients confirm receipt (the login answer's `lots`); unset
    // sends no `configparams`.
    std::optional<uint32_t> lots = 10;
    // Pushed messages, version notices and sync answers go enciphered with the payload key.
    bool encipher = true;
    std::string kickOffText = "This account has logged in on another device";
    LoopbackConnector::Options link;
    // The calls' media go through the server's media relay (MediaRelay.h), which writes every
    // datagram it forwards to `mediaCapture` when that names a file.
    bool relayMedia = false;
    std::string mediaCapture;
  };

  // One envelope as it arrived, with its body deciphered (`body` is the plain length-delimited
  // body; empty when the envelope carried none or it could not be deciphered).
  struct Received {
    ConnectionId connection = 0;
    std::string account;  // the connection's account when it arrived; empty before a login
    MsgLiteInner envelope;
    std::string body;
    std::chrono::steady_clock::time_point arrived;
  };

  // Amends a login answer before it is sent: the account, the result code and the body.
  using LoginAmendment =
      std::function<void(const std::string& account, uint32_t& code, UserAuthRespInner& answer)>;

  ConnectorServer();
  explicit ConnectorServer(Options options);
  ~ConnectorServer();
  ConnectorServer(const ConnectorServer&) = delete;
  ConnectorServer& operator=(const ConnectorServer&) = delete;

  int port() const { return link_.port(); }
  LoopbackConnector& link() { return link_; }
  // Call signalling, callbacks and offline-call queries (CallRelay.h).
  CallRelay& calls() { return *callRelay_; }
  // The media relay; null unless the options asked for one.
  MediaRelay* media() { return mediaRelay_.get(); }
  // The rooms' video server, started with the first video room call or publication.
  RoomVideoServer& roomVideo();
  // The same, null while none was started.
  const RoomVideoServer* roomVideoIfStarted();

  // Who may log in: applications by their key and token (for signatures), accounts by name with
  // their password (for password logins; empty: none).
  void addApplication(const std::string& appId, const std::string& appToken);
  void addAccount(const std::string& userName, const std::string& password = "");

  // Commands. `push` sends `body` (length-delimited) as a push of `type` to the account's
  // connection, enciphered when asked; false when the account is not online.
  bool push(const std::string& account, uint32_t type, const google::protobuf::MessageLite& body,
            bool encipher = false);
  // The same on a connection, whoever is logged in there.
  bool pushOnConnection(ConnectionId connection, uint32_t type,
                        const google::protobuf::MessageLite& body, bool encipher = false);
  // Closes the account's connection as a server would; the account is offline afterwards.
  void dropConnection(const std::string& account);
  // Forgets the account's relogin token, as a server that restarted would.
  void expireToken(const std::string& account);
  // Receives and records requests of `type` but answers none of them.
  void setSilent(uint32_t type, bool silent);
  // Refuses the account's message sends with kCodeSilenced while it is silenced.
  void setSilenced(const std::string& account, bool silenced);
  void setLoginAmendment(LoginAmendment amendment);
  // The code that answers device-detail (22) and push-token (16) reports from now on.
  void setReportCode(uint32_t type, uint32_t code);
  // What login answers announce from now on: the push token wanted, a newer application
  // version (empty: none), a call missed while offline.
  struct LoginAnnouncements {
    bool wantDeviceToken = false;
    std::string softVersion;
    uint32_t updateMode = 0;
    std::string updateDesc;
    bool offlineCall = false;
  };
  void setLoginAnnouncements(LoginAnnouncements announcements);

  // Groups and meetings (ConnectorServerGroups.cc; the rules are ConnectorGroups'). Group notices
  // are stored and pushed as messages of kind 9 under the receivers' versions; a client's own
  // message of that kind is refused with ConnectorGroups::kCodeNoticeKindRefused.
  // Puts the account into a room or intercom as its answered call would, telling the others;
  // false for an unknown room.
  bool putInRoom(const std::string& account, const std::string& roomId);
  void setVoipPrefix(const std::string& prefix);
  std::vector<std::string> groupMembers(const std::string& groupId);
  std::vector<std::string> roomMembers(const std::string& roomId);
  std::vector<std::string> roomInvitations(const std::string& roomId);
  // The room's RTP port for the account's call in the room (0: none).
  uint16_t roomMediaPort(const std::string& roomId, const std::string& account);
  // Message-store controls (ConnectorServerMessageControls.cc).
  // Stores `message` for the account under its version (the next one when unset; a later version
  // becomes the account's newest), with a creation time when it has none, and pushes it unless
  // held back or the account is offline. False for an unknown account.
  bool deliver(const std::string& account, PushMsgInner message);
  // Drops the stored messages of `versions`: a sync asking only for forgotten versions is
  // answered 580005, a mixed one 200 with what is kept.
  void forgetVersions(const std::string& account, const std::vector<uint64_t>& versions);
  // Messages for which `holdBack` says true are stored but not pushed live. It runs under the
  // server's lock: it must not call the server.
  using PushFilter = std::function<bool(const std::string& account, uint64_t version)>;
  void setHoldBack(PushFilter holdBack);
  // Closes the connection a request arrives on, before answering it, when `dropWhen` says so
  // (the request is still recorded). It runs under the server's lock.
  using RequestHook = std::function<bool(const Received& request)>;
  void setDropOnRequest(RequestHook dropWhen);
  // Closes the connection a request arrived on right after its answer went out, when `dropAfter`
  // says so. It runs under the server's lock.
  void setDropAfterRequest(RequestHook dropAfter);
  // Handles the requests for which `loseWhen` says true but sends their answers nowhere, as when
  // an answer is lost or its sender ended before reading it; pushes to others still go out. It
  // runs under the server's lock.
  void setLoseAnswers(RequestHook loseWhen);

  // Attachments, for the loopback file server (ConnectorServerFiles.cc). The account whose
  // current login holds `linkId` (the token its login answer carried), or empty.
  std::string accountOfLink(const std::string& linkId);
  // Stores an uploaded attachment's message for its receiver (for every member of its group but
  // `sender`) and pushes it there, as `deliver` does, from `sender`. False for an unknown
  // receiver, an unknown group or a sender outside the group.
  bool deliverAttachment(const std::string& sender, PushMsgInner message);

  // Observation.
  std::vector<Received> requests(uint32_t type);
  bool isOnline(const std::string& account);
  ConnectionId connectionOf(const std::string& account);
  std::string tokenOf(const std::string& account);
  uint64_t confirmedVersion(const std::string& account);
  // The messages the server keeps for an account, in version order.
  std::vector<PushMsgInner> storedMessages(const std::string& account);
  // The profile the server keeps for an account (version 0: never set).
  struct Profile {
    std::string nickname;
    std::optional<uint32_t> sex;
    std::string birth;
    std::string sign;
    uint64_t version = 0;
  };
  Profile profileOf(const std::string& account);
  // Waits until `predicate` holds; it is evaluated without the server's lock, after every change.
  bool waitFor(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool waitForRequests(uint32_t type, size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  struct Account {
    std::string password;
    ConnectionId connection = 0;
    std::string token;
    uint32_t network = 0;
    uint32_t device = 0;
    uint64_t lastVersion = 0;
    uint64_t confirmedVersion = 0;
    std::map<uint64_t, PushMsgInner> messages;
    std::set<uint64_t> forgotten;
    Profile profile;
    // The ids of the newest texts this account sent with an id, oldest first (kKeptSendIds).
    std::deque<std::string> sentIds;
  };
  struct Reply {
    ConnectionId connection = 0;
    std::string frame;  // a whole envelope, length-delimited
  };
  struct LoginOutcome {
    uint32_t code = kCodeSuccess;
    std::string account;
  };

  void onFrame(ConnectionId connection, const std::string& envelope);  // the frame's body
  void onClosed(ConnectionId connection);
  // Each handler runs under lock_ and adds what it sends to `replies`.
  void handleLocked(const Received& request, std::vector<Reply>& replies);
  void loginLocked(const Received& request, std::vector<Reply>& replies);
  LoginOutcome checkLoginLocked(const Received& request);
  void bindLocked(ConnectionId connection, const std::string& account, std::vector<Reply>& replies);
  void logoutLocked(const Received& request, std::vector<Reply>& replies);
  void sendMessageLocked(const Received& request, std::vector<Reply>& replies);
  void syncLocked(const Received& request, std::vector<Reply>& replies);
  void confirmLocked(const Received& request, std::vector<Reply>& replies);
  void deleteReadLocked(const Received& request, std::vector<Reply>& replies);
  void userStateLocked(const Received& request, std::vector<Reply>& replies);
  void callsLocked(const Received& request, std::vector<Reply>& replies);
  void reportLocked(const Received& request, std::vector<Reply>& replies);
  void setProfileLocked(const Received& request, std::vector<Reply>& replies);
  void queryProfileLocked(const Received& request, std::vector<Reply>& replies);
  Account* sessionAccountLocked(ConnectionId connection, std::string* name = nullptr);
  // The accounts a message from `sender` to `receiver` goes to: the receiver's account, or the
  // members of its group but the sender. kCodeSuccess, or the code that refuses the message.
  uint32_t receiversLocked(const std::string& sender, const std::string& receiver,
                           std::vector<std::string>* names);
  // Groups and meetings.
  void groupsLocked(const Received& request, std::vector<Reply>& replies);
  bool refusesGroupNoticeLocked(const Received& request, std::vector<Reply>& replies);
  void sendGroupOutcomeLocked(const ConnectorGroups::Outcome& outcome, std::vector<Reply>& replies);
  ConnectorGroups::Accounts groupAccounts();
  // The rooms' media go to the media relay's capture, when there is one.
  RoomCalls::MediaTap roomMediaTap();
  // Calls with the rooms (ConnectorServerRooms.cc): true when the request was a room's.
  bool roomCallLocked(const Received& request, std::vector<Reply>& replies);
  // The room's server calls each online account an invitation request names.
  void callInviteesLocked(const Received& request, std::vector<Reply>& replies);
  RoomVideoServer& roomVideoLocked();
  // A video room call's description names the room's video server; the member's own video port
  // is noted there.
  void roomVideoAnswerLocked(const std::string& roomId, CallEventDataInner& pushed);
  void roomVideoMemberLocked(const std::string& roomId, const std::string& account,
                             const CallEventDataInner& event);
  // The room calls follow what the rooms decided: calls ended, the microphone's holder heard.
  void followRoomsLocked(const ConnectorGroups::Outcome& outcome, std::vector<Reply>& replies);
  void unbindLocked(ConnectionId connection);
  // Stores `message` for `account` and adds its push unless held back or offline.
  void storeAndPushLocked(const std::string& name, Account& account, const PushMsgInner& message,
                          std::vector<Reply>& replies);

  std::string answerFrame(const Received& request, uint32_t code,
                          const google::protobuf::MessageLite* body = nullptr,
                          bool encipher = false) const;
  std::string pushFrame(uint32_t type, const google::protobuf::MessageLite& body,
                        bool encipher) const;
  void sendAll(const std::vector<Reply>& replies);

  const Options options_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  uint64_t generation_ = 0;
  std::map<std::string, std::string> applications_;  // key -> token
  std::map<std::string, Account> accounts_;
  std::map<ConnectionId, std::string> sessions_;  // connection -> account
  std::set<uint32_t> silent_;
  std::set<std::string> silenced_;
  LoginAmendment loginAmendment_;
  LoginAnnouncements announcements_;
  std::map<uint32_t, uint32_t> reportCodes_;
  std::vector<Received> received_;
  uint64_t nextMessageId_ = 1;
  uint64_t nextToken_ = 1;
  ConnectorGroups groups_{groupAccounts()};
  PushFilter holdBack_;
  RequestHook dropWhen_;
  RequestHook dropAfter_;
  RequestHook loseWhen_;

  std::unique_ptr<RoomVideoServer> roomVideo_;
  std::unique_ptr<MediaRelay> mediaRelay_;
  std::unique_ptr<CallRelay> callRelay_;
  // Guarded by lock_; after the media relay, which its mixers' threads write to, and before the
  // link, whose thread calls it.
  RoomCalls roomCalls_{roomMediaTap()};
  LoopbackConnector link_;  // last: its thread calls into the members above
};

}  // namespace testbed
