#pragma once

#include <cstdint>

namespace tessaromedia {

// Reads an H.264 sequence parameter set (the bytes after its NAL header, emulation-prevention
// bytes left in unless the caller removed them) up to vui_parameters_present_flag, for the coded
// picture size. The fields are the standard's syntax elements; those the set does not carry stay
// 0 (of the scaling lists only the last present flag is kept). Reads stop at the end of the
// bytes: a set that runs past them, or holds an exponential-Golomb code of 32 or more zeros, does
// not parse.
class SequenceParameterSet {
 public:
  static constexpr int64_t kMaxSidePixels = 16384;

  // True when the set was read whole within `length` bytes.
  bool Parse(const uint8_t* data, uint16_t length);

  uint32_t ReadBit();
  uint32_t ReadBits(uint32_t n);
  uint32_t ReadExponentialGolombCode();
  int32_t ReadSE();
  // Reads past a scaling list of `size` values.
  void SkipScalingList(int size);

  // The coded frame size in pixels ((pic_width_in_mbs_minus1 + 1) × 16 and the height alike,
  // doubled when the pictures may be fields), in 64 bits; false when either side exceeds
  // kMaxSidePixels.
  bool PictureSize(int64_t& width, int64_t& height) const;

  const uint8_t* data = nullptr;
  uint16_t length = 0;
  uint32_t bitPosition = 0;
  bool overrun = false;  // a read went past the bytes, or a code was too long

  int32_t profile_idc;
  int32_t constraint_set0_flag;
  int32_t constraint_set1_flag;
  int32_t constraint_set2_flag;
  int32_t constraint_set3_flag;
  int32_t constraint_set4_flag;
  int32_t constraint_set5_flag;
  int32_t reserved_zero_2bits;
  int32_t level_idc;
  int32_t seq_parameter_set_id;
  int32_t chroma_format_idc;
  int32_t separate_colour_plane_flag;
  int32_t bit_depth_luma_minus8;
  int32_t bit_depth_chroma_minus8;
  int32_t qpprime_y_zero_transform_bypass_flag;
  int32_t seq_scaling_matrix_present_flag;
  int32_t seq_scaling_list_present_flag;
  int32_t log2_max_frame_num_minus4;
  int32_t pic_order_cnt_type;
  int32_t log2_max_pic_order_cnt_lsb_minus4;
  int32_t delta_pic_order_always_zero_flag;
  int32_t offset_for_non_ref_pic;
  int32_t offset_for_top_to_bottom_field;
  int32_t num_ref_frames_in_pic_order_cnt_cycle;
  int32_t max_num_ref_frames;
  int32_t gaps_in_frame_num_value_allowed_flag;
  int32_t pic_width_in_mbs_minus1;
  int32_t pic_height_in_map_units_minus1;
  int32_t frame_mbs_only_flag;
  int32_t mb_adaptive_frame_field_flag;
  int32_t direct_8x8_inference_flag;
  int32_t frame_cropping_flag;
  int32_t frame_crop_left_offset;
  int32_t frame_crop_right_offset;
  int32_t frame_crop_top_offset;
  int32_t frame_crop_bottom_offset;
  int32_t vui_parameters_present_flag;
};

}  // namespace tessaromedia
