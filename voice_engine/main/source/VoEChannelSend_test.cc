// A channel's construction and send path, watched from a plain-socket peer: the registered
// codecs, the PCMU packets and their counters, the order of mute, external processing and
// in-band DTMF, and pause.

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

using test::DrivenEngine;
using test::GoertzelPower;
using test::ParseSentRtp;
using test::SentRtp;
using test::WaitUntil;
using testbed::RtpPeer;

constexpr double kPi = 3.14159265358979323846;
constexpr int kPcmuPacketBytes = 12 + 160;

// Samples a sine with its phase taken from the index, so no rounding error builds up over a long
// buffer. The amplitude must stay within 32767 or the cast to 16 bits would not hold the peak.
// With 440 Hz at 16000 Hz and 16000 samples the buffer spans one second and exactly 440 periods,
// so it can be looped without a click at the seam.
std::vector<int16_t> Sine(double hz, int rateHz, int samples, double amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    out[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * i / rateHz)));
  }
  return out;
}

// Takes a snapshot: each call parses again what the peer has received so far and keeps the
// datagrams from the RTP socket that parse, so RTCP does not disturb the counts.
std::vector<SentRtp> SentPackets(const RtpPeer& peer) {
  std::vector<SentRtp> packets;
  for (const testbed::PeerDatagram& datagram : peer.Received()) {
    SentRtp rtp;
    if (datagram.socket == RtpPeer::kRtp && ParseSentRtp(datagram.bytes, rtp)) packets.push_back(rtp);
  }
  return packets;
}

// Returns as soon as at least count packets are there, so it cannot show that there were too many.
// Tests that need an exact number check the size of a later snapshot as well.
bool WaitForPackets(const RtpPeer& peer, size_t count) {
  return WaitUntil([&] { return SentPackets(peer).size() >= count; });
}

// An initialised engine with one channel sending to the peer.
struct SendingChannel {
  // The channel listens too: without receive sockets the transport would bind its send socket
  // to the destination port, which the peer holds.
  explicit SendingChannel(const RtpPeer& peer) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
    // cannot be used in a constructor. A failed step therefore does not stop the ones after it.
    EXPECT_EQ(engine.Init(), 0);
    int localPort = 0;
    id = engine.ReceivingChannel(localPort);
    EXPECT_EQ(engine.base->SetSendDestination(id, peer.port(RtpPeer::kRtp), "127.0.0.1"), 0);
    channel = engine.channel(id);
  }
  DrivenEngine engine;
  int id = -1;
  // Borrowed from the engine above, so it must not be used once the engine is gone.
  voe::Channel* channel = nullptr;
};

TEST(VoEChannel, InitRegistersTheCodecTableAndSendsMonoPcmuWithCompoundRtcp) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  const int id = engine.base->CreateChannel();
  voe::Channel* channel = engine.channel(id);
  CodecInst sendCodec;
  ASSERT_EQ(channel->GetSendCodec(sendCodec), 0);
  EXPECT_STRCASEEQ(sendCodec.plname, "PCMU");
  EXPECT_EQ(sendCodec.pltype, 0);
  EXPECT_EQ(sendCodec.plfreq, 8000);
  EXPECT_EQ(sendCodec.pacsize, 160);
  EXPECT_EQ(sendCodec.channels, 1);
  RtpRtcp& rtp = *channel->RtpRtcpModuleForTest();
  EXPECT_EQ(rtp.RTCP(), kRtcpCompound);
  bool stereoPcmu = false;
  // Walks the whole codec table and asks the RTP module for the receive type of each entry. An
  // entry that was not registered, or was registered under another number, fails with its name in
  // the trace.
  for (uint8_t i = 0; i < AudioCodingModule::NumberOfCodecs(); ++i) {
    CodecInst codec;
    ASSERT_EQ(AudioCodingModule::Codec(i, codec), 0);
    SCOPED_TRACE(codec.plname);
    // Starts at a value that is no payload type, so a lookup that leaves it unwritten cannot
    // match.
    int8_t payloadType = -1;
    EXPECT_EQ(rtp.ReceivePayloadType(codec, &payloadType), 0);
    EXPECT_EQ(payloadType, codec.pltype);
    // Two-channel audio needs its own number, since type 0 is the mono PCMU checked above. One
    // entry with type 110 and two channels is enough to set the flag.
    stereoPcmu |= codec.pltype == 110 && codec.channels == 2;
  }
  EXPECT_TRUE(stereoPcmu);
}

TEST(VoEChannel, SendsPcmuEveryTwentyMillisecondsAndCountsPayloadPlus54) {
  RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  SendingChannel sending(peer);
  sending.engine.device.SetSource(Sine(440, 16000, 16000, 8000), /*loop=*/true);
  ASSERT_EQ(sending.engine.base->StartSend(sending.id), 0);
  // Two ticks make one packet: 160 samples at 8000 Hz are 20 ms, so 20 ticks give the 10 packets
  // awaited below.
  for (int i = 0; i < 20; ++i) sending.engine.device.Tick();
  ASSERT_TRUE(WaitForPackets(peer, 10));
  const std::vector<SentRtp> packets = SentPackets(peer);
  ASSERT_EQ(packets.size(), 10u);
  // Starts at 1 because each packet is compared with the one before it.
  for (size_t i = 1; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].payloadType, 0);
    EXPECT_EQ(packets[i].payload.size(), 160u);
    // The cast keeps the check right when the sequence number wraps: 0 - 65535 is -65535 as an
    // int, which is 1 again in 16 bits.
    EXPECT_EQ(static_cast<uint16_t>(packets[i].sequenceNumber - packets[i - 1].sequenceNumber), 1);
    EXPECT_EQ(packets[i].timestamp - packets[i - 1].timestamp, 160u);
  }
  int64_t start = 0, mobileSent = 0, mobileReceived = 0, wifiSent = 0, wifiReceived = 0;
  sending.channel->getNetworkStatistic(start, mobileSent, mobileReceived, wifiSent, wifiReceived);
  EXPECT_GT(start, 0);
  // Each packet adds its payload and a fixed 54 bytes, so ten packets give 10 * 214 = 2140. Until
  // the network type is set, the bytes go to the mobile counter.
  EXPECT_EQ(mobileSent, 10 * (160 + 54));
  EXPECT_EQ(wifiSent, 0);

  // From here on the bytes go to the wifi counter. Four ticks are two packets, so it reaches 428
  // while the mobile counter must stay at 2140. The counters are read right after the ticks
  // without a wait, so a packet has to be counted by the time Tick returns.
  ASSERT_EQ(sending.engine.base->SetNetworkType(sending.id, true), 0);
  for (int i = 0; i < 4; ++i) sending.engine.device.Tick();
  sending.channel->getNetworkStatistic(start, mobileSent, mobileReceived, wifiSent, wifiReceived);
  EXPECT_EQ(mobileSent, 10 * (160 + 54));
  EXPECT_EQ(wifiSent, 2 * (160 + 54));
}

TEST(VoEChannel, NothingIsCountedBeforeTheFirstPacket) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  voe::Channel* channel = engine.channel(engine.base->CreateChannel());
  // Filled with -1 so that an output the call does not write is told apart from a true zero.
  int64_t values[5] = {-1, -1, -1, -1, -1};
  channel->getNetworkStatistic(values[0], values[1], values[2], values[3], values[4]);
  for (int64_t value : values) EXPECT_EQ(value, 0);
}

// Keeps the loudest sample of every frame it is shown.
class PeakRecorder : public ExternalMediaProcess {
 public:
  // The length counts samples per channel, so an interleaved stereo frame holds twice as many.
  // Widening to int before abs matters for -32768, whose magnitude 32768 does not fit in 16 bits.
  void Process(int, ProcessingTypes, int16_t audio10ms[], int length, int, bool isStereo) override {
    int peak = 0;
    for (int i = 0; i < length * (isStereo ? 2 : 1); ++i) peak = std::max(peak, std::abs(int{audio10ms[i]}));
    std::lock_guard<std::mutex> hold(lock);
    peaks.push_back(peak);
  }
  // Guards peaks, which Process fills while the engine runs and the test reads afterwards.
  std::mutex lock;
  std::vector<int> peaks;
};

// Shows the order of three steps through their effects. The processor sees only zeros, so muting
// comes before it; the tone still reaches the peer, so it is added after both.
TEST(VoEChannel, MutedChannelStillSendsItsInbandToneAfterTheExternalProcessor) {
  RtpPeer peer;
  SendingChannel sending(peer);
  PeakRecorder processor;
  ASSERT_EQ(sending.channel->RegisterExternalMediaProcessing(kRecordingPerChannel, processor), 0);
  // A loud source, so that a frame which escaped the mute would give a peak far from 0 and a clear
  // 440 Hz part in the received audio.
  sending.engine.device.SetSource(Sine(440, 16000, 16000, 12000), /*loop=*/true);
  sending.channel->SetMuteForTest(true);
  // Queued before sending starts, so the digit is already waiting when the first frame is handled.
  ASSERT_EQ(sending.channel->InbandDtmfQueueForTest().AddDtmf(1, 300, 0), 0);
  ASSERT_EQ(sending.engine.base->StartSend(sending.id), 0);
  for (int i = 0; i < 24; ++i) sending.engine.device.Tick();
  ASSERT_TRUE(WaitForPackets(peer, 12));

  {
    std::lock_guard<std::mutex> hold(processor.lock);
    // Without this the loop below would pass on an empty list, even if the processor had never
    // been called.
    ASSERT_FALSE(processor.peaks.empty());
    for (int peak : processor.peaks) EXPECT_EQ(peak, 0);
  }
  // Joins the decoded payloads into one signal: 12 packets of 160 samples are 1920 samples, or 240
  // ms at 8000 Hz.
  std::vector<int16_t> received;
  for (const SentRtp& packet : SentPackets(peer)) {
    for (uint8_t byte : packet.payload) received.push_back(test::UlawToLinear(byte));
  }
  // DTMF digit 1 is the pair 697 Hz and 1209 Hz. Both must be over 100 times stronger than the 440
  // Hz of the source, which would show if the muted speech were still in the mix.
  const double low = GoertzelPower(received, 697, 8000);
  const double high = GoertzelPower(received, 1209, 8000);
  const double speech = GoertzelPower(received, 440, 8000);
  EXPECT_GT(low, 100 * speech);
  EXPECT_GT(high, 100 * speech);
  // Needed before the test ends: processor is declared after sending and so is destroyed first,
  // while the engine still exists.
  EXPECT_EQ(sending.channel->DeRegisterExternalMediaProcessing(kRecordingPerChannel), 0);
}

TEST(VoEChannel, SecondProcessorOfASideIsRefusedAndDeregisteringTwiceIsAWarning) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  voe::Channel* channel = engine.channel(engine.base->CreateChannel());
  PeakRecorder first;
  PeakRecorder second;
  ASSERT_EQ(channel->RegisterExternalMediaProcessing(kPlaybackPerChannel, first), 0);
  // The refusal depends on the side, not on the object: a different processor is turned away
  // because the playback side is already taken.
  EXPECT_EQ(channel->RegisterExternalMediaProcessing(kPlaybackPerChannel, second), -1);
  EXPECT_EQ(engine.base->LastError(), kVeInvalidOperation);
  EXPECT_EQ(channel->DeRegisterExternalMediaProcessing(kPlaybackPerChannel), 0);
  // Nothing is registered any more, yet the call still returns 0. Only the stored error tells the
  // caller.
  EXPECT_EQ(channel->DeRegisterExternalMediaProcessing(kPlaybackPerChannel), 0);
  EXPECT_EQ(engine.base->LastError(), kVeInvalidOperation);
}

TEST(VoEChannel, PauseDropsPayloadsWhileTheTimestampRuns) {
  RtpPeer peer;
  SendingChannel sending(peer);
  ASSERT_EQ(sending.engine.base->StartSend(sending.id), 0);
  for (int i = 0; i < 4; ++i) sending.engine.device.Tick();
  ASSERT_TRUE(WaitForPackets(peer, 2));
  ASSERT_EQ(sending.engine.base->pause(sending.id, true), 0);
  // Ten ticks are five packets' worth of audio, none of which may be sent or counted: the mobile
  // counter stays at 2 * 214 = 428.
  for (int i = 0; i < 10; ++i) sending.engine.device.Tick();
  int64_t start = 0, mobileSent = 0, mobileReceived = 0, wifiSent = 0, wifiReceived = 0;
  sending.channel->getNetworkStatistic(start, mobileSent, mobileReceived, wifiSent, wifiReceived);
  EXPECT_EQ(mobileSent, 2 * (160 + 54));
  ASSERT_EQ(sending.engine.base->pause(sending.id, false), 0);
  for (int i = 0; i < 4; ++i) sending.engine.device.Tick();
  ASSERT_TRUE(WaitForPackets(peer, 4));
  const std::vector<SentRtp> packets = SentPackets(peer);
  ASSERT_EQ(packets.size(), 4u);
  // The sequence number does not move during the pause, so the receiver sees no loss. The
  // timestamp does: five dropped packets and one sent give 6 * 160 = 960, which tells the receiver
  // how long the silence was.
  EXPECT_EQ(static_cast<uint16_t>(packets[2].sequenceNumber - packets[1].sequenceNumber), 1);
  EXPECT_EQ(packets[2].timestamp - packets[1].timestamp, 6u * 160);
}

// A packet the capture thread encoded as the stop came (its send after the stop, here called
// directly) does not leave: the stop gave the RTP module the next stream's SSRC and sequence.
TEST(VoEChannel, APacketEncodedAsTheChannelStopsNeverLeavesUnderTheNextStream) {
  RtpPeer peer;
  SendingChannel sending(peer);
  ASSERT_EQ(sending.engine.base->StartSend(sending.id), 0);
  for (int i = 0; i < 4; ++i) sending.engine.device.Tick();
  ASSERT_TRUE(WaitForPackets(peer, 2));
  ASSERT_EQ(sending.engine.base->StopSend(sending.id), 0);
  // A constant pattern, so the late payload can be recognised among the packets the peer received.
  const std::vector<uint8_t> late(160, 0x5A);
  // The dropped packet is reported as success, so the return value does not tell the caller that
  // nothing was sent.
  EXPECT_EQ(sending.channel->SendData(kAudioFrameSpeech, 0, 4 * 160, late.data(),
                                      static_cast<uint16_t>(late.size()), nullptr),
            0);
  ASSERT_EQ(sending.engine.base->StartSend(sending.id), 0);
  for (int i = 0; i < 4; ++i) sending.engine.device.Tick();
  ASSERT_TRUE(WaitForPackets(peer, 4));
  const std::vector<SentRtp> packets = SentPackets(peer);
  // Checked before the count, so a leaked packet fails with its own message and not just with a
  // wrong number.
  for (const SentRtp& packet : packets) EXPECT_FALSE(packet.payload == late) << "the late packet left";
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[0].ssrc, packets[1].ssrc);
  EXPECT_EQ(packets[2].ssrc, packets[3].ssrc);
  EXPECT_NE(packets[1].ssrc, packets[2].ssrc) << "a stream after a stop is a new source";
  EXPECT_EQ(static_cast<uint16_t>(packets[3].sequenceNumber - packets[2].sequenceNumber), 1);
}

TEST(VoEChannel, InputHoldSendsNothingButKeepsTheTimestampRunning) {
  RtpPeer peer;
  SendingChannel sending(peer);
  ASSERT_EQ(sending.engine.base->StartSend(sending.id), 0);
  for (int i = 0; i < 2; ++i) sending.engine.device.Tick();
  ASSERT_TRUE(WaitForPackets(peer, 1));
  ASSERT_EQ(sending.engine.base->SetOnHoldStatus(sending.id, true, 1), 0);
  // Five packets' worth of audio passes while on hold. With the one packet sent afterwards the
  // timestamp moves on by 6 * 160 = 960, and the peer has two packets in all.
  for (int i = 0; i < 10; ++i) sending.engine.device.Tick();
  ASSERT_EQ(sending.engine.base->SetOnHoldStatus(sending.id, false, 1), 0);
  for (int i = 0; i < 2; ++i) sending.engine.device.Tick();
  ASSERT_TRUE(WaitForPackets(peer, 2));
  const std::vector<SentRtp> packets = SentPackets(peer);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1].timestamp - packets[0].timestamp, 6u * 160);
}

TEST(VoEChannel, HoldModesSetAndReportTheirSides) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  const int id = engine.base->CreateChannel();
  bool enabled = true;
  // An arbitrary value that must survive the first query: with no hold active the mode is left
  // unwritten.
  int mode = 77;
  ASSERT_EQ(engine.base->GetOnHoldStatus(id, enabled, mode), 0);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(mode, 77);
  struct Step {
    bool enable;
    int mode;
    bool enabled;
    int reported;
  };
  // The steps build on each other on one channel, so their order matters. Mode 1 and then mode 2
  // hold both sides, reported as 0; disabling with 0 frees both; mode 2 alone is reported as 2;
  // and the unknown mode 9 succeeds but changes nothing.
  const Step steps[] = {{true, 1, true, 1}, {true, 2, true, 0}, {false, 0, false, 0},
                        {true, 2, true, 2}, {true, 9, true, 2}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.mode);
    ASSERT_EQ(engine.base->SetOnHoldStatus(id, step.enable, step.mode), 0);
    ASSERT_EQ(engine.base->GetOnHoldStatus(id, enabled, mode), 0);
    EXPECT_EQ(enabled, step.enabled);
    // The mode has a meaning only while a hold is on, so it is not compared after the step that
    // switches both sides off.
    if (step.enabled) {
      EXPECT_EQ(mode, step.reported);
    }
  }
}

TEST(VoEChannel, JitterBufferModesRoundTripThroughTheirNumbering) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  const int id = engine.base->CreateChannel();
  for (int mode : {1, 2, 0}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(engine.base->SetJitterEQPlayoutMode(id, mode), 0);
    int read = -1;
    ASSERT_EQ(engine.base->GetJitterEQPlayoutMode(id, read), 0);
    EXPECT_EQ(read, mode);
    ASSERT_EQ(engine.base->SetJitterEQBGNMode(id, mode), 0);
    ASSERT_EQ(engine.base->GetJitterEQBGNMode(id, read), 0);
    EXPECT_EQ(read, mode);
  }
  // The round trip alone would also pass if the numbers went through unchanged. Mode 1 of this
  // interface is 2 in the coding module, which shows that they are translated.
  ASSERT_EQ(engine.base->SetJitterEQPlayoutMode(id, 1), 0);
  EXPECT_EQ(engine.channel(id)->AudioCodingModuleForTest()->PlayoutMode(), 2);
}

TEST(VoEChannel, PayloadProcessorKeyKeepsElevenCharactersAndSetProcessDataAnswersOne) {
  class KeyRecorder : public PayloadProcessor {
   public:
    // Passes the payload on unchanged and sets the output length to match. The key is copied into
    // a string, so the record does not depend on the caller's buffer.
    void ProcessOutgoingPayload(const char* key, const uint8_t* in, int inLength, uint8_t* out,
                                int& outLength, bool) override {
      std::lock_guard<std::mutex> hold(lock);
      keys.push_back(key);
      std::memcpy(out, in, static_cast<size_t>(inLength));
      outLength = inLength;
    }
    void ProcessData(const char*, const void*, int, int, int, bool) override {}
    void OnDtmfDigit(const char*, char) override {}
    std::mutex lock;
    std::vector<std::string> keys;
  };
  RtpPeer peer;
  SendingChannel sending(peer);
  KeyRecorder processor;
  // The key has 20 characters, of which the processor must be handed the first 11, up to k.
  ASSERT_EQ(sending.engine.base->SetPayloadProcessor(sending.id, &processor,
                                                     "abcdefghijklmnopqrst", 0),
            0);
  EXPECT_EQ(sending.engine.base->setProcessData(sending.id, true, false), 1);
  ASSERT_EQ(sending.engine.base->StartSend(sending.id), 0);
  for (int i = 0; i < 4; ++i) sending.engine.device.Tick();
  ASSERT_TRUE(WaitForPackets(peer, 2));
  std::lock_guard<std::mutex> hold(processor.lock);
  ASSERT_FALSE(processor.keys.empty());
  EXPECT_EQ(processor.keys[0], "abcdefghijk");
}

TEST(VoEChannel, SendProcessorResultLongerThanItsRoomDropsThePacket) {
  class Inflating : public PayloadProcessor {
   public:
    void ProcessOutgoingPayload(const char*, const uint8_t*, int, uint8_t* out, int& outLength,
                                bool) override {
      // On entry outLength is the room in the output buffer. It is saved and used for the fill
      // before it is overwritten, so the claimed 2000 bytes are only reported and never written.
      room = outLength;
      std::memset(out, 0x55, static_cast<size_t>(outLength));
      outLength = inflate ? 2000 : outLength;
    }
    void ProcessData(const char*, const void*, int, int, int, bool) override {}
    void OnDtmfDigit(const char*, char) override {}
    // Atomic because the test reads one and changes the other while the engine may be calling the
    // processor.
    std::atomic<int> room{0};
    std::atomic<bool> inflate{true};
  };
  RtpPeer peer;
  SendingChannel sending(peer);
  Inflating processor;
  sending.engine.base->SetPayloadProcessor(sending.id, &processor, "k", 0);
  sending.engine.base->setProcessData(sending.id, true, false);
  ASSERT_EQ(sending.engine.base->StartSend(sending.id), 0);
  // Six ticks make three packets, all with an excessive length. The single packet found at the end
  // shows that none of them left.
  for (int i = 0; i < 6; ++i) sending.engine.device.Tick();
  EXPECT_EQ(processor.room, voe::Channel::kProcessedPayloadRoom);
  processor.inflate = false;
  for (int i = 0; i < 2; ++i) sending.engine.device.Tick();
  ASSERT_TRUE(WaitForPackets(peer, 1));
  const std::vector<SentRtp> packets = SentPackets(peer);
  ASSERT_EQ(packets.size(), 1u);
  // A result that fills the room exactly is still accepted; only a longer one is dropped.
  EXPECT_EQ(packets[0].payload.size(), static_cast<size_t>(voe::Channel::kProcessedPayloadRoom));
}

}  // namespace
}  // namespace tessaromedia
