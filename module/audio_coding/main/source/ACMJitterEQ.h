#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/AudioFrame.h"

namespace tessaromedia {

class Clock;
class CriticalSectionWrapper;
class RWLockWrapper;
struct JitterEqCodecDef;
struct JitterEqInstance;
struct JitterEqMasterSlaveInfo;
struct NetworkStatisticsReport;
struct ParsedRtpHeader;
struct VadInst;

// The audio coding module's owner of its jitter buffers: a master JitterEq instance for the
// channel and, while a two-channel codec is received, a slave for the second channel. It keeps
// both configured alike, feeds them received payloads, pulls 10 ms of audio out of them with
// speech type and voice activity, and gathers their statistics. It owns the decode lock that the
// codec wrappers share, so that a decoder never changes while JitterEq decodes.
//
// Any thread: every operation runs under its own recursive lock (`_jitterEqLock`); RecOut also
// holds the decode lock exclusively around the JitterEq output calls. Lock order: a codec
// wrapper's lock, then `_jitterEqLock`, then the decode lock; nothing here takes a wrapper's lock.
// Failures trace (module audio coding, the module's id) and answer -1.
class ACMJitterEQ {
 public:
  // `clock` gives the millisecond time that stamps arrivals; null: the real-time clock. It
  // outlives this object.
  explicit ACMJitterEQ(Clock* clock = nullptr);
  ~ACMJitterEQ();

  ACMJitterEQ(const ACMJitterEQ&) = delete;
  ACMJitterEQ& operator=(const ACMJitterEQ&) = delete;

  int32_t Init();
  int16_t SetVADStatus();
  int32_t AllocatePacketBuffer(const int32_t* codecKinds, int16_t count);
  int16_t AddSlave(const int32_t* codecKinds, int16_t count);
  void RemoveSlaves();
  uint8_t NumSlaves();
  void SetReceivedStereo(bool receivedStereo);
  int16_t AddCodec(const JitterEqCodecDef* codecDef, bool toMaster);
  int16_t RemoveCodec(int32_t codecKind, bool stereo);
  int16_t SetVADMode(int32_t mode);
  int32_t VADMode();
  // Module modes: 0 voice (adaptive), 1 fax, 2 streaming; any other switches adaptation off.
  int16_t SetPlayoutMode(int32_t mode);
  int32_t PlayoutMode();
  int16_t SetExtraDelay(int32_t delayMs);
  int16_t SetAVTPlayout(bool enable);
  bool AVTPlayout();
  int16_t SetBackgroundNoiseMode(int32_t mode);
  int16_t BackgroundNoiseMode(int32_t& mode);
  int16_t FlushBuffers();
  int32_t CurrentSampFreqHz();
  int32_t PlayoutTimestamp(uint32_t& timestamp);
  int32_t NetworkStatistics(NetworkStatisticsReport* report);
  // One received payload. With a two-channel header the payload holds the first channel's half
  // and then the second's; each half goes to its instance. A payload whose (half) length does
  // not fit 16 bits is refused before anything is copied.
  int32_t RecIn(const uint8_t* payload, int32_t length, const ParsedRtpHeader& header);
  // 10 ms of audio into `frame` (two channels interleaved while stereo is received).
  int32_t RecOut(AudioFrame& frame);
  void SetUniqueId(int32_t id);
  // The lock the codec wrappers share with the output calls; not locked here.
  RWLockWrapper* DecodeLock() const;

 private:
  static constexpr int kMaxInstances = 2;

  int16_t InitByIdxSafe(int idx);
  int16_t EnableVADByIdxSafe(int idx);
  int16_t AllocatePacketBufferByIdxSafe(const int32_t* codecKinds, int16_t count, int idx);
  void FreeInstanceByIdxSafe(int idx);
  // Calls `call(instance)` for the master and the slave, in order; a missing instance traces
  // `notInitialised`, a failing call is logged under `functionName`; the first failure ends it.
  template <typename Call>
  int16_t ForEveryInstanceSafe(const char* notInitialised, const char* functionName, Call call);
  void LogError(const char* functionName, int16_t idx) const;
  void TraceError(const char* text) const;
  void TraceWarning(const char* text) const;
  int32_t RecOutMono(AudioFrame& frame);
  int32_t RecOutStereo(AudioFrame& frame);
  void SetSpeechTypeAndActivity(AudioFrame& frame, int outputType);

  Clock* clock_;
  JitterEqInstance* _jitterEqInstance[kMaxInstances] = {};
  std::unique_ptr<uint64_t[]> _instanceMemory[kMaxInstances];      // Guarded by _jitterEqLock.
  std::unique_ptr<uint64_t[]> _packetBufferMemory[kMaxInstances];  // Guarded by _jitterEqLock.
  int32_t _traceId = 0;
  float _sampFreqKHz = 8.0f;
  bool _avtPlayout = false;
  int32_t _playoutMode = 0;
  std::unique_ptr<CriticalSectionWrapper> _jitterEqLock;
  VadInst* _vadInstance[kMaxInstances] = {};  // owned; Guarded by _jitterEqLock.
  bool _vadStatus = false;
  int32_t _vadMode = 0;
  std::unique_ptr<RWLockWrapper> _decodeLock;
  bool _isInitialized[kMaxInstances] = {};
  uint8_t _slaveCount = 0;
  bool _receivedStereo = false;
  std::unique_ptr<JitterEqMasterSlaveInfo> _masterSlaveInfo;
  AudioFrame::VADActivity _previousActivity = AudioFrame::kVadUnknown;
  int32_t _extraDelay = 0;
};

}  // namespace tessaromedia
