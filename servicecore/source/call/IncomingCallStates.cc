// The enter and exit actions of the incoming call states of ECcallsession.
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/call/CallSdp.h"
#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/call/ECcallsession.h"
#include "servicecore/source/call/sdp/SdpSession.h"

namespace {

constexpr int kRingingTimeoutMs = 60000;
constexpr int kAnswerTimeoutMs = 35000;
constexpr int kPacketTimeoutSeconds = 20;
constexpr fsm::uint32_f kRefuseDeclined = 603;
constexpr fsm::uint32_f kRefuseNoAnswer = 408;
// An offer this side cannot answer: no audio codec in common or no audio destination.
constexpr fsm::uint32_f kRefuseNotAcceptableHere = 488;

const char* offerFaultText(SdpOfferFault fault) {
  return fault == SdpOfferFault::kNoCommonAudioCodec ? "no audio codec in common"
                                                      : "no usable audio address and port";
}

}  // namespace

void ECcallsession::HandleEnterSend100TryWaitUserAlerting(CallMsg& msg) {
  if (!msg.m_pData) {
    SERPHONE_LOG("<%-64s>HandleEnterSend100TryWaitUserAlerting,msg.m_pData == NULL",
                 m_CallID.c_str());
    SendToMyself(0);
    return;
  }
  const SdpLocalSide local = owner_->sdpLocalSide();
  DecodeSdpToSession(local, *msg.m_pData, this);
  msg.m_pData.reset();
  if (owner_->captureDeviceCount() <= 0) SetRtpHasVideo(false);
  if (const SdpOfferFault fault = CheckSdpOffer(local, *this); fault != SdpOfferFault::kNone) {
    RefuseOffer(offerFaultText(fault));
    return;
  }
  PutCallMsg(NewEvent(CallMsg_User_100Try));
  // The application shows who is calling: the invite's caller.
  owner_->ReportIncomingCall(HaveVideo() ? 1 : 0, msg.m_CallID, msg.m_Caller);
}

void ECcallsession::RefuseOffer(const char* why) {
  SERPHONE_LOG("<%-64s>HandleEnterSend100TryWaitUserAlerting,offer refused,%s", m_CallID.c_str(),
               why);
  // The application never heard of this call, so its end is not reported either.
  m_ReleaseReported = true;
  CallMsg refuse(CallMsg_User_Refuse, kRefuseNotAcceptableHere);
  refuse.m_CallID = m_CallID;
  owner_->QueueCallMsg(refuse);
}

void ECcallsession::HandleExitSend100TryWaitUserAlerting(CallMsg& msg) {
  if (msg.GetID() != CallMsg_ProtoBuf_Cancel) return;
  PutCallMsg(NewEvent(CallMsg_User_200OK));
  ReportReleased();
}

void ECcallsession::HandleEnterSend180WaitUserAnswer(CallMsg&) {
  PutCallMsg(NewEvent(CallMsg_User_180Ring));
  StartSessionTimer(kRingingTimeoutMs);
}

void ECcallsession::HandleExitSend180WaitUserAnswer(CallMsg& msg) {
  if (msg.GetID() == CallMsg_ProtoBuf_Cancel) {
    PutCallMsg(NewEvent(CallMsg_User_200OK));
    ReportReleased();
  } else if (msg.GetID() == CallSessionTimer_Expired) {
    PutCallMsg(NewEvent(CallMsg_User_Refuse, kRefuseNoAnswer));
    ReportReleased();
  }
}

void ECcallsession::HandleEnterSend200WaitACK(CallMsg& msg) {
  const char* action = "HandleEnterSend200WaitACK";
  owner_->SetCurrentSession(this);
  // Answered as a voice call: the video of the invite is declined and the camera stays off.
  if (msg.m_CallType == kCallTypeVoice) SetRtpHasVideo(false);
  CallMsg answer = NewEvent(CallMsg_User_200OK);
  if (!CreateChannel(/*video=*/false, action)) return;
  ECMediaLayer& media = owner_->mediaLayer();
  media.ECML_set_packet_timeout_noti(m_channelidAudio, kPacketTimeoutSeconds);
  if (!BindLocalPorts(/*video=*/false, action)) return;
  if (HaveVideo()) {
    if (!CreateChannel(/*video=*/true, action)) return;
    if (!BindLocalPorts(/*video=*/true, action)) return;
  }
  auto sdp = std::make_shared<SdpSession>();
  const unsigned mask = HaveVideo() ? kSdpMaskAudio | kSdpMaskVideo : kSdpMaskAudio;
  if (!BuilderSdpResponse(owner_->sdpLocalSide(), *sdp, mask, *this)) {
    SERPHONE_LOG("<%-64s>HandleEnterSend200WaitACK,BuilderSdpResponse,ret=%d", m_CallID.c_str(), 0);
    SendToMyself(0);
    return;
  }
  answer.m_pData = sdp;
  PutCallMsg(answer);
  StartSessionTimer(kAnswerTimeoutMs);
}

void ECcallsession::HandleExitSend200WaitACK(CallMsg& msg) {
  switch (msg.GetID()) {
    case CallSessionTimer_Expired:
      PutCallMsg(NewEvent(CallMsg_User_Refuse, kRefuseDeclined));
      DeleteMediaChannels();
      ReportReleased();
      break;
    case CallMsg_Connector_Err:
    case CallSessionEvt_InterError:
      DeleteMediaChannels();
      ReportReleased();
      break;
    case CallMsg_User_BYE:
      HandleEnterContinueWaitBye200(msg);
      DeleteMediaChannels();
      ReportReleased();
      break;
    default:
      break;
  }
}

void ECcallsession::HandleEnterSendRefuseWaitACK(CallMsg& msg) {
  const fsm::uint32_f status = msg.GetStatus() != 0 ? msg.GetStatus() : kRefuseDeclined;
  PutCallMsg(NewEvent(CallMsg_User_Refuse, status));
  ReportReleased();  // once: a peer's cancel was reported when the ringing state was left
  StartSessionTimer(kAnswerTimeoutMs);
}
