/*
 * Copies media packets into a group, has the FEC engine protect the group once it closes at a
 * frame end, and hands the resulting payloads out one by one as RED packets. The media copies
 * outlive the closing, because GetFecPacket takes its RTP header from the last of them; taking the
 * last FEC packet empties the group and restarts the frame count. The caller therefore alternates
 * between adding one packet and draining all FEC packets. A RedPacket is filled in a fixed order:
 * header first, then sequence number, marker and payload.
 */
#include "module/rtp_rtcp/source/ProducerFec.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "module/rtp_rtcp/source/RtpUtility.h"

namespace tessaromedia {

namespace {

constexpr int32_t kHighProtectionThreshold = 80;  // in 1/256
constexpr int32_t kMinimumMediaPackets = 4;       // per group at high protection
constexpr int32_t kMaxExcessOverhead = 50;        // in 1/256
constexpr uint8_t kMarkerBit = 0x80;
constexpr uint8_t kRtpVersion2 = 0x80;  // no padding, extension or CSRCs

}  // namespace

// ---- RedPacket ----

RedPacket::RedPacket(int32_t length)
    : data_(std::make_unique<uint8_t[]>(static_cast<size_t>(length))), length_(length) {}

// Keeps the marker bit and swaps the payload type: marker set and RED type 116 give 0x80 + 116 =
// 0xF4. The type must stay below 128, or the sum would spill into the marker. It also sets the
// offset at which AssignPayload writes.
void RedPacket::CreateHeader(const uint8_t* rtp_header, int32_t header_length,
                             int32_t red_pl_type, int32_t pl_type) {
  assert(header_length + kREDForFECHeaderLength <= length_);
  std::memcpy(data_.get(), rtp_header, static_cast<size_t>(header_length));
  data_[1] = static_cast<uint8_t>((data_[1] & kMarkerBit) + red_pl_type);
  data_[header_length] = static_cast<uint8_t>(pl_type & 0x7F);  // F = 0: the only block
  header_length_ = header_length + kREDForFECHeaderLength;
}

// Overwrites bytes 2 and 3 of the copied header, so it has to come after CreateHeader.
void RedPacket::SetSeqNum(int32_t seq_num) {
  assert(seq_num >= 0 && seq_num < (1 << 16));
  ModuleRTPUtility::WriteUInt16BigEndian(data_.get() + 2, static_cast<uint16_t>(seq_num));
}

void RedPacket::AssignPayload(const uint8_t* payload, int32_t length) {
  assert(header_length_ + length <= length_);
  std::memcpy(data_.get() + header_length_, payload, static_cast<size_t>(length));
}

void RedPacket::ClearMarkerBit() { data_[1] &= static_cast<uint8_t>(~kMarkerBit); }

// ---- ProducerFec ----

ProducerFec::ProducerFec(ForwardErrorCorrection* fec) : fec_(fec) {}

ProducerFec::~ProducerFec() { DeletePackets(); }

std::unique_ptr<RedPacket> ProducerFec::BuildRedPacket(const uint8_t* data_buffer,
                                                       uint16_t payload_length,
                                                       uint16_t rtp_header_length,
                                                       int32_t red_pl_type) {
  // A 12-byte header and 100 bytes of payload give 12 + 1 + 100 = 113 bytes.
  auto red = std::make_unique<RedPacket>(payload_length + kREDForFECHeaderLength +
                                         rtp_header_length);
  red->CreateHeader(data_buffer, rtp_header_length, red_pl_type, data_buffer[1] & 0x7F);
  red->AssignPayload(data_buffer + rtp_header_length, payload_length);
  return red;
}

// The rate and frame limit wait in new_params_ until the group is empty, while the first-partition
// count, capped at the engine's group limit, applies at once, even to an open group. Rate 80 still
// asks for one packet, 81 for four.
void ProducerFec::SetFecParameters(const FecParameters* params, int32_t num_first_partition) {
  assert(params->fec_rate >= 0 && params->fec_rate < 256);
  num_first_partition_ =
      std::min<int32_t>(num_first_partition, ForwardErrorCorrection::kMaxMediaPackets);
  new_params_ = *params;
  minimum_media_packets_fec_ =
      params->fec_rate > kHighProtectionThreshold ? kMinimumMediaPackets : 1;
}

int32_t ProducerFec::AddRtpPacketAndGenerateFec(const uint8_t* data_buffer,
                                                uint16_t payload_length,
                                                uint16_t rtp_header_length) {
  return AddRtpPacketAndGenerateFec(data_buffer, payload_length, rtp_header_length,
                                    (data_buffer[1] & kMarkerBit) != 0);
}

int32_t ProducerFec::AddRtpPacketAndGenerateFec(const uint8_t* data_buffer,
                                                uint16_t payload_length,
                                                uint16_t rtp_header_length, bool end_of_frame) {
  assert(fec_packets_.empty() && "fec_packets_.empty()");
  // Parameters change only between groups, so one group is measured and protected with a single
  // rate.
  if (media_packets_fec_.empty()) params_ = new_params_;
  incomplete_frame_ = true;
  const bool marker_bit = end_of_frame;
  const size_t length = static_cast<size_t>(payload_length) + rtp_header_length;
  // A packet that is too long or beyond the group's limit is left unprotected, yet it still counts
  // below as the end of its frame.
  if (media_packets_fec_.size() < static_cast<size_t>(ForwardErrorCorrection::kMaxMediaPackets) &&
      length <= kIpPacketSize) {
    auto packet = std::make_unique<ForwardErrorCorrection::Packet>();
    packet->length = static_cast<uint16_t>(length);
    std::memcpy(packet->data, data_buffer, length);
    media_packets_fec_.push_back(std::move(packet));
  }
  if (marker_bit) {
    ++num_frames_;
    incomplete_frame_ = false;
  }
  if (incomplete_frame_ || media_packets_fec_.empty()) return 0;
  // At least one frame has ended here, so a max_frames of 0 never matches and leaves the decision
  // to overhead and size.
  if (num_frames_ != params_.max_frames &&
      !(ExcessOverheadBelowMax() && MinimumMediaPacketsReached())) {
    return 0;
  }
  assert(num_first_partition_ <= static_cast<int>(ForwardErrorCorrection::kMaxMediaPackets));
  ForwardErrorCorrection::PacketList mediaPackets;
  for (const auto& packet : media_packets_fec_) mediaPackets.push_back(packet.get());
  const int32_t result = fec_->GenerateFEC(
      mediaPackets, static_cast<uint8_t>(params_.fec_rate), num_first_partition_,
      params_.use_unequal_protection, kFecMaskBursty, &fec_packets_);
  // With nothing generated, as at rate 0, GetFecPacket will not get to clear the group, so it is
  // cleared here.
  if (fec_packets_.empty()) {
    num_frames_ = 0;
    DeletePackets();
  }
  return result;
}

bool ProducerFec::ExcessOverheadBelowMax() const {
  // At rate 26 with one FEC packet, three media packets give 85 - 26 = 59 and the group waits; a
  // fourth gives 64 - 26 = 38 and it may close.
  return Overhead() - params_.fec_rate < kMaxExcessOverhead;
}

bool ProducerFec::MinimumMediaPacketsReached() const {
  const int32_t count = static_cast<int32_t>(media_packets_fec_.size());
  // The division is between integers: five packets in three frames average 1, not 1.67. From an
  // average of 2 on, one more packet is needed, so rate 100 asks for five instead of four.
  const float average = num_frames_ > 0 ? static_cast<float>(count / num_frames_) : 0.0f;
  if (average < 2.0f) return count >= minimum_media_packets_fec_;
  return count >= minimum_media_packets_fec_ + 1;
}

bool ProducerFec::FecAvailable() const { return !fec_packets_.empty(); }

std::unique_ptr<RedPacket> ProducerFec::GetFecPacket(int32_t red_pl_type, int32_t fec_pl_type,
                                                     uint16_t seq_num) {
  if (fec_packets_.empty()) return nullptr;
  const ForwardErrorCorrection::Packet* fec_packet = fec_packets_.front();
  // The group cannot be empty here: its media is kept until the last FEC packet has been taken.
  const ForwardErrorCorrection::Packet& last_media_packet = *media_packets_fec_.back();
  constexpr int32_t kFixedHeaderLength = ForwardErrorCorrection::kRtpHeaderSize;
  auto red = std::make_unique<RedPacket>(fec_packet->length + kREDForFECHeaderLength +
                                         kFixedHeaderLength);
  red->CreateHeader(last_media_packet.data, kFixedHeaderLength, red_pl_type, fec_pl_type);
  // Only the fixed header is copied: the media packet's padding, extension and CSRC-count bits
  // would announce bytes this packet does not carry, and receivers would misread its payload.
  red->data()[0] = kRtpVersion2;
  red->SetSeqNum(seq_num);
  // The copied header may be that of a frame's last packet; its marker would signal a second frame
  // end.
  red->ClearMarkerBit();
  red->AssignPayload(fec_packet->data, fec_packet->length);
  fec_packets_.pop_front();
  if (fec_packets_.empty()) {
    DeletePackets();
    num_frames_ = 0;
  }
  return red;
}

int32_t ProducerFec::Overhead() const {
  assert(!media_packets_fec_.empty());
  const int32_t count = static_cast<int32_t>(media_packets_fec_.size());
  const int32_t num_fec_packets = ForwardErrorCorrection::GetNumberOfFecPackets(
      static_cast<uint16_t>(count), static_cast<uint8_t>(params_.fec_rate));
  // Scaled to 256ths and rounded down: one FEC packet for five media packets is 256 / 5 = 51.
  return (num_fec_packets << 8) / count;
}

void ProducerFec::DeletePackets() {
  media_packets_fec_.clear();
  assert(media_packets_fec_.empty());
}

}  // namespace tessaromedia
