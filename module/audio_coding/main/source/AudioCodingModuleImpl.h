#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "module/audio_coding/main/source/ACMCodecDB.h"
#include "module/audio_coding/main/source/ACMRetransmissionStore.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/interface/CodecInst.h"

namespace tessaromedia {

class ACMGenericCodec;
class ACMJitterEQ;
class ACMResampler;
class CriticalSectionWrapper;
struct CodecParams;

// The audio coding module (see AudioCodingModule). It keeps one codec wrapper per codec-table
// entry, serving both directions (the send codec and the receive codecs of the same entry share
// it), a second set for the slave jitter buffer of two-channel reception, the jitter buffer glue
// and the retransmission store.
//
// Locks: `_acmCritSect` (recursive) guards every field below unless noted; `_callbackCritSect`
// guards the three callback pointers and is held while a callback runs, never together with
// `_acmCritSect`. Order: `_acmCritSect`, then a wrapper's lock, then the glue's locks. The glue
// and the resamplers guard themselves; received payloads go into and audio comes out of the glue
// outside `_acmCritSect`.
class AudioCodingModuleImpl final : public AudioCodingModule {
 public:
  // `clock` outlives the module (null: the real-time clock).
  AudioCodingModuleImpl(int32_t id, Clock* clock);
  ~AudioCodingModuleImpl() override;

  AudioCodingModuleImpl(const AudioCodingModuleImpl&) = delete;
  AudioCodingModuleImpl& operator=(const AudioCodingModuleImpl&) = delete;

  // Module
  int32_t ChangeUniqueId(int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;
  // TimeUntilNextProcess polls every millisecond; the process thread sleeps until a held packet's
  // pass is due instead and is woken when the first packet is held.
  int32_t TimeUntilWorkDue() override;
  void SetProcessWakeUp(ProcessWakeUp* wakeUp) override;

  // AudioCodingModule: sending
  int32_t InitializeSender() override;
  int32_t ResetEncoder() override;
  int32_t RegisterSendCodec(const CodecInst& sendCodec) override;
  int32_t SendCodec(CodecInst& currentSendCodec) const override;
  int32_t SendFrequency() const override;
  int32_t SendBitrate() const override;
  int32_t SetReceivedEstimatedBandwidth(int32_t bitsPerSecond) override;
  int32_t RegisterTransportCallback(AudioPacketizationCallback* transport) override;
  int32_t Add10MsData(const AudioFrame& audioFrame) override;
  int32_t SetFECStatus(bool enableFEC) override;
  bool FECStatus() const override;
  int32_t SetVAD(bool enableDTX, bool enableVAD, int32_t vadMode) override;
  int32_t VADStatus(bool& dtxEnabled, bool& vadEnabled, int32_t& vadMode) const override;
  int32_t ReplaceInternalDTXWithTessaro(bool useTessaroDTX) override;
  int32_t IsInternalDTXReplacedWithTessaro(bool& usesTessaroDTX) override;
  int32_t RegisterVADCallback(ACMVADCallback* vadCallback) override;

  // AudioCodingModule: receiving and playout
  int32_t InitializeReceiver() override;
  int32_t ResetDecoder() override;
  int32_t ReceiveFrequency() const override;
  int32_t PlayoutFrequency() const override;
  int32_t RegisterReceiveCodec(const CodecInst& receiveCodec) override;
  int32_t UnregisterReceiveCodec(int16_t payloadType) override;
  int32_t ReceiveCodec(CodecInst& currentReceiveCodec) const override;
  int32_t IncomingPacket(const uint8_t* incomingPayload, int32_t payloadLength,
                         const ParsedRtpHeader& rtpInfo, uint16_t rttMs) override;
  int32_t IncomingPayload(const uint8_t* incomingPayload, int32_t payloadLength,
                          uint8_t payloadType, uint32_t timestamp) override;
  int32_t SetMinimumPlayoutDelay(int32_t timeMs) override;
  int32_t RegisterToneDetectionCallback(void* unused, int32_t unused2) override;
  int32_t SetAVTPlayout(bool enable) override;
  bool AVTPlayout() const override;
  int32_t SetBackgroundNoiseMode(int32_t mode) override;
  int32_t BackgroundNoiseMode(int32_t& mode) override;
  int32_t PlayoutTimestamp(uint32_t& timestamp) override;
  int32_t DecoderEstimatedBandwidth() const override;
  int32_t SetPlayoutMode(int32_t mode) override;
  int32_t PlayoutMode() const override;
  int32_t PlayoutData10Ms(int32_t desiredFreqHz, AudioFrame& audioFrame) override;
  int32_t SetReceiveVADMode(int32_t mode) override;
  int32_t ReceiveVADMode() const override;

  int32_t SetISACMaxRate(int32_t maxRateBitPerSec) override;
  int32_t SetISACMaxPayloadSize(int32_t maxPayloadLenBytes) override;
  int32_t ConfigISACBandwidthEstimator(int32_t initFrameSizeMsec, int32_t initRateBitPerSec,
                                       bool enforceFrameSize) override;
  int32_t NetworkStatistics(NetworkStatisticsReport& statistics) const override;
  int32_t RegisterPacketRequestCallback(ACMPacketRequestCallback* callback) override;
  int32_t ProcessEncode() override;
  int32_t EnableLostRetrans(bool enable) override;

  // How much the retransmission store may hold (ACMRetransmissionStore::Limits's defaults until
  // set).
  void SetRetransmissionStoreLimits(const ACMRetransmissionStore::Limits& limits);

 private:
  enum class JitterEqRole { kMaster, kSlave };

  // A receive codec of a table index, as registered; restored when a later registration of the
  // index fails half way.
  struct ReceiveRegistration {
    int32_t index;
    CodecInst codec;
  };

  // 0..127; another is traced.
  bool HasValidPayloadType(const CodecInst& codec) const;

  // Sending.
  bool HaveValidEncoder(const char* callerName) const;
  ACMGenericCodec* CreateCodec(const CodecInst& codec);
  CodecParams SendParams(const CodecInst& codec) const;
  int32_t RegisterNewSendCodecSafe(const CodecInst& sendCodec, int32_t index, int32_t mirror);
  int32_t ChangeSendCodecSafe(const CodecInst& sendCodec, int32_t index, int32_t mirror);
  // Channel conversion, then rate conversion, into the send codec's format: the frame's own
  // samples when they fit as they are, else `scratch` (960 samples); null when the rates have no
  // conversion. Sets the samples per channel, the channels and the codec's timestamp.
  const int16_t* ConvertForSendCodecSafe(const AudioFrame& frame, int16_t* scratch,
                                         uint32_t& timestamp, uint8_t& channels, int32_t& samples);

  // Receiving.
  int32_t InitializeReceiverSafe();
  int32_t RegisterReceiveCodecSafe(const CodecInst& receiveCodec);
  int32_t RegisterRecCodecMSSafe(const CodecInst& codec, int32_t index, int32_t mirror,
                                 JitterEqRole role);
  int32_t RegisterStereoSafe(const CodecInst& codec, int32_t index, int32_t mirror);
  int32_t UnregisterReceiveCodecSafe(int32_t index);
  // Undoes what a failed registration of `index` left and registers `previous` again.
  void RestoreReceiveCodecsSafe(int32_t index, const std::vector<ReceiveRegistration>& previous);
  int32_t UpdateUponReceivingCodecSafe(int32_t index);
  int32_t AddSlaveWithStereoCodecsSafe();
  int32_t DecoderParamByPlTypeSafe(uint8_t payloadType, CodecParams& params) const;
  bool IsComfortNoiseIndex(int32_t index) const;
  // A payload of 0..kMaxPacketSize bytes that is there; another is traced.
  bool IsPayloadAcceptable(const uint8_t* payload, int32_t length) const;
  // Delivery of a received packet: the receive-codec switch under the lock, then the two-channel
  // split and the jitter buffer outside it. `switchFailed` tells a failed switch (-1) apart from
  // a refusal of the jitter buffer.
  int32_t DeliverPacket(const uint8_t* payload, int32_t length, const ParsedRtpHeader& header,
                        bool* switchFailed);
  void DeliverReleased(std::vector<ACMRetransmissionStore::HeldPacket>& released);
  uint32_t NowMs() const;

  std::atomic<int32_t> _id;  // trace id; written under _acmCritSect
  Clock* _clock;
  uint32_t _lastTimestamp = 0xD87F3F9F;
  uint32_t _lastInTimestamp = 0xD87F3F9F;
  CodecInst _sendCodecInst;
  uint8_t _cngNBPayloadType = 255;
  uint8_t _cngWBPayloadType = 255;
  uint8_t _cngSWBPayloadType = 255;
  bool _vadEnabled = false;
  bool _dtxEnabled = false;
  int32_t _vadMode = 0;
  // The wrapper serving each table index (owned by _ownedWrappers).
  ACMGenericCodec* _codecs[ACMCodecDB::kMaxCodecTableSize] = {};
  ACMGenericCodec* _slaveCodecs[ACMCodecDB::kMaxCodecTableSize] = {};
  int16_t _mirrorCodecIdx[ACMCodecDB::kMaxCodecTableSize];
  bool _stereoReceive[ACMCodecDB::kMaxCodecTableSize] = {};
  bool _stereoReceiveRegistered = false;
  int32_t _expectedChannels = 1;
  int32_t _currentSendCodecIdx = -1;
  int32_t _currentReceiveCodecIdx = -1;
  bool _sendCodecRegistered = false;
  std::unique_ptr<ACMResampler> _inputResampler;
  std::unique_ptr<ACMResampler> _outputResampler;
  std::unique_ptr<ACMJitterEQ> _jitterEQ;
  // Every wrapper made here, once; they go before the glue whose decode lock they hold.
  std::vector<std::unique_ptr<ACMGenericCodec>> _ownedWrappers;
  std::unique_ptr<CriticalSectionWrapper> _acmCritSect;
  ACMVADCallback* _vadCallback = nullptr;  // Guarded by _callbackCritSect.
  uint8_t _lastRecvAudioCodecPlType = 255;
  uint8_t _previousPayloadType = 255;
  int16_t _registeredPlTypes[ACMCodecDB::kMaxCodecTableSize];
  std::unique_ptr<ParsedRtpHeader> _dummyRTPHeader;  // IncomingPayload's; its caller's thread
  int16_t _recPacketSizeSamples = 0;                 // IncomingPayload's; its caller's thread
  bool _receiverInitialized = false;
  std::unique_ptr<CriticalSectionWrapper> _callbackCritSect;
  AudioPacketizationCallback* _packetizationCallback = nullptr;  // Guarded by _callbackCritSect.
  std::unique_ptr<AudioFrame> _audioFrame;                       // the playout thread's
  ACMRetransmissionStore _store;
  ProcessWakeUp* _processWakeUp = nullptr;  // Guarded by _acmCritSect.
  ACMPacketRequestCallback* _packetRequestCallback = nullptr;  // Guarded by _callbackCritSect.
  std::minstd_rand _random;  // IncomingPayload's first sequence number and timestamp
};

}  // namespace tessaromedia
