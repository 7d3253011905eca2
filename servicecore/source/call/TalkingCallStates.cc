// The talking state, the wait for the BYE's answer and the end state of ECcallsession.
#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/call/CallSdp.h"
#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/call/ECcallsession.h"
#include "servicecore/source/call/sdp/SdpSession.h"

namespace {

constexpr int kByeTimeoutMs = 35000;

bool isSwitchEvent(fsm::uint32_f id) {
  return id == CallMsg_User_SwitchMediaRequest || id == CallMsg_ProtoBuf_Invite ||
         id == CallMsg_User_SwitchMediaResponse || id == CallMsg_ProtoBuf_200OK;
}

}  // namespace

void ECcallsession::HandleEnterVoipTalking(CallMsg& msg) {
  SERPHONE_LOG("<%-64s>HandleEnterVoipTalking,eventid=%d,laststat=%d,stat=%d", m_CallID.c_str(),
               static_cast<int>(msg.GetID()), static_cast<int>(GetLastState()),
               static_cast<int>(GetState()));
  if (owner_->captureDeviceCount() < 1) SetRtpHasVideo(false);
  switch (msg.GetID()) {
    case CallMsg_User_SwitchMediaRequest:
      TalkingSwitchRequest(msg);
      return;
    case CallMsg_ProtoBuf_Invite:
      TalkingPeerSwitchRequest(msg);
      return;
    case CallMsg_User_SwitchMediaResponse:
      TalkingSwitchResponse(msg);
      return;
    case CallMsg_ProtoBuf_200OK:
      if (GetLastState() == stVoipTalking) {
        TalkingPeerSwitchResponse(msg);
        return;
      }
      break;
    default:
      break;
  }
  TalkingMediaStart();
}

void ECcallsession::TalkingSwitchRequest(CallMsg& msg) {
  SetRequestSwitchVideo(static_cast<int>(msg.m_CallType));
  CallMsg invite = NewEvent(CallMsg_User_Invite);
  invite.m_disnumber = m_disnumber;
  invite.m_CallType = static_cast<uint32_t>(m_CallType);
  auto sdp = std::make_shared<SdpSession>();
  BuildTalkingSwitchCallMediaSdpOffer(owner_->sdpLocalSide(), *sdp, GetRequestSwitchVideo(), *this);
  invite.m_pData = sdp;
  PutCallMsg(invite);
  if (GetRequestSwitchVideo() == 0) StopVideo();
}

void ECcallsession::TalkingPeerSwitchRequest(CallMsg& msg) {
  if (!msg.m_pData) {
    SERPHONE_LOG("<%-64s>HandleEnterVoipTalking,CallMsg_ProtoBuf_Invite，msg.m_pData == NULL",
                 m_CallID.c_str());
    HangUpFailedCall();
    return;
  }
  // The peer asks: what it asks for is this side's request to answer, whoever placed the call.
  SetRequestSwitchVideo(ReadSwitchCallMediaType(*msg.m_pData));
  msg.m_pData.reset();
  if (GetRequestSwitchVideo() == 0) StopVideo();
  if (HaveVideo()) owner_->ReportSwitchMediaRequest(msg.m_CallID, GetRequestSwitchVideo());
}

void ECcallsession::TalkingSwitchResponse(CallMsg& msg) {
  SetResponseSwitchVideo(static_cast<int>(msg.m_CallType));
  CallMsg answer = NewEvent(CallMsg_User_200OK);
  auto sdp = std::make_shared<SdpSession>();
  BuilderTalkingSwitchCallMediaSdpResponse(owner_->sdpLocalSide(), *sdp, GetResponseSwitchVideo(),
                                           *this);
  answer.m_pData = sdp;
  PutCallMsg(answer);
  if (GetRequestSwitchVideo() == 0 || GetResponseSwitchVideo() == 0) StopVideo();
  if (GetResponseSwitchVideo() == 1 && HaveVideo()) StartVideo("responseSwitchCallMedia,");
}

void ECcallsession::TalkingPeerSwitchResponse(CallMsg& msg) {
  if (!msg.m_pData) {
    SERPHONE_LOG("<%-64s>HandleEnterVoipTalking,msg.m_pData == NULL", m_CallID.c_str());
    HangUpFailedCall();
    return;
  }
  // The peer answers this side's request.
  SetResponseSwitchVideo(ReadSwitchCallMediaType(*msg.m_pData));
  msg.m_pData.reset();
  PutCallMsg(NewEvent(CallMsg_User_ACK));
  if (GetResponseSwitchVideo() == 1 && HaveVideo() && !StartVideo("CallMsg_ProtoBuf_200OK,")) {
    return;
  }
  if (HaveVideo()) owner_->ReportSwitchMediaResponse(msg.m_CallID, GetResponseSwitchVideo());
}

void ECcallsession::HangUpFailedCall() {
  m_EndReason = kCallReasonInternalError;
  owner_->QueueOwnHangUp(m_CallID);
}

void ECcallsession::TalkingMediaStart() {
  if (!HasAudioDestination(*this) || (HaveVideo() && !HasVideoDestination(*this))) {
    // An answer from an address the media sockets cannot send to (an IPv6 one), for the audio or
    // for the video of a video call: the call would connect silent one way.
    SERPHONE_LOG(
        "<%-64s>HandleEnterVoipTalking,no usable destination,audio %s:%u,video(%d) %s:%u,ended",
        m_CallID.c_str(), GetRemoteRtpIP().c_str(), GetRemoteAudioPort(), HaveVideo() ? 1 : 0,
        GetRemoteVideoRtpIP().c_str(), GetRemoteVideoPort());
    HangUpFailedCall();
    return;
  }
  ECMediaLayer& media = owner_->mediaLayer();
  tessaromedia::CodecInst codec;
  if (!AudioCodecFor(GetRtpAudioCodec(), &codec)) {
    // An answer with no audio codec this side offered: the call would connect silent.
    SERPHONE_LOG("<%-64s>HandleEnterVoipTalking,audioCodec == NULL,ended", m_CallID.c_str());
    HangUpFailedCall();
    return;
  }
  SERPHONE_LOG("<%-64s>HandleEnterVoipTalking,audioCodec,pltype=%d,plname=%s,plfreq=%d",
               m_CallID.c_str(), codec.pltype, codec.plname, codec.plfreq);
  const int audio = m_channelidAudio;
  media.ECML_set_dtmf_cb(audio, ECCallStateMachine::CallEvt_DtmfReceived);
  media.ECML_set_media_packet_timeout_cb(audio, ECCallStateMachine::CallEvt_MediaPacketTimeout);
  media.ECML_set_network_type(audio, m_channelidVideo, owner_->wifi());
  if (!SetAgreedAudio(codec)) {
    HangUpFailedCall();
    return;
  }
  SetAudioSendDestination();
  media.ECML_set_VAD_status(audio, owner_->vadEnabled());
  if (HaveVideo() && !StartVideo("")) return;
  media.ECML_audio_start_receive(audio);
  media.ECML_audio_start_send(audio);
  if (HaveAudioNack()) {
    media.ECML_set_NACK_status(audio, true);
    media.ECML_set_RTCP_status(audio);
  }
  media.ECML_audio_start_playout(audio);
  owner_->ReportAnswered(m_CallID);
}

bool ECcallsession::SetAgreedAudio(tessaromedia::CodecInst& codec) {
  ECMediaLayer& media = owner_->mediaLayer();
  const int audio = m_channelidAudio;
  const auto refused = [&](const char* what, int result) {
    SERPHONE_LOG("<%-64s>HandleEnterVoipTalking,the engine refused %s (%d),ended", m_CallID.c_str(),
                 what, result);
    return false;
  };
  if (const int result = media.ECML_set_send_codec_audio(audio, codec); result != 0) {
    return refused("the audio codec to send", result);
  }
  if (const int result = media.ECML_set_receive_playloadType_audio(audio, codec); result != 0) {
    return refused("the audio codec to hear", result);
  }
  // A channel sends and hears telephone events as 106 until told otherwise (a codec set under 106
  // takes it from them): they go both ways under the type the call agreed, or not at all.
  const int eventType = GetRtp2833PT();
  if (eventType == kSdpTelephoneEventPayloadType) return true;
  static_assert(kUnset == ECMediaInterface::kNoTelephoneEvents);
  if (const int result = media.ECML_set_send_telephone_event_payload_type(audio, eventType);
      result != 0) {
    return refused("the telephone events' type to send", result);
  }
  tessaromedia::CodecInst events;
  if (!owner_->FindAudioCodec(kSdpTelephoneEventPayloadType, &events)) return true;
  events.pltype = eventType;  // kUnset: none are heard
  const int result = media.ECML_set_receive_playloadType_audio(audio, events);
  // Hearing none finds nothing to take back where a codec took 106 from them: no refusal.
  if (result != 0 && eventType != kUnset) {
    return refused("the telephone events' type to hear", result);
  }
  return true;
}

void ECcallsession::HandleExitVoipTalking(CallMsg& msg) {
  SERPHONE_LOG("<%-64s>HandleExitVoipTalking,eventid=%d,laststat=%d,stat=%d", m_CallID.c_str(),
               static_cast<int>(msg.GetID()), static_cast<int>(GetLastState()),
               static_cast<int>(GetState()));
  if (isSwitchEvent(msg.GetID())) return;  // a media switch keeps the media running
  ECMediaLayer& media = owner_->mediaLayer();
  if (HaveVideo()) StopVideo();
  media.ECML_audio_stop_playout(m_channelidAudio);
  media.ECML_audio_stop_send(m_channelidAudio);
  media.ECML_audio_stop_receive(m_channelidAudio);
  switch (msg.GetID()) {
    case CallMsg_ProtoBuf_BYE:
      PutCallMsg(NewEvent(CallMsg_User_200OK));
      DeleteMediaChannels();
      ReportReleased();
      break;
    case CallMsg_User_BYE:
      DeleteMediaChannels();
      ReportReleased(m_EndReason);
      break;
    case CallSessionEvt_InterError:
      DeleteMediaChannels();
      ReportReleased();
      break;
    default:
      break;
  }
}

void ECcallsession::HandleEnterContinueWaitBye200(CallMsg&) {
  PutCallMsg(NewEvent(CallMsg_User_BYE));
  StartSessionTimer(kByeTimeoutMs);
}

void ECcallsession::HandleEnterEnd(CallMsg&) {
  // Deletes only what an earlier step left: the ends that deleted their channels set them to -1.
  DeleteMediaChannels();
}
