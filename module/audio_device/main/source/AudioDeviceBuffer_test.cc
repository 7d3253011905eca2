/*
 * Exercises AudioDeviceBuffer from both ends: each test sets formats and pushes or pulls blocks
 * the way a device would, and a fake transport stands in for the voice engine. The transport keeps
 * a copy of what is delivered and writes a chosen number of playout samples, so the tests can
 * compare counts, channels and single samples. Everything runs on the test's own thread, so a
 * delivery has been recorded by the time the call that caused it returns. A format must be set
 * before blocks of that direction are accepted.
 */
#include "module/audio_device/main/source/AudioDeviceBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/audio_device/main/source/AudioTransport.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "system_wrappers/interface/FileWrapper.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

struct Delivery {
  std::vector<int16_t> samples;
  uint32_t nSamples;
  uint8_t bytesPerSample;
  uint8_t channels;
  uint32_t rate;
  uint32_t totalDelay;
};

class RecordingTransport : public AudioTransport {
 public:
  // Takes the audio as 16-bit samples and copies nSamples * channels of them, since nSamples
  // counts frames. The copy is needed because the pointer leads to memory the test does not own.
  int32_t RecordedDataIsAvailable(const void* audio, uint32_t nSamples, uint8_t bytesPerSample,
                                  uint8_t channels, uint32_t rate, uint32_t totalDelay, int32_t,
                                  uint32_t, uint32_t&) override {
    const int16_t* s = static_cast<const int16_t*>(audio);
    deliveries.push_back({std::vector<int16_t>(s, s + nSamples * channels), nSamples,
                          bytesPerSample, channels, rate, totalDelay});
    return 0;
  }
  // Writes at most nSamples values but reports `fill` itself, so tests keep `fill` no larger than
  // the request. It fills one value per frame, which suits the mono playout used here.
  int32_t NeedMorePlayData(uint32_t nSamples, uint8_t, uint8_t, uint32_t, void* audio,
                           uint32_t& nSamplesOut) override {
    int16_t* out = static_cast<int16_t*>(audio);
    for (uint32_t i = 0; i < fill && i < nSamples; ++i) out[i] = 1000;
    nSamplesOut = fill;
    return 0;
  }
  std::vector<Delivery> deliveries;
  uint32_t fill = 0;
};

TEST(AudioDeviceBuffer, RightChannelOfAStereoRecordingIsDeliveredAsMono) {
  AudioDeviceBuffer buffer;
  RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  buffer.SetRecordingSampleRate(16000);
  buffer.SetRecordingChannels(1);
  // Choosing a channel is refused while the recording is mono, so the channel count has to be set
  // to 2 before the choice below.
  EXPECT_EQ(buffer.SetRecordingChannel(kChannelLeft), -1);
  buffer.SetRecordingChannels(2);
  ASSERT_EQ(buffer.SetRecordingChannel(kChannelRight), 0);
  std::vector<int16_t> stereo(320);
  // Left carries i and right carries -i, so the sign tells which channel survived. Frame 159 holds
  // 159 on the left and -159 on the right.
  for (int i = 0; i < 160; ++i) {
    stereo[2 * i] = static_cast<int16_t>(i);
    stereo[2 * i + 1] = static_cast<int16_t>(-i);
  }
  ASSERT_EQ(buffer.SetRecordedBuffer(stereo.data(), 160), 0);
  ASSERT_EQ(buffer.DeliverRecordedData(), 0);
  ASSERT_EQ(transport.deliveries.size(), 1u);
  const Delivery& d = transport.deliveries[0];
  EXPECT_EQ(d.nSamples, 160u);
  EXPECT_EQ(d.bytesPerSample, 2);
  EXPECT_EQ(d.channels, 1);
  EXPECT_EQ(d.samples[159], -159);
}

TEST(AudioDeviceBuffer, OversizedBlocksAreRefusedAndDelaysWarnAbove300) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  AudioDeviceBuffer buffer;
  buffer.SetRecordingSampleRate(16000);
  buffer.SetRecordingChannels(1);
  std::vector<int16_t> big(1921);
  // In mono 16-bit, 1921 frames need 3842 bytes and exceed the 3840-byte limit, while 1920 frames
  // fill it exactly.
  EXPECT_EQ(buffer.SetRecordedBuffer(big.data(), 1921), -1);
  EXPECT_EQ(buffer.SetRecordedBuffer(big.data(), 1920), 0);
  // The sum of both delays decides: 200 + 100 = 300 stays silent, 200 + 101 = 301 gives the trace.
  buffer.SetVQEData(200, 100, 0);
  EXPECT_EQ(trace.CountEndingWith("too long delay (play:200 rec:100)"), 0);
  buffer.SetVQEData(200, 101, 0);
  EXPECT_EQ(trace.CountEndingWith("too long delay (play:200 rec:101)"), 1);
  AudioDeviceBuffer unformatted;
  // 160 frames would fit, so it is the unset format that makes both calls fail.
  EXPECT_EQ(unformatted.SetRecordedBuffer(big.data(), 160), -1);
  EXPECT_EQ(unformatted.RequestPlayoutData(160), -1);
}

TEST(AudioDeviceBuffer, UnwrittenPlayoutIsSilence) {
  AudioDeviceBuffer buffer;
  buffer.SetPlayoutSampleRate(16000);
  buffer.SetPlayoutChannels(1);
  int16_t out[160];
  EXPECT_EQ(buffer.GetPlayoutData(out), 0);      // nothing requested yet
  EXPECT_EQ(buffer.RequestPlayoutData(160), 0);  // no transport
  // Filled with a non-zero value first, so the zero checked below must come from the copied block.
  std::fill(out, out + 160, 7);
  EXPECT_EQ(buffer.GetPlayoutData(out), 160);
  EXPECT_EQ(out[0], 0);
  RecordingTransport transport;
  transport.fill = 160;
  buffer.RegisterAudioCallback(&transport);
  EXPECT_EQ(buffer.RequestPlayoutData(160), 160);
  buffer.GetPlayoutData(out);
  EXPECT_EQ(out[159], 1000);
  transport.fill = 80;  // a short fill: the rest is silence, not the previous block
  EXPECT_EQ(buffer.RequestPlayoutData(160), 80);
  buffer.GetPlayoutData(out);
  EXPECT_EQ(out[79], 1000);
  EXPECT_EQ(out[80], 0);
  EXPECT_EQ(buffer.RequestPlayoutData(1921), -1);
}

TEST(AudioDeviceBuffer, SecondInputFileTakesTheLaterBlocks) {
  platform::test::TemporaryFolder folder;
  AudioDeviceBuffer buffer;
  buffer.SetRecordingSampleRate(16000);
  buffer.SetRecordingChannels(1);
  std::vector<int16_t> block(160, 3);
  ASSERT_EQ(buffer.StartInputFileRecording(folder.file("a.pcm").c_str()), 0);
  buffer.SetRecordedBuffer(block.data(), 160);
  // Starts the second file without stopping the first: the switch itself has to end a.pcm after
  // its one block.
  ASSERT_EQ(buffer.StartInputFileRecording(folder.file("b.pcm").c_str()), 0);
  buffer.SetRecordedBuffer(block.data(), 160);
  buffer.SetRecordedBuffer(block.data(), 160);
  buffer.StopInputFileRecording();
  std::unique_ptr<FileWrapper> a(FileWrapper::Create());
  ASSERT_EQ(a->OpenFile(folder.file("a.pcm").c_str(), true), 0);
  // Larger than either expected file, so extra blocks would show in the count. One block is 160 *
  // 2 = 320 bytes, hence 320 for the first file and 640 for the second.
  char bytes[1000];
  EXPECT_EQ(a->Read(bytes, sizeof(bytes)), 320);
  std::unique_ptr<FileWrapper> b(FileWrapper::Create());
  ASSERT_EQ(b->OpenFile(folder.file("b.pcm").c_str(), true), 0);
  EXPECT_EQ(b->Read(bytes, sizeof(bytes)), 640);
}

}  // namespace
}  // namespace tessaromedia
