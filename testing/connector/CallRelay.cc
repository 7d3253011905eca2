/*
 * Turns call-event requests into frames to be written, without writing them itself on the request
 * path. handleLocked answers the sender and, for a call event, lets relayLocked decide under lock_
 * which frames go to whom; the media relay may rewrite the session description on the way. The
 * calls opened by invites, the accounts with waiting invites and the recorded probe replies are
 * shared state under lock_. The push commands take the other path: they look up the account's
 * connection at the server and send at once.
 */
#include "testing/connector/CallRelay.h"

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/MediaRelay.h"
#include "testing/connector/WireClient.h"

namespace testbed {
namespace {

constexpr uint32_t kEventInvite = 1;
constexpr uint32_t kEventRefuse = 10;
constexpr uint32_t kEventProbe = 15;
constexpr uint32_t kEventProbeReply = 16;

// Echoes the request's type and client number, so that the client can match the answer to what it
// sent; the result is in the code alone, with no body.
std::string answerFrame(const MsgLiteInner& request, uint32_t code) {
  MsgLiteInner envelope;
  envelope.set_prototype(request.prototype());
  envelope.set_protoclientno(request.protoclientno());
  envelope.set_protoerrorcode(code);
  return WireClient::lengthDelimited(envelope);
}

}  // namespace

// The event is length-delimited inside the envelope, and the envelope is length-delimited again
// for the wire. No client number is set, which tells a push from an answer.
std::string CallRelay::PushFrame(const CallEventDataInner& event) {
  MsgLiteInner envelope;
  envelope.set_prototype(kMsgTypeCallEventData);
  envelope.set_protoerrorcode(kCodeSuccess);
  WireClient::sealBody(envelope, WireClient::lengthDelimited(event), /*encipher=*/false);
  return WireClient::lengthDelimited(envelope);
}

// Runs under the server's lock and returns the frames in writing order. The code starts as
// success, and relayLocked overwrites it when it refuses the event.
CallRelay::Frames CallRelay::handleLocked(ConnectionId connection, const std::string& sender,
                                          const MsgLiteInner& envelope, const std::string& body,
                                          const ConnectionOf& connectionOf) {
  Frames frames;
  if (envelope.prototype() != kMsgTypeCallEventData) {
    // The callback request and the offline-call query are taken as they are.
    frames.emplace_back(connection, answerFrame(envelope, kCodeSuccess));
    return frames;
  }
  CallEventDataInner event;
  if (!WireClient::parseLengthDelimited(body, &event)) {
    frames.emplace_back(connection, answerFrame(envelope, kCodeBadRequest));
    return frames;
  }
  uint32_t code = kCodeSuccess;
  Frames relayed;
  {
    // The lock covers just the routing; the frames are local copies, so they can be joined after
    // it is released.
    std::lock_guard<std::mutex> hold(lock_);
    relayed = relayLocked(sender, std::move(event), connectionOf, &code);
  }
  // The answer goes first, as the sender's request is answered at once.
  frames.emplace_back(connection, answerFrame(envelope, code));
  frames.insert(frames.end(), relayed.begin(), relayed.end());
  return frames;
}

// Needs lock_ held. The event is a copy, so the caller and the description can be changed before
// it is pushed on.
CallRelay::Frames CallRelay::relayLocked(const std::string& sender, CallEventDataInner event,
                                         const ConnectionOf& connectionOf, uint32_t* code) {
  Frames frames;
  // Tested before the call lookup, so a reply to a probe for a call id that no invite opened is
  // still recorded and answered with success.
  if (event.callevent() == kEventProbeReply) {
    probeReplies_.push_back(event);
    return frames;
  }
  auto call = calls_.find(event.callid());
  if (call == calls_.end()) {
    if (event.callevent() != kEventInvite) {
      *code = kCodeUnknownCall;
      return frames;
    }
    // No value means an unknown account and 0 an offline one; just the first is refused here,
    // together with a call to oneself. The call is entered in calls_ after this check, so a
    // refused invite leaves no entry.
    const std::optional<ConnectionId> callee = connectionOf(event.called());
    if (!callee || event.called() == sender) {
      *code = kCodeUnknownReceiver;
      return frames;
    }
    // A reference into the map, whose entries stay in place when others are added.
    const Call& made = calls_[event.callid()] = Call{sender, event.called()};
    event.set_caller(sender);  // the caller is who sent the invite, whatever it says
    relayMediaLocked(sender, made, event);
    if (*callee == 0) {
      // Keeps the account name, not the event: two invites to the same offline account leave one
      // entry, which one login clears.
      offlineCalls_.insert(event.called());
      if (offlineRefusal_) {
        CallEventDataInner refusal;
        refusal.set_callevent(kEventRefuse);
        refusal.set_callid(event.callid());
        refusal.set_caller(sender);
        refusal.set_called(event.called());
        refusal.set_cause(*offlineRefusal_);
        // The refusal goes to the connection the sender's account has now; after the answer the
        // sender thus sees success first and the refusal as a push.
        const std::optional<ConnectionId> back = connectionOf(sender);
        if (back && *back != 0) frames.emplace_back(*back, PushFrame(refusal));
      }
      return frames;
    }
    frames.emplace_back(*callee, PushFrame(event));
    return frames;
  }
  const Call& parties = call->second;
  if (sender != parties.caller && sender != parties.called) {
    *code = kCodeNotInTheCall;
    return frames;
  }
  // Either party may send: with caller 1001 and called 1002, an event from 1002 goes to 1001 and
  // the reverse.
  const std::string& other = sender == parties.caller ? parties.called : parties.caller;
  const std::optional<ConnectionId> to = connectionOf(other);
  // When the other party is offline the event is dropped, yet the sender's code stays success.
  if (to && *to != 0) {
    relayMediaLocked(sender, parties, event);
    frames.emplace_back(*to, PushFrame(event));
  }
  return frames;
}

// The flag passed to the media relay says whether the sender is the call's caller, so that it can
// tell the two sides of one call id apart.
void CallRelay::relayMediaLocked(const std::string& sender, const Call& parties,
                                 CallEventDataInner& event) {
  if (media_ == nullptr || !event.has_sdp()) return;
  // A description the relay cannot serve goes on as it was: the engines then talk directly.
  (void)media_->Rewrite(event.callid(), sender == parties.caller, *event.mutable_sdp());
}

// Erasing reports and consumes the mark in one step, so a second login gets false.
bool CallRelay::takeOfflineCallLocked(const std::string& account) {
  std::lock_guard<std::mutex> hold(lock_);
  return offlineCalls_.erase(account) > 0;
}

void CallRelay::setOfflineRefusal(std::optional<std::string> cause) {
  std::lock_guard<std::mutex> hold(lock_);
  offlineRefusal_ = std::move(cause);
}

bool CallRelay::pushProbe(const std::string& account, const std::string& callid,
                          const std::string& caller, const std::string& called) {
  CallEventDataInner probe;
  probe.set_callevent(kEventProbe);
  probe.set_callid(callid);
  probe.set_caller(caller);
  probe.set_called(called);
  return pushEvent(account, probe);
}

// Does not hold lock_ while asking the server, which keeps the lock order of server first, relay
// second.
bool CallRelay::pushEvent(const std::string& account, const CallEventDataInner& event) {
  const ConnectionId connection = server_.connectionOf(account);
  return connection != 0 && server_.link().sendRaw(connection, PushFrame(event));
}

std::vector<CallEventDataInner> CallRelay::probeReplies() {
  std::lock_guard<std::mutex> hold(lock_);
  return probeReplies_;
}

std::pair<std::string, std::string> CallRelay::partiesOf(const std::string& callid) {
  std::lock_guard<std::mutex> hold(lock_);
  auto call = calls_.find(callid);
  if (call == calls_.end()) return {};
  return {call->second.caller, call->second.called};
}

}  // namespace testbed
