/*
 * Tests the codec wrappers from the sending and the receiving side: packet sizes, bit rates, DTX,
 * decoder descriptions and refused calls. Params takes an entry from the codec table, Wrapper
 * creates the codec for it, Payloads pushes audio through it in 10 ms blocks, and JitterEqDecoder
 * decodes through the function pointers that CodeDef fills in. AMR and G.729 output is compared
 * with the libraries called directly on the same audio. Some SILK tests pass in SilkStandIn, whose
 * state is static and so carries over from one test to the next; others run the codec that
 * CreateCodecInstance supplies.
 */
#include <gtest/gtest.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/amr/AmrInterface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/main/source/ACMCodecDB.h"
#include "module/audio_coding/main/source/ACMGenericCodec.h"
#include "module/audio_coding/main/source/ACMSILK.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace tessaromedia {
namespace {

// Starts from the table entry at `index` and overrides the packet size, in samples per channel. A
// negative rate keeps the one from the table, so the default of -1 means "the codec's usual rate".
// The lookup is checked with EXPECT because ASSERT can't be used in a function that returns a
// value.
CodecParams Params(int index, int pacsize, int rate = -1, bool dtx = false, bool vad = false) {
  CodecParams params;
  EXPECT_EQ(ACMCodecDB::Codec(index, params.codecInst), 0);
  params.codecInst.pacsize = pacsize;
  if (rate >= 0) params.codecInst.rate = rate;
  params.enable_dtx = dtx;
  params.enable_vad = vad;
  return params;
}

std::unique_ptr<ACMGenericCodec> Wrapper(const CodecParams& params) {
  return std::unique_ptr<ACMGenericCodec>(ACMCodecDB::CreateCodecInstance(params.codecInst));
}

// Feeds `signal` 10 ms at a time and collects every payload the wrapper produces.
std::vector<std::vector<uint8_t>> Payloads(ACMGenericCodec& wrapper,
                                           const std::vector<int16_t>& signal, int rate = 8000,
                                           int channels = 1) {
  std::vector<std::vector<uint8_t>> payloads;
  const int block = rate / 100 * channels;
  // Only whole blocks are fed: a remainder shorter than 10 ms is dropped, and audio that doesn't
  // fill a last packet yields no payload. In stereo a block holds both channels interleaved, 160
  // values at 8 kHz, while Add10MsData is told 80 samples per channel.
  for (size_t at = 0; at + block <= signal.size(); at += block) {
    EXPECT_EQ(
        wrapper.Add10MsData(static_cast<uint32_t>(at), signal.data() + at,
                            static_cast<uint16_t>(rate / 100), static_cast<uint8_t>(channels)),
        0);
    uint8_t payload[2048];
    int16_t length = 0;
    uint32_t timestamp = 0;
    EncodingType type;
    // Encode runs after every block, so with 20 ms packets every other call returns 0 because the
    // packet isn't full yet. Those results are skipped and negative ones fail the test. The bytes
    // kept are counted by `length`, not by the return value.
    const int16_t result = wrapper.Encode(payload, &length, &timestamp, &type);
    EXPECT_GE(result, 0);
    if (result > 0) payloads.emplace_back(payload, payload + length);
  }
  return payloads;
}

// The decoder a wrapper hands to the jitter buffer.
struct JitterEqDecoder {
  explicit JitterEqDecoder(const CodecParams& params) : wrapper(Wrapper(params)) {
    // The decoder must be initialised before CodeDef: codecs with decoder state, such as AMR,
    // answer -1 until then.
    EXPECT_EQ(wrapper->InitDecoder(params, false), 0);
    EXPECT_EQ(wrapper->CodeDef(definition, params.codecInst), 0);
  }
  std::vector<int16_t> Decode(const uint8_t* payload, int bytes, int room = 1920) {
    std::vector<int16_t> out(room);
    int16_t speechType = 0;
    const int16_t samples =
        definition.decode(definition.codecState, payload, static_cast<int16_t>(bytes), out.data(),
                          static_cast<int16_t>(room), &speechType);
    // A negative sample count, meaning a failed decode, becomes an empty vector, so callers see
    // the failure as a size or content mismatch.
    out.resize(std::max<int16_t>(samples, 0));
    return out;
  }
  std::unique_ptr<ACMGenericCodec> wrapper;
  JitterEqCodecDef definition;
};

// The expected sizes follow from the formats. G.711 gives one byte per sample and channel, so 160
// stereo samples make 320 bytes; G.729 gives 10 bytes per 80 samples, so 480 make 60. AMR has one
// leading byte, one table-of-contents byte per 20 ms frame and then the speech bits rounded up to
// bytes: 12.2 kbit/s is 244 bits or 31 bytes a frame, so 40 ms makes 1 + 2 + 62 = 65.
TEST(ACMCodecWrappers, PayloadSizesFollowRateAndPacketSize) {
  struct Case {
    const char* what;
    CodecParams params;
    int channels;
    size_t bytes;
  };
  const Case cases[] = {
      {"PCMU 10 ms", Params(0, 80), 1, 80},
      {"PCMA 60 ms", Params(1, 480), 1, 480},
      {"PCMU stereo 20 ms", Params(2, 160), 2, 320},
      {"G.729 10 ms", Params(6, 80), 1, 10},
      {"G.729 30 ms", Params(6, 240), 1, 30},
      {"G.729 60 ms", Params(6, 480), 1, 60},
      {"AMR 4.75 20 ms", Params(5, 160, 4750), 1, 1 + 1 + 12},
      {"AMR 12.2 40 ms", Params(5, 320, 12200), 1, 1 + 2 + 2 * 31},
      {"AMR 7.95 60 ms", Params(5, 480, 7950), 1, 1 + 3 + 3 * 20},
  };
  const auto speech = test::MakeSpeechLike(8000, 0.6, 1).samples;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto wrapper = Wrapper(c.params);
    ASSERT_EQ(wrapper->InitEncoder(c.params, false), 0);
    std::vector<int16_t> input;
    // Repeats each sample once per channel, giving interleaved stereo with equal channels.
    for (int16_t sample : speech) input.insert(input.end(), c.channels, sample);
    const auto payloads = Payloads(*wrapper, input, 8000, c.channels);
    // 0.6 s at 8 kHz is 4800 samples per channel. The packet size counts per channel too, so the
    // stereo case expects 4800 / 160 = 30 payloads although its input holds 9600 values.
    ASSERT_EQ(payloads.size(), 4800 / static_cast<size_t>(c.params.codecInst.pacsize));
    for (const auto& payload : payloads) EXPECT_EQ(payload.size(), c.bytes);
  }
}

// A refused rate must leave the running mode alone, and an accepted one must take effect on the
// next packet. The packet size reveals the mode: 33 bytes at 12.2 kbit/s, 22 at 7.95.
// EncoderParams goes on reporting the rate given to InitEncoder, not the one set later.
TEST(ACMCodecWrappers, AmrRateChangesPickTheModeAndKeepTheRegisteredRate) {
  CodecParams params = Params(5, 160, 12200);
  auto wrapper = Wrapper(params);
  ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
  EXPECT_EQ(wrapper->SetBitRate(6000), -1);
  const auto speech = test::MakeSpeechLike(8000, 0.1, 1).samples;
  EXPECT_EQ(
      Payloads(*wrapper, std::vector<int16_t>(speech.begin(), speech.begin() + 160))[0].size(),
      1u + 1 + 31);  // still 12.2 kbit/s
  EXPECT_EQ(wrapper->SetBitRate(7950), 0);
  EXPECT_EQ(Payloads(*wrapper, std::vector<int16_t>(speech.begin() + 160, speech.begin() + 320))[0]
                .size(),
            1u + 1 + 20);
  CodecParams out;
  ASSERT_EQ(wrapper->EncoderParams(&out), 0);
  EXPECT_EQ(out.codecInst.rate, 12200);
  EXPECT_EQ(wrapper->InitEncoder(Params(5, 160, 8000), true), -1);  // no such AMR rate
}

// Runs each AMR mode with one and with three frames per packet beside a directly called encoder
// and decoder. Both sides carry state from frame to frame, so all instances are created anew for
// each combination and must see the same frames in the same order; one skipped frame would make
// the later ones differ.
TEST(ACMCodecWrappers, AmrInEveryModeGivesTheBareLibrarysBytesAndSamples) {
  const auto speech = test::MakeSpeechLike(8000, 2.0, 12).samples;
  // The position in this array is also the library's mode number, from 0 for 4.75 to 7 for 12.2
  // kbit/s, so the order matters for the cast to Mode below.
  const int32_t rates[8] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
  for (int mode = 0; mode < 8; ++mode) {
    for (int pacsize : {160, 480}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << pacsize << " samples");
      const CodecParams params = Params(5, pacsize, rates[mode]);
      auto sender = Wrapper(params);
      ASSERT_EQ(sender->InitEncoder(params, false), 0);
      JitterEqDecoder receiver(params);  // another engine's decoder
      void* bareEncoder = Encoder_Interface_init(0);
      void* bareDecoder = Decoder_Interface_init();
      const auto payloads = Payloads(*sender, speech);
      const int frames = pacsize / 160;
      ASSERT_EQ(payloads.size(), speech.size() / pacsize);
      for (size_t p = 0; p < payloads.size(); ++p) {
        const std::vector<uint8_t>& payload = payloads[p];
        // The high four bits hold the codec mode request; 15 there means that the sender asks for
        // no particular mode.
        ASSERT_EQ(payload[0], 0xF0);
        // Speech data starts after the request byte and one table-of-contents byte per frame, so
        // at byte 4 of a 60 ms packet.
        std::vector<uint8_t> data(payload.begin() + 1 + frames, payload.end());
        std::vector<int16_t> bareSamples;
        size_t offset = 0;
        for (int f = 0; f < frames; ++f) {
          // Frame f of packet p starts at sample (p * frames + f) * 160. With three frames per
          // packet, p = 2 and f = 1 give frame 7, sample 1120.
          std::vector<int16_t> copy(speech.begin() + (p * frames + f) * 160,
                                    speech.begin() + (p * frames + f + 1) * 160);
          uint8_t bare[32];
          const int length =
              Encoder_Interface_Encode(bareEncoder, static_cast<Mode>(mode), copy.data(), bare, 0);
          // Table of contents: the storage header, with the follow bit on all but the last.
          EXPECT_EQ(payload[1 + f], bare[0] | (f + 1 < frames ? 0x80 : 0));
          // Keeps the comparison below from reading past the payload. The length returned by the
          // library includes its one-byte header, which sits in the table of contents instead,
          // hence the - 1 here and in the offset.
          ASSERT_LE(offset + length - 1, data.size());
          EXPECT_TRUE(std::equal(bare + 1, bare + length, data.begin() + offset));
          offset += length - 1;
          int16_t decoded[160];
          Decoder_Interface_Decode(bareDecoder, bare, decoded, 0);
          bareSamples.insert(bareSamples.end(), decoded, decoded + 160);
        }
        // No bytes may be left over after the last frame.
        EXPECT_EQ(offset, data.size());
        // The receiver takes the whole packet in one call and must return the samples of all its
        // frames in a row, 480 for a 60 ms packet.
        ASSERT_EQ(receiver.Decode(payload.data(), static_cast<int>(payload.size())), bareSamples);
      }
      Encoder_Interface_exit(bareEncoder);
      Decoder_Interface_exit(bareDecoder);
    }
  }
}

// One second of digital silence makes 50 AMR frames. With DTX on, a few of them must come out as
// SID frames and many as one-byte payloads that stand for no data. The limits at the end are
// loose, so the exact spacing of SID frames isn't fixed here.
TEST(ACMCodecWrappers, AmrDtxSendsSidFramesAndNothingForNoDataFrames) {
  const CodecParams params = Params(5, 160, 12200, /*dtx=*/true, /*vad=*/false);
  auto wrapper = Wrapper(params);
  ASSERT_EQ(wrapper->InitEncoder(params, false), 1);  // the detector came on for DTX
  EXPECT_EQ(wrapper->SetVAD(false, false, 0), 0);     // the codec's DTX stays on
  JitterEqDecoder receiver(params);
  const std::vector<int16_t> silence(8000, 0);
  int sid = 0, none = 0;
  const auto payloads = Payloads(*wrapper, silence);
  for (const auto& payload : payloads) {
    // This must come before the frame type is read, since a one-byte payload has no payload[1].
    if (payload.size() == 1) {
      ++none;  // no payload for this frame
      continue;
    }
    // The frame type is in bits 3 to 6 of the table-of-contents byte, and 8 marks a SID frame:
    // 0x44 >> 3 is 8. A SID frame carries 39 bits, which take 5 bytes, and still decodes to a full
    // 160 samples.
    if ((payload[1] >> 3 & 0x0F) == 8) {
      ++sid;
      EXPECT_EQ(payload.size(), 1u + 1 + 5);
      EXPECT_EQ(receiver.Decode(payload.data(), static_cast<int>(payload.size())).size(), 160u);
    }
  }
  EXPECT_GT(sid, 3);
  EXPECT_GT(none, 20);
}

// Compares the wrapper with directly called bcg729 channels, frame by frame. As with AMR, both
// codecs keep state, so the channels are opened once per packet size and fed every frame in order.
TEST(ACMCodecWrappers, G729AtTenTwentyAndThirtyMillisecondsGivesTheBareLibrarysBytesAndSamples) {
  const auto speech = test::MakeSpeechLike(8000, 2.0, 13).samples;
  for (int pacsize : {80, 160, 240}) {
    SCOPED_TRACE(pacsize);
    const CodecParams params = Params(6, pacsize);
    auto sender = Wrapper(params);
    ASSERT_EQ(sender->InitEncoder(params, false), 0);
    JitterEqDecoder receiver(params);
    // With 0 the encoder's own voice detection is off, so each frame is a full 10 bytes.
    bcg729EncoderChannelContextStruct* bareEncoder = initBcg729EncoderChannel(0);
    bcg729DecoderChannelContextStruct* bareDecoder = initBcg729DecoderChannel();
    const auto payloads = Payloads(*sender, speech);
    ASSERT_EQ(payloads.size(), speech.size() / pacsize);
    // Counts 10 ms frames over all payloads and is never reset between them, so piece * 80 is the
    // frame's position in `speech`. With 30 ms packets, the second frame of the second payload is
    // piece 4, sample 320.
    int piece = 0;
    for (const auto& payload : payloads) {
      ASSERT_EQ(payload.size(), static_cast<size_t>(pacsize / 8));
      // The jitter buffer cuts G.729 payloads into 10-byte frames.
      for (size_t at = 0; at < payload.size(); at += 10, ++piece) {
        uint8_t bare[10];
        uint8_t bareLength = 0;
        bcg729Encoder(bareEncoder, speech.data() + piece * 80, bare, &bareLength);
        ASSERT_TRUE(std::equal(bare, bare + 10, payload.begin() + at));
        int16_t bareSamples[80];
        // The three zeros say that the frame is neither lost, nor a SID frame, nor RFC 3389
        // comfort noise.
        bcg729Decoder(bareDecoder, bare, 10, 0, 0, 0, bareSamples);
        ASSERT_EQ(receiver.Decode(payload.data() + at, 10),
                  std::vector<int16_t>(bareSamples, bareSamples + 80));
      }
    }
    closeBcg729EncoderChannel(bareEncoder);
    closeBcg729DecoderChannel(bareDecoder);
  }
}

// The steps build on each other, since every call changes the DTX state that the next one meets.
// The wrapper's comfort noise and the codec's own DTX exclude each other: SetVAD can't turn DTX on
// while the codec's own is selected, and works again once it is replaced.
TEST(ACMCodecWrappers, G729SwitchesBetweenComfortNoiseAndItsOwnDtx) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  const CodecParams params = Params(6, 160);
  auto wrapper = Wrapper(params);
  ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
  bool replaced = false;
  ASSERT_EQ(wrapper->IsInternalDTXReplaced(&replaced), 0);
  EXPECT_TRUE(replaced);  // comfort noise of the wrapper at first
  EXPECT_EQ(wrapper->ReplaceInternalDTX(true), 0);
  EXPECT_EQ(wrapper->ReplaceInternalDTX(false), 0);
  ASSERT_EQ(wrapper->IsInternalDTXReplaced(&replaced), 0);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(wrapper->SetVAD(true, true, 1), -1);  // the wrapper's DTX is not available now
  EXPECT_EQ(traces.CountEndingWith("SetVADSafe: error in enable DTX"), 1);
  EXPECT_EQ(wrapper->ReplaceInternalDTX(true), 0);
  // The 1 says that voice detection is on although only DTX was asked for, because DTX needs it.
  EXPECT_EQ(wrapper->SetVAD(true, false, 1), 1);
  // With DTX on, switching to the codec's own DTX fails and leaves DTX off.
  EXPECT_EQ(wrapper->ReplaceInternalDTX(false), -1);
  ASSERT_EQ(wrapper->IsInternalDTXReplaced(&replaced), 0);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(wrapper->SetBitRate(8000), 0);
  EXPECT_EQ(wrapper->SetBitRate(12000), -1);
}

// Checks which decoders can be described before InitDecoder and which entries each one fills in.
// Codecs with decoder state (AMR, G.729, comfort noise) answer -1 until initialised; G.711 and
// telephone events need no such step. Comfort noise hands over state but no decode function, and
// telephone events hand over neither.
TEST(ACMCodecWrappers, DescribeTheirDecodersToTheJitterBuffer) {
  struct Case {
    const char* what;
    CodecParams params;
    bool initialise;
    int16_t result;
    int32_t kind;
    int16_t rate;
    // Whether the definition's decode, conceal and decoderInit functions and its codecState are
    // expected to be set, in this order.
    bool decode, conceal, init, state;
  };
  const Case cases[] = {
      {"PCMU, at once", Params(0, 160), false, 0, kJitterEqPCMU, 8000, true, false, false, false},
      {"PCMA stereo", Params(3, 160), false, 0, kJitterEqPCMAStereo, 8000, true, false, false,
       false},
      {"AMR before init", Params(5, 160), false, -1, 0, 0, false, false, false, false},
      {"AMR", Params(5, 160), true, 0, kJitterEqAMR, 8000, true, true, true, true},
      {"G.729", Params(6, 160), true, 0, kJitterEqG729, 8000, true, true, true, true},
      {"CN 16 kHz", Params(11, 480), true, 0, kJitterEqCNG, 16000, false, false, false, true},
      {"CN before init", Params(12, 960), false, -1, 0, 0, false, false, false, false},
      {"telephone events", Params(13, 240), false, 0, kJitterEqAVT, 8000, false, false, false,
       false},
      {"iLBC", Params(4, 160), false, -1, 0, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto wrapper = Wrapper(c.params);
    if (c.initialise) {
      ASSERT_EQ(wrapper->InitDecoder(c.params, false), 0);
    }
    JitterEqCodecDef definition;
    ASSERT_EQ(wrapper->CodeDef(definition, c.params.codecInst), c.result);
    // After a refused CodeDef there is no description to compare.
    if (c.result < 0) continue;
    EXPECT_EQ(definition.codecKind, c.kind);
    EXPECT_EQ(definition.payloadType, c.params.codecInst.pltype);
    EXPECT_EQ(definition.sampleRate, c.rate);
    EXPECT_EQ(definition.decode != nullptr, c.decode);
    EXPECT_EQ(definition.conceal != nullptr, c.conceal);
    EXPECT_EQ(definition.decoderInit != nullptr, c.init);
    EXPECT_EQ(definition.codecState != nullptr, c.state);
    EXPECT_EQ(definition.decodeRedundant, nullptr);
    EXPECT_EQ(definition.errorCode, nullptr);
  }
}

// The two codecs fail at different stages, told apart by the trace messages: comfort noise in
// initialising the encoder, iLBC already in creating it, and likewise its decoder. iLBC still
// checks bit rates without an encoder, so 13300 is accepted and 14000 refused.
TEST(ACMCodecWrappers, CodecsThatCannotSendRefuseTheirEncoder) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  const CodecParams cn = Params(10, 240);
  auto comfortNoise = Wrapper(cn);
  EXPECT_EQ(comfortNoise->InitEncoder(cn, false), -1);
  EXPECT_EQ(traces.CountEndingWith("InitEncoderSafe: error in init encoder"), 1);
  EXPECT_EQ(comfortNoise->SetVAD(true, true, 0), -1);

  const CodecParams ilbc = Params(4, 160);
  auto iLBC = Wrapper(ilbc);
  EXPECT_EQ(iLBC->InitEncoder(ilbc, false), -1);
  EXPECT_EQ(iLBC->InitDecoder(ilbc, false), -1);
  EXPECT_EQ(
      traces.CountEndingWith("InternalCreateEncoder: cannot create instance for ILBC encoder"), 1);
  EXPECT_EQ(traces.CountEndingWith("InitEncoderSafe: cannot create encoder"), 1);
  EXPECT_EQ(
      traces.CountEndingWith("InternalCreateDecoder: cannot create instance for ILBC decoder"), 1);
  EXPECT_EQ(traces.CountEndingWith("InitDecoderSafe: cannot create decoder"), 1);
  EXPECT_EQ(iLBC->SetBitRate(13300), 0);
  EXPECT_EQ(iLBC->SetBitRate(14000), -1);

}

// The interleaved bytes must come out as all of the first channel, then all of the second. With an
// odd length the first channel gets the extra byte: 0 1 2 3 4 becomes 0 2 4, then 1 3. Payloads of
// one or two bytes stay as they are, and a null payload with length zero must do no harm.
TEST(ACMCodecWrappers, TwoChannelG711PayloadsSplitIntoTheirChannels) {
  struct Case {
    std::vector<uint8_t> in, out;
  };
  const Case cases[] = {{{10, 20, 11, 21, 12, 22}, {10, 11, 12, 20, 21, 22}},
                        {{0, 1, 2, 3, 4}, {0, 2, 4, 1, 3}},
                        {{7, 8}, {7, 8}},
                        {{9}, {9}}};
  auto wrapper = Wrapper(Params(2, 160));
  for (const Case& c : cases) {
    std::vector<uint8_t> payload = c.in;
    int32_t length = static_cast<int32_t>(payload.size());
    wrapper->SplitStereoPacket(payload.data(), &length);
    EXPECT_EQ(payload, c.out);
    EXPECT_EQ(length, static_cast<int32_t>(c.out.size()));
  }
  int32_t zero = 0;
  wrapper->SplitStereoPacket(nullptr, &zero);
}

// A recording stand-in for the SILK codec: keeps what it is asked and clamps rates as the codec
// does.
struct SilkStandIn {
  static inline int encoderInits = 0;
  static inline int16_t initRate = 0, initPacket = 0, initBitRate = 0;
  static inline int16_t encoderRate = 0;
  static inline int16_t decoderRate = 0;
  static inline int encodes = 0;

  // The handle is only a non-null marker that points at a static variable; the functions here
  // never read through it, and Free has nothing to release.
  static int16_t CreateEnc(TessaroSilkEncInst** instance) {
    *instance = reinterpret_cast<TessaroSilkEncInst*>(&encoderRate);
    return 0;
  }
  static int16_t CreateDec(TessaroSilkDecInst** instance) {
    *instance = reinterpret_cast<TessaroSilkDecInst*>(&decoderRate);
    return 0;
  }
  static int16_t Free(void*) { return 0; }
  static int16_t EncoderInit(TessaroSilkEncInst*, int16_t rate, int16_t packet, int16_t bitRate,
                             int16_t) {
    ++encoderInits;
    initRate = encoderRate = rate;
    initPacket = packet;
    initBitRate = bitRate;
    return 0;
  }
  static int16_t Encode(TessaroSilkEncInst*, const int16_t*, int16_t count, uint8_t* output) {
    ++encodes;
    std::memset(output, 0x5A, 40);
    // Any sample count other than the packet size given to EncoderInit is an error, so the wrapper
    // must gather a whole packet before it encodes.
    return count == initPacket ? 40 : -1;
  }
  // Returns the rate actually applied. The limits depend on the sampling rate recorded by
  // EncoderInit, so that has to run first.
  static int16_t SetBitrate(TessaroSilkEncInst*, int16_t wanted) {
    switch (encoderRate) {
      case 8000:
        return std::clamp<int16_t>(wanted, 5000, 20000);
      case 12000:
        return std::clamp<int16_t>(wanted, 7000, 25000);
      case 16000:
        return std::clamp<int16_t>(wanted, 8000, 32000);
      case 24000:
        return std::max<int16_t>(wanted, 20000);
      default:
        return wanted;
    }
  }
  static int16_t SetDecoderRate(TessaroSilkDecInst*, int16_t rate) {
    decoderRate = rate;
    return 0;
  }
  static int16_t DecoderInit(TessaroSilkDecInst*) { return 0; }
  static int16_t Decode(void*, const uint8_t*, int16_t, int16_t*, int16_t, int16_t*) { return 0; }
  static int16_t Conceal(void*, int16_t*, int16_t) { return 0; }
  static int16_t Init(void*) { return 0; }

  // The entries are positional and must keep the order of the fields in SilkCodecFunctions. The
  // lambdas adapt the two typed instance pointers to the one Free. Being a function-level static,
  // the table stays valid for wrappers that keep a reference to it.
  static const SilkCodecFunctions& Functions() {
    static const SilkCodecFunctions functions{
        CreateEnc,
        CreateDec,
        [](TessaroSilkEncInst* i) { return Free(i); },
        [](TessaroSilkDecInst* i) { return Free(i); },
        EncoderInit,
        Encode,
        SetBitrate,
        SetDecoderRate,
        DecoderInit,
        Decode,
        Conceal,
        Init,
    };
    return functions;
  }
};

// SetBitRate succeeds for each of these rates, and EncoderParams then reports the rate the codec
// chose, unlike AMR, which keeps the registered one. At 16 kHz 32500 is lowered to 32000, while
// 30000 is within the limits and must not log the normalizing message.
TEST(ACMCodecWrappers, SilkRatesAreClampedNeverRefused) {
  struct Case {
    int index;
    int pacsize;
    int32_t wanted;
    int32_t recorded;
  };
  const Case cases[] = {{9, 320, 32500, 32000},
                        {9, 320, 30000, 30000},
                        {7, 480, 4000, 5000},
                        {7, 480, 25000, 20000},
                        {8, 240, 6000, 7000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << ": " << c.wanted);
    RecordingTraceCallback traces;
    EarlyTraceCallbackScope scope(traces);
    const CodecParams params = Params(c.index, c.pacsize);
    ACMSILK wrapper(static_cast<int16_t>(c.index), SilkStandIn::Functions());
    ASSERT_EQ(wrapper.InitEncoder(params, false), 0);
    EXPECT_EQ(SilkStandIn::initRate, params.codecInst.plfreq);
    EXPECT_EQ(SilkStandIn::initPacket, c.pacsize);
    EXPECT_EQ(SilkStandIn::initBitRate, params.codecInst.rate);
    EXPECT_EQ(wrapper.SetBitRate(c.wanted), 0);
    CodecParams out;
    ASSERT_EQ(wrapper.EncoderParams(&out), 0);
    EXPECT_EQ(out.codecInst.rate, c.recorded);
    const std::string setting =
        "MSSilkEnc: Setting silk codec birate to [" + std::to_string(c.recorded) + "]";
    EXPECT_EQ(traces.CountEndingWith(setting), 1);
    const std::string normalizing =
        "Silk enc unsupported codec bitrate [" + std::to_string(c.wanted) + "], normalizing";
    EXPECT_EQ(traces.CountEndingWith(normalizing), c.wanted != c.recorded ? 1 : 0);
  }
}

TEST(ACMCodecWrappers, SilkEncodesWholePacketsAndDescribesItsDecoder) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  const CodecParams params = Params(9, 320);
  ACMSILK wrapper(9, SilkStandIn::Functions());
  JitterEqCodecDef definition;
  EXPECT_EQ(wrapper.CodeDef(definition, params.codecInst), -1);
  EXPECT_EQ(traces.CountEndingWith("CodeDef: decoder not initialized for SILK"), 1);
  ASSERT_EQ(wrapper.InitDecoder(params, false), 0);
  EXPECT_EQ(SilkStandIn::decoderRate, 16000);
  ASSERT_EQ(wrapper.CodeDef(definition, params.codecInst), 0);
  EXPECT_EQ(definition.codecKind, kJitterEqSILK16);
  EXPECT_EQ(definition.sampleRate, 16000);
  EXPECT_EQ(definition.decode, SilkStandIn::Functions().decode);

  ASSERT_EQ(wrapper.InitEncoder(params, false), 0);
  const auto speech = test::MakeSpeechLike(16000, 0.2, 2).samples;
  // 0.2 s at 16 kHz is 3200 samples, or 10 packets of 320. Exactly 10 encodes show that the codec
  // is called once per packet and not once per 10 ms block.
  SilkStandIn::encodes = 0;
  const auto payloads = Payloads(wrapper, speech, 16000);
  EXPECT_EQ(payloads.size(), 10u);
  EXPECT_EQ(SilkStandIn::encodes, 10);
  for (const auto& payload : payloads) EXPECT_EQ(payload.size(), 40u);

  // At 12 kHz the detector refuses every block: with it on, every encode fails.
  const CodecParams twelve = Params(8, 240, -1, /*dtx=*/false, /*vad=*/true);
  ACMSILK wide(8, SilkStandIn::Functions());
  ASSERT_EQ(wide.InitEncoder(twelve, false), 0);
  const std::vector<int16_t> block(120, 0);
  ASSERT_EQ(wide.Add10MsData(0, block.data(), 120, 1), 0);
  ASSERT_EQ(wide.Add10MsData(120, block.data(), 120, 1), 0);
  uint8_t payload[2048];
  int16_t length;
  uint32_t timestamp;
  EncodingType type;
  EXPECT_EQ(wide.Encode(payload, &length, &timestamp, &type), -1);
}

// Takes the wrappers from the codec table, so real packets go through encoder and decoder. Every
// packet must decode to as many samples as went in, and concealing one frame must give 20 ms, for
// example 320 samples at 16 kHz.
TEST(ACMCodecWrappers, SilkRunsTheCodecAndItsDecoderEntryDecodesItsPackets) {
  struct Case {
    int index, rateHz, pacsize;
  };
  for (const Case& c : {Case{7, 8000, 480}, Case{8, 12000, 240}, Case{9, 16000, 320}}) {
    SCOPED_TRACE(c.rateHz);
    const CodecParams params = Params(c.index, c.pacsize);
    auto wrapper = Wrapper(params);
    ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
    ASSERT_EQ(wrapper->InitDecoder(params, false), 0);
    JitterEqCodecDef definition;
    ASSERT_EQ(wrapper->CodeDef(definition, params.codecInst), 0);
    const auto speech = test::MakeSpeechLike(c.rateHz, 0.6, 4).samples;
    const auto payloads = Payloads(*wrapper, speech, c.rateHz);
    ASSERT_EQ(payloads.size(), speech.size() / static_cast<size_t>(c.pacsize));
    int16_t decoded[5 * 960];
    for (const auto& payload : payloads) {
      EXPECT_GT(payload.size(), 0u);
      int16_t type = 0;
      EXPECT_EQ(definition.decode(definition.codecState, payload.data(),
                                  static_cast<int16_t>(payload.size()), decoded, 5 * 960, &type),
                c.pacsize);
    }
    EXPECT_EQ(definition.conceal(definition.codecState, decoded, 1), c.rateHz / 50);
  }
}

// The codec takes 16-bit rates while SetBitRate takes 32-bit ones, so large values must saturate
// before they are narrowed. Plain truncation would turn 70000 into 4464 and 40000 into a negative
// number, and the codec would then pick its lowest rate instead of its highest. 32767 is the
// largest value that fits, and 4000 checks the lower limit.
TEST(ACMCodecWrappers, SilkRatesAboveSixteenBitsSaturateInTheRealCodec) {
  struct Case {
    int index, pacsize;
    int32_t wanted, recorded;
  };
  for (const Case& c : {Case{9, 320, 40000, 32000}, Case{9, 320, 32767, 32000},
                        Case{9, 320, 70000, 32000}, Case{7, 480, 40000, 20000},
                        Case{8, 240, 40000, 25000}, Case{7, 480, 4000, 5000}}) {
    SCOPED_TRACE(testing::Message() << c.index << ": " << c.wanted);
    const CodecParams params = Params(c.index, c.pacsize);
    auto wrapper = Wrapper(params);
    ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
    EXPECT_EQ(wrapper->SetBitRate(c.wanted), 0);
    CodecParams out;
    ASSERT_EQ(wrapper->EncoderParams(&out), 0);
    EXPECT_EQ(out.codecInst.rate, c.recorded);
  }
}

}  // namespace
}  // namespace tessaromedia
