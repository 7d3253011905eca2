#pragma once

#include <cstdint>
#include <memory>

#include "module/audio_coding/main/source/CodecParams.h"

namespace tessaromedia {

class ACMJitterEQ;
class RWLockWrapper;
struct JitterEqCodecDef;
struct TessaroCngEncInst;
struct VadInst;

// What one call of Encode produced.
enum EncodingType {
  kNothingToSend = 0,
  kSpeechEncoded = 1,     // speech judged active (or no voice activity detection)
  kNonSpeechEncoded = 2,  // a codec payload for a block judged non-speech
  kComfortNoise8k = 3,
  kComfortNoise16k = 4,
  kComfortNoise32k = 5,
};

// The base of the audio coding module's codec wrappers: one wrapper stands for one entry of the
// codec table inside one audio coding module and serves both directions. Sending, it collects
// 10 ms blocks with their RTP timestamps in its input buffer and, once a whole codec frame is
// there, encodes it, or with voice activity detection and DTX on replaces non-speech by
// comfort-noise SID data or by nothing. Receiving, it creates and initialises the decoder and
// describes it to the jitter buffer (CodeDef); decoding itself runs inside the jitter buffer.
//
// Threads: the public operations may be called from different threads (the send path, the
// receive path, the module's API); each holds the wrapper's lock for its whole run (shared for
// the read-only queries). Operations that change the decoder also hold the jitter buffer's
// decode lock exclusively, encoder operations shared; the order is wrapper lock, then decode
// lock. Operations whose names end in Safe expect the caller to hold the locks.
class ACMGenericCodec {
 public:
  static constexpr int kAudioBufferSizeSamples = 2560;
  static constexpr int kTimestampBufferSize = 32;  // one entry per buffered 10 ms block
  static constexpr int kMaxVadBlockSamples = 960;  // 30 ms at 32 kHz

  virtual ~ACMGenericCodec();

  ACMGenericCodec(const ACMGenericCodec&) = delete;
  ACMGenericCodec& operator=(const ACMGenericCodec&) = delete;

  // Every wrapper answers null: the slave jitter buffer gets a wrapper of its own.
  virtual ACMGenericCodec* CloneInstance();
  // Reorders a two-channel payload in place for the jitter buffers (G.711); others do nothing.
  virtual void SplitStereoPacket(uint8_t* payload, int32_t* payloadLength);
  virtual int32_t NotifyReceivedCodec(int16_t tableIndex);
  virtual int16_t SetEncoderSampFreq(int16_t frequencyHz);
  // The encoder's sampling frequency from the codec table; 0, or -1.
  virtual int16_t EncoderSampFreq(uint16_t& frequencyHz);
  virtual int16_t ConfigISACBandwidthEstimator(uint8_t initFrameSizeMs, uint16_t initRateBitPerSec,
                                               bool enforceFrameSize);
  virtual int32_t SetISACMaxPayloadSize(uint16_t maxPayloadLengthBytes);
  virtual int32_t SetISACMaxRate(uint32_t maxRateBitPerSec);
  virtual int16_t REDPayloadISAC(int32_t isacRate, int32_t isacBandwidthEstimate, uint8_t* payload,
                                 int16_t* payloadLength);
  virtual bool CanShareInstance(const CodecInst& codec);
  // Decoding runs inside the jitter buffer: every wrapper answers 0 and decodes nothing.
  virtual int16_t DecodeSafe(const uint8_t* payload, int16_t payloadBytes, int16_t* audio,
                             int16_t* audioSamples, int8_t* speechType);

  // Public operations: each takes the locks, then runs its Safe counterpart.

  // Adds one 10 ms block (rate / 100 samples per channel, 1 or 2 channels interleaved) with its
  // RTP timestamp. 0; -1 for a block of another length, another channel count or before the
  // encoder's first initialisation; a negative sample count when a full buffer dropped its
  // oldest audio to keep the newest.
  int32_t Add10MsData(uint32_t timestamp, const int16_t* data, uint16_t lengthPerChannel,
                      uint8_t channels);
  // Encodes one frame when one is buffered. `payload` holds at least 2048 bytes. Returns the
  // payload length (1 with kNothingToSend: this frame yields no payload), 0 when no whole frame
  // is buffered yet, -1 on failure; `timestamp` is the frame's first block's.
  int16_t Encode(uint8_t* payload, int16_t* payloadLength, uint32_t* timestamp,
                 EncodingType* encodingType);
  // Creates (once) and initialises the encoder; an initialised encoder changes only with
  // force. Returns SetVAD's result (1: the detector was switched on for DTX) or -1.
  int16_t InitEncoder(const CodecParams& params, bool forceInitialization);
  int16_t ResetEncoder();
  int16_t InitDecoder(const CodecParams& params, bool forceInitialization);
  int16_t ResetDecoder(int16_t payloadType);
  int16_t EncoderParams(CodecParams* params);
  bool DecoderParams(CodecParams* params, uint8_t payloadType);
  bool DecoderInitialized();
  void FreeEncoder();
  void FreeDecoder();
  int16_t SetBitRate(int32_t bitRateBps);
  // DTX needs the detector: dtx with vad false switches it on anyway and answers 1.
  int16_t SetVAD(bool enableDTX, bool enableVAD, int32_t vadMode);
  int32_t GetEstimatedBandwidth();
  int32_t SetEstimatedBandwidth(int32_t estimatedBandwidth);
  int32_t GetRedPayload(uint8_t* redPayload, int16_t* payloadBytes);
  int32_t ReplaceInternalDTX(bool replaceInternalDTX);
  int32_t IsInternalDTXReplaced(bool* internalDTXReplaced);
  void SaveDecoderParams(const CodecParams& params);
  void SetIsMaster(bool isMaster);
  void SetUniqueID(uint32_t id);
  // The jitter buffer glue's decode lock (not owned; it outlives the wrapper). Until one is set
  // the wrapper takes no decode lock.
  void SetJitterEqDecodeLock(RWLockWrapper* decodeLock);

  // Registers the initialised decoder for `codec` in the glue's master jitter buffer (or, for a
  // wrapper that is not the master's, in its slave). Holds the wrapper's lock; the glue then takes
  // its own. 0, or -1.
  int16_t RegisterInJitterEq(ACMJitterEQ* jitterEq, const CodecInst& codec);

  // Describes the initialised decoder to the jitter buffer for `codec`; 0, or -1.
  virtual int16_t CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) = 0;

 protected:
  explicit ACMGenericCodec(int16_t tableIndex);

  // Safe counterparts of the public operations, and the hooks a codec class may replace.
  int32_t Add10MsDataSafe(uint32_t timestamp, const int16_t* data, uint16_t lengthPerChannel,
                          uint8_t channels);
  int16_t EncodeSafe(uint8_t* payload, int16_t* payloadLength, uint32_t* timestamp,
                     EncodingType* encodingType);
  // A whole frame of every channel waits in the audio buffer.
  bool HasFrameToEncode() const { return _audioWriteIx >= _frameLength * _channelCount; }
  int16_t InitEncoderSafe(const CodecParams& params, bool forceInitialization);
  int16_t ResetEncoderSafe();
  int16_t InitDecoderSafe(const CodecParams& params, bool forceInitialization);
  int16_t ResetDecoderSafe(int16_t payloadType);
  int16_t EncoderParamsSafe(CodecParams* params);
  virtual bool DecoderParamsSafe(CodecParams* params, uint8_t payloadType);
  virtual void FreeEncoderSafe() = 0;
  virtual void FreeDecoderSafe() = 0;
  virtual int16_t SetBitRateSafe(int32_t bitRateBps);
  virtual int32_t GetEstimatedBandwidthSafe();
  virtual int32_t SetEstimatedBandwidthSafe(int32_t estimatedBandwidth);
  virtual int32_t GetRedPayloadSafe(uint8_t* redPayload, int16_t* payloadBytes);
  virtual int32_t ReplaceInternalDTXSafe(bool replaceInternalDTX);
  virtual int32_t IsInternalDTXReplacedSafe(bool* internalDTXReplaced);
  int16_t SetVADSafe(bool enableDTX, bool enableVAD, int32_t vadMode);
  virtual int16_t EnableDTX();
  virtual int16_t DisableDTX();
  int16_t EnableVAD(int32_t vadMode);
  int16_t DisableVAD();

  // Encodes _frameLength samples per channel from _audioBuffer at _audioReadIx, advances
  // _audioReadIx by what it took and returns the payload length, or -1.
  virtual int16_t InternalEncode(uint8_t* payload, int16_t* payloadLength) = 0;
  virtual int16_t InternalInitEncoder(const CodecParams& params) = 0;
  virtual int16_t InternalInitDecoder(const CodecParams& params) = 0;
  virtual int16_t InternalCreateEncoder() = 0;
  virtual int16_t InternalCreateDecoder() = 0;
  virtual void InternalFreeEncoderInstance(void* instance) = 0;
  virtual int16_t InternalResetEncoder();
  virtual bool CanChangeEncodingParams(const CodecParams& params);
  virtual void CurrentRate(int32_t& rateBps);
  virtual void SaveDecoderParamsSafe(const CodecParams& params);

  // Runs the detector over the frame's VAD blocks and, for a non-speech first block with DTX on,
  // the comfort-noise encoder; writes any SID data into payload.
  int16_t RunVADAndDTX(uint8_t* payload, int16_t* payloadLength, int16_t* samplesTaken);

  // A trace line of this wrapper (module audio coding, its trace id); error level by default.
  void TraceText(const char* text, int level = 0x0004) const;

  int16_t _audioWriteIx = 0;                   // samples held in _audioBuffer (all channels)
  int16_t _audioReadIx = 0;                    // samples taken by the encode in progress
  int16_t _inTimestampIxWrite = 0;             // entries held in _timestampRing
  std::unique_ptr<int16_t[]> _audioBuffer;     // interleaved; from the first InitEncoderSafe
  std::unique_ptr<uint32_t[]> _timestampRing;  // one timestamp per buffered block, oldest first
  int16_t _frameLength = -1;                   // samples per channel of a codec frame
  uint16_t _channelCount = 1;
  int16_t _tableIndex = -1;
  bool _encoderCreated = false;
  bool _decoderCreated = false;
  bool _encoderReady = false;
  bool _decoderReady = false;
  bool _inJitterEq = false;
  bool _codecDTX = false;  // the codec runs its own DTX, so the comfort noise here is not used
  VadInst* _vadInstance = nullptr;  // owned
  bool _vadOn = false;
  int32_t _vadMode = 0;
  int16_t _vadLabel[6] = {};  // per VAD block of the last frame: 1 speech, 0 non-speech
  bool _dtxOn = false;
  TessaroCngEncInst* _cngEncoder = nullptr;  // owned
  uint8_t _cngOrder = 8;
  bool _cnSentLast = false;
  bool _isMaster = true;
  CodecParams _encoderParams;
  CodecParams _decoderParams;
  RWLockWrapper* _decodeLock = nullptr;  // not owned
  std::unique_ptr<RWLockWrapper> _wrapperLock;
  uint32_t _lastTimestamp = 0xD87F3F9F;
  int32_t _traceId = 0;

 private:
  int16_t CreateEncoder();
  int16_t CreateDecoder();
  void FreeVad();
  void FreeComfortNoiseEncoder();
  // Drops what the finished encode took from the buffers.
  void Consume();
};

}  // namespace tessaromedia
