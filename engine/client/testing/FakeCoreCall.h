#pragma once

struct CameraInfo;
namespace serphone {
struct CallStatisticsInfo;
}

// The fake core's call and call-setting functions (FakeCore records them like the others). A
// getter that succeeds fills fixed figures a test can tell apart: the statistics 1 to 9 in the
// record's order, the network figures 10 to 14, an audio function on with mode type + 3; the
// cameras, the incoming caller data and the current call are FakeCore's scripts.
int fakeAcceptCall(const char* callid, int callType);
int fakeAlertingCall(const char* callid);
int fakeSetVideoView(void* view, void* localView);
int fakeGetCameraInfo(CameraInfo** cameras);
int fakeSelectCamera(int cameraIndex, int capabilityIndex, int fps, int rotate, bool force);
const char* fakeGetCurrentCall();
bool fakeGetLoudsSpeakerStatus();
int fakeSetMute(bool on);
bool fakeGetMuteStatus();
int fakeSetAudioConfigEnabled(int type, bool enabled, int mode);
int fakeGetAudioConfigEnabled(int type, bool* enabled, int* mode);
int fakeSetCodecEnabled(int codec, bool enabled);
bool fakeGetCodecEnabled(int codec);
int fakeSetCodecNack(bool audio, bool video);
int fakeGetCallStatistics(const char* callid, bool video, serphone::CallStatisticsInfo* statistics);
void fakeSetVideoBitRates(int bitrate);
int fakeRequestSwitchCallMediaType(const char* callid, int mediaType);
int fakeResponseSwitchCallMediaType(const char* callid, int mediaType);
int fakeGetNetworkStatistic(const char* callid, long long* duration, long long* txBytesSim,
                            long long* rxBytesSim, long long* txBytesWifi, long long* rxBytesWifi);
void fakeSetCallOptionFlag(bool on);
int fakeGetUserData(int type, char* buffer, int bufferSize);
int fakeSendDTMF(const char* callid, char dtmf);
int fakeMakeCallback(unsigned int* clientNo, const char* caller, const char* called,
                     const char* callerDisplay, const char* calledDisplay, const char* userData,
                     int maxCallTime);
int fakeRequestMemberVideo(const char* conferenceNo, const char* conferencePasswd,
                           const char* member, void* videoWindow, int port);
int fakeStopMemberVideo(const char* conferenceNo, const char* conferencePasswd, const char* member);
