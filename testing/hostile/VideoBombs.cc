/*
 * Builds H.264 and VP8 data bit by bit or by patching, so that little data claims a large picture.
 * BitWriter packs the header fields, H264BaselineSps uses it for the sequence parameters, and
 * H264IdrClaiming adds the picture parameters and a slice that refers to both. The fields must
 * stay in their order, because each one's position depends on the lengths of those before it.
 */
#include "testing/hostile/VideoBombs.h"

namespace testbed {

// A byte is begun only when its first bit arrives, so an unfinished last byte is already padded
// with zeros.
void BitWriter::Bit(uint32_t bit) {
  if (count_ % 8 == 0) bytes_.push_back(0);
  if (bit != 0) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
  ++count_;
}

void BitWriter::Bits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1);
}

// Writes value + 1 in binary after one zero for each bit below its top one: 7 becomes 8, coded
// 0001000. The sum is 64 bits wide so that the largest value does not wrap to 0.
void BitWriter::Ue(uint32_t value) {
  const uint64_t coded = static_cast<uint64_t>(value) + 1;
  int bits = 0;
  while ((coded >> bits) > 1) ++bits;
  Bits(0, bits);
  for (int i = bits; i >= 0; --i) Bit(static_cast<uint32_t>((coded >> i) & 1));
}

// Positive values take the odd codes and the rest the even ones: 0, 1, -1, 2 become 0, 1, 2, 3.
void BitWriter::Se(int32_t value) {
  Ue(value > 0 ? static_cast<uint32_t>(2 * value - 1) : static_cast<uint32_t>(-2 * value));
}

// Sizes are coded less one, so both must be at least 1.
std::vector<uint8_t> H264BaselineSps(uint32_t widthMbs, uint32_t heightMbs) {
  BitWriter w;
  w.Bits(66, 8);  // profile
  w.Bits(0, 8);   // constraint flags, reserved
  w.Bits(30, 8);  // level
  w.Ue(0);        // id
  w.Ue(0);        // log2_max_frame_num_minus4
  w.Ue(2);        // pic_order_cnt_type
  w.Ue(1);        // max_num_ref_frames
  w.Bits(0, 1);
  w.Ue(widthMbs - 1);
  w.Ue(heightMbs - 1);
  w.Bits(1, 1);  // frame_mbs_only
  w.Bits(1, 1);  // direct_8x8
  w.Bits(0, 1);  // cropping
  w.Bits(0, 1);  // vui
  w.Bits(1, 1);  // stop bit
  return w.Bytes();
}

std::vector<std::vector<uint8_t>> H264IdrClaiming(uint32_t widthMbs, uint32_t heightMbs) {
  std::vector<uint8_t> sps{0x67};
  const std::vector<uint8_t> spsBody = H264BaselineSps(widthMbs, heightMbs);
  sps.insert(sps.end(), spsBody.begin(), spsBody.end());
  BitWriter pps;
  pps.Ue(0);
  pps.Ue(0);
  pps.Bits(0, 2);  // CAVLC, no field order
  pps.Ue(0);       // one slice group
  pps.Ue(0);
  pps.Ue(0);
  pps.Bits(0, 3);  // no weighted prediction
  pps.Se(0);
  pps.Se(0);
  pps.Se(0);
  pps.Bits(0b100, 3);  // deblocking control present
  pps.Bits(1, 1);
  std::vector<uint8_t> ppsUnit{0x68};
  ppsUnit.insert(ppsUnit.end(), pps.Bytes().begin(), pps.Bytes().end());
  BitWriter slice;
  slice.Ue(0);       // first macroblock
  slice.Ue(7);       // I, all slices
  slice.Ue(0);       // picture parameter set
  // Four bits wide because the sequence set codes log2_max_frame_num_minus4 as 0; its picture
  // order type 2 adds no field here.
  slice.Bits(0, 4);  // frame_num
  slice.Ue(0);       // idr_pic_id
  slice.Bits(0, 2);  // reference marking
  slice.Se(0);       // qp delta
  slice.Ue(1);       // no deblocking
  slice.Ue(25);      // I_PCM
  // The 29 bits so far end in the fourth byte. These zeros align it and leave a fifth byte of
  // zero, which is the first sample.
  slice.Bits(0, 8);
  std::vector<uint8_t> idr{0x65};
  idr.insert(idr.end(), slice.Bytes().begin(), slice.Bytes().end());
  // A 4:2:0 macroblock has 256 + 64 + 64 = 384 samples. With the zero byte before them, 383 of
  // these bytes complete it and the last reads as the stop bit.
  idr.resize(idr.size() + 384, 0x80);  // the macroblock's samples
  return {sps, ppsUnit, idr};
}

// Sizes are little-endian. The top two bits of each pair are VP8's scaling, which a size below
// 16384 sets to none. A frame shorter than 10 bytes stays as it is.
void ClaimVp8KeyFrameSize(std::vector<uint8_t>& keyFrame, uint16_t width, uint16_t height) {
  if (keyFrame.size() < 10) return;
  keyFrame[6] = static_cast<uint8_t>(width);
  keyFrame[7] = static_cast<uint8_t>(width >> 8);
  keyFrame[8] = static_cast<uint8_t>(height);
  keyFrame[9] = static_cast<uint8_t>(height >> 8);
}

}  // namespace testbed
