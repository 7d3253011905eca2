/*
 * Checks the sending side of the audio coding module and its static codec table. Audio enters as
 * 10 ms frames through Add10MsData; ProcessEncode then returns -1 without a send codec, 0 while a
 * packet is incomplete, and otherwise the size of the packet handed to the transport. Several
 * tests leave a PCMU packet half filled and change the settings: its audio and first timestamp
 * then show what was kept. Trace texts tell apart refusals that share the result -1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/test/AudioCodingModuleTestSupport.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

using acm_test::Frame;
using acm_test::NewModule;
using acm_test::RecordingTransport;
using acm_test::RecordingVad;
using acm_test::TableCodec;

// Needed for the expected timestamps of the resampling test. It has to equal the value the module
// starts counting from, or the comparison fails although the module is right.
constexpr uint32_t kInitialTimestamp = 0xD87F3F9F;

// Sent packets are compared with this output byte for byte, so mu-law's rounding needs no
// tolerance. One byte comes out per sample; the spare one is cut off.
std::vector<uint8_t> MuLaw(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> codes(samples.size() + 1);
  TessaroG711_EncodeU(nullptr, samples.data(), static_cast<int16_t>(samples.size()), codes.data());
  codes.resize(samples.size());
  return codes;
}

// A module with PCMU as send codec and a recording transport.
struct PcmuSender {
  PcmuSender() {
    module->RegisterTransportCallback(&transport);
    module->RegisterVADCallback(&vad);
    EXPECT_EQ(module->RegisterSendCodec(TableCodec("PCMU")), 0);
  }
  // Adds 10 ms of 8 kHz mono audio and encodes; ProcessEncode's answer.
  int32_t Add(uint32_t timestamp, int16_t value = 100) {
    // 80 samples are half of PCMU's 160-sample packet. From an empty start the first call
    // therefore returns 0 and the second 160.
    EXPECT_EQ(module->Add10MsData(Frame(8000, 1, timestamp, std::vector<int16_t>(80, value))), 0);
    return module->ProcessEncode();
  }

  acm_test::ModulePtr module = NewModule();
  RecordingTransport transport;
  RecordingVad vad;
};

TEST(AudioCodingModule, ListsOnlyTheCodecsItCanCreate) {
  const int count = AudioCodingModule::NumberOfCodecs();
  EXPECT_EQ(count, 13);  // the table's 14 without iLBC
  // One receiver collects the listed codecs in turn, so they must also get along with each other's
  // payload types. Sending is tried on a new module for each SILK entry.
  auto receiver = NewModule();
  int silk = 0;
  for (int i = 0; i < count; ++i) {
    CodecInst codec;
    ASSERT_EQ(AudioCodingModule::Codec(static_cast<uint8_t>(i), codec), 0);
    SCOPED_TRACE(testing::Message() << codec.plname << " " << codec.plfreq);
    EXPECT_STRNE(codec.plname, "ILBC");
    // What is listed can be received, but for 12 kHz: the jitter buffer plays out 8, 16 and
    // 32 kHz only.
    EXPECT_EQ(receiver->RegisterReceiveCodec(codec), codec.plfreq == 12000 ? -1 : 0);
    if (std::string(codec.plname) == "SILK") {
      ++silk;
      auto sender = NewModule();
      EXPECT_EQ(sender->RegisterSendCodec(codec), 0) << codec.plfreq;
    }
  }
  EXPECT_EQ(silk, 3);
  CodecInst codec;
  // Indexes start at 0, so `count` is the first one past the end; 255 is the largest a uint8_t can
  // hold.
  EXPECT_EQ(AudioCodingModule::Codec(static_cast<uint8_t>(count), codec), -1);
  EXPECT_EQ(AudioCodingModule::Codec(255, codec), -1);
}

TEST(AudioCodingModule, FindsTableCodecsByName) {
  struct Case {
    const char* name;
    int frequency;
    int channels;
    int payloadType;  // -1: not found
    int foundFrequency;
  };
  // Names match regardless of case. A frequency of -1 leaves the rate open, and SILK is then found
  // at 8000 Hz. A given rate has to match: G729 is in the table but not at 16000 Hz.
  const Case cases[] = {
      {"pcmu", -1, 1, 0, 8000},    {"PCMU", 8000, 2, 110, 8000}, {"silk", -1, 1, 111, 8000},
      {"CN", 16000, 1, 98, 16000}, {"G729", 16000, 1, -1, 0},    {"opus", -1, 1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodecInst codec;
    // Marker values that show what a failed lookup touches: pacsize must be cleared to 0, while
    // channels must keep its 7.
    codec.channels = 7;
    codec.pacsize = 99;
    const int32_t result = AudioCodingModule::Codec(c.name, codec, c.frequency, c.channels);
    EXPECT_EQ(result, c.payloadType < 0 ? -1 : 0);
    EXPECT_EQ(codec.pltype, c.payloadType);
    EXPECT_EQ(codec.plfreq, c.foundFrequency);
    if (c.payloadType < 0) {
      EXPECT_STREQ(codec.plname, "");
      EXPECT_EQ(codec.pacsize, 0);
      EXPECT_EQ(codec.rate, 0);
      EXPECT_EQ(codec.channels, 7);  // left as it was
    }
  }
}

TEST(AudioCodingModule, IsCodecValidTracesWhyNot) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  CodecInst pcmu = TableCodec("PCMU");
  EXPECT_TRUE(AudioCodingModule::IsCodecValid(pcmu));
  // The packet size is the one thing changed since the check above succeeded, so the failure is
  // due to it alone.
  pcmu.pacsize = 100;
  EXPECT_FALSE(AudioCodingModule::IsCodecValid(pcmu));
  EXPECT_EQ(traces.CountEndingWith(
                "Call to ACMCodecDB::CodecNumber failed, Packet size is out of range for PCMU"),
            1);
}

TEST(AudioCodingModule, RefusedSendCodecLeavesThePreviousOneWorking) {
  struct Case {
    const char* what;
    CodecInst codec;
    const char* trace;
  };
  CodecInst threeChannels = TableCodec("PCMU");
  threeChannels.channels = 3;
  // Two channels pass the check that stops three, and fail later in the table lookup, which is why
  // the expected trace is a different one.
  CodecInst stereoIlbc = TableCodec("ILBC");
  stereoIlbc.channels = 2;
  CodecInst badPayloadType = TableCodec("PCMA");
  badPayloadType.pltype = 128;
  const Case cases[] = {
      {"three channels", threeChannels,
       "Registering Send codec failed due to wrong number of channels, 3. Only mono codecs are "
       "supported, i.e. channels=1."},
      {"two-channel iLBC", stereoIlbc, "Call to ACMCodecDB::CodecNumber failed, Codec not found"},
      {"payload type 128", badPayloadType,
       "Call to ACMCodecDB::CodecNumber failed, payload number 128 is out of range for PCMA"},
      {"telephone events", TableCodec("telephone-event"),
       "telephone-event cannot be registered as send codec"},
      {"iLBC, which cannot be created", TableCodec("ILBC"),
       "Cannot Initialize the encoder, continue encoding with the previously registered codec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingTraceCallback traces;
    EarlyTraceCallbackScope scope(traces);
    PcmuSender sender;
    // Half a packet is waiting when the refused registration comes. The 160 returned by Add(1080)
    // and the timestamp 1000 show that the waiting audio was not lost.
    sender.Add(1000);
    EXPECT_EQ(sender.module->RegisterSendCodec(c.codec), -1);
    EXPECT_EQ(traces.CountEndingWith(c.trace), 1);
    CodecInst current;
    ASSERT_EQ(sender.module->SendCodec(current), 0);
    EXPECT_STREQ(current.plname, "PCMU");
    EXPECT_EQ(sender.Add(1080), 160);
    ASSERT_EQ(sender.transport.payloads.size(), 1u);
    EXPECT_EQ(sender.transport.payloads[0].timestamp, 1000u);
  }
}

TEST(AudioCodingModule, CodecThatCannotBeCreatedLeavesNoSendCodec) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  auto module = NewModule();
  EXPECT_EQ(module->RegisterSendCodec(TableCodec("ILBC")), -1);
  // The same codec gives another message than in the test before, since here there is no earlier
  // encoder to go on with.
  EXPECT_EQ(traces.CountEndingWith("Cannot Initialize the encoder No Encoder is registered"), 1);
  CodecInst current;
  EXPECT_EQ(module->SendCodec(current), -1);
  EXPECT_EQ(module->SendFrequency(), -1);
  // The frame is well formed, 80 samples at 8000 Hz, so the missing codec is what gets it refused.
  EXPECT_EQ(module->Add10MsData(Frame(8000, 1, 0, std::vector<int16_t>(80))), -1);
  EXPECT_EQ(module->ProcessEncode(), -1);
  EXPECT_EQ(traces.CountEndingWith("Add10MsData failed: No send codec is registered."), 1);
  EXPECT_EQ(traces.CountEndingWith("Process failed: No send codec is registered."), 1);
}

TEST(AudioCodingModule, ReRegisteringTheSendCodecChangesOnlyWhatDiffers) {
  {
    SCOPED_TRACE("a new payload type keeps the half-built frame");
    PcmuSender sender;
    EXPECT_EQ(sender.Add(1000), 0);
    CodecInst codec = TableCodec("PCMU");
    codec.pltype = 100;
    EXPECT_EQ(sender.module->RegisterSendCodec(codec), 0);
    // The first half was added under payload type 0, yet the packet goes out with 100: the type in
    // force when the packet is completed counts.
    EXPECT_EQ(sender.Add(1080), 160);
    ASSERT_EQ(sender.transport.payloads.size(), 1u);
    EXPECT_EQ(sender.transport.payloads[0].payloadType, 100);
    EXPECT_EQ(sender.transport.payloads[0].timestamp, 1000u);
  }
  {
    SCOPED_TRACE("a new packet size initialises the encoder again");
    PcmuSender sender;
    EXPECT_EQ(sender.Add(1000), 0);
    CodecInst codec = TableCodec("PCMU");
    // 240 samples are three 10 ms frames. The 80 added before the change still count, so two more
    // frames complete the packet and its timestamp stays 1000.
    codec.pacsize = 240;
    EXPECT_EQ(sender.module->RegisterSendCodec(codec), 0);
    EXPECT_EQ(sender.Add(1080), 0);
    EXPECT_EQ(sender.Add(1160), 240);
    ASSERT_EQ(sender.transport.payloads.size(), 1u);
    EXPECT_EQ(sender.transport.payloads[0].timestamp, 1000u);
  }
  {
    SCOPED_TRACE("a refused rate keeps the whole previous registration");
    RecordingTraceCallback traces;
    EarlyTraceCallbackScope scope(traces);
    auto module = NewModule();
    ASSERT_EQ(module->RegisterSendCodec(TableCodec("G729")), 0);
    CodecInst codec = TableCodec("G729");
    // The payload type changes along with a rate that is refused. Reading back 18 and 8000
    // afterwards shows that the registration was not half applied.
    codec.pltype = 50;
    codec.rate = 12000;  // valid in the table, refused by the encoder
    EXPECT_EQ(module->RegisterSendCodec(codec), -1);
    EXPECT_EQ(traces.CountEndingWith("Could not change the codec rate."), 1);
    CodecInst current;
    ASSERT_EQ(module->SendCodec(current), 0);
    EXPECT_EQ(current.pltype, 18);
    EXPECT_EQ(module->SendBitrate(), 8000);
  }
  {
    SCOPED_TRACE("comfort noise changes only its payload type");
    PcmuSender sender;
    CodecInst cn = TableCodec("CN", 1, 16000);
    cn.pltype = 100;
    EXPECT_EQ(sender.module->RegisterSendCodec(cn), 0);
    CodecInst current;
    ASSERT_EQ(sender.module->SendCodec(current), 0);
    EXPECT_STREQ(current.plname, "PCMU");
    EXPECT_EQ(sender.module->SendFrequency(), 8000);
  }
}

TEST(AudioCodingModule, PcmuSendsEverySecondFrameWithTheFirstFramesTimestamp) {
  PcmuSender sender;
  // This is 160 below 2^32, so the three packets start at 0xFFFFFF60, 0 and 160. The expected
  // values wrap the same way because they are unsigned too.
  const uint32_t start = 0xFFFFFF60;  // across the timestamp wrap
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(sender.Add(start + 80 * k, static_cast<int16_t>(1000 * k)), k % 2 == 0 ? 0 : 160);
  }
  ASSERT_EQ(sender.transport.payloads.size(), 3u);
  for (int p = 0; p < 3; ++p) {
    const RecordingTransport::Payload& payload = sender.transport.payloads[p];
    EXPECT_EQ(payload.frameType, kAudioFrameSpeech);
    EXPECT_EQ(payload.payloadType, 0);
    EXPECT_EQ(payload.timestamp, start + 160u * p);
    EXPECT_EQ(payload.fragmentation, nullptr);
    // Packet p joins frames 2p and 2p + 1. For p = 1 that is 80 samples of 2000, then 80 of 3000,
    // since resize fills just the added ones.
    std::vector<int16_t> samples(80, static_cast<int16_t>(2000 * p));
    samples.resize(160, static_cast<int16_t>(2000 * p + 1000));
    EXPECT_EQ(payload.bytes, MuLaw(samples));
  }
  // The detector callback reports once per packet, not per 10 ms frame: three entries for six
  // frames.
  EXPECT_EQ(sender.vad.types, (std::vector<int16_t>{1, 1, 1}));
}

TEST(AudioCodingModule, SixteenKilohertzInputIsResampledForPcmu) {
  PcmuSender sender;
  const uint32_t start = 123456;
  const std::vector<int16_t> tone = test::Sine(1000, 16000, 16000, 8000);
  for (int k = 0; k < 100; ++k) {
    const std::vector<int16_t> block(tone.begin() + 160 * k, tone.begin() + 160 * (k + 1));
    ASSERT_EQ(sender.module->Add10MsData(Frame(16000, 1, start + 160 * k, block)), 0);
    sender.module->ProcessEncode();
  }
  ASSERT_EQ(sender.transport.payloads.size(), 50u);
  // The codec's timestamps count at 8 kHz from the module's start value.
  const uint32_t first = kInitialTimestamp + (start - kInitialTimestamp) / 2;
  std::vector<int16_t> decoded;
  for (size_t p = 0; p < 50; ++p) {
    // The distance from kInitialTimestamp to the input's start, 662872737 after unsigned wrapping,
    // is halved to 331436368 because the codec runs at half the input rate. Each packet then adds
    // 160 ticks, 20 ms at 8 kHz.
    EXPECT_EQ(sender.transport.payloads[p].timestamp, first + 160 * p);
    const std::vector<uint8_t>& bytes = sender.transport.payloads[p].bytes;
    std::vector<int16_t> samples(bytes.size());
    int16_t speechType = 0;
    TessaroG711_DecodeU(nullptr, bytes.data(), static_cast<int16_t>(bytes.size()), samples.data(),
                        static_cast<int16_t>(samples.size()), &speechType);
    decoded.insert(decoded.end(), samples.begin(), samples.end());
  }
  // 50 packets give 8000 samples; the first 800, or 100 ms, are left out of the fit. Mu-law's own
  // noise counts in the SNR, so the limit below covers resampler and codec together.
  const test::SineFit fit = test::FitSine(decoded.data() + 800, 7200, 8000, 1000);
  EXPECT_NEAR(fit.frequencyHz, 1000, 1);
  EXPECT_GT(fit.snrDb, 30);
}

TEST(AudioCodingModule, ChannelsAreConvertedToTheSendCodecs) {
  {
    SCOPED_TRACE("stereo frames into a mono codec");
    PcmuSender sender;
    std::vector<int16_t> stereo;
    std::vector<int16_t> mono;
    for (int i = 0; i < 80; ++i) {
      // The mix is the mean rounded down, not towards zero: 1000 and 3001 give 2000, while -1 and
      // 0 give -1, where dividing the sum by 2 in C++ would give 0.
      const bool even = i % 2 == 0;
      stereo.push_back(even ? 1000 : -1);
      stereo.push_back(even ? 3001 : 0);
      mono.push_back(even ? 2000 : -1);
    }
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(sender.module->Add10MsData(Frame(8000, 2, 80 * k, stereo)), 0);
    }
    sender.module->ProcessEncode();
    ASSERT_EQ(sender.transport.payloads.size(), 1u);
    mono.insert(mono.end(), mono.begin(), mono.end());
    EXPECT_EQ(sender.transport.payloads[0].bytes, MuLaw(mono));
  }
  {
    SCOPED_TRACE("mono frames into a two-channel codec");
    auto module = NewModule();
    RecordingTransport transport;
    module->RegisterTransportCallback(&transport);
    ASSERT_EQ(module->RegisterSendCodec(TableCodec("PCMU", 2)), 0);
    std::vector<int16_t> mono(80);
    std::vector<int16_t> doubled;
    for (int i = 0; i < 80; ++i) {
      // A ramp from 0 to 3950 instead of a constant, so samples in the wrong place would change
      // the encoded bytes.
      mono[i] = static_cast<int16_t>(i * 50);
      doubled.push_back(mono[i]);
      doubled.push_back(mono[i]);
    }
    for (int k = 0; k < 2; ++k) ASSERT_EQ(module->Add10MsData(Frame(8000, 1, 80 * k, mono)), 0);
    module->ProcessEncode();
    ASSERT_EQ(transport.payloads.size(), 1u);
    EXPECT_EQ(transport.payloads[0].payloadType, 110);
    doubled.insert(doubled.end(), doubled.begin(), doubled.end());
    EXPECT_EQ(transport.payloads[0].bytes, MuLaw(doubled));
  }
}

TEST(AudioCodingModule, RefusesFramesItCannotTake) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  PcmuSender sender;
  AudioFrame shortFrame = Frame(16000, 1, 0, std::vector<int16_t>(160));
  shortFrame.samples_per_channel_ = 80;
  EXPECT_EQ(sender.module->Add10MsData(shortFrame), -1);
  EXPECT_EQ(
      traces.CountEndingWith("Cannot Add 10 ms audio, input frequency and length doesn't match"),
      1);
  // The frames are rate / 100 samples long, 441 and 110, so that it is the rate itself that is put
  // to the test.
  for (int rate : {44100, 11025}) {
    EXPECT_EQ(sender.module->Add10MsData(Frame(rate, 1, 0, std::vector<int16_t>(rate / 100))), -1);
  }
  AudioFrame empty;
  EXPECT_EQ(sender.module->Add10MsData(empty), -1);
}

TEST(AudioCodingModule, DtxSendsASidEvery100MsOfSilence) {
  PcmuSender sender;
  ASSERT_EQ(sender.module->SetVAD(/*enableDTX=*/true, /*enableVAD=*/true, 0), 0);
  const std::vector<int16_t> noise = test::WhiteNoise(8000 * 3, -60, 3);
  for (int k = 0; k < 300; ++k) {
    const std::vector<int16_t> block(noise.begin() + 80 * k, noise.begin() + 80 * (k + 1));
    ASSERT_EQ(sender.module->Add10MsData(Frame(8000, 1, 80 * k, block)), 0);
    ASSERT_GE(sender.module->ProcessEncode(), 0);
  }
  // The last two seconds: a SID frame every fifth 20 ms frame, empty frames between.
  std::vector<uint32_t> sidTimes;
  int empty = 0;
  // 300 blocks make 3 s, and the last 100 entries of 20 ms are the final two. The first second,
  // when the detector may still report speech, is not examined. Empty frames must reach the
  // transport as well, or these 100 entries would cover more than two seconds.
  for (size_t p = sender.transport.payloads.size() - 100; p < sender.transport.payloads.size();
       ++p) {
    const RecordingTransport::Payload& payload = sender.transport.payloads[p];
    if (payload.frameType == kAudioFrameCN) {
      EXPECT_EQ(payload.payloadType, 13);
      EXPECT_FALSE(payload.bytes.empty());
      sidTimes.push_back(payload.timestamp);
    } else {
      EXPECT_EQ(payload.frameType, kFrameEmpty);
      EXPECT_EQ(payload.payloadType, 13);  // the payload type last sent
      EXPECT_TRUE(payload.bytes.empty());
      ++empty;
    }
  }
  ASSERT_EQ(sidTimes.size(), 20u);
  // 800 ticks at 8 kHz are 100 ms, which is five packets of 160 samples.
  for (size_t s = 1; s < sidTimes.size(); ++s) EXPECT_EQ(sidTimes[s] - sidTimes[s - 1], 800u);
  EXPECT_EQ(empty, 80);
  EXPECT_TRUE(std::count(sender.vad.types.begin(), sender.vad.types.end(), 3) >= 20);
}

TEST(AudioCodingModule, VadSettingsAreCheckedAndKeptForTheNextSendCodec) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  auto module = NewModule();
  EXPECT_EQ(module->SetVAD(true, true, 4), -1);
  EXPECT_EQ(traces.CountEndingWith("Invalid VAD Mode 4, no change is made to VAD/DTX status"), 1);
  // Both flags start as true and the mode as -1, so the values read back must have been written by
  // VADStatus. They also show that a bad mode leaves the flags of the same call unapplied.
  bool dtx = true, vad = true;
  int32_t mode = -1;
  module->VADStatus(dtx, vad, mode);
  EXPECT_FALSE(dtx);
  EXPECT_FALSE(vad);
  EXPECT_EQ(mode, 0);
  // Without a send codec the settings wait for the next one.
  EXPECT_EQ(module->SetVAD(false, true, 2), 0);
  RecordingVad vadCallback;
  module->RegisterVADCallback(&vadCallback);
  ASSERT_EQ(module->RegisterSendCodec(TableCodec("PCMU")), 0);
  module->VADStatus(dtx, vad, mode);
  EXPECT_FALSE(dtx);
  EXPECT_TRUE(vad);
  EXPECT_EQ(mode, 2);
  // Twenty 10 ms frames make ten PCMU packets, and the callback reports once per packet, hence the
  // ten entries of type 2 expected below.
  for (int k = 0; k < 20; ++k) {
    module->Add10MsData(Frame(8000, 1, 80 * k, std::vector<int16_t>(80)));
    module->ProcessEncode();
  }
  // Silence with the detector on and no DTX: non-speech frames are still encoded.
  EXPECT_EQ(std::count(vadCallback.types.begin(), vadCallback.types.end(), 2), 10);
  // DTX without the detector switches the detector on.
  EXPECT_EQ(module->SetVAD(true, false, 1), 0);
  module->VADStatus(dtx, vad, mode);
  EXPECT_TRUE(dtx);
  EXPECT_TRUE(vad);
  EXPECT_EQ(mode, 1);
}

TEST(AudioCodingModule, FeaturesNoTableCodecHasAreRefused) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  PcmuSender sender;
  EXPECT_EQ(sender.module->SetFECStatus(true), -1);
  EXPECT_FALSE(sender.module->FECStatus());
  EXPECT_EQ(traces.CountEndingWith("  TESSARO_CODEC_RED is undefined => _fecEnabled = 0"), 1);
  EXPECT_EQ(sender.module->SetISACMaxRate(32000), -1);
  EXPECT_EQ(sender.module->SetISACMaxPayloadSize(400), -1);
  EXPECT_EQ(sender.module->ConfigISACBandwidthEstimator(30, 32000, false), -1);
  EXPECT_EQ(sender.module->SetReceivedEstimatedBandwidth(32000), -1);
  // Starts as true so that the false below must have been written by the call, which succeeds
  // because a send codec is registered.
  bool replaced = true;
  EXPECT_EQ(sender.module->IsInternalDTXReplacedWithTessaro(replaced), 0);
  EXPECT_FALSE(replaced);
  auto idle = NewModule();
  EXPECT_EQ(idle->ReplaceInternalDTXWithTessaro(true), -1);
  EXPECT_EQ(
      traces.CountEndingWith("Cannot replace codec internal DTX when no send codec is registered."),
      1);
}

TEST(AudioCodingModule, InitializeSenderForgetsTheSendCodec) {
  PcmuSender sender;
  EXPECT_EQ(sender.Add(0), 0);
  EXPECT_EQ(sender.module->InitializeSender(), 0);
  CodecInst current;
  EXPECT_EQ(sender.module->SendCodec(current), -1);
  EXPECT_EQ(sender.module->ProcessEncode(), -1);
  ASSERT_EQ(sender.module->RegisterSendCodec(TableCodec("PCMU")), 0);
  // No audio was added after the new registration, so 0 means that a codec is there but no packet
  // is ready; the call above returned -1 for want of a codec.
  EXPECT_EQ(sender.module->ProcessEncode(), 0);
}

}  // namespace
}  // namespace tessaromedia
