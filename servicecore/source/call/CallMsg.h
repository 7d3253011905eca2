#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "servicecore/source/call/FSM/fsmscriptcode.h"

class SdpSession;

// The ids of call events (fsm::CMessage ids): received from the network (ProtoBuf), asked for by
// the application or sent (User), reported by the service manager (Connector), made by the call
// layer itself (Session).
enum CallMsgId : uint32_t {
  CallMsg_ProtoBuf_Invite = 0,
  CallMsg_ProtoBuf_100Try = 1,
  CallMsg_ProtoBuf_180Ring = 2,
  CallMsg_ProtoBuf_183Processing = 3,
  CallMsg_ProtoBuf_200OK = 4,
  CallMsg_ProtoBuf_202Accept = 5,
  CallMsg_ProtoBuf_ACK = 6,
  CallMsg_ProtoBuf_BYE = 7,
  CallMsg_ProtoBuf_Cancel = 8,
  CallMsg_ProtoBuf_Refer = 9,
  CallMsg_ProtoBuf_Refuse = 10,
  CallMsg_ProtoBuf_Info = 11,
  CallMsg_ProtoBuf_Message = 12,
  CallMsg_ProtoBuf_Reg = 13,
  CallMsg_ProtoBuf_Probe = 14,
  CallMsg_User_Invite = 15,
  CallMsg_User_100Try = 16,
  CallMsg_User_180Ring = 17,
  CallMsg_User_183Processing = 18,
  CallMsg_User_200OK = 19,
  CallMsg_User_202Accept = 20,
  CallMsg_User_ACK = 21,
  CallMsg_User_BYE = 22,
  CallMsg_User_Cancel = 23,
  CallMsg_User_Refer = 24,
  CallMsg_User_Refuse = 25,
  CallMsg_User_Info = 26,
  CallMsg_User_Message = 27,
  CallMsg_User_ProbeReply = 28,
  CallMsg_User_SwitchMediaRequest = 29,
  CallMsg_User_SwitchMediaResponse = 30,
  CallMsg_Connector_Resp200 = 31,
  CallMsg_Connector_Err = 32,
  CallMsg_Connector_Expired = 33,
  CallSessionEvt_InternalEvent = 34,
  CallSessionTimer_Expired = 35,
  CallSessionEvt_InterError = 36,
  CallSessionEvt_Undefine = 37,
};

// The states of the call script "Common".
enum CallStateId : uint32_t {
  stIdle = 0,
  stSend100TryWaitUserAlerting = 1,
  stSend180WaitUserAnswer = 3,
  stSend200WaitACK = 5,
  stSendRefuseWaitACK = 7,
  stOutSendInviteWaitCTAlerting = 8,
  stOutRecv180WaitCTAnswer = 9,
  stVoipTalking = 10,
  stSendCancelWait200 = 12,
  stContinueWaitBye200 = 13,
  stEnd = 16,
  stUndefine = 17,
};

// Call types of an outgoing call.
inline constexpr uint32_t kCallTypeVoice = 0;
inline constexpr uint32_t kCallTypeVideo = 1;
inline constexpr uint32_t kCallTypeEarlyAudio = 2;

// One call event on its way through the call layer. The SDP travels with the event and is freed
// with its last holder; a state action that consumes it resets the pointer. Copies share the SDP.
class CallMsg : public fsm::CMessage {
 public:
  explicit CallMsg(fsm::uint32_f id = 0, fsm::uint32_f status = 0) : fsm::CMessage(id, status) {}

  uint32_t m_CallType = 0;
  std::string m_CallID;
  std::string m_Caller;
  std::string m_Called;
  std::string m_disnumber;
  std::string m_UserDataForInvite;
  std::string m_Cause;
  std::shared_ptr<SdpSession> m_pData;
};

// One codec of a peer's offer, as the called side keeps it: name (compared without regard to
// case), clock rate (0 unknown), payload type (-1 unset) and whether the peer offered NACK for it.
struct Codec {
  std::string name;
  int64_t mRate = 0;
  int payloadType = -1;
  bool nack = false;
};
