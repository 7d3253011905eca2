/*
 * Takes captured audio through processing and encoding and out to the transport. For each 10 ms
 * frame, Demultiplex() stores a copy in _audioFrame, PrepareEncodeAndSend() modifies it in place
 * and EncodeAndSend() stamps it and hands it to the audio coding module, so they must run in that
 * order. SendData() passes encoded payloads to the RTP module, whose finished packets go through
 * SendPacket() or SendRTCPPacket() for dumping, encryption and transmission. Separate locks cover
 * the callbacks, the input file, sending and the traffic counters.
 */
#include <algorithm>
#include <cstring>
#include <ctime>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/utility/source/AudioFrameOperations.h"
#include "module/utility/source/FilePlayer.h"
#include "module/utility/source/RtpDump.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/MixWithSat.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia::voe {

namespace {

// Length of an RTP header without contributing sources or extensions. SendPacket() uses it as the
// offset at which the payload processor starts.
constexpr int kRtpHeaderLength = 12;
// Bytes of IP, UDP and RTP headers counted with each payload sent.
constexpr int64_t kSendOverheadBytes = 54;
constexpr uint32_t kMinDelaySinceLastToneMs = 100;
// A locally played tone ends this much before the sent one.
constexpr int32_t kLocalToneShorteningMs = 80;
constexpr int kFileBufferSamples = 640;

}  // namespace

// Makes this channel's own copies of the captured frame, so that later steps can change the audio
// without affecting the source frame.
int32_t Channel::Demultiplex(const AudioFrame& audioFrame, const AudioFrame& rawAudioFrame) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::Demultiplex()");
  _audioFrame = audioFrame;
  _rawAudioFrame = rawAudioFrame;
  if (_processData && _hasPayloadProcessor) {
    CriticalSectionScoped lock(*_callbackCritSect);
    // The flag above was read without the lock, so the pointer is tested again here in case the
    // processor was removed in between. The processor gets the total sample count: 160 per channel
    // with 2 channels makes 320.
    if (_payloadProcessorPtr != nullptr) {
      _payloadProcessorPtr->ProcessData(
          _payloadProcessorKey, _rawAudioFrame.data_,
          _rawAudioFrame.samples_per_channel_ * _rawAudioFrame.num_channels_,
          _rawAudioFrame.sample_rate_hz_, _rawAudioFrame.num_channels_, true);
    }
  }
  _audioFrame.id_ = _channelId;
  return 0;
}

// Applies the per-channel effects to the stored frame, and their order decides what is heard.
// Failures while adding a file or a tone are ignored here, so the frame still goes on to be
// encoded.
int32_t Channel::PrepareEncodeAndSend(int32_t mixingFrequency) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::PrepareEncodeAndSend()");
  if (_audioFrame.samples_per_channel_ == 0) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::PrepareEncodeAndSend() invalid audio frame");
    return -1;
  }
  if (_inputFilePlaying) MixOrReplaceAudioWithFile(mixingFrequency);
  // Comes after the file step, so muting silences file audio too. DTMF tones are inserted later
  // and are still sent while the channel is muted.
  if (_mute) AudioFrameOperations::Mute(_audioFrame);
  if (_inputExternalMedia) CallExternalMedia(kRecordingPerChannel, _audioFrame);
  InsertInbandDtmfTone();
  // Runs last so that the level is measured on the audio as it will be encoded. SendData() picks
  // up the result through the level estimator.
  if (_includeAudioLevelIndication && _rtpAudioProc != nullptr) {
    // Rate and channel count are only set when they differ from the frame's, which avoids
    // reconfiguring the processor for every frame.
    if (_rtpAudioProc->sample_rate_hz() != _audioFrame.sample_rate_hz_ &&
        _rtpAudioProc->set_sample_rate_hz(_audioFrame.sample_rate_hz_) != 0) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(), "Error setting AudioProcessing sample rate");
      return -1;
    }
    if (_rtpAudioProc->num_input_channels() != _audioFrame.num_channels_ &&
        _rtpAudioProc->set_num_channels(_audioFrame.num_channels_, _audioFrame.num_channels_) !=
            0) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(), "Error setting AudioProcessing channels");
      return -1;
    }
    _rtpAudioProc->ProcessStream(&_audioFrame);
  }
  return 0;
}

// Picks the playback callback for kPlaybackPerChannel and the recording callback for other types.
// The callback works on the frame's own samples with _callbackCritSect held, so a slow one delays
// everything else that needs this lock.
void Channel::CallExternalMedia(ProcessingTypes type, AudioFrame& frame) {
  CriticalSectionScoped lock(*_callbackCritSect);
  ExternalMediaProcess* processor = type == kPlaybackPerChannel ? _outputExternalMediaCallbackPtr
                                                                : _inputExternalMediaCallbackPtr;
  if (processor == nullptr) return;
  processor->Process(_channelId, type, frame.data_, frame.samples_per_channel_,
                     frame.sample_rate_hz_, frame.num_channels_ == 2);
}

// Either adds file audio to the microphone signal or puts it in its place, depending on
// _mixFileWithMicrophone. When the file yields nothing, the captured audio stays as it was in both
// modes.
int32_t Channel::MixOrReplaceAudioWithFile(int32_t mixingFrequency) {
  int16_t fileBuffer[kFileBufferSamples];
  int32_t fileSamples = 0;
  {
    // The lock covers just the read from the player. Mixing afterwards works on the local buffer
    // and does not hold up code that starts or stops files.
    CriticalSectionScoped lock(*_fileCritSect);
    if (_inputFilePlayerPtr == nullptr) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "Channel::MixOrReplaceAudioWithFile() fileplayer doesnt exist");
      return -1;
    }
    if (_inputFilePlayerPtr->Get10msAudioFromFile(fileBuffer, fileSamples, mixingFrequency) ==
        -1) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "Channel::MixOrReplaceAudioWithFile() file mixing failed");
      return -1;
    }
  }
  if (fileSamples == 0) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::MixOrReplaceAudioWithFile() file is ended");
    return 0;
  }
  // A short delivery is used for what it holds; the frame keeps its length.
  const int32_t frameSamples = _audioFrame.samples_per_channel_;
  // Suppose the file yields 80 samples for a frame of 160. Mixing then changes the first 80 only,
  // while replacing fills the other 80 with zeros and still delivers 160.
  fileSamples = std::min({fileSamples, frameSamples, kFileBufferSamples});
  if (_mixFileWithMicrophone) {
    MixWithSat(_audioFrame.data_, _audioFrame.num_channels_, fileBuffer, 1, fileSamples);
  } else {
    std::fill(fileBuffer + fileSamples, fileBuffer + std::min(frameSamples, kFileBufferSamples), 0);
    // The file is mono, so the replaced frame has one channel even if the captured one had two.
    _audioFrame.UpdateFrame(_channelId, 0xFFFFFFFF, fileBuffer, frameSamples, mixingFrequency,
                            AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, 1);
  }
  return 0;
}

// Starts the next queued tone when the generator is idle and the pause since the last one is over
// 100 ms, then writes 10 ms of the current tone into the frame. The pause keeps successive digits
// apart for the receiver.
int32_t Channel::InsertInbandDtmfTone() {
  if (_inbandDtmfQueue.PendingDtmf() && !_inbandDtmfGenerator.IsAddingTone() &&
      _inbandDtmfGenerator.DelaySinceLastTone() > kMinDelaySinceLastToneMs) {
    uint16_t lengthMs = 0;
    uint8_t attenuationDb = 0;
    const int8_t eventCode = _inbandDtmfQueue.NextDtmf(&lengthMs, &attenuationDb);
    // A negative code means the queue delivered no event, so no tone is started.
    if (eventCode >= 0) {
      _inbandDtmfGenerator.AddTone(static_cast<uint8_t>(eventCode), lengthMs, attenuationDb);
      // A 200 ms tone is played locally for 200 - 80 = 120 ms. Tones of 80 ms or less are sent but
      // not played locally, since nothing would be left of them.
      if (_playInbandDtmfEvent && lengthMs > kLocalToneShorteningMs) {
        _outputMixerPtr->PlayDtmfTone(static_cast<uint8_t>(eventCode),
                                      lengthMs - kLocalToneShorteningMs, attenuationDb);
      }
    }
  }
  if (!_inbandDtmfGenerator.IsAddingTone()) {
    // Keeps the pause measurement going on frames without a tone; the test at the top of this
    // method depends on it.
    _inbandDtmfGenerator.UpdateDelaySinceLastTone();
    return 0;
  }
  uint16_t generatorRate = 0;
  _inbandDtmfGenerator.GetSampleRate(generatorRate);
  // The generator has to follow the frame's sample rate, or the tone would come out at the wrong
  // pitch and length.
  if (generatorRate != _audioFrame.sample_rate_hz_) {
    if (_inbandDtmfGenerator.SetSampleRate(static_cast<uint16_t>(_audioFrame.sample_rate_hz_)) ==
        0) {
      _inbandDtmfGenerator.ResetTone();
    }
  }
  int16_t toneBuffer[DtmfInband::kMaxBlockSamples];
  uint16_t toneSamples = 0;
  if (_inbandDtmfGenerator.Get10msTone(toneBuffer, toneSamples) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::EncodeAndSend() inserting Dtmf failed");
    return -1;
  }
  const int channels = _audioFrame.num_channels_;
  const int samples = std::min<int>(_audioFrame.samples_per_channel_, toneSamples);
  for (int i = 0; i < samples; ++i) {
    // Overwrites the speech rather than mixing with it, and puts the same sample in each
    // interleaved channel. In stereo, tone sample 3 goes to positions 6 and 7.
    for (int c = 0; c < channels; ++c) _audioFrame.data_[i * channels + c] = toneBuffer[i];
  }
  return 0;
}

int32_t Channel::EncodeAndSend() {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::EncodeAndSend()");
  if (_audioFrame.samples_per_channel_ == 0) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(), "Channel::EncodeAndSend() invalid audio frame");
    return -1;
  }
  _audioFrame.id_ = _channelId;
  _audioFrame.timestamp_ = _timeStamp;
  if (_audioCodingModule->Add10MsData(_audioFrame) != 0) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(), "Channel::EncodeAndSend() ACM encoding failed");
    return -1;
  }
  // The clock counts samples per channel, so a frame of 160 moves it by 160 whatever the number of
  // channels. It is advanced only after the coding module accepts the frame, and as an unsigned
  // value it wraps round to 0.
  _timeStamp += static_cast<uint32_t>(_audioFrame.samples_per_channel_);
  return _audioCodingModule->ProcessEncode();
}

// Advances the clock by one frame without encoding, so that timestamps keep pace with real time.
// Use it in place of EncodeAndSend() for a frame, not in addition, or the frame would be counted
// twice.
int32_t Channel::UpdateLocalTimeStamp() {
  _timeStamp += static_cast<uint32_t>(_audioFrame.samples_per_channel_);
  return 0;
}

int32_t Channel::SendData(int32_t frameType, uint8_t payloadType, uint32_t timeStamp,
                          const uint8_t* payloadData, uint16_t payloadSize,
                          const RTPFragmentationHeader* fragmentation) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "Channel::SendData(frameType=%u, payloadType=%u, timeStamp=%u, payloadSize=%u, "
             "fragmentation=0x%x)",
             frameType, payloadType, timeStamp, payloadSize,
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(fragmentation)));
  // The level is given to the module before the payload, so that it is in place when the packet is
  // built.
  if (_includeAudioLevelIndication && _rtpAudioProc != nullptr) {
    _rtpRtcpModule->SetAudioLevel(
        static_cast<uint8_t>(_rtpAudioProc->level_estimator()->RMS() & 0xFF));
  }
  // Pausing and empty payloads count as success, so the caller does not see an error for audio
  // that is dropped on purpose.
  if (_pause || payloadSize == 0) return 0;
  CriticalSectionScoped sendLock(*_sendCritSect);
  if (!_sending) return 0;  // encoded as the channel stopped
  if (_rtpRtcpModule->SendOutgoingData(static_cast<PayloadFrameType>(frameType),
                                       static_cast<int8_t>(payloadType), timeStamp, payloadData,
                                       payloadSize, fragmentation) == -1) {
    _engineStatisticsPtr->SetLastError(kVeRtpRtcpModuleError, kLevelWarning,
                                       "Channel::SendData() failed to send data to RTP/RTCP module");
    return -1;
  }
  // Recorded only after a successful send; InsertExtraRTPPacket() reuses both values.
  _lastLocalTimeStamp = timeStamp;
  _lastPayloadType = payloadType;
  // The bytes go to either the Wi-Fi or the mobile total, with the header overhead added: a
  // payload of 160 counts as 160 + 54 = 214.
  CriticalSectionScoped lock(*_trafficCritSect);
  if (_trafficStartTime == 0) _trafficStartTime = time(nullptr);
  (_isWifi ? _wifiBytesSent : _mobileBytesSent) += payloadSize + kSendOverheadBytes;
  return 0;
}

int32_t Channel::InFrameType(int16_t frameType) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::InFrameType(frameType=%d)", frameType);
  CriticalSectionScoped lock(*_callbackCritSect);
  _sendFrameType = frameType == kAudioFrameSpeech ? 1 : 0;
  return 0;
}

// Records the time of the first traffic. Zero means not started, so later calls leave the start
// time alone.
void Channel::StartTrafficClock() {
  CriticalSectionScoped lock(*_trafficCritSect);
  if (_trafficStartTime == 0) _trafficStartTime = time(nullptr);
}

// Sends a finished RTP packet through the transport and returns the transport's result, or -1. The
// channel argument is used for tracing only; the transport is given _channelId.
int32_t Channel::SendPacket(int32_t channel, const void* data, int32_t len) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::SendPacket(channel=%d, len=%d)",
             channel, len);
  Transport* transport = _transportPtr;
  if (transport == nullptr) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "Channel::SendPacket() failed to send RTP packet due to invalid transport object");
    return -1;
  }
  // Declared at function level because packet may point into it until the transport call is over.
  std::vector<uint8_t> extraPacket;
  const uint8_t* packet = MarkExtraPacket(static_cast<const uint8_t*>(data), len, extraPacket);
  int32_t length = len;
  // On the stack: resends run on the socket thread while the capture thread sends.
  uint8_t processedPacket[kProcessingBufferSize];
  // The dump is taken before encryption, so the file holds readable packets, including the altered
  // header of an extra packet. A failed dump does not prevent sending.
  if (_rtpDumpOut->DumpPacket(packet, static_cast<uint16_t>(length)) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::SendPacket() RTP dump to output file failed");
  }
  uint8_t protectedPacket[Encryption::kMaxPacketSize];
  // If protection fails, the packet is dropped and not sent unencrypted.
  if (_encrypting && !ProtectRtp(packet, length, protectedPacket)) return -1;
  if (_processSendPayload && _hasPayloadProcessor && length > kRtpHeaderLength) {
    // Goes in as the room available and comes back as the size produced, which is why it is
    // checked after the call.
    int processedLength = kProcessedPayloadRoom;
    bool processed = false;
    {
      CriticalSectionScoped lock(*_callbackCritSect);
      if (_payloadProcessorPtr != nullptr) {
        _payloadProcessorPtr->ProcessOutgoingPayload(
            _payloadProcessorKey, packet + kRtpHeaderLength, length - kRtpHeaderLength,
            processedPacket + kRtpHeaderLength, processedLength, true);
        processed = true;
      }
    }
    if (processed) {
      if (processedLength < 0 || processedLength > kProcessedPayloadRoom) {
        Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                   "Channel::SendPacket() processed payload of %d bytes does not fit; dropped",
                   processedLength);
        return -1;
      }
      // The processor sees the payload alone, so the header is copied over unchanged. A payload
      // that grows from 160 to 170 bytes gives a packet of 170 + 12 = 182.
      std::memcpy(processedPacket, packet, kRtpHeaderLength);
      packet = processedPacket;
      length = processedLength + kRtpHeaderLength;
    }
  }
  int32_t sent;
  // An external transport is called with the callback lock held, the built-in sockets without it.
  if (_externalTransport) {
    CriticalSectionScoped lock(*_callbackCritSect);
    sent = transport->SendPacket(_channelId, packet, length);
    if (sent < 0) {
      Trace::Add(kLevelError, kModuleVoice, TraceId(),
                 "Channel::SendPacket() RTP transmission using external transport failed");
      return -1;
    }
  } else {
    sent = transport->SendPacket(_channelId, packet, length);
    if (sent < 0) {
      Trace::Add(kLevelError, kModuleVoice, TraceId(),
                 "Channel::SendPacket() RTP transmission using Tessaro sockets failed");
      return -1;
    }
  }
  StartTrafficClock();
  return sent;
}

// Works like SendPacket(), but without the extra-packet rewriting and the payload processor. RTCP
// packets go into the same outgoing dump file as RTP, also before encryption.
int32_t Channel::SendRTCPPacket(int32_t channel, const void* data, int32_t len) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(), "Channel::SendRTCPPacket(channel=%d, len=%d)",
             channel, len);
  Transport* transport = _transportPtr;
  if (transport == nullptr) {
    Trace::Add(kLevelError, kModuleVoice, TraceId(),
               "Channel::SendRTCPPacket() failed to send RTCP packet due to invalid transport "
               "object");
    return -1;
  }
  if (_rtpDumpOut->DumpPacket(static_cast<const uint8_t*>(data), static_cast<uint16_t>(len)) ==
      -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::SendRTCPPacket() RTCP dump to output file failed");
  }
  const uint8_t* packet = static_cast<const uint8_t*>(data);
  int32_t length = len;
  uint8_t protectedPacket[Encryption::kMaxPacketSize];
  if (_encrypting && !ProtectRtcp(packet, length, protectedPacket)) return -1;
  int32_t sent;
  if (_externalTransport) {
    CriticalSectionScoped lock(*_callbackCritSect);
    sent = transport->SendRTCPPacket(_channelId, packet, length);
    if (sent < 0) {
      Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
                 "Channel::SendRTCPPacket() transmission using external transport failed");
      return -1;
    }
  } else {
    sent = transport->SendRTCPPacket(_channelId, packet, length);
    if (sent < 0) {
      Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
                 "Channel::SendRTCPPacket() transmission using Tessaro sockets failed");
      return -1;
    }
  }
  // Reached only after a successful send, so failed attempts do not start the clock. RTCP can
  // start it but adds nothing to the byte totals here.
  StartTrafficClock();
  return sent;
}

}  // namespace tessaromedia::voe
