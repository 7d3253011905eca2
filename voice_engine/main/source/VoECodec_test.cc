// The codec interface on a driven engine: the list, the send-codec checks and the SILK size
// rewrite, comfort noise, VAD and receive payload types.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "voice_engine/main/source/VoECodec.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// Builds the codec description that the tests pass in. The payload type defaults to 0 for the
// cases where it plays no part, such as the pure size rewrite. strncpy pads a shorter name with
// zeros and copies at most one character less than the field holds.
CodecInst CodecTestCodec(const char* name, int plfreq, int pacsize, int channels, int rate,
                         int pltype = 0) {
  CodecInst codec;
  std::strncpy(codec.plname, name, sizeof(codec.plname) - 1);
  codec.plfreq = plfreq;
  codec.pacsize = pacsize;
  codec.channels = channels;
  codec.rate = rate;
  codec.pltype = pltype;
  return codec;
}

// The base is constructed first, so its engine already exists when the codec interface is fetched
// from it. The destructor body runs before the base is torn down, which hands the interface
// reference back while the engine is still there.
struct CodecTestEngine : test::DrivenEngine {
  CodecTestEngine() : codec(VoECodec::GetInterface(engine)) {}
  ~CodecTestEngine() { codec->Release(); }
  VoECodec* codec;
};

// Init is deliberately absent from this test: listing codecs and calling the unsupported setters
// must give these results on an engine that was only created.
TEST(VoECodec, ListAndUnsupportedSettersNeedNoInit) {
  CodecTestEngine e;
  const int count = e.codec->NumOfCodecs();
  EXPECT_EQ(count, AudioCodingModule::NumberOfCodecs());
  CodecInst last;
  ASSERT_EQ(e.codec->GetCodec(count - 1, last), 0);
  EXPECT_STREQ(last.plname, "telephone-event");
  EXPECT_EQ(last.pltype, 106);
  // Walks the whole list against the coding module's own table. The 12 kHz SILK entry, for
  // example, must still read 240 here, although SetSendCodec would turn that same entry into 320.
  for (int index = 0; index < count; ++index) {
    CodecInst listed;
    CodecInst entry;
    ASSERT_EQ(e.codec->GetCodec(index, listed), 0);
    ASSERT_EQ(AudioCodingModule::Codec(static_cast<uint8_t>(index), entry), 0);
    EXPECT_EQ(listed.pacsize, entry.pacsize) << index;  // no list entry is rewritten
  }
  // count is the first index past the end. 256 matters because the module takes a uint8_t index:
  // narrowed before the range check it would become 0 and wrongly return the first entry.
  for (int bad : {count, -1, 256}) {
    CodecInst codec;
    EXPECT_EQ(e.codec->GetCodec(bad, codec), -1);
    EXPECT_EQ(e.base->LastError(), kVeInvalidListNr);
  }

  // Lambdas without captures convert to plain function pointers, so setters with different
  // parameters can share one table and one loop.
  const struct {
    const char* name;
    int (*call)(VoECodec&);
  } stubs[] = {
      {"SetISACInitTargetRate", [](VoECodec& c) { return c.SetISACInitTargetRate(0, 32000); }},
      {"SetISACMaxRate", [](VoECodec& c) { return c.SetISACMaxRate(0, 32000); }},
      {"SetISACMaxPayloadSize", [](VoECodec& c) { return c.SetISACMaxPayloadSize(0, 120); }},
      {"SetAMREncFormat", [](VoECodec& c) { return c.SetAMREncFormat(0, 1); }},
      {"SetAMRDecFormat", [](VoECodec& c) { return c.SetAMRDecFormat(0, 1); }},
      {"SetAMRWbEncFormat", [](VoECodec& c) { return c.SetAMRWbEncFormat(0, 1); }},
      {"SetAMRWbDecFormat", [](VoECodec& c) { return c.SetAMRWbDecFormat(0, 1); }},
  };
  for (const auto& stub : stubs) {
    // Clears the code left by the previous setter. All of them fail with the same code, so without
    // this a setter that stored nothing would still pass.
    e.shared().SetLastError(0);
    EXPECT_EQ(stub.call(*e.codec), -1) << stub.name;
    EXPECT_EQ(e.base->LastError(), kVeFuncNotSupported) << stub.name;
  }
}

// Pins which error wins when several could apply: initialisation first, then the codec's own
// arguments, then the channel lookup, and last the sizes that the module refuses.
TEST(VoECodec, SendCodecChecksComeInOrder) {
  CodecTestEngine e;
  const CodecInst pcmu = CodecTestCodec("PCMU", 8000, 160, 1, 64000, 0);
  // No channel exists yet either, so this also shows that the missing Init is reported ahead of
  // the unknown channel.
  EXPECT_EQ(e.codec->SetSendCodec(0, pcmu), -1);
  EXPECT_EQ(e.base->LastError(), kVeNotInitialized);
  ASSERT_EQ(e.Init(), 0);
  const int channel = e.base->CreateChannel();

  // Each row is a refusal with the code it must leave. The telephone event name is spelled in a
  // different case from the list's entry and is refused all the same.
  const struct {
    CodecInst codec;
    int channel;
    int error;
  } cases[] = {
      {CodecTestCodec("cn", 16000, 480, 1, 0, 98), channel, kVeInvalidArgument},
      {CodecTestCodec("Telephone-Event", 8000, 240, 1, 0, 106), channel, kVeInvalidArgument},
      {CodecTestCodec("red", 8000, 160, 1, 0, 127), channel, kVeInvalidArgument},
      {CodecTestCodec("L16", 16000, 960, 1, 256000, 96), channel, kVeInvalidArgument},
      // Three channels are refused before the lookup of a channel that does not exist.
      {CodecTestCodec("PCMU", 8000, 160, 3, 64000, 0), 9, kVeInvalidArgument},
      {pcmu, 9, kVeChannelNotValid},
      // The list's own 12 kHz SILK entry becomes 320 samples, which the module does not take.
      {CodecTestCodec("SILK", 12000, 240, 1, 20000, 112), channel, kVeInvalidArgument},
      {CodecTestCodec("PCMU", 8000, 170, 1, 64000, 0), channel, kVeInvalidArgument},
  };
  for (const auto& c : cases) {
    e.shared().SetLastError(0);
    EXPECT_EQ(e.codec->SetSendCodec(c.channel, c.codec), -1) << c.codec.plname;
    EXPECT_EQ(e.base->LastError(), c.error) << c.codec.plname << " " << c.codec.pacsize;
  }

  // The same PCMU description that failed before Init and on channel 9 is accepted here, so those
  // refusals came from the engine state and the channel, not from the codec.
  ASSERT_EQ(e.codec->SetSendCodec(channel, pcmu), 0);
  CodecInst sent;
  ASSERT_EQ(e.codec->GetSendCodec(channel, sent), 0);
  EXPECT_STREQ(sent.plname, "PCMU");
  EXPECT_EQ(sent.pacsize, 160);
  EXPECT_EQ(e.codec->GetSendCodec(9, sent), -1);
  EXPECT_EQ(e.base->LastError(), kVeChannelNotValid);
}

// The first six rows scale by 4/3, which keeps the duration: 240 samples at 12 kHz and 320 at 16
// kHz are both 20 ms, as are 480 at 24 kHz and 640 at 32 kHz. The last two rows must pass
// unchanged, one for its frequency and one for its size.
TEST(VoECodec, SilkSizesAreRewrittenBothWays) {
  const struct {
    int plfreq;
    int interfaceSize;
    int moduleSize;
  } rows[] = {{12000, 240, 320}, {12000, 480, 640}, {12000, 720, 960},
              {24000, 480, 640}, {24000, 960, 1280}, {24000, 1440, 1920},
              {16000, 320, 320}, {12000, 1200, 1200}};
  for (const auto& row : rows) {
    CodecInst codec = CodecTestCodec("silk", row.plfreq, row.interfaceSize, 1, 20000);
    VoECodecImpl::InterfaceToModule(codec);
    EXPECT_EQ(codec.pacsize, row.moduleSize) << row.plfreq << "/" << row.interfaceSize;
    // Sets the module size directly, so the way back is tested from the right input even if the
    // forward rewrite failed.
    codec.pacsize = row.moduleSize;
    VoECodecImpl::ModuleToInterface(codec);
    if (row.interfaceSize != row.moduleSize) {
      EXPECT_EQ(codec.pacsize, row.interfaceSize) << row.plfreq << "/" << row.moduleSize;
    }
  }
  // Frequency and size match the first SILK row, so only the name can keep this codec from being
  // rewritten to 320.
  CodecInst pcmu = CodecTestCodec("PCMU", 12000, 240, 1, 64000);
  VoECodecImpl::InterfaceToModule(pcmu);
  EXPECT_EQ(pcmu.pacsize, 240);

  CodecTestEngine e;
  ASSERT_EQ(e.Init(), 0);
  const int channel = e.base->CreateChannel();
  // 720 reaches the module as 960, which it takes.
  for (const int given : {720, 960}) {
    // 960 is not an interface size at 12 kHz, so it passes through unchanged, while 720 is
    // rewritten to 960. Both therefore end up as 960 in the module and read back as 720.
    e.shared().SetLastError(0);
    ASSERT_EQ(e.codec->SetSendCodec(channel, CodecTestCodec("SILK", 12000, given, 1, 20000, 112)),
              0)
        << given << ": " << e.base->LastError();
    CodecInst sent;
    ASSERT_EQ(e.codec->GetSendCodec(channel, sent), 0);
    EXPECT_EQ(sent.pacsize, 720) << given;
    // Asks the channel itself, past the interface's rewrite, to see the size that the module
    // really holds.
    CodecInst inModule;
    ASSERT_EQ(e.channel(channel)->GetSendCodec(inModule), 0);
    EXPECT_EQ(inModule.pacsize, 960) << given;
  }
}

// The output channel count of the audio processing must follow the send codec in both directions:
// up to 2 for stereo and back to 1 when a mono codec replaces it.
TEST(VoECodec, StereoSendCodecWidensTheNearEndProcessing) {
  CodecTestEngine e;
  ASSERT_EQ(e.Init(), 0);
  const int channel = e.base->CreateChannel();
  ASSERT_EQ(e.codec->SetSendCodec(channel, CodecTestCodec("PCMU", 8000, 160, 2, 64000, 110)), 0);
  EXPECT_EQ(e.shared().audio_processing()->num_output_channels(), 2);
  ASSERT_EQ(e.codec->SetSendCodec(channel, CodecTestCodec("PCMU", 8000, 160, 1, 64000, 0)), 0);
  EXPECT_EQ(e.shared().audio_processing()->num_output_channels(), 1);
}

TEST(VoECodec, ComfortNoiseAndVad) {
  CodecTestEngine e;
  EXPECT_EQ(e.codec->SetSendCNPayloadType(0, 100, 16000), -1);
  EXPECT_EQ(e.base->LastError(), kVeNotInitialized);
  ASSERT_EQ(e.Init(), 0);
  const int channel = e.base->CreateChannel();
  // Types 95 and 128 lie just outside the accepted range, and 96 and 127 are its ends. The row for
  // channel 9 has a valid type and frequency, so only the channel can be at fault.
  const struct {
    int channel, type, frequency, result, error;
  } cases[] = {
      {channel, 95, 16000, -1, kVeInvalidPlType},  {channel, 128, 32000, -1, kVeInvalidPlType},
      {channel, 100, 8000, -1, kVeInvalidPlFrequency}, {9, 100, 16000, -1, kVeChannelNotValid},
      {channel, 96, 16000, 0, 0},                  {channel, 127, 32000, 0, 0},
  };
  for (const auto& c : cases) {
    // The successful rows expect error 0, which holds only if the code from the row before is
    // cleared first.
    e.shared().SetLastError(0);
    EXPECT_EQ(e.codec->SetSendCNPayloadType(c.channel, c.type, c.frequency), c.result) << c.type;
    EXPECT_EQ(e.base->LastError(), c.error) << c.type << "/" << c.frequency;
  }

  // Each start value differs from what the first read must return, so an output that is not
  // written shows up.
  bool enabled = false;
  int mode = -1;
  bool disabledDTX = true;
  // Mode 7 does not make the call fail; it reads back as 0, whereas mode 3 below is kept.
  ASSERT_EQ(e.codec->SetVADStatus(channel, true, 7, false), 0);
  ASSERT_EQ(e.codec->GetVADStatus(channel, enabled, mode, disabledDTX), 0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(mode, 0);
  EXPECT_FALSE(disabledDTX);
  ASSERT_EQ(e.codec->SetVADStatus(channel, true, 3, true), 0);
  ASSERT_EQ(e.codec->GetVADStatus(channel, enabled, mode, disabledDTX), 0);
  EXPECT_EQ(mode, 3);
  EXPECT_TRUE(disabledDTX);
  // Switching VAD off while asking for DTX to stay enabled still reads back as DTX disabled.
  ASSERT_EQ(e.codec->SetVADStatus(channel, false, 2, false), 0);
  ASSERT_EQ(e.codec->GetVADStatus(channel, enabled, mode, disabledDTX), 0);
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(disabledDTX);
  EXPECT_EQ(e.codec->SetVADStatus(9, false, 0, false), -1);
  EXPECT_EQ(e.base->LastError(), kVeChannelNotValid);
}

// The channel sends over loopback to the port filled in by ReceivingChannel, so no remote end is
// needed.
TEST(VoECodec, SendCNPayloadTypeIsRefusedWhileSending) {
  CodecTestEngine e;
  ASSERT_EQ(e.Init(), 0);
  int port = 0;
  const int channel = e.ReceivingChannel(port);
  ASSERT_GE(channel, 0);
  ASSERT_EQ(e.base->SetSendDestination(channel, port, "127.0.0.1"), 0);
  ASSERT_EQ(e.base->StartSend(channel), 0);
  EXPECT_EQ(e.codec->SetSendCNPayloadType(channel, 100, 16000), -1);
  EXPECT_EQ(e.base->LastError(), kVeSending);
  ASSERT_EQ(e.base->StopSend(channel), 0);
  // The arguments are the same as in the refused call, so sending was the only obstacle.
  EXPECT_EQ(e.codec->SetSendCNPayloadType(channel, 100, 16000), 0);
}

// Follows one codec through lookup, removal and re-registration, then checks that playout and
// listening each block a change.
TEST(VoECodec, ReceivePayloadTypesMoveAndAreRefusedWhileActive) {
  CodecTestEngine e;
  ASSERT_EQ(e.Init(), 0);
  const int channel = e.base->CreateChannel();
  CodecInst g729 = CodecTestCodec("G729", 8000, 160, 1, 8000, 18);
  // Nothing was registered by the test, so a new channel must already know G729.
  ASSERT_EQ(e.codec->GetRecPayloadType(channel, g729), 0);
  EXPECT_EQ(g729.pltype, 18);

  g729.pltype = -1;  // removes it from both tables
  ASSERT_EQ(e.codec->SetRecPayloadType(channel, g729), 0);
  EXPECT_EQ(e.codec->GetRecPayloadType(channel, g729), -1);
  EXPECT_EQ(e.base->LastError(), kVeRtpRtcpModuleError);

  g729.pltype = 120;
  ASSERT_EQ(e.codec->SetRecPayloadType(channel, g729), 0);
  // Overwrites the 120 that the test itself stored, so the value checked below must come from the
  // lookup.
  g729.pltype = 0;
  ASSERT_EQ(e.codec->GetRecPayloadType(channel, g729), 0);
  EXPECT_EQ(g729.pltype, 120);

  ASSERT_EQ(e.base->StartPlayout(channel), 0);
  EXPECT_EQ(e.codec->SetRecPayloadType(channel, g729), -1);
  EXPECT_EQ(e.base->LastError(), kVeAlreadyPlaying);
  // Playout ends before listening starts, so that each refusal has a single cause and its own
  // error code.
  ASSERT_EQ(e.base->StopPlayout(channel), 0);
  int port = 0;
  ASSERT_TRUE(e.Listen(channel, port));
  EXPECT_EQ(e.codec->SetRecPayloadType(channel, g729), -1);
  EXPECT_EQ(e.base->LastError(), kVeAlreadyListening);
}

}  // namespace
}  // namespace tessaromedia
