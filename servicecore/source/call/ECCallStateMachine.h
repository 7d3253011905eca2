#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "module/interface/CodecInst.h"
#include "module/interface/VideoCodec.h"
#include "servicecore/source/call/CallLayer.h"
#include "servicecore/source/call/CallMsg.h"
#include "servicecore/source/call/CallSdp.h"
#include "servicecore/source/call/CallTimerList.h"
#include "servicecore/source/call/ECMediaLayer.h"
#include "servicecore/source/call/ECcallsession.h"
#include "servicecore/source/call/FSM/fsmobject.h"

class CallOwner;
class ECMediaInterface;
class ReqMessage;
class VideoConferenceMembers;

// An incoming call's caller data as the machine reports it: its conference type one step up,
// the first "conftype=0" becoming "conftype=1", else the first "conftype=3" "conftype=2".
void rewriteConferenceType(std::string& data);

// The machine's codec and feature switches (setCodecEnabled, setCodecNack, setVadEnabled).
struct CallCodecSettings {
  bool vad = false;
  bool pcmu = true;
  bool pcma = true;
  bool g729 = true;
  bool silk8 = true;
  bool spare = false;
  bool silk16 = true;
  bool ilbc = true;
  bool amr = false;
  bool h264 = true;
  bool vp8 = true;
  bool audioNack = true;
  bool videoNack = true;
};

// The camera selected for video calls and its selected capture format, when there is one.
struct SelectedCamera {
  std::string uniqueId;
  bool hasCapability = false;
  CameraCapability capability;
};

// The engine core's call signalling: every call is an ECcallsession stepping through the script
// "Common" on one call thread, which takes expired timers first and then queued events (call
// control of the application, call events received from the server, reports of the service
// manager, internal errors of the sessions). Sessions send their events through the call message
// layer into the service manager's queue, drive media through the media layer and report
// progress to the core through the owner. The machine also keeps the device, codec and audio
// settings of calls and the member video of video conferences.
//
// Threads: any thread calls the CallActionInterface operations (call control only queues); the
// receive thread hands in pushed call events; the service manager's threads report failed
// requests; media-engine threads call the four static notifications; the call thread runs
// everything in the sessions and the script.
// Locks (never two at once, never held while calling the owner or another module, except
// sessionsLock_, which other threads hold while they use a session's media): queueLock_ (the
// event queue), sessionsLock_ (session map, current session, session lifetime), settingsLock_
// (texts, views, camera selection, device lists, audio processing), the timer list's lock and the
// member-video lock (VideoConferenceMembers).
class ECCallStateMachine final : public fsm::CFsmService<CallMsg, ECcallsession>, public CallLayer {
 public:
  static constexpr int kAudioFirstPort = 7078;
  static constexpr int kVideoFirstPort = 9078;
  static constexpr int kPortCounterStart = 9080;
  static constexpr int kPortCounterLast = 65534;
  // Further ports a bind tries after the first: every engine process walks the same sequence
  // from kPortCounterStart, so those of other programs on the host hold its first ports.
  static constexpr int kPortBindRetries = 100;
  enum PortMode { kAnyPort = 0, kAudioPort = 1, kVideoPort = 2 };

  // Builds the members and the media layer; nothing runs until startCallStateMachine. `owner`
  // must outlive the machine.
  ECCallStateMachine(CallOwner& owner, std::unique_ptr<ECMediaInterface> media);
  // The same, owning its owner.
  ECCallStateMachine(std::unique_ptr<CallOwner> owner, std::unique_ptr<ECMediaInterface> media);
  // Stops and joins the call thread, deletes the remaining sessions with their channels, then
  // releases the engines.
  ~ECCallStateMachine() override;
  ECCallStateMachine(const ECCallStateMachine&) = delete;
  ECCallStateMachine& operator=(const ECCallStateMachine&) = delete;

  // fsm::CFsmService
  ECcallsession* PrehandleMessage(CallMsg& msg) override;
  void PosthandleMessage(ECcallsession* session) override;
  bool OnUnexpectedEvent(CallMsg& msg) override;
  void LoadScript() override;

  // CallActionInterface
  int startCallStateMachine() override;
  void makeCall(const char* callid, int callType, const char* called) override;
  void alertingCall(const char* callid) override;
  void acceptCall(const char* callid, int callType) override;
  void releaseCall(const char* callid, int reason) override;
  void rejectCall(const char* callid) override;
  void cancelCall(const char* callid) override;
  int requestSwitchCallMediaType(const char* callid, int mediaType) override;
  int responseSwitchCallMediaType(const char* callid, int mediaType) override;
  int setVideoConferenceAddr(const char* address) override;
  int setVideoConferenceLocalNamePrefix(const char* prefix) override;
  int requestMemberVideo(const char* conferenceNo, const char* password, const char* member,
                         void* window, int port) override;
  int stopMemberVideo(const char* conferenceNo, const char* password, const char* member) override;
  int resetVideoConfWindow(const char* member, void* window) override;
  int releaseVideoConference() override;
  int TcpProtolBufEventReport(const unsigned char* frame, int length) override;
  std::string GenerateCallID() override;
  void setLocalIP(const std::string& address) override;
  void setLocalIP(const char* address) override;
  void setNetworkType(int networkType) override;
  void setSelfAccount(const std::string& account) override;
  void setSelfAccount(const char* account) override;
  void setSelfDisplayNumber(const std::string& number) override;
  void setSelfDisplayNumber(const char* number) override;
  int setMediaTrace(bool on, const char* path, CallMediaTraceCallback callback) override;
  int setVideoView(void* remoteView, void* localView) override;
  int resetVideoView(const char* callid, void* remoteView, void* localView) override;
  int getCameraInfo(CameraInfo** cameras) override;
  int selectCamera(int cameraIndex, int capabilityIndex, int fps, int rotate, bool force) override;
  int sendDTMF(const char* callid, char digit) override;
  int setUserData(int type, const char* data) override;
  int getUserData(int type, char* buffer, int length) override;
  const char* getCurrentCall() override;
  int setLoudSpeakerStatus(bool on) override;
  bool getLoudSpeakerStatus() override;
  int setMuteStatus(bool on) override;
  bool getMuteStatus() override;
  int setAudioConfigEnabled(int type, bool enabled, int mode) override;
  int getAudioConfigEnabled(int type, bool* enabled, int* mode) override;
  int setCodecEnabled(int codec, bool enabled) override;
  bool getCodecEnabled(int codec) override;
  void setCodecNack(bool audio, bool video) override;
  void getCodecNack(bool* audio, bool* video) override;
  int getCallStatistics(const char* callid, bool video,
                        serphone::CallStatisticsInfo* statistics) override;
  void setVideoBitRates(int bitrate) override;
  int getNetworkStatistic(const char* callid, long long* duration, long long* txBytesSim,
                          long long* rxBytesSim, long long* txBytesWifi,
                          long long* rxBytesWifi) override;
  void setVadEnabled(bool on) override;
  void reservedFloatPair(float first, float second) override;

  // CallLayer
  void PostCallMsg(const char* callid, int msgId) override;
  void StopCallEventThread() override;

  // Event intake (any thread).
  void QueueCallMsg(const CallMsg& msg);
  // Queues a hang-up this side decided on (the media timed out, the peer gave no destination):
  // an ordinary one, marked so that a call the peer ended meanwhile is not reported twice.
  void QueueOwnHangUp(const std::string& callid);
  void WakeEventThread();

  // Sessions (call thread).
  ECcallsession* FindSession(const std::string& callid);
  void SetCurrentSession(ECcallsession* session);
  ECcallsession* GetCurrentSession();

  // Timers.
  uint64_t StartTimer(const std::string& callid, int32_t milliseconds);
  void StopTimer(uint64_t id);
  CallTimerList& timers() { return timers_; }

  // Services for the sessions and the member video.
  uint16_t AllocLocalPort(int mode);
  // Binds a local port pair: `bind` is given the first port of `mode`, then up to
  // kPortBindRetries further ports of the allocator, until it answers 0. The bound port; 0 when none could be bound.
  uint16_t BindLocalPortPair(int mode, const std::function<int(uint16_t port)>& bind);
  bool FindAudioCodec(int payloadType, tessaromedia::CodecInst* codec);
  bool FindVideoCodec(int payloadType, tessaromedia::VideoCodec* codec);
  // Changes the start, maximum and minimum bit rate of the listed video codec in place.
  void SetVideoCodecBitrates(int payloadType, uint32_t start, uint32_t maximum, uint32_t minimum);
  // width x height x frame rate x 2 x 0.07 / 1000 kbit/s: 645 for 640 x 480 at 15.
  static uint32_t SetVideoCodeStartBitrate(uint16_t width, uint16_t height, uint8_t frameRate);
  // Start, minimum and maximum bit rate of a video codec of that size: from the configured rate
  // when there is one, else from the frame size.
  void ApplyVideoBitrates(tessaromedia::VideoCodec& codec);
  std::optional<SelectedCamera> GetSelectedCamera();
  int captureDeviceCount();
  std::string GetMsgName(fsm::uint32_f id) const;
  uint32_t NextProtoClientNo();
  void PutReqMessage(const ReqMessage& request);
  // Sends an event through the call message layer; a send that did not encode is not queued.
  void SendCallMsg(const CallMsg& msg);

  // Settings the sessions read.
  CallCodecSettings codecSettings();
  SdpLocalSide sdpLocalSide();
  std::string selfAccount();
  std::string selfDisplayNumber();
  std::string outgoingUserData();
  bool wifi() const { return wifi_.load(); }
  bool vadEnabled();
  int videoBitRate() const { return videoBitRate_.load(); }
  void* remoteView();
  void* localView();
  int captureRotation();

  // Reports to the core.
  void ReportIncomingCall(int mediaType, const std::string& callid, const std::string& caller);
  void ReportProceeding(const std::string& callid);
  void ReportAlerting(const std::string& callid);
  void ReportAnswered(const std::string& callid);
  void ReportReleased(const std::string& callid);
  void ReportReleasedWithReason(const std::string& callid, int reason);
  void ReportSwitchMediaRequest(const std::string& callid, int mediaType);
  void ReportSwitchMediaResponse(const std::string& callid, int mediaType);

  ECMediaLayer& mediaLayer() { return mediaLayer_; }
  CallOwner& owner() { return owner_; }

  // Media-engine notifications; they reach the machine through a process-wide pointer.
  static int CallEvt_DtmfReceived(int channel, char digit);
  static int CallEvt_MediaPacketTimeout(int channel);
  static int CallEvt_ReturnVideoWidthHeight(int channel, int width, int height);
  static int32_t CallEvt_FrameSize(uint32_t width, uint32_t height, uint32_t renderId);
  static int CallEvt_VideoConference(int channel, int status, int payload);

  // Tests.
  const fsm::CScriptTable<CallMsg>* commonTableForTest();
  size_t sessionCountForTest();
  // The state of a call, or -1 without session.
  int sessionStateForTest(const std::string& callid);
  VideoConferenceMembers& membersForTest() { return *members_; }

 private:
  static void* DoCallEventProcessTherad(void* self);
  void CallEventProcessTherad();
  // Hands every conference reply that has come to the members, those that come meanwhile too.
  void HandleMemberReplies();
  void WaitForWork();
  int GetQueueMessage(CallMsg* msg);
  void StartEventThreadLocked();
  ECcallsession* AddNewSession(const CallMsg& msg);
  void DeleteSession(const std::string& callid);
  bool PeerMatches(const CallMsg& msg, const ECcallsession& session) const;
  void LoadDeviceLists();
  void queueControl(fsm::uint32_f id, fsm::uint32_f status, const char* callid);
  int switchMedia(fsm::uint32_f id, const char* callid, int mediaType);
  std::string callidOfChannel(int channel, bool video);

  ECCallStateMachine(CallOwner& owner, std::unique_ptr<CallOwner>&& owned,
                     std::unique_ptr<ECMediaInterface> media);

  std::unique_ptr<CallOwner> ownedOwner_;
  CallOwner& owner_;
  std::unique_ptr<ECMediaInterface> media_;
  ECMediaLayer mediaLayer_;
  CallTimerList timers_;

  // Settings. Guarded by settingsLock_.
  std::mutex settingsLock_;
  CallCodecSettings codecs_;
  std::string localIp_;
  std::string selfAccount_;
  std::string displayNumber_;
  std::string outgoingUserData_;
  std::string incomingUserData_;
  void* remoteView_ = nullptr;
  void* localView_ = nullptr;
  int captureRotation_ = -1;
  int selectedCamera_ = -1;
  int selectedCapability_ = -1;
  int selectedFrameRate_ = -1;
  bool force_ = false;
  bool agcEnabled_ = false;
  bool ecEnabled_ = false;
  bool nsEnabled_ = false;
  int agcMode_ = 0;
  int ecMode_ = 0;
  int nsMode_ = 0;
  std::vector<tessaromedia::CodecInst> audioCodecs_;
  std::vector<tessaromedia::VideoCodec> videoCodecs_;
  std::vector<CameraInfo> cameras_;
  std::vector<std::vector<CameraCapability>> capabilities_;  // one list per camera
  std::atomic<bool> wifi_{false};
  std::atomic<int> videoBitRate_{0};

  // Guarded by sessionsLock_.
  std::recursive_mutex sessionsLock_;
  std::map<std::string, std::unique_ptr<ECcallsession>> sessions_;
  ECcallsession* currentSession_ = nullptr;
  std::string currentCallCopy_;

  std::mutex queueLock_;
  std::deque<CallMsg> queue_;  // Guarded by queueLock_.
  // Frame sizes a renderer reported, applied on the call thread: the renderer reports them from
  // the decoder's thread under the coding module's lock, and applying one takes the video
  // engine's channel lock, which the call thread holds when it takes the coding module's.
  struct FrameSizeChange {
    int channel = 0;
    int width = 0;
    int height = 0;
  };
  std::vector<FrameSizeChange> frameSizes_;  // Guarded by queueLock_.
  // Conference servers' replies on member channels, handled on the call thread: the engine's
  // socket thread delivers them holding its transport's lock, and handling one calls the engine.
  struct MemberReply {
    int channel = 0;
    int status = 0;
    int payload = 0;
  };
  std::vector<MemberReply> memberReplies_;  // Guarded by queueLock_.

  std::mutex counterLock_;
  int callCounter_ = 0;                  // Guarded by counterLock_.
  int portCounter_ = kPortCounterStart;  // Guarded by counterLock_.
  fsm::uint32_f sessionSerial_ = 1;      // call thread only

  std::map<fsm::uint32_f, std::string> msgNames_;  // filled by the constructor, then only read
  bool scriptLoaded_ = false;

  std::unique_ptr<VideoConferenceMembers> members_;
  // The digits of this engine in its call ids, drawn at construction.
  const uint32_t callIdPart_;

  // The call thread: 1 running, 2 over, 0 asked to stop.
  std::atomic<int> m_IsProcessing{2};
  std::mutex threadLock_;  // start, stop and restart of the thread
  std::condition_variable stopChanged_;
  bool stopping_ = false;  // Guarded by threadLock_.
  pthread_t thread_ = 0;   // Guarded by threadLock_.
};
