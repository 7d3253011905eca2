/*
 * Checks the frame's defaults, the sizes UpdateFrame refuses, and how the operators treat samples,
 * headers and mismatched shapes. Most tests start from Filled, whose nonzero samples and known
 * header make a missed write or an unwanted one visible. Refused operators give no result code, so
 * those tests look for an unchanged target.
 */
#include "module/interface/AudioFrame.h"

#include <gtest/gtest.h>

namespace tessaromedia {
namespace {

// UpdateFrame zeroes the samples and the loop then gives them one value. The size must be one
// UpdateFrame accepts, since its result is not checked and the loop writes samples * channels
// values regardless.
AudioFrame Filled(int32_t samples, int32_t channels, int16_t value,
                  AudioFrame::VADActivity vad = AudioFrame::kVadActive,
                  AudioFrame::SpeechType type = AudioFrame::kNormalSpeech) {
  AudioFrame frame;
  frame.UpdateFrame(7, 100, nullptr, samples, 16000, type, vad, channels, 55);
  for (int32_t i = 0; i < samples * channels; ++i) frame.data_[i] = value;
  return frame;
}

TEST(AudioFrame, NewFrameHasTheDefaults) {
  AudioFrame frame;
  EXPECT_EQ(frame.id_, -1);
  EXPECT_EQ(frame.timestamp_, 0u);
  EXPECT_EQ(frame.samples_per_channel_, 0);
  EXPECT_EQ(frame.sample_rate_hz_, 0);
  EXPECT_EQ(frame.num_channels_, 1);
  EXPECT_EQ(frame.speech_type_, AudioFrame::kUndefined);
  EXPECT_EQ(frame.vad_activity_, AudioFrame::kVadUnknown);
  EXPECT_EQ(frame.energy_, 0xFFFFFFFFu);
}

TEST(AudioFrame, UpdateFrameRefusesImpossibleSizesButKeepsTheHeader) {
  struct Case {
    const char* what;
    int32_t samples;
    int32_t channels;
  };
  // The cases break the length, channel and total limits in turn; 1921 stereo samples are within
  // the length limit but make 3842 in all.
  const Case cases[] = {{"3841 samples", 3841, 1},
                        {"no channel", 160, 0},
                        {"three channels", 160, 3},
                        {"stereo over 3840 in all", 1921, 2},
                        {"negative length", -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from 160 valid samples shows that the refusal really sets the length to 0.
    AudioFrame frame = Filled(160, 1, 9);
    EXPECT_EQ(frame.UpdateFrame(3, 44, nullptr, c.samples, 32000, AudioFrame::kCng,
                                AudioFrame::kVadPassive, c.channels, 12),
              -1);
    EXPECT_EQ(frame.samples_per_channel_, 0);
    EXPECT_EQ(frame.id_, 3);
    EXPECT_EQ(frame.timestamp_, 44u);
    EXPECT_EQ(frame.sample_rate_hz_, 32000);
    // The refused channel count is stored as given, 0 and 3 included.
    EXPECT_EQ(frame.num_channels_, c.channels);
    EXPECT_EQ(frame.energy_, 12u);
  }
  // The frame holds nines beforehand, so zeros can come just from the null data pointer.
  AudioFrame zeros = Filled(160, 1, 9);
  ASSERT_EQ(zeros.UpdateFrame(1, 0, nullptr, 160, 16000, AudioFrame::kNormalSpeech,
                              AudioFrame::kVadActive),
            0);
  for (int i = 0; i < 160; ++i) ASSERT_EQ(zeros.data_[i], 0);
}

TEST(AudioFrame, AddingSaturatesAndCombinesTheHeaders) {
  AudioFrame a = Filled(2, 1, 0);
  AudioFrame b = Filled(2, 1, 0);
  // Both sums, 40000 and -40000, lie outside 16 bits and must stop at the limits.
  a.data_[0] = 30000;
  a.data_[1] = -30000;
  b.data_[0] = 10000;
  b.data_[1] = -10000;
  a += b;
  EXPECT_EQ(a.data_[0], 32767);
  EXPECT_EQ(a.data_[1], -32768);
  EXPECT_EQ(a.energy_, 0xFFFFFFFFu);

  struct Case {
    AudioFrame::VADActivity left, right, result;
  };
  // Active outranks unknown, and unknown outranks passive.
  const Case vads[] = {{AudioFrame::kVadActive, AudioFrame::kVadPassive, AudioFrame::kVadActive},
                       {AudioFrame::kVadPassive, AudioFrame::kVadUnknown, AudioFrame::kVadUnknown},
                       {AudioFrame::kVadPassive, AudioFrame::kVadPassive, AudioFrame::kVadPassive}};
  for (const Case& c : vads) {
    AudioFrame x = Filled(4, 1, 1, c.left);
    x += Filled(4, 1, 1, c.right);
    EXPECT_EQ(x.vad_activity_, c.result);
  }
  AudioFrame speech = Filled(4, 1, 1, AudioFrame::kVadActive, AudioFrame::kNormalSpeech);
  speech += Filled(4, 1, 1, AudioFrame::kVadActive, AudioFrame::kCng);
  EXPECT_EQ(speech.speech_type_, AudioFrame::kUndefined);

  // Adding a frame to itself works because each index is read before it is written: 20000 + 20000
  // saturates.
  AudioFrame self = Filled(4, 1, 20000);
  self += self;
  EXPECT_EQ(self.data_[3], 32767);
}

TEST(AudioFrame, AddingFramesOfOtherShapes) {
  AudioFrame empty;
  empty.num_channels_ = 1;
  // The left frame has no samples, so it takes the other's length and contents.
  empty += Filled(160, 1, 5);
  EXPECT_EQ(empty.samples_per_channel_, 160);
  EXPECT_EQ(empty.data_[159], 5);

  AudioFrame longer = Filled(160, 1, 5);
  // Lengths of 160 and 80 do not mix; the sample stays 5, not 10.
  longer += Filled(80, 1, 5);
  EXPECT_EQ(longer.samples_per_channel_, 160);
  EXPECT_EQ(longer.data_[0], 5);

  AudioFrame mono = Filled(80, 1, 5);
  // The lengths agree here, so it is the channel count that prevents the mix.
  mono += Filled(80, 2, 5);
  EXPECT_EQ(mono.data_[0], 5);
  EXPECT_EQ(mono.num_channels_, 1);
}

TEST(AudioFrame, AssignmentCopiesUsedSamplesAndShiftIsArithmetic) {
  AudioFrame target = Filled(160, 1, 1);
  // 80 stereo samples fill the same 160 array slots as the mono target, so index 159 is the last
  // one copied.
  AudioFrame source = Filled(80, 2, -3);
  target = source;
  EXPECT_EQ(target.samples_per_channel_, 80);
  EXPECT_EQ(target.num_channels_, 2);
  EXPECT_EQ(target.data_[159], -3);
  EXPECT_EQ(target.energy_, 55u);

  AudioFrame bad = Filled(80, 1, 2);
  // The field is written directly to make a source that assignment must refuse; the target then
  // keeps its two channels.
  bad.num_channels_ = 3;
  target = bad;
  EXPECT_EQ(target.num_channels_, 2);

  AudioFrame shifted = Filled(2, 1, 0);
  // An odd negative sample shows the downward rounding, where division would give 0.
  shifted.data_[0] = -1;
  shifted.data_[1] = 3;
  shifted >>= 1;
  EXPECT_EQ(shifted.data_[0], -1);
  EXPECT_EQ(shifted.data_[1], 1);
}

}  // namespace
}  // namespace tessaromedia
