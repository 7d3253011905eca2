/*
 * Exercises the flat SILK interface end to end, and goes straight to the codec functions where the
 * flat calls cannot reach a case. Most tests build an encoder and a decoder through the helpers
 * below, turn synthetic speech into packets and check sample counts, error codes or signal
 * quality. Handles are owned by unique_ptr, so a failed assertion still frees them. The golden
 * digests pin the exact bytes the encoder writes, while the round trips only require that the
 * decoded sound follows the input.
 */
#include "module/audio_codecs/silk/SilkInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common_audio/test/AudioMeasures.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/silk/SilkCodec.h"

namespace tessaromedia {
namespace {

// Routes unique_ptr through the interface's own free call, since the instance type is incomplete
// here and a plain delete would not release the state.
struct SilkIfEncoderDeleter {
  void operator()(TessaroSilkEncInst* instance) const { TessaroSilk_FreeEnc(instance); }
};
struct SilkIfDecoderDeleter {
  void operator()(TessaroSilkDecInst* instance) const { TessaroSilk_FreeDec(instance); }
};
using SilkIfEncoder = std::unique_ptr<TessaroSilkEncInst, SilkIfEncoderDeleter>;
using SilkIfDecoder = std::unique_ptr<TessaroSilkDecInst, SilkIfDecoderDeleter>;

// Rate, packet size and bit rate are narrowed to int16_t as the interface demands, so values above
// 32767 cannot be passed through this helper.
SilkIfEncoder SilkIfMakeEncoder(int rateHz, int packetSamples, int bitRate) {
  TessaroSilkEncInst* instance = nullptr;
  EXPECT_EQ(TessaroSilk_CreateEnc(&instance), 0);
  EXPECT_EQ(TessaroSilk_EncoderInit(instance, static_cast<int16_t>(rateHz),
                                    static_cast<int16_t>(packetSamples),
                                    static_cast<int16_t>(bitRate), 0),
            0);
  return SilkIfEncoder(instance);
}

// The output rate is set before the decoder is initialised, the order the interface asks for.
SilkIfDecoder SilkIfMakeDecoder(int rateHz) {
  TessaroSilkDecInst* instance = nullptr;
  EXPECT_EQ(TessaroSilk_CreateDec(&instance), 0);
  EXPECT_EQ(TessaroSilk_SetDecoderRate(instance, static_cast<int16_t>(rateHz)), 0);
  EXPECT_EQ(TessaroSilk_DecoderInit(instance), 0);
  return SilkIfDecoder(instance);
}

// Packets of speech-like input, one whole packet per encode call as the audio coding module
// passes it.
std::vector<std::vector<uint8_t>> SilkIfPackets(const std::vector<int16_t>& input, int rateHz,
                                                int packetSamples, int bitRate) {
  SilkIfEncoder encoder = SilkIfMakeEncoder(rateHz, packetSamples, bitRate);
  std::vector<std::vector<uint8_t>> packets;
  uint8_t out[kSilkMaxPacketBytes];
  // A tail shorter than a packet is dropped, so the result holds input.size() / packetSamples
  // packets if every encode succeeds. For 0.5 s at 8000 Hz and 480 samples that is 4000 / 480 = 8
  // packets.
  for (size_t at = 0; at + packetSamples <= input.size(); at += packetSamples) {
    const int16_t bytes = TessaroSilk_Encode(encoder.get(), input.data() + at,
                                             static_cast<int16_t>(packetSamples), out);
    EXPECT_GT(bytes, 0) << "packet at " << at;
    if (bytes > 0) packets.emplace_back(out, out + bytes);
  }
  return packets;
}

// Signal-to-noise ratio after removing the codec's delay. The sum starts half a second in, which
// leaves out the start of the stream and keeps `i - delay` from going below zero for any delay up
// to rateHz / 2.
double SilkIfAlignedSnrDb(const std::vector<int16_t>& reference,
                          const std::vector<int16_t>& output, int rateHz) {
  const int delay = testbed::FindDelay(output, reference, rateHz / 2, rateHz, rateHz / 50);
  double signal = 0, noise = 0;
  for (size_t i = static_cast<size_t>(rateHz / 2); i < output.size(); ++i) {
    const double x = reference[i - static_cast<size_t>(delay)];
    signal += x * x;
    noise += (output[i] - x) * (output[i] - x);
  }
  // The floor of 1.0 keeps the quotient finite when the output matches the reference exactly.
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

TEST(SilkInterface, EncodeReturnsAPacketOnceItsLastFrameIsIn) {
  SilkIfEncoder encoder = SilkIfMakeEncoder(8000, 480, 15000);
  const auto speech = test::MakeSpeechLike(8000, 1.0, 3).samples;
  uint8_t out[kSilkMaxPacketBytes];
  // 20 ms at a time into a 60 ms packet: 0, 0, then the packet.
  EXPECT_EQ(TessaroSilk_Encode(encoder.get(), speech.data(), 160, out), 0);
  EXPECT_EQ(TessaroSilk_Encode(encoder.get(), speech.data() + 160, 160, out), 0);
  // The third 160 samples bring the total to 480, which completes the packet.
  EXPECT_GT(TessaroSilk_Encode(encoder.get(), speech.data() + 320, 160, out), 0);
  // No input applies the settings and gives no bytes.
  EXPECT_EQ(TessaroSilk_Encode(encoder.get(), speech.data(), 0, out), 0);

  // Input lengths that must be refused with -1: not a multiple of 10 ms, negative, or running past
  // the end of the packet.
  struct Refusal {
    int packetSamples;
    int count;
  };
  for (const Refusal& r : {Refusal{160, 240},    // 30 ms into 20 ms packets
                           Refusal{160, 120},    // 15 ms
                           Refusal{480, 120},    // 15 ms into 60 ms packets
                           Refusal{160, -160},   // negative
                           Refusal{480, 640}}) {  // more than one packet
    // A new encoder per row, so that input buffered or an error raised by one case cannot
    // influence the next.
    SilkIfEncoder refusing = SilkIfMakeEncoder(8000, r.packetSamples, 15000);
    EXPECT_EQ(TessaroSilk_Encode(refusing.get(), speech.data(), static_cast<int16_t>(r.count), out),
              -1)
        << r.packetSamples << " " << r.count;
  }
  // Settings the codec cannot take surface at the first encode.
  SilkIfEncoder badRate = SilkIfMakeEncoder(11025, 220, 15000);
  // 110 samples are 10 ms at 11025 Hz rounded down; the code returned is the one for the rate, not
  // for the input length.
  EXPECT_EQ(TessaroSilk_Encode(badRate.get(), speech.data(), 110, out), -2);
  // 240 samples at 8000 Hz make a 30 ms packet, which is not one of the 20 ms multiples the codec
  // takes.
  SilkIfEncoder badPacket = SilkIfMakeEncoder(8000, 240, 15000);
  EXPECT_EQ(TessaroSilk_Encode(badPacket.get(), speech.data(), 240, out), -3);
}

// Works on the codec directly because the packet size has to change while a packet is half full.
// Through the flat interface the size is only set by TessaroSilk_EncoderInit, which resets the
// encoder first.
TEST(SilkInterface, InputIsBoundByThePacketSizeInForceWhileAPacketIsOpen) {
  auto state = std::make_unique<SilkEncoderState>();
  SilkEncoderControl control;
  ASSERT_EQ(SilkInitEncoder(state.get(), &control), 0);
  control.apiRateHz = control.maxInternalRateHz = 8000;
  control.packetSamples = 160;
  control.targetRateBps = 12000;
  const auto speech = test::MakeSpeechLike(8000, 0.5, 5).samples;
  uint8_t out[kSilkMaxPacketBytes];
  int32_t bytes = kSilkEncodeByteBudget;
  // 80 samples are half of the 160-sample packet, so the call succeeds but yields no bytes.
  ASSERT_EQ(SilkEncode(state.get(), control, speech.data(), 80, out, &bytes), 0);
  EXPECT_EQ(bytes, 0);
  // A longer packet asked for now is not in force yet: 60 ms would complete three packets.
  control.packetSamples = 480;
  // The previous call overwrote `bytes` with its result, so the budget must be restored before
  // every encode.
  bytes = kSilkEncodeByteBudget;
  EXPECT_EQ(SilkEncode(state.get(), control, speech.data() + 80, 480, out, &bytes),
            kSilkErrInputLength);
  bytes = kSilkEncodeByteBudget;
  // The refused call must leave the open packet as it was: these 80 samples are the second half of
  // the original 20 ms packet.
  ASSERT_EQ(SilkEncode(state.get(), control, speech.data() + 80, 80, out, &bytes), 0);
  ASSERT_GT(bytes, 0);
  auto decoder = std::make_unique<SilkDecoderState>();
  ASSERT_EQ(SilkInitDecoder(decoder.get()), 0);
  SilkDecoderControl decoding;
  decoding.apiRateHz = 8000;
  int16_t decoded[960];
  int32_t count = 0;
  EXPECT_EQ(SilkDecode(decoder.get(), &decoding, 0, out, bytes, decoded, &count), 0);
  // One 160-sample frame with none to follow shows the packet was closed at the old size, although
  // the control already asked for 480.
  EXPECT_EQ(count, 160);
  EXPECT_EQ(decoding.moreFrames, 0);
}

// Each rate is tried below its range, above it or inside it. At 24000 Hz the largest int16_t
// value, 32767, lies inside the range and comes back unchanged.
TEST(SilkInterface, SetBitrateClampsToTheRatesRange) {
  struct Case {
    int rateHz, wanted, expected;
  };
  for (const Case& c : {Case{8000, 4000, 5000}, Case{8000, 25000, 20000}, Case{8000, 12000, 12000},
                        Case{12000, 6000, 7000}, Case{12000, 30000, 25000},
                        Case{16000, 32000, 32000}, Case{16000, 7000, 8000},
                        Case{24000, 10000, 20000}, Case{24000, 32767, 32767}}) {
    // The initial 20000 does not matter to the result, since the call under test replaces it;
    // rateHz / 50 gives a 20 ms packet.
    SilkIfEncoder encoder = SilkIfMakeEncoder(c.rateHz, c.rateHz / 50, 20000);
    EXPECT_EQ(TessaroSilk_SetBitrate(encoder.get(), static_cast<int16_t>(c.wanted)), c.expected)
        << c.rateHz << " " << c.wanted;
  }
}

// Covers three rates times five packet lengths, 20 to 100 ms, with the decoder's output rate equal
// to the encoder's rate so that sample counts can be compared directly.
TEST(SilkInterface, RoundTripsAtEveryPayloadRateAndPacketSize) {
  for (int rateHz : {8000, 12000, 16000}) {
    const auto speech = test::MakeSpeechLike(rateHz, 2.0, 7).samples;
    for (int packetMs = 20; packetMs <= 100; packetMs += 20) {
      const int packetSamples = rateHz * packetMs / 1000;
      const auto packets = SilkIfPackets(speech, rateHz, packetSamples, 20000);
      SilkIfDecoder decoder = SilkIfMakeDecoder(rateHz);
      std::vector<int16_t> output;
      for (const auto& packet : packets) {
        // Room for five 20 ms frames at 48000 Hz (960 samples each), the largest packet at the
        // highest output rate.
        int16_t decoded[5 * 960];
        // An arbitrary marker, checked after the call to show that the decoder leaves speechType
        // alone.
        int16_t speechType = 7;
        const int16_t count =
            TessaroSilk_Decode(decoder.get(), packet.data(), static_cast<int16_t>(packet.size()),
                               decoded, 5 * 960, &speechType);
        // Fatal rather than a plain expectation, because `count` is used as a length just below
        // and a negative code would give a bad range.
        ASSERT_EQ(count, packetSamples) << rateHz << " Hz, " << packetMs << " ms";
        EXPECT_EQ(speechType, 7);
        output.insert(output.end(), decoded, decoded + count);
      }
      const double snr = SilkIfAlignedSnrDb(speech, output, rateHz);
      std::printf("%5d Hz %3d ms: %zu packets, aligned SNR %.1f dB\n", rateHz, packetMs,
                  packets.size(), snr);
      // 3 dB means the decoded signal carries about twice the power of the error. Without the
      // delay alignment the comparison would say little about quality.
      EXPECT_GT(snr, 3.0) << rateHz << " Hz, " << packetMs << " ms";
    }
  }
}

TEST(SilkInterface, DecodeDeliversWholePacketsAndConcealsLostOnes) {
  const auto speech = test::MakeSpeechLike(8000, 0.5, 11).samples;
  const auto packets = SilkIfPackets(speech, 8000, 480, 15000);
  ASSERT_GE(packets.size(), 3u);
  SilkIfDecoder decoder = SilkIfMakeDecoder(8000);
  int16_t decoded[5 * 960];
  int16_t type = 0;
  EXPECT_EQ(TessaroSilk_Decode(decoder.get(), packets[0].data(),
                               static_cast<int16_t>(packets[0].size()), decoded, 5 * 960, &type),
            480);
  // A null payload yields one 160-sample frame, not the 480 of a whole packet, so a caller must
  // ask again for each further frame it has lost.
  EXPECT_EQ(TessaroSilk_Decode(decoder.get(), nullptr, 0, decoded, 5 * 960, &type), 160);
  EXPECT_EQ(TessaroSilk_DecodePlc(decoder.get(), decoded, 1), 160);

  // Too large a payload: the frame is concealed and the call refused.
  std::vector<uint8_t> huge(1025, 0x55);
  EXPECT_EQ(TessaroSilk_Decode(decoder.get(), huge.data(), 1025, decoded, 5 * 960, &type), -11);
  // A full 480 samples after the refusal shows that nothing of the failed packet is carried into
  // the next call.
  EXPECT_EQ(TessaroSilk_Decode(decoder.get(), packets[1].data(),
                               static_cast<int16_t>(packets[1].size()), decoded, 5 * 960, &type),
            480);
}

TEST(SilkInterface, DecodeNeverWritesPastItsRoomAndRefusalsEndThePacket) {
  const auto speech = test::MakeSpeechLike(8000, 0.5, 13).samples;
  const auto packets = SilkIfPackets(speech, 8000, 480, 15000);
  ASSERT_GE(packets.size(), 3u);
  SilkIfDecoder decoder = SilkIfMakeDecoder(8000);
  // The marker value fills the whole buffer, including 16 samples beyond the largest packet, so
  // that any write outside the permitted room can be seen.
  std::vector<int16_t> decoded(5 * 960 + 16, 0x1234);
  int16_t type = 0;
  // Room for two of the packet's three frames: refused, nothing past the room.
  EXPECT_EQ(TessaroSilk_Decode(decoder.get(), packets[0].data(),
                               static_cast<int16_t>(packets[0].size()), decoded.data(), 320,
                               &type),
            -1);
  EXPECT_TRUE(std::all_of(decoded.begin() + 320, decoded.end(),
                          [](int16_t s) { return s == 0x1234; }));
  // The next payload is loaded as a packet of its own.
  EXPECT_EQ(TessaroSilk_Decode(decoder.get(), packets[1].data(),
                               static_cast<int16_t>(packets[1].size()), decoded.data(), 5 * 960,
                               &type),
            480);

  // An output rate outside 8000..48000 stops after the first frame; the next packet still
  // decodes whole.
  ASSERT_EQ(TessaroSilk_SetDecoderRate(decoder.get(), 7000), 0);
  // At 7000 Hz the room check asks for only 140 samples and passes, so the refusal comes from
  // SilkDecode itself.
  EXPECT_EQ(TessaroSilk_Decode(decoder.get(), packets[2].data(),
                               static_cast<int16_t>(packets[2].size()), decoded.data(), 5 * 960,
                               &type),
            -10);
  // Changing the rate only writes the control record; the decoder is deliberately not initialised
  // again, so the next decode also proves that the refusal left it usable.
  ASSERT_EQ(TessaroSilk_SetDecoderRate(decoder.get(), 8000), 0);
  EXPECT_EQ(TessaroSilk_Decode(decoder.get(), packets[1].data(),
                               static_cast<int16_t>(packets[1].size()), decoded.data(), 5 * 960,
                               &type),
            480);
}

// Calls the codec directly, since 48000 and 96000 do not fit the interface's int16_t rate. One 20
// ms packet of 320 samples must come out as outputHz / 50 samples, e.g. 240 at 12000 Hz.
TEST(SilkInterface, DecodesSixteenKilohertzAtOtherOutputRates) {
  const auto speech = test::MakeSpeechLike(16000, 0.5, 17).samples;
  const auto packets = SilkIfPackets(speech, 16000, 320, 20000);
  ASSERT_FALSE(packets.empty());
  struct Case {
    int outputHz;
    int32_t code;
    int32_t samples;
  };
  for (const Case& c : {Case{12000, 0, 240}, Case{8000, 0, 160}, Case{48000, 0, 960},
                        Case{96000, kSilkErrOutputRate, -1}}) {
    auto state = std::make_unique<SilkDecoderState>();
    SilkDecoderControl control;
    control.apiRateHz = c.outputHz;
    ASSERT_EQ(SilkInitDecoder(state.get()), 0);
    std::vector<int16_t> out(2000);
    int32_t count = -1;
    EXPECT_EQ(SilkDecode(state.get(), &control, 0, packets[0].data(),
                         static_cast<int32_t>(packets[0].size()), out.data(), &count),
              c.code)
        << c.outputHz;
    // On refusal only the code is checked; the sample count of the 96000 Hz row is a filler.
    if (c.code == 0) {
      EXPECT_EQ(count, c.samples) << c.outputHz;
      EXPECT_EQ(control.frameSamples, c.outputHz / 50);
    }
  }
}

// Packets of a 2 s clip through the flat interface at each payload rate, as FNV-1a digests of
// their lengths and bytes: any change to what the encoder writes shows here.
TEST(SilkInterface, GoldenPacketDigests) {
  struct Case {
    int rateHz, packetSamples, bitRate;
    uint64_t digest;
  };
  for (const Case& c : {Case{8000, 480, 15000, 0xb13a45f64e046751},
                        Case{12000, 240, 20000, 0xabf5594e321767d7},
                        Case{16000, 320, 20000, 0xff96d930afcb6805}}) {
    const auto speech = test::MakeSpeechLike(c.rateHz, 2.0, 61).samples;
    // The 64-bit FNV-1a starting value; the digest covers all packets of one rate in order.
    uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](uint8_t byte) {
      // Exclusive-or before the multiplication is what distinguishes FNV-1a from FNV-1, so
      // swapping the two lines would change every digest.
      hash ^= byte;
      hash *= 1099511628211ull;
    };
    for (const auto& packet : SilkIfPackets(speech, c.rateHz, c.packetSamples, c.bitRate)) {
      // The length goes in first, high byte then low byte (300 gives 1, 44), so the same bytes cut
      // into packets at other places hash differently.
      mix(static_cast<uint8_t>(packet.size() >> 8));
      mix(static_cast<uint8_t>(packet.size() & 0xFF));
      for (uint8_t byte : packet) mix(byte);
    }
    // Printed before the check, so the new value can be read from the log after an intended change
    // to the encoder or to the test signal.
    std::printf("%5d Hz: 0x%016llx\n", c.rateHz, static_cast<unsigned long long>(hash));
    EXPECT_EQ(hash, c.digest) << c.rateHz;
  }
}

}  // namespace
}  // namespace tessaromedia
