/*
 * Drives ViEChannel through its public calls and checks both the returned codes and what reaches
 * callbacks, transports and the coding module. Most tests build a ChannelFixture, which creates a
 * channel in a test engine, and work on it inside With; the two that must observe the coding
 * module construct a channel directly around a RecordingCodingModule. Tables of cases run in order
 * on one channel, so a row can depend on the state the previous row left. The callbacks record
 * into one global, which has to be reset before calls are counted.
 */
#include "video_engine/source/ViEChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module/interface/Transport.h"
#include "module/interface/VideoCodec.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/utility/source/ProcessThread.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "system_wrappers/test/SettableClock.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/test/RecordingCodingModule.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

// The channel's callbacks are plain functions; they record here.
struct ChannelCallbackRecord {
  int stun_calls = 0;
  // Port of the latest STUN call, meaningful only when stun_calls is above 0.
  bool stun_rtcp = false;
  int conference_calls = 0;
  // Status and payload of the latest conference call. A reset makes them 0, so the 1 and 7 a test
  // expects can only have come through the callback.
  int status = 0;
  int payload = 0;
};
// Outlives each test, so the fixture and the loops over cases assign a fresh record before they
// count.
ChannelCallbackRecord g_channel_callbacks;

void ChannelTestStun(int, const void*, int, const char*, uint16_t, bool is_rtcp, bool) {
  ++g_channel_callbacks.stun_calls;
  g_channel_callbacks.stun_rtcp = is_rtcp;
}

int ChannelTestConference(int, int status, int payload) {
  ++g_channel_callbacks.conference_calls;
  g_channel_callbacks.status = status;
  g_channel_callbacks.payload = payload;
  return 0;
}

// Counts key frame requests and ignores the other notifications.
class ChannelKeyFrameObserver : public ViEDecoderObserver {
 public:
  void IncomingCodecChanged(int, const VideoCodec&) override {}
  void IncomingRate(int, unsigned int, unsigned int) override {}
  void RequestNewKeyFrame(int) override { ++requests; }
  int requests = 0;
};

// An engine with one channel, and a cleared callback record.
struct ChannelFixture {
  ChannelFixture() {
    EXPECT_EQ(engine.base().CreateChannel(id), 0);
    g_channel_callbacks = ChannelCallbackRecord{};
  }
  // Runs the checks on the fixture's channel and fails the test if WithChannel reports false. A
  // failed ASSERT inside the function leaves only that function, and the test goes on after With.
  void With(const std::function<void(ViEChannel&)>& use) {
    EXPECT_TRUE(engine.WithChannel(id, [&](ViEChannel& channel, ViEEncoder&) { use(channel); }));
  }
  vietest::Engine engine;
  // Stays -1 until CreateChannel fills it in.
  int id = -1;
};

// Builds a packet of exactly the given length: the head is padded with zeros, or cut if it is
// longer. Four bytes with length 11 become those four and seven zeros. The head is unsigned
// because a byte such as 0x80 in a braced list of int8_t would be a narrowing error.
std::vector<int8_t> ChannelPacket(std::vector<uint8_t> head, size_t length) {
  std::vector<int8_t> packet(length, 0);
  memcpy(packet.data(), head.data(), std::min(head.size(), length));
  return packet;
}

// Puts 12 filler bytes before the text, so "[RESULT:1,x:7]", 14 characters long, makes a packet of
// 26 bytes.
std::vector<int8_t> ChannelConferenceAnswer(const std::string& text) {
  std::vector<int8_t> packet(12, 0x11);  // the conference server's header
  packet.insert(packet.end(), text.begin(), text.end());
  return packet;
}

TEST(ViEChannel, SimulcastStreamsGetModulesOfTheirOwn) {
  ChannelFixture f;
  VideoCodec codec{};
  // Starts from the coding module's first codec, so that the rows below vary only the number of
  // streams.
  VideoCodingModule::Codec(0, &codec);
  f.With([&](ViEChannel& channel) {
    struct Case {
      uint8_t streams;
      int result;
      int modules;
    };
    // The channel's own module carries the first stream, so n streams need n - 1 more: 4 give 3
    // and 2 give 1. Five are refused and leave none. Going down from 4 to 2 to 0 on the same
    // channel shows that surplus modules are removed.
    for (const Case c : {Case{5, -1, 0}, Case{4, 0, 3}, Case{2, 0, 1}, Case{0, 0, 0}}) {
      SCOPED_TRACE(static_cast<int>(c.streams));
      codec.numberOfSimulcastStreams = c.streams;
      EXPECT_EQ(channel.SetSendCodec(codec), c.result);
      EXPECT_EQ(channel.NumberOfSimulcastModulesForTest(), c.modules);
    }
    // The last row left no simulcast module; two streams bring one back for the checks below.
    codec.numberOfSimulcastStreams = 2;
    ASSERT_EQ(channel.SetSendCodec(codec), 0);
    // With two streams the last argument may be 1 but not 2.
    EXPECT_EQ(channel.SetSSRC(0x1234, 0, 2), -1);
    EXPECT_EQ(channel.SetSSRC(0x1234, 0, 1), 0);
    VideoCodec red{};
    red.codecType = kVideoCodecRED;
    red.plType = 116;
    strncpy(red.plName, "red", sizeof(red.plName) - 1);
    // RED is refused as a send codec, and the unchanged count of 1 shows that the refusal left the
    // simulcast setup alone.
    EXPECT_EQ(channel.SetSendCodec(red), -1);
    EXPECT_EQ(channel.NumberOfSimulcastModulesForTest(), 1);
    EXPECT_EQ(channel.SetReceiveCodec(red), 0);  // RTP payload only, no decoder
    EXPECT_EQ(channel.StartRTPDump("/dev/null", 2), -1);
    // The 99 is a marker: before any packet has arrived the call succeeds but must not write to
    // the array.
    uint32_t csrcs[kRtpCsrcSize] = {99};
    EXPECT_EQ(channel.GetRemoteCSRC(csrcs), 0);
    EXPECT_EQ(csrcs[0], 99u);
  });
}

TEST(ViEChannel, StunMessagesAreTakenOutOfBothPorts) {
  ChannelFixture f;
  f.With([&](ViEChannel& channel) {
    // The length field, bytes 2 and 3, says 12, which with the 20-byte STUN header makes the 32
    // bytes of the packet.
    const std::vector<int8_t> stun = ChannelPacket({0x00, 0x01, 0x00, 12}, 32);
    // Has to come before setStunCb, as it checks that a STUN message is harmless while no callback
    // is set.
    channel.IncomingRTPPacket(stun.data(), 32, "127.0.0.1", 4000);  // no callback yet
    EXPECT_EQ(g_channel_callbacks.stun_calls, 0);
    channel.setStunCb(ChannelTestStun);
    struct Case {
      const char* what;
      std::vector<int8_t> packet;
      bool rtcp;
      int calls;
    };
    // The refused rows each fail as STUN: 11 bytes cannot hold the 20-byte header; 0x80 sets the
    // top two bits to 10, RTP version 2, where STUN has 00; a length field of 11 promises 31
    // bytes, not 32.
    const Case cases[] = {
        {"32-byte STUN on RTP", stun, false, 1},
        {"32-byte STUN on RTCP", stun, true, 1},
        {"11 bytes", ChannelPacket({0x00, 0x01, 0x00, 0x00}, 11), false, 0},
        {"RTP version 2 with the length field", ChannelPacket({0x80, 0x60, 0x00, 12}, 32), false,
         0},
        {"length field one short", ChannelPacket({0x00, 0x01, 0x00, 11}, 32), false, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Clears the count, so that each row sees only its own packet.
      g_channel_callbacks = ChannelCallbackRecord{};
      if (c.rtcp) {
        channel.IncomingRTCPPacket(c.packet.data(), static_cast<int32_t>(c.packet.size()),
                                   "127.0.0.1", 4001);
      } else {
        channel.IncomingRTPPacket(c.packet.data(), static_cast<int32_t>(c.packet.size()),
                                  "127.0.0.1", 4000);
      }
      EXPECT_EQ(g_channel_callbacks.stun_calls, c.calls);
      // Without a call stun_rtcp holds just its reset value, so the port is compared only when a
      // call is expected.
      if (c.calls > 0) {
        EXPECT_EQ(g_channel_callbacks.stun_rtcp, c.rtcp);
      }
    }
  });
}

TEST(ViEChannel, ConferenceAnswersComeOnlyFromTheDestinationOnTheRtpPort) {
  ChannelFixture f;
  // A neighbouring pair, the first for RTP and the second for RTCP.
  const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 2u);
  f.With([&](ViEChannel& channel) {
    ASSERT_EQ(channel.SetSendDestination("127.0.0.1", ports[0], ports[1], 0, 0), 0);
    const std::vector<int8_t> answer = ChannelConferenceAnswer("[RESULT:1,x:7]");
    channel.IncomingRTPPacket(answer.data(), static_cast<int32_t>(answer.size()), "127.0.0.1",
                              ports[0]);
    EXPECT_EQ(g_channel_callbacks.conference_calls, 0);  // no callback set
    channel.setVideoConfCb(ChannelTestConference);
    struct Case {
      const char* what;
      std::vector<int8_t> packet;
      const char* from;
      bool rtcp;
      int calls;
    };
    // Only the first row reaches the callback. The second and third repeat its packet and change
    // one thing each, the port and the sending host. The others spoil the text: 99999999999, for
    // instance, is above 2147483647, the largest 32-bit int.
    const Case cases[] = {
        {"capital letters on RTP", answer, "127.0.0.1", false, 1},
        {"the same on RTCP", answer, "127.0.0.1", true, 0},
        {"from another host", answer, "127.0.0.2", false, 0},
        {"without the closing bracket", ChannelConferenceAnswer("[result:1,x:7"), "127.0.0.1",
         false, 0},
        {"a status beyond an int", ChannelConferenceAnswer("[result:99999999999,x:7]"), "127.0.0.1",
         false, 0},
        {"shorter than 20 bytes", ChannelConferenceAnswer("[result:"), "127.0.0.1", false, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      g_channel_callbacks = ChannelCallbackRecord{};
      if (c.rtcp) {
        channel.IncomingRTCPPacket(c.packet.data(), static_cast<int32_t>(c.packet.size()), c.from,
                                   ports[1]);
      } else {
        channel.IncomingRTPPacket(c.packet.data(), static_cast<int32_t>(c.packet.size()), c.from,
                                  ports[0]);
      }
      EXPECT_EQ(g_channel_callbacks.conference_calls, c.calls);
      if (c.calls > 0) {
        EXPECT_EQ(g_channel_callbacks.status, 1);
        EXPECT_EQ(g_channel_callbacks.payload, 7);
      }
    }
    // Port 0 is refused here; the key frame test at the end of the file makes the same call with
    // port 7000 and succeeds.
    EXPECT_EQ(channel.setVideoConferenceFlag("a", "b", "c", "d", 0, "127.0.0.1"), -1);
    // A null callback is accepted, and the text is still stored.
    EXPECT_EQ(channel.RegisterServiceCoreCallBack(nullptr, "0123456789abcdef", 3), 0);
    EXPECT_EQ(channel.ServiceCoreTextForTest(), "0123456789a");  // cut to its 11 characters
  });
}

TEST(ViEChannel, ReceivedTrafficIsCountedWithOverheadByNetworkType) {
  ChannelFixture f;
  f.With([&](ViEChannel& channel) {
    // Begins as RTP version 2, so the channel does not take it for a STUN message.
    const std::vector<int8_t> packet = ChannelPacket({0x80, 0x60}, 1000);
    // Starting at -1 shows that each output is written, even where the expected value is 0.
    int64_t start = -1, sent_cellular = -1, received_cellular = -1, sent_wifi = -1,
            received_wifi = -1;
    channel.setNetworkType(true);
    channel.IncomingRTPPacket(packet.data(), 1000, "127.0.0.1", 4000);
    channel.getNetworkStatistic(start, sent_cellular, received_cellular, sent_wifi, received_wifi);
    // The 1000 bytes of the packet and 42 of overhead.
    EXPECT_EQ(received_wifi, 1042);
    EXPECT_EQ(received_cellular, 0);
    EXPECT_EQ(start, 0);  // nothing sent yet
    channel.setNetworkType(false);
    // Passes only the first 100 bytes of the buffer, on the RTCP port: 100 + 42 = 142, so RTCP
    // traffic is counted like RTP.
    channel.IncomingRTCPPacket(packet.data(), 100, "127.0.0.1", 4001);
    channel.getNetworkStatistic(start, sent_cellular, received_cellular, sent_wifi, received_wifi);
    EXPECT_EQ(received_cellular, 142);
    // Unchanged by the second packet: traffic is booked under the network type set when it
    // arrives, and switching the type does not move earlier counts.
    EXPECT_EQ(received_wifi, 1042);
  });
}

TEST(ViEChannel, LossProtectionSwitchesExcludeEachOtherUnlessHybrid) {
  ChannelFixture f;
  f.With([&](ViEChannel& channel) {
    // The changes go through the channel and are read back from its own RTP module, so the test
    // sees what actually took effect there.
    RtpRtcp& module = *channel.rtp_rtcp();
    bool fec = false;
    uint8_t red = 0, ulpfec = 0;
    ASSERT_EQ(channel.SetNACKStatus(true), 0);
    EXPECT_EQ(module.NACK(), kNackRtcp);
    // A change between RTCP modes that are not kRtcpOff leaves NACK on.
    ASSERT_EQ(channel.SetRTCPMode(kRtcpNonCompound), 0);
    EXPECT_EQ(module.NACK(), kNackRtcp);
    // SetFECStatus turns NACK off on its way, which the kNackOff below confirms.
    ASSERT_EQ(channel.SetFECStatus(true, 116, 117), 0);
    module.GenericFECStatus(fec, red, ulpfec);
    EXPECT_TRUE(fec);
    EXPECT_EQ(red, 116);
    EXPECT_EQ(ulpfec, 117);
    EXPECT_EQ(module.NACK(), kNackOff);
    // The opposite direction: enabling NACK alone clears FEC.
    ASSERT_EQ(channel.SetNACKStatus(true), 0);
    module.GenericFECStatus(fec, red, ulpfec);
    EXPECT_FALSE(fec);
    // Hybrid mode is the one switch that leaves both on together.
    ASSERT_EQ(channel.SetHybridNACKFECStatus(true, 116, 117), 0);
    module.GenericFECStatus(fec, red, ulpfec);
    EXPECT_TRUE(fec);
    EXPECT_EQ(module.NACK(), kNackRtcp);
    // Comes last, because with RTCP off each later attempt to enable NACK would fail.
    ASSERT_EQ(channel.SetRTCPMode(kRtcpOff), 0);
    EXPECT_EQ(channel.SetNACKStatus(true), -1);  // NACK needs RTCP
  });
}

// FEC packets are resent only beside NACK: a receiver then asks for a lost one it cannot tell
// from a lost frame, and a hole that nothing else fills ends without a key frame request.
TEST(ViEChannel, FecPacketsAreResendableOnlyBesideNack) {
  ChannelFixture f;
  f.With([&](ViEChannel& channel) {
    RtpRtcp& module = *channel.rtp_rtcp();
    // A switch to make and the resend settings expected of the module afterwards.
    struct Step {
      const char* name;
      std::function<int32_t()> set;
      int32_t settings;
    };
    // Each row starts from the state the one before left. "FEC only" therefore proves that
    // kResendFec is cleared when NACK goes off, and "hybrid off" that it is cleared when both go.
    // "At first" changes nothing and checks the initial setting.
    const Step steps[] = {
        {"at first", [] { return 0; }, kResendBaseLayer},
        {"hybrid", [&] { return channel.SetHybridNACKFECStatus(true, 116, 117); },
         kResendBaseLayer | kResendFec},
        {"FEC only", [&] { return channel.SetFECStatus(true, 116, 117); }, kResendBaseLayer},
        {"NACK only", [&] { return channel.SetNACKStatus(true); }, kResendBaseLayer},
        {"hybrid again", [&] { return channel.SetHybridNACKFECStatus(true, 116, 117); },
         kResendBaseLayer | kResendFec},
        {"hybrid off", [&] { return channel.SetHybridNACKFECStatus(false, 116, 117); },
         kResendBaseLayer},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      // A switch that fails ends the loop, since the later rows would start from the wrong state.
      ASSERT_EQ(step.set(), 0);
      EXPECT_EQ(module.SelectiveRetransmissions(), step.settings);
    }
  });
}

TEST(ViEChannel, ApplicationPacketsNeedSendingAndWholeWords) {
  ChannelFixture f;
  const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 2u);
  f.With([&](ViEChannel& channel) {
    // Two whole 32-bit words, a valid length.
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The arguments are valid here, so the -1 can only come from the channel not sending yet.
    EXPECT_EQ(channel.SendApplicationDefinedRTCPPacket(1, 0x41424344, data, 8), -1);
    ASSERT_EQ(channel.SetSendDestination("127.0.0.1", ports[0], ports[1], 0, 0), 0);
    ASSERT_EQ(channel.StartSend(), 0);
    // Starting twice has a code of its own, 12006, and stopping twice has 12007, so a caller can
    // tell these from the general -1.
    EXPECT_EQ(channel.StartSend(), 12006);
    // 6 is not a multiple of 4; the next call has a valid length but no data. Both run while
    // sending, so the first check cannot be what refuses them.
    EXPECT_EQ(channel.SendApplicationDefinedRTCPPacket(1, 0x41424344, data, 6), -1);
    EXPECT_EQ(channel.SendApplicationDefinedRTCPPacket(1, 0x41424344, nullptr, 8), -1);
    EXPECT_EQ(channel.SendApplicationDefinedRTCPPacket(1, 0x41424344, data, 8), 0);
    // The start sequence number and the CNAME are fixed while sending. The same two calls succeed
    // once StopSend has returned.
    EXPECT_EQ(channel.SetStartSequenceNumber(100), -1);
    EXPECT_EQ(channel.SetRTCPCName("cname"), -1);
    EXPECT_EQ(channel.StopSend(), 0);
    EXPECT_EQ(channel.StopSend(), 12007);
    EXPECT_EQ(channel.SetStartSequenceNumber(100), 0);
    EXPECT_EQ(channel.SetRTCPCName("cname"), 0);
  });
}

TEST(ViEChannel, OnlySendingToItsOwnReceiveSocketFixesTheSsrc) {
  ChannelFixture f;
  // Two pairs: the first is what the channel receives on, the second stands for another receiver
  // on the same host.
  const std::vector<uint16_t> ports = test::FreePorts(4, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 4u);
  f.With([&](ViEChannel& channel) {
    ASSERT_EQ(channel.SetLocalReceiver(ports[0], ports[1], "127.0.0.1"), 0);
    EXPECT_EQ(channel.SetLocalReceiver(ports[0], ports[1], "127.0.0.1"), 0);  // not receiving
    ASSERT_EQ(channel.SetSendDestination("127.0.0.1", ports[2], ports[3], 0, 0), 0);
    uint32_t ssrc = 0;
    channel.GetLocalSSRC(ssrc);
    EXPECT_NE(ssrc, 0xFFFFFFFFu);  // another engine on this host
    // An IPv6 address is refused, as this channel was not switched to IPv6.
    EXPECT_EQ(channel.SetSendDestination("::1", ports[2], ports[3], 0, 0), -1);
    // Same address and same ports as the local receiver: the channel now sends to itself and takes
    // the fixed SSRC. With the second pair only the ports differed, and that was enough to keep an
    // ordinary one.
    ASSERT_EQ(channel.SetSendDestination("127.0.0.1", ports[0], ports[1], 0, 0), 0);
    channel.GetLocalSSRC(ssrc);
    EXPECT_EQ(ssrc, 0xFFFFFFFFu);  // itself
    EXPECT_EQ(channel.RegisterSendTransport(nullptr), -1);
  });
}

// Discards each packet and returns its length, the answer for a packet sent in full. It lets a
// channel send without opening sockets.
class ChannelTestTransport : public Transport {
 public:
  int32_t SendPacket(int32_t, const void*, int32_t length) override { return length; }
  int32_t SendRTCPPacket(int32_t, const void*, int32_t length) override { return length; }
};

// Counts the full intra requests (RTCP type 192) sent on the RTP path.
class ChannelRecordingTransport : public Transport {
 public:
  int32_t SendPacket(int32_t, const void* data, int32_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The length is tested first, so a packet of one byte is not read past its end. The type is
    // the second byte of an RTCP packet.
    if (length >= 2 && bytes[1] == kFullIntraRequestType) ++intraRequests;
    return length;
  }
  int32_t SendRTCPPacket(int32_t, const void*, int32_t length) override { return length; }
  static constexpr uint8_t kFullIntraRequestType = 192;
  // Atomic, so that packets sent from another thread can be counted while the test reads the
  // number.
  std::atomic<int> intraRequests{0};
};

TEST(ViEChannel, AnApplicationTransportAndTheSocketsExcludeEachOther) {
  ChannelFixture f;
  // Declared after the fixture and so destroyed before its engine; the channel must no longer hold
  // it when the test ends.
  ChannelTestTransport transport;
  const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 2u);
  f.With([&](ViEChannel& channel) {
    // Must come first: with the transport in place each of the socket calls below has to be
    // refused.
    ASSERT_EQ(channel.RegisterSendTransport(&transport), 0);
    EXPECT_EQ(channel.RegisterSendTransport(&transport), -1) << "one at a time";
    uint16_t rtp = 0, rtcp = 0, source_rtp = 0, source_rtcp = 0;
    char address[64] = {};
    int32_t dscp = 0, service = 0, sent = 0;
    bool flag = false;
    const int8_t bytes[4] = {1, 2, 3, 4};
    struct Refused {
      const char* what;
      std::function<int32_t()> call;
    };
    // One call for each method that works on the sockets. They are stored as functions so that a
    // single loop can run them and name the one that was not refused.
    const Refused refused[] = {
        {"SetLocalReceiver", [&] { return channel.SetLocalReceiver(ports[0], ports[1], nullptr); }},
        {"GetLocalReceiver", [&] { return channel.GetLocalReceiver(rtp, rtcp, address); }},
        {"SetSendDestination",
         [&] { return channel.SetSendDestination("127.0.0.1", ports[0], ports[1], 0, 0); }},
        {"GetSendDestination",
         [&] {
           return channel.GetSendDestination(address, rtp, rtcp, source_rtp, source_rtcp);
         }},
        {"GetSourceInfo", [&] { return channel.GetSourceInfo(rtp, rtcp, address, 64); }},
        {"EnableIPv6", [&] { return channel.EnableIPv6(); }},
        {"SetSourceFilter", [&] { return channel.SetSourceFilter(ports[0], 0, "127.0.0.1"); }},
        {"GetSourceFilter", [&] { return channel.GetSourceFilter(rtp, rtcp, address); }},
        {"SetToS", [&] { return channel.SetToS(46, false); }},
        {"GetToS", [&] { return channel.GetToS(dscp, flag); }},
        {"GetSendGQoS", [&] { return channel.GetSendGQoS(flag, service, dscp); }},
        {"SendUDPPacket",
         [&] { return channel.SendUDPPacket(bytes, 4, sent, false, ports[0], "127.0.0.1"); }},
    };
    for (const Refused& r : refused) EXPECT_EQ(r.call(), -1) << r.what;
    // The refused EnableIPv6 call above must not have changed the setting.
    EXPECT_FALSE(channel.IsIPv6Enabled());

    // Without it the sockets open, and then an application transport is refused.
    ASSERT_EQ(channel.DeregisterSendTransport(), 0);
    EXPECT_EQ(channel.DeregisterSendTransport(), -1) << "none registered";
    // The same ports that were refused above are accepted now, so it was the transport that stood
    // in the way.
    ASSERT_EQ(channel.SetLocalReceiver(ports[0], ports[1], "127.0.0.1"), 0);
    ASSERT_EQ(channel.GetLocalReceiver(rtp, rtcp, address), 0);
    EXPECT_EQ(rtp, ports[0]);
    // The exclusion the other way round: the sockets are in use, so the transport is refused, and
    // the channel ends the test without a pointer to it.
    EXPECT_EQ(channel.RegisterSendTransport(&transport), -1);
  });
}

TEST(ViEChannel, AChannelWithoutARoundTripAssumes200MsEveryFiveSecondsWhileNotSending) {
  // Moved by hand, so the five-second intervals pass without waiting.
  test::SettableClock clock;
  auto recording = std::make_unique<vietest::RecordingCodingModule>();
  // Taken before the pointer is moved into the channel, which owns the module from then on. The
  // reference is valid as long as the channel lives.
  vietest::RecordingCodingModule& vcm = *recording;
  // Declared before the channel, which refers to it, so that it is destroyed after the channel.
  // Its deleter is the library's own destroy function.
  std::unique_ptr<ProcessThread, void (*)(ProcessThread*)> process(
      ProcessThread::CreateProcessThread(), ProcessThread::DestroyProcessThread);
  ViEChannel channel(0, 1, 1, *process, nullptr, nullptr, nullptr, nullptr, &clock,
                     std::move(recording));
  ASSERT_EQ(channel.Init(), 0);
  ChannelTestTransport transport;
  ASSERT_EQ(channel.RegisterSendTransport(&transport), 0);
  ASSERT_EQ(channel.StartReceive(), 0);
  // How far to move the clock, whether the channel is sending by then, and the calls the coding
  // module should have recorded in this step.
  struct Step {
    int64_t advance_ms;
    bool sending;
    std::vector<std::string> calls;
  };
  // Counted from the decoding thread's start; only more than 5000 ms counts. A sending channel
  // waits for its measurement.
  const Step steps[] = {
      {0, false, {}},
      {5000, false, {}},
      {1, false, {"SetReceiveChannelParameters(200)"}},
      {5000, false, {}},
      {1, false, {"SetReceiveChannelParameters(200)"}},
      {5001, true, {}},
  };
  // The clock reaches 0, 5000 and 5001, where the first call comes and the interval starts again.
  // At 10001 just 5000 ms have passed, so there is none; 10002 brings the second. The last step
  // adds 5001 ms, enough for another, but the channel is sending and none may come.
  for (const Step& step : steps) {
    SCOPED_TRACE(clock.nowMs.load());
    // Sending starts before the clock moves, so that no decoding pass sees the late time on an
    // idle channel.
    if (step.sending && !channel.Sending()) {
      ASSERT_EQ(channel.StartSend(), 0);
    }
    clock.nowMs += step.advance_ms;
    // The second pass from here has read the clock after the step.
    const int seen = vcm.decodePasses.load();
    ASSERT_TRUE(vietest::WaitUntil([&] { return vcm.decodePasses.load() >= seen + 2; }));
    // Compares only the calls of this step, so an extra call fails the test as surely as a missing
    // one.
    EXPECT_EQ(vcm.TakeCalls(), step.calls);
  }
  EXPECT_EQ(channel.StopSend(), 0);
  EXPECT_EQ(channel.StopReceive(), 0);
}

// A call sets the receive codec again with each new picture size of the stream: the stream goes
// on with its decoder. A new payload type is a new stream.
TEST(ViEChannel, TheReceiveCodecSetAgainResetsTheDecoderOnlyForANewPayloadType) {
  auto recording = std::make_unique<vietest::RecordingCodingModule>();
  vietest::RecordingCodingModule& vcm = *recording;
  std::unique_ptr<ProcessThread, void (*)(ProcessThread*)> process(
      ProcessThread::CreateProcessThread(), ProcessThread::DestroyProcessThread);
  ViEChannel channel(0, 1, 1, *process, nullptr, nullptr, nullptr, nullptr, nullptr,
                     std::move(recording));
  ASSERT_EQ(channel.Init(), 0);
  ChannelTestTransport transport;
  ASSERT_EQ(channel.RegisterSendTransport(&transport), 0);
  ASSERT_EQ(channel.StartReceive(), 0);
  VideoCodec codec{};
  ASSERT_EQ(VideoCodingModule::Codec(0, &codec), 0);
  // Rises by one per packet across all rows, so that each packet continues the stream and is not a
  // duplicate.
  uint16_t sequence = 1;
  struct Step {
    const char* change;
    uint16_t width;
    uint8_t payloadType;
    int resets;  // so far
  };
  // Resets are counted from the start. The first packet brings one, a change from 320 to 640 none,
  // and payload type 100 after 120 the second; going to 352 under the same type leaves it at 2.
  const Step steps[] = {{"the first packet", 320, 120, 1},
                        {"a new size", 640, 120, 1},
                        {"the same settings", 640, 120, 1},
                        {"a new payload type", 640, 100, 2},
                        {"a size under it", 352, 100, 2}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    codec.width = step.width;
    codec.plType = step.payloadType;
    ASSERT_EQ(channel.SetReceiveCodec(codec), 0);
    // A 12-byte RTP header: version 2, the payload type with the marker bit clear, a sequence
    // number filled in below, timestamp 0x0BB8 or 3000, and SSRC 0x12345678. Two payload bytes
    // follow, and zeros up to 40.
    std::vector<int8_t> packet = ChannelPacket(
        {0x80, step.payloadType, 0, 0, 0, 0, 0x0B, 0xB8, 0x12, 0x34, 0x56, 0x78, 0x10, 0x00}, 40);
    // RTP numbers are big-endian, so the high byte goes first.
    packet[2] = static_cast<int8_t>(sequence >> 8);
    packet[3] = static_cast<int8_t>(sequence & 0xFF);
    ++sequence;
    EXPECT_EQ(channel.ReceivedRTPPacket(packet.data(), static_cast<int32_t>(packet.size())), 0);
    // Read after both the codec call and the packet, so a reset caused by either one is counted.
    EXPECT_EQ(vcm.decoderResets.load(), step.resets);
  }
  EXPECT_EQ(channel.StopReceive(), 0);
}

// A member's key frames come from the conference server, its send destination: its requests go
// there as a call's go to its peer.
TEST(ViEChannel, ConferenceMemberTellsItsObserverAndAsksItsDestinationForKeyFrames) {
  ChannelFixture f;
  // The observer and the transport are declared after the fixture and destroyed before it, so the
  // test takes both back from the channel at its end.
  ChannelKeyFrameObserver observer;
  ChannelRecordingTransport transport;
  f.With([&](ViEChannel& channel) {
    EXPECT_EQ(channel.EnableKeyFrameRequestCallback(true), -1);  // no observer yet
    ASSERT_EQ(channel.RegisterCodecObserver(&observer), 0);
    // A second observer is refused, even when it is the same object.
    EXPECT_EQ(channel.RegisterCodecObserver(&observer), -1);
    ASSERT_EQ(channel.EnableKeyFrameRequestCallback(true), 0);
    // Comes before the request, so that the full intra request ends up in the counter and needs no
    // socket.
    ASSERT_EQ(channel.RegisterSendTransport(&transport), 0);
    ASSERT_EQ(channel.setVideoConferenceFlag("me", "member", "room", "secret", 7000, "127.0.0.1"),
              0);
    // One request has two effects: the observer is told, and one full intra request goes out
    // through the transport.
    EXPECT_EQ(channel.RequestKeyFrame(), 0);
    EXPECT_EQ(observer.requests, 1);
    EXPECT_EQ(transport.intraRequests, 1) << "the request went nowhere";
    EXPECT_EQ(channel.DeregisterSendTransport(), 0);
    // Null removes the observer. A second null finds none to remove and returns -1.
    EXPECT_EQ(channel.RegisterCodecObserver(nullptr), 0);
    EXPECT_EQ(channel.RegisterCodecObserver(nullptr), -1);
  });
}

}  // namespace
}  // namespace tessaromedia
