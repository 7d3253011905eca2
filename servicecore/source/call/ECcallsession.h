#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "servicecore/source/call/CallMsg.h"
#include "servicecore/source/call/FSM/fsmobject.h"

class ECCallStateMachine;
namespace tessaromedia {
struct CodecInst;
}  // namespace tessaromedia

// The codec and NACK switches of one call, copied from the state machine's settings when the call
// is created and never changed during it. h263, h263-1998 and payload 122 start off.
struct SessionCodecSwitches {
  bool m_HasG711 = true;  // PCMU
  bool m_HasPCMA = true;
  bool m_HasG729 = true;
  bool m_HasSILK8K = true;
  bool m_HasSILK16K = true;
  bool m_HasiLBC = true;
  bool m_HasAMR = false;
  bool m_Has122 = false;
  bool m_HasH263 = false;
  bool m_HasH2631998 = false;
  bool m_HasX264 = true;  // H264
  bool m_HasVP8 = true;
  bool m_AudioNackSwitch = true;
  bool m_VideoNackSwitch = true;
};

// One call: a state-machine object on the script "Common" holding what the call needs between its
// events: identity, negotiated media (payload types, codec identities, remote addresses and ports,
// NACK), local media resources (channels, ports, capture device) and its state timer. The enter
// and exit actions of the states send the call's events, drive its media and report its progress.
//
// Created, driven and deleted on the state machine's call thread only. Other threads read the
// channel ids, the capture device and "has video" (atomic) while holding the state machine's
// session lock, which keeps the session alive.
class ECcallsession : public fsm::CFsmObject<CallMsg> {
 public:
  static constexpr int kNoChannel = -1;
  static constexpr int kUnset = -1;

  ECcallsession(ECCallStateMachine* owner, fsm::uint32_f objectId,
                const fsm::CScriptTable<CallMsg>* machine, const std::string& callid);
  ~ECcallsession() override;
  ECcallsession(const ECcallsession&) = delete;
  ECcallsession& operator=(const ECcallsession&) = delete;

  // fsm::CFsmObject
  bool OnUnexpectedEvent(CallMsg& msg) override;
  bool OnStateExit(CallMsg& msg) override;
  bool OnStateEnter(CallMsg& msg) override;

  // Accessors.
  bool HaveAudio() const { return m_HasAudio; }
  void SetRtpHasAudio() { m_HasAudio = true; }
  bool HaveVideo() const { return m_HasVideo.load(); }
  void SetRtpHasVideo(bool on) { m_HasVideo = on; }
  bool HaveAudioNack() const { return m_AudioNack; }
  void SetHasAudioNack(bool on) { m_AudioNack = on; }
  bool HaveVideoNack() const { return m_VideoNack; }
  void SetHasVideoNack(bool on) { m_VideoNack = on; }
  uint16_t GetLocalAudioPort() const { return m_LocalAudioPort.load(); }
  void SetLocalAudioPort(uint16_t port) { m_LocalAudioPort = port; }
  uint16_t GetLocalVideoPort() const { return m_LocalVideoPort.load(); }
  void SetLocalVideoPort(uint16_t port) { m_LocalVideoPort = port; }
  // 0 until a peer's description gave one.
  uint16_t GetRemoteAudioPort() const { return m_RemoteAudioPort; }
  void SetRemoteAudioPort(uint16_t port) { m_RemoteAudioPort = port; }
  uint16_t GetRemoteVideoPort() const { return m_RemoteVideoPort; }
  void SetRemoteVideoPort(uint16_t port) { m_RemoteVideoPort = port; }
  std::string GetRemoteRtpIP() const { return m_RemoteAudioIP; }
  void SetRemoteRtpIP(const std::string& ip) { m_RemoteAudioIP = ip; }
  std::string GetRemoteVideoRtpIP() const { return m_RemoteVideoIP; }
  void SetRemoteVideoRtpIP(const std::string& ip) { m_RemoteVideoIP = ip; }
  int GetRtpAudioPT() const { return m_AudioPT; }
  void SetRtpAudioPT(int pt) { m_AudioPT = pt; }
  int GetRtpAudioCodec() const { return m_AudioCodec; }
  void SetRtpAudioCodec(int codec) { m_AudioCodec = codec; }
  int GetRtpVideoPT() const { return m_VideoPT; }
  void SetRtpVideoPT(int pt) {
    m_VideoPT = pt;
    m_HasVideo = true;
  }
  int GetRtpVideoCodec() const { return m_VideoCodec; }
  void SetRtpVideoCodec(int codec) {
    m_VideoCodec = codec;
    m_HasVideo = true;
  }
  int GetRtp2833PT() const { return m_2833PT; }
  void SetRtp2833PT(int pt) { m_2833PT = pt; }
  void SetCallType(int type) { m_CallType = type; }
  int GetRequestSwitchVideo() const { return m_RequestSwitch; }
  void SetRequestSwitchVideo(int value) { m_RequestSwitch = value; }
  int GetResponseSwitchVideo() const { return m_ResponseSwitch; }
  void SetResponseSwitchVideo(int value) { m_ResponseSwitch = value; }

  // Peer codec lookups by encoding name (any case) among the offered audio codecs and telephone
  // events, or the offered video codecs; a default codec (payload type -1, rate 0) when nothing
  // matches.
  const Codec& FindCodecByName(const std::string& name) const;
  const Codec& FindVideoCodecByName(const std::string& name) const;

  // A new event of this call: its id, status, call id, caller and called.
  CallMsg NewEvent(fsm::uint32_f id, fsm::uint32_f status = 0) const;
  // Sends an event through the call message layer to the service manager's queue.
  void PutCallMsg(const CallMsg& msg);
  // Queues CallSessionEvt_InterError with `status` for this call: the call cannot go on.
  void SendToMyself(int status);
  void StartSessionTimer(int milliseconds);
  void StopSessionTimer();
  // Deletes the audio channel and, with video, the video channel: those the call holds (a
  // deleted one is -1 and is not asked for again).
  void DeleteMediaChannels();

  // Identity and negotiation, read and written by the call thread (and the SDP code).
  const std::string m_CallID;
  std::string m_Caller;
  std::string m_Called;
  std::string m_disnumber;
  int m_CallType = 0;
  bool m_bCaller = false;
  int m_HoldFlag = 0;
  // The peer's offered formats (called side), each read from its own line: a number names a
  // format of its line only, so the audio and video lines may use one number for two formats.
  std::list<Codec> m_CodecList;       // audio codecs and telephone events
  std::list<Codec> m_VideoCodecList;  // video codecs
  std::vector<int> m_VideoFormats;    // the peer's video formats
  SessionCodecSwitches m_Switches;

  // Media resources; other threads read them under the session lock.
  std::atomic<int> m_channelidVideo{kNoChannel};
  std::atomic<int> m_channelidAudio{kNoChannel};
  std::atomic<int> m_CaptureDeviceId{kNoChannel};

 private:
  // Incoming states.
  void HandleEnterSend100TryWaitUserAlerting(CallMsg& msg);
  void HandleExitSend100TryWaitUserAlerting(CallMsg& msg);
  void HandleEnterSend180WaitUserAnswer(CallMsg& msg);
  void HandleExitSend180WaitUserAnswer(CallMsg& msg);
  void HandleEnterSend200WaitACK(CallMsg& msg);
  void HandleExitSend200WaitACK(CallMsg& msg);
  void HandleEnterSendRefuseWaitACK(CallMsg& msg);
  // Refuses an offer that cannot be answered, before the call rings: queues the refusal (488)
  // that takes the call to stSendRefuseWaitACK.
  void RefuseOffer(const char* why);
  // Outgoing states.
  void HandleEnterOutSendInviteWaitCTAlerting(CallMsg& msg);
  void HandleExitOutSendInviteWaitCTAlerting(CallMsg& msg);
  void HandleEnterOutRecv180WaitCTAnswer(CallMsg& msg);
  void HandleExitOutRecv180WaitCTAnswer(CallMsg& msg);
  void HandleEnterSendCancelWait200(CallMsg& msg);
  // Talking and end.
  void HandleEnterVoipTalking(CallMsg& msg);
  void HandleExitVoipTalking(CallMsg& msg);
  void HandleEnterContinueWaitBye200(CallMsg& msg);
  void HandleEnterEnd(CallMsg& msg);

  // Steps shared by the actions.
  // Reports the call released (a reason 1-999 as 175000 + reason); at most once per call.
  void ReportReleased(int reason = 0);
  // Creates the audio (or video) channel; false after logging and queueing the internal error.
  bool CreateChannel(bool video, const char* action);
  // Binds the channel's RTP and RTCP ports from the first port of its kind, retrying on the next
  // ports; false after queueing the internal error when none could be bound.
  bool BindLocalPorts(bool video, const char* action);
  // No ringing or answer in time (cancel sent), or the peer's refusal (ACK sent): the channels go
  // and the end is reported. False for any other event.
  bool EndUnansweredCall(CallMsg& msg);
  // The engine's audio codec `identity` (false when it lists none), under the payload type the
  // call agreed for it when it is the call's codec.
  bool AudioCodecFor(int identity, tessaromedia::CodecInst* codec) const;
  void EarlyAudioStart(int engineCodecPayloadType, bool start);
  void EarlyAudioStop();
  void SetAudioSendDestination();
  // A talking call that cannot go on (its media cannot start, or the peer's switch is broken)
  // is hung up towards the peer and reported failed (171505): never ended unheard.
  void HangUpFailedCall();
  // Sets the audio channel to send and hear `codec` and the telephone events under the numbers
  // the call agreed; false (logged) when the engine refuses one of them.
  bool SetAgreedAudio(tessaromedia::CodecInst& codec);
  // The video start of the talking state; false when the codec is missing (the call then ends).
  bool StartVideo(const char* tag);
  void StopVideo();
  void TalkingSwitchRequest(CallMsg& msg);
  void TalkingPeerSwitchRequest(CallMsg& msg);
  void TalkingSwitchResponse(CallMsg& msg);
  void TalkingPeerSwitchResponse(CallMsg& msg);
  void TalkingMediaStart();

  ECCallStateMachine* const owner_;
  bool m_HasAudio = false;
  std::atomic<bool> m_HasVideo{false};
  bool m_AudioNack = false;
  bool m_VideoNack = false;
  std::atomic<uint16_t> m_LocalAudioPort{0};
  std::atomic<uint16_t> m_LocalVideoPort{0};
  uint16_t m_RemoteAudioPort = 0;
  uint16_t m_RemoteVideoPort = 0;
  std::string m_RemoteAudioIP;
  std::string m_RemoteVideoIP;
  int m_AudioPT = kUnset;
  int m_AudioCodec = kUnset;
  int m_VideoPT = kUnset;
  int m_VideoCodec = kUnset;
  int m_2833PT = kUnset;
  int m_RequestSwitch = kUnset;
  int m_ResponseSwitch = kUnset;
  uint64_t m_TimerId = 0;  // 0: no timer
  bool m_ReleaseReported = false;
  int m_EndReason = 0;  // reported when this side hangs up: 0, or why the call could not go on
};
