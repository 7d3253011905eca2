/*
 * Runs a signal through one module's encoder, a simulated network and a second module's receive
 * side, on clocks that the code itself advances. Send pushes 10 ms blocks into the sender, whose
 * SendData callback turns the payloads into numbered packets; Run then replays those packets
 * against the receiver and collects the playout in a LinkOutput. An index into packets_ identifies
 * a packet throughout: frameTypes_, the arrivals, the resends and lostRecoveredAtMs share it. Send
 * has to come before Run, since Run transmits what packets_ holds when it starts.
 */
#include "module/audio_coding/main/test/ModuleLink.h"

#include <algorithm>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/interface/ParsedRtpHeader.h"

namespace testbed {
namespace {

using tessaromedia::AudioCodingModule;
using tessaromedia::AudioFrame;

constexpr uint32_t kSsrc = 0x0ACD0001;
constexpr int kNetworkRate = 1000;  // packets carry their send time in milliseconds
constexpr int kBlockMs = 10;

}  // namespace

// The modules are handed the clocks' addresses; the clocks are declared before them, so they are
// constructed earlier and destroyed later. config_ is the first member, so the other initialisers
// can read it after the move.
ModuleLink::ModuleLink(LinkConfig config)
    : config_(std::move(config)),
      sender_(AudioCodingModule::Create(1, &senderClock_)),
      receiver_(AudioCodingModule::Create(2, &receiverClock_)),
      network_(config_.seed, kNetworkRate, 0, config_.network),
      nextSequenceNumber_(config_.firstSequenceNumber) {
  sender_->RegisterTransportCallback(this);
  sender_->RegisterSendCodec(config_.sendCodec);
  if (config_.dtx) sender_->SetVAD(/*enableDTX=*/true, /*enableVAD=*/true, 0);
  receiver_->RegisterReceiveCodec(config_.sendCodec);
  for (const tessaromedia::CodecInst& codec : config_.receiveCodecs) {
    receiver_->RegisterReceiveCodec(codec);
  }
  if (config_.minimumPlayoutDelayMs > 0) {
    receiver_->SetMinimumPlayoutDelay(config_.minimumPlayoutDelayMs);
  }
  if (config_.nack) {
    receiver_->RegisterPacketRequestCallback(this);
    receiver_->EnableLostRetrans(true);
  }
}

// Defined here, where AudioCodingModule is a complete type.
ModuleLink::~ModuleLink() = default;

int ModuleLink::Send(const std::vector<int16_t>& signal) {
  const int perChannel = config_.inputRateHz / 100;
  const size_t frameSamples = static_cast<size_t>(perChannel * config_.inputChannels);
  // At 8000 Hz stereo a block is 80 samples per channel, 160 values; a remainder shorter than a
  // block at the end of the signal is dropped.
  for (size_t at = 0; at + frameSamples <= signal.size(); at += frameSamples) {
    AudioFrame frame;
    frame.UpdateFrame(-1, config_.firstTimestamp + static_cast<uint32_t>(framesSent_ * perChannel),
                      &signal[at], perChannel, config_.inputRateHz, AudioFrame::kNormalSpeech,
                      AudioFrame::kVadUnknown, config_.inputChannels);
    if (sender_->Add10MsData(frame) < 0) return -1;
    // Counted before encoding, so that the clock and the sendSample of a packet made by this block
    // show the block's end: 10 ms for the first one.
    ++framesSent_;
    senderClock_.nowMs = framesSent_ * kBlockMs;
    if (sender_->ProcessEncode() < 0) return -1;
  }
  return 0;
}

int32_t ModuleLink::SendData(int32_t frameType, uint8_t payloadType, uint32_t timeStamp,
                             const uint8_t* payloadData, uint16_t payloadSize,
                             const tessaromedia::RTPFragmentationHeader*) {
  // An empty frame uses up no sequence number; a gap in the numbering would look like a loss to
  // the receiver.
  if (frameType == tessaromedia::kFrameEmpty) return 0;
  SentPacket packet;
  packet.sequenceNumber = nextSequenceNumber_++;
  packet.timestamp = timeStamp;
  packet.ssrc = kSsrc;
  packet.payloadType = payloadType;
  packet.channels = config_.sendCodec.channels;
  packet.kind = frameType == tessaromedia::kAudioFrameCN ? SentPacket::Kind::kComfortNoise
                                                         : SentPacket::Kind::kSpeech;
  packet.payload.assign(payloadData, payloadData + payloadSize);
  packet.sendSample = framesSent_ * kBlockMs;
  bySequenceNumber_[packet.sequenceNumber] = packets_.size();
  packets_.push_back(std::move(packet));
  frameTypes_.push_back(frameType);
  return 0;
}

int32_t ModuleLink::ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) {
  // Requests are answered only while Run is active, as the counters live in its output.
  if (running_ == nullptr) return -1;
  ++running_->requests;
  running_->requestedNumbers += length;
  for (uint16_t i = 0; i < length; ++i) {
    const auto found = bySequenceNumber_.find(sequenceNumbers[i]);
    // A number that was not sent counts as requested but not as resent.
    if (found == bySequenceNumber_.end()) continue;
    // Due one round trip from now, in microseconds: asked for at 100 ms with rttMs 40, the packet
    // arrives at 140000.
    resends_.push_back(
        {(receiverClock_.nowMs + config_.rttMs) * 1000, found->second, /*resend=*/true});
    ++running_->resent;
  }
  return 0;
}

void ModuleLink::Receive(const Delivery& delivery, LinkOutput& output) {
  const SentPacket& packet = packets_[delivery.packet];
  tessaromedia::ParsedRtpHeader header;
  header.payloadType = packet.payloadType;
  header.sequenceNumber = packet.sequenceNumber;
  header.timestamp = packet.timestamp;
  header.ssrc = packet.ssrc;
  header.frameType = frameTypes_[delivery.packet];
  header.type.Audio.channel = static_cast<uint8_t>(packet.channels);
  receiver_->IncomingPacket(packet.payload.data(), static_cast<int32_t>(packet.payload.size()),
                            header, static_cast<uint16_t>(config_.nack ? config_.rttMs : 0));
  // The first resend to arrive sets the recovery time; later copies of the same packet leave it
  // alone.
  if (delivery.resend && network_.lost()[delivery.packet]) {
    int64_t& recovered = output.lostRecoveredAtMs[delivery.packet];
    if (recovered < 0) recovered = receiverClock_.nowMs;
  }
}

LinkOutput ModuleLink::Run(int blocks) {
  LinkOutput output;
  running_ = &output;
  const std::vector<Arrival> arrivals = network_.Transmit(packets_);
  output.lostRecoveredAtMs.assign(packets_.size(), -1);
  size_t next = 0;
  // Three blocks cover t = 0 to 29, with playout at 0, 10 and 20.
  for (int64_t t = 0; t < int64_t{blocks} * kBlockMs; ++t) {
    receiverClock_.nowMs = t;
    // Stops at the first arrival still to come, which relies on the arrivals being in time order.
    while (next < arrivals.size() && arrivals[next].timeUs <= t * 1000) {
      Receive({arrivals[next].timeUs, arrivals[next].packet, false}, output);
      ++next;
    }
    // Resends asked for in this loop arrive in later milliseconds.
    const auto firstDue = std::stable_partition(
        resends_.begin(), resends_.end(), [&](const Delivery& d) { return d.timeUs > t * 1000; });
    // Taken out of resends_ before delivery, because Receive can lead the receiver to call
    // ResendPackets, which appends to resends_ and would invalidate the iterators.
    const std::vector<Delivery> due(firstDue, resends_.end());
    resends_.erase(firstDue, resends_.end());
    for (const Delivery& delivery : due) Receive(delivery, output);
    if (config_.nack && receiver_->TimeUntilNextProcess() <= 0) receiver_->Process();
    if (t % kBlockMs != 0) continue;
    AudioFrame frame;
    if (receiver_->PlayoutData10Ms(config_.playoutRateHz, frame) < 0) {
      // A failed block adds nothing to starts, types or positions, so these stay aligned with one
      // another but not with the block number.
      ++output.failedBlocks;
      continue;
    }
    output.channels = frame.num_channels_;
    output.rateHz = frame.sample_rate_hz_;
    output.starts.push_back(output.samples.size());
    output.samples.insert(output.samples.end(), frame.data_,
                          frame.data_ + frame.samples_per_channel_ * frame.num_channels_);
    output.types.push_back(frame.speech_type_);
    uint32_t position = 0;
    receiver_->PlayoutTimestamp(position);
    output.positions.push_back(position);
  }
  running_ = nullptr;
  return output;
}

}  // namespace testbed
