#pragma once

#include <cstdint>

#include "servicecore/source/ReqMessage.h"
#include "servicecore/source/call/CallMsg.h"

class CallEventDataInner;
class MsgLiteInner;
class SessionDesProtocolInner;

// Call events meet the wire here: type-127 envelopes whose body is one CallEventDataInner with
// an event code, the SDP as structured fields. One object per receive or send, used once on the
// thread that made it; no shared state.
//
// Results: 0; 171501 a frame or body did not parse, or an event did not serialise; 171502 the SDP
// did not convert; 171132 the envelope did not serialise.
class ECcallProtobufLayer {
 public:
  // Decodes one received frame (length head included) into m_CallMsg. Only the dispatched event
  // codes fill it (see filled()); an answer envelope, another type or an undispatched code is
  // parsed and logged only.
  int OnReceivedCallEvent(const unsigned char* frame, int length);
  // True when the received frame filled m_CallMsg, so that it may be queued.
  bool filled() const { return filled_; }

  // Turns `msg` into its event by id and fills m_ReqMessage (the envelope, the client number,
  // type 127 and the call id). Ids that are never sent build nothing and give 0 with the request
  // untouched; check requestBuilt() before queueing it.
  int SendCallMsg(uint32_t clientNo, const CallMsg& msg);
  bool requestBuilt() const { return !m_ReqMessage.data().empty(); }

  // The SDP's wire form. SdpSessionToProtobuf: 171500 without session or message, a session-level
  // connection, or a media entry. ProtobufToSdpSession: 171502 when an attribute cannot be read
  // (the media being built is then not added); 0 otherwise.
  static int SdpSessionToProtobuf(const SdpSession* session, SessionDesProtocolInner* message);
  static int ProtobufToSdpSession(const SessionDesProtocolInner& message, SdpSession* session);

  CallMsg m_CallMsg;
  ReqMessage m_ReqMessage;
  uint32_t m_ClientNo = 0;

 private:
  int receive(const MsgLiteInner& envelope, const CallEventDataInner& event);
  int receiveSdp(const CallEventDataInner& event, const char* receiver);
  int send(uint32_t code, const CallMsg& msg, const char* sender);
  int BuildReqMessage(uint32_t clientNo, uint32_t type, const std::string& bytes,
                      const std::string& callid);

  bool filled_ = false;
};
