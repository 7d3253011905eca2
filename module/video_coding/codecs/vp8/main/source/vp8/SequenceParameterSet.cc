/*
 * Walks an H.264 sequence parameter set bit by bit, from the top bit of each byte, and works out
 * the coded picture size. Parse clears the fields and reads the elements in stream order, since
 * the position of each depends on the lengths of those before it. The read methods share one bit
 * position and go through ReadBit, which sets overrun at the end of the bytes and gives zeros from
 * then on. Parse can therefore read on without testing each value and let the flag decide its
 * answer.
 */
#include "module/video_coding/codecs/vp8/main/source/vp8/SequenceParameterSet.h"

#include <cstring>

namespace tessaromedia {

namespace {

// With 31 zeros the largest value is (2^31 - 1) + (2^31 - 1) = 2^32 - 2, which still fits in 32
// bits.
constexpr uint32_t kMaxGolombZeros = 31;

// The profiles whose sets carry the chroma format, bit depths and scaling matrices.
bool HasChromaFormat(int32_t profile) {
  switch (profile) {
    case 44:
    case 83:
    case 86:
    case 100:
    case 110:
    case 118:
    case 122:
    case 128:
    case 134:
    case 135:
    case 138:
    case 139:
    case 144:
    case 244:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Once next is 0 no more codes are read: a first delta of -8 gives (8 - 8 + 256) % 256 = 0, so
// that list takes one code in the stream.
void SequenceParameterSet::SkipScalingList(int size) {
  int32_t last = 8;
  int32_t next = 8;
  for (int j = 0; j < size && !overrun; ++j) {
    if (next != 0) next = (last + ReadSE() + 256) % 256;
    if (next != 0) last = next;
  }
}

uint32_t SequenceParameterSet::ReadBit() {
  if (overrun || bitPosition >= static_cast<uint32_t>(length) * 8) {
    overrun = true;
    return 0;
  }
  const uint32_t bit = (data[bitPosition / 8] >> (7 - bitPosition % 8)) & 1;
  ++bitPosition;
  return bit;
}

uint32_t SequenceParameterSet::ReadBits(uint32_t n) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < n; ++i) value = (value << 1) | ReadBit();
  return value;
}

uint32_t SequenceParameterSet::ReadExponentialGolombCode() {
  uint32_t zeros = 0;
  while (!overrun && ReadBit() == 0) {
    // The 0 may have come from the end of the bytes, not from a zero bit.
    if (overrun) return 0;
    if (++zeros > kMaxGolombZeros) {
      overrun = true;  // 32 or more zeros: no 32-bit value
      return 0;
    }
  }
  if (overrun) return 0;
  // The loop has taken the 1 bit too: 00101 leaves 01 to read, and 1 + (4 - 1) = 4.
  return ReadBits(zeros) + ((1u << zeros) - 1);
}

int32_t SequenceParameterSet::ReadSE() {
  const uint32_t k = ReadExponentialGolombCode();
  // Codes 1, 2, 3, 4 stand for 1, -1, 2, -2.
  if (k % 2 == 1) return static_cast<int32_t>((k + 1) / 2);
  return -static_cast<int32_t>(k / 2);
}

bool SequenceParameterSet::Parse(const uint8_t* bytes, uint16_t size) {
  // Clears by address, so the fields must stay declared in one run from profile_idc to
  // vui_parameters_present_flag; one added after it would keep its value from the last Parse.
  std::memset(&profile_idc, 0,
              reinterpret_cast<const char*>(&vui_parameters_present_flag + 1) -
                  reinterpret_cast<const char*>(&profile_idc));
  data = bytes;
  length = bytes != nullptr ? size : 0;
  bitPosition = 0;
  overrun = false;

  const auto ue = [this] { return static_cast<int32_t>(ReadExponentialGolombCode()); };
  profile_idc = static_cast<int32_t>(ReadBits(8));
  constraint_set0_flag = static_cast<int32_t>(ReadBit());
  constraint_set1_flag = static_cast<int32_t>(ReadBit());
  constraint_set2_flag = static_cast<int32_t>(ReadBit());
  constraint_set3_flag = static_cast<int32_t>(ReadBit());
  constraint_set4_flag = static_cast<int32_t>(ReadBit());
  constraint_set5_flag = static_cast<int32_t>(ReadBit());
  reserved_zero_2bits = static_cast<int32_t>(ReadBits(2));
  level_idc = static_cast<int32_t>(ReadBits(8));
  seq_parameter_set_id = ue();
  if (HasChromaFormat(profile_idc)) {
    chroma_format_idc = ue();
    if (chroma_format_idc == 3) separate_colour_plane_flag = static_cast<int32_t>(ReadBit());
    bit_depth_luma_minus8 = ue();
    bit_depth_chroma_minus8 = ue();
    qpprime_y_zero_transform_bypass_flag = static_cast<int32_t>(ReadBit());
    seq_scaling_matrix_present_flag = static_cast<int32_t>(ReadBit());
    if (seq_scaling_matrix_present_flag != 0) {
      const int lists = chroma_format_idc != 3 ? 8 : 12;
      for (int i = 0; i < lists && !overrun; ++i) {
        seq_scaling_list_present_flag = static_cast<int32_t>(ReadBit());
        if (seq_scaling_list_present_flag != 0) SkipScalingList(i < 6 ? 16 : 64);
      }
    }
  }
  log2_max_frame_num_minus4 = ue();
  pic_order_cnt_type = ue();
  if (pic_order_cnt_type == 0) {
    log2_max_pic_order_cnt_lsb_minus4 = ue();
  } else if (pic_order_cnt_type == 1) {
    delta_pic_order_always_zero_flag = static_cast<int32_t>(ReadBit());
    offset_for_non_ref_pic = ReadSE();
    offset_for_top_to_bottom_field = ReadSE();
    num_ref_frames_in_pic_order_cnt_cycle = ue();
    // Each value takes at least one bit: the loop ends at the bytes' end.
    for (int32_t i = 0; i < num_ref_frames_in_pic_order_cnt_cycle && !overrun; ++i) ReadSE();
  }
  max_num_ref_frames = ue();
  gaps_in_frame_num_value_allowed_flag = static_cast<int32_t>(ReadBit());
  pic_width_in_mbs_minus1 = ue();
  pic_height_in_map_units_minus1 = ue();
  frame_mbs_only_flag = static_cast<int32_t>(ReadBit());
  if (frame_mbs_only_flag == 0) mb_adaptive_frame_field_flag = static_cast<int32_t>(ReadBit());
  direct_8x8_inference_flag = static_cast<int32_t>(ReadBit());
  frame_cropping_flag = static_cast<int32_t>(ReadBit());
  if (frame_cropping_flag != 0) {
    frame_crop_left_offset = ue();
    frame_crop_right_offset = ue();
    frame_crop_top_offset = ue();
    frame_crop_bottom_offset = ue();
  }
  vui_parameters_present_flag = static_cast<int32_t>(ReadBit());
  return !overrun;
}

bool SequenceParameterSet::PictureSize(int64_t& width, int64_t& height) const {
  // ue() leaves values above 2^31 - 1 negative; the cast to uint32_t restores them before the
  // 64-bit sum.
  width = (static_cast<int64_t>(static_cast<uint32_t>(pic_width_in_mbs_minus1)) + 1) * 16;
  // Cropping is not taken off: a 1080-row stream with 67 here and frames only gives 68 * 16 =
  // 1088.
  height = (static_cast<int64_t>(static_cast<uint32_t>(pic_height_in_map_units_minus1)) + 1) * 16 *
           (frame_mbs_only_flag != 0 ? 1 : 2);
  return width <= kMaxSidePixels && height <= kMaxSidePixels;
}

}  // namespace tessaromedia
