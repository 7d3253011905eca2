/*
 * Takes datagrams from the network, turns them into audio for the coding module, and reports what
 * happens on the stream. IncomingRTPPacket and IncomingRTCPPacket count each datagram, divert
 * STUN, decrypt, and pass the rest to the RTP/RTCP module. OnReceivedPayloadData feeds payloads to
 * the coding module and then updates the delay figures, which rest on the playout timestamp stored
 * when a packet arrived. The remaining callbacks relay timeouts, liveness, source changes and
 * application data to observers, whose pointers are tested again under a lock just before use.
 */
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/utility/source/RtpDump.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/EngineThreadScope.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

namespace {

// The fixed part of the RTP header, without CSRC entries or an extension.
constexpr int kRtpHeaderLength = 12;
// Bytes of IP and UDP headers counted with each datagram received.
constexpr int64_t kReceiveOverheadBytes = 42;
// The fixed header plus the four bytes of one telephone event: 12 + 4 = 16.
constexpr int32_t kMinTelephoneEventPacket = 16;
// Indexed by event code: 0 to 9 are the digits, 10 is the star, 11 the hash, 12 to 15 are A to D,
// and 16 is F.
constexpr char kDtmfDigits[] = "0123456789*#ABCDF";
// The last valid index of kDtmfDigits, which has 17 characters. The two must change together.
constexpr int kMaxDtmfCode = 16;
// A STUN message's length field leaves out this header, so it is added back when comparing with
// the datagram size.
constexpr int kStunHeaderLength = 20;
constexpr uint32_t kMaxPacketDelayMs = 5000;
constexpr uint16_t kMinPacketTimeMs = 10;
constexpr uint16_t kMaxPacketTimeMs = 60;
constexpr int32_t kLocalToneShorteningMs = 80;
constexpr int64_t kResumedStreamTraceMs = 5000;

// When any channel of the process last received RTP; gates the trace of a resumed stream.
std::atomic<int64_t> lastRtpPacketMs{0};

// Uses the steady clock, so changes to the system time cannot distort the gaps measured.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Assembles network byte order one byte at a time, so the pointer needs no alignment. The bytes 00
// 00 01 40 give 320.
uint32_t ReadUint32(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

uint16_t ReadUint16(const uint8_t* bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// The offset of the first payload byte and the end of the payload (before padding); false when
// the header does not fit the packet.
bool PayloadBounds(const uint8_t* packet, int32_t length, int32_t& offset, int32_t& end) {
  // The low four bits count the CSRC entries of four bytes each: two entries put the payload at 12
  // + 8 = 20. The packet must have at least one byte, which callers ensure.
  offset = kRtpHeaderLength + 4 * (packet[0] & 0x0F);
  if (packet[0] & 0x10) {
    if (offset + 4 > length) return false;
    // The extension has a four-byte header whose second half counts 32-bit words, so a count of 3
    // adds 4 + 12 = 16 bytes.
    offset += 4 + 4 * ReadUint16(packet + offset + 2);
  }
  end = length;
  // With the padding bit set, the last byte holds the number of padding bytes, itself included.
  if (packet[0] & 0x20) end -= packet[length - 1];
  return offset < end;
}

}  // namespace

// Runs before any filtering, so STUN messages and packets dropped later count as traffic too. A
// 172-byte packet adds 172 + 42 = 214 bytes to the network in use. The start time is fixed by the
// first count.
void Channel::CountReceived(int32_t length) {
  CriticalSectionScoped lock(*_trafficCritSect);
  if (_trafficStartTime == 0) _trafficStartTime = time(nullptr);
  (_isWifi ? _wifiBytesReceived : _mobileBytesReceived) += length + kReceiveOverheadBytes;
}

// RTP and RTCP carry version 2 in the top two bits, and STUN does not. The length field must match
// as well: a message with 8 bytes of attributes is 28 bytes long. The minimum length is tested
// first, so the header reads stay inside the packet.
bool Channel::IsStunPacket(const uint8_t* packet, int32_t length) const {
  return length >= kRtpHeaderLength && (packet[0] >> 6) != 2 &&
         ReadUint16(packet + 2) + kStunHeaderLength == length;
}

// Reports each digit once, although a telephone event is sent as several packets. The mask removes
// the marker bit, which shares its byte with the payload type.
void Channel::DetectDtmfPacket(const uint8_t* packet, int32_t length) {
  if (length < kMinTelephoneEventPacket ||
      (packet[1] & 0x7F) != _receiveTelephoneEventPayloadType.load()) {
    return;
  }
  _lastDtmfTimestampSeen = ReadUint32(packet + 4);
  // All packets of one event carry the same RTP timestamp, so a match means the digit has already
  // been reported.
  if (_lastDtmfTimestampSeen == _lastDtmfTimestampReported) return;
  int32_t offset = 0;
  int32_t end = 0;
  if (!PayloadBounds(packet, length, offset, end)) return;
  const uint8_t eventCode = packet[offset];
  // Keeps the table lookup below in range.
  if (eventCode > kMaxDtmfCode) return;
  const char digit = kDtmfDigits[eventCode];
  if (_hasPayloadProcessor) {
    CriticalSectionScoped lock(*_callbackCritSect);
    if (_payloadProcessorPtr != nullptr) _payloadProcessorPtr->OnDtmfDigit(_payloadProcessorKey, digit);
  }
  // The callback is copied once, so the pointer tested is the pointer called.
  if (DtmfCallback callback = _dtmfCallback) callback(_channelId, digit);
  // Set only after a digit was delivered. A packet rejected above leaves the event open, and a
  // later packet of the same event can still report it.
  _lastDtmfTimestampReported = _lastDtmfTimestampSeen;
}

void Channel::IncomingRTPPacket(const int8_t* incomingRtpPacket, int32_t rtpPacketLength,
                                const char* fromIP, uint16_t fromPort) {
  EngineThreadScope onEngineThread(_instanceId);
  // Everything below reads at least the first byte, so empty input ends here, before it is
  // counted.
  if (incomingRtpPacket == nullptr || rtpPacketLength <= 0) return;
  const uint8_t* packet = reinterpret_cast<const uint8_t*>(incomingRtpPacket);
  int32_t length = rtpPacketLength;
  CountReceived(length);
  // The digit is reported here; the packet still goes on, so the jitter buffer and the
  // retransmission store see every packet of the event.
  DetectDtmfPacket(packet, length);

  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "Channel::IncomingRTPPacket(rtpPacketLength=%d, fromIP=%s, fromPort=%u)", length,
             fromIP, fromPort);
  const int64_t now = NowMs();
  // The exchange stores the new time and returns the old one in a single step, since other
  // channels share the variable. After a gap of over five seconds the packet is traced again at a
  // different level.
  if (now - lastRtpPacketMs.exchange(now) > kResumedStreamTraceMs) {
    Trace::Add(kLevelApiCall, kModuleVoice, TraceId(),
               "Channel::IncomingRTPPacket(rtpPacketLength=%d, fromIP=%s, fromPort=%u)", length,
               fromIP, fromPort);
  }
  uint32_t playoutTimestamp = 0;
  // UpdatePacketDelay measures against this value. When the read fails, the previous value stays.
  if (GetPlayoutTimeStamp(playoutTimestamp) == 0) _playoutTimeStampRTP = playoutTimestamp;

  // STUN is not encrypted as media is, so it must be taken out before decryption. The callback
  // consumes it and the RTP module never sees it. The first flag is false here and true on the
  // RTCP path.
  if (StunCallback stun = _stunCallback; stun != nullptr && IsStunPacket(packet, length)) {
    stun(_channelId, packet, length, fromIP, fromPort, false, false);
    return;
  }

  uint8_t unprotected[Encryption::kMaxPacketSize];
  if (_decrypting && !UnprotectRtp(packet, length, unprotected)) return;

  // Declared at method level because packet may point into this buffer until the end of the
  // method.
  uint8_t transformed[kProcessingBufferSize];
  if (ReceivePayloadCallback transform = _receivePayloadCallback;
      transform != nullptr && length > kRtpHeaderLength) {
    // Holds the room available on the way in and the bytes written on the way out. A callback that
    // returns 170 gives a packet of 170 + 12 = 182 bytes.
    int transformedLength = kProcessedPayloadRoom;
    transform(_channelId, packet + kRtpHeaderLength, length - kRtpHeaderLength,
              transformed + kRtpHeaderLength, transformedLength, false);
    if (transformedLength < 0 || transformedLength > kProcessedPayloadRoom) {
      Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                 "Channel::IncomingRTPPacket() transformed payload of %d bytes does not fit; "
                 "dropped",
                 transformedLength);
      return;
    }
    // The callback wrote only behind the header, so the original 12 bytes are put in front before
    // packet is redirected.
    std::memcpy(transformed, packet, kRtpHeaderLength);
    packet = transformed;
    length = transformedLength + kRtpHeaderLength;
  }

  if (_processData && _hasPayloadProcessor && length > kRtpHeaderLength) {
    // The observer sees at most one buffer of the payload.
    uint8_t payloadCopy[kProcessingBufferSize];
    // The observer gets a copy, so changes it makes do not reach the RTP module.
    const int copied = std::min(length - kRtpHeaderLength, kProcessingBufferSize);
    std::memcpy(payloadCopy, packet + kRtpHeaderLength, copied);
    CriticalSectionScoped lock(*_callbackCritSect);
    if (_payloadProcessorPtr != nullptr) {
      _payloadProcessorPtr->ProcessData(_payloadProcessorKey, payloadCopy, copied, 0, 0, false);
    }
  }

  // The dump records the packet after decryption and transformation. A failed dump is only traced
  // and does not stop the packet.
  if (_rtpDumpIn->DumpPacket(packet, static_cast<uint16_t>(length)) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::IncomingPacket() RTP dump to input file failed");
  }
  if (_rtpRtcpModule->IncomingPacket(packet, static_cast<uint16_t>(length)) == -1) {
    _engineStatisticsPtr->SetLastError(kVeSocketTransportModuleError, kLevelWarning,
                                       "Channel::IncomingRTPPacket() RTP packet is invalid");
  }
}

// Follows the RTP path without digit detection, payload transformation or the payload observer. It
// stores its own playout timestamp, so RTCP arrivals do not move the reference for packet delay.
void Channel::IncomingRTCPPacket(const int8_t* incomingRtcpPacket, int32_t rtcpPacketLength,
                                 const char* fromIP, uint16_t fromPort) {
  EngineThreadScope onEngineThread(_instanceId);
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "Channel::IncomingRTCPPacket(rtcpPacketLength=%d, fromIP=%s, fromPort=%u)",
             rtcpPacketLength, fromIP, fromPort);
  if (incomingRtcpPacket == nullptr || rtcpPacketLength <= 0) return;
  const uint8_t* packet = reinterpret_cast<const uint8_t*>(incomingRtcpPacket);
  CountReceived(rtcpPacketLength);
  uint32_t playoutTimestamp = 0;
  if (GetPlayoutTimeStamp(playoutTimestamp) == 0) _playoutTimeStampRTCP = playoutTimestamp;
  if (StunCallback stun = _stunCallback;
      stun != nullptr && IsStunPacket(packet, rtcpPacketLength)) {
    stun(_channelId, packet, rtcpPacketLength, fromIP, fromPort, true, false);
    return;
  }
  int32_t length = rtcpPacketLength;
  uint8_t unprotected[Encryption::kMaxPacketSize];
  if (_decrypting && !UnprotectRtcp(packet, length, unprotected)) return;
  if (_rtpDumpIn->DumpPacket(packet, static_cast<uint16_t>(length)) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::IncomingPacket() RTCP dump to input file failed");
  }
  if (_rtpRtcpModule->IncomingPacket(packet, static_cast<uint16_t>(length)) == -1) {
    _engineStatisticsPtr->SetLastError(kVeSocketTransportModuleError, kLevelWarning,
                                       "Channel::IncomingRTCPPacket() RTCP packet is invalid");
  }
}

int32_t Channel::OnReceivedPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                       const ParsedRtpHeader* rtpHeader) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "Channel::OnReceivedPayloadData(payloadSize=%d, payloadType=%u, audioChannel=%u)",
             payloadSize, rtpHeader->payloadType, rtpHeader->type.Audio.channel);
  // Payloads that arrive while the channel is not playing are counted and dropped, and the result
  // is still success.
  if (!_playing) {
    Trace::Add(kLevelStream, kModuleVoice, TraceId(),
               "received packet is discarded since playing is not activated");
    ++_numberOfDiscardedPackets;
    return 0;
  }
  uint16_t roundTripTimeMs = 0;
  // A round-trip time can be looked up only once the remote source is known. Without one, or when
  // the lookup fails, the coding module gets 0.
  if (const uint32_t remoteSsrc = _rtpRtcpModule->RemoteSSRC(); remoteSsrc != 0) {
    uint16_t averageRtt = 0;
    uint16_t minRtt = 0;
    uint16_t maxRtt = 0;
    if (_rtpRtcpModule->RTT(remoteSsrc, &roundTripTimeMs, &averageRtt, &minRtt, &maxRtt) != 0) {
      Trace::Add(kLevelDebug, kModuleVoice, TraceId(),
                 "OnReceivedPayloadData() failed to retrieve RTT from the RTP/RTCP module");
      roundTripTimeMs = 0;
    }
  }
  if (_audioCodingModule->IncomingPacket(payloadData, payloadSize, *rtpHeader, roundTripTimeMs) !=
      0) {
    _engineStatisticsPtr->SetLastError(
        kVeAudioCodingModuleError, kLevelWarning,
        "Channel::OnReceivedPayloadData() unable to push data to the ACM");
    return -1;
  }
  // Reached only for packets the coding module accepted, so rejected ones do not affect the delay
  // figures.
  UpdatePacketDelay(rtpHeader->timestamp, rtpHeader->sequenceNumber);
  return 0;
}

// G.722 samples at 16 kHz, but its RTP clock runs at 8 kHz. Using the sampling rate would halve
// every time computed from its timestamps.
int32_t Channel::TimestampFrequency(int32_t frequency) const {
  CodecInst receiveCodec;
  if (_audioCodingModule->ReceiveCodec(receiveCodec) == 0 && strcasecmp(receiveCodec.plname, "G722") == 0) {
    return 8000;
  }
  return frequency;
}

int32_t Channel::UpdatePacketDelay(uint32_t timestamp, uint16_t sequenceNumber) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "Channel::UpdatePacketDelay(timestamp=%lu, sequenceNumber=%u)",
             static_cast<unsigned long>(timestamp), sequenceNumber);
  const int32_t frequency = TimestampFrequency(_audioCodingModule->ReceiveFrequency());
  // Unsigned subtraction survives timestamp wrap. A packet behind the playout point gives a huge
  // difference, which the upper limit below turns into a delay of 0.
  const uint32_t timestampDiff = timestamp - _playoutTimeStampRTP;
  if (timestampDiff != 0) {
    // The supported rates have 8, 16 or 32 timestamp units per millisecond, so a shift replaces
    // the division: 320 units at 8000 Hz are 40 ms.
    int shift;
    switch (frequency) {
      case 8000:
        shift = 3;
        break;
      case 16000:
        shift = 4;
        break;
      case 32000:
        shift = 5;
        break;
      default:
        Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
                   "Channel::UpdatePacketDelay() invalid sample rate");
        return -1;
    }
    uint32_t packetDelayMs = timestampDiff >> shift;
    if (packetDelayMs > kMaxPacketDelayMs) packetDelayMs = 0;
    const uint32_t average = _averageDelayMs;
    // A running average in tenths of a millisecond, with one eighth weight for the new value and 4
    // added for rounding. A first delay of 40 ms gives 400; a second of 60 ms gives (2800 + 600 +
    // 4) >> 3 = 425, or 42.5 ms. An average of 0 counts as not yet started.
    _averageDelayMs = average == 0 ? 10 * packetDelayMs
                                   : (7 * average + 10 * packetDelayMs + 4) >> 3;
    // Only directly successive packets show the packet length; after a loss the difference would
    // span several. When the number wraps from 65535 to 0, the update is skipped once.
    if (static_cast<int32_t>(sequenceNumber) - _previousSequenceNumber == 1) {
      const uint16_t packetTimeMs =
          static_cast<uint16_t>((timestamp - _previousTimestamp) >> shift);
      // A step of 160 units at 8000 Hz is 20 ms and is kept. Larger jumps, such as after a
      // silence, leave the last value standing.
      if (packetTimeMs >= kMinPacketTimeMs && packetTimeMs <= kMaxPacketTimeMs) {
        _recPacketDelayMs = packetTimeMs;
      }
    }
  }
  // Also stored when the packet sits exactly at the playout point, so the next one still has its
  // predecessor to compare with.
  _previousSequenceNumber = sequenceNumber;
  _previousTimestamp = timestamp;
  return 0;
}

int32_t Channel::OnInitializeDecoder(int32_t id, int8_t payloadType, const char payloadName[32],
                                     int32_t frequency, uint8_t channels, uint32_t rate) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::OnInitializeDecoder(id=%d, payloadType=%d, payloadName=%s, frequency=%u, "
             "channels=%u, rate=%u)",
             id, payloadType, payloadName, frequency, channels, rate);
  CodecInst receiveCodec;
  CodecInst dummyCodec;
  receiveCodec.pltype = payloadType;
  std::strncpy(receiveCodec.plname, payloadName, sizeof(receiveCodec.plname) - 1);
  receiveCodec.plfreq = frequency;
  receiveCodec.channels = channels;
  receiveCodec.rate = static_cast<int32_t>(rate);
  // The stream does not tell the packet size, so the coding module's own entry for the same name,
  // rate and channels supplies it.
  dummyCodec.channels = channels;
  AudioCodingModule::Codec(payloadName, dummyCodec, frequency, channels);
  receiveCodec.pacsize = dummyCodec.pacsize;
  if (_audioCodingModule->RegisterReceiveCodec(receiveCodec) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, TraceId(),
               "Channel::OnInitializeDecoder() invalid codec (pt=%d, name=%s) received - 1",
               receiveCodec.pltype, receiveCodec.plname);
    _engineStatisticsPtr->SetLastError(kVeAudioCodingModuleError);
    return -1;
  }
  return 0;
}

void Channel::OnPacketTimeout(int32_t id) {
  EngineThreadScope onEngineThread(_instanceId);
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::OnPacketTimeout(id=%d)", id);
  CriticalSectionScoped lock(*_engineCallbackCritSectPtr);
  // A silent line matters only while something is expected to arrive, through the channel's own
  // receiving or an external transport.
  if (!_receiving && !_externalTransport) return;
  if (_voiceEngineObserverPtr != nullptr) {
    // Remembers that a timeout was reported, so OnReceivedPacket can announce when RTP returns.
    _packetTimedOut = true;
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
               "Channel::OnPacketTimeout() => CallbackOnError(VE_RECEIVE_PACKET_TIMEOUT)");
    _voiceEngineObserverPtr->CallbackOnError(_channelId, kVeReceivePacketTimeout);
  }
  if (MediaTimeoutCallback callback = _mediaTimeoutCallback) {
    _packetTimedOut = true;
    Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
               "Channel::OnPacketTimeout() => CallbackOnError(VE_RECEIVE_PACKET_TIMEOUT)");
    callback(_channelId);
  }
}

void Channel::OnReceivedPacket(int32_t id, RtpRtcpPacketType packetType) {
  EngineThreadScope onEngineThread(_instanceId);
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::OnReceivedPacket(id=%d, packetType=%d)",
             id, packetType);
  // Without a pending timeout this returns before taking the lock, which keeps the usual packet
  // cheap. RTCP alone does not end a timeout.
  if (!_packetTimedOut || packetType != kPacketRtp) return;
  CriticalSectionScoped lock(*_engineCallbackCritSectPtr);
  if (_voiceEngineObserverPtr == nullptr) return;
  _packetTimedOut = false;
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::OnPacketTimeout() => CallbackOnError(VE_PACKET_RECEIPT_RESTARTED)");
  _voiceEngineObserverPtr->CallbackOnError(_channelId, kVePacketReceiptRestarted);
}

void Channel::OnPeriodicDeadOrAlive(int32_t id, RTPAliveType alive) {
  EngineThreadScope onEngineThread(_instanceId);
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::OnPeriodicDeadOrAlive(id=%d, alive=%d)", id, alive);
  if (!_deadOrAliveObserver) return;
  // A far end counts as alive unless the module says it is dead, or there is no RTP while playing
  // and the last frame played was of type kPlcCng.
  bool isAlive = true;
  if (alive == kRtpDead) {
    isAlive = false;
  } else if (alive == kRtpNoRtp && _playing) {
    isAlive = _outputSpeechType != AudioFrame::kPlcCng;
  }
  if (isAlive) {
    ++_countAliveDetections;
  } else {
    ++_countDeadDetections;
  }
  // The counters above are updated first, so they include this result even if the observer has
  // just been removed.
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_deadOrAliveObserverPtr != nullptr) {
    _deadOrAliveObserverPtr->OnPeriodicDeadOrAlive(_channelId, isAlive);
  }
}

void Channel::OnIncomingSSRCChanged(int32_t id, uint32_t SSRC) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(), "Channel::OnIncomingSSRCChanged(id=%d, SSRC=%d)",
             id, SSRC);
  // The counters belong to the previous source and are reset even when nobody observes the change,
  // so the new source starts from zero.
  _rtpRtcpModule->ResetReceiveDataCountersRTP();
  _rtpRtcpModule->ResetStatisticsRTP();
  if (!_rtpObserver) return;
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_rtpObserverPtr != nullptr) _rtpObserverPtr->OnIncomingSSRCChanged(_channelId, SSRC);
}

void Channel::OnIncomingCSRCChanged(int32_t id, uint32_t CSRC, bool added) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::OnIncomingCSRCChanged(id=%d, CSRC=%d, added=%d)", id, CSRC, added);
  if (!_rtpObserver) return;
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_rtpObserverPtr != nullptr) _rtpObserverPtr->OnIncomingCSRCChanged(_channelId, CSRC, added);
}

void Channel::OnApplicationDataReceived(int32_t id, uint8_t subType, uint32_t name,
                                        uint16_t length, const uint8_t* data) {
  Trace::Add(kLevelInfo, kModuleVoice, TraceId(),
             "Channel::OnApplicationDataReceived(id=%d, subType=%u, name=%u, length=%u)", id,
             subType, name, length);
  if (!_rtcpObserver) return;
  CriticalSectionScoped lock(*_callbackCritSect);
  if (_rtcpObserverPtr != nullptr) {
    // The observer takes the data before the length, the reverse of this callback's order.
    _rtcpObserverPtr->OnApplicationDataReceived(_channelId, subType, name, data, length);
  }
}

// Only traces; received digits are reported by DetectDtmfPacket.
void Channel::OnReceivedTelephoneEvent(int32_t id, uint8_t event, bool endOfEvent) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "Channel::OnReceivedTelephoneEvent(id=%d, event=%u, endOfEvent=%d)", id, event,
             endOfEvent);
}

void Channel::OnPlayTelephoneEvent(int32_t id, uint8_t event, uint16_t lengthMs, uint8_t volume) {
  Trace::Add(kLevelStream, kModuleVoice, TraceId(),
             "Channel::OnPlayTelephoneEvent(id=%d, event=%u, lengthMs=%u, volume=%u)", id, event,
             lengthMs, volume);
  // The local tone is 80 ms shorter than the event and uses the volume as its attenuation, so
  // only events the generator can play (volume 0..36 dB) and longer than 80 ms are heard.
  if (!_playOutbandDtmfEvent || event > DtmfInband::kMaxEvent ||
      volume > DtmfInband::kMaxAttenuationDb || lengthMs <= kLocalToneShorteningMs) {
    return;
  }
  // A 200 ms event plays for 120 ms. The test above rejects events of 80 ms or less, so the length
  // here is at least 1 ms.
  _outputMixerPtr->PlayDtmfTone(event, lengthMs - kLocalToneShorteningMs, volume);
}

}  // namespace tessaromedia::voe
