/*
 * Runs one call as the state machine moves it: OnStateEnter and OnStateExit pick the handler of
 * the current state, and the handlers draw on the shared steps here for channels, ports, audio and
 * video. Events for the peer are made by NewEvent and leave through PutCallMsg, while a local
 * failure is queued back to the same call by SendToMyself. Engine, timers and settings are reached
 * through owner_, which must outlive the session. A channel has to exist before its ports are
 * bound or its media is started, and channels and the timer are given up by explicit calls, not by
 * the destructor.
 */
#include "servicecore/source/call/ECcallsession.h"

#include <strings.h>

#include "servicecore/source/CoreLog.h"
#include "servicecore/source/call/CallSdp.h"
#include "servicecore/source/call/CallVideoLoss.h"
#include "servicecore/source/call/ECCallStateMachine.h"

namespace {

// One shared constant object, so a lookup can return a reference even when nothing matches. It
// lives until the program ends.
const Codec& defaultCodec() {
  static const Codec codec;
  return codec;
}

// The switch names differ from the setting names in places: G711 takes pcmu and X264 takes h264.
// The H263 pair and payload 122 have no setting here and keep their defaults.
SessionCodecSwitches switchesOf(const CallCodecSettings& settings) {
  SessionCodecSwitches switches;
  switches.m_HasG711 = settings.pcmu;
  switches.m_HasPCMA = settings.pcma;
  switches.m_HasG729 = settings.g729;
  switches.m_HasSILK8K = settings.silk8;
  switches.m_HasSILK16K = settings.silk16;
  switches.m_HasiLBC = settings.ilbc;
  switches.m_HasAMR = settings.amr;
  switches.m_HasX264 = settings.h264;
  switches.m_HasVP8 = settings.vp8;
  switches.m_AudioNackSwitch = settings.audioNack;
  switches.m_VideoNackSwitch = settings.videoNack;
  return switches;
}

}  // namespace

// The owner must not be null: its settings are read while the members are initialized. The
// parameter is used for this because owner_ is declared after m_Switches and is not set yet at
// that point.
ECcallsession::ECcallsession(ECCallStateMachine* owner, fsm::uint32_f objectId,
                             const fsm::CScriptTable<CallMsg>* machine, const std::string& callid)
    : fsm::CFsmObject<CallMsg>(objectId, machine),
      m_CallID(callid),
      m_Switches(switchesOf(owner->codecSettings())),
      owner_(owner) {}

// Releases no engine channel and stops no timer; DeleteMediaChannels and StopSessionTimer must
// have run before.
ECcallsession::~ECcallsession() = default;

namespace {

// The first match in list order wins, so a name offered twice gives the earlier entry. The
// reference points into the list and holds only while that entry stays there.
const Codec& findByName(const std::list<Codec>& codecs, const std::string& name) {
  for (const Codec& codec : codecs) {
    if (strcasecmp(codec.name.c_str(), name.c_str()) == 0) return codec;
  }
  return defaultCodec();
}

}  // namespace

const Codec& ECcallsession::FindCodecByName(const std::string& name) const {
  return findByName(m_CodecList, name);
}

const Codec& ECcallsession::FindVideoCodecByName(const std::string& name) const {
  return findByName(m_VideoCodecList, name);
}

// The display number, call type and description are not copied; an event that needs them must have
// them added by its sender.
CallMsg ECcallsession::NewEvent(fsm::uint32_f id, fsm::uint32_f status) const {
  CallMsg msg(id, status);
  msg.m_CallID = m_CallID;
  msg.m_Caller = m_Caller;
  msg.m_Called = m_Called;
  return msg;
}

void ECcallsession::PutCallMsg(const CallMsg& msg) { owner_->SendCallMsg(msg); }

// The error is queued, not handled on the spot, so the action that found it still runs to its end.
// Callers should return after this call and leave the ending to the queued event.
void ECcallsession::SendToMyself(int status) {
  CallMsg msg(CallSessionEvt_InterError, static_cast<fsm::uint32_f>(status));
  msg.m_CallID = m_CallID;
  SERPHONE_LOG("<%-64s> --> %-30s status<%d> Send to Myself", m_CallID.c_str(),
               owner_->GetMsgName(msg.GetID()).c_str(), status);
  owner_->QueueCallMsg(msg);
}

// Overwrites the stored id without stopping an earlier timer, which could then no longer be
// stopped from here. OnStateEnter stops the old timer before a handler runs, so a state can start
// its own.
void ECcallsession::StartSessionTimer(int milliseconds) {
  m_TimerId = owner_->StartTimer(m_CallID, milliseconds);
}

void ECcallsession::StopSessionTimer() {
  // Id 0 means no timer, and it is restored below, so a second stop does nothing.
  if (m_TimerId == 0) return;
  owner_->StopTimer(m_TimerId);
  m_TimerId = 0;
}

void ECcallsession::DeleteMediaChannels() {
  // A channel never made or already deleted holds -1: there is nothing to ask the engine.
  ECMediaLayer& media = owner_->mediaLayer();
  // The engine works on a plain int, since an atomic cannot be bound to an int reference. The
  // value it leaves is stored back so that a deleted channel is not deleted twice.
  int audio = m_channelidAudio;
  if (audio != kNoChannel) {
    media.ECML_delete_channel(audio, /*video=*/false);
    m_channelidAudio = audio;
  }
  int video = m_channelidVideo;
  if (HaveVideo() && video != kNoChannel) {
    media.ECML_delete_channel(video, /*video=*/true);
    m_channelidVideo = video;
  }
}

// The first reason wins; a later call with another reason is dropped. The flag is set before the
// owner is told, so a call that comes back in from there finds it already set.
void ECcallsession::ReportReleased(int reason) {
  if (m_ReleaseReported) return;  // the application hears of a call's end once
  m_ReleaseReported = true;
  owner_->ReportReleasedWithReason(m_CallID, reason);
}

// Leaves the call in its state. A probe is answered here, a local refusal passes without a
// warning, and other events are logged as unexpected.
bool ECcallsession::OnUnexpectedEvent(CallMsg& msg) {
  const std::string state = GetStateName();
  const std::string name = owner_->GetMsgName(msg.GetID());
  SERPHONE_LOG("<%s>OnUnexpectedEvent,msgid=%u,<%s><%d> at state<%s>", m_CallID.c_str(),
               static_cast<unsigned>(msg.GetID()), name.c_str(), static_cast<int>(msg.GetStatus()),
               state.c_str());
  if (msg.GetID() == CallMsg_ProtoBuf_Probe) {
    // Goes out as event code 16, with m_Cause as the event's cause.
    CallMsg reply = NewEvent(CallMsg_User_ProbeReply);
    reply.m_Cause.assign(1, '0');  // "0": the call is alive
    PutCallMsg(reply);
  } else if (msg.GetID() != CallMsg_User_Refuse) {
    SERPHONE_LOG("<%s>[warnning] Recv Unexpected msg<%s><%d> at state<%s>", m_CallID.c_str(),
                 name.c_str(), static_cast<int>(msg.GetStatus()), state.c_str());
  }
  return true;
}

bool ECcallsession::OnStateEnter(CallMsg& msg) {
  // Must come before the handler: the handler may start the new state's timer, and stopping
  // afterwards would cancel that one. It also ends the previous state's timer for states that have
  // no handler.
  StopSessionTimer();
  SERPHONE_LOG("<%-64s> --- enter state: <%s>", m_CallID.c_str(), GetStateName().c_str());
  switch (GetState()) {
    case stSend100TryWaitUserAlerting:
      HandleEnterSend100TryWaitUserAlerting(msg);
      break;
    case stSend180WaitUserAnswer:
      HandleEnterSend180WaitUserAnswer(msg);
      break;
    case stSend200WaitACK:
      HandleEnterSend200WaitACK(msg);
      break;
    case stSendRefuseWaitACK:
      HandleEnterSendRefuseWaitACK(msg);
      break;
    case stOutSendInviteWaitCTAlerting:
      HandleEnterOutSendInviteWaitCTAlerting(msg);
      break;
    case stOutRecv180WaitCTAnswer:
      HandleEnterOutRecv180WaitCTAnswer(msg);
      break;
    case stVoipTalking:
      HandleEnterVoipTalking(msg);
      break;
    case stSendCancelWait200:
      HandleEnterSendCancelWait200(msg);
      break;
    case stContinueWaitBye200:
      HandleEnterContinueWaitBye200(msg);
      break;
    case stEnd:
      HandleEnterEnd(msg);
      break;
    default:
      break;
  }
  return false;
}

// Here GetState() still gives the state being left, while in OnStateEnter it already gives the new
// one. The refuse, cancel, wait-for-bye and end states have an entry action but no exit action.
// The timer is not touched here, as the next entry stops it.
bool ECcallsession::OnStateExit(CallMsg& msg) {
  SERPHONE_LOG("<%-64s> --- exit state: <%s>", m_CallID.c_str(), GetStateName().c_str());
  switch (GetState()) {
    case stSend100TryWaitUserAlerting:
      HandleExitSend100TryWaitUserAlerting(msg);
      break;
    case stSend180WaitUserAnswer:
      HandleExitSend180WaitUserAnswer(msg);
      break;
    case stSend200WaitACK:
      HandleExitSend200WaitACK(msg);
      break;
    case stOutSendInviteWaitCTAlerting:
      HandleExitOutSendInviteWaitCTAlerting(msg);
      break;
    case stOutRecv180WaitCTAnswer:
      HandleExitOutRecv180WaitCTAnswer(msg);
      break;
    case stVoipTalking:
      HandleExitVoipTalking(msg);
      break;
    default:
      break;
  }
  return false;
}

// --- Steps shared by the state actions

namespace {

constexpr int kSourcePortLocal = -1;

}  // namespace

// The engine call serves both kinds of channel despite its name; the flag chooses. The id is
// stored before the result is judged, so after a failure the member holds whatever the engine
// left, or kNoChannel if it set nothing.
bool ECcallsession::CreateChannel(bool video, const char* action) {
  int channel = kNoChannel;
  const int result = owner_->mediaLayer().ECML_audio_create_channel(channel, video);
  (video ? m_channelidVideo : m_channelidAudio) = channel;
  // A "successful" create that made no channel counts as a failure.
  if (result >= 0 && channel >= 0) return true;
  // Logs the error code if there is one, otherwise the channel id: result 0 with channel -1 is
  // logged as ret=-1.
  SERPHONE_LOG("<%-64s>%s,ECML_audio_create_channel,%s,ret=%d", m_CallID.c_str(), action,
               video ? "video" : "audio", result < 0 ? result : channel);
  SendToMyself(0);
  return false;
}

bool ECcallsession::BindLocalPorts(bool video, const char* action) {
  ECMediaLayer& media = owner_->mediaLayer();
  const int channel = video ? m_channelidVideo.load() : m_channelidAudio.load();
  // The owner proposes ports and the lambda tries each one. The port is stored before the engine
  // is asked, so on success the session already holds the bound one. RTCP takes the next number:
  // RTP on 7078 means RTCP on 7079.
  const uint16_t bound = owner_->BindLocalPortPair(
      video ? ECCallStateMachine::kVideoPort : ECCallStateMachine::kAudioPort, [&](uint16_t port) {
        if (video) {
          SetLocalVideoPort(port);
          return media.ECML_video_set_local_receiver(channel, port, port + 1);
        }
        SetLocalAudioPort(port);
        return media.ECML_set_local_receiver(channel, port, port + 1);
      });
  if (bound != 0) return true;
  // Advertising a port that is not bound would lose the call's media silently.
  SERPHONE_LOG("<%-64s>%s,no %s port could be bound", m_CallID.c_str(), action,
               video ? "video" : "audio");
  SendToMyself(0);
  return false;
}

void ECcallsession::SetAudioSendDestination() {
  const uint16_t port = GetRemoteAudioPort();
  // The remote port is 0 until a peer's description gives one, so this is a normal case before an
  // answer. The destination is then left unset and the call goes on.
  if (!IsUsableMediaDestination(m_RemoteAudioIP, port)) {
    SERPHONE_LOG("<%-64s>no usable audio destination %s:%u", m_CallID.c_str(),
                 m_RemoteAudioIP.c_str(), port);
    return;
  }
  owner_->mediaLayer().ECML_audio_set_send_destination(
      m_channelidAudio, port, m_RemoteAudioIP.c_str(), kSourcePortLocal, port + 1);
}

bool ECcallsession::AudioCodecFor(int identity, tessaromedia::CodecInst* codec) const {
  if (!owner_->FindAudioCodec(identity, codec)) return false;
  // The agreed number replaces the engine's own only for the call's codec. If the engine lists it
  // under 120 and the call agreed 113, pltype becomes 113; a different identity keeps the engine's
  // number.
  if (identity == GetRtpAudioCodec() && GetRtpAudioPT() != kUnset) codec->pltype = GetRtpAudioPT();
  return true;
}

// With start false this only prepares the channel: codec, destination and VAD. A codec the engine
// does not list is skipped, and the remaining steps still run.
void ECcallsession::EarlyAudioStart(int engineCodecPayloadType, bool start) {
  ECMediaLayer& media = owner_->mediaLayer();
  tessaromedia::CodecInst codec;
  if (AudioCodecFor(engineCodecPayloadType, &codec)) {
    media.ECML_set_send_codec_audio(m_channelidAudio, codec);
    media.ECML_set_receive_playloadType_audio(m_channelidAudio, codec);
  }
  SetAudioSendDestination();
  media.ECML_set_VAD_status(m_channelidAudio, owner_->vadEnabled());
  if (!start) return;
  // Early audio sends only once a peer's description gave a destination.
  if (IsUsableMediaDestination(m_RemoteAudioIP, GetRemoteAudioPort())) {
    media.ECML_audio_start_send(m_channelidAudio);
  }
  // Receiving and playout do not depend on a destination, so the peer can be heard before this
  // side is able to send.
  media.ECML_audio_start_receive(m_channelidAudio);
  media.ECML_audio_start_playout(m_channelidAudio);
}

// Stops all three parts even if sending was never started. The codec and destination settings are
// not reset.
void ECcallsession::EarlyAudioStop() {
  ECMediaLayer& media = owner_->mediaLayer();
  media.ECML_audio_stop_playout(m_channelidAudio);
  media.ECML_audio_stop_receive(m_channelidAudio);
  media.ECML_audio_stop_send(m_channelidAudio);
}

// Needs the video channel to exist already. Both failure paths hang the call up before returning
// false, so the caller has only to stop.
bool ECcallsession::StartVideo(const char* tag) {
  ECMediaLayer& media = owner_->mediaLayer();
  tessaromedia::VideoCodec codec{};
  if (!owner_->FindVideoCodec(GetRtpVideoCodec(), &codec)) {
    SERPHONE_LOG("<%-64s>HandleEnterVoipTalking,%svideoCodec == NULL,codectype=%d",
                 m_CallID.c_str(), tag, GetRtpVideoCodec());
    HangUpFailedCall();
    return false;
  }
  // Sent and received under the payload type the call agreed.
  if (GetRtpVideoPT() != kUnset) codec.plType = static_cast<uint8_t>(GetRtpVideoPT());
  const auto logCodec = [&](const char* word) {
    SERPHONE_LOG(
        "HandleEnterVoipTalking,%s%splType=%d,codecType=%d,width=%d ,height=%d,maxfps=%d,"
        "startBitrate=%u,minBitrate=%u,maxBitrate=%u\n",
        tag, word, codec.plType, static_cast<int>(codec.codecType), codec.width, codec.height,
        codec.maxFramerate, codec.startBitrate, codec.minBitrate, codec.maxBitrate);
  };
  logCodec("");
  const int channel = m_channelidVideo;
  // Without a selected camera the capture part is skipped, but the call still renders and receives
  // the peer's video.
  if (const std::optional<SelectedCamera> camera = owner_->GetSelectedCamera()) {
    int device = kNoChannel;
    media.ECML_allocate_capture_device(camera->uniqueId.c_str(),
                                       static_cast<int>(camera->uniqueId.size()), device);
    // Stored at once, so StopVideo can release the device however the rest of the start turns out.
    m_CaptureDeviceId = device;
    media.ECML_connect_capture_device(device, channel);
    const int rotation = owner_->captureRotation();
    int orientation = rotation;
    media.ECML_getOrientation(camera->uniqueId.c_str(), orientation);
    // A configured rotation takes precedence and -1 means none is set. With 2 configured and 1
    // reported by the engine, 2 is used; with -1 configured, 1 is used.
    media.ECML_set_rotate_captured_frames(device, rotation != -1 ? rotation : orientation);
    if (void* view = owner_->localView()) {
      const int result = media.ECML_set_local_video_window(device, view);
      SERPHONE_LOG("ECML_set_local_video_window,%sret=%d,deviceid=%d,m_localView=%d", tag, result,
                   device, static_cast<int>(reinterpret_cast<uintptr_t>(view)));
    }
    // Capture starts only for a camera with a chosen capability. Its size and rate must be in the
    // codec before the bitrates are applied and before the codec goes to the engine further down.
    if (camera->hasCapability) {
      codec.width = static_cast<uint16_t>(camera->capability.width);
      codec.height = static_cast<uint16_t>(camera->capability.height);
      codec.maxFramerate = static_cast<uint8_t>(camera->capability.maxfps);
      owner_->ApplyVideoBitrates(codec);
      logCodec("set,");
      // Filled from the codec fields and not from the camera, so capture and encoder get the same
      // values even after the casts to narrower types.
      tessaromedia::CaptureCapability capability;
      capability.width = codec.width;
      capability.height = codec.height;
      capability.maxFPS = codec.maxFramerate;
      media.ECML_start_capture(device, capability);
    }
  }
  if (void* view = owner_->remoteView()) {
    media.ECML_add_render(channel, view, ECCallStateMachine::CallEvt_FrameSize);
  }
  const int result = media.ECML_set_send_codec_video(channel, codec);
  SERPHONE_LOG("ECML_set_send_codec_video,%sm_channelidVideo=%d,ret=%d", tag, channel, result);
  const int heard = media.ECML_set_receive_codec_video(channel, codec);
  // Both directions are set before either result is judged, so the log shows both codes. A refusal
  // of one is enough to end the call.
  if (result != 0 || heard != 0) {
    // The call would run on other video settings than agreed.
    SERPHONE_LOG("<%-64s>HandleEnterVoipTalking,%sthe engine refused the video codec (%d,%d),ended",
                 m_CallID.c_str(), tag, result, heard);
    HangUpFailedCall();
    return false;
  }
  const uint16_t port = GetRemoteVideoPort();
  // Unlike a refused codec, a missing destination does not end the call: it is logged, and the
  // channel is started all the same.
  if (IsUsableMediaDestination(m_RemoteVideoIP, port)) {
    media.ECML_video_set_send_destination(channel, m_RemoteVideoIP.c_str(), port, port + 1);
  } else {
    SERPHONE_LOG("<%-64s>no usable video destination %s:%u", m_CallID.c_str(),
                 m_RemoteVideoIP.c_str(), port);
  }
  media.ECML_video_start_receive(channel);
  media.ECML_video_start_send(channel);
  StartVideoLossHandling(media, channel, HaveVideoNack());
  return true;
}

// The render stop still needs the capture device id, so it comes before the id is cleared. A
// second call skips the capture part, because the id is then -1. The channel itself stays until
// DeleteMediaChannels.
void ECcallsession::StopVideo() {
  ECMediaLayer& media = owner_->mediaLayer();
  const int channel = m_channelidVideo;
  media.ECML_video_stop_receive(channel);
  media.ECML_video_stop_send(channel);
  media.ECML_stop_render(channel, m_CaptureDeviceId);
  // The capture device is released whenever one was allocated, so a later switch back to video
  // does not leave a camera open.
  if (m_CaptureDeviceId >= 0) {
    media.ECML_stop_capture(m_CaptureDeviceId);
    m_CaptureDeviceId = kNoChannel;
  }
}
