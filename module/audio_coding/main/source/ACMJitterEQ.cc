/*
 * Guards one or two JitterEq instances behind a lock, with the master at index 0 and an optional
 * slave at index 1 for the second channel. Init comes first, then the packet buffers and codecs;
 * stereo also needs AddSlave and SetReceivedStereo. RecIn pushes packets into the instances, and
 * RecOut pulls 10 ms blocks from them and labels each with rate, speech type and voice activity.
 * The rate measured by RecOut feeds back into the arrival times RecIn computes. Settings are
 * cached in fields so that a slave added later can be given the master's state.
 */
#include "module/audio_coding/main/source/ACMJitterEQ.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"
#include "module/audio_coding/main/source/JitterEqFunctionAdapters.h"
#include "module/audio_coding/main/source/NetworkStatisticsReport.h"
#include "module/audio_processing/vad/VadInterface.h"
#include "module/interface/ParsedRtpHeader.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/RWLockWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "system_wrappers/interface/WriteLockScoped.h"

namespace tessaromedia {

namespace {

// Used just to initialise an instance; afterwards the rate in use is taken from the length of each
// block pulled out.
constexpr uint16_t kJitterEqStartRate = 8000;
constexpr int kNetworkTypeForBuffer = 3;
constexpr int kMaxWaitingTimes = 100;
constexpr int kErrorTextBytes = 40;
constexpr int kFunctionNameChars = 49;
// Room for 10 ms at 48 kHz in one channel.
constexpr int kStereoBlockSamples = 480;
// Upper limit on samples per channel written to a stereo frame; interleaved, that is 640 values.
constexpr int kMaxFrameSamples = 320;
// The wrap keeps the arrival time within uint32_t: at 48 kHz the largest product is about 48 *
// 67108864 = 3221225472, below 4294967296. An unbounded millisecond clock would outgrow the type,
// and such a float conversion is undefined.
constexpr int64_t kArrivalClockModulus = int64_t{1} << 26;

// The module's playout modes to JitterEq's: voice, fax, streaming; anything else is "off".
int JitterEqPlayoutMode(int32_t mode) {
  switch (mode) {
    case 0:
      return 0;
    case 1:
      return 2;
    case 2:
      return 3;
    default:
      return 1;
  }
}

}  // namespace

// A null clock selects the real-time clock, so RecIn can use clock_ without a check.
ACMJitterEQ::ACMJitterEQ(Clock* clock)
    : clock_(clock != nullptr ? clock : Clock::GetRealTimeClock()),
      _jitterEqLock(CriticalSectionWrapper::CreateCriticalSection()),
      _decodeLock(RWLockWrapper::CreateRWLock()) {}

// RemoveSlaves takes the same lock again, so the critical section has to be re-entrant. The scoped
// lock is released at the end of this body, before the member that owns the critical section is
// destroyed.
ACMJitterEQ::~ACMJitterEQ() {
  CriticalSectionScoped lock(_jitterEqLock.get());
  FreeInstanceByIdxSafe(0);
  RemoveSlaves();
}

void ACMJitterEQ::TraceError(const char* text) const {
  Trace::Add(kLevelError, kModuleAudioCoding, _traceId, "%s", text);
}

void ACMJitterEQ::TraceWarning(const char* text) const {
  Trace::Add(kLevelWarning, kModuleAudioCoding, _traceId, "%s", text);
}

// Reads the error code from the instance at idx, so call it right after the failing call and
// before another call on that instance can change the code.
void ACMJitterEQ::LogError(const char* functionName, int16_t idx) const {
  char name[kFunctionNameChars + 1] = {};
  // Copies at most 49 characters; the array has one more, zeroed, so a longer name is cut but
  // still terminated.
  std::strncpy(name, functionName, kFunctionNameChars);
  char text[kErrorTextBytes + 1] = {};
  const int code = TessaroJitterEQ_GetErrorCode(_jitterEqInstance[idx]);
  TessaroJitterEQ_GetErrorName(code, text, kErrorTextBytes);
  Trace::Add(kLevelError, kModuleAudioCoding, _traceId,
             "JitterEq-%d Error in function %s, error-code: %d, error-string: %s", idx, name, code,
             text);
}

// Applies one call to the master and any slave, stopping at the first instance that is
// uninitialised or refuses. Setters store their cached value after this returns 0, so a field
// never records a setting that an instance turned down. The caller must hold _jitterEqLock.
template <typename Call>
int16_t ACMJitterEQ::ForEveryInstanceSafe(const char* notInitialised, const char* functionName,
                                          Call call) {
  for (int idx = 0; idx <= _slaveCount; ++idx) {
    if (!_isInitialized[idx]) {
      TraceError(notInitialised);
      return -1;
    }
    if (call(_jitterEqInstance[idx]) != 0) {
      LogError(functionName, static_cast<int16_t>(idx));
      return -1;
    }
  }
  return 0;
}

// Releases everything held for one index and clears its pointers and flag together, so the
// initialised checks elsewhere refuse the slot from then on. The caller holds _jitterEqLock.
void ACMJitterEQ::FreeInstanceByIdxSafe(int idx) {
  _instanceMemory[idx].reset();
  _packetBufferMemory[idx].reset();
  TessaroVad_Free(_vadInstance[idx]);
  _vadInstance[idx] = nullptr;
  _jitterEqInstance[idx] = nullptr;
  _isInitialized[idx] = false;
}

// Rebuilds each instance from scratch, so it can be called again to start over; packet buffers
// have to be assigned afterwards with AllocatePacketBuffer. Voice detection ends up on in either
// case: it is re-attached in the loop if it was on before, and otherwise SetVADStatus turns it on
// at the end.
int32_t ACMJitterEQ::Init() {
  CriticalSectionScoped lock(_jitterEqLock.get());
  for (int idx = 0; idx <= _slaveCount; ++idx) {
    if (InitByIdxSafe(idx) < 0) return -1;
    // The instance that used the old detector was replaced just above, so nothing refers to it
    // now. Nulling the pointer makes EnableVADByIdxSafe create a fresh one.
    TessaroVad_Free(_vadInstance[idx]);
    _vadInstance[idx] = nullptr;
    if (_vadStatus && EnableVADByIdxSafe(idx) < 0) {
      FreeInstanceByIdxSafe(idx);
      return -1;
    }
    _isInitialized[idx] = true;
  }
  // Takes _jitterEqLock a second time on this thread, and returns at once when the detector was
  // already re-attached in the loop.
  if (SetVADStatus() < 0) return -1;
  return 0;
}

// Asks for the instance size, allocates that memory, places the instance in it and initialises it.
// After a failed Assign or Init the memory, pointer and flag are all cleared, so no pointer into
// freed memory remains.
int16_t ACMJitterEQ::InitByIdxSafe(int idx) {
  int size = 0;
  if (TessaroJitterEQ_AssignSize(&size) != 0) {
    LogError("AssignSize", static_cast<int16_t>(idx));
    return -1;
  }
  // Allocating uint64_t words gives 8-byte alignment, and the division plus one never falls short:
  // 100 bytes become 13 words, or 104 bytes. An exact multiple gets one spare word.
  _instanceMemory[idx].reset(new (std::nothrow) uint64_t[static_cast<size_t>(size) / 8 + 1]);
  if (_instanceMemory[idx] == nullptr) {
    TraceError(
        "InitByIdxSafe: JitterEq Initialization error: could not allocate memory for JitterEq");
    _isInitialized[idx] = false;
    return -1;
  }
  if (TessaroJitterEQ_Assign(&_jitterEqInstance[idx], _instanceMemory[idx].get()) != 0) {
    LogError("Assign", static_cast<int16_t>(idx));
    TraceError("InitByIdxSafe: JitterEq Initialization error: could not Assign");
    _instanceMemory[idx].reset();
    _jitterEqInstance[idx] = nullptr;
    _isInitialized[idx] = false;
    return -1;
  }
  if (TessaroJitterEQ_Init(_jitterEqInstance[idx], kJitterEqStartRate) != 0) {
    LogError("Init", static_cast<int16_t>(idx));
    TraceError("InitByIdxSafe: JitterEq Initialization error: could not initialize JitterEq");
    _instanceMemory[idx].reset();
    _jitterEqInstance[idx] = nullptr;
    _isInitialized[idx] = false;
    return -1;
  }
  _isInitialized[idx] = true;
  return 0;
}

// Hands the detector to the instance through adapter functions, then applies the cached _vadMode.
// An existing detector is reused; the instance itself must already have been assigned.
int16_t ACMJitterEQ::EnableVADByIdxSafe(int idx) {
  if (_vadInstance[idx] == nullptr && TessaroVad_Create(&_vadInstance[idx]) != 0) {
    TraceError("EnableVADByIdxSafe: JitterEq Initialization error: could not create VAD");
    return -1;
  }
  if (TessaroJitterEQ_setVADinstance(_jitterEqInstance[idx], _vadInstance[idx],
                                     jittereq_adapters::Init<VadInst, TessaroVad_Init>,
                                     jittereq_adapters::SetMode<VadInst, TessaroVad_set_mode>,
                                     jittereq_adapters::Detect<VadInst, TessaroVad_Process>) != 0) {
    LogError("setVADinstance", static_cast<int16_t>(idx));
    TraceError("EnableVADByIdxSafe: JitterEq Initialization error: could not set VAD instance");
    return -1;
  }
  if (TessaroJitterEQ_SetVADmode(_jitterEqInstance[idx], _vadMode) != 0) {
    LogError("setVADmode", static_cast<int16_t>(idx));
    TraceError("EnableVADByIdxSafe: JitterEq Initialization error: could not set VAD mode");
    return -1;
  }
  return 0;
}

// Can only turn detection on; there is no path here that turns it off. The flag is set after every
// instance has its detector, so a failure partway leaves it false and a later call tries again.
int16_t ACMJitterEQ::SetVADStatus() {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (_vadStatus) return 0;
  for (int idx = 0; idx <= _slaveCount; ++idx) {
    if (!_isInitialized[idx]) {
      TraceError("SetVADStatus: JitterEq is not initialized.");
      return -1;
    }
    if (EnableVADByIdxSafe(idx) < 0) return -1;
    // Gives concealment a starting value: a first block of type 1 repeats this activity because no
    // earlier block exists.
    _previousActivity = AudioFrame::kVadPassive;
  }
  _vadStatus = true;
  return 0;
}

// Needs Init first, and sizes each instance's buffer for the listed codecs.
int32_t ACMJitterEQ::AllocatePacketBuffer(const int32_t* codecKinds, int16_t count) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  for (int idx = 0; idx <= _slaveCount; ++idx) {
    if (AllocatePacketBufferByIdxSafe(codecKinds, count, idx) < 0) return -1;
  }
  return 0;
}

int16_t ACMJitterEQ::AllocatePacketBufferByIdxSafe(const int32_t* codecKinds, int16_t count,
                                                   int idx) {
  if (!_isInitialized[idx]) {
    TraceError("AllocatePacketBufferByIdxSafe: JitterEq is not initialized.");
    return -1;
  }
  int slots = 0;
  int bytes = 0;
  // The instance recommends both the slot count and the byte size for these codecs, so the list
  // should cover the codecs that will be received.
  if (TessaroJitterEQ_GetRecommendedBufferSize(_jitterEqInstance[idx], codecKinds, count,
                                               kNetworkTypeForBuffer, &slots, &bytes) != 0) {
    LogError("GetRecommendedBufferSize", static_cast<int16_t>(idx));
    return -1;
  }
  _packetBufferMemory[idx].reset(new (std::nothrow) uint64_t[static_cast<size_t>(bytes) / 8 + 1]);
  if (_packetBufferMemory[idx] == nullptr) {
    TraceError(
        "AllocatePacketBufferByIdxSafe: JitterEq Initialization error: could not allocate memory "
        "for JitterEq Packet Buffer");
    return -1;
  }
  // Passes the byte count that was asked for, not the rounded-up allocation. The instance keeps
  // using this memory, which is why it is held in _packetBufferMemory.
  if (TessaroJitterEQ_AssignBuffer(_jitterEqInstance[idx], slots, _packetBufferMemory[idx].get(),
                                   bytes) != 0) {
    _packetBufferMemory[idx].reset();
    LogError("AssignBuffer", static_cast<int16_t>(idx));
    return -1;
  }
  return 0;
}

// Brings up the second instance and copies the master's settings to it. A call while a slave
// exists returns 0 and changes nothing. The master must be initialised, since its background noise
// mode is read here.
int16_t ACMJitterEQ::AddSlave(const int32_t* codecKinds, int16_t count) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (_slaveCount > 0) return 0;
  constexpr int kSlave = 1;
  if (InitByIdxSafe(kSlave) < 0) {
    TraceError("AddSlave: AddSlave Failed, Could not Initialize");
    return -1;
  }
  if (AllocatePacketBufferByIdxSafe(codecKinds, count, kSlave) < 0) {
    TraceError("AddSlave: AddSlave Failed, Could not Allocate Packet Buffer");
    return -1;
  }
  // Shared by both instances during RecOutStereo: the master's pull and the slave's pull are given
  // the same structure.
  _masterSlaveInfo.reset(new (std::nothrow) JitterEqMasterSlaveInfo{});
  if (_masterSlaveInfo == nullptr) {
    TraceError("AddSlave: AddSlave Failed, Could not Allocate memory for Master-Slave Info");
    return -1;
  }
  _isInitialized[kSlave] = true;
  // From here the shared setters and loops include the slave, so this follows the allocation of
  // its instance, buffer and shared info.
  _slaveCount = 1;
  JitterEqInstance* slave = _jitterEqInstance[kSlave];
  // The setters reached just the master while no slave existed, so the cached delay, AVT and
  // playout values are replayed on the slave.
  if (TessaroJitterEQ_SetExtraDelay(slave, _extraDelay) != 0) {
    LogError("SetExtraDelay", kSlave);
    TraceError("AddSlave: AddSlave Failed, Could not set delay");
    return -1;
  }
  if (TessaroJitterEQ_SetAVTPlayout(slave, _avtPlayout ? 1 : 0) != 0) {
    LogError("SetAVTPlayout", kSlave);
    TraceError("AddSlave: AddSlave Failed, Could not set AVT playout.");
    return -1;
  }
  // No field caches the background noise mode, so it is fetched from the master instead.
  int backgroundNoise = 0;
  if (TessaroJitterEQ_GetBGNMode(_jitterEqInstance[0], &backgroundNoise) != 0) {
    LogError("GetBGNMode", 0);
    TraceError("AAddSlave: AddSlave Failed, Could not Get BGN form Master.");
    return -1;
  }
  if (TessaroJitterEQ_SetBGNMode(slave, backgroundNoise) != 0) {
    LogError("SetBGNMode", kSlave);
    TraceError("AddSlave: AddSlave Failed, Could not set BGN mode.");
    return -1;
  }
  if (TessaroJitterEQ_SetPlayoutMode(slave, JitterEqPlayoutMode(_playoutMode)) != 0) {
    LogError("SetPlayoutMode", kSlave);
    TraceError("AddSlave: AddSlave Failed, Could not Set Playout Mode.");
    return -1;
  }
  return 0;
}

// The loop relies on the old _slaveCount, so the count is reset last. The master at index 0 is
// untouched.
void ACMJitterEQ::RemoveSlaves() {
  CriticalSectionScoped lock(_jitterEqLock.get());
  for (int idx = 1; idx <= _slaveCount; ++idx) FreeInstanceByIdxSafe(idx);
  _masterSlaveInfo.reset();
  _slaveCount = 0;
}

uint8_t ACMJitterEQ::NumSlaves() {
  CriticalSectionScoped lock(_jitterEqLock.get());
  return _slaveCount;
}

// Selects the mono or stereo path in RecOut. With true, RecOut returns -1 unless AddSlave has set
// up the second instance and the shared info.
void ACMJitterEQ::SetReceivedStereo(bool receivedStereo) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  _receivedStereo = receivedStereo;
}

// Registers the codec in one instance only, so a stereo codec takes two calls, one for the master
// and one for the slave.
int16_t ACMJitterEQ::AddCodec(const JitterEqCodecDef* codecDef, bool toMaster) {
  if (codecDef == nullptr) {
    TraceError("ACMJitterEQ::AddCodec: error, codecDef is NULL");
    return -1;
  }
  CriticalSectionScoped lock(_jitterEqLock.get());
  const int idx = toMaster ? 0 : 1;
  if (!_isInitialized[idx]) {
    TraceError("ACMJitterEQ::AddCodec: JitterEq is not initialized.");
    return -1;
  }
  if (TessaroJitterEQ_CodecDB_Add(_jitterEqInstance[idx], codecDef) != 0) {
    LogError("CodecDB_Add", static_cast<int16_t>(idx));
    TraceError("ACMJitterEQ::AddCodec: JitterEq, error in adding codec");
    return -1;
  }
  return 0;
}

// Accepts kinds 1 to 42. Unlike AddCodec, a single call covers both instances when stereo is true.
int16_t ACMJitterEQ::RemoveCodec(int32_t codecKind, bool stereo) {
  constexpr int32_t kHighestKind = 42;
  if (codecKind < 1 || codecKind > kHighestKind) {
    TraceError("RemoveCodec: JitterEq error: could not Remove Codec, codec index out of range");
    return -1;
  }
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (!_isInitialized[0]) {
    TraceError("RemoveCodec: JitterEq is not initialized.");
    return -1;
  }
  if (TessaroJitterEQ_CodecDB_Remove(_jitterEqInstance[0], codecKind) != 0) {
    LogError("CodecDB_Remove", 0);
    return -1;
  }
  if (stereo && TessaroJitterEQ_CodecDB_Remove(_jitterEqInstance[1], codecKind) != 0) {
    LogError("CodecDB_Remove", 1);
    return -1;
  }
  return 0;
}

// The mode must be 0 to 3. The stored value is also what EnableVADByIdxSafe applies when Init
// builds new detectors.
int16_t ACMJitterEQ::SetVADMode(int32_t mode) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (mode < 0 || mode > 3) {
    TraceError("SetVADMode: JitterEq error: could not set VAD mode, mode is not supported");
    return -1;
  }
  if (ForEveryInstanceSafe("SetVADMode: JitterEq is not initialized.", "SetVADmode",
                           [&](JitterEqInstance* instance) {
                             return TessaroJitterEQ_SetVADmode(instance, mode);
                           }) < 0) {
    return -1;
  }
  _vadMode = mode;
  return 0;
}

int32_t ACMJitterEQ::VADMode() {
  CriticalSectionScoped lock(_jitterEqLock.get());
  return _vadMode;
}

// An unchanged mode returns 0 before any instance is consulted, so that case succeeds even ahead
// of Init.
int16_t ACMJitterEQ::SetPlayoutMode(int32_t mode) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (mode == _playoutMode) return 0;
  if (ForEveryInstanceSafe("SetPlayoutMode: JitterEq is not initialized.", "SetPlayoutMode",
                           [&](JitterEqInstance* instance) {
                             return TessaroJitterEQ_SetPlayoutMode(instance,
                                                                   JitterEqPlayoutMode(mode));
                           }) < 0) {
    return -1;
  }
  _playoutMode = mode;
  return 0;
}

int32_t ACMJitterEQ::PlayoutMode() {
  CriticalSectionScoped lock(_jitterEqLock.get());
  return _playoutMode;
}

// Sent to the instances even when the value is unchanged, and then cached for a slave added later.
int16_t ACMJitterEQ::SetExtraDelay(int32_t delayMs) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (ForEveryInstanceSafe("SetExtraDelay: JitterEq is not initialized.", "SetExtraDelay",
                           [&](JitterEqInstance* instance) {
                             return TessaroJitterEQ_SetExtraDelay(instance, delayMs);
                           }) < 0) {
    return -1;
  }
  _extraDelay = delayMs;
  return 0;
}

int16_t ACMJitterEQ::SetAVTPlayout(bool enable) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (enable == _avtPlayout) return 0;
  if (ForEveryInstanceSafe("SetAVTPlayout: JitterEq is not initialized.", "SetAVTPlayout",
                           [&](JitterEqInstance* instance) {
                             return TessaroJitterEQ_SetAVTPlayout(instance, enable ? 1 : 0);
                           }) < 0) {
    return -1;
  }
  _avtPlayout = enable;
  return 0;
}

bool ACMJitterEQ::AVTPlayout() {
  CriticalSectionScoped lock(_jitterEqLock.get());
  return _avtPlayout;
}

// Nothing is cached on success; the master instance itself holds the current mode for
// BackgroundNoiseMode and AddSlave.
int16_t ACMJitterEQ::SetBackgroundNoiseMode(int32_t mode) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (ForEveryInstanceSafe("SetBackgroundNoiseMode: JitterEq is not initialized.", "SetBGNMode",
                           [&](JitterEqInstance* instance) {
                             return TessaroJitterEQ_SetBGNMode(instance, mode);
                           }) < 0) {
    return -1;
  }
  return 0;
}

int16_t ACMJitterEQ::BackgroundNoiseMode(int32_t& mode) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (!_isInitialized[0]) {
    TraceError("BackgroundNoiseMode: JitterEq is not initialized.");
    return -1;
  }
  // Read into a local so that the caller's mode stays unchanged on failure.
  int value = 0;
  if (TessaroJitterEQ_GetBGNMode(_jitterEqInstance[0], &value) != 0) {
    LogError("TessaroJitterEQ_GetBGNMode", 0);
    return -1;
  }
  mode = value;
  return 0;
}

int16_t ACMJitterEQ::FlushBuffers() {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (ForEveryInstanceSafe(
          "FlushBuffers: JitterEq is not initialized.", "FlushBuffers",
          [&](JitterEqInstance* instance) { return TessaroJitterEQ_FlushBuffers(instance); }) < 0) {
    return -1;
  }
  return 0;
}

// Reports the rate found by the latest successful RecOut, for instance 16.0 kHz as 16000, not a
// configured one.
int32_t ACMJitterEQ::CurrentSampFreqHz() {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (!_isInitialized[0]) {
    TraceError("CurrentSampFreqHz: JitterEq is not initialized.");
    return -1;
  }
  return static_cast<int32_t>(1000 * _sampFreqKHz);
}

int32_t ACMJitterEQ::PlayoutTimestamp(uint32_t& timestamp) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (TessaroJitterEQ_GetSpeechTimeStamp(_jitterEqInstance[0], &timestamp) != 0) {
    // Logs only when there is an instance to ask for its error code.
    if (_jitterEqInstance[0] != nullptr) LogError("GetSpeechTimeStamp", 0);
    return -1;
  }
  return 0;
}

// Copies the instance's counters, then summarises the raw frame waiting times. A failure at the
// second stage returns -1 with the copied counters already in the report.
int32_t ACMJitterEQ::NetworkStatistics(NetworkStatisticsReport* report) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  if (!_isInitialized[0]) {
    TraceError("NetworkStatistics: JitterEq is not initialized.");
    return -1;
  }
  if (report == nullptr) return -1;
  JitterEqNetworkStats stats{};
  if (TessaroJitterEQ_getNetworkStatistics(_jitterEqInstance[0], &stats) != 0) {
    LogError("getNetworkStatistics", 0);
    return -1;
  }
  report->bufferSizeMs = stats.bufferSizeMs;
  report->preferredBufferSizeMs = stats.preferredBufferSizeMs;
  report->peaksFound = stats.peaksFound != 0;
  report->lossRate = stats.lossRate;
  report->discardRate = stats.discardRate;
  report->expandRate = stats.expandRate;
  report->preemptiveRate = stats.preemptiveRate;
  report->accelerateRate = stats.accelerateRate;
  report->driftPpm = stats.driftPpm;

  int32_t times[kMaxWaitingTimes];
  const int count =
      TessaroJitterEQ_GetRawFrameWaitingTimes(_jitterEqInstance[0], kMaxWaitingTimes, times);
  if (count < 0) {
    LogError("getRawFrameWaitingTimes", 0);
    return -1;
  }
  if (count == 0) {
    // With no waiting times there is nothing to average, so -1 marks all four values as
    // unavailable and the call still succeeds.
    report->meanWaitMs = report->medianWaitMs = report->minWaitMs = report->maxWaitMs = -1;
    return 0;
  }
  // Sorting serves the median, minimum and maximum together. For 10, 20, 30, 40 the count is even,
  // so the median is (20 + 30) / 2 = 25; for three values it is the middle one.
  std::sort(times, times + count);
  report->medianWaitMs =
      (count % 2 == 1) ? times[count / 2] : (times[count / 2 - 1] + times[count / 2]) / 2;
  report->minWaitMs = times[0];
  report->maxWaitMs = times[count - 1];
  // Summing in double avoids integer overflow; the mean is then truncated towards zero.
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += times[i];
  report->meanWaitMs = static_cast<int32_t>(sum / count);
  return 0;
}

// Stamps a packet with its arrival time in samples and pushes it to the master, and for two
// channels also to the slave.
int32_t ACMJitterEQ::RecIn(const uint8_t* payload, int32_t length, const ParsedRtpHeader& header) {
  const JitterEqRtpInfo info{header.payloadType, header.sequenceNumber, header.timestamp,
                             header.ssrc};
  CriticalSectionScoped lock(_jitterEqLock.get());
  const int64_t nowMs = clock_->MillisecondTimestamp() % kArrivalClockModulus;
  // The clock is turned into samples at the current playout rate: 1000 ms at 16 kHz is 16000.
  const uint32_t arrivalTime = static_cast<uint32_t>(_sampFreqKHz * static_cast<float>(nowMs));
  const bool twoChannels = header.type.Audio.channel == 2;
  // A two-channel payload holds the master's half first and the slave's half second. A 320-byte
  // payload gives 160 bytes each, with the slave's part starting at payload + 160. Halving comes
  // before the range check because the limit applies to what one instance receives as int16_t.
  if (twoChannels) length /= 2;
  if (payload == nullptr || length < 0 || length > std::numeric_limits<int16_t>::max()) {
    TraceError("RecIn: JitterEq, payload length out of range");
    return -1;
  }
  if (!_isInitialized[0]) {
    TraceError("RecIn: JitterEq is not initialized.");
    return -1;
  }
  if (TessaroJitterEQ_RecInRTPStruct(_jitterEqInstance[0], &info, payload,
                                     static_cast<int16_t>(length), arrivalTime) != 0) {
    LogError("RecInRTPStruct", 0);
    TraceError("RecIn: JitterEq, error in pushing in Master");
    return -1;
  }
  if (!twoChannels) return 0;
  if (!_isInitialized[1]) {
    TraceError("RecIn: JitterEq is not initialized.");
    return -1;
  }
  // Uses the same header info and arrival time as the master's half, so both instances see one
  // packet arriving at one moment.
  if (TessaroJitterEQ_RecInRTPStruct(_jitterEqInstance[1], &info, payload + length,
                                     static_cast<int16_t>(length), arrivalTime) != 0) {
    LogError("RecInRTPStruct", 1);
    TraceError("RecIn: JitterEq, error in pushing in Slave");
    return -1;
  }
  return 0;
}

// Pulls a block straight into the frame's own data and returns the output type, or -1 on an error
// other than an underrun. RecOut fills in the rate and labels from the length set here.
int32_t ACMJitterEQ::RecOutMono(AudioFrame& frame) {
  int16_t length = 0;
  {
    // Held for the decoding pull alone. RecOut already holds _jitterEqLock here, so that lock
    // comes first; a thread that took them in the opposite order could deadlock.
    WriteLockScoped decoding(*_decodeLock);
    if (TessaroJitterEQ_RecOut(_jitterEqInstance[0], frame.data_, &length) != 0) {
      LogError("RecOut", 0);
      TraceError("RecOut: JitterEq, error in pulling out for mono case");
      // An underrun still delivered a block; playout goes on with it.
      if (TessaroJitterEQ_GetErrorCode(_jitterEqInstance[0]) != RECOUT_ERROR_SAMPLEUNDERRUN) {
        return -1;
      }
    }
  }
  int type = 0;
  TessaroJitterEQ_GetSpeechOutputType(_jitterEqInstance[0], &type);
  frame.num_channels_ = 1;
  frame.samples_per_channel_ = length;
  return type;
}

// Pulls both instances into separate blocks, evens out their lengths and interleaves them, with
// the master at even indices and the slave at odd ones.
int32_t ACMJitterEQ::RecOutStereo(AudioFrame& frame) {
  int16_t master[kStereoBlockSamples] = {};
  int16_t slave[kStereoBlockSamples] = {};
  int16_t masterLength = 0;
  int16_t slaveLength = 0;
  {
    // One hold covers both pulls, so nobody else can take the decode lock between the master's and
    // the slave's decoding of the same block.
    WriteLockScoped decoding(*_decodeLock);
    // The final argument is 1 for the master and 0 for the slave. The master goes first, with the
    // slave then given the same shared info.
    if (TessaroJitterEQ_RecOutMasterSlave(_jitterEqInstance[0], master, &masterLength,
                                          _masterSlaveInfo.get(), 1) != 0) {
      LogError("RecOutMasterSlave", 0);
      TraceError("RecOut: JitterEq, error in pulling out for master");
      if (TessaroJitterEQ_GetErrorCode(_jitterEqInstance[0]) != RECOUT_ERROR_SAMPLEUNDERRUN) {
        return -1;
      }
    }
    if (TessaroJitterEQ_RecOutMasterSlave(_jitterEqInstance[1], slave, &slaveLength,
                                          _masterSlaveInfo.get(), 0) != 0) {
      LogError("RecOutMasterSlave", 1);
      TraceError("RecOut: JitterEq, error in pulling out for slave");
      if (TessaroJitterEQ_GetErrorCode(_jitterEqInstance[1]) != RECOUT_ERROR_SAMPLEUNDERRUN) {
        return -1;
      }
    }
  }
  if (masterLength != slaveLength) {
    Trace::Add(kLevelWarning, kModuleAudioCoding, _traceId,
               "RecOut: mismatch between the lenght of the decoded audio by Master (%d samples) "
               "and Slave (%d samples).",
               masterLength, slaveLength);
    // The master's length decides the output. If it has 160 samples and the slave 80, slave
    // samples 80 to 159 become silence; a longer slave block is simply cut off by the loop below.
    if (slaveLength < masterLength) {
      std::fill(slave + slaveLength, slave + masterLength, 0);
    }
  }
  for (int i = 0; i < masterLength && i < kMaxFrameSamples; ++i) {
    frame.data_[2 * i] = master[i];
    frame.data_[2 * i + 1] = slave[i];
  }
  frame.num_channels_ = 2;
  frame.samples_per_channel_ = std::min<int16_t>(masterLength, kMaxFrameSamples);
  int masterType = 0;
  int slaveType = 0;
  TessaroJitterEQ_GetSpeechOutputType(_jitterEqInstance[0], &masterType);
  TessaroJitterEQ_GetSpeechOutputType(_jitterEqInstance[1], &slaveType);
  // Normal speech in either channel makes the whole frame normal. Types 2 and 0 give 0, while 1
  // and 2 give the master's 1.
  return (masterType != 0 && slaveType != 0) ? masterType : 0;
}

// Turns the output type into the frame's speech type and activity. With detection off, activity is
// unknown for every type.
void ACMJitterEQ::SetSpeechTypeAndActivity(AudioFrame& frame, int outputType) {
  // An out-of-range type is mapped to a known case: 3, noise after concealment, when detection is
  // on, and otherwise 4, which yields normal speech with unknown activity.
  if (outputType < 0 || outputType > 4) outputType = _vadStatus ? 3 : 4;
  switch (outputType) {
    case 0:
      frame.speech_type_ = AudioFrame::kNormalSpeech;
      frame.vad_activity_ = _vadStatus ? AudioFrame::kVadActive : AudioFrame::kVadUnknown;
      break;
    case 1:
      frame.speech_type_ = AudioFrame::kPlc;
      // A concealed block has no new speech to judge, so it inherits the previous frame's
      // activity: after an active frame it is active too.
      frame.vad_activity_ = _vadStatus ? _previousActivity : AudioFrame::kVadUnknown;
      break;
    case 2:
      frame.speech_type_ = AudioFrame::kCng;
      frame.vad_activity_ = _vadStatus ? AudioFrame::kVadPassive : AudioFrame::kVadUnknown;
      break;
    case 3:
      frame.speech_type_ = AudioFrame::kPlcCng;
      frame.vad_activity_ = _vadStatus ? AudioFrame::kVadPassive : AudioFrame::kVadUnknown;
      break;
    default:
      frame.speech_type_ = AudioFrame::kNormalSpeech;
      if (_vadStatus) {
        frame.vad_activity_ = AudioFrame::kVadPassive;
      } else {
        frame.vad_activity_ = AudioFrame::kVadUnknown;
        TraceWarning("RecOut: JitterEq returned kVadPassive while _vadStatus is false.");
      }
      break;
  }
}

// Pulls one 10 ms block by the path SetReceivedStereo chose. On failure it returns before the rate
// and previous activity are updated, so both still describe the last good block.
int32_t ACMJitterEQ::RecOut(AudioFrame& frame) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  int32_t type = 0;
  if (!_receivedStereo) {
    if (!_isInitialized[0]) {
      TraceError("RecOut: JitterEq is not initialized.");
      return -1;
    }
    type = RecOutMono(frame);
  } else {
    if (!_isInitialized[0] || !_isInitialized[1] || _masterSlaveInfo == nullptr) {
      TraceError("RecOut: JitterEq is not initialized.");
      return -1;
    }
    type = RecOutStereo(frame);
  }
  if (type < 0) return -1;
  // A block lasts 10 ms, so its length gives the rate: 160 samples are 16.0 kHz, and times 100
  // that is 16000 Hz.
  _sampFreqKHz = static_cast<float>(frame.samples_per_channel_) / 10.0f;
  frame.sample_rate_hz_ = frame.samples_per_channel_ * 100;
  SetSpeechTypeAndActivity(frame, type);
  // Saved after labelling, because a concealed block reads the earlier value while it is being
  // labelled.
  _previousActivity = frame.vad_activity_;
  return 0;
}

// The id tags each trace line this object writes.
void ACMJitterEQ::SetUniqueId(int32_t id) {
  CriticalSectionScoped lock(_jitterEqLock.get());
  _traceId = id;
}

// Lets other code hold off decoding: while someone holds this lock, RecOut waits before pulling.
// The object keeps ownership, so the pointer is valid only during its lifetime.
RWLockWrapper* ACMJitterEQ::DecodeLock() const { return _decodeLock.get(); }

}  // namespace tessaromedia
