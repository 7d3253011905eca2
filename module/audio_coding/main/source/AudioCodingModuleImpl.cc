/*
 * Runs both directions of one audio channel over an array of codec wrappers indexed by codec-table
 * entry. When sending, Add10MsData converts a frame and buffers it in the wrapper, and
 * ProcessEncode takes an encoded payload out and passes it to the callbacks. When receiving,
 * IncomingPacket goes through the optional retransmission store, DeliverPacket follows changes of
 * codec and fills the jitter buffer, and PlayoutData10Ms draws audio from it. The codec arrays are
 * guarded by _acmCritSect and the callback pointers by _callbackCritSect, and no method here holds
 * both at once. Methods whose names end in Safe leave the locking to their caller.
 */
#include "module/audio_coding/main/source/AudioCodingModuleImpl.h"

#include <strings.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "module/audio_coding/main/source/ACMGenericCodec.h"
#include "module/audio_coding/main/source/ACMJitterEQ.h"
#include "module/audio_coding/main/source/ACMPacketRequestCallback.h"
#include "module/audio_coding/main/source/ACMResampler.h"
#include "module/audio_coding/main/source/ACMVADCallback.h"
#include "module/audio_coding/main/source/AudioPacketizationCallback.h"
#include "module/audio_coding/main/source/CodecParams.h"
#include "module/interface/AudioFrame.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {
namespace {

constexpr int kMessageBufferSize = 500;
constexpr int kMaxSendPayloadBytes = 15360;
constexpr int kMaxFrameSamples = 960;  // 10 ms of 48 kHz stereo
constexpr uint32_t kEnergyNotComputed = 0xFFFFFFFF;

// Ignores case and compares no more characters than plname can hold, so a name that fills the
// array without a terminator is not read past its end.
bool NameIs(const char* name, const char* expected) {
  return strncasecmp(name, expected, sizeof(CodecInst::plname)) == 0;
}

bool IsSupportedInputRate(int32_t rateHz) {
  // The highest rate accepted is 48000, so 10 ms of stereo input is at most 2 * 480 = 960 samples,
  // which is what kMaxFrameSamples reserves.
  return rateHz == 8000 || rateHz == 16000 || rateHz == 32000 || rateHz == 48000;
}

// The frame's samples with the send codec's channel count: a mono frame doubled, a stereo frame
// averaged as (left + right) >> 1.
void ConvertChannels(const AudioFrame& frame, int channels, int16_t* out) {
  const int32_t n = frame.samples_per_channel_;
  if (frame.num_channels_ == channels) {
    std::memcpy(out, frame.data_, sizeof(int16_t) * n * channels);
  } else if (channels == 2) {
    for (int32_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = frame.data_[i];
  } else {
    for (int32_t i = 0; i < n; ++i) {
      // The addition is done in int, so two samples of 32767 do not overflow and their average
      // fits 16 bits again. Samples 100 and 103 give 203 >> 1 = 101.
      out[i] = static_cast<int16_t>((frame.data_[2 * i] + frame.data_[2 * i + 1]) >> 1);
    }
  }
}

// A table entry with the payload type it is registered under.
CodecInst TableEntry(int32_t index, int32_t payloadType) {
  // Apart from the payload type, the fields are the table's defaults, not those of an earlier
  // registration.
  CodecInst codec;
  ACMCodecDB::Codec(index, codec);
  codec.pltype = payloadType;
  return codec;
}

}  // namespace

// The jitter buffer is constructed from _clock, and members are initialized in the order the class
// declares them, so _clock has to be declared before _jitterEQ.
AudioCodingModuleImpl::AudioCodingModuleImpl(int32_t id, Clock* clock)
    : _id(id),
      _clock(clock != nullptr ? clock : Clock::GetRealTimeClock()),
      _inputResampler(std::make_unique<ACMResampler>()),
      _outputResampler(std::make_unique<ACMResampler>()),
      _jitterEQ(std::make_unique<ACMJitterEQ>(_clock)),
      _acmCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _callbackCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _audioFrame(std::make_unique<AudioFrame>()),
      _store(id),
      _random(std::random_device{}()) {
  std::strncpy(_sendCodecInst.plname, "noCodecRegistered", sizeof(_sendCodecInst.plname) - 1);
  _sendCodecInst.pltype = -1;
  // -1 marks a free slot in both arrays. Zero could not do so, because 0 is both a table index and
  // a real RTP payload type.
  std::fill(std::begin(_mirrorCodecIdx), std::end(_mirrorCodecIdx), -1);
  std::fill(std::begin(_registeredPlTypes), std::end(_registeredPlTypes), -1);
  _jitterEQ->SetUniqueId(id);
  // Walks the table from its end, so if several comfort-noise entries had the same frequency, the
  // one with the lowest index would set the payload type.
  for (int32_t i = ACMCodecDB::kNumCodecs - 1; i >= 0; --i) {
    CodecInst codec;
    ACMCodecDB::Codec(i, codec);
    if (!NameIs(codec.plname, "CN")) continue;
    const uint8_t payloadType = static_cast<uint8_t>(codec.pltype);
    if (codec.plfreq == 8000) _cngNBPayloadType = payloadType;
    if (codec.plfreq == 16000) _cngWBPayloadType = payloadType;
    if (codec.plfreq == 32000) _cngSWBPayloadType = payloadType;
  }
  // A constructor cannot return the failure, so it is only traced. RegisterReceiveCodecSafe tries
  // the initialization again as long as _receiverInitialized is false.
  if (InitializeReceiverSafe() < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, id, "Cannot initialize reciever");
  }
  Trace::Add(kLevelMemory, kModuleAudioCoding, id, "Created");
}

AudioCodingModuleImpl::~AudioCodingModuleImpl() {
  {
    CriticalSectionScoped lock(_acmCritSect.get());
    _currentSendCodecIdx = -1;
    for (int i = 0; i < ACMCodecDB::kMaxCodecTableSize; ++i) {
      assert(_codecs[i] == nullptr || _mirrorCodecIdx[i] > -1);
      // A slot with a wrapper must also have a mirror index; the methods that fill _codecs set
      // both together.
      _codecs[i] = nullptr;
      _slaveCodecs[i] = nullptr;
    }
    // The arrays above hold borrowed pointers, and one wrapper may stand in several slots, so the
    // wrappers are destroyed here, through their single owner. It happens while _jitterEQ still
    // exists, because each wrapper was given the jitter buffer's decode lock in CreateCodec.
    _ownedWrappers.clear();
    _dummyRTPHeader.reset();
    _store.Enable(false);
  }
  Trace::Add(kLevelMemory, kModuleAudioCoding, _id, "Destroyed");
}

uint32_t AudioCodingModuleImpl::NowMs() const {
  // Keeps the low 32 bits, which start again after 4294967296 ms, about 49.7 days. Two such times
  // must therefore be compared by their unsigned difference, not by which is larger.
  return static_cast<uint32_t>(_clock->MillisecondTimestamp());
}

int32_t AudioCodingModuleImpl::ChangeUniqueId(int32_t id) {
  {
    CriticalSectionScoped lock(_acmCritSect.get());
    _id = id;
    // A wrapper that stands in several slots gets the same id more than once, which changes
    // nothing.
    for (ACMGenericCodec* codec : _codecs) {
      if (codec != nullptr) codec->SetUniqueID(id);
    }
    for (ACMGenericCodec* codec : _slaveCodecs) {
      if (codec != nullptr) codec->SetUniqueID(id);
    }
    _store.SetTraceId(id);
  }
  _jitterEQ->SetUniqueId(id);
  return 0;
}

bool AudioCodingModuleImpl::HasValidPayloadType(const CodecInst& codec) const {
  if (ACMCodecDB::IsValidPayloadType(codec.pltype)) return true;
  Trace::Add(kLevelError, kModuleAudioCoding, _id, "Invalid payload-type %d for %.32s.",
             codec.pltype, codec.plname);
  return false;
}

// Sending.

bool AudioCodingModuleImpl::HaveValidEncoder(const char* callerName) const {
  // All of this must hold before _codecs[_currentSendCodecIdx] may be used, and the caller must
  // keep _acmCritSect locked from this check until it has finished with the wrapper. The name
  // passed in is used for the trace alone.
  if (!_sendCodecRegistered || _currentSendCodecIdx < 0 ||
      _currentSendCodecIdx >= ACMCodecDB::kNumCodecs) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "%s failed: No send codec is registered.",
               callerName);
    return false;
  }
  if (_codecs[_currentSendCodecIdx] == nullptr) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "%s failed: Send codec is NULL pointer.",
               callerName);
    return false;
  }
  return true;
}

// The module keeps ownership in _ownedWrappers and returns a borrowed pointer, which lets callers
// store it in several slots. The wrapper lives until the module is destroyed: unregistering a
// codec frees its decoder and InitializeSender its encoder, but neither removes the wrapper.
ACMGenericCodec* AudioCodingModuleImpl::CreateCodec(const CodecInst& codec) {
  std::unique_ptr<ACMGenericCodec> wrapper(ACMCodecDB::CreateCodecInstance(codec));
  if (wrapper == nullptr) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "ACMCodecDB::CreateCodecInstance() failed in CreateCodec()");
    return nullptr;
  }
  wrapper->SetUniqueID(_id);
  wrapper->SetJitterEqDecodeLock(_jitterEQ->DecodeLock());
  _ownedWrappers.push_back(std::move(wrapper));
  return _ownedWrappers.back().get();
}

// Adds the module's current VAD and DTX settings, so that an encoder initialized again, or a newly
// chosen one, starts with what SetVAD last stored.
CodecParams AudioCodingModuleImpl::SendParams(const CodecInst& codec) const {
  CodecParams params;
  params.codecInst = codec;
  params.enable_dtx = _dtxEnabled;
  params.enable_vad = _vadEnabled;
  params.vad_mode = _vadMode;
  return params;
}

int32_t AudioCodingModuleImpl::InitializeSender() {
  CriticalSectionScoped lock(_acmCritSect.get());
  _sendCodecRegistered = false;
  _currentSendCodecIdx = -1;
  _sendCodecInst.plname[0] = '\0';
  // The wrappers stay because their decoders may be in use for receiving. FreeEncoder can reach
  // the same wrapper through several slots, so it must tolerate being called on an encoder that is
  // already free.
  for (ACMGenericCodec* codec : _codecs) {
    if (codec != nullptr) codec->FreeEncoder();
  }
  return 0;
}

int32_t AudioCodingModuleImpl::ResetEncoder() {
  CriticalSectionScoped lock(_acmCritSect.get());
  if (!HaveValidEncoder("ResetEncoder")) return -1;
  return _codecs[_currentSendCodecIdx]->ResetEncoder();
}

// Checks the codec against the table, turns away telephone-event, and treats comfort noise as a
// mere change of payload type. What remains either adjusts the running encoder or registers a new
// one. If one of the checks refuses the codec, a send codec registered earlier stays in use.
int32_t AudioCodingModuleImpl::RegisterSendCodec(const CodecInst& sendCodec) {
  if (sendCodec.channels != 1 && sendCodec.channels != 2) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "Registering Send codec failed due to wrong number of channels, %d. Only mono "
               "codecs are supported, i.e. channels=1.",
               sendCodec.channels);
    return -1;
  }
  CriticalSectionScoped lock(_acmCritSect.get());
  char message[kMessageBufferSize];
  int32_t mirror = -1;
  // Besides the codec's own table index this yields its mirror, the index whose wrapper it shares.
  // Entries with the same mirror use one wrapper, and an entry that shares with no lower one has
  // itself as mirror.
  const int32_t index = ACMCodecDB::CodecNumber(sendCodec, mirror, message, kMessageBufferSize);
  if (index < 0) {
    if (!_sendCodecRegistered) _currentSendCodecIdx = -1;
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "%s", message);
    return -1;
  }
  if (NameIs(sendCodec.plname, "telephone-event")) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "telephone-event cannot be registered as send codec");
    return -1;
  }
  // Comfort noise does not become the send codec. Its payload type is stored for ProcessEncode to
  // put on comfort-noise frames of that rate: after registering CN at 16000 with type 98,
  // kComfortNoise16k frames go out as type 98.
  if (NameIs(sendCodec.plname, "CN")) {
    const uint8_t payloadType = static_cast<uint8_t>(sendCodec.pltype);
    switch (sendCodec.plfreq) {
      case 8000:
        _cngNBPayloadType = payloadType;
        return 0;
      case 16000:
        _cngWBPayloadType = payloadType;
        return 0;
      case 32000:
        _cngSWBPayloadType = payloadType;
        return 0;
      default:
        Trace::Add(kLevelError, kModuleAudioCoding, _id,
                   "RegisterSendCodec() failed, invalid frequency for CNG registration");
        return -1;
    }
  }
  if (!HasValidPayloadType(sendCodec)) return -1;
  if (sendCodec.channels > ACMCodecDB::Settings(index)->channel_support) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "%d number of channels not supportedn for %.32s.", sendCodec.channels,
               sendCodec.plname);
    return -1;
  }
  bool sameCodec = false;
  if (_sendCodecRegistered) {
    int32_t sendMirror = -1;
    const int32_t sendIndex = ACMCodecDB::CodecNumber(_sendCodecInst, sendMirror);
    // Equal mirrors count as the same codec because the wrapper is the same. If index 5 has mirror
    // 4 and the current codec is index 4 with mirror 4, the running encoder is changed rather than
    // a new codec registered.
    sameCodec = sendIndex == index || sendMirror == mirror;
  }
  return sameCodec ? ChangeSendCodecSafe(sendCodec, index, mirror)
                   : RegisterNewSendCodecSafe(sendCodec, index, mirror);
}

int32_t AudioCodingModuleImpl::RegisterNewSendCodecSafe(const CodecInst& sendCodec, int32_t index,
                                                        int32_t mirror) {
  // The slot may be filled already, by an earlier send registration or by receiving; encoder and
  // decoder then live in the same wrapper.
  if (_codecs[mirror] == nullptr) {
    _codecs[mirror] = CreateCodec(sendCodec);
    if (_codecs[mirror] == nullptr) {
      Trace::Add(kLevelError, kModuleAudioCoding, _id, "Cannot Create the codec");
      return -1;
    }
    _mirrorCodecIdx[mirror] = static_cast<int16_t>(mirror);
  }
  // The entry becomes an alias of its mirror, so later code can use _codecs[index] without asking
  // for the mirror.
  if (index != mirror) {
    _codecs[index] = _codecs[mirror];
    _mirrorCodecIdx[index] = static_cast<int16_t>(mirror);
  }
  const int16_t status = _codecs[index]->InitEncoder(SendParams(sendCodec), true);
  // Status 1 is a success in which the wrapper has VAD switched on, so the module's flag is
  // brought into line with it.
  if (status == 1) {
    _vadEnabled = true;
  } else if (status < 0) {
    if (!_sendCodecRegistered) {
      _currentSendCodecIdx = -1;
      Trace::Add(kLevelError, kModuleAudioCoding, _id,
                 "Cannot Initialize the encoder No Encoder is registered");
    } else {
      Trace::Add(kLevelError, kModuleAudioCoding, _id,
                 "Cannot Initialize the encoder, continue encoding with the previously registered "
                 "codec");
    }
    return -1;
  }
  // When one send codec replaces another, the new one must accept the current VAD and DTX
  // settings. If it refuses, both are switched off and the registration still succeeds.
  if (_sendCodecRegistered && _codecs[index]->SetVAD(_dtxEnabled, _vadEnabled, _vadMode) < 0) {
    _vadEnabled = false;
    _dtxEnabled = false;
  }
  // Set only after the encoder was initialized, so the failures above leave the index and settings
  // of the previous send codec in force.
  _currentSendCodecIdx = index;
  _sendCodecRegistered = true;
  _sendCodecInst = sendCodec;
  // ProcessEncode puts this type on an empty frame, so it must be valid before the first payload
  // is sent.
  _previousPayloadType = static_cast<uint8_t>(sendCodec.pltype);
  return 0;
}

// Adjusts a codec whose wrapper is already encoding. A new frequency, packet size or channel count
// requires a fresh encoder initialization, a new rate goes through SetBitRate, and a new payload
// type is merely recorded. _currentSendCodecIdx can keep its value because the old and the new
// entry lead to the same wrapper.
int32_t AudioCodingModuleImpl::ChangeSendCodecSafe(const CodecInst& sendCodec, int32_t index,
                                                   int32_t mirror) {
  if (index != mirror) {
    _codecs[index] = _codecs[mirror];
    _mirrorCodecIdx[index] = static_cast<int16_t>(mirror);
  }
  ACMGenericCodec* current = _codecs[_currentSendCodecIdx];
  // A copy, not a reference: _sendCodecInst is changed step by step below, and this is what a
  // failure goes back to.
  const CodecInst previous = _sendCodecInst;
  const bool reinit = sendCodec.plfreq != previous.plfreq ||
                      sendCodec.pacsize != previous.pacsize ||
                      sendCodec.channels != previous.channels;
  if (reinit) {
    if (current->InitEncoder(SendParams(sendCodec), true) < 0) {
      Trace::Add(kLevelError, kModuleAudioCoding, _id, "Could not change the codec packet-size.");
      // The failed initialisation left the encoder unusable: back to the codec that worked.
      current->InitEncoder(SendParams(previous), true);
      return -1;
    }
    _sendCodecInst.plfreq = sendCodec.plfreq;
    _sendCodecInst.pacsize = sendCodec.pacsize;
    _sendCodecInst.channels = sendCodec.channels;
  }
  _sendCodecInst.pltype = sendCodec.pltype;
  if (sendCodec.rate != previous.rate) {
    if (_codecs[index]->SetBitRate(sendCodec.rate) < 0) {
      Trace::Add(kLevelError, kModuleAudioCoding, _id, "Could not change the codec rate.");
      // A refused rate undoes the whole change. The stored settings go back, and if the encoder
      // was initialized with the new format it is initialized once more with the old one, so that
      // settings and encoder agree.
      _sendCodecInst = previous;
      if (reinit) current->InitEncoder(SendParams(previous), true);
      return -1;
    }
    _sendCodecInst.rate = sendCodec.rate;
  }
  _previousPayloadType = static_cast<uint8_t>(_sendCodecInst.pltype);
  return 0;
}

int32_t AudioCodingModuleImpl::SendCodec(CodecInst& currentSendCodec) const {
  Trace::Add(kLevelStream, kModuleAudioCoding, _id, "SendCodec()");
  CriticalSectionScoped lock(_acmCritSect.get());
  if (!_sendCodecRegistered) {
    Trace::Add(kLevelStream, kModuleAudioCoding, _id, "SendCodec Failed, no codec is registered");
    return -1;
  }
  CodecParams params;
  // The wrapper is asked rather than _sendCodecInst because it may have adjusted the values; the
  // SILK wrapper, for one, records the rate its codec returned instead of the one requested.
  _codecs[_currentSendCodecIdx]->EncoderParams(&params);
  // ChangeSendCodecSafe can change the payload type without telling the wrapper, so the module's
  // own value is the current one.
  params.codecInst.pltype = _sendCodecInst.pltype;
  currentSendCodec = params.codecInst;
  return 0;
}

int32_t AudioCodingModuleImpl::SendFrequency() const {
  Trace::Add(kLevelStream, kModuleAudioCoding, _id, "SendFrequency()");
  CriticalSectionScoped lock(_acmCritSect.get());
  if (!_sendCodecRegistered) {
    Trace::Add(kLevelStream, kModuleAudioCoding, _id,
               "SendFrequency Failed, no codec is registered");
    return -1;
  }
  return _sendCodecInst.plfreq;
}

int32_t AudioCodingModuleImpl::SendBitrate() const {
  CriticalSectionScoped lock(_acmCritSect.get());
  if (!_sendCodecRegistered) {
    Trace::Add(kLevelStream, kModuleAudioCoding, _id, "SendBitrate Failed, no codec is registered");
    return -1;
  }
  CodecParams params;
  _codecs[_currentSendCodecIdx]->EncoderParams(&params);
  return params.codecInst.rate;
}

int32_t AudioCodingModuleImpl::SetReceivedEstimatedBandwidth(int32_t bitsPerSecond) {
  ACMGenericCodec* codec = nullptr;
  {
    CriticalSectionScoped lock(_acmCritSect.get());
    if (_currentSendCodecIdx >= 0) codec = _codecs[_currentSendCodecIdx];
  }
  // Called without the lock. The pointer stays valid because wrappers are destroyed together with
  // the module and not before.
  return codec == nullptr ? -1 : codec->SetEstimatedBandwidth(bitsPerSecond);
}

int32_t AudioCodingModuleImpl::RegisterTransportCallback(AudioPacketizationCallback* transport) {
  // ProcessEncode holds this lock while it runs the callback. A call from another thread therefore
  // waits for a running callback to finish, and once it returns the previous callback is no longer
  // used.
  CriticalSectionScoped lock(_callbackCritSect.get());
  _packetizationCallback = transport;
  return 0;
}

int32_t AudioCodingModuleImpl::Add10MsData(const AudioFrame& audioFrame) {
  CriticalSectionScoped lock(_acmCritSect.get());
  if (!HaveValidEncoder("Add10MsData")) return -1;
  if (audioFrame.samples_per_channel_ <= 0 || !IsSupportedInputRate(audioFrame.sample_rate_hz_) ||
      (audioFrame.num_channels_ != 1 && audioFrame.num_channels_ != 2)) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "Cannot Add 10 ms audio, the frame has no samples or an unsupported format");
    return -1;
  }
  // The frame must hold exactly 10 ms: 48000 Hz requires 48000 / 100 = 480 samples per channel.
  // Together with the limits on rate and channels this bounds the copies into the fixed buffers.
  if (audioFrame.sample_rate_hz_ / 100 != audioFrame.samples_per_channel_) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "Cannot Add 10 ms audio, input frequency and length doesn't match");
    return -1;
  }
  int16_t scratch[kMaxFrameSamples];
  uint32_t timestamp = 0;
  uint8_t channels = 0;
  int32_t samples = 0;
  const int16_t* audio = ConvertForSendCodecSafe(audioFrame, scratch, timestamp, channels, samples);
  if (audio == nullptr) return -1;
  const int32_t result = _codecs[_currentSendCodecIdx]->Add10MsData(
      timestamp, audio, static_cast<uint16_t>(samples), channels);
  // Both timestamps move on together, even if the wrapper dropped samples, because the next
  // resampled frame is placed relative to this pair.
  _lastInTimestamp = audioFrame.timestamp_;
  _lastTimestamp = timestamp;
  return result;
}

// Returns the frame's own samples when rate and channels already match, otherwise scratch, so the
// result is valid no longer than either of them. Null means that resampling failed.
const int16_t* AudioCodingModuleImpl::ConvertForSendCodecSafe(const AudioFrame& frame,
                                                              int16_t* scratch, uint32_t& timestamp,
                                                              uint8_t& channels, int32_t& samples) {
  channels = static_cast<uint8_t>(_sendCodecInst.channels);
  const int32_t sendRate = _sendCodecInst.plfreq;
  samples = frame.samples_per_channel_;
  if (frame.sample_rate_hz_ == sendRate) {
    timestamp = frame.timestamp_;
    if (frame.num_channels_ == channels) return frame.data_;
    ConvertChannels(frame, channels, scratch);
    return scratch;
  }
  int16_t converted[kMaxFrameSamples];
  // Channels are converted before the rate, so the resampler works with the send codec's channel
  // count.
  ConvertChannels(frame, channels, converted);
  // The send codec's timestamps count at its own rate from where the last frame ended.
  const uint32_t inputElapsed = frame.timestamp_ - _lastInTimestamp;
  // From 16000 Hz to a codec at 8000 Hz the ratio is 0.5, so an advance of 160 becomes 80. The
  // unsigned subtraction above also holds when the input timestamp wraps: 64 - 4294967200 gives
  // 160. The product passes through 64 bits because it can exceed 32 bits when the codec's rate is
  // higher, and it is then cut down to a wrapping timestamp.
  const double ratio = static_cast<double>(sendRate) / frame.sample_rate_hz_;
  timestamp = _lastTimestamp + static_cast<uint32_t>(static_cast<uint64_t>(inputElapsed * ratio));
  samples = _inputResampler->Resample10Msec(converted, frame.sample_rate_hz_, scratch, sendRate,
                                            channels);
  if (samples < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "Cannot add 10 ms audio, resmapling failed");
    return nullptr;
  }
  return scratch;
}

// Encodes under _acmCritSect into a buffer on the stack, releases that lock, and then runs the
// callbacks under _callbackCritSect. A callback can thus call module methods that take the first
// lock while another thread holds neither up for long.
int32_t AudioCodingModuleImpl::ProcessEncode() {
  uint8_t stream[kMaxSendPayloadBytes];
  int16_t length = 0;
  uint32_t timestamp = 0;
  EncodingType encodingType = kNothingToSend;
  int32_t frameType = kFrameEmpty;
  uint8_t payloadType = 0;
  {
    CriticalSectionScoped lock(_acmCritSect.get());
    if (!HaveValidEncoder("Process")) return -1;
    const int16_t status =
        _codecs[_currentSendCodecIdx]->Encode(stream, &length, &timestamp, &encodingType);
    if (status < 0) {
      Trace::Add(kLevelError, kModuleAudioCoding, _id, "Process(): Encoding Failed");
      return -1;
    }
    // The frame is still incomplete, so neither callback is called.
    if (status == 0) return 0;
    switch (encodingType) {
      // The callbacks still hear of a frame with nothing to send. It has length 0 and repeats the
      // payload type of the frame before it.
      case kNothingToSend:
        frameType = kFrameEmpty;
        payloadType = _previousPayloadType;
        length = 0;
        break;
      // Active and passive frames that the codec itself encoded both go out as speech under the
      // send codec's payload type. The VAD callback still learns which of the two it was, as it
      // receives the encoding type.
      case kSpeechEncoded:
      case kNonSpeechEncoded:
        frameType = kAudioFrameSpeech;
        payloadType = static_cast<uint8_t>(_sendCodecInst.pltype);
        break;
      case kComfortNoise8k:
        frameType = kAudioFrameCN;
        payloadType = _cngNBPayloadType;
        break;
      case kComfortNoise16k:
        frameType = kAudioFrameCN;
        payloadType = _cngWBPayloadType;
        break;
      case kComfortNoise32k:
        frameType = kAudioFrameCN;
        payloadType = _cngSWBPayloadType;
        break;
    }
    // Kept for empty frames: one that follows comfort noise carries the comfort-noise type, not
    // that of the speech codec.
    _previousPayloadType = payloadType;
  }
  CriticalSectionScoped lock(_callbackCritSect.get());
  if (_packetizationCallback != nullptr) {
    _packetizationCallback->SendData(frameType, payloadType, timestamp, stream,
                                     static_cast<uint16_t>(length), nullptr);
  }
  if (_vadCallback != nullptr) _vadCallback->InFrameType(static_cast<int16_t>(encodingType));
  return length;
}

int32_t AudioCodingModuleImpl::SetFECStatus(bool) {
  Trace::Add(kLevelWarning, kModuleAudioCoding, _id,
             "  TESSARO_CODEC_RED is undefined => _fecEnabled = %d", 0);
  return -1;
}

bool AudioCodingModuleImpl::FECStatus() const {
  CriticalSectionScoped lock(_acmCritSect.get());
  return false;
}

int32_t AudioCodingModuleImpl::SetVAD(bool enableDTX, bool enableVAD, int32_t vadMode) {
  CriticalSectionScoped lock(_acmCritSect.get());
  if (vadMode < 0 || vadMode > 3) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "Invalid VAD Mode %d, no change is made to VAD/DTX status", vadMode);
    return -1;
  }
  // Without a send codec the settings are just stored, after a trace from HaveValidEncoder, and
  // SendParams passes them on when a codec is registered later.
  if (HaveValidEncoder("SetVAD")) {
    const int16_t status = _codecs[_currentSendCodecIdx]->SetVAD(enableDTX, enableVAD, vadMode);
    // The wrapper reports VAD as on whatever enableVAD asked for, so true is stored in place of
    // the caller's value.
    if (status == 1) {
      _vadEnabled = true;
      _dtxEnabled = enableDTX;
      _vadMode = vadMode;
      return 0;
    }
    // After a failure both features count as off, while the stored mode stays as it was.
    if (status < 0) {
      Trace::Add(kLevelError, kModuleAudioCoding, _id, "SetVAD failed");
      _vadEnabled = false;
      _dtxEnabled = false;
      return -1;
    }
  }
  _vadEnabled = enableVAD;
  _dtxEnabled = enableDTX;
  _vadMode = vadMode;
  return 0;
}

int32_t AudioCodingModuleImpl::VADStatus(bool& dtxEnabled, bool& vadEnabled,
                                         int32_t& vadMode) const {
  CriticalSectionScoped lock(_acmCritSect.get());
  dtxEnabled = _dtxEnabled;
  vadEnabled = _vadEnabled;
  vadMode = _vadMode;
  return 0;
}

int32_t AudioCodingModuleImpl::ReplaceInternalDTXWithTessaro(bool useTessaroDTX) {
  CriticalSectionScoped lock(_acmCritSect.get());
  if (!HaveValidEncoder("ReplaceInternalDTXWithTessaro")) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "Cannot replace codec internal DTX when no send codec is registered.");
    return -1;
  }
  const int32_t status = _codecs[_currentSendCodecIdx]->ReplaceInternalDTX(useTessaroDTX);
  // As in SetVAD, 1 is a success that leaves VAD switched on.
  if (status == 1) {
    _vadEnabled = true;
    return 0;
  }
  if (status < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "Failed to set ReplaceInternalDTXWithTessaro(%d)", useTessaroDTX);
    return status;
  }
  return 0;
}

int32_t AudioCodingModuleImpl::IsInternalDTXReplacedWithTessaro(bool& usesTessaroDTX) {
  CriticalSectionScoped lock(_acmCritSect.get());
  if (!HaveValidEncoder("IsInternalDTXReplacedWithTessaro")) return -1;
  return _codecs[_currentSendCodecIdx]->IsInternalDTXReplaced(&usesTessaroDTX) < 0 ? -1 : 0;
}

int32_t AudioCodingModuleImpl::RegisterVADCallback(ACMVADCallback* vadCallback) {
  Trace::Add(kLevelDebug, kModuleAudioCoding, _id, "RegisterVADCallback()");
  CriticalSectionScoped lock(_callbackCritSect.get());
  _vadCallback = vadCallback;
  return 0;
}

int32_t AudioCodingModuleImpl::SetISACMaxRate(int32_t maxRateBitPerSec) {
  CriticalSectionScoped lock(_acmCritSect.get());
  if (!HaveValidEncoder("SetISACMaxRate")) return -1;
  return _codecs[_currentSendCodecIdx]->SetISACMaxRate(static_cast<uint32_t>(maxRateBitPerSec));
}

int32_t AudioCodingModuleImpl::SetISACMaxPayloadSize(int32_t maxPayloadLenBytes) {
  CriticalSectionScoped lock(_acmCritSect.get());
  if (!HaveValidEncoder("SetISACMaxPayloadSize")) return -1;
  return _codecs[_currentSendCodecIdx]->SetISACMaxPayloadSize(
      static_cast<uint16_t>(maxPayloadLenBytes));
}

int32_t AudioCodingModuleImpl::ConfigISACBandwidthEstimator(int32_t initFrameSizeMsec,
                                                            int32_t initRateBitPerSec,
                                                            bool enforceFrameSize) {
  CriticalSectionScoped lock(_acmCritSect.get());
  if (!HaveValidEncoder("ConfigISACBandwidthEstimator")) return -1;
  return _codecs[_currentSendCodecIdx]->ConfigISACBandwidthEstimator(
      static_cast<uint8_t>(initFrameSizeMsec), static_cast<uint16_t>(initRateBitPerSec),
      enforceFrameSize);
}

// The retransmission store's entry points.

int32_t AudioCodingModuleImpl::EnableLostRetrans(bool enable) {
  CriticalSectionScoped lock(_acmCritSect.get());
  Trace::Add(kLevelStateInfo, kModuleAudioCoding, _id,
             "AudioCodingModuleImpl::EnableLostRetrans %d", enable);
  // Traced before Enable is called below, since switching the store off empties it and the count
  // would then be lost.
  if (!enable) {
    // The count of held packets stands where a heap address would leak into the log.
    Trace::Add(kLevelStateInfo, kModuleAudioCoding, _id,
               "AudioCodingModuleImpl::EnableLostRetrans %d _pHighestPacket=%0x", 0,
               static_cast<unsigned>(_store.HeldPacketCount()));
  }
  _store.Enable(enable);
  return 0;
}

void AudioCodingModuleImpl::SetRetransmissionStoreLimits(
    const ACMRetransmissionStore::Limits& limits) {
  CriticalSectionScoped lock(_acmCritSect.get());
  _store.SetLimits(limits);
}

int32_t AudioCodingModuleImpl::RegisterPacketRequestCallback(ACMPacketRequestCallback* callback) {
  CriticalSectionScoped lock(_callbackCritSect.get());
  _packetRequestCallback = callback;
  return 0;
}

int32_t AudioCodingModuleImpl::TimeUntilNextProcess() {
  CriticalSectionScoped lock(_acmCritSect.get());
  return _store.TimeUntilNextProcess(NowMs());
}

int32_t AudioCodingModuleImpl::TimeUntilWorkDue() {
  CriticalSectionScoped lock(_acmCritSect.get());
  return _store.TimeUntilPassDue(NowMs());
}

void AudioCodingModuleImpl::SetProcessWakeUp(ProcessWakeUp* wakeUp) {
  CriticalSectionScoped lock(_acmCritSect.get());
  // IncomingPacket uses this pointer under the same lock, so once the call returns the previous
  // object is not woken again. Null switches waking off.
  _processWakeUp = wakeUp;
}

// Decides under the lock and acts after releasing it. The store fills one list with sequence
// numbers to request again and another with held packets whose turn has come; the request goes out
// first, then the packets pass through DeliverPacket, which takes the lock itself for each.
int32_t AudioCodingModuleImpl::Process() {
  std::vector<uint16_t> missing;
  std::vector<ACMRetransmissionStore::HeldPacket> deliver;
  {
    CriticalSectionScoped lock(_acmCritSect.get());
    if (!_store.HasHeldPackets()) return 0;
    _store.Process(NowMs(), missing, deliver);
  }
  if (!missing.empty()) {
    CriticalSectionScoped lock(_callbackCritSect.get());
    // Without a callback the request is dropped, but the packets below are delivered all the same.
    if (_packetRequestCallback != nullptr) {
      _packetRequestCallback->ResendPackets(missing.data(), static_cast<uint16_t>(missing.size()));
    }
  }
  for (ACMRetransmissionStore::HeldPacket& packet : deliver) {
    bool switchFailed = false;
    DeliverPacket(packet.payload.data(), static_cast<int32_t>(packet.payload.size()), packet.header,
                  &switchFailed);
    // Only a failed codec switch ends the pass early. A packet the jitter buffer refuses does not
    // hold back those after it.
    if (switchFailed) return -1;
    Trace::Add(kLevelStream, kModuleAudioCoding, _id, "Nack toPlayPacket seq=%d %u",
               packet.sequenceNumber, NowMs());
  }
  return 0;
}

// Receiving.

bool AudioCodingModuleImpl::IsComfortNoiseIndex(int32_t index) const {
  CodecInst codec;
  // An index for which the table has no entry counts as not comfort noise.
  return ACMCodecDB::Codec(index, codec) == 0 && NameIs(codec.plname, "CN");
}

int32_t AudioCodingModuleImpl::InitializeReceiver() {
  CriticalSectionScoped lock(_acmCritSect.get());
  return InitializeReceiverSafe();
}

// Brings the receive side to its starting state: codecs from an earlier initialization are
// unregistered, the jitter buffer is initialized and given its packet buffer, and then the
// comfort-noise entries are registered under the table's payload types. Other codecs have to be
// registered by the caller afterwards.
int32_t AudioCodingModuleImpl::InitializeReceiverSafe() {
  if (_receiverInitialized) {
    for (int32_t i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
      if (UnregisterReceiveCodecSafe(i) < 0) {
        Trace::Add(kLevelError, kModuleAudioCoding, _id,
                   "InitializeReceiver() failed, Could not unregister codec");
        return -1;
      }
    }
  }
  if (_jitterEQ->Init() < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "InitializeReceiver() failed, Could not initialize JitterEQ");
    return -1;
  }
  _jitterEQ->SetUniqueId(_id);
  if (_jitterEQ->AllocatePacketBuffer(ACMCodecDB::JitterEqCodecKinds(), ACMCodecDB::kNumCodecs) <
      0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "JitterEQ cannot allocatePacket Buffer");
    return -1;
  }
  for (int32_t i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
    if (!IsComfortNoiseIndex(i)) continue;
    CodecInst codec;
    ACMCodecDB::Codec(i, codec);
    if (RegisterRecCodecMSSafe(codec, i, i, JitterEqRole::kMaster) < 0) {
      Trace::Add(kLevelError, kModuleAudioCoding, _id, "Cannot register master codec.");
      return -1;
    }
    // RegisterRecCodecMSSafe does not record payload types, so its callers do, and here only once
    // the registration has succeeded.
    _registeredPlTypes[i] = static_cast<int16_t>(codec.pltype);
  }
  _receiverInitialized = true;
  return 0;
}

// Registers a decoder with the jitter buffer, as master or, for the second channel of stereo, as
// slave. It finds or creates the wrapper in the mirror's slot, makes the index an alias of it,
// initializes the decoder if necessary and then registers it. A negative result means failure;
// otherwise it is the decoder initialization's status, or 0 if the decoder was already running.
int32_t AudioCodingModuleImpl::RegisterRecCodecMSSafe(const CodecInst& codec, int32_t index,
                                                      int32_t mirror, JitterEqRole role) {
  ACMGenericCodec** list = _codecs;
  if (role == JitterEqRole::kSlave) {
    list = _slaveCodecs;
    // A wrapper that can serve both channels is used for the slave as well. The slot is then
    // filled, and the creation below is skipped.
    if (_codecs[index] != nullptr && _codecs[index]->CanShareInstance(codec)) {
      _slaveCodecs[mirror] = _codecs[mirror];
      _mirrorCodecIdx[mirror] = static_cast<int16_t>(mirror);
    }
  }
  if (list[mirror] == nullptr) {
    list[mirror] = CreateCodec(codec);
    if (list[mirror] == nullptr) {
      Trace::Add(kLevelError, kModuleAudioCoding, _id,
                 "Cannot create codec to register as receive codec");
      return -1;
    }
    _mirrorCodecIdx[mirror] = static_cast<int16_t>(mirror);
  }
  if (index != mirror) {
    list[index] = list[mirror];
    _mirrorCodecIdx[index] = static_cast<int16_t>(mirror);
  }
  ACMGenericCodec* codecWrapper = list[index];
  // Must come before RegisterInJitterEq, which is not told the role in its arguments.
  codecWrapper->SetIsMaster(role == JitterEqRole::kMaster);
  CodecParams params;
  params.codecInst = codec;
  int16_t status = 0;
  // A decoder that is already running, perhaps for another entry with the same mirror, is not
  // initialized again, which would discard its state.
  if (!codecWrapper->DecoderInitialized()) {
    status = codecWrapper->InitDecoder(params, true);
    if (status < 0) {
      Trace::Add(kLevelError, kModuleAudioCoding, _id,
                 "could not initialize the receive codec, codec not registered");
      return -1;
    }
  } else if (index != mirror) {
    codecWrapper->SaveDecoderParams(params);
  }
  if (codecWrapper->RegisterInJitterEq(_jitterEQ.get(), codec) < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "Receive codec could not be registered in JitterEQ");
    return -1;
  }
  codecWrapper->SaveDecoderParams(params);
  return status;
}

int32_t AudioCodingModuleImpl::RegisterReceiveCodec(const CodecInst& receiveCodec) {
  CriticalSectionScoped lock(_acmCritSect.get());
  return RegisterReceiveCodecSafe(receiveCodec);
}

// Replaces what is registered at the codec's table index. It notes the old registrations, removes
// them, registers the codec as master and, for stereo, also as slave. If registering fails,
// RestoreReceiveCodecsSafe puts the noted registrations back.
int32_t AudioCodingModuleImpl::RegisterReceiveCodecSafe(const CodecInst& receiveCodec) {
  if (receiveCodec.channels > 2) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "More than 2 audio channel is not supported.");
    return -1;
  }
  int32_t mirror = -1;
  const int32_t index = ACMCodecDB::DecoderNumber(receiveCodec, mirror);
  if (index < 0 || index >= ACMCodecDB::kNumCodecs) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "Wrong codec params to be registered as receive codec");
    return -1;
  }
  if (!HasValidPayloadType(receiveCodec)) return -1;
  if (!_receiverInitialized && InitializeReceiverSafe() < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "Cannot initialize reciver, so failed registering a codec.");
    return -1;
  }
  const bool comfortNoise = IsComfortNoiseIndex(index);
  // Comfort noise that already has this payload type is left alone, because removing one
  // comfort-noise entry removes them all.
  if (comfortNoise && _registeredPlTypes[index] == receiveCodec.pltype) return 0;
  // What the unregistration below removes: the index's codec, or every comfort noise.
  std::vector<ReceiveRegistration> previous;
  for (int32_t i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
    if (_registeredPlTypes[i] != -1 && (i == index || (comfortNoise && IsComfortNoiseIndex(i)))) {
      previous.push_back({i, TableEntry(i, _registeredPlTypes[i])});
    }
  }
  if (_registeredPlTypes[index] != -1 && UnregisterReceiveCodecSafe(index) < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "Cannot register master codec.");
    return -1;
  }
  if (RegisterRecCodecMSSafe(receiveCodec, index, mirror, JitterEqRole::kMaster) < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "Cannot register master codec.");
    RestoreReceiveCodecsSafe(index, previous);
    return -1;
  }
  // Comfort noise is mono in itself but also has to be in the slave once a stereo codec is
  // registered, so that the second channel can produce it too.
  if (receiveCodec.channels == 2 || (_stereoReceiveRegistered && comfortNoise)) {
    if (RegisterStereoSafe(receiveCodec, index, mirror) < 0) {
      // Takes back the master registration made just above. The slave side is dealt with in
      // RestoreReceiveCodecsSafe.
      _jitterEQ->RemoveCodec(ACMCodecDB::JitterEqCodecKinds()[index], /*stereo=*/false);
      RestoreReceiveCodecsSafe(index, previous);
      return -1;
    }
  } else {
    _stereoReceive[index] = false;
  }
  // DeliverPacket finds a codec through this array, so the type is entered only when both channels
  // are in place.
  _registeredPlTypes[index] = static_cast<int16_t>(receiveCodec.pltype);
  return 0;
}

// The first stereo codec creates the slave jitter buffer and registers the existing comfort noise
// in it; later ones add just themselves. _stereoReceiveRegistered is set at the very end, so after
// a failure a false flag tells RestoreReceiveCodecsSafe that the slave belongs to this attempt.
int32_t AudioCodingModuleImpl::RegisterStereoSafe(const CodecInst& codec, int32_t index,
                                                  int32_t mirror) {
  if (!_stereoReceiveRegistered) {
    if (_jitterEQ->AddSlave(ACMCodecDB::JitterEqCodecKinds(), ACMCodecDB::kNumCodecs) < 0) {
      Trace::Add(kLevelError, kModuleAudioCoding, _id,
                 "Cannot add slave jitter buffer to JitterEQ.");
      return -1;
    }
    for (int32_t i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
      if (!IsComfortNoiseIndex(i) || _registeredPlTypes[i] == -1) continue;
      if (RegisterRecCodecMSSafe(TableEntry(i, _registeredPlTypes[i]), i, i, JitterEqRole::kSlave) <
          0) {
        Trace::Add(kLevelError, kModuleAudioCoding, _id, "Cannot register slave codec.");
        return -1;
      }
      _stereoReceive[i] = true;
    }
  }
  if (RegisterRecCodecMSSafe(codec, index, mirror, JitterEqRole::kSlave) < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "Cannot register slave codec.");
    return -1;
  }
  // The next packet of this payload type switches the receive codec again, now to two channels.
  if (!_stereoReceive[index] && codec.pltype == _lastRecvAudioCodecPlType) {
    // RTP payload types have 7 bits and end at 127, so 255 differs from whatever arrives next, and
    // DeliverPacket goes through the codec switch.
    _lastRecvAudioCodecPlType = 255;
  }
  _stereoReceive[index] = true;
  _stereoReceiveRegistered = true;
  return 0;
}

void AudioCodingModuleImpl::RestoreReceiveCodecsSafe(
    int32_t index, const std::vector<ReceiveRegistration>& previous) {
  if (!_stereoReceiveRegistered) {
    // A slave made for this attempt goes with it.
    for (int32_t i = 0; i < ACMCodecDB::kNumCodecs; ++i) _stereoReceive[i] = false;
    _jitterEQ->RemoveSlaves();
  }
  // Cleared first, so that registering the old codec again finds nothing to unregister at this
  // index. A type left here would send UnregisterReceiveCodecSafe after a codec that is already
  // gone.
  _registeredPlTypes[index] = -1;
  for (const ReceiveRegistration& registration : previous) {
    RegisterReceiveCodecSafe(registration.codec);
  }
}

// Stops at the first entry with this payload type. A payloadType of -1 matches a free slot, for
// which there is nothing to remove, and the result is 0.
int32_t AudioCodingModuleImpl::UnregisterReceiveCodec(int16_t payloadType) {
  CriticalSectionScoped lock(_acmCritSect.get());
  for (int32_t i = 0; i < ACMCodecDB::kMaxCodecTableSize; ++i) {
    if (_registeredPlTypes[i] != payloadType) continue;
    return i < ACMCodecDB::kNumCodecs ? UnregisterReceiveCodecSafe(i) : 0;
  }
  return 0;
}

int32_t AudioCodingModuleImpl::UnregisterReceiveCodecSafe(int32_t index) {
  if (_codecs[index] != nullptr && _registeredPlTypes[index] != -1) {
    // Read before the flags are cleared below. It tells the jitter buffer whether to remove the
    // slave's codec too, and later whether the slaves might have become unnecessary.
    const bool wasStereo = _stereoReceive[index];
    if (_jitterEQ->RemoveCodec(ACMCodecDB::JitterEqCodecKinds()[index], wasStereo) < 0) {
      CodecInst entry;
      ACMCodecDB::Codec(index, entry);
      Trace::Add(kLevelError, kModuleAudioCoding, _id, "Unregistering %s-%d from JitterEQ failed.",
                 entry.plname, entry.plfreq);
      return -1;
    }
    if (IsComfortNoiseIndex(index)) {
      // Every comfort noise shares one kind in the jitter buffer, so all of it went.
      for (int32_t i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
        if (!IsComfortNoiseIndex(i)) continue;
        _stereoReceive[i] = false;
        _registeredPlTypes[i] = -1;
      }
    } else {
      // An alias leaves the decoder alone, because the wrapper belongs to its mirror entry, which
      // may still be registered. The slave's decoder is freed while _stereoReceive is still set,
      // so the flag has to be cleared afterwards.
      if (index == ACMCodecDB::MirrorIndex(index)) {
        _codecs[index]->FreeDecoder();
        if (_stereoReceive[index] && _slaveCodecs[index] != nullptr) {
          _slaveCodecs[index]->FreeDecoder();
        }
      }
      _stereoReceive[index] = false;
    }
    // When no entry is marked stereo any more, comfort noise included, the slave jitter buffer
    // goes as well, and the next stereo registration creates a new one.
    if (wasStereo && std::none_of(_stereoReceive, _stereoReceive + ACMCodecDB::kNumCodecs,
                                  [](bool stereo) { return stereo; })) {
      _jitterEQ->RemoveSlaves();
      _stereoReceiveRegistered = false;
    }
  }
  _registeredPlTypes[index] = -1;
  return 0;
}

int32_t AudioCodingModuleImpl::ResetDecoder() {
  CriticalSectionScoped lock(_acmCritSect.get());
  for (int32_t i = 0; i < ACMCodecDB::kMaxCodecTableSize; ++i) {
    // A wrapper may exist for sending alone; without a registered receive payload type its decoder
    // is not touched.
    if (_codecs[i] == nullptr || _registeredPlTypes[i] == -1) continue;
    if (_codecs[i]->ResetDecoder(_registeredPlTypes[i]) < 0) {
      Trace::Add(kLevelError, kModuleAudioCoding, _id, "ResetDecoder failed:");
      return -1;
    }
  }
  // Flushing comes last and is skipped if a decoder could not be reset.
  return _jitterEQ->FlushBuffers();
}

// Asks each wrapper with an initialized decoder whether it knows the payload type, and the first
// that does fills params. If none does, the name, type, packet size and rate are cleared, while
// frequency and channels keep the values they came with.
int32_t AudioCodingModuleImpl::DecoderParamByPlTypeSafe(uint8_t payloadType,
                                                        CodecParams& params) const {
  for (ACMGenericCodec* codec : _codecs) {
    if (codec != nullptr && codec->DecoderInitialized() &&
        codec->DecoderParams(&params, payloadType)) {
      return 0;
    }
  }
  params.codecInst.plname[0] = '\0';
  params.codecInst.pltype = -1;
  params.codecInst.pacsize = 0;
  params.codecInst.rate = 0;
  return -1;
}

int32_t AudioCodingModuleImpl::ReceiveFrequency() const {
  Trace::Add(kLevelStream, kModuleAudioCoding, _id, "ReceiveFrequency()");
  CriticalSectionScoped lock(_acmCritSect.get());
  CodecParams params;
  // If no initialized decoder knows the last payload type received, the jitter buffer's present
  // output rate is the answer.
  if (DecoderParamByPlTypeSafe(_lastRecvAudioCodecPlType, params) < 0) {
    return _jitterEQ->CurrentSampFreqHz();
  }
  return params.codecInst.plfreq;
}

int32_t AudioCodingModuleImpl::PlayoutFrequency() const {
  Trace::Add(kLevelStream, kModuleAudioCoding, _id, "PlayoutFrequency()");
  CriticalSectionScoped lock(_acmCritSect.get());
  return _jitterEQ->CurrentSampFreqHz();
}

int32_t AudioCodingModuleImpl::ReceiveCodec(CodecInst& currentReceiveCodec) const {
  CriticalSectionScoped lock(_acmCritSect.get());
  CodecParams params;
  if (DecoderParamByPlTypeSafe(_lastRecvAudioCodecPlType, params) < 0) {
    currentReceiveCodec.pltype = -1;
    return -1;
  }
  currentReceiveCodec = params.codecInst;
  return 0;
}

// Called by DeliverPacket when the audio payload type changes. It makes the new entry current,
// tells the jitter buffer whether its packets are stereo, and prepares the slave when the stream
// goes from one channel to two.
int32_t AudioCodingModuleImpl::UpdateUponReceivingCodecSafe(int32_t index) {
  ACMGenericCodec* codec = _codecs[index];
  if (codec == nullptr) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "IncomingPacket() error: payload type found but corresponding codec is NULL");
    return -1;
  }
  codec->NotifyReceivedCodec(static_cast<int16_t>(index));
  const bool stereo = _stereoReceive[index];
  _jitterEQ->SetReceivedStereo(stereo);
  _currentReceiveCodecIdx = index;
  // Packets still queued were received for the other channel count, so they are discarded and the
  // decoder starts afresh. A switch between two mono codecs, or two stereo ones, keeps the queue.
  if (stereo != (_expectedChannels == 2)) {
    _jitterEQ->FlushBuffers();
    codec->ResetDecoder(_registeredPlTypes[index]);
  }
  // Compares with the old channel count, so it must come before the update below. On failure
  // DeliverPacket does not record the payload type either, and the next packet of that type tries
  // the switch again.
  if (stereo && _expectedChannels == 1 && AddSlaveWithStereoCodecsSafe() < 0) return -1;
  _expectedChannels = stereo ? 2 : 1;
  return 0;
}

// Builds the slave anew instead of relying on what an earlier stereo phase left in it. The
// registered stereo entries, comfort noise among them, are added with the parameters their
// decoders already hold.
int32_t AudioCodingModuleImpl::AddSlaveWithStereoCodecsSafe() {
  _jitterEQ->RemoveSlaves();
  if (_jitterEQ->AddSlave(ACMCodecDB::JitterEqCodecKinds(), ACMCodecDB::kNumCodecs) < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "Cannot add slave jitter buffer to JitterEQ.");
    return -1;
  }
  for (int32_t i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
    if (_codecs[i] == nullptr || _registeredPlTypes[i] == -1 || !_stereoReceive[i]) continue;
    CodecParams params;
    _codecs[i]->DecoderParams(&params, static_cast<uint8_t>(_registeredPlTypes[i]));
    if (RegisterRecCodecMSSafe(params.codecInst, i, ACMCodecDB::MirrorIndex(i),
                               JitterEqRole::kSlave) < 0) {
      Trace::Add(kLevelError, kModuleAudioCoding, _id, "Cannot register slave codec.");
      return -1;
    }
  }
  return 0;
}

bool AudioCodingModuleImpl::IsPayloadAcceptable(const uint8_t* payload, int32_t length) const {
  if (length < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "IncomingPacket() Error, payload-length cannot be negative");
    return false;
  }
  // A null payload is accepted when the length is 0. The upper limit matters further on:
  // DeliverPacket copies stereo payloads into a buffer of exactly kMaxPacketSize bytes without
  // checking again.
  if (length > kMaxPacketSize || (payload == nullptr && length > 0)) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "IncomingPacket() Error, payload-length is above the packet size");
    return false;
  }
  return true;
}

// With the store off, a packet goes straight to DeliverPacket. With it on, the store decides
// whether the packet is delivered now, held (result 0) or too late (result -1), and may release
// packets it held before. The lock is given up before anything is delivered, as DeliverPacket
// takes it itself.
int32_t AudioCodingModuleImpl::IncomingPacket(const uint8_t* incomingPayload, int32_t payloadLength,
                                              const ParsedRtpHeader& rtpInfo, uint16_t rttMs) {
  if (!IsPayloadAcceptable(incomingPayload, payloadLength)) return -1;
  std::vector<ACMRetransmissionStore::HeldPacket> released;
  ACMRetransmissionStore::Arrival arrival = ACMRetransmissionStore::Arrival::kDeliverNow;
  {
    CriticalSectionScoped lock(_acmCritSect.get());
    if (_store.enabled()) {
      // Noted before the store sees the packet, so that the process thread is woken when the store
      // goes from empty to holding, not for each further packet.
      const bool wasHolding = _store.HasHeldPackets();
      arrival = _store.OnIncomingPacket(incomingPayload, payloadLength, rtpInfo, rttMs, NowMs(),
                                        released);
      // The process thread sleeps while nothing is held: the first held packet makes a pass due.
      if (!wasHolding && _store.HasHeldPackets() && _processWakeUp != nullptr) {
        _processWakeUp->WakeUp();
      }
    }
  }
  // Released packets go first, ahead of the packet that set them free, and they are delivered even
  // if that packet is itself held or too late.
  DeliverReleased(released);
  switch (arrival) {
    case ACMRetransmissionStore::Arrival::kTooLate:
      return -1;
    case ACMRetransmissionStore::Arrival::kHeld:
      return 0;
    case ACMRetransmissionStore::Arrival::kDeliverNow:
      break;
  }
  return DeliverPacket(incomingPayload, payloadLength, rtpInfo, nullptr);
}

void AudioCodingModuleImpl::DeliverReleased(
    std::vector<ACMRetransmissionStore::HeldPacket>& released) {
  for (ACMRetransmissionStore::HeldPacket& packet : released) {
    // The result is ignored: it concerns packets from earlier calls, not the one whose result
    // IncomingPacket returns.
    DeliverPacket(packet.payload.data(), static_cast<int32_t>(packet.payload.size()), packet.header,
                  nullptr);
  }
}

// The last step for packets that come directly and for those from the store. Under the lock it
// finds the codec, switches to it if the payload type changed, and reads the channel count; the
// jitter buffer is filled after the lock is released. Through switchFailed, Process can tell a
// failed codec switch from a packet the jitter buffer refused; other callers pass null.
int32_t AudioCodingModuleImpl::DeliverPacket(const uint8_t* payload, int32_t length,
                                             const ParsedRtpHeader& header, bool* switchFailed) {
  // The caller's header is constant, while the comfort-noise flag and the channel count have to be
  // set, so a copy goes to the jitter buffer.
  ParsedRtpHeader copy = header;
  int32_t channels = 1;
  ACMGenericCodec* receiveCodec = nullptr;
  {
    CriticalSectionScoped lock(_acmCritSect.get());
    _store.SetPlayPosition(header);
    Trace::Add(kLevelStream, kModuleAudioCoding, _id,
               "IncomingPacket() _playPacketSequence=%d  _playPacketTimestamp=%lu ",
               header.sequenceNumber, static_cast<unsigned long>(header.timestamp));
    const uint8_t payloadType = header.payloadType;
    // A payload type here lies between 0 and 255, so the -1 of a free slot cannot match.
    const int16_t* found =
        std::find(_registeredPlTypes, _registeredPlTypes + ACMCodecDB::kMaxCodecTableSize,
                  static_cast<int16_t>(payloadType));
    const int32_t index = static_cast<int32_t>(found - _registeredPlTypes);
    const bool registered = index < ACMCodecDB::kMaxCodecTableSize;
    // The comfort-noise flag and the channel count follow the registered receive payload types.
    copy.type.Audio.isCNG = header.type.Audio.isCNG || (registered && IsComfortNoiseIndex(index));
    // Comfort noise does not count as a change of codec, so speech that resumes after a pause with
    // the same type causes no switch. A type that is not registered is noted as the last one
    // without a switch, and the packet still goes to the jitter buffer.
    if (!copy.type.Audio.isCNG && payloadType != _lastRecvAudioCodecPlType) {
      if (registered && UpdateUponReceivingCodecSafe(index) < 0) {
        if (switchFailed != nullptr) *switchFailed = true;
        return -1;
      }
      _lastRecvAudioCodecPlType = payloadType;
    }
    channels = _expectedChannels;
    // The pointer is used after the lock is released, which works because wrappers live as long as
    // the module.
    if (_currentReceiveCodecIdx >= 0) receiveCodec = _codecs[_currentReceiveCodecIdx];
  }
  copy.type.Audio.channel = static_cast<uint8_t>(channels);
  if (channels != 2) return _jitterEQ->RecIn(payload, length, copy);
  uint8_t reordered[kMaxPacketSize];
  // SplitStereoPacket rearranges the bytes in place, so it works on a copy. The length fits, since
  // IncomingPacket checked it before the packet could reach the store or this method.
  if (length > 0) std::memcpy(reordered, payload, static_cast<size_t>(length));
  int32_t reorderedLength = length;
  if (receiveCodec != nullptr) receiveCodec->SplitStereoPacket(reordered, &reorderedLength);
  return _jitterEQ->RecIn(reordered, reorderedLength, copy);
}

// Makes up an RTP header that persists from call to call and advances by one packet each time,
// then feeds the jitter buffer directly, without the store or DeliverPacket. The header is used
// outside the lock, so calls must not overlap.
int32_t AudioCodingModuleImpl::IncomingPayload(const uint8_t* incomingPayload,
                                               int32_t payloadLength, uint8_t payloadType,
                                               uint32_t timestamp) {
  if (!IsPayloadAcceptable(incomingPayload, payloadLength)) return -1;
  CodecParams params;
  if (_dummyRTPHeader == nullptr) {
    {
      CriticalSectionScoped lock(_acmCritSect.get());
      if (DecoderParamByPlTypeSafe(payloadType, params) < 0) return -1;
    }
    auto header = std::make_unique<ParsedRtpHeader>();
    header->payloadType = payloadType;
    // Sequence number and timestamp start at random values, as is usual for RTP. The timestamp is
    // put together from two draws of 16 bits each.
    header->sequenceNumber = static_cast<uint16_t>(_random());
    header->timestamp = static_cast<uint32_t>((_random() & 0xFFFF) << 16 | (_random() & 0xFFFF));
    header->type.Audio.channel = 1;
    _recPacketSizeSamples = static_cast<int16_t>(params.codecInst.pacsize);
    _dummyRTPHeader = std::move(header);
  }
  // Another payload type keeps the running sequence number and timestamp but takes over the new
  // codec's packet size as the step between packets.
  if (payloadType != _dummyRTPHeader->payloadType) {
    {
      CriticalSectionScoped lock(_acmCritSect.get());
      if (DecoderParamByPlTypeSafe(payloadType, params) < 0) return -1;
    }
    _recPacketSizeSamples = static_cast<int16_t>(params.codecInst.pacsize);
    _dummyRTPHeader->payloadType = payloadType;
  }
  // A timestamp of 0 means that the caller has none, and the count continues from the previous
  // packet.
  if (timestamp != 0) _dummyRTPHeader->timestamp = timestamp;
  {
    CriticalSectionScoped lock(_acmCritSect.get());
    // ReceiveCodec and ReceiveFrequency look up this type, so they report the codec of the file
    // being played.
    _lastRecvAudioCodecPlType = payloadType;
  }
  if (_jitterEQ->RecIn(incomingPayload, payloadLength, *_dummyRTPHeader) < 0) return -1;
  // Reached only if the jitter buffer took the packet; after a failure the next payload uses the
  // same position. With a packet size of 960, timestamp 5000 becomes 5960, and sequence number
  // 65535 wraps to 0.
  ++_dummyRTPHeader->sequenceNumber;
  _dummyRTPHeader->timestamp += static_cast<uint32_t>(_recPacketSizeSamples);
  return 0;
}

int32_t AudioCodingModuleImpl::SetMinimumPlayoutDelay(int32_t timeMs) {
  if (timeMs < 0 || timeMs > 1000) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "Delay must be in the range of 0-1000 milliseconds.");
    return -1;
  }
  return _jitterEQ->SetExtraDelay(timeMs);
}

int32_t AudioCodingModuleImpl::RegisterToneDetectionCallback(void*, int32_t) { return -1; }

int32_t AudioCodingModuleImpl::SetAVTPlayout(bool enable) {
  return _jitterEQ->SetAVTPlayout(enable);
}

bool AudioCodingModuleImpl::AVTPlayout() const { return _jitterEQ->AVTPlayout(); }

int32_t AudioCodingModuleImpl::SetBackgroundNoiseMode(int32_t mode) {
  if (mode < 0 || mode > 2) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id,
               "The specified background noise is out of range.\n");
    return -1;
  }
  return _jitterEQ->SetBackgroundNoiseMode(mode);
}

int32_t AudioCodingModuleImpl::BackgroundNoiseMode(int32_t& mode) {
  return _jitterEQ->BackgroundNoiseMode(mode);
}

int32_t AudioCodingModuleImpl::PlayoutTimestamp(uint32_t& timestamp) {
  Trace::Add(kLevelStream, kModuleAudioCoding, _id, "PlayoutTimestamp()");
  return _jitterEQ->PlayoutTimestamp(timestamp);
}

int32_t AudioCodingModuleImpl::DecoderEstimatedBandwidth() const {
  for (int32_t i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
    CodecInst codec;
    ACMCodecDB::Codec(i, codec);
    if (NameIs(codec.plname, "isac")) return -1;
  }
  Trace::Add(kLevelError, kModuleAudioCoding, _id, "DecoderEstimatedBandwidth failed");
  return -1;
}

int32_t AudioCodingModuleImpl::SetPlayoutMode(int32_t mode) {
  if (mode < 0 || mode > 2) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "Invalid playout mode.");
    return -1;
  }
  return _jitterEQ->SetPlayoutMode(mode);
}

int32_t AudioCodingModuleImpl::PlayoutMode() const { return _jitterEQ->PlayoutMode(); }

// Takes 10 ms from the jitter buffer into the module's own frame and then copies or resamples it
// into the caller's. That inner frame is filled before the lock is taken, so two playout calls
// must not overlap.
int32_t AudioCodingModuleImpl::PlayoutData10Ms(int32_t desiredFreqHz, AudioFrame& audioFrame) {
  if (_jitterEQ->RecOut(*_audioFrame) != 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, _id, "PlayoutData failed, RecOut Failed");
    return -1;
  }
  audioFrame.num_channels_ = _audioFrame->num_channels_;
  audioFrame.vad_activity_ = _audioFrame->vad_activity_;
  audioFrame.speech_type_ = _audioFrame->speech_type_;
  const uint16_t rate = static_cast<uint16_t>(_audioFrame->sample_rate_hz_);
  {
    CriticalSectionScoped lock(_acmCritSect.get());
    if (desiredFreqHz == rate || desiredFreqHz == -1) {
      // The count is per channel, so it is multiplied by the channels: 160 samples of stereo are 2
      // * 160 * 2 = 640 bytes.
      std::memcpy(audioFrame.data_, _audioFrame->data_,
                  sizeof(int16_t) * _audioFrame->samples_per_channel_ * audioFrame.num_channels_);
      audioFrame.samples_per_channel_ = _audioFrame->samples_per_channel_;
      audioFrame.sample_rate_hz_ = rate;
    } else {
      // The result is the new number of samples per channel: 10 ms brought from 16000 to 48000 Hz
      // grows from 160 to 480.
      const int16_t samples = _outputResampler->Resample10Msec(
          _audioFrame->data_, rate, audioFrame.data_, desiredFreqHz,
          static_cast<uint8_t>(audioFrame.num_channels_));
      if (samples < 0) {
        Trace::Add(kLevelError, kModuleAudioCoding, _id, "PlayoutData failed, resampler failed");
        return -1;
      }
      audioFrame.samples_per_channel_ = samples;
      audioFrame.sample_rate_hz_ = desiredFreqHz;
    }
  }
  audioFrame.id_ = _id;
  // The decoded frame comes without an energy value, and this constant marks that. The timestamp
  // is set to 0 as well; a caller that needs the playout position asks PlayoutTimestamp.
  audioFrame.energy_ = kEnergyNotComputed;
  audioFrame.timestamp_ = 0;
  return 0;
}

int32_t AudioCodingModuleImpl::SetReceiveVADMode(int32_t mode) {
  return _jitterEQ->SetVADMode(mode);
}

int32_t AudioCodingModuleImpl::ReceiveVADMode() const { return _jitterEQ->VADMode(); }

int32_t AudioCodingModuleImpl::NetworkStatistics(NetworkStatisticsReport& statistics) const {
  return _jitterEQ->NetworkStatistics(&statistics);
}

}  // namespace tessaromedia
