// The RTP/RTCP interface on a driven engine with a plain-socket peer: refusals, SSRCs and
// keep-alive before sending, RTCP, CNAMEs and APP data, dumps, the received stream's CSRCs and
// sender reports, call statistics and the extra packet beside the media stream.

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoERTP_RTCP.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// Runs a channel's RTP/RTCP controls against an engine on a test-driven audio device, with a peer
// on local sockets as the far end. The fixture takes the interface once the base has built the
// engine and gives it back before the base is destroyed. Most tests start from
// SendingReadyChannel, which stops short of StartSend so that each can check what is refused or
// accepted on either side of that call. Refusals are checked twice, by the return value and by the
// stored last error. Effects of received packets are polled for, because they reach the engine
// asynchronously.
struct RtpRtcpTestEngine : test::DrivenEngine {
  RtpRtcpTestEngine() : rtp(VoERTP_RTCP::GetInterface(engine)) {}
  ~RtpRtcpTestEngine() { rtp->Release(); }
  // An initialised engine with a channel receiving on `localPort` and sending to the peer.
  int SendingReadyChannel(const testbed::RtpPeer& peer, int& localPort) {
    // gtest's ASSERT macros need a function that returns void, so a helper returning the id has to
    // use EXPECT. A failed setup therefore carries on, and the caller's later checks fail as well.
    EXPECT_EQ(Init(), 0);
    const int id = ReceivingChannel(localPort);
    EXPECT_EQ(base->SetSendDestination(id, peer.port(testbed::RtpPeer::kRtp), "127.0.0.1"), 0);
    return id;
  }
  VoERTP_RTCP* rtp;
};

// Keeps the callbacks in order of arrival, so a test can compare the whole history and not just
// the last state. The lock guards both vectors; a reader must hold it as long as callbacks can
// still come in.
class RtpRtcpTestObserver : public RTPObserver {
 public:
  void OnIncomingCSRCChanged(int, uint32_t CSRC, bool added) override {
    std::lock_guard<std::mutex> hold(lock);
    csrcs.push_back({CSRC, added});
  }
  void OnIncomingSSRCChanged(int, uint32_t SSRC) override {
    std::lock_guard<std::mutex> hold(lock);
    ssrcs.push_back(SSRC);
  }
  std::mutex lock;
  // The flag is true when the source joined the stream's list and false when it left.
  std::vector<std::pair<uint32_t, bool>> csrcs;
  std::vector<uint32_t> ssrcs;
};

TEST(VoERtpRtcp, RefusalsBeforeInitAndArgumentChecks) {
  RtpRtcpTestEngine e;
  bool enabled = false;
  int red = 5;
  // This runs before Init and still reports "not supported" rather than "not initialised", so for
  // FEC the missing feature is reported first. SetLocalSSRC below shows the usual answer at this
  // stage.
  EXPECT_EQ(e.rtp->SetFECStatus(0, true, 127), -1);
  EXPECT_EQ(e.base->LastError(), kVeFuncNotSupported);
  EXPECT_EQ(e.rtp->GetFECStatus(0, enabled, red), -1);
  // A failed getter leaves its output alone: the 5 set above survives.
  EXPECT_EQ(red, 5);
  EXPECT_EQ(e.rtp->SetLocalSSRC(0, 1), -1);
  EXPECT_EQ(e.base->LastError(), kVeNotInitialized);

  ASSERT_EQ(e.Init(), 0);
  const int channel = e.base->CreateChannel();
  EXPECT_EQ(e.rtp->RTPDumpIsActive(9, 0), -1);
  EXPECT_EQ(e.base->LastError(), kVeChannelNotValid);

  // Valid ids run from 1 to 14. The rows take both ends and the values just outside them, and show
  // that 0 and 15 are refused even when the indication is being turned off.
  const struct {
    bool enable;
    unsigned char id;
    int result;
  } levelIds[] = {{true, 0, -1}, {true, 15, -1}, {false, 0, -1}, {false, 15, -1},
                  {true, 1, 0},  {true, 14, 0},  {false, 14, 0}};
  for (const auto& c : levelIds) {
    // Drops the error left by the previous row, so that a 0 after an accepted row shows that this
    // call stored nothing.
    e.shared().SetLastError(0);
    EXPECT_EQ(e.rtp->SetRTPAudioLevelIndicationStatus(channel, c.enable, c.id), c.result)
        << int(c.id) << " " << c.enable;
    EXPECT_EQ(e.base->LastError(), c.result == 0 ? 0 : kVeInvalidArgument);
  }
  unsigned char id = 0;
  ASSERT_EQ(e.rtp->SetRTPAudioLevelIndicationStatus(channel, true, 3), 0);
  ASSERT_EQ(e.rtp->GetRTPAudioLevelIndicationStatus(channel, enabled, id), 0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(id, 3);

  // Fifteen entries hold the longest possible list, since the CSRC count in an RTP header is four
  // bits wide.
  unsigned int csrcs[15] = {};
  EXPECT_EQ(e.rtp->GetRemoteCSRCs(channel, nullptr), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  // The result is a count, not a status: 0 here means that no contributing sources are known yet,
  // and two sources would give 2.
  EXPECT_EQ(e.rtp->GetRemoteCSRCs(channel, csrcs), 0);

  // The directions 0 and 1 exist, so -1 and 2 are the nearest wrong values on each side.
  for (const int direction : {-1, 2}) {
    e.shared().SetLastError(0);
    EXPECT_EQ(e.rtp->StartRTPDump(channel, "unused.rtp", direction), -1);
    EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
    EXPECT_EQ(e.rtp->StopRTPDump(channel, direction), -1);
    e.shared().SetLastError(0);
    // A bad direction gives 0 here, the same answer as an inactive dump; only the stored error
    // tells them apart. A bad channel gives -1, as checked earlier. The error is cleared just
    // before because the refused stop may have set it.
    EXPECT_EQ(e.rtp->RTPDumpIsActive(channel, direction), 0);
    EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  }
}

TEST(VoERtpRtcp, SsrcAndKeepaliveAreSetOnlyBeforeSending) {
  testbed::RtpPeer peer;
  RtpRtcpTestEngine e;
  int port = 0;
  const int channel = e.SendingReadyChannel(peer, port);
  ASSERT_EQ(e.rtp->SetLocalSSRC(channel, 0x1234567u), 0);
  unsigned int ssrc = 0;
  ASSERT_EQ(e.rtp->GetLocalSSRC(channel, ssrc), 0);
  EXPECT_EQ(ssrc, 0x1234567u);

  // The interval may be at most 60 seconds, so 60 passes and 61 fails, as do 0, -5 and 65536.
  // Payload type 128 does not fit RTP's seven bits, and 13 is the static type for comfort noise.
  // The accepted row has to stay last, because the getter after the loop reads back its values.
  const struct {
    unsigned char payloadType;
    int seconds;
    int result;
  } keepalives[] = {{20, 0, -1}, {20, 61, -1}, {128, 10, -1}, {13, 10, -1},
                    {20, -5, -1}, {20, 65536, -1}, {20, 60, 0}};
  for (const auto& c : keepalives) {
    e.shared().SetLastError(0);
    EXPECT_EQ(e.rtp->SetRTPKeepaliveStatus(channel, true, c.payloadType, c.seconds), c.result)
        << int(c.payloadType) << "/" << c.seconds;
    EXPECT_EQ(e.base->LastError(), c.result == 0 ? 0 : kVeRtpRtcpModuleError);
  }
  bool enabled = false;
  unsigned char payloadType = 0;
  int seconds = 0;
  ASSERT_EQ(e.rtp->GetRTPKeepaliveStatus(channel, enabled, payloadType, seconds), 0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(payloadType, 20);
  EXPECT_EQ(seconds, 60);

  ASSERT_EQ(e.base->StartSend(channel), 0);
  EXPECT_EQ(e.rtp->SetLocalSSRC(channel, 5), -1);
  EXPECT_EQ(e.base->LastError(), kVeAlreadySending);
  // Once sending has started, even switching keep-alive off is refused.
  EXPECT_EQ(e.rtp->SetRTPKeepaliveStatus(channel, false, 20, 60), -1);
  EXPECT_EQ(e.base->LastError(), kVeAlreadySending);
}

TEST(VoERtpRtcp, RtcpStatusCnameAndApplicationData) {
  testbed::RtpPeer peer;
  RtpRtcpTestEngine e;
  int port = 0;
  const int channel = e.SendingReadyChannel(peer, port);
  // Gives direct access to the module, so the test can see which RTCP mode the on/off switch
  // really selects.
  RtpRtcp* module = e.channel(channel)->RtpRtcpModuleForTest();

  const std::string longName(300, 'c');
  ASSERT_EQ(e.rtp->SetRTCP_CNAME(channel, longName.c_str()), 0);
  // A name is cut to 255 characters, which with the terminating null exactly fills these 256
  // bytes. The 300 characters set above therefore come back as their first 255.
  char name[256] = {};
  ASSERT_EQ(e.rtp->GetRTCP_CNAME(channel, name), 0);
  EXPECT_EQ(std::string(name), longName.substr(0, 255));
  EXPECT_EQ(e.rtp->SetRTCP_CNAME(channel, nullptr), -1);
  EXPECT_EQ(e.base->LastError(), kVeRtpRtcpModuleError);
  // The peer has sent no RTCP in this test, so there is no remote name to return.
  EXPECT_EQ(e.rtp->GetRemoteRTCP_CNAME(channel, name), -1);
  EXPECT_EQ(e.base->LastError(), kVeCannotRetrieveCName);

  const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(e.rtp->SendApplicationDefinedRTCPPacket(channel, 1, 0x41424344, data, 8), -1);
  EXPECT_EQ(e.base->LastError(), kVeNotSending);
  ASSERT_EQ(e.base->StartSend(channel), 0);
  // APP data is counted in 32-bit words, so 6 bytes are refused while 8 pass. A length of 0 is
  // accepted too: the packet then carries just its name.
  const struct {
    const char* data;
    unsigned short length;
    int error;
  } apps[] = {{nullptr, 8, kVeInvalidArgument}, {data, 6, kVeInvalidArgument}, {data, 8, 0},
              {data, 0, 0}};
  for (const auto& c : apps) {
    e.shared().SetLastError(0);
    EXPECT_EQ(e.rtp->SendApplicationDefinedRTCPPacket(channel, 1, 0x41424344, c.data, c.length),
              c.error == 0 ? 0 : -1)
        << c.length;
    EXPECT_EQ(e.base->LastError(), c.error) << c.length;
  }

  bool enabled = false;
  ASSERT_EQ(e.rtp->SetRTCPStatus(channel, true), 0);
  ASSERT_EQ(e.rtp->GetRTCPStatus(channel, enabled), 0);
  EXPECT_TRUE(enabled);
  // The interface offers just on and off; "on" means the non-compound mode in the module.
  EXPECT_EQ(module->RTCP(), kRtcpNonCompound);
  ASSERT_EQ(e.rtp->SetRTCPStatus(channel, false), 0);
  ASSERT_EQ(e.rtp->GetRTCPStatus(channel, enabled), 0);
  EXPECT_FALSE(enabled);
  // The channel is still sending, but with RTCP off there is nothing to carry the packet, hence a
  // different error from the one before StartSend.
  EXPECT_EQ(e.rtp->SendApplicationDefinedRTCPPacket(channel, 1, 0x41424344, data, 8), -1);
  EXPECT_EQ(e.base->LastError(), kVeRtcpError);
  EXPECT_EQ(e.rtp->SetNACKStatus(channel, true), -1);
  CallStatistics stats;
  // A marker value: the 0 read afterwards proves that the call wrote the field. The round trip
  // time is derived from RTCP, which is off, yet the statistics call itself succeeds.
  stats.rttMs = 77;
  EXPECT_EQ(e.rtp->GetRTPStatistics(channel, stats), 0);
  EXPECT_EQ(stats.rttMs, 0);
}

TEST(VoERtpRtcp, DumpsRestartOnANewFile) {
  RtpRtcpTestEngine e;
  ASSERT_EQ(e.Init(), 0);
  const int channel = e.base->CreateChannel();
  const std::string first = testing::TempDir() + "voe_rtp_dump_first.rtp";
  const std::string second = testing::TempDir() + "voe_rtp_dump_second.rtp";
  ASSERT_EQ(e.rtp->StartRTPDump(channel, first.c_str(), 1), 0);
  EXPECT_EQ(e.rtp->RTPDumpIsActive(channel, 1), 1);
  EXPECT_EQ(e.rtp->RTPDumpIsActive(channel, 0), 0);
  // Starting again without a stop replaces the running dump, and the direction stays active
  // throughout.
  ASSERT_EQ(e.rtp->StartRTPDump(channel, second.c_str(), 1), 0);
  EXPECT_EQ(e.rtp->RTPDumpIsActive(channel, 1), 1);
  EXPECT_EQ(e.rtp->StopRTPDump(channel, 1), 0);
  EXPECT_EQ(e.rtp->RTPDumpIsActive(channel, 1), 0);
  // Stopping a direction that was never started counts as success.
  EXPECT_EQ(e.rtp->StopRTPDump(channel, 0), 0);
  // Both files must exist, which shows that the first was really opened before the second took
  // over. Their contents are not checked.
  for (const std::string& path : {first, second}) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    std::fclose(file);
    std::remove(path.c_str());
  }
  const std::string missing = testing::TempDir() + "no_such_dir/dump.rtp";
  EXPECT_EQ(e.rtp->StartRTPDump(channel, missing.c_str(), 0), -1);
  EXPECT_EQ(e.base->LastError(), kVeBadFile);
}

TEST(VoERtpRtcp, ReceivedCsrcsSsrcAndSenderReports) {
  testbed::RtpPeer peer;
  RtpRtcpTestEngine e;
  int port = 0;
  const int channel = e.SendingReadyChannel(peer, port);
  RtpRtcpTestObserver observer;
  ASSERT_EQ(e.rtp->RegisterRTPObserver(channel, observer), 0);
  // A channel holds one observer at a time; even registering the same one again is refused.
  EXPECT_EQ(e.rtp->RegisterRTPObserver(channel, observer), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidOperation);

  unsigned int ntpHigh = 0, ntpLow = 0, timestamp = 0, playout = 0, jitter = 0;
  // No sender report has arrived yet, so there is nothing to return.
  EXPECT_EQ(e.rtp->GetRemoteRTCPData(channel, ntpHigh, ntpLow, timestamp, playout), -1);
  EXPECT_EQ(e.base->LastError(), kVeRtpRtcpModuleError);

  testbed::RtpFields fields;
  fields.ssrc = 0xABCDEF01u;
  fields.csrcs = {111, 222};
  fields.payload.assign(160, 0xFF);
  // Sends sequence numbers 100 to 104 with timestamps 0 to 640. The later packet continues the run
  // with 105 and 800, so it looks like the same unbroken stream.
  for (int i = 0; i < 5; ++i) {
    fields.sequenceNumber = static_cast<uint16_t>(100 + i);
    fields.timestamp = static_cast<uint32_t>(160 * i);
    ASSERT_TRUE(peer.SendRtp(static_cast<uint16_t>(port), fields));
  }
  unsigned int csrcs[15] = {};
  ASSERT_TRUE(test::WaitUntil([&] { return e.rtp->GetRemoteCSRCs(channel, csrcs) == 2; }));
  EXPECT_EQ(csrcs[0], 111u);
  EXPECT_EQ(csrcs[1], 222u);
  unsigned int remote = 0;
  ASSERT_EQ(e.rtp->GetRemoteSSRC(channel, remote), 0);
  EXPECT_EQ(remote, 0xABCDEF01u);

  // Leaving 222 out of the list is what makes the engine report that source as removed.
  fields.csrcs = {111};
  fields.sequenceNumber = 105;
  fields.timestamp = 800;
  ASSERT_TRUE(peer.SendRtp(static_cast<uint16_t>(port), fields));
  ASSERT_TRUE(test::WaitUntil([&] {
    std::lock_guard<std::mutex> hold(observer.lock);
    return !observer.csrcs.empty() && observer.csrcs.back() == std::make_pair(222u, false);
  }));
  {
    std::lock_guard<std::mutex> hold(observer.lock);
    // Six packets with the same SSRC give a single notification.
    EXPECT_EQ(observer.ssrcs, std::vector<uint32_t>{0xABCDEF01u});
    const std::vector<std::pair<uint32_t, bool>> expected = {{111, true}, {222, true}, {222, false}};
    EXPECT_EQ(observer.csrcs, expected);
  }
  CallStatistics stats;
  ASSERT_EQ(e.rtp->GetRTPStatistics(channel, stats), 0);
  // Five packets from the loop and the one with the shorter list. The wait for the removal of 222
  // ensures that the sixth has been handled.
  EXPECT_EQ(stats.packetsReceived, 6u);

  // RTCP is received one port above RTP. The values 3000, 4000 and 5000 must come back as the two
  // NTP halves and the RTP timestamp.
  ASSERT_TRUE(peer.SendRaw(static_cast<uint16_t>(port + 1),
                           testbed::BuildRtcpSenderReport(0xABCDEF01u, 3000, 4000, 5000, 6, 960),
                           testbed::RtpPeer::kRtcp));
  ASSERT_TRUE(test::WaitUntil([&] {
    return e.rtp->GetRemoteRTCPData(channel, ntpHigh, ntpLow, timestamp, playout) == 0;
  }));
  EXPECT_EQ(ntpHigh, 3000u);
  EXPECT_EQ(ntpLow, 4000u);
  EXPECT_EQ(timestamp, 5000u);
  // Polling can leave an error behind from the tries before the report arrived. Clearing it shows
  // that the request with jitter fails without storing an error.
  e.shared().SetLastError(0);
  EXPECT_EQ(e.rtp->GetRemoteRTCPData(channel, ntpHigh, ntpLow, timestamp, playout, &jitter), -1);
  EXPECT_EQ(e.base->LastError(), 0);

  ASSERT_EQ(e.rtp->DeRegisterRTPObserver(channel), 0);
  // A second removal returns 0 but still stores an error, so the return value alone does not
  // reveal it.
  EXPECT_EQ(e.rtp->DeRegisterRTPObserver(channel), 0);
  EXPECT_EQ(e.base->LastError(), kVeInvalidOperation);
}

TEST(VoERtpRtcp, ExtraPacketsTakeTheirTypeAndMarkerWhileMediaFlows) {
  testbed::RtpPeer peer;
  RtpRtcpTestEngine e;
  int port = 0;
  const int channel = e.SendingReadyChannel(peer, port);
  const char payload[20] = {};
  EXPECT_EQ(e.rtp->InsertExtraRTPPacket(channel, 127, true, payload, sizeof(payload)), -1);
  EXPECT_EQ(e.base->LastError(), kVeNotSending);
  ASSERT_EQ(e.base->StartSend(channel), 0);
  EXPECT_EQ(e.rtp->InsertExtraRTPPacket(channel, 128, true, payload, sizeof(payload)), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidPlType);
  EXPECT_EQ(e.rtp->InsertExtraRTPPacket(channel, 127, true, nullptr, 20), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  // Just 20 bytes lie behind the pointer, so this check relies on the length being refused before
  // the payload is read.
  EXPECT_EQ(e.rtp->InsertExtraRTPPacket(channel, 127, true, payload, 65535), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);

  e.device.SetSource(std::vector<int16_t>(1600, 1000), true);
  e.device.StartPacing();
  // Media must already be flowing, so that the extra packets fall in between its packets.
  ASSERT_TRUE(peer.WaitForCount(3));
  constexpr int kExtras = 30;
  for (int i = 0; i < kExtras; ++i) {
    // Even rounds send type 100 without the marker and odd rounds type 101 with it, so a type or
    // marker kept from the previous packet would show up.
    ASSERT_EQ(e.rtp->InsertExtraRTPPacket(channel, static_cast<unsigned char>(100 + i % 2), i % 2,
                                          payload, sizeof(payload)),
              0);
  }
  // The 20 datagrams asked for beyond the extras leave a margin over the more than 10 media
  // packets expected at the end.
  ASSERT_TRUE(peer.WaitForCount(kExtras + 20));
  e.device.StopPacing();
  int extras = 0;
  int media = 0;
  for (const testbed::PeerDatagram& datagram : peer.Received()) {
    if (datagram.socket != testbed::RtpPeer::kRtp) continue;
    // The top bit of this header byte is the marker and the low seven are the payload type, so 101
    // with the marker reads 128 + 101 = 229.
    const uint8_t second = datagram.bytes[1];
    // Extra packets are recognised by size alone: a 12-byte header plus 20 bytes makes 32. The
    // test depends on media packets having some other length.
    if (datagram.bytes.size() == 12 + sizeof(payload)) {
      EXPECT_TRUE(second == 100 || second == (128 + 101)) << int(second);
      ++extras;
    } else {
      // The type given to an extra packet must not stick to the stream, which stays on payload
      // type 0.
      EXPECT_EQ(second & 0x7F, 0) << "a media packet took another payload type";
      ++media;
    }
  }
  EXPECT_EQ(extras, kExtras);
  EXPECT_GT(media, 10);
}

}  // namespace
}  // namespace tessaromedia
