/*
 * Checks the channel conversions, muting and scaling on small frames with hand-computed results,
 * and mono to stereo at its size limit. Samples are written straight into data_ after UpdateFrame
 * has set the shape, and refusals are checked through the result.
 */
#include "module/utility/source/AudioFrameOperations.h"

#include <gtest/gtest.h>

#include "module/interface/AudioFrame.h"

namespace tessaromedia {
namespace {

// The values alternate left and right, so their number must be even; four values make two samples
// per channel. UpdateFrame sets the shape and zeroes the samples, then the loop writes the values
// over them.
AudioFrame Stereo(std::initializer_list<int16_t> pairs) {
  AudioFrame frame;
  frame.UpdateFrame(1, 0, nullptr, static_cast<int32_t>(pairs.size() / 2), 16000,
                    AudioFrame::kNormalSpeech, AudioFrame::kVadActive, 2);
  int i = 0;
  for (int16_t value : pairs) frame.data_[i++] = value;
  return frame;
}

TEST(AudioFrameOperations, MonoToStereoUpToTheCapacity) {
  AudioFrame frame;
  // 1919 is the longest mono block accepted, since twice that is 3838 and the limit of 3840 is
  // itself refused.
  frame.UpdateFrame(1, 0, nullptr, 1919, 16000, AudioFrame::kNormalSpeech, AudioFrame::kVadActive);
  frame.data_[0] = 11;
  // The first and last samples are marked to show that the whole block is spread: mono index 1918
  // lands at 3836 and 3837.
  frame.data_[1918] = -7;
  ASSERT_EQ(AudioFrameOperations::MonoToStereo(frame), 0);
  EXPECT_EQ(frame.num_channels_, 2);
  EXPECT_EQ(frame.samples_per_channel_, 1919);
  EXPECT_EQ(frame.data_[0], 11);
  EXPECT_EQ(frame.data_[1], 11);
  EXPECT_EQ(frame.data_[3836], -7);
  EXPECT_EQ(frame.data_[3837], -7);
  EXPECT_EQ(AudioFrameOperations::MonoToStereo(frame), -1);  // already stereo

  AudioFrame full;
  full.UpdateFrame(1, 0, nullptr, 1920, 16000, AudioFrame::kNormalSpeech, AudioFrame::kVadActive);
  EXPECT_EQ(AudioFrameOperations::MonoToStereo(full), -1);
  EXPECT_EQ(full.num_channels_, 1);
}

TEST(AudioFrameOperations, StereoToMonoHalvesEachChannelFirst) {
  // The three pairs show the rounding: 0 + 0, then -1 + -1, then 16383 + 16383 = 32766, which
  // needs no clamping.
  AudioFrame frame = Stereo({1, 1, -1, -1, 32767, 32767});
  ASSERT_EQ(AudioFrameOperations::StereoToMono(frame), 0);
  EXPECT_EQ(frame.num_channels_, 1);
  EXPECT_EQ(frame.data_[0], 0);
  EXPECT_EQ(frame.data_[1], -2);
  EXPECT_EQ(frame.data_[2], 32766);
  EXPECT_EQ(AudioFrameOperations::StereoToMono(frame), -1);
}

TEST(AudioFrameOperations, SwapMuteAndScale) {
  AudioFrame frame = Stereo({1, 2, 3, 4});
  AudioFrameOperations::SwapStereoChannels(frame);
  EXPECT_EQ(frame.data_[0], 2);
  EXPECT_EQ(frame.data_[3], 3);

  // The factors differ per side: doubling applies to 20000 and -20000 on the left, while 20000 and
  // 100 on the right stay as they are.
  AudioFrame loud = Stereo({20000, 20000, -20000, 100});
  ASSERT_EQ(AudioFrameOperations::Scale(2.0f, 1.0f, loud), 0);
  EXPECT_EQ(loud.data_[0], 32767);  // saturated, never wrapped to -25536
  EXPECT_EQ(loud.data_[1], 20000);
  EXPECT_EQ(loud.data_[2], -32768);
  EXPECT_EQ(loud.data_[3], 100);

  AudioFrame mono;
  mono.UpdateFrame(1, 0, nullptr, 3, 16000, AudioFrame::kNormalSpeech, AudioFrame::kVadActive);
  mono.data_[0] = 20000;
  mono.data_[1] = -20000;
  mono.data_[2] = -3;
  // The refusal must leave the samples untouched, because the next call starts from them and
  // expects plain doubling.
  EXPECT_EQ(AudioFrameOperations::Scale(2.0f, 2.0f, mono), -1);
  ASSERT_EQ(AudioFrameOperations::ScaleWithSat(2.0f, mono), 0);
  EXPECT_EQ(mono.data_[0], 32767);
  EXPECT_EQ(mono.data_[1], -32768);
  EXPECT_EQ(mono.data_[2], -6);
  ASSERT_EQ(AudioFrameOperations::ScaleWithSat(0.5f, mono), 0);
  EXPECT_EQ(mono.data_[2], -3);  // truncated toward zero

  AudioFrame muted = Stereo({5, 6, 7, 8});
  // A nonzero energy is set first so that the later check proves Mute resets it.
  muted.energy_ = 99;
  AudioFrameOperations::Mute(muted);
  EXPECT_EQ(muted.data_[3], 0);
  EXPECT_EQ(muted.energy_, 0u);
}

}  // namespace
}  // namespace tessaromedia
