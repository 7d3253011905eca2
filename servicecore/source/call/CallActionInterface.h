#pragma once

#include <cstdint>
#include <string>

// One capture format of a camera.
struct CameraCapability {
  int width = 0;
  int height = 0;
  int maxfps = 0;
};

// One camera of the device, as the call layer lists them at start.
struct CameraInfo {
  int index = 0;
  char name[256] = {};
  char id[256] = {};  // unique id
  int capabilityCount = 0;
  CameraCapability* capability = nullptr;  // capabilityCount records, owned by the call layer
};

namespace serphone {

// The quality figures of one call's audio or video stream. In the core's namespace: the client
// library's value class of the same name is the application's.
struct CallStatisticsInfo {
  uint16_t rlFractionLost = 0;
  uint32_t rlCumulativeLost = 0;
  uint32_t rlExtendedMax = 0;
  uint32_t rlJitterSamples = 0;
  int32_t rlRttMs = 0;
  uint32_t rlBytesSent = 0;
  uint32_t rlPacketsSent = 0;
  uint32_t rlBytesReceived = 0;
  uint32_t rlPacketsReceived = 0;
};

}  // namespace serphone

// A media trace line: level and text.
using CallMediaTraceCallback = void (*)(int level, const char* line);

// The call layer's operations, in their declared order: everything the engine core and its flat
// call interface ask of calls and call media. Call control queues an event for the call layer's
// own thread and returns before anything is sent; the setters store values later calls read.
// Result codes: 0 success; 171500 missing argument or no such call; 171503 unknown user-data
// type; 171005 no such call or no video; -1 unknown audio setting. Any thread.
class CallActionInterface {
 public:
  virtual ~CallActionInterface() = default;

  virtual int startCallStateMachine() = 0;                                          // 0
  virtual void makeCall(const char* callid, int callType, const char* called) = 0;  // 1
  virtual void alertingCall(const char* callid) = 0;                                // 2
  // `callType` 0 answers as a voice call (a video invite's video is declined), 1 with video.
  virtual void acceptCall(const char* callid, int callType) = 0;                   // 3
  virtual void releaseCall(const char* callid, int reason) = 0;                    // 4
  virtual void rejectCall(const char* callid) = 0;                                 // 5
  virtual void cancelCall(const char* callid) = 0;                                 // 6
  virtual int requestSwitchCallMediaType(const char* callid, int mediaType) = 0;   // 7
  virtual int responseSwitchCallMediaType(const char* callid, int mediaType) = 0;  // 8
  virtual int setVideoConferenceAddr(const char* address) = 0;                     // 9
  virtual int setVideoConferenceLocalNamePrefix(const char* prefix) = 0;           // 10
  virtual int requestMemberVideo(const char* conferenceNo, const char* password, const char* member,
                                 void* window, int port) = 0;  // 11
  virtual int stopMemberVideo(const char* conferenceNo, const char* password,
                              const char* member) = 0;                     // 12
  virtual int resetVideoConfWindow(const char* member, void* window) = 0;  // 13
  virtual int releaseVideoConference() = 0;                                // 14
  // One pushed call-signalling frame (type 127 without client number), length head included;
  // called on the transport's receive thread.
  virtual int TcpProtolBufEventReport(const unsigned char* frame, int length) = 0;            // 15
  virtual std::string GenerateCallID() = 0;                                                   // 16
  virtual void setLocalIP(const std::string& address) = 0;                                    // 17
  virtual void setLocalIP(const char* address) = 0;                                           // 18
  virtual void setNetworkType(int networkType) = 0;                                           // 19
  virtual void setSelfAccount(const std::string& account) = 0;                                // 20
  virtual void setSelfAccount(const char* account) = 0;                                       // 21
  virtual void setSelfDisplayNumber(const std::string& number) = 0;                           // 22
  virtual void setSelfDisplayNumber(const char* number) = 0;                                  // 23
  virtual int setMediaTrace(bool on, const char* path, CallMediaTraceCallback callback) = 0;  // 24
  virtual int setVideoView(void* remoteView, void* localView) = 0;                            // 25
  virtual int resetVideoView(const char* callid, void* remoteView, void* localView) = 0;      // 26
  virtual int getCameraInfo(CameraInfo** cameras) = 0;                                        // 27
  virtual int selectCamera(int cameraIndex, int capabilityIndex, int fps, int rotate,
                           bool force) = 0;                                   // 28
  virtual int sendDTMF(const char* callid, char digit) = 0;                   // 29
  virtual int setUserData(int type, const char* data) = 0;                    // 30
  virtual int getUserData(int type, char* buffer, int length) = 0;            // 31
  virtual const char* getCurrentCall() = 0;                                   // 32
  virtual int setLoudSpeakerStatus(bool on) = 0;                              // 33
  virtual bool getLoudSpeakerStatus() = 0;                                    // 34
  virtual int setMuteStatus(bool on) = 0;                                     // 35
  virtual bool getMuteStatus() = 0;                                           // 36
  virtual int setAudioConfigEnabled(int type, bool enabled, int mode) = 0;    // 37
  virtual int getAudioConfigEnabled(int type, bool* enabled, int* mode) = 0;  // 38
  virtual int setCodecEnabled(int codec, bool enabled) = 0;                   // 39
  virtual bool getCodecEnabled(int codec) = 0;                                // 40
  virtual void setCodecNack(bool audio, bool video) = 0;                      // 41
  virtual void getCodecNack(bool* audio, bool* video) = 0;                    // 42
  virtual int getCallStatistics(const char* callid, bool video,
                                serphone::CallStatisticsInfo* statistics) = 0;  // 43
  virtual void setVideoBitRates(int bitrate) = 0;                     // 44
  virtual int getNetworkStatistic(const char* callid, long long* duration, long long* txBytesSim,
                                  long long* rxBytesSim, long long* txBytesWifi,
                                  long long* rxBytesWifi) = 0;    // 45
  virtual void setVadEnabled(bool on) = 0;                        // 46
  virtual void reservedFloatPair(float first, float second) = 0;  // 47
};
