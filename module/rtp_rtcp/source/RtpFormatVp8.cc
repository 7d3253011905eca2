/*
 * Splits a VP8 frame into packets and writes the payload descriptor in front of each piece. The
 * first NextPacket call makes GeneratePackets queue the position and size of every piece; each
 * call then takes one from the queue, and WriteHeaderAndPayload builds its bytes. The descriptor's
 * optional fields depend on the frame's header alone, so its length is the same in all packets of
 * a frame. PayloadDescriptorExtraLength predicts that length for the split, and
 * WriteExtensionFields must write exactly as much.
 */
#include "module/rtp_rtcp/source/RtpFormatVp8.h"

#include <cassert>
#include <cstring>

namespace tessaromedia {

namespace {

// Flags of the first descriptor byte; the I, L, T and K bits belong to the extension byte and
// reuse some of the same values.
constexpr uint8_t kXBit = 0x80;
constexpr uint8_t kNBit = 0x20;
constexpr uint8_t kSBit = 0x10;
constexpr uint8_t kPartIdField = 0x0F;
constexpr uint8_t kIBit = 0x80;
constexpr uint8_t kLBit = 0x40;
constexpr uint8_t kTBit = 0x20;
constexpr uint8_t kKBit = 0x10;
// Sits in the byte that the temporal index and key index share.
constexpr uint8_t kYBit = 0x20;
constexpr int kMaxOneBytePictureId = 127;
[[maybe_unused]] constexpr int kMaxTemporalIdx = 3;  // read by an assert only
constexpr uint8_t kKeyIdxField = 0x1F;

}  // namespace

RtpFormatVp8::RtpFormatVp8(const uint8_t* payload_data, uint32_t payload_size,
                           const RTPVideoHeaderVP8& hdr_info, int max_payload_len)
    : payload_data_(payload_data),
      payload_size_(static_cast<int32_t>(payload_size)),
      hdr_info_(hdr_info),
      max_payload_len_(max_payload_len) {
  part_info_.VerifyAndAllocateFragmentationHeader(1);
  part_info_.fragmentationLength[0] = payload_size;
  part_info_.fragmentationOffset[0] = 0;
}

RtpFormatVp8::~RtpFormatVp8() = default;

int RtpFormatVp8::NextPacket(uint8_t* buffer, int* bytes_to_send, bool* last_packet) {
  // The flag is set only after a successful split, so a room that is too small fails again on each
  // call, while a drained queue is not filled a second time.
  if (!packets_calculated_) {
    if (GeneratePackets() < 0) return -1;
    packets_calculated_ = true;
  }
  // Also reached on the first call for an empty frame, which yields no pieces.
  if (packets_.empty()) return -1;
  const InfoStruct packet_info = packets_.front();
  packets_.pop();
  *bytes_to_send = WriteHeaderAndPayload(packet_info, buffer);
  *last_packet = packets_.empty();
  return packet_info.first_partition_ix;
}

int RtpFormatVp8::GeneratePackets() {
  const int32_t overhead = vp8_fixed_payload_descriptor_bytes_ + PayloadDescriptorExtraLength();
  if (max_payload_len_ < overhead + 1) return -1;  // no room for the descriptor and one byte
  const int32_t room = max_payload_len_ - overhead;
  int32_t remaining = payload_size_;
  int32_t position = 0;
  while (remaining > 0) {
    // One fragment more than the whole ones: a remainder that is an exact multiple of the room
    // is cut into one packet more than needed, all of nearly equal size.
    const int32_t num_fragments = remaining / room + 1;
    // The share is worked out anew for each packet, so rounding evens out: 2999 bytes with room
    // for 1000 give 1000, 1000 and 999. As the fragments together have more room than there are
    // bytes left, the rounded share cannot exceed the room.
    const int32_t packet_bytes = static_cast<int32_t>(
        static_cast<double>(remaining) / static_cast<double>(num_fragments) + 0.5);
    assert(packet_bytes > 0);
    packets_.push({position, packet_bytes, position == 0, 0});
    position += packet_bytes;
    remaining -= packet_bytes;
  }
  assert(position == payload_size_ && "total_bytes_processed == payload_size_");
  return 0;
}

int RtpFormatVp8::WriteHeaderAndPayload(const InfoStruct& packet_info, uint8_t* buffer) const {
  buffer[0] = 0;
  if (XFieldPresent()) buffer[0] |= kXBit;
  if (hdr_info_.nonReference) buffer[0] |= kNBit;
  // Marks the start of the partition, so it is set on the frame's first packet alone.
  if (packet_info.first_fragment) buffer[0] |= kSBit;
  buffer[0] |= static_cast<uint8_t>(packet_info.first_partition_ix & kPartIdField);
  const int extension_length = WriteExtensionFields(buffer);
  const int descriptor_length = vp8_fixed_payload_descriptor_bytes_ + extension_length;
  std::memcpy(buffer + descriptor_length, payload_data_ + packet_info.payload_start_pos,
              static_cast<size_t>(packet_info.size));
  return packet_info.size + descriptor_length;
}

int RtpFormatVp8::WriteExtensionFields(uint8_t* buffer) const {
  if (!XFieldPresent()) return 0;
  uint8_t* x_field = buffer + vp8_fixed_payload_descriptor_bytes_;
  *x_field = 0;
  int extension_length = 1;  // the X byte
  // Fields follow the extension byte in a fixed order: picture id, tl0PicIdx, then the shared
  // byte. Each sets its flag there as it is written.
  uint8_t* field = x_field + 1;
  if (PictureIdLength() > 0) {
    *x_field |= kIBit;
    const int picture_id = hdr_info_.pictureId;
    // The top bit of the first byte tells the two forms apart: 127 is 0x7F, while 300 becomes
    // 0x81, 0x2C.
    if (PictureIdLength() == 1) {
      *field++ = static_cast<uint8_t>(picture_id & 0x7F);
    } else {
      *field++ = static_cast<uint8_t>(0x80 | ((picture_id >> 8) & 0x7F));
      *field++ = static_cast<uint8_t>(picture_id & 0xFF);
    }
    extension_length += PictureIdLength();
  }
  if (TL0PicIdxFieldPresent()) {
    *x_field |= kLBit;
    *field++ = static_cast<uint8_t>(hdr_info_.tl0PicIdx);
    ++extension_length;
  }
  // One byte serves both indexes, so it is written once if either is present: temporal index 1 and
  // key index 3 give 0x43.
  if (TIDFieldPresent() || KeyIdxFieldPresent()) {
    uint8_t tk = 0;
    if (TIDFieldPresent()) {
      *x_field |= kTBit;
      assert(hdr_info_.temporalIdx <= kMaxTemporalIdx &&
             "hdr_info_.temporalIdx >= 0 && hdr_info_.temporalIdx <= 3");
      tk |= static_cast<uint8_t>((hdr_info_.temporalIdx & 0x03) << 6);
      if (hdr_info_.layerSync) tk |= kYBit;
    }
    if (KeyIdxFieldPresent()) {
      *x_field |= kKBit;
      tk |= static_cast<uint8_t>(hdr_info_.keyIdx & kKeyIdxField);
    }
    *field++ = tk;
    ++extension_length;
  }
  // GeneratePackets sized the pieces by the predicted length; a longer descriptor would push a
  // full packet past max_payload_len_.
  assert(extension_length == PayloadDescriptorExtraLength() &&
         "extension_length == PayloadDescriptorExtraLength()");
  return extension_length;
}

int RtpFormatVp8::PayloadDescriptorExtraLength() const {
  int length = PictureIdLength();
  if (TL0PicIdxFieldPresent()) ++length;
  if (TIDFieldPresent() || KeyIdxFieldPresent()) ++length;
  if (length > 0) ++length;  // the X byte itself
  return length;
}

int RtpFormatVp8::PictureIdLength() const {
  if (hdr_info_.pictureId == kNoPictureId) return 0;
  return hdr_info_.pictureId <= kMaxOneBytePictureId ? 1 : 2;
}

// Must name the same fields as PayloadDescriptorExtraLength, or the extension byte and its flag
// would disagree with the reserved space.
bool RtpFormatVp8::XFieldPresent() const {
  return TIDFieldPresent() || TL0PicIdxFieldPresent() || PictureIdLength() > 0 ||
         KeyIdxFieldPresent();
}

bool RtpFormatVp8::TIDFieldPresent() const {
  // The layer sync bit is written only along with a temporal index, so setting it alone would lose
  // it.
  assert((hdr_info_.layerSync == false || hdr_info_.temporalIdx != kNoTemporalIdx) &&
         "(hdr_info_.layerSync == false) || (hdr_info_.temporalIdx != kNoTemporalIdx)");
  return hdr_info_.temporalIdx != kNoTemporalIdx;
}

bool RtpFormatVp8::KeyIdxFieldPresent() const { return hdr_info_.keyIdx != kNoKeyIdx; }

bool RtpFormatVp8::TL0PicIdxFieldPresent() const { return hdr_info_.tl0PicIdx != kNoTl0PicIdx; }

}  // namespace tessaromedia
