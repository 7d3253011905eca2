/*
 * Runs the RTP/RTCP calls of the video engine against a live channel and checks what they return
 * together with the engine's last error. Each test builds its own RtpRtcpTestChannel, so no
 * channel state passes from one test to the next. A refused call returns -1, and where the reason
 * matters LastError is read before the next call can store another code. Call order matters within
 * a test, since sending, the RTCP mode and the registered observers decide what is accepted next.
 */
#include "video_engine/source/ViERTP_RTCPImpl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

// The callbacks do nothing, because the tests need an object to register and not the events it
// would receive.
class RtpRtcpTestRtpObserver : public ViERTPObserver {
 public:
  void IncomingSSRCChanged(int, unsigned int) override {}
  void IncomingCSRCChanged(int, unsigned int, bool) override {}
};

class RtpRtcpTestRtcpObserver : public ViERTCPObserver {
 public:
  void OnApplicationDataReceived(int, unsigned char, unsigned int, const char*,
                                 unsigned short) override {}
};

// An engine with one channel whose destination is set, so that it can send.
struct RtpRtcpTestChannel {
  // The interface is taken from the engine, so the engine must be built first and destroyed last;
  // declaring it ahead of rtp_rtcp ensures both. The checks are EXPECT ones because a fatal ASSERT
  // returns from its function and cannot be used in a constructor.
  RtpRtcpTestChannel() : rtp_rtcp(engine.vie()) {
    EXPECT_EQ(engine.base().CreateChannel(channel), 0);
    const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
    EXPECT_EQ(ports.size(), 2u);
    engine.WithChannel(channel, [&](ViEChannel& vie_channel, ViEEncoder&) {
      EXPECT_EQ(vie_channel.SetSendDestination("127.0.0.2", ports[0], ports[1], 0, 0), 0);
    });
  }
  int LastError() { return engine.base().LastError(); }

  vietest::Engine engine;
  vietest::Held<ViERTP_RTCP> rtp_rtcp;
  int channel = -1;
};

TEST(ViERTP_RTCPImpl, MissingChannelGives12600) {
  RtpRtcpTestChannel fixture;
  ViERTP_RTCP& rtp = *fixture.rtp_rtcp;
  constexpr int kNoChannel = 9;
  unsigned int value = 0;
  unsigned short fraction = 0;
  unsigned int u[4] = {};
  int rtt = 0;
  bool enabled = false;
  char payload_type = 0;
  char cname[256] = {};
  ViERTCPMode mode = kViERtcpOff;
  // The lambdas capture by reference and run only in the loop below, so one set of output
  // variables can serve them all. What a refused call leaves in those variables is not checked.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"SetLocalSSRC", [&] { return rtp.SetLocalSSRC(kNoChannel, 5); }},
      {"GetRemoteSSRC", [&] { return rtp.GetRemoteSSRC(kNoChannel, value); }},
      {"SetStartSequenceNumber", [&] { return rtp.SetStartSequenceNumber(kNoChannel, 1); }},
      {"GetRTCPStatus", [&] { return rtp.GetRTCPStatus(kNoChannel, mode); }},
      {"GetRTCPCName", [&] { return rtp.GetRTCPCName(kNoChannel, cname); }},
      {"SetNACKStatus", [&] { return rtp.SetNACKStatus(kNoChannel, true); }},
      {"RequestKeyFrame", [&] { return rtp.RequestKeyFrame(kNoChannel); }},
      {"GetSentRTCPStatistics",
       [&] { return rtp.GetSentRTCPStatistics(kNoChannel, fraction, u[0], u[1], u[2], rtt); }},
      {"GetBandwidthUsage",
       [&] { return rtp.GetBandwidthUsage(kNoChannel, u[0], u[1], u[2], u[3]); }},
      {"GetEstimatedSendBandwidth", [&] { return rtp.GetEstimatedSendBandwidth(kNoChannel, &value); }},
      {"GetEstimatedReceiveBandwidth",
       [&] { return rtp.GetEstimatedReceiveBandwidth(kNoChannel, &value); }},
      {"GetRTPKeepAliveStatus",
       [&] { return rtp.GetRTPKeepAliveStatus(kNoChannel, enabled, payload_type, value); }},
      {"StopRTPDump", [&] { return rtp.StopRTPDump(kNoChannel, 0); }},
      {"DeregisterRTCPObserver", [&] { return rtp.DeregisterRTCPObserver(kNoChannel); }},
  };
  for (const auto& [what, call] : calls) {
    // Puts the call's name into a failure message, as the whole table shares the two checks below.
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(fixture.LastError(), kViERtpRtcpInvalidChannelId);
  }
  // The REMB roles are the manager's: refused without a last error.
  EXPECT_EQ(rtp.SetRembStatus(kNoChannel, true, true), -1);
  // The last round of the loop ended with an error code, so the 0 also shows that this code does
  // not linger.
  EXPECT_EQ(fixture.LastError(), 0);
  EXPECT_EQ(rtp.SetRembStatus(fixture.channel, false, true), 0);
}

// Takes one channel from idle to sending to RTCP switched off. The application packet is refused,
// accepted and refused again, with a different code for each refusal.
TEST(ViERTP_RTCPImpl, SendingStateGatesIdentityAndApplicationPackets) {
  RtpRtcpTestChannel fixture;
  ViERTP_RTCP& rtp = *fixture.rtp_rtcp;
  const int channel = fixture.channel;
  const char data[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(rtp.SendApplicationDefinedRTCPPacket(channel, 1, 0x41424344, data, 8), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpNotSending);
  // Must come before StartSend, since the name can no longer be changed once the channel sends.
  ASSERT_EQ(rtp.SetRTCPCName(channel, "palvor-test"), 0);

  ASSERT_EQ(fixture.engine.base().StartSend(channel), 0);
  EXPECT_EQ(rtp.SetStartSequenceNumber(channel, 100), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpAlreadySending);
  EXPECT_EQ(rtp.SetRTCPCName(channel, "other"), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpAlreadySending);
  char cname[256] = {};
  // Reading the name back shows that the refused "other" left the earlier one in place.
  ASSERT_EQ(rtp.GetRTCPCName(channel, cname), 0);
  EXPECT_STREQ(cname, "palvor-test");

  // The same arguments got the not-sending code above; now that the channel sends, they pass.
  EXPECT_EQ(rtp.SendApplicationDefinedRTCPPacket(channel, 1, 0x41424344, data, 8), 0);
  ASSERT_EQ(rtp.SetRTCPStatus(channel, kViERtcpOff), 0);
  // The channel is still sending, so the code must now name RTCP as the cause and not the sending
  // state.
  EXPECT_EQ(rtp.SendApplicationDefinedRTCPPacket(channel, 1, 0x41424344, data, 8), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpRtcpDisabled);
  EXPECT_EQ(fixture.engine.base().StopSend(channel), 0);
}

TEST(ViERTP_RTCPImpl, RtcpModeAndProtectionAsTheCallLayerSetsThem) {
  RtpRtcpTestChannel fixture;
  ViERTP_RTCP& rtp = *fixture.rtp_rtcp;
  const int channel = fixture.channel;
  // Starts as off, so the compound mode expected below can only have been written by the call.
  ViERTCPMode mode = kViERtcpOff;
  ASSERT_EQ(rtp.GetRTCPStatus(channel, mode), 0);
  EXPECT_EQ(mode, kViERtcpCompound);

  // NACK needs RTCP.
  ASSERT_EQ(rtp.SetRTCPStatus(channel, kViERtcpOff), 0);
  EXPECT_EQ(rtp.SetNACKStatus(channel, true), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpUnknownError);

  ASSERT_EQ(rtp.SetRTCPStatus(channel, kViERtcpCompound), 0);
  ASSERT_EQ(rtp.SetNACKStatus(channel, true), 0);
  // Moving between two modes that both keep RTCP on must not cost the channel its NACK setting, so
  // both are looked up in the module itself.
  ASSERT_EQ(rtp.SetRTCPStatus(channel, kViERtcpNonCompound), 0);
  ASSERT_EQ(rtp.GetRTCPStatus(channel, mode), 0);
  EXPECT_EQ(mode, kViERtcpNonCompound);
  fixture.engine.WithChannel(channel, [&](ViEChannel& vie_channel, ViEEncoder&) {
    EXPECT_EQ(vie_channel.rtp_rtcp()->NACK(), kNackRtcp);
    EXPECT_EQ(vie_channel.rtp_rtcp()->RTCP(), kRtcpNonCompound);
  });

  // FEC turns NACK off; hybrid has both.
  ASSERT_EQ(rtp.SetFECStatus(channel, true, 96, 97), 0);
  fixture.engine.WithChannel(channel, [&](ViEChannel& vie_channel, ViEEncoder&) {
    EXPECT_EQ(vie_channel.rtp_rtcp()->NACK(), kNackOff);
  });
  // Set while FEC is still on, so this one call must bring NACK back without FEC being turned off
  // first.
  ASSERT_EQ(rtp.SetHybridNACKFECStatus(channel, true, 96, 97), 0);
  fixture.engine.WithChannel(channel, [&](ViEChannel& vie_channel, ViEEncoder&) {
    EXPECT_EQ(vie_channel.rtp_rtcp()->NACK(), kNackRtcp);
  });

  // The cast lets a number without a named mode through the enum type, and the call must refuse it
  // at run time.
  EXPECT_EQ(rtp.SetRTCPStatus(channel, static_cast<ViERTCPMode>(3)), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpUnknownError);
  for (ViEKeyFrameRequestMethod method :
       {kViEKeyFrameRequestDefault, kViEKeyFrameRequestPli, kViEKeyFrameRequestFirRtp,
        kViEKeyFrameRequestFirRtcp}) {
    EXPECT_EQ(rtp.SetKeyFrameRequestMethod(channel, method), 0) << method;
  }
  // The four methods in the loop pass, while the number 4 is refused.
  EXPECT_EQ(rtp.SetKeyFrameRequestMethod(channel, static_cast<ViEKeyFrameRequestMethod>(4)), -1);
}

TEST(ViERTP_RTCPImpl, KeepAliveIntervalsInSeconds) {
  RtpRtcpTestChannel fixture;
  ViERTP_RTCP& rtp = *fixture.rtp_rtcp;
  const int channel = fixture.channel;
  // With keep-alive being turned on, 0 and the values from 61 up are refused, while 15 is accepted
  // below.
  for (unsigned int refused : {0u, 61u, 70u, 131u}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(rtp.SetRTPKeepAliveStatus(channel, true, 13, refused), -1);
    EXPECT_EQ(fixture.LastError(), kViERtpRtcpUnknownError);
  }
  ASSERT_EQ(rtp.SetRTPKeepAliveStatus(channel, true, 13, 15), 0);
  // The starting values differ from the expected true, 13 and 15, so a getter that wrote nothing
  // would fail the checks.
  bool enabled = false;
  char payload_type = 0;
  unsigned int seconds = 0;
  ASSERT_EQ(rtp.GetRTPKeepAliveStatus(channel, enabled, payload_type, seconds), 0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(payload_type, 13);
  EXPECT_EQ(seconds, 15u);
  // Turning keep-alive off accepts the same 70 that was refused above, so the interval does not
  // block switching it off.
  EXPECT_EQ(rtp.SetRTPKeepAliveStatus(channel, false, 13, 70), 0);
}

TEST(ViERTP_RTCPImpl, ObserversDumpsAndStatistics) {
  RtpRtcpTestChannel fixture;
  ViERTP_RTCP& rtp = *fixture.rtp_rtcp;
  const int channel = fixture.channel;
  RtpRtcpTestRtpObserver rtp_observer;
  RtpRtcpTestRtcpObserver rtcp_observer;
  // Nothing is registered yet, so there is nothing to remove. Each observer kind has one place per
  // channel: a second registration fails even with the same object, and removal frees the place.
  EXPECT_EQ(rtp.DeregisterRTPObserver(channel), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpObserverNotRegistered);
  ASSERT_EQ(rtp.RegisterRTPObserver(channel, rtp_observer), 0);
  EXPECT_EQ(rtp.RegisterRTPObserver(channel, rtp_observer), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpObserverAlreadyRegistered);
  EXPECT_EQ(rtp.DeregisterRTPObserver(channel), 0);
  ASSERT_EQ(rtp.RegisterRTCPObserver(channel, rtcp_observer), 0);
  EXPECT_EQ(rtp.RegisterRTCPObserver(channel, rtcp_observer), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpObserverAlreadyRegistered);
  EXPECT_EQ(rtp.DeregisterRTCPObserver(channel), 0);
  EXPECT_EQ(rtp.DeregisterRTCPObserver(channel), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpObserverNotRegistered);

  const std::string dump = ::testing::TempDir() + "rtp_rtcp_impl_dump.rtp";
  // The last argument selects what is dumped: 2 is refused by start and stop alike, 1 is accepted
  // by both.
  EXPECT_EQ(rtp.StartRTPDump(channel, dump.c_str(), 2), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpUnknownError);
  EXPECT_EQ(rtp.StopRTPDump(channel, 2), -1);
  EXPECT_EQ(fixture.LastError(), kViERtpRtcpUnknownError);
  ASSERT_EQ(rtp.StartRTPDump(channel, dump.c_str(), 1), 0);
  EXPECT_EQ(rtp.StopRTPDump(channel, 1), 0);
  // The dump lies in the temporary directory and would outlive the test, so it is deleted once the
  // dump has stopped.
  std::remove(dump.c_str());

  // Starting from 1 makes the 0 expected in total prove that the call wrote it; this channel has
  // sent nothing.
  unsigned int total = 1, video = 1, fec = 1, nack = 1;
  EXPECT_EQ(rtp.GetBandwidthUsage(channel, total, video, fec, nack), 0);
  EXPECT_EQ(total, 0u);

  ASSERT_EQ(rtp.SetLocalSSRC(channel, 0x1234567), 0);
  unsigned int ssrc = 0;
  ASSERT_EQ(rtp.GetLocalSSRC(channel, ssrc), 0);
  EXPECT_EQ(ssrc, 0x1234567u);
}

}  // namespace
}  // namespace tessaromedia
