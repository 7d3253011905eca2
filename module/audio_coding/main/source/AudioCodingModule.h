#pragma once

#include <cstdint>

#include "module/interface/module.h"

namespace tessaromedia {

class ACMPacketRequestCallback;
class ACMVADCallback;
class AudioFrame;
class AudioPacketizationCallback;
class Clock;
struct CodecInst;
struct NetworkStatisticsReport;
struct ParsedRtpHeader;

// One call's audio coding: 10 ms frames of 16-bit audio in, codec payloads out to a
// packetization callback (send side); received payloads in, through the jitter buffer, and 10 ms
// of decoded audio out at the rate the playout asks for (receive side); and, while switched on,
// a retransmission store that holds received packets back after losses and asks for the missing
// ones again. Each voice channel and each file coder owns one.
//
// Threads: the capture thread calls Add10MsData and ProcessEncode (the packetization and VAD
// callbacks run on it), the socket thread IncomingPacket, the playout thread PlayoutData10Ms, a
// process thread TimeUntilNextProcess and Process (the packet request callback runs on it), and
// configuration comes from any thread. Every callback runs after the module's lock is released.
// Results are 0 for success and -1 for failure unless said otherwise; failures are traced
// (module audio coding, the module's id).
class AudioCodingModule : public Module {
 public:
  // Received payloads longer than this are refused.
  static constexpr int32_t kMaxPacketSize = 2560;

  // A new module with this id; `clock` (null: the real-time clock) times the retransmission
  // store and the jitter buffer's arrivals and must outlive the module. The caller owns it and
  // deletes it with Destroy.
  static AudioCodingModule* Create(int32_t id, Clock* clock = nullptr);
  // Null is ignored.
  static void Destroy(AudioCodingModule* module);

  // The codecs this build can create, in codec-table order (codecs the machine cannot create,
  // such as iLBC, are left out, so a caller that offers what is listed never offers them).
  static uint8_t NumberOfCodecs();
  // Entry `listId` (0..NumberOfCodecs() - 1) of that list; 0, or -1.
  static int32_t Codec(uint8_t listId, CodecInst& codec);
  // The table entry of that name (any case), frequency (-1 matches any) and channel count; 0.
  // None: pltype -1, an empty name, plfreq, pacsize and rate 0 (channels kept), -1.
  static int32_t Codec(const char* payloadName, CodecInst& codec, int32_t samplingFreqHz,
                       int32_t channels);
  // Whether the table accepts the codec for sending; a refusal is traced with its reason.
  static bool IsCodecValid(const CodecInst& codec);

  ~AudioCodingModule() override = default;

  // Sending.
  virtual int32_t InitializeSender() = 0;
  virtual int32_t ResetEncoder() = 0;
  virtual int32_t RegisterSendCodec(const CodecInst& sendCodec) = 0;
  virtual int32_t SendCodec(CodecInst& currentSendCodec) const = 0;
  virtual int32_t SendFrequency() const = 0;
  virtual int32_t SendBitrate() const = 0;
  virtual int32_t SetReceivedEstimatedBandwidth(int32_t bitsPerSecond) = 0;
  // Null removes the callback; it must outlive its registration.
  virtual int32_t RegisterTransportCallback(AudioPacketizationCallback* transport) = 0;
  // Converts and buffers 10 ms (channels to the send codec's, rate to its rate); encodes nothing.
  // 0, -1, or the negative number of samples the send codec's full buffer dropped.
  virtual int32_t Add10MsData(const AudioFrame& audioFrame) = 0;
  // Always -1: no forward error correction.
  virtual int32_t SetFECStatus(bool enableFEC) = 0;
  virtual bool FECStatus() const = 0;
  virtual int32_t SetVAD(bool enableDTX, bool enableVAD, int32_t vadMode) = 0;
  virtual int32_t VADStatus(bool& dtxEnabled, bool& vadEnabled, int32_t& vadMode) const = 0;
  virtual int32_t ReplaceInternalDTXWithTessaro(bool useTessaroDTX) = 0;
  virtual int32_t IsInternalDTXReplacedWithTessaro(bool& usesTessaroDTX) = 0;
  virtual int32_t RegisterVADCallback(ACMVADCallback* vadCallback) = 0;

  // Receiving and playout.
  virtual int32_t InitializeReceiver() = 0;
  virtual int32_t ResetDecoder() = 0;
  virtual int32_t ReceiveFrequency() const = 0;
  virtual int32_t PlayoutFrequency() const = 0;
  virtual int32_t RegisterReceiveCodec(const CodecInst& receiveCodec) = 0;
  // 0 also when no codec has that payload type.
  virtual int32_t UnregisterReceiveCodec(int16_t payloadType) = 0;
  virtual int32_t ReceiveCodec(CodecInst& currentReceiveCodec) const = 0;
  // One received RTP payload with its header and the current round trip (ms, 0 unknown).
  virtual int32_t IncomingPacket(const uint8_t* incomingPayload, int32_t payloadLength,
                                 const ParsedRtpHeader& rtpInfo, uint16_t rttMs) = 0;
  // A payload without an RTP header (file playout): the module makes the header up.
  virtual int32_t IncomingPayload(const uint8_t* incomingPayload, int32_t payloadLength,
                                  uint8_t payloadType, uint32_t timestamp) = 0;
  virtual int32_t SetMinimumPlayoutDelay(int32_t timeMs) = 0;
  // Always -1: no tone detection on the playout side.
  virtual int32_t RegisterToneDetectionCallback(void* unused, int32_t unused2) = 0;
  virtual int32_t SetAVTPlayout(bool enable) = 0;
  virtual bool AVTPlayout() const = 0;
  virtual int32_t SetBackgroundNoiseMode(int32_t mode) = 0;
  virtual int32_t BackgroundNoiseMode(int32_t& mode) = 0;
  virtual int32_t PlayoutTimestamp(uint32_t& timestamp) = 0;
  // Always -1: no codec of the table estimates the bandwidth.
  virtual int32_t DecoderEstimatedBandwidth() const = 0;
  virtual int32_t SetPlayoutMode(int32_t mode) = 0;
  virtual int32_t PlayoutMode() const = 0;
  // 10 ms of decoded audio at `desiredFreqHz` (-1: the jitter buffer's own rate).
  virtual int32_t PlayoutData10Ms(int32_t desiredFreqHz, AudioFrame& audioFrame) = 0;
  virtual int32_t SetReceiveVADMode(int32_t mode) = 0;
  virtual int32_t ReceiveVADMode() const = 0;

  // Codec-specific settings no codec of the table has: -1 with a warning.
  virtual int32_t SetISACMaxRate(int32_t maxRateBitPerSec) = 0;
  virtual int32_t SetISACMaxPayloadSize(int32_t maxPayloadLenBytes) = 0;
  virtual int32_t ConfigISACBandwidthEstimator(int32_t initFrameSizeMsec, int32_t initRateBitPerSec,
                                               bool enforceFrameSize) = 0;

  virtual int32_t NetworkStatistics(NetworkStatisticsReport& statistics) const = 0;
  // Null removes the callback; it must outlive its registration.
  virtual int32_t RegisterPacketRequestCallback(ACMPacketRequestCallback* callback) = 0;
  // Encodes once a codec frame is buffered and hands the payload to the packetization callback;
  // the payload length, 0 while the frame is incomplete, or -1.
  virtual int32_t ProcessEncode() = 0;
  // Switches the retransmission store on or off; off drops what it holds. 0.
  virtual int32_t EnableLostRetrans(bool enable) = 0;
};

}  // namespace tessaromedia
