#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "module/rtp_rtcp/source/ForwardErrorCorrection.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"

namespace tessaromedia {

constexpr int32_t kREDForFECHeaderLength = 1;

// One RTP packet in RED (RFC 2198) with a single block: the RTP header with the RED payload
// type, one block header byte (F 0, the block's payload type), then the block.
class RedPacket {
 public:
  explicit RedPacket(int32_t length);

  void CreateHeader(const uint8_t* rtp_header, int32_t header_length, int32_t red_pl_type,
                    int32_t pl_type);
  void SetSeqNum(int32_t seq_num);
  void AssignPayload(const uint8_t* payload, int32_t length);
  void ClearMarkerBit();
  uint8_t* data() const { return data_.get(); }
  int32_t length() const { return length_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  const int32_t length_;
  int32_t header_length_ = 0;
};

// Between the video sender and the FEC engine: wraps media packets in RED, gathers the protected
// media packets of an FEC group over whole frames, closes the group (by frame count, or when its
// FEC overhead is near the asked rate and it holds enough packets) and turns each generated FEC
// payload into a RED packet. Sending thread only; no lock.
class ProducerFec {
 public:
  explicit ProducerFec(ForwardErrorCorrection* fec);
  ~ProducerFec();

  // `data_buffer` wrapped in RED; the caller owns the packet.
  static std::unique_ptr<RedPacket> BuildRedPacket(const uint8_t* data_buffer,
                                                   uint16_t payload_length,
                                                   uint16_t rtp_header_length, int32_t red_pl_type);
  // Parameters for the next group; the minimum packet rule follows them at once.
  void SetFecParameters(const FecParameters* params, int32_t num_first_partition);
  // Adds a media packet (RTP header and payload) to the group; closes the group when due. 0, or
  // the engine's result when it generated. Every FEC packet of a group must be taken first.
  int32_t AddRtpPacketAndGenerateFec(const uint8_t* data_buffer, uint16_t payload_length,
                                     uint16_t rtp_header_length);
  // The same, with whether the packet ends a frame given apart from its marker bit: an H.264
  // FU-A fragment other than a unit's last ends nothing, so that no FEC packet splits the unit.
  int32_t AddRtpPacketAndGenerateFec(const uint8_t* data_buffer, uint16_t payload_length,
                                     uint16_t rtp_header_length, bool end_of_frame);
  bool FecAvailable() const;
  // The next FEC packet: RED with the FEC payload type, the fixed header of the group's last
  // media packet (marker cleared; no padding, extension or CSRCs) and sequence number `seq_num`;
  // null when none is left. A group closes only at the end of a frame, which holds that packet
  // (media beyond a group's 48 go unprotected): sent right after that frame, its FEC packets carry
  // its timestamp, and receivers count their numbers to it.
  std::unique_ptr<RedPacket> GetFecPacket(int32_t red_pl_type, int32_t fec_pl_type,
                                          uint16_t seq_num);
  // The group's FEC overhead in 1/256; the group must hold media packets.
  int32_t Overhead() const;

  ProducerFec(const ProducerFec&) = delete;
  ProducerFec& operator=(const ProducerFec&) = delete;

 private:
  void DeletePackets();
  bool ExcessOverheadBelowMax() const;
  bool MinimumMediaPacketsReached() const;

  ForwardErrorCorrection* const fec_;
  std::list<std::unique_ptr<ForwardErrorCorrection::Packet>> media_packets_fec_;
  ForwardErrorCorrection::PacketList fec_packets_;
  int32_t num_frames_ = 0;
  bool incomplete_frame_ = false;
  int32_t num_first_partition_ = 0;
  int32_t minimum_media_packets_fec_ = 1;
  FecParameters params_{0, false, 0};
  FecParameters new_params_{0, false, 0};
};

}  // namespace tessaromedia
