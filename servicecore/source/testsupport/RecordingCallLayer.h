#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "servicecore/source/call/CallLayer.h"
#include "servicecore/source/testsupport/CallLog.h"

class SerphoneCore;

// A stand-in call layer for tests of the core: it does no call signalling, records every
// operation as one line "name(arguments)" in call order and answers with fixed values
// (0, false, a null call id, "callid-<n>" from GenerateCallID; the loudspeaker reads as last set).
// Made with the core, it reports call events through the core's event table when a test says so.
// Any thread.
class RecordingCallLayer final : public CallLayer {
 public:
  RecordingCallLayer() = default;
  explicit RecordingCallLayer(SerphoneCore& core) : core_(&core) {}

  std::vector<std::string> calls() { return log_.calls(); }
  std::vector<std::string> callsStartingWith(const std::string& prefix) {
    return log_.callsStartingWith(prefix);
  }
  bool awaitCall(const std::string& prefix, size_t count = 1) {
    return log_.awaitCalls(prefix, count);
  }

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

  // Call events for `callid` through the core's call-event slots, on the caller's thread, as the
  // real layer reports them on its own: the callee rings, answers, or the call ends (reason 0:
  // released; any other: failed with that reason). Nothing without a core.
  void reportAlerting(const std::string& callid);
  void reportAnswered(const std::string& callid);
  void reportReleased(const std::string& callid, int reason);

 private:
  void record(const char* format, ...) __attribute__((format(printf, 2, 3)));

  CallLog log_;
  SerphoneCore* core_ = nullptr;
  std::mutex lock_;
  int callIds_ = 0;            // Guarded by lock_.
  bool loudSpeaker_ = false;  // Guarded by lock_.
};
