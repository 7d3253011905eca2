#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "testing/connector/LoopbackConnector.h"

class MsgLiteInner;

namespace testbed {

class ConnectorServer;
class MediaRelay;

// The connector's call relay: the server's half of call signalling (message type 127), the
// callback request (56) and the offline-call query (73). Every call event of a logged-in account
// is answered at once (its client number, 200) and pushed without client number to the other
// party of its call. An invite opens the call: its caller is the sender's login (the relayed
// event says so too), its callee the invite's `called`; every later event of that call id,
// another invite included, goes to the other party only. An event from outside the call, or for
// a call id never invited, is answered with an error and relayed to no one. An invite to an
// account that is offline is acknowledged and kept: the account's next login answer carries
// `offlinecall` 1. Probe replies are recorded, not relayed.
//
// With a media relay, every relayed session description is rewritten to name the relay's ports
// for its sender (MediaRelay.h) before it goes on.
//
// On command it pushes probes and any call event a test builds. Any thread; its lock is taken
// inside the server's (never the other way round), the media relay's inside its own.
class CallRelay {
 public:
  using ConnectionId = LoopbackConnector::ConnectionId;

  static constexpr uint32_t kCodeSuccess = 200;
  static constexpr uint32_t kCodeBadRequest = 560002;
  static constexpr uint32_t kCodeUnknownReceiver = 560003;
  static constexpr uint32_t kCodeUnknownCall = 560011;
  static constexpr uint32_t kCodeNotInTheCall = 560012;

  // The connection of an account: 0 when offline, none for an account the server does not know.
  using ConnectionOf = std::function<std::optional<ConnectionId>(const std::string& account)>;
  using Frames = std::vector<std::pair<ConnectionId, std::string>>;

  // `media` may be null (no relay); it must outlive this object.
  explicit CallRelay(ConnectorServer& server, MediaRelay* media = nullptr)
      : server_(server), media_(media) {}

  // A request of type 127, 56 or 73 from `sender`; the frames to write. Called under the server's
  // lock.
  Frames handleLocked(ConnectionId connection, const std::string& sender,
                      const MsgLiteInner& envelope, const std::string& body,
                      const ConnectionOf& connectionOf);
  // Whether an invite waits for `account`; forgets it. Called under the server's lock at login.
  bool takeOfflineCallLocked(const std::string& account);

  // Commands. The refusal cause an invite to an offline account gets back (none: nothing).
  void setOfflineRefusal(std::optional<std::string> cause);
  // Pushes a probe for `callid` to the account; false when it is offline.
  bool pushProbe(const std::string& account, const std::string& callid, const std::string& caller,
                 const std::string& called);
  // Pushes any call event to the account as the server would.
  bool pushEvent(const std::string& account, const CallEventDataInner& event);

  // Observation.
  std::vector<CallEventDataInner> probeReplies();
  // The parties of a call: caller and callee; empty when the call id is unknown.
  std::pair<std::string, std::string> partiesOf(const std::string& callid);

  // The pushed envelope of a call event, length-delimited.
  static std::string PushFrame(const CallEventDataInner& event);

 private:
  struct Call {
    std::string caller;
    std::string called;
  };

  Frames relayLocked(const std::string& sender, CallEventDataInner event,
                     const ConnectionOf& connectionOf, uint32_t* code);

  // The event goes on to the other party: its description names the relay's ports.
  void relayMediaLocked(const std::string& sender, const Call& parties, CallEventDataInner& event);

  ConnectorServer& server_;
  MediaRelay* const media_;
  std::mutex lock_;
  // Guarded by lock_.
  std::map<std::string, Call> calls_;
  std::set<std::string> offlineCalls_;  // accounts an invite waits for
  std::optional<std::string> offlineRefusal_;
  std::vector<CallEventDataInner> probeReplies_;
};

}  // namespace testbed
