/*
 * Turns calls on the flat call, camera and audio functions into entries in the current FakeCore's
 * log, and answers with the result scripted under the same function name. Most functions just turn
 * their arguments into text and hand them to a local helper; the name and argument order given
 * there are what a test has to match. Some getters also fill outputs. Those that hand out pointers
 * keep the data in function-local statics, each set behind a mutex of its own, so the data
 * outlives the call but is replaced by a later one.
 */
#include "engine/client/testing/FakeCoreCall.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/client/testing/FakeCore.h"
#include "servicecore/source/call/CallActionInterface.h"

namespace {

std::string n(long long value) { return std::to_string(value); }
std::string flag(bool value) { return value ? "1" : "0"; }
std::string t(const char* text) { return FakeCoreText(text); }
// An address differs from run to run, so only its presence is kept: a test compares with "view" or
// "(null)".
std::string pointer(const void* p) { return p ? "view" : "(null)"; }

// The default null suits functions that have no client number to give back; makeCallback passes
// its caller's pointer instead.
int record(const char* function, std::vector<std::string> arguments,
           unsigned int* clientNo = nullptr) {
  return FakeCore::current().record(function, std::move(arguments), clientNo);
}

}  // namespace

int fakeAcceptCall(const char* callid, int callType) {
  return record("acceptCall", {t(callid), n(callType)});
}
int fakeAlertingCall(const char* callid) { return record("alertingCall", {t(callid)}); }
int fakeSetVideoView(void* view, void* localView) {
  return record("setVideoView", {pointer(view), pointer(localView)});
}
// Returns the number of scripted cameras; a result set for getCameraInfo is dropped. The pointers
// handed out hold until the next call, which rebuilds both lists.
int fakeGetCameraInfo(CameraInfo** cameras) {
  static std::mutex lock;
  static std::vector<CameraInfo> listed;
  static std::vector<std::vector<CameraCapability>> capabilities;
  FakeCore& fake = FakeCore::current();
  (void)fake.record("getCameraInfo", {}, nullptr);
  // Taken by value, so the loop works on a snapshot even if a test sets other cameras meanwhile.
  const std::vector<FakeCore::Camera> scripted = fake.cameras();
  std::lock_guard<std::mutex> hold(lock);
  listed.assign(scripted.size(), CameraInfo{});
  // One inner list per camera exists before the loop starts, and each is filled before its data()
  // is taken, so no later push_back can move an array that a record already points to.
  capabilities.assign(scripted.size(), {});
  for (size_t i = 0; i < scripted.size(); ++i) {
    listed[i].index = static_cast<int>(i);
    // The record was zeroed by CameraInfo{}, so copying at most size - 1 characters leaves a
    // terminator in the last byte; a longer name is cut.
    std::strncpy(listed[i].name, scripted[i].name.c_str(), sizeof(listed[i].name) - 1);
    for (const std::vector<int>& format : scripted[i].capabilities) {
      // Order is width, height, maxfps, as in {640, 480, 30}. A format with fewer than three
      // numbers makes at() throw std::out_of_range; further numbers are ignored.
      capabilities[i].push_back({format.at(0), format.at(1), format.at(2)});
    }
    listed[i].capabilityCount = static_cast<int>(capabilities[i].size());
    listed[i].capability = capabilities[i].empty() ? nullptr : capabilities[i].data();
  }
  if (cameras) *cameras = listed.empty() ? nullptr : listed.data();
  return static_cast<int>(listed.size());
}
int fakeSelectCamera(int cameraIndex, int capabilityIndex, int fps, int rotate, bool force) {
  return record("selectCamera",
                {n(cameraIndex), n(capabilityIndex), n(fps), n(rotate), flag(force)});
}
// Null means no call is scripted; a result set for getCurrentCall has no effect. The text stays
// valid until a later call assigns the static string again.
const char* fakeGetCurrentCall() {
  static std::mutex lock;
  static std::string current;
  FakeCore& fake = FakeCore::current();
  (void)fake.record("getCurrentCall", {}, nullptr);
  std::optional<std::string> scripted = fake.currentCall();
  if (!scripted) return nullptr;
  std::lock_guard<std::mutex> hold(lock);
  current = *scripted;
  return current.c_str();
}
// The scripted int becomes the answer: 0, the default, reads as false and any other value as true.
// The mute and codec getters do the same.
bool fakeGetLoudsSpeakerStatus() { return record("getLoudsSpeakerStatus", {}) != 0; }
int fakeSetMute(bool on) { return record("setMute", {flag(on)}); }
bool fakeGetMuteStatus() { return record("getMuteStatus", {}) != 0; }
int fakeSetAudioConfigEnabled(int type, bool enabled, int mode) {
  return record("setAudioConfigEnabled", {n(type), flag(enabled), n(mode)});
}
int fakeGetAudioConfigEnabled(int type, bool* enabled, int* mode) {
  const int result = record("getAudioConfigEnabled", {n(type)});
  // Outputs are written only on success, so after a scripted error the caller's variables keep
  // their values. For type 2 the mode is 5, which shows a test that the right type's answer came
  // back.
  if (result == 0) {
    if (enabled) *enabled = true;
    if (mode) *mode = type + 3;
  }
  return result;
}
int fakeSetCodecEnabled(int codec, bool enabled) {
  return record("setCodecEnabled", {n(codec), flag(enabled)});
}
bool fakeGetCodecEnabled(int codec) { return record("getCodecEnabled", {n(codec)}) != 0; }
int fakeSetCodecNack(bool audio, bool video) {
  return record("setCodecNack", {flag(audio), flag(video)});
}
int fakeGetCallStatistics(const char* callid, bool video,
                          serphone::CallStatisticsInfo* statistics) {
  const int result = record("getCallStatistics", {t(callid), flag(video)});
  // Fills the members in declaration order, so a new or moved member in CallStatisticsInfo shifts
  // which figure a test sees where.
  if (result == 0 && statistics) *statistics = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  return result;
}
void fakeSetVideoBitRates(int bitrate) { (void)record("setVideoBitRates", {n(bitrate)}); }
int fakeRequestSwitchCallMediaType(const char* callid, int mediaType) {
  return record("requestSwitchCallMediaType", {t(callid), n(mediaType)});
}
int fakeResponseSwitchCallMediaType(const char* callid, int mediaType) {
  return record("responseSwitchCallMediaType", {t(callid), n(mediaType)});
}
int fakeGetNetworkStatistic(const char* callid, long long* duration, long long* txBytesSim,
                            long long* rxBytesSim, long long* txBytesWifi, long long* rxBytesWifi) {
  const int result = record("getNetworkStatistic", {t(callid)});
  // Unlike the getters above, this one does not check its pointers: on success all five must be
  // valid.
  if (result == 0) {
    *duration = 10;
    *txBytesSim = 11;
    *rxBytesSim = 12;
    *txBytesWifi = 13;
    *rxBytesWifi = 14;
  }
  return result;
}
void fakeSetCallOptionFlag(bool on) { (void)record("setCallOptionFlag", {flag(on)}); }
int fakeGetUserData(int type, char* buffer, int bufferSize) {
  FakeCore& fake = FakeCore::current();
  const int result = fake.record("getUserData", {n(type), n(bufferSize)}, nullptr);
  // Only type 2 has scripted data. Another type, a null buffer or a size below 1 still returns the
  // scripted result, with the buffer untouched.
  if (result != 0 || type != 2 || !buffer || bufferSize <= 0) return result;
  const std::string data = fake.incomingUserData();
  // One byte is kept for the terminator: "hello" with a bufferSize of 4 gives length 3 and the
  // text "hel". Cutting is not reported; the result is still 0.
  const size_t length = std::min(data.size(), static_cast<size_t>(bufferSize - 1));
  std::memcpy(buffer, data.data(), length);
  buffer[length] = '\0';
  return 0;
}
int fakeSendDTMF(const char* callid, char dtmf) {
  // Recorded as the character itself, so '5' appears as "5" and not as its character code.
  return record("sendDTMF", {t(callid), std::string(1, dtmf)});
}
int fakeMakeCallback(unsigned int* clientNo, const char* caller, const char* called,
                     const char* callerDisplay, const char* calledDisplay, const char* userData,
                     int maxCallTime) {
  return record(
      "makeCallback",
      {t(caller), t(called), t(callerDisplay), t(calledDisplay), t(userData), n(maxCallTime)},
      clientNo);
}
int fakeRequestMemberVideo(const char* conferenceNo, const char* conferencePasswd,
                           const char* member, void* videoWindow, int port) {
  return record("requestMemberVideo",
                {t(conferenceNo), t(conferencePasswd), t(member), pointer(videoWindow), n(port)});
}
int fakeStopMemberVideo(const char* conferenceNo, const char* conferencePasswd,
                        const char* member) {
  return record("stopMemberVideo", {t(conferenceNo), t(conferencePasswd), t(member)});
}
