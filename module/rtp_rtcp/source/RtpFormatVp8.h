#pragma once

#include <cstdint>
#include <queue>

#include "module/interface/RTPFragmentationHeader.h"
#include "module/interface/RTPVideoHeader.h"

namespace tessaromedia {

// Cuts one encoded VP8 frame into RTP payloads of nearly equal size, each led by the VP8 payload
// descriptor. The whole frame is one partition (index 0). Made per frame on the sender's stack,
// drained by NextPacket until it reports the last packet; it points at the caller's frame bytes,
// which must outlive it.
class RtpFormatVp8 {
 public:
  // `max_payload_len`: room for descriptor and payload in one packet.
  RtpFormatVp8(const uint8_t* payload_data, uint32_t payload_size,
               const RTPVideoHeaderVP8& hdr_info, int max_payload_len);
  ~RtpFormatVp8();

  // Writes the next packet (descriptor, then payload) into `buffer`, which holds
  // max_payload_len bytes. The index of the packet's first partition (0), or -1 when the room
  // cannot hold the descriptor and one byte, or after the last packet.
  int NextPacket(uint8_t* buffer, int* bytes_to_send, bool* last_packet);

  RtpFormatVp8(const RtpFormatVp8&) = delete;
  RtpFormatVp8& operator=(const RtpFormatVp8&) = delete;

 private:
  struct InfoStruct {
    int32_t payload_start_pos;
    int32_t size;
    bool first_fragment;
    int32_t first_partition_ix;
  };

  int GeneratePackets();
  int WriteHeaderAndPayload(const InfoStruct& packet_info, uint8_t* buffer) const;
  int WriteExtensionFields(uint8_t* buffer) const;
  int PayloadDescriptorExtraLength() const;
  int PictureIdLength() const;
  bool XFieldPresent() const;
  bool TIDFieldPresent() const;
  bool KeyIdxFieldPresent() const;
  bool TL0PicIdxFieldPresent() const;

  const uint8_t* const payload_data_;
  const int32_t payload_size_;
  RTPFragmentationHeader part_info_;
  const int32_t vp8_fixed_payload_descriptor_bytes_ = 1;
  const RTPVideoHeaderVP8 hdr_info_;
  const int32_t max_payload_len_;
  std::queue<InfoStruct> packets_;
  bool packets_calculated_ = false;
};

}  // namespace tessaromedia
