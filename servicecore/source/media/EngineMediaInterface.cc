#include "servicecore/source/media/EngineMediaInterface.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "platform/foundation/Log.h"
#include "servicecore/source/call/CallActionInterface.h"
#include "system_wrappers/interface/Trace.h"
#include "system_wrappers/interface/TraceCallback.h"
#include "voice_engine/main/source/VoEAudioProcessing.h"
#include "voice_engine/main/source/VoEBase.h"
#include "voice_engine/main/source/VoECodec.h"
#include "voice_engine/main/source/VoEDtmf.h"
#include "voice_engine/main/source/VoEHardware.h"
#include "voice_engine/main/source/VoENetwork.h"
#include "voice_engine/main/source/VoERTP_RTCP.h"
#include "voice_engine/main/source/VoEVolumeControl.h"
#include "voice_engine/main/source/VoiceEngine.h"

namespace {

using tessaromedia::VoEAudioProcessing;
using tessaromedia::VoEBase;
using tessaromedia::VoECodec;
using tessaromedia::VoEDtmf;
using tessaromedia::VoEHardware;
using tessaromedia::VoENetwork;
using tessaromedia::VoERTP_RTCP;
using tessaromedia::VoEVolumeControl;
using tessaromedia::VoiceEngine;

constexpr int kNoEngine = -998;
constexpr int kNoInterface = -99;
constexpr int kBadDtmfChar = -100;
constexpr int kBadStatisticsChannel = -1;
constexpr int kAlreadyCreated = 1;
constexpr int kVideoEngineNotCreated = 1;
constexpr size_t kTraceLineSize = 2048;
constexpr uint32_t kEngineTraceFilter = 31;  // state info, warnings, errors, critical, API calls
constexpr int kDtmfSendMs = 160;
constexpr int kDtmfToneMs = 200;
constexpr int kDtmfAttenuationDb = 10;
constexpr int kNsModeAlways = 6;
constexpr unsigned kMicVolume = 255;

// ---- The media trace ----

struct TraceState {
  std::mutex lock;  // guards every member; a writer holds it while writing the file
  bool on = false;
  std::string path = "./mediaConsole.log";
  FILE* file = nullptr;
  ECMediaTraceCallback callback = nullptr;
};

TraceState& traceState() {
  static TraceState* state = new TraceState;  // outlives the engines' trace threads at exit
  return *state;
}

class ECMediaTraceCallBack final : public tessaromedia::TraceCallback {
 public:
  void Print(tessaromedia::TraceLevel, const char* message, int) override {
    ECMediaTrace("%s\n", message);
  }
};

// The engine trace may deliver a line while the program exits, so the callback is never destroyed.
ECMediaTraceCallBack& engineTraceCallback() {
  static ECMediaTraceCallBack* callback = new ECMediaTraceCallBack;
  return *callback;
}

void writeTraceLine(const char* format, va_list args) {
  TraceState& state = traceState();
  ECMediaTraceCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.on) return;
    callback = state.callback;
  }
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) return;
  char line[kTraceLineSize];
  const int prefix = snprintf(line, sizeof line, "%02d%02d %02d:%02d:%02d ", local.tm_mon + 1,
                              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  vsnprintf(line + prefix, sizeof line - static_cast<size_t>(prefix), format, args);
  platform::Log::info("media", line);
  if (callback) callback(0, line);
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.file) {
    fprintf(state.file, "%s\n", line);
    fflush(state.file);
  }
}

void traceBegin(const char* function) { ECMediaTrace("[ECMEDIA INFO] %s begins...", function); }

// ---- The voice engine ----

std::mutex& voiceLock() {
  static std::mutex lock;
  return lock;
}
VoiceEngine*& voiceEngineLocked() {
  static VoiceEngine* engine = nullptr;
  return engine;
}
// Serialises the engine's creation and deletion, which run outside voiceLock.
std::mutex& lifecycleLock() {
  static std::mutex lock;
  return lock;
}

template <typename Interface>
const char* interfaceName();
template <>
const char* interfaceName<VoEBase>() { return "VoEBase"; }
template <>
const char* interfaceName<VoEAudioProcessing>() { return "VoEAudioProcessing"; }
template <>
const char* interfaceName<VoENetwork>() { return "VoENetwork"; }
template <>
const char* interfaceName<VoERTP_RTCP>() { return "VoERTP_RTCP"; }
template <>
const char* interfaceName<VoEHardware>() { return "VoEHardware"; }
template <>
const char* interfaceName<VoEVolumeControl>() { return "VoEVolumeControl"; }
template <>
const char* interfaceName<VoECodec>() { return "VoECodec"; }
template <>
const char* interfaceName<VoEDtmf>() { return "VoEDtmf"; }

// A sub-interface with the reference it holds on its engine, given back when it goes.
template <typename Interface>
class Held {
 public:
  explicit Held(Interface* interface) : interface_(interface) {}
  ~Held() {
    if (interface_) interface_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Interface* operator->() const { return interface_; }
  Interface& operator*() const { return *interface_; }
  explicit operator bool() const { return interface_ != nullptr; }

 private:
  Interface* interface_;
};

enum class Engine { kNone, kPresent };

// The sub-interface of the current voice engine; `engine` says whether there was one.
template <typename Interface>
Interface* takeVoiceInterface(Engine& engine) {
  std::lock_guard<std::mutex> hold(voiceLock());
  VoiceEngine* voice = voiceEngineLocked();
  engine = voice ? Engine::kPresent : Engine::kNone;
  return voice ? Interface::GetInterface(voice) : nullptr;
}

// The common steps of a voice function after its begin line: -998 without an engine, -99 with
// the interface's line when it cannot be taken, else `operation`'s result.
template <typename Interface, typename Operation>
int onVoice(const char* function, Operation operation) {
  Engine engine = Engine::kNone;
  Held<Interface> interface(takeVoiceInterface<Interface>(engine));
  if (engine == Engine::kNone) return kNoEngine;
  if (!interface) {
    ECMediaTrace("[ECMEDIA WARNNING] failed to get %s, %s", interfaceName<Interface>(), function);
    return kNoInterface;
  }
  return operation(*interface);
}

template <typename Interface, typename Operation>
int voiceFunction(const char* function, Operation operation) {
  traceBegin(function);
  return onVoice<Interface>(function, operation);
}

// ---- Callbacks the engine calls with its own signatures ----

std::mutex& callbackLock() {
  static std::mutex lock;
  return lock;
}
std::map<int, ECMediaDtmfCallback>& dtmfCallbacksLocked() {
  static auto* callbacks = new std::map<int, ECMediaDtmfCallback>;
  return *callbacks;
}
std::map<int, ECMediaPacketTimeoutCallback>& timeoutCallbacksLocked() {
  static auto* callbacks = new std::map<int, ECMediaPacketTimeoutCallback>;
  return *callbacks;
}

template <typename Callback>
Callback callbackOf(std::map<int, Callback>& callbacks, int channel) {
  std::lock_guard<std::mutex> hold(callbackLock());
  auto found = callbacks.find(channel);
  return found == callbacks.end() ? nullptr : found->second;
}

template <typename Callback>
void keepCallback(std::map<int, Callback>& callbacks, int channel, Callback callback) {
  std::lock_guard<std::mutex> hold(callbackLock());
  if (callback) {
    callbacks[channel] = callback;
  } else {
    callbacks.erase(channel);
  }
}

void onDtmf(int channel, char digit) {
  if (ECMediaDtmfCallback callback = callbackOf(dtmfCallbacksLocked(), channel)) {
    callback(channel, digit);
  }
}

void onMediaTimeout(int channel) {
  if (ECMediaPacketTimeoutCallback callback = callbackOf(timeoutCallbacksLocked(), channel)) {
    callback(channel);
  }
}

// The event of a keypad character, -1 for any other.
int dtmfEvent(char dtmf) {
  if (dtmf >= '0' && dtmf <= '9') return dtmf - '0';
  if (dtmf == '*') return 10;
  if (dtmf == '#') return 11;
  return -1;
}

long long secondsSince(int64_t start, int64_t now) { return start == 0 ? 0 : now - start; }

}  // namespace

void ECMediaTrace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeTraceLine(format, args);
  va_end(args);
}

tessaromedia::VoiceEngine* ECMediaVoiceEngineForTest() {
  std::lock_guard<std::mutex> hold(voiceLock());
  return voiceEngineLocked();
}

// ---- Trace ----

int EngineMediaInterface::ECMedia_set_trace(const char* path, ECMediaTraceCallback callback) {
  TraceState& state = traceState();
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.on = true;
    if (callback) state.callback = callback;
    if (path) state.path = path;
    if (!state.file) {
      state.file = fopen(state.path.c_str(), "ab");
      if (!state.file) state.file = fopen(state.path.c_str(), "wb");
    }
  }
  traceBegin(__func__);
  // Outside the trace lock: the engine trace's writer thread calls back into the writer.
  tessaromedia::Trace::CreateTrace();
  tessaromedia::Trace::SetTraceCallback(&engineTraceCallback());
  tessaromedia::Trace::SetLevelFilter(kEngineTraceFilter);
  return 0;
}

int EngineMediaInterface::ECMedia_unset_trace() {
  traceBegin(__func__);
  TraceState& state = traceState();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.file) fclose(state.file);
  state.file = nullptr;
  state.on = false;
  return 0;
}

// ---- Engines ----

int EngineMediaInterface::ECMedia_init_audio() {
  traceBegin(__func__);
  std::lock_guard<std::mutex> lifecycle(lifecycleLock());
  {
    std::lock_guard<std::mutex> hold(voiceLock());
    if (voiceEngineLocked()) {
      ECMediaTrace("media_init_audio Voice engine already create\n");
      return kAlreadyCreated;
    }
  }
  VoiceEngine* engine = VoiceEngine::Create();
  if (!engine) {
    ECMediaTrace("media_init Create Voice engine fail\n");
    return kNoInterface;
  }
  {
    Held<VoEBase> base(VoEBase::GetInterface(engine));
    if (!base) {
      ECMediaTrace("[ECMEDIA WARNNING] failed to get VoEBase, %s", __func__);
      VoiceEngine::Delete(engine);
      return kNoInterface;
    }
    ECMediaTrace("Init Voice Engine...\n");
    if (base->Init() != 0) {
      const int error = base->LastError();
      ECMediaTrace("Init Voice Engine Error, error code is %d\n", error);
      // Deleted, so that the next init tries again instead of finding a dead engine.
      VoiceEngine::Delete(engine);
      return error;
    }
    ECMediaTrace("Init Voice Engine...OK\n");
    Held<VoEVolumeControl> volume(VoEVolumeControl::GetInterface(engine));
    if (volume) volume->SetMicVolume(kMicVolume);
  }
  std::lock_guard<std::mutex> hold(voiceLock());
  voiceEngineLocked() = engine;
  return 0;
}

int EngineMediaInterface::ECMedia_uninit_audio() {
  traceBegin(__func__);
  std::lock_guard<std::mutex> lifecycle(lifecycleLock());
  VoiceEngine* engine = nullptr;
  {
    // Forgotten first: a function from here on finds no engine, one already running holds its
    // own reference until it releases.
    std::lock_guard<std::mutex> hold(voiceLock());
    std::swap(engine, voiceEngineLocked());
  }
  if (!engine) return kNoInterface;
  {
    Held<VoEBase> base(VoEBase::GetInterface(engine));
    if (base) base->Terminate();
  }
  VoiceEngine::Delete(engine);
  return 0;
}

int EngineMediaInterface::ECMedia_init_video() {
  traceBegin(__func__);
  // No video engine can be made in this build.
  ECMediaTrace("media_init Create Video engine fail\n");
  return kVideoEngineNotCreated;
}

int EngineMediaInterface::ECMedia_uninit_video() {
  traceBegin(__func__);
  ECMediaTrace("media_uninit_video called in\n");
  return kNoInterface;
}

// ---- Channels ----

int EngineMediaInterface::ECMedia_audio_create_channel(int& channelid, bool video) {
  ECMediaTrace("[ECMEDIA INFO] %s begins..., type is video %s", __func__,
               video ? "true" : "false");
  if (video) return kNoEngine;
  Engine engine = Engine::kNone;
  Held<VoEBase> base(takeVoiceInterface<VoEBase>(engine));
  if (engine == Engine::kNone) return kNoEngine;
  if (!base) {
    ECMediaTrace("[ECMEDIA WARNNING] failed to get VoEBase, %s", __func__);
    channelid = -1;
    return kNoInterface;
  }
  channelid = base->CreateChannel();
  return 0;
}

int EngineMediaInterface::ECMedia_delete_channel(int& channelid, bool video) {
  ECMediaTrace("[ECMEDIA INFO] %s begins..., type is video %s", __func__,
               video ? "true" : "false");
  if (video) return kNoEngine;
  return onVoice<VoEBase>(__func__, [&](VoEBase& base) {
    const int result = base.DeleteChannel(channelid);
    if (result != 0) {
      ECMediaTrace("[ECMEDIA WARNNING] failed to delete channel:%d, ret:%d", channelid, result);
    } else {
      channelid = -1;
    }
    return result;
  });
}

// ---- Voice ----

int EngineMediaInterface::ECMedia_set_local_receiver(int channelid, int rtpPort, int rtcpPort) {
  return voiceFunction<VoEBase>(__func__, [&](VoEBase& base) {
    return base.SetLocalReceiver(channelid, rtpPort, rtcpPort, nullptr, nullptr);
  });
}

int EngineMediaInterface::ECMedia_audio_set_send_destination(int channelid, int rtpPort,
                                                             const char* ip, int sourcePort,
                                                             int rtcpPort) {
  return voiceFunction<VoEBase>(__func__, [&](VoEBase& base) {
    return base.SetSendDestination(channelid, rtpPort, ip, sourcePort, rtcpPort);
  });
}

int EngineMediaInterface::ECMedia_audio_start_receive(int channelid) {
  return voiceFunction<VoEBase>(__func__, [&](VoEBase& base) {
    base.StartReceive(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_audio_stop_receive(int channelid) {
  return voiceFunction<VoEBase>(__func__, [&](VoEBase& base) {
    base.StopListen(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_audio_start_send(int channelid) {
  return voiceFunction<VoEBase>(__func__, [&](VoEBase& base) {
    base.StartSend(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_audio_stop_send(int channelid) {
  return voiceFunction<VoEBase>(__func__, [&](VoEBase& base) {
    base.StopSend(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_audio_start_playout(int channelid) {
  return voiceFunction<VoEBase>(__func__, [&](VoEBase& base) {
    base.StartPlayout(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_audio_stop_playout(int channelid) {
  return voiceFunction<VoEBase>(__func__, [&](VoEBase& base) {
    base.StopPlayout(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_set_dtmf_cb(int channelid, ECMediaDtmfCallback callback) {
  return voiceFunction<VoEBase>(__func__, [&](VoEBase& base) {
    keepCallback(dtmfCallbacksLocked(), channelid, callback);
    base.SetDtmfCb(channelid, callback ? onDtmf : nullptr);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_set_media_packet_timeout_cb(
    int channelid, ECMediaPacketTimeoutCallback callback) {
  return voiceFunction<VoEBase>(__func__, [&](VoEBase& base) {
    keepCallback(timeoutCallbacksLocked(), channelid, callback);
    base.SetMediaTimeoutCb(channelid, callback ? onMediaTimeout : nullptr);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_set_send_codec_audio(int channelid,
                                                       tessaromedia::CodecInst& codec) {
  return voiceFunction<VoECodec>(
      __func__, [&](VoECodec& codecs) { return codecs.SetSendCodec(channelid, codec); });
}

int EngineMediaInterface::ECMedia_set_receive_playloadType_audio(int channelid,
                                                                 tessaromedia::CodecInst& codec) {
  return voiceFunction<VoECodec>(
      __func__, [&](VoECodec& codecs) { return codecs.SetRecPayloadType(channelid, codec); });
}

int EngineMediaInterface::ECMedia_num_of_supported_codecs_audio() {
  return voiceFunction<VoECodec>(__func__, [](VoECodec& codecs) { return codecs.NumOfCodecs(); });
}

int EngineMediaInterface::ECMedia_get_supported_codecs_audio(tessaromedia::CodecInst codecs[]) {
  return voiceFunction<VoECodec>(__func__, [&](VoECodec& codec) {
    const int count = codec.NumOfCodecs();
    for (int i = 0; i < count; ++i) codec.GetCodec(i, codecs[i]);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_set_VAD_status(int channelid, int mode, bool dtxEnabled) {
  return voiceFunction<VoECodec>(__func__, [&](VoECodec& codec) {
    return codec.SetVADStatus(channelid, false, mode, !dtxEnabled);
  });
}

int EngineMediaInterface::ECMedia_set_AgcStatus(bool enable, int mode) {
  return voiceFunction<VoEAudioProcessing>(__func__, [&](VoEAudioProcessing& processing) {
    return processing.SetAgcStatus(enable, static_cast<tessaromedia::AgcMode>(mode));
  });
}

int EngineMediaInterface::ECMedia_set_EcStatus(bool enable, int mode) {
  return voiceFunction<VoEAudioProcessing>(__func__, [&](VoEAudioProcessing& processing) {
    return processing.SetEcStatus(enable, static_cast<tessaromedia::EcMode>(mode));
  });
}

int EngineMediaInterface::ECMedia_set_NsStatus(bool enable, int) {
  return voiceFunction<VoEAudioProcessing>(__func__, [&](VoEAudioProcessing& processing) {
    return processing.SetNsStatus(enable, static_cast<tessaromedia::NsMode>(kNsModeAlways));
  });
}

int EngineMediaInterface::ECMedia_set_packet_timeout_noti(int channelid, int seconds) {
  return voiceFunction<VoENetwork>(__func__, [&](VoENetwork& network) {
    return network.SetPacketTimeoutNotification(channelid, true, seconds);
  });
}

int EngineMediaInterface::ECMedia_set_NACK_status(int channelid, bool enable) {
  return voiceFunction<VoERTP_RTCP>(
      __func__, [&](VoERTP_RTCP& rtp) { return rtp.SetNACKStatus(channelid, enable); });
}

int EngineMediaInterface::ECMedia_set_RTCP_status(int channelid) {
  return voiceFunction<VoERTP_RTCP>(
      __func__, [&](VoERTP_RTCP& rtp) { return rtp.SetRTCPStatus(channelid, true); });
}

int EngineMediaInterface::ECMedia_set_loudspeaker_status(bool enable) {
  return voiceFunction<VoEHardware>(
      __func__, [&](VoEHardware& hardware) { return hardware.SetLoudspeakerStatus(enable); });
}

int EngineMediaInterface::ECMedia_get_loudpeaker_status(bool& enabled) {
  return voiceFunction<VoEHardware>(
      __func__, [&](VoEHardware& hardware) { return hardware.GetLoudspeakerStatus(enabled); });
}

int EngineMediaInterface::ECMedia_set_mute_status(bool mute) {
  return voiceFunction<VoEVolumeControl>(
      __func__, [&](VoEVolumeControl& volume) { return volume.SetSystemInputMute(mute); });
}

int EngineMediaInterface::ECMedia_get_mute_status(bool& mute) {
  return voiceFunction<VoEVolumeControl>(
      __func__, [&](VoEVolumeControl& volume) { return volume.GetSystemInputMute(mute); });
}

int EngineMediaInterface::ECMedia_send_dtmf(int channelid, char dtmf) {
  traceBegin(__func__);
  Engine engine = Engine::kNone;
  Held<VoEDtmf> dtmfInterface(takeVoiceInterface<VoEDtmf>(engine));
  if (engine == Engine::kNone) return kNoEngine;
  const int event = dtmfEvent(dtmf);
  if (event < 0) {
    ECMediaTrace("[ECMEDIA WARNNING] %s invalid dtmf char %c", __func__, dtmf);
    return kBadDtmfChar;
  }
  if (!dtmfInterface) return kNoInterface;
  dtmfInterface->SendTelephoneEvent(channelid, event, true, kDtmfSendMs, kDtmfAttenuationDb);
  dtmfInterface->PlayDtmfTone(event, kDtmfToneMs, kDtmfAttenuationDb);
  return 0;
}

int EngineMediaInterface::ECMedia_set_network_type(int audioChannelid, int, const char* type) {
  if (!type || std::strcmp(type, "noNetwork") == 0) return kNoInterface;
  const bool wifi = std::strcmp(type, "wifi") == 0;
  Engine engine = Engine::kNone;
  Held<VoEBase> base(takeVoiceInterface<VoEBase>(engine));
  if (base) base->SetNetworkType(audioChannelid, wifi);
  // A video channel has no engine to tell until the video engine exists.
  return 0;
}

int EngineMediaInterface::ECMedia_get_network_statistic(int audioChannelid, int,
                                                        long long* duration,
                                                        long long* txBytesSim,
                                                        long long* rxBytesSim,
                                                        long long* txBytesWifi,
                                                        long long* rxBytesWifi) {
  traceBegin(__func__);
  int64_t start = 0;
  int64_t sentMobile = 0;
  int64_t receivedMobile = 0;
  int64_t sentWifi = 0;
  int64_t receivedWifi = 0;
  const int result = onVoice<VoENetwork>(__func__, [&](VoENetwork& network) {
    if (audioChannelid < 0) return 0;
    return network.getNetworkStatistic(audioChannelid, start, sentMobile, receivedMobile,
                                       sentWifi, receivedWifi);
  });
  if (result != 0) return result;
  // Without a video engine the video figures add 0, as for video channel -1.
  const int64_t now = static_cast<int64_t>(time(nullptr));
  if (duration) *duration = std::max<long long>(secondsSince(start, now), 0);
  if (txBytesSim) *txBytesSim = sentMobile;
  if (rxBytesSim) *rxBytesSim = receivedMobile;
  if (txBytesWifi) *txBytesWifi = sentWifi;
  if (rxBytesWifi) *rxBytesWifi = receivedWifi;
  return 0;
}

int EngineMediaInterface::ECMedia_get_media_statistics(int channelid, bool video,
                                                       serphone::CallStatisticsInfo& statistics) {
  ECMediaTrace("[ECMEDIA INFO] %s begins..., video %s", __func__, video ? "true" : "false");
  if (channelid == -1) {
    ECMediaTrace("[ECMEDIA WARNNING] wrong channenl id, %s", __func__);
    return kBadStatisticsChannel;
  }
  if (video) return kNoEngine;
  return onVoice<VoERTP_RTCP>(__func__, [&](VoERTP_RTCP& rtp) {
    tessaromedia::CallStatistics read;
    const int result = rtp.GetRTPStatistics(channelid, read);
    if (result != 0) return result;
    statistics.rlFractionLost = read.fractionLost;
    statistics.rlCumulativeLost = read.cumulativeLost;
    statistics.rlExtendedMax = read.extendedMax;
    statistics.rlJitterSamples = read.jitterSamples;
    statistics.rlRttMs = read.rttMs;
    statistics.rlBytesSent = read.bytesSent;
    statistics.rlPacketsSent = read.packetsSent;
    statistics.rlBytesReceived = read.bytesReceived;
    statistics.rlPacketsReceived = read.packetsReceived;
    return 0;
  });
}

// ---- Video: no video engine exists, so every function finds none ----

namespace {

int noVideoEngine(const char* function) {
  traceBegin(function);
  return kNoEngine;
}

}  // namespace

int EngineMediaInterface::ECMedia_video_set_local_receiver(int, int, int) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_video_set_send_destination(int, const char*, int, int) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_video_start_receive(int) { return noVideoEngine(__func__); }
int EngineMediaInterface::ECMedia_video_stop_receive(int) { return noVideoEngine(__func__); }
int EngineMediaInterface::ECMedia_video_start_send(int) { return noVideoEngine(__func__); }
int EngineMediaInterface::ECMedia_video_stop_send(int) { return noVideoEngine(__func__); }
int EngineMediaInterface::ECMedia_num_of_supported_codecs_video() {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_get_supported_codecs_video(tessaromedia::VideoCodec[]) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_set_send_codec_video(int, tessaromedia::VideoCodec&) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_get_send_codec_video(int, tessaromedia::VideoCodec&) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_set_receive_codec_video(int, tessaromedia::VideoCodec&) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_get_receive_codec_video(int, tessaromedia::VideoCodec&) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_num_of_capture_devices() {
  return noVideoEngine("ECMdeia_num_of_capture_devices");
}
int EngineMediaInterface::ECMedia_get_capture_device(int, char*, int, char*, int) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_num_of_capabilities(const char*, int) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_get_capture_capability(const char*, int, int,
                                                         tessaromedia::CaptureCapability&) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_allocate_capture_device(const char*, int, int&) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_connect_capture_device(int, int) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_getOrientation(const char*, int&) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_set_rotate_captured_frames(int, int) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_set_local_video_window(int, void*) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_start_capture(int, tessaromedia::CaptureCapability) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_stop_capture(int) { return noVideoEngine(__func__); }
int EngineMediaInterface::ECMedia_add_render(int, void*, ECMediaFrameSizeCallback) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_stop_render(int channelid, int deviceid) {
  ECMediaTrace("[ECMEDIA INFO] %s begins...channelid=%d,deviceid=%d", __func__, channelid,
               deviceid);
  return kNoEngine;
}
int EngineMediaInterface::ECMedia_set_NACK_status_video(int, bool) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_set_RTCP_status_video(int, int) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_set_video_conf_cb(int, ECMediaVideoConferenceCallback) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_sendUDPPacket(int, const void*, int, int&, bool, uint16_t,
                                                const char*) {
  return noVideoEngine(__func__);
}
int EngineMediaInterface::ECMedia_setVideoConferenceFlag(int, const char*, const char*,
                                                         const char*, const char*, int,
                                                         const char*) {
  return noVideoEngine(__func__);
}
