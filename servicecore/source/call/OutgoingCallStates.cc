// The enter and exit actions of the outgoing call states of ECcallsession.
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/call/CallSdp.h"
#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/call/ECcallsession.h"
#include "servicecore/source/call/sdp/SdpSession.h"

namespace {

constexpr int kAlertingTimeoutMs = 90000;
constexpr int kAnswerTimeoutMs = 70000;
constexpr int kCancelTimeoutMs = 35000;
constexpr int kPacketTimeoutSeconds = 20;
constexpr int kEarlyAudioCodec = 0;  // PCMU

}  // namespace

void ECcallsession::HandleEnterOutSendInviteWaitCTAlerting(CallMsg&) {
  const char* action = "HandleEnterOutSendInviteWaitCTAlerting";
  CallMsg invite = NewEvent(CallMsg_User_Invite);
  invite.m_disnumber = m_disnumber;
  invite.m_CallType = static_cast<uint32_t>(m_CallType);
  invite.m_UserDataForInvite = owner_->outgoingUserData();
  if (!CreateChannel(/*video=*/false, action)) return;
  owner_->mediaLayer().ECML_set_packet_timeout_noti(m_channelidAudio, kPacketTimeoutSeconds);
  if (!BindLocalPorts(/*video=*/false, action)) return;
  if (owner_->captureDeviceCount() <= 0) SetRtpHasVideo(false);
  if (HaveVideo()) {
    if (!CreateChannel(/*video=*/true, action)) return;
    if (!BindLocalPorts(/*video=*/true, action)) return;
    if (!m_Switches.m_HasX264 && !m_Switches.m_HasVP8) {
      SERPHONE_LOG("<%-64s>HandleEnterOutSendInviteWaitCTAlerting,ERR,HaveVideo=%d,m_HasX264=%d",
                   m_CallID.c_str(), 1, 0);
      SendToMyself(0);
      return;
    }
  }
  auto sdp = std::make_shared<SdpSession>();
  BuildSdpOffer(owner_->sdpLocalSide(), *sdp,
                HaveVideo() ? kSdpMaskAudio | kSdpMaskVideo : kSdpMaskAudio, *this);
  invite.m_pData = sdp;
  PutCallMsg(invite);
  SERPHONE_LOG("<%-64s>HandleEnterOutSendInviteWaitCTAlerting,m_CallType=%d\r\n", m_CallID.c_str(),
               m_CallType);
  if (m_CallType == static_cast<int>(kCallTypeEarlyAudio)) {
    EarlyAudioStart(kEarlyAudioCodec, /*start=*/true);
  }
  StartSessionTimer(kAlertingTimeoutMs);
}

void ECcallsession::HandleExitOutSendInviteWaitCTAlerting(CallMsg& msg) {
  SERPHONE_LOG("<%-64s>HandleExitOutSendInviteWaitCTAlerting,m_CallType=%d\r\n", m_CallID.c_str(),
               m_CallType);
  if (m_CallType == static_cast<int>(kCallTypeEarlyAudio)) EarlyAudioStop();
  if (EndUnansweredCall(msg)) return;
  switch (msg.GetID()) {
    case CallMsg_Connector_Err:
      DeleteMediaChannels();
      ReportReleased(kCallReasonConnectionError);
      break;
    case CallSessionEvt_InterError:
      DeleteMediaChannels();
      ReportReleased(kCallReasonInternalError);
      break;
    default:
      break;
  }
}

void ECcallsession::HandleEnterOutRecv180WaitCTAnswer(CallMsg& msg) {
  owner_->ReportProceeding(m_CallID);
  owner_->ReportAlerting(m_CallID);
  SERPHONE_LOG("<%-64s>HandleEnterOutRecv180WaitCTAnswer,m_CallType=%d,eventID=%u\r\n",
               m_CallID.c_str(), m_CallType, static_cast<unsigned>(msg.GetID()));
  if (m_CallType == static_cast<int>(kCallTypeEarlyAudio)) {
    if (msg.m_pData) {
      DecodeSdpToSession(owner_->sdpLocalSide(), *msg.m_pData, this);
      msg.m_pData.reset();
    }
    EarlyAudioStart(GetRtpAudioCodec(), /*start=*/true);
  }
  StartSessionTimer(kAnswerTimeoutMs);
}

void ECcallsession::HandleExitOutRecv180WaitCTAnswer(CallMsg& msg) {
  SERPHONE_LOG("<%-64s>HandleExitOutRecv180WaitCTAnswer,m_CallType=%d,eventID=%u\r\n",
               m_CallID.c_str(), m_CallType, static_cast<unsigned>(msg.GetID()));
  if (m_CallType == static_cast<int>(kCallTypeEarlyAudio)) EarlyAudioStop();
  switch (msg.GetID()) {
    case CallMsg_ProtoBuf_200OK: {
      if (!msg.m_pData) {
        // An answer without a description names no codec: acknowledged, the talking state then
        // hangs the call up, reported failed.
        SERPHONE_LOG("<%-64s>HandleExitOutRecv180WaitCTAnswer,msg.m_pData == NULL",
                     m_CallID.c_str());
        SetRtpAudioCodec(kUnset);
        PutCallMsg(NewEvent(CallMsg_User_ACK));
        return;
      }
      const bool offeredVideo = m_channelidVideo >= 0;
      DecodeSdpToSession(owner_->sdpLocalSide(), *msg.m_pData, this);
      msg.m_pData.reset();
      if (offeredVideo && !HaveVideo()) {
        // The answer declined video: the call goes on as a voice call without its video channel.
        int channel = m_channelidVideo;
        owner_->mediaLayer().ECML_delete_channel(channel, /*video=*/true);
        m_channelidVideo = channel;
      }
      PutCallMsg(NewEvent(CallMsg_User_ACK));
      break;
    }
    default:
      EndUnansweredCall(msg);
      break;
  }
}

bool ECcallsession::EndUnansweredCall(CallMsg& msg) {
  if (msg.GetID() == CallSessionTimer_Expired) {
    PutCallMsg(NewEvent(CallMsg_User_Cancel));
    DeleteMediaChannels();
    ReportReleased(kCallReasonNotAnswered);
    return true;
  }
  if (msg.GetID() == CallMsg_ProtoBuf_Refuse) {
    PutCallMsg(NewEvent(CallMsg_User_ACK));
    DeleteMediaChannels();
    ReportReleased(static_cast<int>(msg.GetStatus()));
    return true;
  }
  return false;
}

void ECcallsession::HandleEnterSendCancelWait200(CallMsg&) {
  PutCallMsg(NewEvent(CallMsg_User_Cancel));
  DeleteMediaChannels();
  ReportReleased();
  StartSessionTimer(kCancelTimeoutMs);
}
