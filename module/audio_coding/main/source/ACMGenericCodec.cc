/*
 * Buffers 10 ms audio blocks with their timestamps, and turns each complete frame into a codec
 * payload, comfort-noise data or nothing. Add10MsData fills the buffers; Encode lets RunVADAndDTX
 * claim leading silence, hands the frame to the codec's InternalEncode otherwise, and has Consume
 * remove whatever the read index passed. An encoder or decoder must be initialised before use,
 * which creates the codec instance on demand through the derived class's hooks. The public
 * operations that touch codec or buffer state take the wrapper lock and then call a Safe
 * counterpart, so Safe code must call other Safe code and not the public operations, which would
 * take the lock again.
 */
#include "module/audio_coding/main/source/ACMGenericCodec.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/cng/CngInterface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/main/source/ACMCodecDB.h"
#include "module/audio_coding/main/source/ACMJitterEQ.h"
#include "module/audio_processing/vad/VadInterface.h"
#include "system_wrappers/interface/RWLockWrapper.h"
#include "system_wrappers/interface/ReadLockScoped.h"
#include "system_wrappers/interface/Trace.h"
#include "system_wrappers/interface/WriteLockScoped.h"

namespace tessaromedia {
namespace {

constexpr int16_t kSidIntervalMs = 100;
// Equals the initialiser of _cngOrder, so FreeEncoder puts the wrapper back to its starting value.
constexpr uint8_t kDefaultCngOrder = 8;

// Holds the decode lock, when one is set, for a scope.
class DecodeLockScoped {
 public:
  // The pointer is copied, so the destructor releases the same lock that was acquired here, in the
  // same mode.
  DecodeLockScoped(RWLockWrapper* lock, bool exclusive) : lock_(lock), exclusive_(exclusive) {
    if (lock_ == nullptr) return;
    exclusive_ ? lock_->AcquireLockExclusive() : lock_->AcquireLockShared();
  }
  ~DecodeLockScoped() {
    if (lock_ == nullptr) return;
    exclusive_ ? lock_->ReleaseLockExclusive() : lock_->ReleaseLockShared();
  }
  // A copy would release the lock a second time.
  DecodeLockScoped(const DecodeLockScoped&) = delete;
  DecodeLockScoped& operator=(const DecodeLockScoped&) = delete;

 private:
  RWLockWrapper* lock_;
  bool exclusive_;
};

// Payload type -1 marks parameters that describe no codec yet.
CodecParams NoCodec() {
  CodecParams params;
  params.codecInst.pltype = -1;
  return params;
}

// What the parameter queries answer when there is nothing to report.
void ClearParams(CodecParams* params) {
  params->codecInst.pltype = -1;
  params->codecInst.plname[0] = '\0';
  params->codecInst.pacsize = 0;
  params->codecInst.rate = 0;
}

}  // namespace

ACMGenericCodec::ACMGenericCodec(int16_t tableIndex)
    : _tableIndex(tableIndex),
      _encoderParams(NoCodec()),
      _decoderParams(NoCodec()),
      _wrapperLock(RWLockWrapper::CreateRWLock()) {}

// Frees only what the base owns. Codec instances belong to the derived class, whose destructor has
// already run by now, so the pure virtual free hooks cannot be called from here.
ACMGenericCodec::~ACMGenericCodec() {
  FreeVad();
  FreeComfortNoiseEncoder();
}

void ACMGenericCodec::TraceText(const char* text, int level) const {
  ::tessaromedia::Trace::Add(static_cast<TraceLevel>(level), kModuleAudioCoding, _traceId, "%s",
                             text);
}

// The virtual operations' defaults.

ACMGenericCodec* ACMGenericCodec::CloneInstance() { return nullptr; }

void ACMGenericCodec::SplitStereoPacket(uint8_t*, int32_t*) {}

int32_t ACMGenericCodec::NotifyReceivedCodec(int16_t) { return 0; }

int16_t ACMGenericCodec::SetEncoderSampFreq(int16_t) {
  TraceText(
      "It is asked for a change in smapling frequency while the current send-codec supports "
      "only one sampling rate.");
  return -1;
}

// Takes the rate from the codec table, not from the parameters given at initialisation. The buffer
// arithmetic in Add10MsDataSafe, Consume and RunVADAndDTX goes through this method, so an override
// changes how all three count 10 ms blocks.
int16_t ACMGenericCodec::EncoderSampFreq(uint16_t& frequencyHz) {
  const int32_t frequency = ACMCodecDB::SamplingFrequency(_tableIndex);
  if (frequency < 0) {
    TraceText("EncoderSampFreq: codec frequency is negative");
    return -1;
  }
  frequencyHz = static_cast<uint16_t>(frequency);
  return 0;
}

int16_t ACMGenericCodec::ConfigISACBandwidthEstimator(uint8_t, uint16_t, bool) {
  TraceText("The send-codec is not iSAC, failed to config iSAC bandwidth estimator.",
            kLevelWarning);
  return -1;
}

int32_t ACMGenericCodec::SetISACMaxPayloadSize(uint16_t) {
  TraceText("The send-codec is not iSAC, failed to set iSAC max payload-size.", kLevelWarning);
  return -1;
}

int32_t ACMGenericCodec::SetISACMaxRate(uint32_t) {
  TraceText("The send-codec is not iSAC, failed to set iSAC max rate.", kLevelWarning);
  return -1;
}

int16_t ACMGenericCodec::REDPayloadISAC(int32_t, int32_t, uint8_t*, int16_t*) {
  TraceText("Error: REDPayloadISAC is an iSAC specific function");
  return -1;
}

bool ACMGenericCodec::CanShareInstance(const CodecInst&) { return false; }

int16_t ACMGenericCodec::DecodeSafe(const uint8_t*, int16_t, int16_t*, int16_t*, int8_t*) {
  return 0;
}

int32_t ACMGenericCodec::GetEstimatedBandwidthSafe() { return -1; }
int32_t ACMGenericCodec::SetEstimatedBandwidthSafe(int32_t) { return -1; }
int32_t ACMGenericCodec::GetRedPayloadSafe(uint8_t*, int16_t*) { return -1; }
int32_t ACMGenericCodec::ReplaceInternalDTXSafe(bool) { return -1; }

int32_t ACMGenericCodec::IsInternalDTXReplacedSafe(bool* internalDTXReplaced) {
  *internalDTXReplaced = false;
  return 0;
}

// By default a reset is a fresh initialisation with the last parameters that succeeded.
int16_t ACMGenericCodec::InternalResetEncoder() { return InternalInitEncoder(_encoderParams); }
bool ACMGenericCodec::CanChangeEncodingParams(const CodecParams&) { return true; }
void ACMGenericCodec::CurrentRate(int32_t&) {}
void ACMGenericCodec::SaveDecoderParamsSafe(const CodecParams& params) { _decoderParams = params; }

// Public operations.

int32_t ACMGenericCodec::Add10MsData(uint32_t timestamp, const int16_t* data,
                                     uint16_t lengthPerChannel, uint8_t channels) {
  WriteLockScoped hold(*_wrapperLock);
  return Add10MsDataSafe(timestamp, data, lengthPerChannel, channels);
}

int16_t ACMGenericCodec::Encode(uint8_t* payload, int16_t* payloadLength, uint32_t* timestamp,
                                EncodingType* encodingType) {
  WriteLockScoped hold(*_wrapperLock);
  // Short of a frame the answer touches no codec instance, so a decoder sharing it need not wait.
  if (!HasFrameToEncode()) return EncodeSafe(payload, payloadLength, timestamp, encodingType);
  // Declared after the wrapper lock, so it is released first; the same nesting is used wherever
  // both are held.
  DecodeLockScoped decode(_decodeLock, /*exclusive=*/false);
  return EncodeSafe(payload, payloadLength, timestamp, encodingType);
}

int16_t ACMGenericCodec::InitEncoder(const CodecParams& params, bool forceInitialization) {
  WriteLockScoped hold(*_wrapperLock);
  DecodeLockScoped decode(_decodeLock, /*exclusive=*/false);
  return InitEncoderSafe(params, forceInitialization);
}

int16_t ACMGenericCodec::ResetEncoder() {
  WriteLockScoped hold(*_wrapperLock);
  DecodeLockScoped decode(_decodeLock, /*exclusive=*/false);
  return ResetEncoderSafe();
}

int16_t ACMGenericCodec::InitDecoder(const CodecParams& params, bool forceInitialization) {
  WriteLockScoped hold(*_wrapperLock);
  // Exclusive, because the jitter buffer may otherwise be decoding with the very instance that is
  // being initialised.
  DecodeLockScoped decode(_decodeLock, /*exclusive=*/true);
  return InitDecoderSafe(params, forceInitialization);
}

int16_t ACMGenericCodec::ResetDecoder(int16_t payloadType) {
  WriteLockScoped hold(*_wrapperLock);
  DecodeLockScoped decode(_decodeLock, /*exclusive=*/true);
  return ResetDecoderSafe(payloadType);
}

int16_t ACMGenericCodec::EncoderParams(CodecParams* params) {
  ReadLockScoped hold(*_wrapperLock);
  return EncoderParamsSafe(params);
}

bool ACMGenericCodec::DecoderParams(CodecParams* params, uint8_t payloadType) {
  ReadLockScoped hold(*_wrapperLock);
  return DecoderParamsSafe(params, payloadType);
}

bool ACMGenericCodec::DecoderInitialized() {
  ReadLockScoped hold(*_wrapperLock);
  return _decoderReady;
}

// Returns the detector and comfort-noise settings to their defaults before the codec's own encoder
// goes. A later InitEncoder sets them again from its parameters.
void ACMGenericCodec::FreeEncoder() {
  WriteLockScoped hold(*_wrapperLock);
  FreeVad();
  _vadMode = 0;
  _dtxOn = false;
  FreeComfortNoiseEncoder();
  _cngOrder = kDefaultCngOrder;
  FreeEncoderSafe();
}

void ACMGenericCodec::FreeDecoder() {
  WriteLockScoped hold(*_wrapperLock);
  _decoderParams.codecInst.pltype = -1;
  FreeDecoderSafe();
}

int16_t ACMGenericCodec::SetBitRate(int32_t bitRateBps) {
  WriteLockScoped hold(*_wrapperLock);
  return SetBitRateSafe(bitRateBps);
}

int16_t ACMGenericCodec::SetVAD(bool enableDTX, bool enableVAD, int32_t vadMode) {
  WriteLockScoped hold(*_wrapperLock);
  return SetVADSafe(enableDTX, enableVAD, vadMode);
}

int32_t ACMGenericCodec::GetEstimatedBandwidth() {
  WriteLockScoped hold(*_wrapperLock);
  return GetEstimatedBandwidthSafe();
}

int32_t ACMGenericCodec::SetEstimatedBandwidth(int32_t estimatedBandwidth) {
  WriteLockScoped hold(*_wrapperLock);
  return SetEstimatedBandwidthSafe(estimatedBandwidth);
}

int32_t ACMGenericCodec::GetRedPayload(uint8_t* redPayload, int16_t* payloadBytes) {
  WriteLockScoped hold(*_wrapperLock);
  return GetRedPayloadSafe(redPayload, payloadBytes);
}

int32_t ACMGenericCodec::ReplaceInternalDTX(bool replaceInternalDTX) {
  WriteLockScoped hold(*_wrapperLock);
  return ReplaceInternalDTXSafe(replaceInternalDTX);
}

int32_t ACMGenericCodec::IsInternalDTXReplaced(bool* internalDTXReplaced) {
  WriteLockScoped hold(*_wrapperLock);
  return IsInternalDTXReplacedSafe(internalDTXReplaced);
}

void ACMGenericCodec::SaveDecoderParams(const CodecParams& params) {
  WriteLockScoped hold(*_wrapperLock);
  SaveDecoderParamsSafe(params);
}

void ACMGenericCodec::SetIsMaster(bool isMaster) {
  WriteLockScoped hold(*_wrapperLock);
  _isMaster = isMaster;
}

void ACMGenericCodec::SetUniqueID(uint32_t id) { _traceId = static_cast<int32_t>(id); }

void ACMGenericCodec::SetJitterEqDecodeLock(RWLockWrapper* decodeLock) { _decodeLock = decodeLock; }

int16_t ACMGenericCodec::RegisterInJitterEq(ACMJitterEQ* jitterEq, const CodecInst& codec) {
  WriteLockScoped hold(*_wrapperLock);
  JitterEqCodecDef definition;
  // CodeDef takes no lock itself and reads decoder state, so the wrapper lock must already be
  // held. Any failure below also clears _inJitterEq, even if an earlier registration had set it.
  if (CodeDef(definition, codec) < 0) {
    TraceText("RegisterInJitterEq: error, failed to register");
    _inJitterEq = false;
    return -1;
  }
  if (jitterEq == nullptr || jitterEq->AddCodec(&definition, _isMaster) < 0) {
    TraceText("RegisterInJitterEq: error, failed to add codec");
    _inJitterEq = false;
    return -1;
  }
  _inJitterEq = true;
  return 0;
}

// Sending.

int32_t ACMGenericCodec::Add10MsDataSafe(uint32_t timestamp, const int16_t* data,
                                         uint16_t lengthPerChannel, uint8_t channels) {
  uint16_t frequency = 0;
  if (EncoderSampFreq(frequency) < 0) return -1;
  // The block must be exactly 10 ms per channel, for example 160 samples at 16 kHz. A missing
  // buffer means that no initialisation has succeeded yet.
  if (frequency / 100 != lengthPerChannel || channels < 1 || channels > 2 || !_audioBuffer) {
    return -1;
  }
  const int n = lengthPerChannel * channels;
  // A repeated timestamp replaces the previous block: both write indices step back so that the new
  // samples land on top of it. If that block has already been consumed there is nothing to step
  // back over, and the data is appended as usual.
  if (timestamp == _lastTimestamp) {
    if (_audioWriteIx < n || _inTimestampIxWrite < 1) {
      TraceText("Adding 10ms with previous timestamp, this will sound bad", kLevelDebug);
    } else {
      _audioWriteIx = static_cast<int16_t>(_audioWriteIx - n);
      --_inTimestampIxWrite;
      TraceText("Adding 10ms with previous timestamp, overwriting the previous 10ms", kLevelDebug);
    }
  }
  _lastTimestamp = timestamp;
  // The two buffers fill together in the tightest case: mono at 8 kHz puts 80 samples in a block,
  // and 2560 / 80 gives 32 blocks, exactly kTimestampBufferSize. Enlarging the audio buffer alone
  // would let the timestamp index run past its array.
  if (_audioWriteIx + n <= kAudioBufferSizeSamples) {
    std::copy_n(data, n, &_audioBuffer[_audioWriteIx]);
    _audioWriteIx = static_cast<int16_t>(_audioWriteIx + n);
    _timestampRing[_inTimestampIxWrite++] = timestamp;
    return 0;
  }
  // Full: keep the newest audio.
  const int excess = _audioWriteIx + n - kAudioBufferSizeSamples;
  // Shifts out the oldest samples so that the new block ends exactly at the buffer's end. With
  // 2560 samples held and a stereo 16 kHz block of 320, excess is 320: the last 2240 samples move
  // to the front and the new block follows them.
  std::memmove(&_audioBuffer[0], &_audioBuffer[excess],
               (kAudioBufferSizeSamples - n) * sizeof(int16_t));
  std::memcpy(&_audioBuffer[kAudioBufferSizeSamples - n], data, n * sizeof(int16_t));
  _audioWriteIx = kAudioBufferSizeSamples;
  // Converts dropped samples to 10 ms blocks so that the timestamps stay aligned with the audio:
  // 320 stereo samples are 160 per channel, and 160 * 100 / 16000 is one entry. Removing it also
  // makes room for the new timestamp.
  const int dropped = std::min<int>((excess / channels) * 100 / frequency, _inTimestampIxWrite);
  std::memmove(&_timestampRing[0], &_timestampRing[dropped],
               (_inTimestampIxWrite - dropped) * sizeof(uint32_t));
  _inTimestampIxWrite = static_cast<int16_t>(_inTimestampIxWrite - dropped);
  _timestampRing[_inTimestampIxWrite++] = timestamp;
  return -excess;
}

int16_t ACMGenericCodec::EncodeSafe(uint8_t* payload, int16_t* payloadLength, uint32_t* timestamp,
                                    EncodingType* encodingType) {
  if (!HasFrameToEncode()) {
    *timestamp = 0;
    *payloadLength = 0;
    *encodingType = kNothingToSend;
    return 0;
  }
  // Before initialisation _frameLength is -1, so HasFrameToEncode is true even for an empty
  // buffer; the created and ready flags stop such a call here. The trace text names only one of
  // the three causes.
  if (ACMCodecDB::BasicCodingBlock(_tableIndex) < 0 || !_encoderCreated || !_encoderReady) {
    *timestamp = 0;
    *payloadLength = 0;
    *encodingType = kNothingToSend;
    TraceText("EncodeSafe: error, basic coding sample block is negative");
    return -1;
  }
  _audioReadIx = 0;
  *timestamp = _timestampRing[0];
  *payloadLength = 0;
  int16_t samplesTaken = 0;
  // Reports through samplesTaken who handles the frame: zero leaves it to the codec, a positive
  // count means that comfort noise has covered that many samples over all channels. On failure the
  // read index is still zero, so the audio stays buffered for the next call.
  int16_t status = RunVADAndDTX(payload, payloadLength, &samplesTaken);
  if (status < 0) {
    *timestamp = 0;
    *payloadLength = 0;
    *encodingType = kNothingToSend;
  } else if (samplesTaken < 1) {
    // Speech path.
    _cnSentLast = false;
    // The codec moves _audioReadIx itself, and Consume relies on that. The encoding type then
    // follows the first detector block only, so a frame that starts in silence and ends in speech
    // is reported as non-speech.
    status = InternalEncode(payload, payloadLength);
    if (status < 0) {
      TraceText("EncodeSafe: error in internalEncode");
      *payloadLength = 0;
      *encodingType = kNothingToSend;
    } else {
      *encodingType = _vadLabel[0] == 1 ? kSpeechEncoded : kNonSpeechEncoded;
      // The codec may accept audio without producing bytes. Once the buffer is drained, length 1
      // with kNothingToSend tells the caller that a frame was handled, whereas 0 means that no
      // whole frame was waiting.
      if (*payloadLength == 0 && _audioWriteIx - _audioReadIx < 1) {
        *payloadLength = 1;
        *encodingType = kNothingToSend;
      }
    }
  } else {
    // Comfort-noise path.
    _audioReadIx = samplesTaken;
    // Comfort-noise payloads are labelled by sampling rate, and only the three rates below have a
    // label. At any other rate the call fails, yet the silent samples are still consumed because
    // the read index has already moved.
    uint16_t frequency = 0;
    EncoderSampFreq(frequency);
    switch (frequency) {
      case 8000:
        *encodingType = kComfortNoise8k;
        break;
      case 16000:
        *encodingType = kComfortNoise16k;
        break;
      case 32000:
        *encodingType = kComfortNoise32k;
        break;
      default:
        status = -1;
        *encodingType = kNothingToSend;
        TraceText("EncodeSafe: Wrong sampling frequency for DTX.");
        break;
    }
    // An empty result becomes the length 1 marker when the previous frame was comfort noise too,
    // or when no audio is left. _cnSentLast is cleared by the speech path, so it tells a
    // continuing silence from one that has just begun.
    if (*payloadLength == 0 && (_cnSentLast || _audioWriteIx - _audioReadIx < 1)) {
      *payloadLength = 1;
      *encodingType = kNothingToSend;
    }
    _cnSentLast = true;
  }
  // Runs after failures too and removes only what _audioReadIx covers, which may be nothing or
  // part of a frame.
  Consume();
  return status < 0 ? -1 : *payloadLength;
}

void ACMGenericCodec::Consume() {
  uint16_t frequency = 0;
  if (EncoderSampFreq(frequency) < 0 || frequency == 0) return;
  // Turns consumed samples into timestamp entries. A 20 ms stereo frame at 16 kHz leaves
  // _audioReadIx at 640, so 640 / 2 * 100 / 16000 gives 2 blocks. The limit keeps the entry count
  // from going negative.
  const int blocks =
      std::min<int>((_audioReadIx / _channelCount) * 100 / frequency, _inTimestampIxWrite);
  if (blocks < _inTimestampIxWrite) {
    std::memmove(&_timestampRing[0], &_timestampRing[blocks],
                 (_inTimestampIxWrite - blocks) * sizeof(uint32_t));
  }
  _inTimestampIxWrite = static_cast<int16_t>(_inTimestampIxWrite - blocks);
  // The unread rest moves to index 0, because the next frame is read from there and its timestamp
  // is taken from entry 0.
  std::memmove(&_audioBuffer[0], &_audioBuffer[_audioReadIx],
               (_audioWriteIx - _audioReadIx) * sizeof(int16_t));
  _audioWriteIx = static_cast<int16_t>(_audioWriteIx - _audioReadIx);
  _audioReadIx = 0;
}

// Returns a negative value on failure; otherwise callers should look at samplesTaken, as the
// return value is just the last status from the detector or the comfort-noise encoder.
int16_t ACMGenericCodec::RunVADAndDTX(uint8_t* payload, int16_t* payloadLength,
                                      int16_t* samplesTaken) {
  *samplesTaken = 0;
  if (!_vadOn) {
    // Without a detector everything counts as speech, which makes EncodeSafe report
    // kSpeechEncoded.
    std::fill(std::begin(_vadLabel), std::end(_vadLabel), 1);
    return 0;
  }
  uint16_t frequency = 0;
  EncoderSampFreq(frequency);
  const int samplesPer10Ms = frequency / 100;
  const int durationMs = frequency == 0 ? 0 : _frameLength * 1000 / frequency;
  // Splits the frame into at most two detector blocks. Up to 30 ms stays whole, 40 ms becomes 20 +
  // 20 rather than 30 + 10, 50 ms becomes 30 + 20 and 60 ms becomes 30 + 30.
  int blockLengths[2] = {_frameLength, 0};
  if (durationMs == 40) {
    blockLengths[0] = blockLengths[1] = _frameLength / 2;
  } else if (durationMs > 30) {
    blockLengths[0] = samplesPer10Ms * 3;
    blockLengths[1] = _frameLength - blockLengths[0];
  }
  int16_t status = 0;
  int start = 0;  // per channel, from the frame's start
  for (int block = 0; block < 2 && blockLengths[block] > 0; ++block) {
    const int length = blockLengths[block];
    // Also protects the fixed array below: 30 ms at 32 kHz is exactly 960 samples and still fits.
    if (length > kMaxVadBlockSamples) return -1;  // longer than any block the detector takes
    int16_t mono[kMaxVadBlockSamples];
    for (int i = 0; i < length; ++i) {
      if (_channelCount == 2) {
        const int frame = 2 * (start + i);
        // The detector and the comfort-noise encoder work on one channel, so stereo is averaged.
        // The sum is computed as int and cannot overflow before it is halved.
        mono[i] = static_cast<int16_t>((_audioBuffer[frame] + _audioBuffer[frame + 1]) / 2);
      } else {
        mono[i] = _audioBuffer[start + i];
      }
    }
    status = TessaroVad_Process(_vadInstance, static_cast<int16_t>(frequency), mono,
                                static_cast<int16_t>(length));
    if (status < 0) return -1;
    _vadLabel[block] = status;
    *samplesTaken = 0;
    // Only the first block can become comfort noise. When speech comes first and silence second,
    // the codec encodes the whole frame, since it reads from the frame's start.
    if (status == 0 && block == 0 && _dtxOn && !_codecDTX) {
      for (int piece = 0; piece < length / samplesPer10Ms; ++piece) {
        int16_t bytes = 0;
        // Comfort noise is made in 10 ms pieces, and samplesTaken counts all channels because it
        // later becomes the index into the interleaved buffer.
        status = TessaroCng_Encode(_cngEncoder, &mono[piece * samplesPer10Ms],
                                   static_cast<int16_t>(samplesPer10Ms), payload, &bytes, 0);
        if (status < 0) return -1;
        *samplesTaken = static_cast<int16_t>(*samplesTaken + samplesPer10Ms * _channelCount);
        *payloadLength = static_cast<int16_t>(*payloadLength + bytes);
      }
      // A block that is not a whole number of 10 ms pieces is left to the codec. At 8 kHz, 100
      // samples would give one piece of 80, which does not cover the block.
      if (*samplesTaken != length * _channelCount) *samplesTaken = 0;
      // For a 60 ms mono frame at 8 kHz this takes 240 of 480 samples. Consume moves the other 240
      // to the front, and the next frame is complete once 30 ms more has arrived.
      if (*samplesTaken > 0) break;  // the second block waits for the next call
    }
    start += length;
  }
  return status;
}

int16_t ACMGenericCodec::InitEncoderSafe(const CodecParams& params, bool forceInitialization) {
  int32_t mirror = -1;
  const int32_t index = ACMCodecDB::CodecNumber(params.codecInst, mirror);
  if (index < 0) {
    TraceText("InitEncoderSafe: error, codec number negative");
    return -1;
  }
  // A codec may match by its own table index or by the mirror index that the lookup returns. A
  // wrapper with a negative table index accepts any codec found in the table.
  if (_tableIndex >= 0 && _tableIndex != index && _tableIndex != mirror) {
    TraceText("InitEncoderSafe: current codec is not the same as the one given by codecParams");
    return -1;
  }
  if (!CanChangeEncodingParams(params)) {
    TraceText("InitEncoderSafe: cannot change encoding parameters");
    return -1;
  }
  // Without force the new parameters are ignored entirely, including their detector and DTX
  // settings.
  if (_encoderReady && !forceInitialization) return 0;
  if (!_encoderCreated) {
    _encoderReady = false;
    if (CreateEncoder() < 0) {
      TraceText("InitEncoderSafe: cannot create encoder");
      return -1;
    }
  }
  _frameLength = static_cast<int16_t>(params.codecInst.pacsize);
  _channelCount = static_cast<uint16_t>(params.codecInst.channels);
  if (InternalInitEncoder(params) < 0) {
    TraceText("InitEncoderSafe: error in init encoder");
    _encoderReady = false;
    return -1;
  }
  // Stored only after success, because ResetEncoder and EncoderParams rely on these being the
  // parameters in effect.
  _encoderParams = params;
  _encoderReady = true;
  // Allocated once and kept over later initialisations, so audio already buffered survives a
  // forced one.
  if (!_audioBuffer) {
    _audioBuffer = std::make_unique<int16_t[]>(kAudioBufferSizeSamples);
    _timestampRing = std::make_unique<uint32_t[]>(kTimestampBufferSize);
  }
  // A failure here returns -1 although the encoder itself is ready and stays so.
  return SetVADSafe(params.enable_dtx, params.enable_vad, params.vad_mode);
}

int16_t ACMGenericCodec::CreateEncoder() {
  if (InternalCreateEncoder() < 0) {
    TraceText("CreateEncoder: error in internal create encoder");
    _encoderCreated = false;
    return -1;
  }
  _encoderCreated = true;
  return 0;
}

int16_t ACMGenericCodec::CreateDecoder() {
  if (InternalCreateDecoder() < 0) {
    TraceText("CreateDecoder: error in internal create decoder");
    _decoderCreated = false;
    return -1;
  }
  _decoderCreated = true;
  return 0;
}

int16_t ACMGenericCodec::ResetEncoderSafe() {
  // Nothing to reset is not an error. The ready flag also implies that the buffers cleared below
  // have been allocated.
  if (!_encoderCreated || !_encoderReady) return 0;
  _audioWriteIx = 0;
  _audioReadIx = 0;
  _inTimestampIxWrite = 0;
  std::fill_n(_audioBuffer.get(), kAudioBufferSizeSamples, 0);
  std::fill_n(_timestampRing.get(), kTimestampBufferSize, 0);
  // Saved because turning DTX and the detector off below clears these flags. Both are then
  // recreated, so neither carries signal history over the reset.
  const bool dtx = _dtxOn;
  const bool vad = _vadOn;
  const int32_t mode = _vadMode;
  if (InternalResetEncoder() < 0) {
    TraceText("ResetEncoderSafe: error in reset encoder");
    return -1;
  }
  DisableDTX();
  DisableVAD();
  return SetVADSafe(dtx, vad, mode);
}

int16_t ACMGenericCodec::InitDecoderSafe(const CodecParams& params, bool forceInitialization) {
  int32_t mirror = -1;
  const int32_t index = ACMCodecDB::DecoderNumber(params.codecInst, mirror);
  if (index < 0) {
    TraceText("InitDecoderSafe: error, invalid codec number");
    return -1;
  }
  if (_tableIndex >= 0 && _tableIndex != index && _tableIndex != mirror) {
    TraceText("InitDecoderSafe: current codec is not the same as the one given by codecParams");
    return -1;
  }
  // As for the encoder, an initialised decoder keeps its state and its saved parameters unless
  // forced.
  if (_decoderReady && !forceInitialization) return 0;
  if (!_decoderCreated) {
    _decoderReady = false;
    if (CreateDecoder() < 0) {
      TraceText("InitDecoderSafe: cannot create decoder");
      return -1;
    }
  }
  if (InternalInitDecoder(params) < 0) {
    TraceText("InitDecoderSafe: cannot init decoder");
    _decoderReady = false;
    return -1;
  }
  // Goes through a virtual hook, so a codec class can keep the parameters in its own way;
  // DecoderParamsSafe is the matching hook for reading them.
  SaveDecoderParamsSafe(params);
  _decoderReady = true;
  return 0;
}

// The lookup result is ignored on purpose: if the payload type does not match, the decoder is
// initialised again with cleared parameters.
int16_t ACMGenericCodec::ResetDecoderSafe(int16_t payloadType) {
  if (!_decoderCreated || !_decoderReady) return 0;
  CodecParams params;
  (void)DecoderParamsSafe(&params, static_cast<uint8_t>(payloadType));
  return InternalInitDecoder(params);
}

// Handles DTX before the detector, as comfort noise is useful only with a detector running. When
// the codec runs its own DTX, switching off is refused harmlessly, while switching on fails the
// call.
int16_t ACMGenericCodec::SetVADSafe(bool enableDTX, bool enableVAD, int32_t vadMode) {
  if (!enableDTX) {
    (void)DisableDTX();
    return enableVAD ? EnableVAD(vadMode) : DisableVAD();
  }
  if (EnableDTX() < 0) {
    TraceText("SetVADSafe: error in enable DTX");
    return -1;
  }
  // Comfort noise needs the detector.
  if (EnableVAD(vadMode) < 0) {
    // DTX is undone only if no detector is running. If an earlier one survived a rejected mode,
    // DTX can stay on with it.
    if (!_vadOn) DisableDTX();
    TraceText("SetVADSafe: error in enable VAD");
    return -1;
  }
  // The 1 tells the caller that the detector runs although it was not requested.
  return enableVAD ? 0 : 1;
}

int16_t ACMGenericCodec::EnableVAD(int32_t vadMode) {
  if (vadMode < 0 || vadMode > 3) {
    TraceText("EnableVAD: error in VAD mode range");
    return -1;
  }
  // An existing detector is reused, so a second call changes only its mode.
  if (!_vadOn) {
    if (TessaroVad_Create(&_vadInstance) < 0) {
      _vadInstance = nullptr;
      TraceText("EnableVAD: error in create VAD");
      return -1;
    }
    if (TessaroVad_Init(_vadInstance) < 0) {
      FreeVad();
      TraceText("EnableVAD: error in init VAD");
      return -1;
    }
  }
  if (TessaroVad_set_mode(_vadInstance, static_cast<int16_t>(vadMode)) < 0) {
    // Frees only a detector created by this call; one that was already running keeps its previous
    // mode, and _vadMode still matches it.
    if (!_vadOn) FreeVad();
    TraceText("EnableVAD: failed to set the VAD mode", kLevelDebug);
    return -1;
  }
  _vadMode = vadMode;
  _vadOn = true;
  return 0;
}

int16_t ACMGenericCodec::DisableVAD() {
  FreeVad();
  return 0;
}

// Clears the pointer and the flag together: _vadOn must mean that an instance exists, since
// RunVADAndDTX uses the instance after checking only the flag.
void ACMGenericCodec::FreeVad() {
  if (_vadInstance != nullptr) TessaroVad_Free(_vadInstance);
  _vadInstance = nullptr;
  _vadOn = false;
}

int16_t ACMGenericCodec::EnableDTX() {
  if (_codecDTX) return -1;
  // Already on, so the existing comfort-noise encoder and its state are kept.
  if (_dtxOn) return 0;
  if (TessaroCng_CreateEnc(&_cngEncoder) < 0) {
    _cngEncoder = nullptr;
    return -1;
  }
  uint16_t frequency = 0;
  EncoderSampFreq(frequency);
  // The rate and the order are fixed at this point; a changed _cngOrder takes effect only when DTX
  // is switched off and on again.
  if (TessaroCng_InitEnc(_cngEncoder, static_cast<int16_t>(frequency), kSidIntervalMs, _cngOrder) <
      0) {
    FreeComfortNoiseEncoder();
    return -1;
  }
  _dtxOn = true;
  return 0;
}

int16_t ACMGenericCodec::DisableDTX() {
  if (_codecDTX) return -1;
  FreeComfortNoiseEncoder();
  _dtxOn = false;
  return 0;
}

void ACMGenericCodec::FreeComfortNoiseEncoder() {
  if (_cngEncoder != nullptr) TessaroCng_FreeEnc(_cngEncoder);
  _cngEncoder = nullptr;
}

// The default suits codecs with a single rate: asking for the table's rate succeeds and changes
// nothing, any other value fails.
int16_t ACMGenericCodec::SetBitRateSafe(int32_t bitRateBps) {
  CodecInst codec;
  if (ACMCodecDB::Codec(_tableIndex, codec) < 0) {
    TraceText("SetBitRateSafe: error in ACMCodecDB::Codec");
    return -1;
  }
  if (codec.rate != bitRateBps) {
    TraceText("SetBitRateSafe: rate value is not acceptable");
    return -1;
  }
  return 0;
}

int16_t ACMGenericCodec::EncoderParamsSafe(CodecParams* params) {
  if (_encoderReady) {
    *params = _encoderParams;
    // Gives codecs with a variable rate the chance to replace the stored rate with the current
    // one; the default leaves it alone.
    CurrentRate(params->codecInst.rate);
    return 0;
  }
  ClearParams(params);
  TraceText("EncoderParamsSafe: error, encoder not initialized");
  return -1;
}

bool ACMGenericCodec::DecoderParamsSafe(CodecParams* params, uint8_t payloadType) {
  // Compares only the low byte of the stored payload type, matching the width of the argument. A
  // miss clears the caller's parameters instead of leaving old values in them.
  if (_decoderReady && static_cast<uint8_t>(_decoderParams.codecInst.pltype) == payloadType) {
    *params = _decoderParams;
    return true;
  }
  ClearParams(params);
  return false;
}

}  // namespace tessaromedia
