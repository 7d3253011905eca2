/*
 * Stands between a call state machine and the outside: reports become log lines, and requests are
 * unpacked into Sent records that tests read or wait for. When a peer is set, PutReqMessage also
 * repacks the envelope and delivers it on the sender's thread, so two machines can talk without a
 * server. One mutex guards the records, the peer and the client numbers, and it is released before
 * any call into the peer.
 */
#include "servicecore/source/testsupport/RecordingCallOwner.h"

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ReqMessage.h"
#include "servicecore/source/call/CallActionInterface.h"

namespace {

const char* text(const char* value) { return value ? value : "(null)"; }

// Copies by explicit length, because serialized bytes may contain zeros, and because the buffer is
// gone once this returns. A failed serialization gives an empty string.
std::string lengthDelimited(const google::protobuf::MessageLite& message) {
  ProtoBuffer buffer;
  if (SerializeToProtoBuffer(&buffer, &message) != 0) return std::string();
  return std::string(reinterpret_cast<const char*>(buffer.data.get()),
                     static_cast<size_t>(buffer.length));
}

}  // namespace

void RecordingCallOwner::onIncomingCallReceived(int mediaType, const char* callid,
                                                const char* caller) {
  reports_.addFormatted("incoming(%d,%s,%s)", mediaType, text(callid), text(caller));
}
void RecordingCallOwner::onCallProceeding(const char* callid) {
  reports_.addFormatted("proceeding(%s)", text(callid));
}
void RecordingCallOwner::onCallAlerting(const char* callid) {
  reports_.addFormatted("alerting(%s)", text(callid));
}
void RecordingCallOwner::onCallAnswered(const char* callid) {
  reports_.addFormatted("answered(%s)", text(callid));
}
void RecordingCallOwner::onCallReleased(const char* callid, int reason) {
  reports_.addFormatted("released(%s,%d)", text(callid), reason);
}
void RecordingCallOwner::onDtmfReceived(const char* callid, int digit) {
  // The digit arrives as a character code in an int: 53 is logged as 5 on an ASCII platform.
  reports_.addFormatted("dtmf(%s,%c)", text(callid), static_cast<char>(digit));
}
void RecordingCallOwner::onSwitchCallMediaTypeRequest(const char* callid, int mediaType) {
  reports_.addFormatted("switchRequest(%s,%d)", text(callid), mediaType);
}
void RecordingCallOwner::onSwitchCallMediaTypeResponse(const char* callid, int mediaType) {
  reports_.addFormatted("switchResponse(%s,%d)", text(callid), mediaType);
}
void RecordingCallOwner::onRequestConferenceMemberVideo(const char* conferenceNo,
                                                        const char* member, int status) {
  reports_.addFormatted("memberVideo(%s,%s,%d)", text(conferenceNo), text(member), status);
}
void RecordingCallOwner::onCancelConferenceMemberVideo(const char* conferenceNo, const char* member,
                                                       int status, void*) {
  reports_.addFormatted("memberVideoCancel(%s,%s,%d)", text(conferenceNo), text(member), status);
}
void RecordingCallOwner::onRemoteVideoRatio(const char* id, int width, int height,
                                            bool isVideoConference, const char* member) {
  reports_.addFormatted("videoRatio(%s,%d,%d,%d,%s)", text(id), width, height,
                        isVideoConference ? 1 : 0, text(member));
}

uint32_t RecordingCallOwner::NewProtoClientNo() {
  std::lock_guard<std::mutex> hold(lock_);
  // Incremented before it is returned, so the first request gets 1.
  return ++lastClientNo_;
}

// Decoding works on locals, outside the lock. If the envelope or the event in it does not parse,
// the record is still stored with its client number, call id and raw frame, so a test sees that
// something was sent.
void RecordingCallOwner::PutReqMessage(const ReqMessage& request) {
  Sent sent;
  sent.clientNo = static_cast<uint32_t>(request.protoclientno);
  sent.callid = request.file();
  sent.frame = request.data();
  MsgLiteInner envelope;
  const std::string& data = request.data();
  if (ParseFromProtoBuffer(nullptr, &envelope, data.data(), static_cast<int>(data.size())) == 0) {
    const std::string& body = envelope.protodata();
    (void)ParseFromProtoBuffer(nullptr, &sent.event, body.data(), static_cast<int>(body.size()));
  }
  CallActionInterface* peer = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    sent_.push_back(sent);
    // Copied under the lock and used after it is released: the peer may answer at once through a
    // call that comes back here, and the mutex is not recursive.
    peer = peer_;
  }
  changed_.notify_all();
  if (!peer) return;
  // Removes only the client number and keeps the rest of the envelope. The stored frame is a
  // separate copy and still holds the number as sent.
  envelope.clear_protoclientno();
  const std::string push = lengthDelimited(envelope);
  peer->TcpProtolBufEventReport(reinterpret_cast<const unsigned char*>(push.data()),
                                static_cast<int>(push.size()));
}

std::vector<RecordingCallOwner::Sent> RecordingCallOwner::sent() {
  std::lock_guard<std::mutex> hold(lock_);
  return sent_;
}

std::vector<RecordingCallOwner::Sent> RecordingCallOwner::sentEvents(uint32_t callevent) {
  std::vector<Sent> matching;
  // Walks the copy returned by sent(), so the lock is not held during the comparison and later
  // sends do not disturb the loop.
  for (const Sent& sent : sent()) {
    if (sent.event.callevent() == callevent) matching.push_back(sent);
  }
  return matching;
}

bool RecordingCallOwner::awaitSent(uint32_t callevent, size_t count,
                                   std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  // Counts from the first record on, so events sent before the call count as well. To wait for one
  // more, pass the number already seen plus 1.
  return changed_.wait_for(hold, timeout, [&] {
    size_t seen = 0;
    for (const Sent& sent : sent_) seen += sent.event.callevent() == callevent ? 1 : 0;
    return seen >= count;
  });
}

// Null ends the relaying. A send that has already copied the old peer still delivers to it, so
// that machine must outlive such a send.
void RecordingCallOwner::relayTo(CallActionInterface* peer) {
  std::lock_guard<std::mutex> hold(lock_);
  peer_ = peer;
}

std::string RecordingCallOwner::PushFrame(const CallEventDataInner& event) {
  MsgLiteInner envelope;
  envelope.set_prototype(kMsgTypeCallEventData);
  // The event is wrapped first and the result becomes the envelope's payload, which is then
  // wrapped again. No client number is set, which matches what PutReqMessage relays.
  envelope.set_protodata(lengthDelimited(event));
  return lengthDelimited(envelope);
}
