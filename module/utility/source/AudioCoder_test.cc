/*
 * Runs AudioCoder against the real audio coding module, with PCMU as the codec. The tests cover
 * the timestamps given to frames, the rhythm of payloads when a packet spans two frames, the
 * refusals, and a full encode and decode of a tone. The helpers build codec settings and 10 ms
 * frames, and a subclass listens in on the packetization callback.
 */
#include "module/utility/source/AudioCoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/interface/AudioFrame.h"

namespace tessaromedia {
namespace {

CodecInst TableCodec(const char* name, int32_t frequency = -1) {
  CodecInst codec;
  AudioCodingModule::Codec(name, codec, frequency, 1);
  return codec;
}

// PCMU has 8000 samples a second at one byte each, so 80 samples make a 10 ms packet of 80 bytes
// and 160 make 20 ms.
CodecInst Pcmu(int32_t packetSamples) {
  CodecInst codec = TableCodec("PCMU");
  codec.pacsize = packetSamples;
  return codec;
}

// Reads rateHz / 100 samples, 160 at 16 kHz, so the caller's buffer must hold that many.
AudioFrame AudioCoderFrame(int rateHz, const int16_t* samples, uint32_t timestamp = 0xABCD) {
  AudioFrame frame;
  frame.UpdateFrame(-1, timestamp, samples, rateHz / 100, rateHz, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadUnknown, 1);
  return frame;
}

// Notes the timestamp of every payload the module hands over.
class StampRecordingCoder : public AudioCoder {
 public:
  StampRecordingCoder() : AudioCoder(7) {}
  int32_t SendData(int32_t frameType, uint8_t payloadType, uint32_t timeStamp,
                   const uint8_t* payloadData, uint16_t payloadSize,
                   const RTPFragmentationHeader* fragmentation) override {
    stamps.push_back(timeStamp);
    // The base class must still copy the payload, or Encode would report a length of 0.
    return AudioCoder::SendData(frameType, payloadType, timeStamp, payloadData, payloadSize,
                                fragmentation);
  }
  std::vector<uint32_t> stamps;
};

// The frames come in stamped 5000, 5007 and 5014, yet the payloads must carry 0, 80 and 160.
TEST(AudioCoder, StampsFramesFromZeroByTheirLength) {
  StampRecordingCoder coder;
  ASSERT_EQ(coder.SetSendCodec(Pcmu(80), 2), 0);
  const std::vector<int16_t> silence(80, 0);
  int8_t payload[AudioCoder::kMaxPayloadBytes];
  for (int i = 0; i < 3; ++i) {
    // Preset to a value no call should give, so an output left untouched would show.
    uint32_t bytes = 99;
    ASSERT_EQ(coder.Encode(AudioCoderFrame(8000, silence.data(), 5000 + 7 * i), payload, bytes), 0);
    EXPECT_EQ(bytes, 80u);
  }
  EXPECT_EQ(coder.stamps, (std::vector<uint32_t>{0, 80, 160}));
}

// Each 16 kHz frame is 10 ms, half of a 160-sample packet at 8 kHz, so the first call of each pair
// gives 0 bytes and the second 160.
TEST(AudioCoder, ATwentyMillisecondCodecDeliversOnEverySecondFrame) {
  AudioCoder coder(3);
  ASSERT_EQ(coder.SetSendCodec(Pcmu(160), 2), 0);
  const std::vector<int16_t> tone = test::Sine(500, 16000, 160 * 4, 8000);
  int8_t payload[AudioCoder::kMaxPayloadBytes];
  std::vector<uint32_t> lengths;
  for (int i = 0; i < 4; ++i) {
    uint32_t bytes = 99;
    ASSERT_EQ(coder.Encode(AudioCoderFrame(16000, tone.data() + 160 * i), payload, bytes), 0);
    lengths.push_back(bytes);
  }
  EXPECT_EQ(lengths, (std::vector<uint32_t>{0, 160, 0, 160}));
}

TEST(AudioCoder, RefusesWhatTheModuleRefuses) {
  AudioCoder coder(3);
  const std::vector<int16_t> silence(160, 0);
  int8_t payload[AudioCoder::kMaxPayloadBytes];
  uint32_t bytes = 99;
  // No send codec yet.
  EXPECT_EQ(coder.Encode(AudioCoderFrame(16000, silence.data()), payload, bytes), -1);
  // Encode clears the length before the module can fail, so the preset 99 must be gone.
  EXPECT_EQ(bytes, 0u);
  CodecInst unknown = TableCodec("PCMU");
  // The rest of the entry stays valid, which leaves the name as the reason for the refusal.
  std::snprintf(unknown.plname, sizeof(unknown.plname), "NOSUCH");
  EXPECT_EQ(coder.SetSendCodec(unknown, 2), -1);
  EXPECT_EQ(coder.SetReceiveCodec(unknown, 2), -1);
  // A frame the module cannot take (no 10 ms at 11025 Hz).
  ASSERT_EQ(coder.SetSendCodec(Pcmu(160), 2), 0);
  AudioFrame odd = AudioCoderFrame(16000, silence.data());
  // The frame still holds 160 samples, while 10 ms at this rate would be 110.25.
  odd.sample_rate_hz_ = 11025;
  EXPECT_EQ(coder.Encode(odd, payload, bytes), -1);
}

// PCMU of a 16 kHz tone decoded at 8 and 32 kHz: payloads on every second call, the calls in
// between take the decoder's next 10 ms; a refused receive codec leaves the previous in place.
TEST(AudioCoder, DecodesPayloadsAndTheStepsBetweenThem) {
  AudioCoder encoder(1);
  ASSERT_EQ(encoder.SetSendCodec(Pcmu(160), 2), 0);
  const int kFrames = 60;
  const std::vector<int16_t> tone = test::Sine(700, 16000, 160 * kFrames, 10000);
  std::vector<std::vector<int8_t>> payloads;
  for (int i = 0; i < kFrames; ++i) {
    int8_t payload[AudioCoder::kMaxPayloadBytes];
    uint32_t bytes = 0;
    ASSERT_EQ(encoder.Encode(AudioCoderFrame(16000, tone.data() + 160 * i), payload, bytes), 0);
    // An odd call completes no packet and adds nothing, so 60 frames give 30 payloads.
    if (bytes > 0) payloads.emplace_back(payload, payload + bytes);
  }
  ASSERT_EQ(payloads.size(), 30u);

  for (const int rate : {8000, 32000}) {
    SCOPED_TRACE(rate);
    // A new decoder for each rate starts without audio left from the previous one.
    AudioCoder decoder(2);
    ASSERT_EQ(decoder.SetReceiveCodec(Pcmu(160), 2), 0);
    CodecInst refused = TableCodec("PCMU");
    // An RTP payload type has 7 bits. Had the refused codec been kept, Decode would narrow 300 to
    // 44 and the payloads would no longer match the registered PCMU.
    refused.pltype = 300;
    EXPECT_EQ(decoder.SetReceiveCodec(refused, 2), -1);
    std::vector<int16_t> out;
    for (const std::vector<int8_t>& payload : payloads) {
      // A payload holds 20 ms and Decode returns 10 ms, so the second step passes 0 bytes and only
      // draws audio.
      for (int step = 0; step < 2; ++step) {
        AudioFrame frame;
        const int32_t bytes = step == 0 ? static_cast<int32_t>(payload.size()) : 0;
        ASSERT_EQ(decoder.Decode(frame, rate, payload.data(), bytes), 0);
        ASSERT_EQ(frame.samples_per_channel_, rate / 100);
        ASSERT_EQ(frame.sample_rate_hz_, rate);
        out.insert(out.end(), frame.data_, frame.data_ + frame.samples_per_channel_);
      }
    }
    // The last half second, after the jitter buffer has settled.
    const int span = rate / 2;
    // The 60 steps give 0.6 seconds, 4800 samples at 8 kHz, of which the last 4000 are fitted and
    // the first 100 ms left out.
    const test::SineFit fit = test::FitSine(out.data() + out.size() - span, span, rate, 700);
    EXPECT_NEAR(fit.frequencyHz, 700, 1);
    EXPECT_GT(fit.snrDb, 25);
  }
}

}  // namespace
}  // namespace tessaromedia
