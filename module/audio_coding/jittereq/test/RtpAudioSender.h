#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The sending end of the simulated network: cuts a test signal into RTP payloads with their
// header fields (20 ms by default), sends comfort-noise SID packets in the signal's pauses and
// RFC 4733 telephone events, and records for every packet where its audio lies in the signal.
// Deterministic; one thread.
namespace testbed {

struct SentPacket {
  enum class Kind { kSpeech, kComfortNoise, kTelephoneEvent };
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint8_t payloadType = 0;
  int channels = 1;
  Kind kind = Kind::kSpeech;
  std::vector<uint8_t> payload;
  int64_t firstSample = 0;  // where the packet's audio starts in the signal (per channel)
  int64_t sendSample = 0;   // the sender's sample clock when the packet leaves
};

// Turns `count` samples (all channels, interleaved) into one payload.
using PayloadEncoder = std::function<std::vector<uint8_t>(const int16_t* samples, int count)>;

// Stateless and stateful encoders of the codecs the simulator sends.
PayloadEncoder PcmuEncoder();
PayloadEncoder PcmaEncoder();
PayloadEncoder G729Encoder();
// Octet-aligned AMR (RFC 4867): a CMR byte, then one table-of-contents byte and the data of
// each 160-sample frame, at mode 0..7.
PayloadEncoder AmrEncoder(int mode);
// Big-endian 16-bit linear PCM.
PayloadEncoder LinearEncoder();

// What a PCMU receiver decodes of `signal` (G.711 is lossy): the reference to compare with.
std::vector<int16_t> PcmuDecoded(const std::vector<int16_t>& signal);

struct SenderConfig {
  int rateHz = 8000;
  int packetSamples = 160;  // per channel
  int channels = 1;
  uint8_t payloadType = 0;
  uint8_t cnPayloadType = 13;
  uint8_t eventPayloadType = 106;
  uint16_t firstSequenceNumber = 0;
  uint32_t firstTimestamp = 0;
  uint32_t ssrc = 0x5A5A0001;
};

class RtpAudioSender {
 public:
  RtpAudioSender(SenderConfig config, PayloadEncoder encoder);
  ~RtpAudioSender();

  // With comfort noise on, packets whose audio lies wholly in a pause (`pause` marks 10 ms
  // blocks) are analysed by the comfort-noise encoder and sent as SID packets when it emits one,
  // otherwise not at all.
  void EnableComfortNoise(int sidIntervalMs);

  // Packets of the whole signal, followed in send order by the telephone events added before.
  std::vector<SentPacket> Send(const std::vector<int16_t>& signal,
                               const std::vector<bool>& pause = {});

  // A telephone event from `startSample` for `durationSamples`: a first packet after one audio
  // packet's time, an update every 50 ms and three end packets, all with the event's start
  // timestamp.
  void AddTelephoneEvent(uint8_t event, uint8_t volume, int64_t startSample, int durationSamples);

  const SenderConfig& config() const { return config_; }

 private:
  struct Cng;

  SenderConfig config_;
  PayloadEncoder encoder_;
  std::unique_ptr<Cng> cng_;
  std::vector<SentPacket> events_;
};

}  // namespace testbed
