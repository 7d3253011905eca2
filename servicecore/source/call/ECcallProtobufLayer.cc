/*
 * Translates between CallMsg and protobuf call events in both directions. A received frame is
 * unwrapped to its envelope, then its event, and a table keyed by event code decides which message
 * id and fields m_CallMsg gets. Sending looks the message id up in a second table, builds the
 * event, wraps it in an envelope and leaves the bytes in m_ReqMessage. SDP is carried as
 * structured fields, converted by a pair of functions that both directions share. Nothing is sent
 * or queued here: the caller takes the result from the two public members.
 */
#include "servicecore/source/call/ECcallProtobufLayer.h"

#include <limits>
#include <string>

#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/call/sdp/SdpExceptions.h"
#include "servicecore/source/call/sdp/SdpSession.h"
#include "servicecore/source/call/sdp/SdpText.h"

namespace {

// Event codes of CallEventDataInner.callevent.
constexpr uint32_t kEventInvite = 1;
constexpr uint32_t kEventRinging = 2;
// Has a row in kReceivers but none in kSenders, so it is only ever received; kEventProbeReply is
// the reverse.
constexpr uint32_t kEventProceeding = 3;
constexpr uint32_t kEventAnswer = 4;
constexpr uint32_t kEventAck = 6;
constexpr uint32_t kEventBye = 7;
constexpr uint32_t kEventCancel = 8;
constexpr uint32_t kEventRefuse = 10;
constexpr uint32_t kEventTrying = 13;
constexpr uint32_t kEventProbe = 15;
constexpr uint32_t kEventProbeReply = 16;

// One row per event code that receive() acts on. sdpName doubles as the switch for reading an SDP
// and as the label in the log line.
struct Receiver {
  uint32_t code;
  CallMsgId id;
  const char* sdpName;  // the receiver that reads an SDP; null: the code carries none
};

// Codes must stay unique, since the lookup in receive() does not stop at the first match. A code
// missing here, such as 16, is accepted with result 0 and leaves filled() false.
constexpr Receiver kReceivers[] = {
    {kEventInvite, CallMsg_ProtoBuf_Invite, "onCalleeReceivedInvite"},
    {kEventRinging, CallMsg_ProtoBuf_180Ring, "onCallerReceivedAlerting"},
    {kEventProceeding, CallMsg_ProtoBuf_183Processing, "onReceivedCallProceeding183"},
    {kEventAnswer, CallMsg_ProtoBuf_200OK, "onReceived200OK"},
    {kEventAck, CallMsg_ProtoBuf_ACK, "onReceivedACK"},
    {kEventBye, CallMsg_ProtoBuf_BYE, nullptr},
    {kEventCancel, CallMsg_ProtoBuf_Cancel, nullptr},
    {kEventRefuse, CallMsg_ProtoBuf_Refuse, nullptr},
    {kEventTrying, CallMsg_ProtoBuf_100Try, nullptr},
    {kEventProbe, CallMsg_ProtoBuf_Probe, nullptr},
};

// One row per message id that goes out. With carriesSdp false, a session attached to the message
// is left out of the event and name is not used.
struct Sender {
  CallMsgId id;
  uint32_t code;
  const char* name;
  bool carriesSdp;
};

// BYE differs by direction: it takes an SDP along when the message has one, yet its row in
// kReceivers reads none.
constexpr Sender kSenders[] = {
    {CallMsg_User_Invite, kEventInvite, "CallerInvite", true},
    {CallMsg_User_180Ring, kEventRinging, "CalleeAlerting", true},
    {CallMsg_User_200OK, kEventAnswer, "Send200OK", true},
    {CallMsg_User_ACK, kEventAck, "SendACK", true},
    {CallMsg_User_BYE, kEventBye, "releaseCall", true},
    {CallMsg_User_Cancel, kEventCancel, "SendCancel", false},
    {CallMsg_User_Refuse, kEventRefuse, "SendRefuse", false},
    {CallMsg_User_100Try, kEventTrying, "Send100Try", false},
    {CallMsg_User_ProbeReply, kEventProbeReply, "SendProbeReply", false},
};

constexpr const char* kFixedNetworkType = "IN";
constexpr const char* kFixedAddressType = "IP4";
constexpr const char* kReceivedSessionName = "callroutegw";
constexpr const char* kRtpMap = "rtpmap";

// Narrows without wrapping: a sample rate of 3000000000 becomes 2147483647 rather than a negative
// number.
int clampToInt(int64_t value) {
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

void fillConnection(const SdpConnection& connection, ConnInfoInner* wire) {
  wire->set_connnettype(kFixedNetworkType);
  wire->set_connaddrtype(kFixedAddressType);
  wire->set_connaddr(connection.getUnicast());
}

// Only the address is taken from the wire. Network and address type are set to Internet and IPv4
// whatever the sender wrote, matching the fixed "IN" and "IP4" that fillConnection sends.
SdpConnection readConnection(const ConnInfoInner& wire) {
  SdpConnection connection;
  connection.setNetworkType(kSdpNetworkTypeInternet);
  connection.setAddressType(kSdpAddressTypeIp4);
  connection.setUnicast(wire.connaddr());
  return connection;
}

// Returns null when no direction is set, and fillMedia then writes no direction attribute at all.
// The result points to a string literal, so nobody has to free it.
const char* directionOf(const SdpAttributes& attributes) {
  if (attributes.isRecvOnly()) return "recvonly";
  if (attributes.isSendRecv()) return "sendrecv";
  if (attributes.isSendOnly()) return "sendonly";
  if (attributes.isInactive()) return "inactive";
  return nullptr;
}

// Writes one media into the slots the caller picked, audio or video. Scalar fields are overwritten
// but formats and attributes are appended, so each slot should be filled only once per message.
void fillMedia(const SdpMedia& media, MediaDesNameAddrInner* line, ConnInfoInner* connection,
               google::protobuf::RepeatedPtrField<MediaAttrInner>* attributes) {
  line->set_mediatype(media.getMediaTypeString());
  line->set_mediaport(std::to_string(media.getPort()));
  line->set_mediaprotocol(media.getMediaTypeString());
  if (const std::vector<std::string>* formats = media.getStringFormatList()) {
    for (const std::string& format : *formats) line->add_mediaformat()->set_formatcontent(format);
  }
  // The caller obtained this pointer through a mutable_ accessor, which already marks the field as
  // present. Without a connection here it stays empty, and SdpSessionToProtobuf clears it
  // afterwards so that the receiver sees none.
  if (media.getConnection()) fillConnection(*media.getConnection(), connection);
  const MediaAttributes* mediaAttributes = media.getMediaAttributes();
  if (!mediaAttributes) return;
  // Codec entries travel as separate fields instead of text: payload type 8 with PCMA at 8000 Hz
  // becomes mdeiaformat 8, mimetype PCMA and samplerate 8000 under the name "rtpmap".
  for (const auto& entry : mediaAttributes->getmap()) {
    MediaAttrInner* wire = attributes->Add();
    wire->set_mediaattrfielname(kRtpMap);
    wire->set_mdeiaformat(entry->getPayloadType());
    wire->set_mimetype(entry->getEncodingName());
    wire->set_samplerate(static_cast<uint32_t>(entry->getClockRate()));
  }
  for (const auto& value : mediaAttributes->getValueAttributes()) {
    if (!value) continue;
    MediaAttrInner* wire = attributes->Add();
    wire->set_mediaattrfielname(value->getName());
    wire->set_mediaattrvalue(value->getValue());
  }
  // A direction is a name without a value. readMedia relies on the value being absent to rebuild
  // "sendrecv" with no colon behind it.
  if (const char* direction = directionOf(*mediaAttributes)) {
    attributes->Add()->set_mediaattrfielname(direction);
  }
}

// One received media line; false when one of its attributes cannot be read.
bool readMedia(const MediaDesNameAddrInner& line, const ConnInfoInner* connection,
               const google::protobuf::RepeatedPtrField<MediaAttrInner>& attributes,
               SdpSession* session) {
  // Built as a local and added to the session only at the end, so an unreadable attribute never
  // leaves a half-read media in the list.
  SdpMedia media;
  media.setMediaType(line.mediatype());
  media.setPort(clampToInt(ReadDecimal(line.mediaport())));
  media.setMediaInfo(line.mediaprotocol());
  // Makes the list hold exactly the formats from the wire, in their order.
  media.clearFormatList();
  for (const auto& format : line.mediaformat()) media.addFormat(format.formatcontent());
  if (connection) media.setConnection(readConnection(*connection));
  MediaAttributes mediaAttributes;
  // An SdpExceptions raised while reading an attribute becomes a false result; exceptions of other
  // types pass through to the caller.
  try {
    for (const MediaAttrInner& wire : attributes) {
      if (wire.mediaattrfielname() == kRtpMap) {
        SdpRtpMapAttribute entry;
        entry.setPayloadType(wire.mdeiaformat());
        entry.setEncodingName(wire.mimetype());
        entry.setClockRate(clampToInt(wire.samplerate()));
        mediaAttributes.addmap(entry);
        continue;
      }
      // Rebuilds the text form that setAttribute parses: name "ptime" with value "20" gives
      // "ptime:20".
      std::string text = wire.mediaattrfielname();
      if (wire.has_mediaattrvalue()) text.append(":").append(wire.mediaattrvalue());
      mediaAttributes.setAttribute(text);
    }
  } catch (const SdpExceptions&) {
    return false;
  }
  media.setMediaAttributes(mediaAttributes);
  session->addMedia(media);
  return true;
}

}  // namespace

// --- SDP on the wire

int ECcallProtobufLayer::SdpSessionToProtobuf(const SdpSession* session,
                                              SessionDesProtocolInner* message) {
  if (!session || !message) return kErrCallInvalidArgument;
  OwnerCreatorInner* owner = message->mutable_ownercre();
  owner->set_sessionid(session->getSessionId());
  owner->set_sessionver(session->getVersion());
  owner->set_connaddr(session->getAddress());
  // The owner fields are already written at this point, so after an error the message is partly
  // filled and must not be sent; send() returns before serialising it.
  if (!session->getConnection()) return kErrCallInvalidArgument;
  fillConnection(*session->getConnection(), message->mutable_conninfo());
  // Media other than audio and video are skipped without an error, because the message has a slot
  // only for those two.
  for (const SdpMedia* media : session->getMediaList()) {
    if (!media) return kErrCallInvalidArgument;
    if (media->getMediaTypeString() == "audio") {
      fillMedia(*media, message->mutable_audiomediadesnameaddr(), message->mutable_conninfoaudio(),
                message->mutable_audiomediaattribute());
    } else if (media->getMediaTypeString() == "video") {
      fillMedia(*media, message->mutable_videomediadesnameaddr(), message->mutable_conninfovideo(),
                message->mutable_videomediaattribute());
    }
  }
  // A media connection that was never set leaves an empty connection: drop it again.
  if (message->has_conninfoaudio() && !message->conninfoaudio().has_connaddr()) {
    message->clear_conninfoaudio();
  }
  if (message->has_conninfovideo() && !message->conninfovideo().has_connaddr()) {
    message->clear_conninfovideo();
  }
  return 0;
}

int ECcallProtobufLayer::ProtobufToSdpSession(const SessionDesProtocolInner& message,
                                              SdpSession* session) {
  if (!session) return kErrCallSdpConversion;
  session->setVersion(message.ownercre().sessionver());
  session->setAddress(message.ownercre().connaddr());
  session->setSessionId(message.ownercre().sessionid());
  session->setSessionName(kReceivedSessionName);
  // SdpSessionToProtobuf sends no times, so the session gets the single entry "0 0", which in SDP
  // means it is not bounded in time.
  session->clearTimes();
  SdpTime time;
  time.setStartTime("0");
  time.setStopTime("0");
  session->addTime(time);
  if (message.has_conninfo()) session->setConnection(readConnection(message.conninfo()));
  // Audio is read unconditionally and comes first in the session; video follows only when the
  // message has it, so an audio call ends up with one media. If video fails, the audio already
  // added stays in the session.
  if (!readMedia(message.audiomediadesnameaddr(),
                 message.has_conninfoaudio() ? &message.conninfoaudio() : nullptr,
                 message.audiomediaattribute(), session)) {
    return kErrCallSdpConversion;
  }
  if (message.has_videomediadesnameaddr() &&
      !readMedia(message.videomediadesnameaddr(),
                 message.has_conninfovideo() ? &message.conninfovideo() : nullptr,
                 message.videomediaattribute(), session)) {
    return kErrCallSdpConversion;
  }
  return 0;
}

// --- Receiving

int ECcallProtobufLayer::OnReceivedCallEvent(const unsigned char* frame, int length) {
  MsgLiteInner envelope;
  if (ParseFromProtoBuffer(nullptr, &envelope, frame, length) != 0) return kErrCallMessageCodec;
  if (!envelope.has_prototype()) return 0;
  SERPHONE_LOG("prototype=%u \n", envelope.prototype());
  CallEventDataInner event;
  const std::string& body = envelope.protodata();
  const auto parseBody = [&] {
    return ParseFromProtoBuffer(nullptr, &event, body.data(), static_cast<int>(body.size())) == 0;
  };
  // A client number marks the answer to a request of our own, as BuildReqMessage puts one into
  // every envelope. The body is only checked for being readable; dispatching it would treat our
  // own event as one from the peer. The benchmark clears the number for this reason before feeding
  // sent bytes back in.
  if (envelope.has_protoclientno()) {
    SERPHONE_LOG("prototype=%u,protoerrorcode=%u,protoclientno=%u \n", envelope.prototype(),
                 envelope.protoerrorcode(), envelope.protoclientno());
    return parseBody() ? 0 : kErrCallMessageCodec;
  }
  if (!parseBody()) return kErrCallMessageCodec;
  // Absent optional numbers are logged as -1, which keeps them apart from a 0 that was really
  // sent.
  SERPHONE_LOG(
      "proto callid=%s,callevent=%u,calltype=%d,isvoipcall=%d,Caller=%s,Called=%s,disnumber=%s,"
      "UserData=%s\r\n",
      event.callid().c_str(), event.callevent(),
      event.has_calltype() ? static_cast<int>(event.calltype()) : -1,
      event.has_isvoipcall() ? static_cast<int>(event.isvoipcall()) : -1, event.caller().c_str(),
      event.called().c_str(), event.disnumber().c_str(), event.userdata().c_str());
  // Comes after the parse and the log, so events of other types still show up in the log before
  // they end here with filled() false.
  if (envelope.prototype() != kMsgTypeCallEventData) return 0;
  return receive(envelope, event);
}

// Copies the event into m_CallMsg step by step and leaves early for events that carry less.
// Optional fields missing from the event keep the value m_CallMsg already had, which is why one
// object should serve one frame.
int ECcallProtobufLayer::receive(const MsgLiteInner&, const CallEventDataInner& event) {
  const Receiver* receiver = nullptr;
  for (const Receiver& candidate : kReceivers) {
    if (candidate.code == event.callevent()) receiver = &candidate;
  }
  if (!receiver) return 0;  // an event this engine does not act on
  CallMsg& msg = m_CallMsg;
  msg.SetID(receiver->id);
  // Set before the SDP is read, so filled() is true even when the conversion then fails; only the
  // result of the call tells the two cases apart.
  filled_ = true;
  const bool probe = receiver->id == CallMsg_ProtoBuf_Probe;
  if (!probe) msg.m_CallType = event.calltype();
  msg.m_CallID = event.callid();
  // The reason for a refusal travels as decimal text in cause: send() writes status 486 as "486",
  // and here it becomes a number again.
  if (receiver->id == CallMsg_ProtoBuf_Refuse) {
    msg.SetStatus(static_cast<fsm::uint32_f>(
        static_cast<uint32_t>(ReadDecimal(event.cause(), event.cause().size()))));
  }
  if (event.has_caller()) msg.m_Caller = event.caller();
  if (event.has_called()) msg.m_Called = event.called();
  // A probe needs just the call id and the two parties. Its call type, display number and SDP are
  // not read.
  if (probe) return 0;
  if (event.has_disnumber()) msg.m_disnumber = event.disnumber();
  if (receiver->id == CallMsg_ProtoBuf_Invite) {
    if (event.has_userdata()) msg.m_UserDataForInvite = event.userdata();
    SERPHONE_LOG(
        "<%s>onCalleeReceivedInvite,m_CallType=%d,m_Caller=%s,m_Called=%s,m_disnumber=%s,"
        "m_UserDataForInvite=%s\r\n",
        msg.m_CallID.c_str(), static_cast<int>(msg.m_CallType), msg.m_Caller.c_str(),
        msg.m_Called.c_str(), msg.m_disnumber.c_str(), msg.m_UserDataForInvite.c_str());
  }
  if (!receiver->sdpName || !event.has_sdp()) return 0;
  return receiveSdp(event, receiver->sdpName);
}

int ECcallProtobufLayer::receiveSdp(const CallEventDataInner& event, const char* receiver) {
  auto session = std::make_shared<SdpSession>();
  const int result = ProtobufToSdpSession(event.sdp(), session.get());
  // Attached whatever the result, so after a failed conversion m_pData holds the part read so far,
  // not null. The shared pointer keeps the session alive for as long as a copy of the message
  // exists.
  m_CallMsg.m_pData = session;
  SERPHONE_LOG("<%s>%s,sdp:\r\n%s\r\n", m_CallMsg.m_CallID.c_str(), receiver,
               session->encode().c_str());
  return result == 0 ? 0 : kErrCallSdpConversion;
}

// --- Sending

int ECcallProtobufLayer::SendCallMsg(uint32_t clientNo, const CallMsg& msg) {
  m_ClientNo = clientNo;
  SERPHONE_LOG("msgid=%u,type=%u,Callid=%s,Caller=%s,Called=%s \n",
               static_cast<unsigned>(msg.GetID()), msg.m_CallType, msg.m_CallID.c_str(),
               msg.m_Caller.c_str(), msg.m_Called.c_str());
  // For example, CallMsg_User_BYE goes out as code 7 with the label "releaseCall", and
  // CallMsg_User_Cancel as code 8 with null, which tells send() to leave out the SDP.
  for (const Sender& sender : kSenders) {
    if (sender.id == msg.GetID()) {
      return send(sender.code, msg, sender.carriesSdp ? sender.name : nullptr);
    }
  }
  return 0;
}

// Builds the event, serialises it and passes the bytes to BuildReqMessage. Every error return
// before that call leaves m_ReqMessage as it was.
int ECcallProtobufLayer::send(uint32_t code, const CallMsg& msg, const char* sdpSender) {
  CallEventDataInner event;
  event.set_callevent(code);
  event.set_callid(msg.m_CallID);
  // Leaves empty strings unset instead of sending them empty, so the has_ checks on the receiving
  // side stay meaningful.
  const auto setIfGiven = [](const std::string& value, auto setter) {
    if (!value.empty()) setter(value);
  };
  if (code == kEventInvite) event.set_isvoipcall(msg.m_CallType);
  if (code == kEventRefuse) event.set_cause(std::to_string(static_cast<uint32_t>(msg.GetStatus())));
  setIfGiven(msg.m_Caller, [&](const std::string& v) { event.set_caller(v); });
  setIfGiven(msg.m_Called, [&](const std::string& v) { event.set_called(v); });
  // A probe reply takes its cause as text from m_Cause, whereas a refusal derives it from the
  // numeric status. It carries no display number, just as receive() reads none from a probe.
  if (code == kEventProbeReply) {
    event.set_cause(msg.m_Cause);
  } else {
    setIfGiven(msg.m_disnumber, [&](const std::string& v) { event.set_disnumber(v); });
  }
  if (code == kEventInvite) {
    setIfGiven(msg.m_UserDataForInvite, [&](const std::string& v) { event.set_userdata(v); });
    SERPHONE_LOG(
        "<%s>CallerInvite,m_CallType=%d,m_Caller=%s,m_Called=%s,m_disnumber=%s,"
        "m_UserDataForInvite=%s\r\n",
        msg.m_CallID.c_str(), static_cast<int>(msg.m_CallType), msg.m_Caller.c_str(),
        msg.m_Called.c_str(), msg.m_disnumber.c_str(), msg.m_UserDataForInvite.c_str());
  }
  // A missing session is no error: the event simply goes out without SDP. mutable_sdp() would mark
  // the field as present, so it is reached only when there is a session to convert.
  if (sdpSender && msg.m_pData) {
    SERPHONE_LOG("<%s>%s,sdp:\r\n%s\r\n", msg.m_CallID.c_str(), sdpSender,
                 msg.m_pData->encode().c_str());
    if (SdpSessionToProtobuf(msg.m_pData.get(), event.mutable_sdp()) != 0) {
      return kErrCallSdpConversion;
    }
  }
  ProtoBuffer buffer;
  if (SerializeToProtoBuffer(&buffer, &event) != 0) return kErrCallMessageCodec;
  // The length is given explicitly because serialised protobuf may contain zero bytes, at which a
  // plain C string would end.
  return BuildReqMessage(m_ClientNo, kMsgTypeCallEventData,
                         std::string(reinterpret_cast<const char*>(buffer.data.get()),
                                     static_cast<size_t>(buffer.length)),
                         msg.m_CallID);
}

// Serialises a second time, now the envelope with the event bytes inside, and copies the outcome
// into m_ReqMessage. A failure returns before the first setter, so requestBuilt() does not change.
int ECcallProtobufLayer::BuildReqMessage(uint32_t clientNo, uint32_t type, const std::string& bytes,
                                         const std::string& callid) {
  MsgLiteInner envelope;
  envelope.set_prototype(type);
  envelope.set_protodata(bytes);
  envelope.set_protoclientno(clientNo);
  ProtoBuffer buffer;
  if (SerializeToProtoBuffer(&buffer, &envelope) != 0) return kErrServiceManageProtoData;
  // requestBuilt() looks at this data alone, so it is this call that makes the request count as
  // built.
  m_ReqMessage.SetData(buffer.data.get(), buffer.length);
  m_ReqMessage.SetFile(callid.data(), static_cast<int>(callid.size()));
  m_ReqMessage.protoclientno = static_cast<int>(envelope.protoclientno());
  m_ReqMessage.prototype = envelope.prototype();
  return 0;
}
