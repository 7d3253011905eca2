// The network interface on a driven engine with a plain-socket peer: the external transport and
// the packets fed through it, the socket operations' refusals, TOS, filters, time-out and
// dead-or-alive settings, raw UDP sends and the traffic counters.

#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/interface/Transport.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoENetwork.h"
#include "voice_engine/main/source/VoERTP_RTCP.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// Adds the network interface to a driven engine. The base part is built first, so `engine` exists
// when GetInterface runs; the destructor body runs before the base is destroyed, so the interface
// is released while the engine is still there.
struct NetworkTestEngine : test::DrivenEngine {
  NetworkTestEngine() : net(VoENetwork::GetInterface(engine)) {}
  ~NetworkTestEngine() { net->Release(); }
  VoENetwork* net;
};

// Records outgoing packets instead of sending them. Both callbacks copy the bytes, so the record
// doesn't depend on the sender's buffer afterwards, and return `len` to report the whole packet as
// sent. The lock lets the engine deliver from one thread while the test reads from another.
class NetworkTestTransport : public Transport {
 public:
  int32_t SendPacket(int32_t channel, const void* data, int32_t len) override {
    std::lock_guard<std::mutex> hold(lock);
    rtp.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
    channels.push_back(channel);
    return len;
  }
  int32_t SendRTCPPacket(int32_t channel, const void* data, int32_t len) override {
    std::lock_guard<std::mutex> hold(lock);
    rtcp.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
    channels.push_back(channel);
    return len;
  }
  // Takes the lock itself, so it can be polled while packets still arrive. Don't call it with
  // `lock` held, as std::mutex isn't recursive.
  size_t RtpCount() {
    std::lock_guard<std::mutex> hold(lock);
    return rtp.size();
  }
  std::mutex lock;
  std::vector<std::vector<uint8_t>> rtp, rtcp;
  // Gets one entry per packet of either kind, so its indexes line up with `rtp` only while no RTCP
  // has been recorded.
  std::vector<int> channels;
};

// Builds a packet of `size` bytes in total: 12 of header and the rest payload filled with 0xFF, so
// 807 gives 795 payload bytes. `size` must be at least 12, because the subtraction is unsigned and
// would wrap. The timestamp follows the sequence number, so sequence 2 gets 320.
std::vector<uint8_t> NetworkTestRtp(size_t size, uint16_t sequence) {
  testbed::RtpFields fields;
  fields.ssrc = 0x5151;
  fields.sequenceNumber = sequence;
  fields.timestamp = sequence * 160u;
  fields.payload.assign(size - 12, 0xFF);
  return testbed::BuildRtp(fields);
}

// Takes one channel through the life of an external transport: calls before Init, registration,
// feeding, refused socket operations, sending and removal. The steps build on each other, so the
// counters and errors checked later depend on the earlier order.
TEST(VoENetwork, ExternalTransportCarriesBothDirections) {
  NetworkTestEngine e;
  int dscp = 0, priority = 0;
  bool sockopt = false;
  // The GQOS calls answer "not supported" even before Init, whereas feeding a packet in the same
  // state gives kVeNotInitialized.
  EXPECT_EQ(e.net->SetSendGQOS(0, true, 1), -1);
  EXPECT_EQ(e.base->LastError(), kVeFuncNotSupported);
  EXPECT_EQ(e.net->GetSendGQOS(0, sockopt, dscp, priority), -1);
  EXPECT_EQ(e.net->ReceivedRTPPacket(0, "x", 12), -1);
  EXPECT_EQ(e.base->LastError(), kVeNotInitialized);
  ASSERT_EQ(e.Init(), 0);
  const int channel = e.base->CreateChannel();
  NetworkTestTransport transport;
  const std::vector<uint8_t> packet = NetworkTestRtp(807, 1);

  // Clearing the code first makes the zero expected below meaningful: removing a transport that
  // was never set succeeds and records no error.
  e.shared().SetLastError(0);
  EXPECT_EQ(e.net->DeRegisterExternalTransport(channel), 0);  // never had one
  EXPECT_EQ(e.base->LastError(), 0);
  // The length of 100 would be acceptable; the refusal comes from the missing external transport.
  EXPECT_EQ(e.net->ReceivedRTPPacket(channel, packet.data(), 100), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidOperation);
  ASSERT_EQ(e.net->SetExternalTransport(channel, transport), 0);
  // Registering again is refused even for the same object, and the first registration stays in
  // force, as the accepted feeds below show.
  EXPECT_EQ(e.net->SetExternalTransport(channel, transport), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidOperation);

  // Boundary rows for fed packets. RTP passes at 12 and 807 bytes and is refused at 11 and 808;
  // RTCP passes at 4 and is refused at 3. The null rows use otherwise acceptable lengths, so the
  // pointer is what fails. The 808 row claims one byte more than the buffer holds, so the length
  // has to be refused before the data is read.
  const struct {
    bool rtcp;
    const void* data;
    unsigned int length;
    int error;
  } feeds[] = {
      {false, packet.data(), 11, kVeInvalidPacket},  {false, packet.data(), 808, kVeInvalidPacket},
      {false, nullptr, 100, kVeInvalidArgument},     {true, packet.data(), 3, kVeInvalidPacket},
      {true, nullptr, 8, kVeInvalidArgument},        {false, packet.data(), 12, 0},
      {false, packet.data(), 807, 0},                {true, packet.data(), 4, 0},
  };
  for (const auto& feed : feeds) {
    // Reset for each row, so that a code left by the row before can't satisfy the check.
    e.shared().SetLastError(0);
    const int result = feed.rtcp ? e.net->ReceivedRTCPPacket(channel, feed.data, feed.length)
                                 : e.net->ReceivedRTPPacket(channel, feed.data, feed.length);
    EXPECT_EQ(result, feed.error == 0 ? 0 : -1) << feed.rtcp << "/" << feed.length;
    // What the receive path makes of an accepted packet is not the feed's result.
    if (feed.error != 0) {
      EXPECT_EQ(e.base->LastError(), feed.error) << feed.length;
    }
  }
  int64_t start = 0, mobileSent = 0, mobileReceived = 0, wifiSent = 0, wifiReceived = 0;
  ASSERT_EQ(e.net->getNetworkStatistic(channel, start, mobileSent, mobileReceived, wifiSent,
                                       wifiReceived),
            0);
  EXPECT_GT(start, 0);
  // Each accepted packet counts its length plus 42 bytes: 54 + 849 + 46 = 949. The five refused
  // feeds add nothing.
  EXPECT_EQ(mobileReceived, (12 + 42) + (807 + 42) + (4 + 42));
  EXPECT_EQ(wifiReceived, 0);

  int port = 0;
  char ip[64] = {};
  // The operations run while the table is being built, in row order, because braced initializers
  // are evaluated left to right. The last error read after the loop is therefore the one left by
  // GetSendTOS; for the other rows only the result is checked.
  const struct {
    const char* name;
    int result;
  } socketOps[] = {
      {"GetSourceInfo", e.net->GetSourceInfo(channel, port, port, ip)},
      {"EnableIPv6", e.net->EnableIPv6(channel)},
      {"SetSourceFilter", e.net->SetSourceFilter(channel, 0, 0, nullptr)},
      {"GetSourceFilter", e.net->GetSourceFilter(channel, port, port, ip)},
      {"SetSendTOS", e.net->SetSendTOS(channel, 10, -1, true)},
      {"GetSendTOS", e.net->GetSendTOS(channel, dscp, priority, sockopt)},
  };
  for (const auto& op : socketOps) EXPECT_EQ(op.result, -1) << op.name;
  EXPECT_EQ(e.base->LastError(), kVeExternalTransportEnabled);
  // A bool result leaves no room for a separate failure value, so with an external transport the
  // answer is simply false.
  EXPECT_FALSE(e.net->IPv6IsEnabled(channel));
  int sent = 5;
  EXPECT_EQ(e.net->SendUDPPacket(channel, "abcd", 4, sent, false), -1);
  EXPECT_EQ(e.base->LastError(), kVeExternalTransportEnabled);

  // Media leaves through the caller's transport with the channel's id.
  ASSERT_EQ(e.base->StartSend(channel), 0);
  // Ticks drive the audio device by hand. The wait afterwards polls for the first recorded packet,
  // so the test doesn't assume that it is there as soon as Tick returns.
  e.device.Tick();
  e.device.Tick();
  e.device.Tick();
  ASSERT_TRUE(test::WaitUntil([&] { return transport.RtpCount() >= 1; }));
  {
    // Sending is still on at this point and may append to the vector, hence the lock around the
    // read.
    std::lock_guard<std::mutex> hold(transport.lock);
    EXPECT_EQ(transport.channels.front(), channel);
  }
  ASSERT_EQ(e.base->StopSend(channel), 0);
  // `transport` is declared after the engine and so is destroyed before it; removing it here keeps
  // the engine from holding a transport that is gone. The refused feed that follows shows the
  // channel is back in its starting state.
  ASSERT_EQ(e.net->DeRegisterExternalTransport(channel), 0);
  EXPECT_EQ(e.net->ReceivedRTPPacket(channel, packet.data(), 100), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidOperation);
}

// A channel can take an external transport only while it has neither a receiving socket nor a send
// destination, and each conflict has its own error code. The null-buffer refusals and the address
// formats are checked along the way.
TEST(VoENetwork, ExternalTransportNeedsAChannelWithoutSockets) {
  testbed::RtpPeer peer;
  NetworkTestEngine e;
  ASSERT_EQ(e.Init(), 0);
  NetworkTestTransport transport;
  int port = 0;
  const int listening = e.ReceivingChannel(port);
  EXPECT_EQ(e.net->SetExternalTransport(listening, transport), -1);
  EXPECT_EQ(e.base->LastError(), kVeReceiveSocketsConflict);
  // A channel that is already receiving can't be switched to IPv6 either.
  EXPECT_EQ(e.net->EnableIPv6(listening), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidOperation);
  const int sendOnly = e.base->CreateChannel();
  // Setting a destination is enough for the conflict; StartSend isn't called.
  ASSERT_EQ(e.base->SetSendDestination(sendOnly, peer.port(testbed::RtpPeer::kRtp), "127.0.0.1"),
            0);
  EXPECT_EQ(e.net->SetExternalTransport(sendOnly, transport), -1);
  EXPECT_EQ(e.base->LastError(), kVeSendSocketsConflict);
  int rtpPort = 0, rtcpPort = 0;
  char ip[64] = {};
  // No channel 9 was created, so the lookup fails and the transport is not attached.
  EXPECT_EQ(e.net->SetExternalTransport(9, transport), -1);
  EXPECT_EQ(e.base->LastError(), kVeChannelNotValid);
  EXPECT_EQ(e.net->GetSourceInfo(listening, rtpPort, rtcpPort, nullptr), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  EXPECT_EQ(e.net->GetLocalIP(nullptr, false), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  ASSERT_EQ(e.net->GetLocalIP(ip, false), 0);
  EXPECT_TRUE(std::regex_match(ip, std::regex(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})"))) << ip;
  // IPv6 is optional, as a host may have no such address, so the format is checked only on
  // success. The pattern demands eight full groups of four lower-case hex digits, without the "::"
  // short form.
  if (e.net->GetLocalIP(ip, true) == 0) {
    EXPECT_TRUE(std::regex_match(ip, std::regex(R"(([0-9a-f]{4}:){7}[0-9a-f]{4})"))) << ip;
  }
}

TEST(VoENetwork, SocketSettingsAndRawSends) {
  testbed::RtpPeer peer;
  NetworkTestEngine e;
  ASSERT_EQ(e.Init(), 0);
  int port = 0;
  const int channel = e.ReceivingChannel(port);
  ASSERT_EQ(e.base->SetSendDestination(channel, peer.port(testbed::RtpPeer::kRtp), "127.0.0.1",
                                       -1, peer.port(testbed::RtpPeer::kRtcp)),
            0);
  EXPECT_FALSE(e.net->IPv6IsEnabled(channel));

  // DSCP is a six-bit value, so 0 and 63 pass while -1 and 64 fail. A priority of 0 is refused
  // even with a good DSCP; the accepted rows pass -1. The row with 46 must stay last, because the
  // read-back and the datagram check further down expect that value.
  const struct {
    int dscp, priority, error;
  } tos[] = {{-1, -1, kVeInvalidArgument}, {64, -1, kVeInvalidArgument},
             {10, 0, kVeInvalidArgument},  {0, -1, 0},
             {63, -1, 0},                  {46, -1, 0}};
  for (const auto& c : tos) {
    e.shared().SetLastError(0);
    EXPECT_EQ(e.net->SetSendTOS(channel, c.dscp, c.priority, false), c.error == 0 ? 0 : -1)
        << c.dscp << "/" << c.priority;
    EXPECT_EQ(e.base->LastError(), c.error);
  }
  int dscp = 0, priority = 7;
  bool sockopt = false;
  ASSERT_EQ(e.net->GetSendTOS(channel, dscp, priority, sockopt), 0);
  EXPECT_EQ(dscp, 46);
  // Each row passed false for this flag and it still reads back as true, so a caller can't use it
  // to recover what was passed in.
  EXPECT_TRUE(sockopt);

  // Raw sends: RTCP off is reported before not sending; the datagram carries the DSCP.
  int sent = -1;
  VoERTP_RTCP* rtp = VoERTP_RTCP::GetInterface(e.engine);
  ASSERT_EQ(rtp->SetRTCPStatus(channel, false), 0);
  EXPECT_EQ(e.net->SendUDPPacket(channel, "abcd", 4, sent, true), -1);
  EXPECT_EQ(e.base->LastError(), kVeRtcpError);
  EXPECT_EQ(e.net->SendUDPPacket(channel, "abcd", 4, sent, false), -1);
  EXPECT_EQ(e.base->LastError(), kVeNotSending);
  // Argument checks also come ahead of the sending check: the channel is still stopped here, yet
  // null data and zero length report their own codes.
  EXPECT_EQ(e.net->SendUDPPacket(channel, nullptr, 4, sent, false), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  EXPECT_EQ(e.net->SendUDPPacket(channel, "abcd", 0, sent, false), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidPacket);
  // RTCP has to be on again before the raw send below, which asks for the RTCP route and would
  // otherwise fail with kVeRtcpError.
  ASSERT_EQ(rtp->SetRTCPStatus(channel, true), 0);
  rtp->Release();
  ASSERT_EQ(e.base->StartSend(channel), 0);
  const std::string raw = "raw datagram";
  ASSERT_EQ(e.net->SendUDPPacket(channel, raw.data(), static_cast<unsigned>(raw.size()), sent,
                                 true),
            0);
  EXPECT_EQ(sent, static_cast<int>(raw.size()));
  // The peer may also receive other datagrams once sending has started, so the search looks for
  // the exact text on the RTCP socket instead of taking the first arrival.
  ASSERT_TRUE(peer.WaitFor([&](const std::vector<testbed::PeerDatagram>& all) {
    for (const auto& d : all) {
      if (d.socket == testbed::RtpPeer::kRtcp && std::string(d.bytes.begin(), d.bytes.end()) == raw) {
        // DSCP fills the upper six bits of the TOS byte, so 46 shows up as 46 << 2 = 184. A value
        // of -1 is accepted too.
        EXPECT_TRUE(d.tos == -1 || d.tos == 46 << 2) << d.tos;
        return true;
      }
    }
    return false;
  }));
  ASSERT_EQ(e.base->StopSend(channel), 0);
}

// Uses two sockets of one peer as two senders that differ only in port, so the byte counter shows
// which packets passed the filter.
TEST(VoENetwork, SourceFilterDropsOtherSenders) {
  testbed::RtpPeer peer;
  NetworkTestEngine e;
  ASSERT_EQ(e.Init(), 0);
  int port = 0;
  const int channel = e.ReceivingChannel(port);
  // Port ranges are checked before the channel is looked up: channel 9 doesn't exist, yet the
  // error is about port 65536.
  EXPECT_EQ(e.net->SetSourceFilter(9, 65536, 0, nullptr), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidPortNumber);
  EXPECT_EQ(e.net->SetSourceFilter(channel, 0, -1, nullptr), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidPortNumber);

  const uint16_t second = peer.port(testbed::RtpPeer::kSecond);
  ASSERT_EQ(e.net->SetSourceFilter(channel, second, 0, "127.0.0.1"), 0);
  int rtpPort = 0, rtcpPort = 0;
  char ip[64] = {};
  ASSERT_EQ(e.net->GetSourceFilter(channel, rtpPort, rtcpPort, ip), 0);
  EXPECT_EQ(rtpPort, second);
  EXPECT_EQ(rtcpPort, 0);
  EXPECT_STREQ(ip, "127.0.0.1");
  int64_t start = 0, mobileSent = 0, mobileReceived = 0, wifiSent = 0, wifiReceived = 0;
  // Refreshes all five counters through references to the locals above and returns the received
  // bytes, so it can be called repeatedly inside a wait.
  auto received = [&] {
    e.net->getNetworkStatistic(channel, start, mobileSent, mobileReceived, wifiSent, wifiReceived);
    return mobileReceived;
  };
  // The sender to be dropped goes first, so its packet has a chance to be counted before the
  // permitted one ends the wait.
  ASSERT_TRUE(peer.SendRaw(static_cast<uint16_t>(port), NetworkTestRtp(100, 1),
                           testbed::RtpPeer::kRtp));
  ASSERT_TRUE(peer.SendRaw(static_cast<uint16_t>(port), NetworkTestRtp(100, 2),
                           testbed::RtpPeer::kSecond));
  ASSERT_TRUE(test::WaitUntil([&] { return received() > 0; }));
  // One packet counts 100 + 42 = 142 bytes; had both passed, the total would reach 284.
  EXPECT_EQ(received(), 142);  // only the allowed port's packet
  ASSERT_EQ(e.net->GetSourceInfo(channel, rtpPort, rtcpPort, ip), 0);
  EXPECT_EQ(rtpPort, second);
  EXPECT_STREQ(ip, "127.0.0.1");

  // Zero ports with a null address remove the filter. The first socket, dropped before, now gets
  // through and brings the total to 142 + 142 = 284.
  ASSERT_EQ(e.net->SetSourceFilter(channel, 0, 0, nullptr), 0);
  ASSERT_EQ(e.net->GetSourceFilter(channel, rtpPort, rtcpPort, ip), 0);
  EXPECT_EQ(rtpPort, 0);
  EXPECT_STREQ(ip, "");
  ASSERT_TRUE(peer.SendRaw(static_cast<uint16_t>(port), NetworkTestRtp(100, 3),
                           testbed::RtpPeer::kRtp));
  ASSERT_TRUE(test::WaitUntil([&] { return received() == 284; }));
}

TEST(VoENetwork, TimeoutAndDeadOrAliveSettings) {
  NetworkTestEngine e;
  ASSERT_EQ(e.Init(), 0);
  const int channel = e.base->CreateChannel();
  bool enabled = true;
  int seconds = 77;
  // A time-out of 0 is fine when disabling, although the same 0 is refused below when enabling.
  ASSERT_EQ(e.net->SetPacketTimeoutNotification(channel, false, 0), 0);
  ASSERT_EQ(e.net->GetPacketTimeoutNotification(channel, enabled, seconds), 0);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(seconds, 77);  // left alone while disabled
  for (const int bad : {0, 151}) {
    EXPECT_EQ(e.net->SetPacketTimeoutNotification(channel, true, bad), -1);
    EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  }
  ASSERT_EQ(e.net->SetPacketTimeoutNotification(channel, true, 20), 0);
  ASSERT_EQ(e.net->GetPacketTimeoutNotification(channel, enabled, seconds), 0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(seconds, 20);

  // The callback does nothing because only registration and settings are tested. The object dies
  // before the engine, so it is deregistered before the test ends.
  struct Observer : DeadOrAliveObserver {
    void OnPeriodicDeadOrAlive(int, bool) override {}
  } observer;
  ASSERT_EQ(e.net->RegisterDeadOrAliveObserver(channel, observer), 0);
  EXPECT_EQ(e.net->RegisterDeadOrAliveObserver(channel, observer), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidOperation);
  EXPECT_EQ(e.net->SetPeriodicDeadOrAliveStatus(channel, true, 0), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  // Enabling with 0 seconds fails the argument check, while disabling with 0 gets past it and
  // fails in the RTP/RTCP module. Switching off therefore still needs a valid sample time.
  EXPECT_EQ(e.net->SetPeriodicDeadOrAliveStatus(channel, false, 0), -1);
  EXPECT_EQ(e.base->LastError(), kVeRtpRtcpModuleError);
  ASSERT_EQ(e.net->SetPeriodicDeadOrAliveStatus(channel, true, 3), 0);
  ASSERT_EQ(e.net->GetPeriodicDeadOrAliveStatus(channel, enabled, seconds), 0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(seconds, 3);
  // Disabling with 2 succeeds but doesn't store the 2: the sample time reads back as 3 from the
  // call that enabled it.
  ASSERT_EQ(e.net->SetPeriodicDeadOrAliveStatus(channel, false, 2), 0);
  ASSERT_EQ(e.net->GetPeriodicDeadOrAliveStatus(channel, enabled, seconds), 0);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(seconds, 3);
  ASSERT_EQ(e.net->DeRegisterDeadOrAliveObserver(channel), 0);
  e.shared().SetLastError(0);
  // Removing an absent observer returns 0 yet records kVeInvalidOperation, unlike removing an
  // absent transport, which leaves the last error at 0.
  EXPECT_EQ(e.net->DeRegisterDeadOrAliveObserver(channel), 0);
  EXPECT_EQ(e.base->LastError(), kVeInvalidOperation);

  // Starting from 1 shows that all five outputs are written. Without traffic even the start time
  // is 0.
  int64_t values[5] = {1, 1, 1, 1, 1};
  ASSERT_EQ(e.net->getNetworkStatistic(channel, values[0], values[1], values[2], values[3],
                                       values[4]),
            0);
  for (const int64_t value : values) EXPECT_EQ(value, 0);
  EXPECT_EQ(e.net->getNetworkStatistic(9, values[0], values[1], values[2], values[3], values[4]),
            -1);
  EXPECT_EQ(e.base->LastError(), kVeChannelNotValid);
}

}  // namespace
}  // namespace tessaromedia
