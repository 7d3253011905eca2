#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "module/audio_coding/jittereq/test/NetworkModel.h"
#include "module/audio_coding/jittereq/test/RtpAudioSender.h"
#include "module/audio_coding/main/source/ACMPacketRequestCallback.h"
#include "module/audio_coding/main/source/AudioPacketizationCallback.h"
#include "module/interface/AudioFrame.h"
#include "module/interface/CodecInst.h"
#include "system_wrappers/interface/Clock.h"

namespace tessaromedia {
class AudioCodingModule;
}  // namespace tessaromedia

// Two audio coding modules joined by the simulated network, on virtual time: the sender's
// packetization callback plays the RTP layer (numbering the payloads it is given, skipping empty
// frames) and feeds the seeded network; every millisecond of virtual time the receiver takes
// what arrived, its process thread runs when due, and every 10 ms its playout asks for a block.
// With NACK on, the receiver's packet requests are answered by resending the packets, which
// arrive a round trip later. Deterministic; one thread.
namespace testbed {

// A clock the test sets.
class SimulatedClock : public tessaromedia::Clock {
 public:
  int64_t MillisecondTimestamp() override { return nowMs; }
  int64_t MicrosecondTimestamp() override { return nowMs * 1000; }
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override {
    seconds = static_cast<uint32_t>(nowMs / 1000);
    fractions = 0;
  }
  int64_t NtpTimeInMilliseconds() override { return nowMs; }

  int64_t nowMs = 0;
};

struct LinkConfig {
  tessaromedia::CodecInst sendCodec;
  std::vector<tessaromedia::CodecInst> receiveCodecs;  // besides the send codec and comfort noise
  int inputRateHz = 8000;
  int inputChannels = 1;
  bool dtx = false;
  uint16_t firstSequenceNumber = 1000;
  uint32_t firstTimestamp = 48000;
  uint32_t seed = 1;
  std::vector<NetworkConditions> network = {NetworkConditions{0, 40}};
  bool nack = false;
  int rttMs = 40;          // the round trip the receiver is told and resends take
  int playoutRateHz = -1;  // what the playout asks for (-1: the jitter buffer's rate)
  int minimumPlayoutDelayMs = 0;
};

struct LinkOutput {
  std::vector<int16_t> samples;  // interleaved when two channels
  int channels = 1;
  int rateHz = 0;
  std::vector<tessaromedia::AudioFrame::SpeechType> types;  // per block
  // Where each block begins in `samples`. Blocks are not all one length: until the first packet
  // is decoded the jitter buffer plays at its start rate (8 kHz) when the playout takes its rate.
  std::vector<size_t> starts;
  std::vector<uint32_t> positions;                          // playout timestamp after each block
  int failedBlocks = 0;                                     // PlayoutData10Ms answered -1
  int requests = 0;                                         // ResendPackets calls
  int requestedNumbers = 0;
  int resent = 0;
  std::vector<int64_t> lostRecoveredAtMs;  // per lost packet: when its resend arrived, or -1
};

class ModuleLink : public tessaromedia::AudioPacketizationCallback,
                   public tessaromedia::ACMPacketRequestCallback {
 public:
  explicit ModuleLink(LinkConfig config);
  ~ModuleLink() override;

  ModuleLink(const ModuleLink&) = delete;
  ModuleLink& operator=(const ModuleLink&) = delete;

  tessaromedia::AudioCodingModule& sender() { return *sender_; }
  tessaromedia::AudioCodingModule& receiver() { return *receiver_; }

  // Encodes the signal (interleaved, at the input rate) 10 ms at a time, continuing the input
  // timestamps of earlier calls; returns -1 when a call of the module failed.
  int Send(const std::vector<int16_t>& signal);
  // Transmits every packet sent so far and runs the receiver for `blocks` output blocks.
  LinkOutput Run(int blocks);

  const std::vector<SentPacket>& packets() const { return packets_; }
  // The frame type of each packet (1 speech, 2 comfort noise).
  const std::vector<int32_t>& frameTypes() const { return frameTypes_; }
  const NetworkModel& network() const { return network_; }

  // AudioPacketizationCallback
  int32_t SendData(int32_t frameType, uint8_t payloadType, uint32_t timeStamp,
                   const uint8_t* payloadData, uint16_t payloadSize,
                   const tessaromedia::RTPFragmentationHeader* fragmentation) override;
  // ACMPacketRequestCallback
  int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) override;

 private:
  struct Delivery {
    int64_t timeUs;
    size_t packet;
    bool resend;
  };

  void Receive(const Delivery& delivery, LinkOutput& output);

  LinkConfig config_;
  SimulatedClock senderClock_;
  SimulatedClock receiverClock_;
  std::unique_ptr<tessaromedia::AudioCodingModule> sender_;
  std::unique_ptr<tessaromedia::AudioCodingModule> receiver_;
  NetworkModel network_;
  std::vector<SentPacket> packets_;
  std::vector<int32_t> frameTypes_;
  std::map<uint16_t, size_t> bySequenceNumber_;
  uint16_t nextSequenceNumber_;
  int64_t framesSent_ = 0;
  std::vector<Delivery> resends_;  // scheduled during Run
  LinkOutput* running_ = nullptr;
};

}  // namespace testbed
