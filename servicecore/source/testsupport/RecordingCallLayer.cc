/*
 * Turns each call operation into one formatted line in log_ and returns a fixed answer, so a test
 * can compare what the core asked for with what it expected. Nothing flows from one operation to
 * another except the call id counter and the loudspeaker flag, which lock_ guards. In the other
 * direction, the report methods look up the core's callback table and call straight into it on the
 * calling thread.
 */
#include "servicecore/source/testsupport/RecordingCallLayer.h"

#include <cstdarg>
#include <cstdio>

#include "servicecore/source/SerphoneCore.h"

namespace {

// Passing a null pointer for %s is undefined in printf-style formatting, so the C string arguments
// go through here and a null one shows up as "(null)" in the line.
const char* text(const char* value) { return value ? value : "(null)"; }

}  // namespace

// Takes printf-style arguments and hands them to the log as a va_list. It does not take lock_, so
// callers that also need the lock finish recording first and keep the lock for their own field.
void RecordingCallLayer::record(const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_.addFormattedV(format, args);
  va_end(args);
}

int RecordingCallLayer::startCallStateMachine() {
  record("startCallStateMachine()");
  return 0;
}
void RecordingCallLayer::makeCall(const char* callid, int callType, const char* called) {
  record("makeCall(%s,%d,%s)", text(callid), callType, text(called));
}
void RecordingCallLayer::alertingCall(const char* callid) {
  record("alertingCall(%s)", text(callid));
}
void RecordingCallLayer::acceptCall(const char* callid, int callType) {
  record("acceptCall(%s,%d)", text(callid), callType);
}
void RecordingCallLayer::releaseCall(const char* callid, int reason) {
  record("releaseCall(%s,%d)", text(callid), reason);
}
void RecordingCallLayer::rejectCall(const char* callid) { record("rejectCall(%s)", text(callid)); }
void RecordingCallLayer::cancelCall(const char* callid) { record("cancelCall(%s)", text(callid)); }
int RecordingCallLayer::requestSwitchCallMediaType(const char* callid, int mediaType) {
  record("requestSwitchCallMediaType(%s,%d)", text(callid), mediaType);
  return 0;
}
int RecordingCallLayer::responseSwitchCallMediaType(const char* callid, int mediaType) {
  record("responseSwitchCallMediaType(%s,%d)", text(callid), mediaType);
  return 0;
}
int RecordingCallLayer::setVideoConferenceAddr(const char* address) {
  record("setVideoConferenceAddr(%s)", text(address));
  return 0;
}
int RecordingCallLayer::setVideoConferenceLocalNamePrefix(const char* prefix) {
  record("setVideoConferenceLocalNamePrefix(%s)", text(prefix));
  return 0;
}
// The window pointer is left out of the line, since an address differs from run to run and could
// not be matched by a test. With conference 88, password pw, member 1001 and port 7000 the line
// reads "requestMemberVideo(88,pw,1001,7000)".
int RecordingCallLayer::requestMemberVideo(const char* conferenceNo, const char* password,
                                           const char* member, void*, int port) {
  record("requestMemberVideo(%s,%s,%s,%d)", text(conferenceNo), text(password), text(member), port);
  return 0;
}
int RecordingCallLayer::stopMemberVideo(const char* conferenceNo, const char* password,
                                        const char* member) {
  record("stopMemberVideo(%s,%s,%s)", text(conferenceNo), text(password), text(member));
  return 0;
}
int RecordingCallLayer::resetVideoConfWindow(const char* member, void*) {
  record("resetVideoConfWindow(%s)", text(member));
  return 0;
}
int RecordingCallLayer::releaseVideoConference() {
  record("releaseVideoConference()");
  return 0;
}
// Only the length is logged. The frame bytes are not read or kept, so a test that needs their
// content has to look at the sending side.
int RecordingCallLayer::TcpProtolBufEventReport(const unsigned char*, int length) {
  record("TcpProtolBufEventReport(%d)", length);
  return 0;
}
// The counter is raised under the lock and the copy in number is used afterwards, so two threads
// cannot get the same id. The first id is "callid-1". Recording happens after the lock is
// released, so lines from several threads need not follow the order of the numbers.
std::string RecordingCallLayer::GenerateCallID() {
  int number = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    number = ++callIds_;
  }
  record("GenerateCallID()");
  return "callid-" + std::to_string(number);
}
// Logs the same text as the overload below for the same address, so a test matches the line
// without knowing which of the two the core picked. The account and display number pairs work
// alike.
void RecordingCallLayer::setLocalIP(const std::string& address) {
  record("setLocalIP(%s)", address.c_str());
}
void RecordingCallLayer::setLocalIP(const char* address) {
  record("setLocalIP(%s)", text(address));
}
void RecordingCallLayer::setNetworkType(int networkType) {
  record("setNetworkType(%d)", networkType);
}
void RecordingCallLayer::setSelfAccount(const std::string& account) {
  record("setSelfAccount(%s)", account.c_str());
}
void RecordingCallLayer::setSelfAccount(const char* account) {
  record("setSelfAccount(%s)", text(account));
}
void RecordingCallLayer::setSelfDisplayNumber(const std::string& number) {
  record("setSelfDisplayNumber(%s)", number.c_str());
}
void RecordingCallLayer::setSelfDisplayNumber(const char* number) {
  record("setSelfDisplayNumber(%s)", text(number));
}
// The callback is logged only as present or absent: on with path trace.log and a callback gives
// "setMediaTrace(1,trace.log,callback)". It is not stored, so no trace data reaches it from here.
int RecordingCallLayer::setMediaTrace(bool on, const char* path, CallMediaTraceCallback callback) {
  record("setMediaTrace(%d,%s,%s)", on ? 1 : 0, text(path), callback ? "callback" : "none");
  return 0;
}
int RecordingCallLayer::setVideoView(void*, void*) {
  record("setVideoView()");
  return 0;
}
int RecordingCallLayer::resetVideoView(const char* callid, void*, void*) {
  record("resetVideoView(%s)", text(callid));
  return 0;
}
// Returns 0 without writing through the pointer, so the caller's variable keeps the value it had
// before the call. The other getters with output parameters leave them untouched too.
int RecordingCallLayer::getCameraInfo(CameraInfo**) {
  record("getCameraInfo()");
  return 0;
}
int RecordingCallLayer::selectCamera(int cameraIndex, int capabilityIndex, int fps, int rotate,
                                     bool force) {
  // Flags are logged as 1 or 0, as elsewhere in these lines: camera 1, capability 0, 15 fps,
  // rotate 0 and force give "selectCamera(1,0,15,0,1)".
  record("selectCamera(%d,%d,%d,%d,%d)", cameraIndex, capabilityIndex, fps, rotate, force ? 1 : 0);
  return 0;
}
int RecordingCallLayer::sendDTMF(const char* callid, char digit) {
  record("sendDTMF(%s,%c)", text(callid), digit);
  return 0;
}
int RecordingCallLayer::setUserData(int type, const char* data) {
  record("setUserData(%d,%s)", type, text(data));
  return 0;
}
int RecordingCallLayer::getUserData(int type, char*, int length) {
  record("getUserData(%d,%d)", type, length);
  return 0;
}
// Null whatever calls were made or accepted before, since this layer keeps no call state.
const char* RecordingCallLayer::getCurrentCall() {
  record("getCurrentCall()");
  return nullptr;
}
int RecordingCallLayer::setLoudSpeakerStatus(bool on) {
  record("setLoudSpeakerStatus(%d)", on ? 1 : 0);
  // Locked only after the line is recorded. The flag is kept because getLoudSpeakerStatus answers
  // with it.
  std::lock_guard<std::mutex> hold(lock_);
  loudSpeaker_ = on;
  return 0;
}
bool RecordingCallLayer::getLoudSpeakerStatus() {
  record("getLoudSpeakerStatus()");
  std::lock_guard<std::mutex> hold(lock_);
  return loudSpeaker_;
}
int RecordingCallLayer::setMuteStatus(bool on) {
  record("setMuteStatus(%d)", on ? 1 : 0);
  return 0;
}
bool RecordingCallLayer::getMuteStatus() {
  record("getMuteStatus()");
  // Stays false even after setMuteStatus(true); unlike the loudspeaker, the mute setting is only
  // logged.
  return false;
}
int RecordingCallLayer::setAudioConfigEnabled(int type, bool enabled, int mode) {
  record("setAudioConfigEnabled(%d,%d,%d)", type, enabled ? 1 : 0, mode);
  return 0;
}
int RecordingCallLayer::getAudioConfigEnabled(int type, bool*, int*) {
  record("getAudioConfigEnabled(%d)", type);
  return 0;
}
int RecordingCallLayer::setCodecEnabled(int codec, bool enabled) {
  record("setCodecEnabled(%d,%d)", codec, enabled ? 1 : 0);
  return 0;
}
bool RecordingCallLayer::getCodecEnabled(int codec) {
  record("getCodecEnabled(%d)", codec);
  return false;
}
void RecordingCallLayer::setCodecNack(bool audio, bool video) {
  record("setCodecNack(%d,%d)", audio ? 1 : 0, video ? 1 : 0);
}
void RecordingCallLayer::getCodecNack(bool*, bool*) { record("getCodecNack()"); }
int RecordingCallLayer::getCallStatistics(const char* callid, bool video,
                                          serphone::CallStatisticsInfo*) {
  record("getCallStatistics(%s,%d)", text(callid), video ? 1 : 0);
  return 0;
}
void RecordingCallLayer::setVideoBitRates(int bitrate) { record("setVideoBitRates(%d)", bitrate); }
int RecordingCallLayer::getNetworkStatistic(const char* callid, long long*, long long*, long long*,
                                            long long*, long long*) {
  record("getNetworkStatistic(%s)", text(callid));
  return 0;
}
void RecordingCallLayer::setVadEnabled(bool on) { record("setVadEnabled(%d)", on ? 1 : 0); }
// The two values are not part of the line, so a test can see that the call happened but not with
// which numbers.
void RecordingCallLayer::reservedFloatPair(float, float) { record("reservedFloatPair()"); }
void RecordingCallLayer::PostCallMsg(const char* callid, int msgId) {
  record("PostCallMsg(%s,%d)", text(callid), msgId);
}

// The table is fetched anew for each report, so callbacks set on the core after this object was
// made are used. A missing core, table or slot makes the report do nothing. The callee gets a
// pointer into callid that is good only while the string lives, so it must copy the text to keep
// it.
void RecordingCallLayer::reportAlerting(const std::string& callid) {
  const SerphoneCoreCallbacks* table = core_ ? core_->callbacks() : nullptr;
  if (table && table->onCallAlerting) table->onCallAlerting(core_, callid.c_str());
}
void RecordingCallLayer::reportAnswered(const std::string& callid) {
  const SerphoneCoreCallbacks* table = core_ ? core_->callbacks() : nullptr;
  if (table && table->onCallAnswered) table->onCallAnswered(core_, callid.c_str());
}
void RecordingCallLayer::reportReleased(const std::string& callid, int reason) {
  const SerphoneCoreCallbacks* table = core_ ? core_->callbacks() : nullptr;
  // The reason goes through unchanged, 0 included; telling a normal release from a failure is left
  // to the receiver.
  if (table && table->onCallReleased) table->onCallReleased(core_, callid.c_str(), reason);
}
