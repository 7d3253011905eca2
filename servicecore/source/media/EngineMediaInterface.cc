/*
 * Puts a flat, mostly int-returning interface over one process-wide voice engine and one
 * process-wide video engine. A typical call logs a begin line, takes a counted reference to one
 * engine sub-interface under the engine lock, runs a single operation on it and gives the
 * reference back. Initialising creates an engine and publishes its pointer; uninitialising
 * withdraws the pointer first and deletes the engine afterwards, so later calls find nothing to
 * use. Audio has to be initialised before video if the video engine is to be given the voice
 * engine. The trace has its own state and lock and works without either engine.
 */
#include "servicecore/source/media/EngineMediaInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>

#include "platform/foundation/Log.h"
#include "servicecore/source/call/CallActionInterface.h"
#include "system_wrappers/interface/Trace.h"
#include "system_wrappers/interface/TraceCallback.h"
#include "video_engine/source/ViEBase.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViERTP_RTCP.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/source/VideoEngine.h"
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

using tessaromedia::VideoEngine;
using tessaromedia::ViEBase;
using tessaromedia::ViECapture;
using tessaromedia::ViECodec;
using tessaromedia::ViENetwork;
using tessaromedia::ViERender;
using tessaromedia::ViERTP_RTCP;
using tessaromedia::VoEAudioProcessing;
using tessaromedia::VoEBase;
using tessaromedia::VoECodec;
using tessaromedia::VoEDtmf;
using tessaromedia::VoEHardware;
using tessaromedia::VoENetwork;
using tessaromedia::VoERTP_RTCP;
using tessaromedia::VoEVolumeControl;
using tessaromedia::VoiceEngine;

// Answer of ECMedia_init_audio when a voice engine exists already; that engine is left running as
// it is.
constexpr int kAlreadyCreated = 1;
// Covers the time prefix and the terminating zero as well as the text. The prefix takes 14
// characters, so at most 2033 characters of a message survive and the rest is cut off.
constexpr size_t kTraceLineSize = 2048;
constexpr uint32_t kEngineTraceFilter = 31;  // state info, warnings, errors, critical, API calls
// Length of the event sent to the far end. The tone played locally has its own length below, so
// changing one does not change the other.
constexpr int kDtmfSendMs = 160;
constexpr int kDtmfToneMs = 200;
constexpr int kDtmfAttenuationDb = 10;
constexpr int kMaxRtpPayloadType = 127;
// Passed to the engine whatever mode the caller of ECMedia_set_NsStatus asks for.
constexpr int kNsModeAlways = 6;
constexpr unsigned kMicVolume = 255;
constexpr unsigned kRenderZOrder = 2;

// ---- The media trace ----

struct TraceState {
  std::mutex lock;  // guards every member; a writer holds it while writing the file
  bool on = false;
  // Used until ECMedia_set_trace gets a path, and relative to the working directory. The last path
  // given is kept when tracing stops, so a later start without a path opens the same file again.
  std::string path = "./mediaConsole.log";
  FILE* file = nullptr;
  // Optional. ECMedia_unset_trace leaves it in place, and a null passed to ECMedia_set_trace keeps
  // the previous one.
  ECMediaTraceCallback callback = nullptr;
};

TraceState& traceState() {
  static TraceState* state = new TraceState;  // outlives the engines' trace threads at exit
  return *state;
}

// Feeds the engines' own trace lines into the same log, callback and file as the lines written
// here. The level and length arguments are ignored, so the message has to end with a zero.
class ECMediaTraceCallBack final : public tessaromedia::TraceCallback {
 public:
  void Print(tessaromedia::TraceLevel, const char* message, int) override {
    // The message goes in as an argument, not as the format, so a percent sign inside an engine
    // line is printed instead of being read as a conversion.
    ECMediaTrace("%s\n", message);
  }
};

// The engine trace may deliver a line while the program exits, so the callback is never destroyed.
ECMediaTraceCallBack& engineTraceCallback() {
  static ECMediaTraceCallBack* callback = new ECMediaTraceCallBack;
  return *callback;
}

// Takes the trace lock twice instead of holding it throughout. The first time checks the switch
// and copies the callback, the second writes the file. Formatting, the platform log and the
// callback run unlocked between them, so a callback may itself trace or call ECMedia_set_trace
// without blocking on a mutex its own thread holds.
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
  // The reentrant form is needed because several threads can trace at the same time, and plain
  // localtime shares one static result.
  if (localtime_r(&now, &local) == nullptr) return;
  char line[kTraceLineSize];
  // Months count from 0 in tm, hence the +1. A line written on 5 March at 14:07:09 starts with
  // "0305 14:07:09 ", and prefix becomes 14, the offset at which the message is placed.
  const int prefix = snprintf(line, sizeof line, "%02d%02d %02d:%02d:%02d ", local.tm_mon + 1,
                              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  vsnprintf(line + prefix, sizeof line - static_cast<size_t>(prefix), format, args);
  platform::Log::info("media", line);
  // The first argument is 0 for every line, whatever its level. The text lives on this stack
  // frame, so a callback that wants to keep it has to copy it.
  if (callback) callback(0, line);
  std::lock_guard<std::mutex> hold(state.lock);
  // Tested again because ECMedia_unset_trace may have closed the file since the first lock was
  // released.
  if (state.file) {
    fprintf(state.file, "%s\n", line);
    // Flushed after each line so that the lines leading up to a crash of the process are not lost
    // in the stdio buffer.
    fflush(state.file);
  }
}

// The name is a parameter because __func__ used in here would print traceBegin for every caller.
void traceBegin(const char* function) { ECMediaTrace("[ECMEDIA INFO] %s begins...", function); }

// ---- The engines ----

// Guards both engine pointers and the video engine parts.
std::mutex& engineLock() {
  static std::mutex lock;
  return lock;
}
// Returns a reference to the pointer so that callers can assign or swap it. The caller must hold
// engineLock for as long as it uses that reference. Null means there is no engine.
VoiceEngine*& voiceEngineLocked() {
  static VoiceEngine* engine = nullptr;
  return engine;
}
VideoEngine*& videoEngineLocked() {
  static VideoEngine* engine = nullptr;
  return engine;
}
// Filled by position, so the order here has to match the order of the fields in
// ECMediaVideoEngineParts. Creation, deletion and the sub-interface getters of the video engine go
// through this table, which lets a test put another one in its place.
const ECMediaVideoEngineParts kRealVideoEngineParts = {
    &VideoEngine::Create,         &VideoEngine::Delete,        &ViEBase::GetInterface,
    &ViECodec::GetInterface,      &ViENetwork::GetInterface,   &ViECapture::GetInterface,
    &ViERender::GetInterface,     &ViERTP_RTCP::GetInterface,
};
const ECMediaVideoEngineParts*& videoPartsLocked() {
  static const ECMediaVideoEngineParts* parts = &kRealVideoEngineParts;
  return parts;
}
// Serialises the engines' creation and deletion, which run outside engineLock.
std::mutex& lifecycleLock() {
  // Wherever both are held, this one is taken before engineLock. Taking them the other way round
  // could deadlock against an init or uninit on another thread.
  static std::mutex lock;
  return lock;
}

// Maps a sub-interface type to the name shown in trace lines and, for the video ones, to its
// getter in the parts table. The general template has no body, so using an interface with onEngine
// requires a specialisation here.
template <typename Interface>
struct Part;
template <>
struct Part<VoEBase> {
  static constexpr const char* kName = "VoEBase";
};
template <>
struct Part<VoEAudioProcessing> {
  static constexpr const char* kName = "VoEAudioProcessing";
};
template <>
struct Part<VoENetwork> {
  static constexpr const char* kName = "VoENetwork";
};
template <>
struct Part<VoERTP_RTCP> {
  static constexpr const char* kName = "VoERTP_RTCP";
};
template <>
struct Part<VoEHardware> {
  static constexpr const char* kName = "VoEHardware";
};
template <>
struct Part<VoEVolumeControl> {
  static constexpr const char* kName = "VoEVolumeControl";
};
template <>
struct Part<VoECodec> {
  static constexpr const char* kName = "VoECodec";
};
template <>
struct Part<VoEDtmf> {
  static constexpr const char* kName = "VoEDtmf";
};
template <>
struct Part<ViEBase> {
  static constexpr const char* kName = "ViEBase";
  // A pointer to the table's field, not to a function. It is applied to whichever table is current
  // at the time of the call, so a substituted table takes effect at once.
  static constexpr auto kGetter = &ECMediaVideoEngineParts::base;
};
template <>
struct Part<ViECodec> {
  static constexpr const char* kName = "ViECodec";
  static constexpr auto kGetter = &ECMediaVideoEngineParts::codec;
};
template <>
struct Part<ViENetwork> {
  static constexpr const char* kName = "ViENetwork";
  static constexpr auto kGetter = &ECMediaVideoEngineParts::network;
};
template <>
struct Part<ViECapture> {
  static constexpr const char* kName = "ViECapture";
  static constexpr auto kGetter = &ECMediaVideoEngineParts::capture;
};
template <>
struct Part<ViERender> {
  static constexpr const char* kName = "ViERender";
  static constexpr auto kGetter = &ECMediaVideoEngineParts::render;
};
template <>
struct Part<ViERTP_RTCP> {
  static constexpr const char* kName = "ViERTP_RTCP";
  static constexpr auto kGetter = &ECMediaVideoEngineParts::rtpRtcp;
};

// The presence of kGetter is the only thing that marks an interface as a video one. It selects the
// engine pointer, the way the interface is fetched and whether Held takes the voice lock, so a
// voice specialisation must not gain a member of that name.
template <typename Interface>
constexpr bool kVideoPart = requires { Part<Interface>::kGetter; };

// Held by every voice engine call through the interface, and exclusively by the engine's
// termination: the reference a call holds keeps the engine object, not the audio device and
// modules that Terminate releases.
std::shared_mutex& voiceCallsLock() {
  static std::shared_mutex lock;
  return lock;
}

// A sub-interface with the reference it holds on its engine, given back when it goes; a voice
// engine's also holds off its termination meanwhile.
template <typename Interface>
class Held {
 public:
  // Takes over a reference that has already been counted and adds none. Null is accepted and makes
  // an empty holder that neither locks nor releases.
  explicit Held(Interface* interface) : interface_(interface) {
    if constexpr (!kVideoPart<Interface>) {
      if (interface_) calls_ = std::shared_lock<std::shared_mutex>(voiceCallsLock());
    }
  }
  // The body runs before the members are destroyed, so the reference goes back while calls_ still
  // holds the shared lock.
  ~Held() {
    if (interface_) interface_->Release();
  }
  // A copy would release the same reference a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // Neither this nor the operator below checks for null, so test the holder with its bool
  // conversion first.
  Interface* operator->() const { return interface_; }
  Interface& operator*() const { return *interface_; }
  explicit operator bool() const { return interface_ != nullptr; }

 private:
  Interface* interface_;
  // Owns no lock for a video interface or an empty holder.
  std::shared_lock<std::shared_mutex> calls_;
};

// Keeps two cases apart that both yield a null interface: no engine at all, and an engine that
// does not offer the interface. They lead to different result codes.
enum class Engine { kNone, kPresent };

// The sub-interface of the current engine of its kind, its reference taken under the engine
// lock; `engine` says whether there was one.
template <typename Interface>
Interface* takeInterface(Engine& engine) {
  // The lock covers both reading the pointer and taking the reference. Uninit swaps the pointer
  // out under the same lock, so the engine cannot be withdrawn and deleted between the two steps.
  std::lock_guard<std::mutex> hold(engineLock());
  if constexpr (kVideoPart<Interface>) {
    VideoEngine* video = videoEngineLocked();
    const ECMediaVideoEngineParts* parts = videoPartsLocked();
    engine = video ? Engine::kPresent : Engine::kNone;
    const auto getter = parts->*Part<Interface>::kGetter;
    // A table put in by a test may leave a getter null. The engine then still counts as present,
    // and the caller sees a missing interface.
    return video && getter ? getter(video) : nullptr;
  } else {
    VoiceEngine* voice = voiceEngineLocked();
    engine = voice ? Engine::kPresent : Engine::kNone;
    return voice ? Interface::GetInterface(voice) : nullptr;
  }
}

// Says whether a missing sub-interface is worth a warning line. A missing engine never gets one
// from onEngine.
enum class FailureLine { kWritten, kNone };

// Gives the 0 a name at the calls where a missing interface is meant to look like success to the
// caller.
constexpr int kMissingPartAnswersZero = 0;

// The common steps after a function's begin line: -998 without its engine, `missingPart` (with
// the interface's line unless `line` says none) when the interface cannot be taken, else
// `operation`'s result.
template <typename Interface, typename Operation>
int onEngine(const char* function, Operation operation, FailureLine line = FailureLine::kWritten,
             int missingPart = ECMediaInterface::kNoInterface) {
  Engine engine = Engine::kNone;
  // The holder lives until the function returns, so the reference covers the whole operation,
  // including whatever its lambda does with several engine calls.
  Held<Interface> interface(takeInterface<Interface>(engine));
  // Has to be tested before the interface, which is null in this case too and would otherwise be
  // reported as a missing part.
  if (engine == Engine::kNone) return ECMediaInterface::kNoEngine;
  if (!interface) {
    if (line == FailureLine::kWritten) {
      ECMediaTrace("[ECMEDIA WARNNING] failed to get %s, %s", Part<Interface>::kName, function);
    }
    return missingPart;
  }
  // The value is passed on unchanged, so for some functions it is a count and for others a status.
  return operation(*interface);
}

// The usual entry point: a begin line, then onEngine with its defaults. The name comes from the
// caller because __func__ inside this template or inside the operation's lambda would name those
// instead. Functions with their own begin line or special answers call onEngine directly.
template <typename Interface, typename Operation>
int engineFunction(const char* function, Operation operation) {
  traceBegin(function);
  return onEngine<Interface>(function, operation);
}

// ---- Callbacks the engine calls with its own signatures ----

std::mutex& callbackLock() {
  // One lock for both callback maps. It is held only for a lookup or a change, not while a
  // client's callback runs.
  static std::mutex lock;
  return lock;
}
// Despite its name, this is called without the lock. Only the map's contents need callbackLock,
// and callbackOf and keepCallback take it for that. The map is never destroyed, so an engine
// thread that reports during program exit still finds it.
std::map<int, ECMediaDtmfCallback>& dtmfCallbacksLocked() {
  static auto* callbacks = new std::map<int, ECMediaDtmfCallback>;
  return *callbacks;
}
std::map<int, ECMediaPacketTimeoutCallback>& timeoutCallbacksLocked() {
  static auto* callbacks = new std::map<int, ECMediaPacketTimeoutCallback>;
  return *callbacks;
}

// Returns a copy of the pointer and drops the lock before anything is called, so a callback may
// register or remove callbacks itself. The price is that a callback looked up just before its
// removal can still run once afterwards.
template <typename Callback>
Callback callbackOf(std::map<int, Callback>& callbacks, int channel) {
  std::lock_guard<std::mutex> hold(callbackLock());
  auto found = callbacks.find(channel);
  return found == callbacks.end() ? nullptr : found->second;
}

// Keeps at most one callback for each channel: a new one replaces the old, and null removes the
// entry.
template <typename Callback>
void keepCallback(std::map<int, Callback>& callbacks, int channel, Callback callback) {
  std::lock_guard<std::mutex> hold(callbackLock());
  if (callback) {
    callbacks[channel] = callback;
  } else {
    callbacks.erase(channel);
  }
}

// The one function handed to the engine for all channels. It uses the channel number to find the
// client's callback, and a digit on a channel without an entry is dropped.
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
  // Digits are contiguous in the character set, so '7' gives 7. With '*' as 10 and '#' as 11 these
  // are the numbers telephone events use. The letters A to D are not accepted and give -1.
  if (dtmf >= '0' && dtmf <= '9') return dtmf - '0';
  if (dtmf == '*') return 10;
  if (dtmf == '#') return 11;
  return -1;
}

// A start of 0 means no packet has been seen yet. Without that test an idle channel would report
// the whole time since the epoch as its duration. With start 1000 and now 1060 the answer is 60.
long long secondsSince(int64_t start, int64_t now) { return start == 0 ? 0 : now - start; }

}  // namespace

void ECMediaTrace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeTraceLine(format, args);
  va_end(args);
}

// Hands out the bare pointer without taking a reference, so it is usable only until the voice
// engine is uninitialised.
tessaromedia::VoiceEngine* ECMediaVoiceEngineForTest() {
  std::lock_guard<std::mutex> hold(engineLock());
  return voiceEngineLocked();
}

tessaromedia::VideoEngine* ECMediaVideoEngineForTest() {
  std::lock_guard<std::mutex> hold(engineLock());
  return videoEngineLocked();
}

// ---- Trace ----

int EngineMediaInterface::ECMedia_set_trace(const char* path, ECMediaTraceCallback callback) {
  TraceState& state = traceState();
  {
    std::lock_guard<std::mutex> hold(state.lock);
    // Switched on even if the file cannot be opened below; lines then still reach the platform log
    // and the callback.
    state.on = true;
    if (callback) state.callback = callback;
    // If a file is already open, writing goes on there. The new path is used the next time a file
    // is opened, after ECMedia_unset_trace.
    if (path) state.path = path;
    if (!state.file) {
      // Append mode comes first so that the lines of earlier runs are kept. Truncating write mode
      // is tried only when appending fails.
      state.file = fopen(state.path.c_str(), "ab");
      if (!state.file) state.file = fopen(state.path.c_str(), "wb");
    }
  }
  // Comes after the block because writing a line takes the trace lock, which is not recursive.
  traceBegin(__func__);
  // Outside the trace lock: the engine trace's writer thread calls back into the writer.
  tessaromedia::Trace::CreateTrace();
  tessaromedia::Trace::SetTraceCallback(&engineTraceCallback());
  tessaromedia::Trace::SetLevelFilter(kEngineTraceFilter);
  return 0;
}

int EngineMediaInterface::ECMedia_unset_trace() {
  // Written before the lock is taken and before tracing is switched off, otherwise the line would
  // deadlock or be dropped.
  traceBegin(__func__);
  TraceState& state = traceState();
  std::lock_guard<std::mutex> hold(state.lock);
  // Closing under the lock means no writer can be in the middle of a line on this file. The
  // engines' trace callback stays installed, and its lines now end at the switch test in
  // writeTraceLine.
  if (state.file) fclose(state.file);
  state.file = nullptr;
  state.on = false;
  return 0;
}

// ---- Engines ----

int EngineMediaInterface::ECMedia_init_audio() {
  traceBegin(__func__);
  // Held to the end, so two threads initialising at once cannot both pass the check below and
  // create an engine each. The engine lock is held only briefly, which keeps other calls from
  // waiting while the engine starts.
  std::lock_guard<std::mutex> lifecycle(lifecycleLock());
  {
    std::lock_guard<std::mutex> hold(engineLock());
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
      // Read into a local before the engine is deleted, because the value is still needed for the
      // return.
      const int error = base->LastError();
      ECMediaTrace("Init Voice Engine Error, error code is %d\n", error);
      // Deleted, so that the next init tries again instead of finding a dead engine.
      VoiceEngine::Delete(engine);
      return error;
    }
    ECMediaTrace("Init Voice Engine...OK\n");
    Held<VoEVolumeControl> volume(VoEVolumeControl::GetInterface(engine));
    // The volume is optional: neither a missing interface nor a refused setting makes the
    // initialisation fail.
    if (volume) volume->SetMicVolume(kMicVolume);
  }
  std::lock_guard<std::mutex> hold(engineLock());
  // Published only after Init has succeeded. Until then other functions answer kNoEngine instead
  // of reaching a half-started engine.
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
    std::lock_guard<std::mutex> hold(engineLock());
    std::swap(engine, voiceEngineLocked());
  }
  // Uninitialising without an engine answers kNoInterface, not the kNoEngine that onEngine gives.
  if (!engine) return kNoInterface;
  {
    // Calls that found the engine before it was forgotten end first.
    std::unique_lock<std::shared_mutex> calls(voiceCallsLock());
    // A plain pointer on purpose. Held would ask for the shared side of voiceCallsLock, which this
    // thread already owns exclusively, and would block. The reference is therefore released by
    // hand.
    if (VoEBase* base = VoEBase::GetInterface(engine)) {
      base->Terminate();
      base->Release();
    }
  }
  VoiceEngine::Delete(engine);
  return 0;
}

namespace {

// Deletes a video engine no longer reachable through the interface. A function that took one of
// its parts before it was forgotten still holds it for the length of one engine call, and the
// engine refuses deletion until then.
void destroyVideoEngine(const ECMediaVideoEngineParts& parts, VideoEngine* engine) {
  // Tries again every millisecond with no limit, so the calling thread must have given back its
  // own references before it comes here. A null engine returns at once, which is the case on a
  // first initialisation.
  while (engine && !parts.destroy(engine)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

int EngineMediaInterface::ECMedia_init_video() {
  traceBegin(__func__);
  std::lock_guard<std::mutex> lifecycle(lifecycleLock());
  const ECMediaVideoEngineParts* parts = nullptr;
  {
    std::lock_guard<std::mutex> hold(engineLock());
    // Copied once so that creating the engine and fetching its base interface use the same table,
    // even if another one is set meanwhile.
    parts = videoPartsLocked();
  }
  VideoEngine* engine = parts ? parts->create() : nullptr;
  if (!engine) {
    ECMediaTrace("media_init Create Video engine fail\n");
    return kVideoEngineNotCreated;
  }
  // Starts as the new engine and holds the old one after the swap, or null if there was none.
  // Unlike audio, a second video initialisation replaces the engine instead of refusing.
  VideoEngine* replaced = engine;
  VoiceEngine* voice = nullptr;
  {
    std::lock_guard<std::mutex> hold(engineLock());
    // The new engine becomes visible before its Init has run. If Init fails below it stays
    // published: the next ECMedia_init_video replaces it, and ECMedia_uninit_video deletes it.
    std::swap(replaced, videoEngineLocked());
    voice = voiceEngineLocked();
  }
  // The engine replaced goes with its threads instead of living on unreachable.
  destroyVideoEngine(*parts, replaced);

  Held<ViEBase> base(parts->base(engine));
  if (!base) {
    ECMediaTrace("[ECMEDIA WARNNING] failed to get ViEBase, %s", __func__);
    return kNoInterface;
  }
  ECMediaTrace("Init Video Engine...\n");
  if (base->Init() != 0) {
    const int error = base->LastError();
    ECMediaTrace("Init Video Engine error, error code is %d\n", error);
    return error;
  }
  ECMediaTrace("Init Video Engine...OK\n");
  // Uses the voice engine seen at the time of the swap, which is null if audio was not initialised
  // first. Initialising audio later does not come back here, so video would have to be initialised
  // again.
  base->SetVoiceEngine(voice);
  return 0;
}

int EngineMediaInterface::ECMedia_uninit_video() {
  traceBegin(__func__);
  ECMediaTrace("media_uninit_video called in\n");
  std::lock_guard<std::mutex> lifecycle(lifecycleLock());
  VideoEngine* engine = nullptr;
  const ECMediaVideoEngineParts* parts = nullptr;
  {
    std::lock_guard<std::mutex> hold(engineLock());
    // Withdrawn before deletion, so no new call can take a reference and prolong the wait in
    // destroyVideoEngine.
    std::swap(engine, videoEngineLocked());
    parts = videoPartsLocked();
  }
  if (!engine) return kNoInterface;
  { Held<ViEBase> base(parts->base(engine)); }
  destroyVideoEngine(*parts, engine);
  ECMediaTrace("media_uninit_video called out\n");
  return 0;
}

// ---- Channels ----

namespace {

// Does not go through onEngine because a missing interface must also set channelid to -1. Without
// an engine channelid keeps its old value.
template <typename Base>
int createChannel(const char* function, int& channelid) {
  Engine engine = Engine::kNone;
  Held<Base> base(takeInterface<Base>(engine));
  if (engine == Engine::kNone) return ECMediaInterface::kNoEngine;
  if (!base) {
    ECMediaTrace("[ECMEDIA WARNNING] failed to get %s, %s", Part<Base>::kName, function);
    channelid = -1;
    return ECMediaInterface::kNoInterface;
  }
  if constexpr (kVideoPart<Base>) {
    base->CreateChannel(channelid);  // 0 whatever the engine gave
  } else {
    // The voice engine returns the id where the video engine fills it in by reference. The
    // function answers 0 in both cases, so the caller has to judge success by channelid.
    channelid = base->CreateChannel();
  }
  return 0;
}

// Resets the caller's id to -1 only when the engine agrees. After a refusal the id is kept, so
// that the deletion can be tried again.
template <typename Base>
int deleteChannel(const char* function, int& channelid) {
  return onEngine<Base>(function, [&](Base& base) {
    const int result = base.DeleteChannel(channelid);
    if (result != 0) {
      ECMediaTrace("[ECMEDIA WARNNING] failed to delete channel:%d, ret:%d", channelid, result);
    } else {
      channelid = -1;
    }
    return result;
  });
}

}  // namespace

int EngineMediaInterface::ECMedia_audio_create_channel(int& channelid, bool video) {
  ECMediaTrace("[ECMEDIA INFO] %s begins..., type is video %s", __func__,
               video ? "true" : "false");
  return video ? createChannel<ViEBase>(__func__, channelid)
               : createChannel<VoEBase>(__func__, channelid);
}

int EngineMediaInterface::ECMedia_delete_channel(int& channelid, bool video) {
  ECMediaTrace("[ECMEDIA INFO] %s begins..., type is video %s", __func__,
               video ? "true" : "false");
  return video ? deleteChannel<ViEBase>(__func__, channelid)
               : deleteChannel<VoEBase>(__func__, channelid);
}

// ---- Voice ----

int EngineMediaInterface::ECMedia_set_local_receiver(int channelid, int rtpPort, int rtcpPort) {
  return engineFunction<VoEBase>(__func__, [&](VoEBase& base) {
    return base.SetLocalReceiver(channelid, rtpPort, rtcpPort, nullptr, nullptr);
  });
}

int EngineMediaInterface::ECMedia_audio_set_send_destination(int channelid, int rtpPort,
                                                             const char* ip, int sourcePort,
                                                             int rtcpPort) {
  return engineFunction<VoEBase>(__func__, [&](VoEBase& base) {
    return base.SetSendDestination(channelid, rtpPort, ip, sourcePort, rtcpPort);
  });
}

int EngineMediaInterface::ECMedia_audio_start_receive(int channelid) {
  return engineFunction<VoEBase>(__func__, [&](VoEBase& base) {
    // The engine's result is dropped here and in the other voice start and stop functions: 0 means
    // that the call was made, not that it worked. The video counterparts return the engine's own
    // result.
    base.StartReceive(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_audio_stop_receive(int channelid) {
  return engineFunction<VoEBase>(__func__, [&](VoEBase& base) {
    base.StopListen(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_audio_start_send(int channelid) {
  return engineFunction<VoEBase>(__func__, [&](VoEBase& base) {
    base.StartSend(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_audio_stop_send(int channelid) {
  return engineFunction<VoEBase>(__func__, [&](VoEBase& base) {
    base.StopSend(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_audio_start_playout(int channelid) {
  return engineFunction<VoEBase>(__func__, [&](VoEBase& base) {
    base.StartPlayout(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_audio_stop_playout(int channelid) {
  return engineFunction<VoEBase>(__func__, [&](VoEBase& base) {
    base.StopPlayout(channelid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_set_dtmf_cb(int channelid, ECMediaDtmfCallback callback) {
  return engineFunction<VoEBase>(__func__, [&](VoEBase& base) {
    // Stored before the engine gets its hook, so onDtmf finds it from the first digit on. On
    // removal the entry goes first, and a digit still arriving is dropped. Without an engine this
    // does not run and nothing is stored.
    keepCallback(dtmfCallbacksLocked(), channelid, callback);
    base.SetDtmfCb(channelid, callback ? onDtmf : nullptr);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_set_media_packet_timeout_cb(
    int channelid, ECMediaPacketTimeoutCallback callback) {
  return engineFunction<VoEBase>(__func__, [&](VoEBase& base) {
    // Same order as for the digit callback: the entry must be there before the engine can report a
    // timeout.
    keepCallback(timeoutCallbacksLocked(), channelid, callback);
    base.SetMediaTimeoutCb(channelid, callback ? onMediaTimeout : nullptr);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_set_send_codec_audio(int channelid,
                                                       tessaromedia::CodecInst& codec) {
  return engineFunction<VoECodec>(
      __func__, [&](VoECodec& codecs) { return codecs.SetSendCodec(channelid, codec); });
}

int EngineMediaInterface::ECMedia_set_receive_playloadType_audio(int channelid,
                                                                 tessaromedia::CodecInst& codec) {
  return engineFunction<VoECodec>(
      __func__, [&](VoECodec& codecs) { return codecs.SetRecPayloadType(channelid, codec); });
}

int EngineMediaInterface::ECMedia_num_of_supported_codecs_audio() {
  return engineFunction<VoECodec>(__func__, [](VoECodec& codecs) { return codecs.NumOfCodecs(); });
}

int EngineMediaInterface::ECMedia_get_supported_codecs_audio(tessaromedia::CodecInst codecs[]) {
  return engineFunction<VoECodec>(__func__, [&](VoECodec& codec) {
    const int count = codec.NumOfCodecs();
    // Writes one entry for each codec with no bound of its own. The array must have room for as
    // many as ECMedia_num_of_supported_codecs_audio reports.
    for (int i = 0; i < count; ++i) codec.GetCodec(i, codecs[i]);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_set_VAD_status(int channelid, int mode, bool dtxEnabled) {
  return engineFunction<VoECodec>(__func__, [&](VoECodec& codec) {
    // The engine's last argument disables DTX, so the caller's flag is turned round: dtxEnabled
    // true passes false. The activity detection flag itself is fixed at false.
    return codec.SetVADStatus(channelid, false, mode, !dtxEnabled);
  });
}

int EngineMediaInterface::ECMedia_set_AgcStatus(bool enable, int mode) {
  return engineFunction<VoEAudioProcessing>(__func__, [&](VoEAudioProcessing& processing) {
    // The number is cast without a range check, so callers have to pass a value of AgcMode. The
    // same holds for EcMode in the next function.
    return processing.SetAgcStatus(enable, static_cast<tessaromedia::AgcMode>(mode));
  });
}

int EngineMediaInterface::ECMedia_set_EcStatus(bool enable, int mode) {
  return engineFunction<VoEAudioProcessing>(__func__, [&](VoEAudioProcessing& processing) {
    return processing.SetEcStatus(enable, static_cast<tessaromedia::EcMode>(mode));
  });
}

int EngineMediaInterface::ECMedia_set_NsStatus(bool enable, int) {
  return engineFunction<VoEAudioProcessing>(__func__, [&](VoEAudioProcessing& processing) {
    // The caller's mode is left unnamed in the signature and is not used; only the enable flag has
    // an effect.
    return processing.SetNsStatus(enable, static_cast<tessaromedia::NsMode>(kNsModeAlways));
  });
}

int EngineMediaInterface::ECMedia_set_packet_timeout_noti(int channelid, int seconds) {
  return engineFunction<VoENetwork>(__func__, [&](VoENetwork& network) {
    // The notification is always switched on here; the caller chooses only the interval.
    return network.SetPacketTimeoutNotification(channelid, true, seconds);
  });
}

int EngineMediaInterface::ECMedia_set_NACK_status(int channelid, bool enable) {
  return engineFunction<VoERTP_RTCP>(
      __func__, [&](VoERTP_RTCP& rtp) { return rtp.SetNACKStatus(channelid, enable); });
}

int EngineMediaInterface::ECMedia_set_RTCP_status(int channelid) {
  return engineFunction<VoERTP_RTCP>(
      __func__, [&](VoERTP_RTCP& rtp) { return rtp.SetRTCPStatus(channelid, true); });
}

int EngineMediaInterface::ECMedia_set_loudspeaker_status(bool enable) {
  return engineFunction<VoEHardware>(
      __func__, [&](VoEHardware& hardware) { return hardware.SetLoudspeakerStatus(enable); });
}

int EngineMediaInterface::ECMedia_get_loudpeaker_status(bool& enabled) {
  return engineFunction<VoEHardware>(
      __func__, [&](VoEHardware& hardware) { return hardware.GetLoudspeakerStatus(enabled); });
}

int EngineMediaInterface::ECMedia_set_mute_status(bool mute) {
  // Takes no channel: the mute applies to the system's input as a whole.
  return engineFunction<VoEVolumeControl>(
      __func__, [&](VoEVolumeControl& volume) { return volume.SetSystemInputMute(mute); });
}

int EngineMediaInterface::ECMedia_get_mute_status(bool& mute) {
  return engineFunction<VoEVolumeControl>(
      __func__, [&](VoEVolumeControl& volume) { return volume.GetSystemInputMute(mute); });
}

int EngineMediaInterface::ECMedia_send_dtmf(int channelid, char dtmf) {
  traceBegin(__func__);
  // Written out instead of using onEngine because of the order of the answers: no engine first,
  // then a bad character, then a missing interface. An invalid character is thus reported even
  // when the DTMF interface cannot be taken.
  Engine engine = Engine::kNone;
  Held<VoEDtmf> dtmfInterface(takeInterface<VoEDtmf>(engine));
  if (engine == Engine::kNone) return kNoEngine;
  const int event = dtmfEvent(dtmf);
  if (event < 0) {
    ECMediaTrace("[ECMEDIA WARNNING] %s invalid dtmf char %c", __func__, dtmf);
    return kBadDtmfChar;
  }
  if (!dtmfInterface) return kNoInterface;
  // Sends the digit to the far end as an event, so '#' goes out as event 11 for 160 ms. The next
  // call plays the tone locally, and neither result affects the answer.
  dtmfInterface->SendTelephoneEvent(channelid, event, true, kDtmfSendMs, kDtmfAttenuationDb);
  dtmfInterface->PlayDtmfTone(event, kDtmfToneMs, kDtmfAttenuationDb);
  return 0;
}

int EngineMediaInterface::ECMedia_set_send_telephone_event_payload_type(int channelid,
                                                                    int payloadType) {
  // Checked before the begin line, so a refused value leaves no trace and answers -1 even without
  // an engine. The upper bound protects the cast below: 352 would otherwise shrink to 96, a valid
  // payload type.
  if (payloadType < kNoTelephoneEvents || payloadType > kMaxRtpPayloadType) return -1;
  return engineFunction<VoEDtmf>(__func__, [&](VoEDtmf& dtmf) {
    // The special value means that the channel is to have no telephone event type, so the
    // registration is removed.
    if (payloadType == kNoTelephoneEvents) {
      return dtmf.DeRegisterSendTelephoneEventPayloadType(channelid);
    }
    return dtmf.SetSendTelephoneEventPayloadType(channelid, static_cast<unsigned char>(payloadType));
  });
}

int EngineMediaInterface::ECMedia_set_network_type(int audioChannelid, int videoChannelid,
                                                   const char* type) {
  // No type and "noNetwork" leave both engines as they are.
  if (!type || std::strcmp(type, "noNetwork") == 0) return kNoInterface;
  // An exact, case-sensitive comparison. Any other text, "WIFI" included, counts as not being on
  // wifi.
  const bool wifi = std::strcmp(type, "wifi") == 0;
  Engine engine = Engine::kNone;
  {
    Held<VoEBase> base(takeInterface<VoEBase>(engine));
    // A missing engine or interface is passed over, and so is the engine's result. Once the type
    // is accepted the function answers 0.
    if (base) base->SetNetworkType(audioChannelid, wifi);
  }
  // A negative id stands for a call without video.
  if (videoChannelid >= 0) {
    Held<ViENetwork> network(takeInterface<ViENetwork>(engine));
    if (network) network->setNetworkType(videoChannelid, wifi);
  }
  return 0;
}

namespace {

// One channel's traffic: the first packet's time and the byte counters.
struct Traffic {
  // Seconds since the epoch, or 0 while nothing has been seen. All fields start at zero so that a
  // channel which is skipped adds nothing to the sums.
  int64_t start = 0;
  int64_t sentMobile = 0;
  int64_t receivedMobile = 0;
  int64_t sentWifi = 0;
  int64_t receivedWifi = 0;
};

// The figures of `channelid` in the engine of `Network` (VoENetwork or ViENetwork): -998
// without that engine; a channel below 0 adds nothing.
template <typename Network>
int readTraffic(const char* function, int channelid, Traffic& traffic) {
  if (channelid < 0) {
    Engine engine = Engine::kNone;
    // Taken only to learn whether the engine exists. Both engines are therefore needed for the
    // statistics even when one of the channels is absent.
    Held<Network> unused(takeInterface<Network>(engine));
    return engine == Engine::kNone ? ECMediaInterface::kNoEngine : 0;
  }
  return onEngine<Network>(function, [&](Network& network) {
    return network.getNetworkStatistic(channelid, traffic.start, traffic.sentMobile,
                                       traffic.receivedMobile, traffic.sentWifi,
                                       traffic.receivedWifi);
  });
}

}  // namespace

int EngineMediaInterface::ECMedia_get_network_statistic(int audioChannelid, int videoChannelid,
                                                        long long* duration,
                                                        long long* txBytesSim,
                                                        long long* rxBytesSim,
                                                        long long* txBytesWifi,
                                                        long long* rxBytesWifi) {
  traceBegin(__func__);
  Traffic audio;
  const int audioResult = readTraffic<VoENetwork>(__func__, audioChannelid, audio);
  // Either failure returns before an output is written, so the caller's variables keep their old
  // values.
  if (audioResult != 0) return audioResult;
  Traffic video;
  const int videoResult = readTraffic<ViENetwork>(__func__, videoChannelid, video);
  if (videoResult != 0) return videoResult;
  const int64_t now = static_cast<int64_t>(time(nullptr));
  // The two channels overlap in time, so the longer span is used and not the sum. With audio
  // started at 1000, video at 1020 and now at 1060 the duration is 60, not 100. Each output
  // pointer may be null if its figure is not wanted.
  if (duration) {
    *duration = std::max(secondsSince(audio.start, now), secondsSince(video.start, now));
  }
  // Byte counts, unlike the duration, are added over both channels.
  if (txBytesSim) *txBytesSim = audio.sentMobile + video.sentMobile;
  if (rxBytesSim) *rxBytesSim = audio.receivedMobile + video.receivedMobile;
  if (txBytesWifi) *txBytesWifi = audio.sentWifi + video.sentWifi;
  if (rxBytesWifi) *rxBytesWifi = audio.receivedWifi + video.receivedWifi;
  return 0;
}

int EngineMediaInterface::ECMedia_get_media_statistics(int channelid, bool video,
                                                       serphone::CallStatisticsInfo& statistics) {
  ECMediaTrace("[ECMEDIA INFO] %s begins..., video %s", __func__, video ? "true" : "false");
  // Only -1 is refused here; any other id goes to the engine, which decides for itself.
  if (channelid == -1) {
    ECMediaTrace("[ECMEDIA WARNNING] wrong channenl id, %s", __func__);
    return kBadStatisticsChannel;
  }
  // A missing part leaves the record as it was and answers 0; a channel the engine does not know
  // gives its refusal. The video figures of a channel that has had no report yet are the traffic
  // alone.
  if (video) {
    return onEngine<ViERTP_RTCP>(
        __func__,
        [&](ViERTP_RTCP& rtp) {
          // Read into locals first, so a refusal leaves the caller's record untouched.
          unsigned int bytesSent = 0;
          unsigned int packetsSent = 0;
          unsigned int bytesReceived = 0;
          unsigned int packetsReceived = 0;
          const int result =
              rtp.GetRTPStatistics(channelid, bytesSent, packetsSent, bytesReceived,
                                   packetsReceived);
          if (result != 0) return result;
          unsigned short fractionLost = 0;
          unsigned int cumulativeLost = 0;
          unsigned int extendedMax = 0;
          unsigned int jitter = 0;
          int rttMs = 0;
          // A failure here is not passed on. The loss, jitter and round-trip fields then keep
          // whatever the caller had in them, so a record that is reused can show older values
          // beside fresh traffic counts.
          if (rtp.GetSentRTCPStatistics(channelid, fractionLost, cumulativeLost, extendedMax,
                                        jitter, rttMs) == 0) {
            statistics.rlFractionLost = fractionLost;
            statistics.rlCumulativeLost = cumulativeLost;
            statistics.rlExtendedMax = extendedMax;
            statistics.rlJitterSamples = jitter;
            statistics.rlRttMs = rttMs;
          }
          statistics.rlBytesSent = bytesSent;
          statistics.rlPacketsSent = packetsSent;
          statistics.rlBytesReceived = bytesReceived;
          statistics.rlPacketsReceived = packetsReceived;
          return 0;
        },
        FailureLine::kWritten, kMissingPartAnswersZero);
  }
  // Unlike the video branch, a missing voice interface gives the default answer of onEngine,
  // kNoInterface, with a warning line. All fields come from a single engine call, so they are
  // updated together or not at all.
  return onEngine<VoERTP_RTCP>(__func__, [&](VoERTP_RTCP& rtp) {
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

// ---- Video ----

int EngineMediaInterface::ECMedia_video_set_local_receiver(int channelid, int rtpPort,
                                                          int rtcpPort) {
  return engineFunction<ViENetwork>(__func__, [&](ViENetwork& network) {
    // The ports are narrowed to 16 bits without a check, so 65537 would arrive as 1. Callers have
    // to stay within 0 to 65535, here and in the send destination below.
    return network.SetLocalReceiver(channelid, static_cast<unsigned short>(rtpPort),
                                    static_cast<unsigned short>(rtcpPort), nullptr);
  });
}

int EngineMediaInterface::ECMedia_video_set_send_destination(int channelid, const char* ip,
                                                            int rtpPort, int rtcpPort) {
  return engineFunction<ViENetwork>(__func__, [&](ViENetwork& network) {
    return network.SetSendDestination(channelid, ip, static_cast<unsigned short>(rtpPort),
                                      static_cast<unsigned short>(rtcpPort), 0, 0);
  });
}

int EngineMediaInterface::ECMedia_video_start_receive(int channelid) {
  return engineFunction<ViEBase>(__func__,
                                 [&](ViEBase& base) { return base.StartReceive(channelid); });
}

int EngineMediaInterface::ECMedia_video_stop_receive(int channelid) {
  return engineFunction<ViEBase>(__func__,
                                 [&](ViEBase& base) { return base.StopReceive(channelid); });
}

int EngineMediaInterface::ECMedia_video_start_send(int channelid) {
  return engineFunction<ViEBase>(__func__,
                                 [&](ViEBase& base) { return base.StartSend(channelid); });
}

int EngineMediaInterface::ECMedia_video_stop_send(int channelid) {
  return engineFunction<ViEBase>(__func__,
                                 [&](ViEBase& base) { return base.StopSend(channelid); });
}

int EngineMediaInterface::ECMedia_num_of_supported_codecs_video() {
  return engineFunction<ViECodec>(__func__,
                                  [](ViECodec& codec) { return codec.NumberOfCodecs(); });
}

int EngineMediaInterface::ECMedia_get_supported_codecs_video(tessaromedia::VideoCodec codecs[]) {
  return engineFunction<ViECodec>(__func__, [&](ViECodec& codec) {
    const int count = codec.NumberOfCodecs();
    // The array needs room for every codec that ECMedia_num_of_supported_codecs_video reports.
    for (int i = 0; i < count; ++i) codec.GetCodec(static_cast<unsigned char>(i), codecs[i]);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_set_send_codec_video(int channelid,
                                                       tessaromedia::VideoCodec& codec) {
  return engineFunction<ViECodec>(
      __func__, [&](ViECodec& codecs) { return codecs.SetSendCodec(channelid, codec); });
}

int EngineMediaInterface::ECMedia_get_send_codec_video(int channelid,
                                                       tessaromedia::VideoCodec& codec) {
  return engineFunction<ViECodec>(
      __func__, [&](ViECodec& codecs) { return codecs.GetSendCodec(channelid, codec); });
}

int EngineMediaInterface::ECMedia_set_receive_codec_video(int channelid,
                                                          tessaromedia::VideoCodec& codec) {
  return engineFunction<ViECodec>(
      __func__, [&](ViECodec& codecs) { return codecs.SetReceiveCodec(channelid, codec); });
}

int EngineMediaInterface::ECMedia_get_receive_codec_video(int channelid,
                                                          tessaromedia::VideoCodec& codec) {
  return engineFunction<ViECodec>(
      __func__, [&](ViECodec& codecs) { return codecs.GetReceiveCodec(channelid, codec); });
}

int EngineMediaInterface::ECMedia_num_of_capture_devices() {
  // The begin line keeps the name's long-standing spelling.
  return engineFunction<ViECapture>("ECMdeia_num_of_capture_devices", [](ViECapture& capture) {
    return capture.NumberOfCaptureDevices();
  });
}

int EngineMediaInterface::ECMedia_get_capture_device(int index, char* name, int nameLength,
                                                     char* id, int idLength) {
  return engineFunction<ViECapture>(__func__, [&](ViECapture& capture) {
    // Index and lengths become unsigned, so a negative value would turn into a very large one.
    // Pass lengths that match the real buffers.
    return capture.GetCaptureDevice(static_cast<unsigned int>(index), name,
                                    static_cast<unsigned int>(nameLength), id,
                                    static_cast<unsigned int>(idLength));
  });
}

int EngineMediaInterface::ECMedia_num_of_capabilities(const char* id, int idLength) {
  return engineFunction<ViECapture>(__func__, [&](ViECapture& capture) {
    return capture.NumberOfCapabilities(id, static_cast<unsigned int>(idLength));
  });
}

int EngineMediaInterface::ECMedia_get_capture_capability(
    const char* id, int idLength, int index, tessaromedia::CaptureCapability& capability) {
  return engineFunction<ViECapture>(__func__, [&](ViECapture& capture) {
    // Only the size and the frame rate are handed back; the other fields of the caller's record
    // stay as they were. The three are copied whatever the result, so use them only after checking
    // it.
    tessaromedia::CaptureCapability read;
    const int result = capture.GetCaptureCapability(id, static_cast<unsigned int>(idLength),
                                                    static_cast<unsigned int>(index), read);
    capability.width = read.width;
    capability.height = read.height;
    capability.maxFPS = read.maxFPS;
    return result;
  });
}

int EngineMediaInterface::ECMedia_allocate_capture_device(const char* id, int idLength,
                                                          int& deviceid) {
  return engineFunction<ViECapture>(__func__, [&](ViECapture& capture) {
    return capture.AllocateCaptureDevice(id, static_cast<unsigned int>(idLength), deviceid);
  });
}

int EngineMediaInterface::ECMedia_connect_capture_device(int deviceid, int channelid) {
  return engineFunction<ViECapture>(__func__, [&](ViECapture& capture) {
    return capture.ConnectCaptureDevice(deviceid, channelid);
  });
}

int EngineMediaInterface::ECMedia_getOrientation(const char* id, int& orientation) {
  return engineFunction<ViECapture>(__func__, [&](ViECapture& capture) {
    // Starts from the caller's value, so an engine call that sets nothing leaves the orientation
    // unchanged.
    int reported = orientation;
    const int result = capture.GetOrientation(id, reported);
    orientation = reported;
    return result;
  });
}

int EngineMediaInterface::ECMedia_set_rotate_captured_frames(int deviceid, int rotation) {
  return engineFunction<ViECapture>(__func__, [&](ViECapture& capture) {
    return capture.SetRotateCapturedFrames(deviceid, rotation);
  });
}

int EngineMediaInterface::ECMedia_set_local_video_window(int deviceid, void* window) {
  return engineFunction<ViECapture>(__func__, [&](ViECapture& capture) {
    return capture.SetLocalVideoWindow(deviceid, window);
  });
}

int EngineMediaInterface::ECMedia_start_capture(int deviceid,
                                                tessaromedia::CaptureCapability capability) {
  return engineFunction<ViECapture>(__func__, [&](ViECapture& capture) {
    // Only the size and rate are the caller's; the rest keep the record's defaults (I420).
    tessaromedia::CaptureCapability started;
    started.width = capability.width;
    started.height = capability.height;
    started.maxFPS = capability.maxFPS;
    return capture.StartCapture(deviceid, started);
  });
}

int EngineMediaInterface::ECMedia_stop_capture(int deviceid) {
  return engineFunction<ViECapture>(__func__, [&](ViECapture& capture) {
    // Stopped first, then released. After that the device has to be allocated again before it can
    // capture. Both results are dropped.
    capture.StopCapture(deviceid);
    capture.ReleaseCaptureDevice(deviceid);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_add_render(int channelid, void* window,
                                             ECMediaFrameSizeCallback callback) {
  return engineFunction<ViERender>(__func__, [&](ViERender& render) {
    // The four fractions span the whole window, from 0, 0 to 1, 1. The answer is the result of
    // adding the renderer; what StartRender returns is not reported.
    const int added =
        render.AddRenderer(channelid, window, kRenderZOrder, 0.0f, 0.0f, 1.0f, 1.0f, callback);
    render.StartRender(channelid);
    return added;
  });
}

int EngineMediaInterface::ECMedia_stop_render(int channelid, int deviceid) {
  ECMediaTrace("[ECMEDIA INFO] %s begins...channelid=%d,deviceid=%d", __func__, channelid,
               deviceid);
  // Without a render interface there is nothing to stop, so that case answers 0 and writes no
  // warning. A missing video engine still answers kNoEngine. The device id is used for the begin
  // line only.
  return onEngine<ViERender>(
      __func__,
      [&](ViERender& render) {
        render.StopRender(channelid);
        render.RemoveRenderer(channelid);
        return 0;
      },
      FailureLine::kNone, kMissingPartAnswersZero);
}

int EngineMediaInterface::ECMedia_set_NACK_status_video(int channelid, bool enable) {
  return engineFunction<ViERTP_RTCP>(
      __func__, [&](ViERTP_RTCP& rtp) { return rtp.SetNACKStatus(channelid, enable); });
}

int EngineMediaInterface::ECMedia_set_RTCP_status_video(int channelid, int mode) {
  return engineFunction<ViERTP_RTCP>(__func__, [&](ViERTP_RTCP& rtp) {
    // Cast without a check, so the caller has to pass a value of ViERTCPMode.
    return rtp.SetRTCPStatus(channelid, static_cast<tessaromedia::ViERTCPMode>(mode));
  });
}

int EngineMediaInterface::ECMedia_set_shield_mosaic_video(int channelid, bool enable) {
  return engineFunction<ViENetwork>(
      __func__, [&](ViENetwork& network) { return network.setShieldMosaic(channelid, enable); });
}

int EngineMediaInterface::ECMedia_set_video_conf_cb(int channelid,
                                                    ECMediaVideoConferenceCallback callback) {
  return engineFunction<ViENetwork>(__func__, [&](ViENetwork& network) {
    // Goes straight to the engine, without the map and shared function that the digit and timeout
    // callbacks use. Null is passed on as well.
    network.setVideoConfCb(channelid, callback);
    return 0;
  });
}

int EngineMediaInterface::ECMedia_sendUDPPacket(int channelid, const void* data, int length,
                                                int& transmitted, bool useRtcpSocket,
                                                uint16_t port, const char* ip) {
  traceBegin(__func__);
  // As an example of the port conversion, 5060 in network order reads as 50195 on a little-endian
  // machine, and ntohs turns it back into 5060.
  return onEngine<ViENetwork>(
      __func__,
      [&](ViENetwork& network) {
        // The port comes in network byte order; the engine takes it in host order.
        network.SendUDPPacket(channelid, data, static_cast<unsigned int>(length), transmitted,
                              useRtcpSocket, ntohs(port), ip);
        // The engine's result is dropped, so 0 does not prove that the packet was sent.
        return 0;
      },
      FailureLine::kNone);
}

int EngineMediaInterface::ECMedia_setVideoConferenceFlag(int channelid, const char* selfSip,
                                                         const char* destSip,
                                                         const char* conferenceNo,
                                                         const char* conferencePassword, int port,
                                                         const char* ip) {
  traceBegin(__func__);
  return onEngine<ViENetwork>(
      __func__,
      [&](ViENetwork& network) {
        // The port is passed on as given, with no byte-order conversion, unlike in
        // ECMedia_sendUDPPacket.
        network.setVideoConferenceFlag(channelid, selfSip, destSip, conferenceNo,
                                       conferencePassword, port, ip);
        return 0;
      },
      FailureLine::kNone);
}

void ECMediaSetVideoEnginePartsForTest(const ECMediaVideoEngineParts* parts) {
  std::lock_guard<std::mutex> hold(engineLock());
  // Keeps the pointer, not a copy, so the table must outlive its use; null brings back the real
  // one. Deletion uses the table that is current at that moment, so change it only while no video
  // engine exists, or an engine is handed to a table that did not create it.
  videoPartsLocked() = parts ? parts : &kRealVideoEngineParts;
}
