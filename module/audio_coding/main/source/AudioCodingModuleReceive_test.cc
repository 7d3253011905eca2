/*
 * Drives the receive side of the audio coding module from outside: packets go in with an RTP
 * header or as bare payloads, 10 ms blocks come out of playout, and result codes, the reported
 * codec and decoded samples are compared. A codec has to be registered before its packets are
 * accepted, except comfort noise, which a new module already knows. The last two tests put a
 * retransmission store between arrival and delivery; there a simulated clock and the Process call
 * decide when missing packets are requested.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_coding/main/source/ACMPacketRequestCallback.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/test/AudioCodingModuleTestSupport.h"
#include "module/audio_coding/main/test/ModuleLink.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

using acm_test::NewModule;
using acm_test::RtpHeader;
using acm_test::TableCodec;

constexpr int kPacketSamples = 160;

// A 20 ms PCMU payload of a constant (per channel; two channels interleaved).
std::vector<uint8_t> PcmuPayload(int16_t left, int channels = 1, int16_t right = 0) {
  std::vector<int16_t> samples;
  for (int i = 0; i < kPacketSamples; ++i) {
    samples.push_back(left);
    if (channels == 2) samples.push_back(right);
  }
  // Mu-law gives one byte per sample, so a mono payload ends with 160 bytes and an interleaved
  // stereo one with 320. The spare byte is cut off because callers take size() as the payload
  // length.
  std::vector<uint8_t> codes(samples.size() + 1);
  TessaroG711_EncodeU(nullptr, samples.data(), static_cast<int16_t>(samples.size()), codes.data());
  codes.resize(samples.size());
  return codes;
}

int32_t Incoming(AudioCodingModule& module, const std::vector<uint8_t>& payload,
                 const ParsedRtpHeader& header, uint16_t rttMs = 0) {
  return module.IncomingPacket(payload.data(), static_cast<int32_t>(payload.size()), header, rttMs);
}

// Twenty 10 ms blocks of playout; the last frame.
AudioFrame PlayOut(AudioCodingModule& module, int blocks = 20, int rateHz = -1) {
  // The same frame is overwritten block after block, so the caller sees just the last. A rate of
  // -1 leaves the choice to the module. A failed block is reported but does not end the loop.
  AudioFrame frame;
  for (int b = 0; b < blocks; ++b) EXPECT_EQ(module.PlayoutData10Ms(rateHz, frame), 0);
  return frame;
}

TEST(AudioCodingModuleReceive, ComfortNoiseNeedsNoRegistrationButOtherCodecsDo) {
  auto module = NewModule();
  const std::vector<uint8_t> sid = {40, 1, 2, 3, 4, 5, 6, 7, 8};
  for (uint8_t payloadType : {13, 98, 99}) {
    SCOPED_TRACE(payloadType);
    // The payload type doubles as sequence number and timestamp factor: 13 gives 12480, 98 gives
    // 94080. The stream runs forward, so age cannot be a reason for refusal.
    EXPECT_EQ(Incoming(*module, sid, RtpHeader(payloadType, payloadType, 960u * payloadType)), 0);
  }
  // PCMU before its registration reaches the jitter buffer, which does not know it.
  EXPECT_EQ(Incoming(*module, PcmuPayload(0), RtpHeader(0, 200, 200000)), -1);
  CodecInst codec;
  EXPECT_EQ(module->ReceiveCodec(codec), -1);
  EXPECT_EQ(codec.pltype, -1);
}

TEST(AudioCodingModuleReceive, ReceiveCodecFollowsThePayloadTypeOfThePackets) {
  auto module = NewModule();
  ASSERT_EQ(module->RegisterReceiveCodec(TableCodec("PCMU")), 0);
  ASSERT_EQ(module->RegisterReceiveCodec(TableCodec("PCMA")), 0);
  struct Step {
    uint8_t payloadType;
    const char* name;
  };
  uint16_t sequence = 0;
  for (const Step& step : {Step{0, "PCMU"}, Step{8, "PCMA"}, Step{13, "PCMA"}, Step{0, "PCMU"}}) {
    SCOPED_TRACE(step.payloadType);
    // PCMA is fed mu-law bytes as well. That is enough here, since both codecs use one byte per
    // sample and nothing is played out.
    const std::vector<uint8_t> payload =
        step.payloadType == 13 ? std::vector<uint8_t>{40, 1, 2} : PcmuPayload(1000);
    EXPECT_EQ(Incoming(*module, payload, RtpHeader(step.payloadType, sequence, sequence * 160u)),
              0);
    ++sequence;
    CodecInst codec;
    // No playout happens in this loop, so the reported codec has to change as soon as the packet
    // is taken in.
    ASSERT_EQ(module->ReceiveCodec(codec), 0);
    EXPECT_STREQ(codec.plname, step.name);  // comfort noise switches nothing
    EXPECT_EQ(module->ReceiveFrequency(), 8000);
  }
}

TEST(AudioCodingModuleReceive, TwoChannelPcmuPlaysEachChannelFromItsHalf) {
  auto module = NewModule();
  ASSERT_EQ(module->RegisterReceiveCodec(TableCodec("PCMU")), 0);
  ASSERT_EQ(module->RegisterReceiveCodec(TableCodec("PCMU", 2)), 0);
  for (uint16_t s = 0; s < 10; ++s) {
    ASSERT_EQ(Incoming(*module, PcmuPayload(1000, 2, -3000), RtpHeader(110, s, s * 160u, 2)), 0);
  }
  AudioFrame frame = PlayOut(*module, 10);
  ASSERT_EQ(frame.num_channels_, 2);
  ASSERT_EQ(frame.samples_per_channel_, 80);
  int16_t left = 0, right = 0, speechType = 0;
  // Mu-law is lossy, so 1000 and -3000 need not come back exactly. One code of each is decoded
  // separately to get the values playout should show.
  const std::vector<uint8_t> leftCode = PcmuPayload(1000), rightCode = PcmuPayload(-3000);
  TessaroG711_DecodeU(nullptr, leftCode.data(), 1, &left, 1, &speechType);
  TessaroG711_DecodeU(nullptr, rightCode.data(), 1, &right, 1, &speechType);
  // Output is interleaved, left first: indexes 40 and 41 are sample 20 of the left and of the
  // right channel. Swapped channels would fail here.
  EXPECT_EQ(frame.data_[40], left);
  EXPECT_EQ(frame.data_[41], right);
  // Comfort noise is registered in the second jitter buffer too.
  EXPECT_EQ(Incoming(*module, {40, 1, 2, 3, 4, 5, 6, 7, 8, 9}, RtpHeader(13, 10, 1600, 2)), 0);
  // Back to mono: a PCMU packet flushes and plays one channel.
  for (uint16_t s = 11; s < 20; ++s) {
    ASSERT_EQ(Incoming(*module, PcmuPayload(500), RtpHeader(0, s, s * 160u)), 0);
  }
  frame = PlayOut(*module, 10);
  EXPECT_EQ(frame.num_channels_, 1);
  // Unregistering the last two-channel codec removes the second jitter buffer.
  EXPECT_EQ(module->UnregisterReceiveCodec(110), 0);
  // Packet 20 continues the stream, so the refusal comes from the removed registration and not
  // from a late sequence number.
  EXPECT_EQ(Incoming(*module, PcmuPayload(1000, 2, -3000), RtpHeader(110, 20, 3200, 2)), -1);
}

TEST(AudioCodingModuleReceive, UnregisteringComfortNoiseRemovesAllOfIt) {
  auto module = NewModule();
  const std::vector<uint8_t> sid = {40, 1, 2};
  EXPECT_EQ(module->UnregisterReceiveCodec(77), 0);  // nobody has it
  // Naming one of the comfort noise payload types is enough: 98 is unregistered, and the loop
  // below finds 13 and 99 refused as well.
  EXPECT_EQ(module->UnregisterReceiveCodec(98), 0);
  for (uint8_t payloadType : {13, 98, 99}) {
    EXPECT_EQ(Incoming(*module, sid, RtpHeader(payloadType, payloadType, 100u * payloadType)), -1);
  }
  // InitializeReceiver registers it again.
  EXPECT_EQ(module->InitializeReceiver(), 0);
  EXPECT_EQ(Incoming(*module, sid, RtpHeader(13, 1, 1000)), 0);
}

TEST(AudioCodingModuleReceive, RefusedRegistrationKeepsWhatWasRegistered) {
  struct Case {
    const char* what;
    CodecInst codec;
    const char* trace;
  };
  CodecInst threeChannels = TableCodec("PCMU");
  threeChannels.channels = 3;
  CodecInst unknown = TableCodec("PCMU");
  std::strcpy(unknown.plname, "opus");
  CodecInst badPayloadType = TableCodec("PCMA");
  badPayloadType.pltype = 128;
  // PCMA is asked for at a payload type in use while it is itself registered at 8. The refusal
  // must disturb neither entry.
  CodecInst takenPayloadType = TableCodec("PCMA");
  takenPayloadType.pltype = 0;  // PCMU has it
  const Case cases[] = {
      {"three channels", threeChannels, "More than 2 audio channel is not supported."},
      {"unknown name", unknown, "Wrong codec params to be registered as receive codec"},
      {"payload type 128", badPayloadType, "Invalid payload-type 128 for PCMA."},
      {"a payload type PCMU has", takenPayloadType,
       "Receive codec could not be registered in JitterEQ"},
      {"iLBC, which cannot be created", TableCodec("ILBC"),
       "could not initialize the receive codec, codec not registered"},
  };
  // A new module per case keeps one refusal from affecting the next. The trace scope opens before
  // the module is made and closes after it is destroyed, so it covers the module's whole life.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingTraceCallback traces;
    EarlyTraceCallbackScope scope(traces);
    auto module = NewModule();
    ASSERT_EQ(module->RegisterReceiveCodec(TableCodec("PCMU")), 0);
    ASSERT_EQ(module->RegisterReceiveCodec(TableCodec("PCMA")), 0);
    EXPECT_EQ(module->RegisterReceiveCodec(c.codec), -1);
    EXPECT_EQ(traces.CountEndingWith(c.trace), 1);
    // PCMA keeps its payload type 8, PCMU its 0.
    for (uint8_t payloadType : {8, 0}) {
      EXPECT_EQ(Incoming(*module, PcmuPayload(100), RtpHeader(payloadType, payloadType, 0)), 0);
      CodecInst codec;
      ASSERT_EQ(module->ReceiveCodec(codec), 0);
      EXPECT_EQ(codec.pltype, payloadType);
    }
  }
}

TEST(AudioCodingModuleReceive, PlayoutComesAtTheAskedRate) {
  struct Case {
    int asked;
    int32_t result;
    int samples;
  };
  const Case cases[] = {
      {-1, 0, 80}, {8000, 0, 80}, {16000, 0, 160}, {48000, 0, 480}, {44100, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    auto module = NewModule(9);
    ASSERT_EQ(module->RegisterReceiveCodec(TableCodec("PCMU")), 0);
    for (uint16_t s = 0; s < 5; ++s)
      Incoming(*module, PcmuPayload(1000), RtpHeader(0, s, 160u * s));
    AudioFrame frame;
    // A marker that playout has to overwrite; the 0 expected below then cannot be a leftover.
    frame.timestamp_ = 77;
    EXPECT_EQ(module->PlayoutData10Ms(c.asked, frame), c.result);
    if (c.result < 0) continue;
    EXPECT_EQ(frame.samples_per_channel_, c.samples);
    EXPECT_EQ(frame.sample_rate_hz_, c.asked < 0 ? 8000 : c.asked);
    EXPECT_EQ(frame.id_, 9);
    EXPECT_EQ(frame.energy_, 0xFFFFFFFFu);
    EXPECT_EQ(frame.timestamp_, 0u);
    // Stays at the decoder's 8000 Hz even after a 48000 Hz block, so it does not tell the rate
    // last asked for.
    EXPECT_EQ(module->PlayoutFrequency(), 8000);
  }
}

TEST(AudioCodingModuleReceive, SettingsOutsideTheirRangesAreRefused) {
  auto module = NewModule();
  EXPECT_EQ(module->SetMinimumPlayoutDelay(1001), -1);
  EXPECT_EQ(module->SetMinimumPlayoutDelay(-1), -1);
  EXPECT_EQ(module->SetMinimumPlayoutDelay(1000), 0);
  EXPECT_EQ(module->SetPlayoutMode(3), -1);
  EXPECT_EQ(module->SetPlayoutMode(2), 0);
  EXPECT_EQ(module->PlayoutMode(), 2);
  EXPECT_EQ(module->SetBackgroundNoiseMode(3), -1);
  EXPECT_EQ(module->SetBackgroundNoiseMode(1), 0);
  int32_t mode = -1;
  EXPECT_EQ(module->BackgroundNoiseMode(mode), 0);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(module->SetAVTPlayout(true), 0);
  EXPECT_TRUE(module->AVTPlayout());
  EXPECT_EQ(module->SetReceiveVADMode(3), 0);
  EXPECT_EQ(module->ReceiveVADMode(), 3);
  EXPECT_EQ(module->RegisterToneDetectionCallback(nullptr, 0), -1);
  EXPECT_EQ(module->DecoderEstimatedBandwidth(), -1);
}

TEST(AudioCodingModuleReceive, RefusesPayloadsLongerThanItsPacketSize) {
  auto module = NewModule();
  ASSERT_EQ(module->RegisterReceiveCodec(TableCodec("PCMU")), 0);
  ASSERT_EQ(module->RegisterReceiveCodec(TableCodec("PCMU", 2)), 0);
  const std::vector<uint8_t> longest(AudioCodingModule::kMaxPacketSize, 0xFF);
  // One byte over the limit is the smallest length that must be refused, by both entry calls and
  // for both channel counts.
  const std::vector<uint8_t> tooLong(AudioCodingModule::kMaxPacketSize + 1, 0xFF);
  for (uint8_t payloadType : {0, 110}) {
    SCOPED_TRACE(payloadType);
    const uint8_t channels = payloadType == 0 ? 1 : 2;
    EXPECT_EQ(Incoming(*module, tooLong, RtpHeader(payloadType, 1, 0, channels)), -1);
    EXPECT_EQ(module->IncomingPayload(tooLong.data(), static_cast<int32_t>(tooLong.size()),
                                      payloadType, 0),
              -1);
    // The result for the longest packet is left unchecked; what counts is that the two playout
    // blocks after it succeed.
    Incoming(*module, longest, RtpHeader(payloadType, 2, 160, channels));
    PlayOut(*module, 2);
  }
  EXPECT_EQ(module->IncomingPacket(longest.data(), -1, RtpHeader(0, 3, 320), 0), -1);
  EXPECT_EQ(module->IncomingPayload(longest.data(), -1, 0, 0), -1);
}

TEST(AudioCodingModuleReceive, IncomingPayloadNumbersThePayloadsItself) {
  auto module = NewModule();
  ASSERT_EQ(module->RegisterReceiveCodec(TableCodec("PCMU")), 0);
  const std::vector<uint8_t> payload = PcmuPayload(2000);
  EXPECT_EQ(module->IncomingPayload(payload.data(), 160, 77, 0), -1);  // nobody has it
  for (int k = 0; k < 10; ++k) {
    // The caller gives no sequence number and repeats the same bytes and arguments. Ten accepted
    // payloads of 20 ms make 200 ms, twice what is played next.
    ASSERT_EQ(module->IncomingPayload(payload.data(), 160, 0, 0), 0);
  }
  const AudioFrame frame = PlayOut(*module, 10);
  int16_t expected = 0, speechType = 0;
  TessaroG711_DecodeU(nullptr, payload.data(), 1, &expected, 1, &speechType);
  EXPECT_EQ(frame.speech_type_, AudioFrame::kNormalSpeech);
  EXPECT_EQ(frame.data_[40], expected);
  CodecInst codec;
  ASSERT_EQ(module->ReceiveCodec(codec), 0);
  EXPECT_STREQ(codec.plname, "PCMU");
}

// The packet request callback of a voice channel: records the requests; may resend from inside.
class RecordingRequests : public ACMPacketRequestCallback {
 public:
  int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) override {
    requests.emplace_back(sequenceNumbers, sequenceNumbers + length);
    // The entry is stored before the hook runs and is passed by reference into `requests`, so that
    // reference holds only until the next request is appended. An unset hook is skipped.
    if (onRequest) onRequest(requests.back());
    return 0;
  }

  std::vector<std::vector<uint16_t>> requests;
  std::function<void(const std::vector<uint16_t>&)> onRequest;
};

// A PCMU receiver on a simulated clock with its retransmission store on, asking `requests`.
struct RetransmittingReceiver {
  RetransmittingReceiver() {
    clock.nowMs = 5000;
    module = NewModule(3, &clock);
    EXPECT_EQ(module->RegisterReceiveCodec(TableCodec("PCMU")), 0);
    module->RegisterPacketRequestCallback(&requests);
    EXPECT_EQ(module->EnableLostRetrans(true), 0);
  }
  // Packet `s` of 100 bytes, its timestamp 160 x s.
  int32_t send(uint16_t s) { return Incoming(*module, PcmuPayload(100), RtpHeader(0, s, 160u * s)); }

  // The member order matters twice. Destruction runs in reverse, so the module goes first, while
  // the clock and callback it was given still exist; and the tests unpack the struct by position
  // as clock, requests, module.
  testbed::SimulatedClock clock;
  RecordingRequests requests;
  acm_test::ModulePtr module;
};

TEST(AudioCodingModuleReceive, RetransmissionStoreAsksAndDeliversThroughTheModule) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  RetransmittingReceiver receiver;
  auto& [clock, requests, module] = receiver;
  const auto send = [&](uint16_t s) { return receiver.send(s); };
  EXPECT_EQ(module->TimeUntilNextProcess(), 1);
  // 975..999 arrive, 1000..1003 are lost, 1004 and 1005 are held.
  for (uint16_t s = 975; s < 1000; ++s) ASSERT_EQ(send(s), 0);
  // 1004 opens the gap after 999. It returns 0 although it has to wait, so the result does not
  // tell a held packet from a delivered one.
  EXPECT_EQ(send(1004), 0);
  EXPECT_EQ(send(1005), 0);
  EXPECT_EQ(module->TimeUntilNextProcess(), -1);
  // The resends arrive from within the request, on the process thread.
  requests.onRequest = [&](const std::vector<uint16_t>& numbers) {
    // These calls enter the module again while its Process call is still running, so
    // IncomingPacket has to work from inside the request callback.
    for (uint16_t s : numbers) EXPECT_EQ(send(s), 0);
  };
  EXPECT_EQ(module->Process(), 0);
  ASSERT_EQ(requests.requests.size(), 1u);
  EXPECT_EQ(requests.requests[0], (std::vector<uint16_t>{1000, 1001, 1002, 1003}));
  // Passes lie 11 ms apart, so this step makes the second one due. After it the gap is closed and
  // nothing is held.
  clock.nowMs += 11;
  EXPECT_EQ(module->TimeUntilNextProcess(), -1);
  EXPECT_EQ(module->Process(), 0);
  EXPECT_EQ(module->TimeUntilNextProcess(), 1);  // nothing held any more
  EXPECT_EQ(traces.CountEndingWith("Nack toPlayPacket seq=1005 distance==1"), 1);
  // Older than what was delivered: too late.
  EXPECT_EQ(send(1001), -1);
  EXPECT_EQ(traces.CountEndingWith("IncomingPacket Too Late 1001"), 1);
  // Switched off while holding: the held packets go, the next packet is delivered at once.
  EXPECT_EQ(send(1010), 0);
  clock.nowMs += 11;
  // Confirms that 1010 is held, since 1006 to 1009 are missing. Otherwise the switch-off below
  // would have nothing to discard.
  EXPECT_EQ(module->TimeUntilNextProcess(), -1);
  EXPECT_EQ(module->EnableLostRetrans(false), 0);
  EXPECT_EQ(module->TimeUntilNextProcess(), 1);
  EXPECT_EQ(send(1006), 0);
  EXPECT_EQ(module->TimeUntilNextProcess(), 1);
}

class AcmReceiveCountingWakeUp : public ProcessWakeUp {
 public:
  void WakeUp() override { ++count; }
  int count = 0;
};

TEST(AudioCodingModuleReceive, RetransmissionStoreLetsTheProcessThreadSleepUntilAPassIsDue) {
  RetransmittingReceiver receiver;
  auto& [clock, requests, module] = receiver;
  const auto send = [&](uint16_t s) { return receiver.send(s); };
  AcmReceiveCountingWakeUp wakeUp;
  module->SetProcessWakeUp(&wakeUp);
  // Nothing held: the module still asks to be polled, but no pass can fall due.
  EXPECT_EQ(module->TimeUntilNextProcess(), 1);
  // Polling and real work have separate answers: TimeUntilNextProcess says 1 ms, while this one
  // allows a sleep of at least 100 ms.
  EXPECT_GE(module->TimeUntilWorkDue(), 100);
  for (uint16_t s = 975; s < 1000; ++s) ASSERT_EQ(send(s), 0);
  EXPECT_EQ(wakeUp.count, 0);
  // The first held packet wakes the thread; the second finds it awake.
  EXPECT_EQ(send(1004), 0);
  EXPECT_EQ(wakeUp.count, 1);
  EXPECT_EQ(send(1005), 0);
  EXPECT_EQ(wakeUp.count, 1);
  EXPECT_LT(module->TimeUntilWorkDue(), 1);
  EXPECT_EQ(module->TimeUntilNextProcess(), -1);
  // No onRequest hook is set in this test, so the request goes unanswered and 1004 and 1005 stay
  // held for the steps below.
  EXPECT_EQ(module->Process(), 0);
  ASSERT_EQ(requests.requests.size(), 1u);
  // Still held: the next pass is due 11 ms after this one, whoever asks in between.
  const struct {
    // The clock moves by stepMs before both questions. The offsets from the pass are thus 0, 5, 10
    // and 11 ms, which leaves 11, 6, 1 and 0 until work is due. nextProcess keeps the polling
    // answer 1 until then and turns to -1.
    uint32_t stepMs;
    int32_t workDue;
    int32_t nextProcess;
  } steps[] = {{0, 11, 1}, {5, 6, 1}, {5, 1, 1}, {1, 0, -1}};
  for (const auto& step : steps) {
    clock.nowMs += step.stepMs;
    SCOPED_TRACE(clock.nowMs);
    EXPECT_EQ(module->TimeUntilWorkDue(), step.workDue);
    EXPECT_EQ(module->TimeUntilNextProcess(), step.nextProcess);
  }
  // Switched off and on again: nothing held, and a deregistered module wakes nobody.
  EXPECT_EQ(module->EnableLostRetrans(false), 0);
  EXPECT_EQ(module->EnableLostRetrans(true), 0);
  // wakeUp is declared after the receiver and so destroyed before it; clearing the pointer keeps
  // the module from holding one to a dead object.
  module->SetProcessWakeUp(nullptr);
  // Another run of 25 packets, as at the start. 1130 then leaves 1125 to 1129 missing and is held,
  // which would wake the thread if a wake-up were still set.
  for (uint16_t s = 1100; s < 1125; ++s) ASSERT_EQ(send(s), 0);
  EXPECT_EQ(send(1130), 0);
  EXPECT_LT(module->TimeUntilWorkDue(), 100);  // held
  EXPECT_EQ(wakeUp.count, 1);
}

}  // namespace
}  // namespace tessaromedia
