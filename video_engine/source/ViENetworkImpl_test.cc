/*
 * Exercises the network interface against a real engine object, checking return values together
 * with the last error that the base part reports. The early tests use a channel id that was never
 * created, to pin down which check answers first; the later ones create a channel and read
 * settings back through the interface or from the channel's RTP module. Loopback sockets on free
 * ports stand in for the remote side, so packets really travel through the host's network stack.
 */
#include "video_engine/source/ViENetworkImpl.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "module/interface/Transport.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

// Reports the full length as sent and drops the data; the tests only need an object to register.
class NetworkTestTransport : public Transport {
 public:
  int32_t SendPacket(int32_t, const void*, int32_t length) override { return length; }
  int32_t SendRTCPPacket(int32_t, const void*, int32_t length) override { return length; }
};

// Ignores both callbacks, because the tests look at registration and not at notifications.
class NetworkTestObserver : public ViENetworkObserver {
 public:
  void OnPeriodicDeadOrAlive(int, bool) override {}
  void PacketTimeout(int, int) override {}
};

// A UDP socket on a kernel-chosen port of 127.0.0.1.
class NetworkTestSocket {
 public:
  NetworkTestSocket() : fd_(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 from the value initialisation, which asks the kernel to choose one;
    // LocalPort then reads back the choice.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    port_ = test::LocalPort(fd_);
  }
  ~NetworkTestSocket() { close(fd_); }
  uint16_t port() const { return port_; }
  // The next datagram within two seconds, empty when none came.
  std::string Receive() const {
    pollfd waiting{fd_, POLLIN, 0};
    // poll gives 0 on a timeout and -1 on an error, so both come back as an empty string instead
    // of blocking the test in recv.
    if (poll(&waiting, 1, 2000) != 1) return {};
    char buffer[2048];
    // A datagram longer than 2048 bytes is cut to the buffer. One of length zero looks the same to
    // the caller as no datagram at all.
    const ssize_t length = recv(fd_, buffer, sizeof(buffer), 0);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
  }
  // Takes the port in host byte order. It sends from the bound socket, so the receiver sees port()
  // as the source.
  void SendTo(uint16_t port, const std::string& bytes) const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
           sizeof(address));
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// The engine is left uninitialised and the channel is missing as well, so each call has two
// reasons to fail. The error code shows which test ran first: kViENotInitialized where the init
// state is checked before the lookup, kViENetworkInvalidChannelId where only the lookup is made.
TEST(ViENetworkImpl, UninitialisedEngineRefusesTheMarkedOperationsFirst) {
  vietest::Engine engine(/*init=*/false);
  vietest::Held<ViENetwork> network(engine.vie());
  constexpr int kNoChannel = 9;
  NetworkTestTransport transport;
  uint16_t rtp = 0, rtcp = 0;
  char ip[64] = {};
  int64_t figures[5] = {};
  int transmitted = 0;
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  // The lambdas capture by reference and run only in the loop below, so the locals above must stay
  // alive until then.
  const Case cases[] = {
      {"SetLocalReceiver", [&] { return network->SetLocalReceiver(kNoChannel, 9000, 9001); },
       kViENotInitialized},
      {"SetSendDestination",
       [&] { return network->SetSendDestination(kNoChannel, "127.0.0.2", 9000, 9001); },
       kViENotInitialized},
      {"RegisterSendTransport",
       [&] { return network->RegisterSendTransport(kNoChannel, transport); },
       kViENotInitialized},
      {"ReceivedRTPPacket", [&] { return network->ReceivedRTPPacket(kNoChannel, ip, 12); },
       kViENotInitialized},
      {"SendUDPPacket",
       [&] { return network->SendUDPPacket(kNoChannel, ip, 4, transmitted); },
       kViENotInitialized},
      {"getNetworkStatistic",
       [&] {
         return network->getNetworkStatistic(kNoChannel, figures[0], figures[1], figures[2],
                                             figures[3], figures[4]);
       },
       kViENotInitialized},
      {"setNetworkType", [&] { return network->setNetworkType(kNoChannel, true); },
       kViENotInitialized},
      {"GetLocalIP", [&] { return network->GetLocalIP(ip); }, kViENotInitialized},
      {"SetSendGQoS", [&] { return network->SetSendGQoS(kNoChannel, true, 1); },
       kViENotInitialized},
      // Unmarked operations still look the channel up.
      {"GetLocalReceiver", [&] { return network->GetLocalReceiver(kNoChannel, rtp, rtcp, ip); },
       kViENetworkInvalidChannelId},
      {"DeregisterSendTransport", [&] { return network->DeregisterSendTransport(kNoChannel); },
       kViENetworkInvalidChannelId},
      {"SetMTU", [&] { return network->SetMTU(kNoChannel, 1200); }, kViENetworkInvalidChannelId},
  };
  for (const Case& c : cases) {
    // Adds the operation's name to a failure message, since all cases share the same two
    // expectations.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(engine.base().LastError(), c.error);
  }
}

TEST(ViENetworkImpl, MissingChannelGives12500AndQoSIsNeverSupported) {
  // Built before the engine and therefore destroyed after it, so it is still there while the
  // engine shuts down.
  vietest::TraceLines traces;
  vietest::Engine engine;
  vietest::Held<ViENetwork> network(engine.vie());
  constexpr int kNoChannel = 9;
  NetworkTestObserver observer;
  uint16_t a = 0, b = 0, c = 0, d = 0;
  char ip[64] = {};
  int dscp = 0;
  bool flag = false;
  // These calls run on an initialised engine, so the missing channel is the reason left for them
  // to fail.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"GetSendDestination",
       [&] { return network->GetSendDestination(kNoChannel, ip, a, b, c, d); }},
      {"GetSourceInfo", [&] { return network->GetSourceInfo(kNoChannel, a, b, ip, 64); }},
      {"EnableIPv6", [&] { return network->EnableIPv6(kNoChannel); }},
      {"SetSourceFilter", [&] { return network->SetSourceFilter(kNoChannel, 9000); }},
      {"SetSendToS", [&] { return network->SetSendToS(kNoChannel, 46); }},
      {"GetSendToS", [&] { return network->GetSendToS(kNoChannel, dscp, flag); }},
      {"RegisterObserver", [&] { return network->RegisterObserver(kNoChannel, observer); }},
      {"DeregisterObserver", [&] { return network->DeregisterObserver(kNoChannel); }},
      {"setShieldMosaic", [&] { return network->setShieldMosaic(kNoChannel, true); }},
      {"setStunCb", [&] { return network->setStunCb(kNoChannel, nullptr); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(engine.base().LastError(), kViENetworkInvalidChannelId);
  }
  // This must come before the SetSendDestination call: the line with the function name has the
  // same ending and would satisfy this check too.
  EXPECT_TRUE(traces.WaitForEnding("Channel doesn't exist"));
  EXPECT_EQ(network->SetSendDestination(kNoChannel, "127.0.0.2", 9000, 9001), -1);
  EXPECT_TRUE(traces.WaitForEnding("SetSendDestination Channel doesn't exist"));
  EXPECT_FALSE(network->IsIPv6Enabled(kNoChannel));

  // The channel is missing here too, yet the error is kViENetworkNotSupported, so the call is
  // refused without reporting the lookup.
  EXPECT_EQ(network->SetSendGQoS(kNoChannel, true, 1), -1);
  EXPECT_EQ(engine.base().LastError(), kViENetworkNotSupported);
  EXPECT_EQ(network->setReservedFlag(kNoChannel, true), 0);
  EXPECT_EQ(network->setReservedFlag(-5, false), 0);
}

TEST(ViENetworkImpl, ReceivingAndSendingChannelsRefuseEndpointChanges) {
  vietest::Engine engine;
  vietest::Held<ViENetwork> network(engine.vie());
  int channel = -1;
  ASSERT_EQ(engine.base().CreateChannel(channel), 0);
  // The first pair is for the local receiver. The second serves the refused change and then the
  // send destination.
  const std::vector<uint16_t> ports = test::FreePorts(4, /*consecutive=*/false);
  ASSERT_EQ(ports.size(), 4u);
  NetworkTestTransport transport;

  uint16_t rtp = 0, rtcp = 0;
  char ip[64] = {};
  // Nothing has been set on the new channel, so there is no receiver to report.
  EXPECT_EQ(network->GetLocalReceiver(channel, rtp, rtcp, ip), -1);
  EXPECT_EQ(engine.base().LastError(), kViENetworkLocalReceiverNotSet);
  ASSERT_EQ(network->SetLocalReceiver(channel, ports[0], ports[1]), 0);
  ASSERT_EQ(network->GetLocalReceiver(channel, rtp, rtcp, ip), 0);
  EXPECT_EQ(rtp, ports[0]);
  EXPECT_EQ(rtcp, ports[1]);
  ASSERT_EQ(engine.base().StartReceive(channel), 0);
  // Uses the other two free ports, so that the refusal comes from the receiving state and not from
  // a clash with the ports already in use.
  EXPECT_EQ(network->SetLocalReceiver(channel, ports[2], ports[3]), -1);
  EXPECT_EQ(engine.base().LastError(), kViENetworkAlreadyReceiving);

  ASSERT_EQ(network->SetSendDestination(channel, "127.0.0.2", ports[2], ports[3]), 0);
  ASSERT_EQ(engine.base().StartSend(channel), 0);
  EXPECT_EQ(network->RegisterSendTransport(channel, transport), -1);
  EXPECT_EQ(engine.base().LastError(), kViENetworkAlreadySending);
  // No transport was ever registered, but the sending state is what gets reported.
  EXPECT_EQ(network->DeregisterSendTransport(channel), -1);
  EXPECT_EQ(engine.base().LastError(), kViENetworkAlreadySending);
  // A sending channel still takes a new destination.
  EXPECT_EQ(network->SetSendDestination(channel, "127.0.0.3", ports[2], ports[3]), 0);
  char destination[64] = {};
  uint16_t source_rtp = 0, source_rtcp = 0;
  // Reading the address back shows that the change took effect during sending and was not merely
  // accepted with a 0.
  ASSERT_EQ(network->GetSendDestination(channel, destination, rtp, rtcp, source_rtp, source_rtcp),
            0);
  EXPECT_STREQ(destination, "127.0.0.3");
  EXPECT_EQ(engine.base().StopSend(channel), 0);
  EXPECT_EQ(engine.base().StopReceive(channel), 0);
}

TEST(ViENetworkImpl, LocalAddressTextForms) {
  vietest::Engine engine;
  vietest::Held<ViENetwork> network(engine.vie());
  EXPECT_EQ(network->GetLocalIP(nullptr), -1);
  EXPECT_EQ(engine.base().LastError(), kViENetworkInvalidArgument);

  char ip[64];
  // Leaves no terminator in the buffer, so the match below depends on the call writing both the
  // text and its end.
  memset(ip, 'x', sizeof(ip));
  ASSERT_EQ(network->GetLocalIP(ip, false), 0);
  // Checks the shape only, four groups of one to three digits; it does not check that a group
  // stays within 255.
  EXPECT_TRUE(std::regex_match(ip, std::regex(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})"))) << ip;

  // A host without an IPv6 address answers 12511; with one, the eight groups are written out.
  memset(ip, 'x', sizeof(ip));
  if (network->GetLocalIP(ip, true) == 0) {
    // Eight groups of four digits and seven colons make 39 characters, so a shortened form such as
    // ::1 would not match.
    EXPECT_TRUE(std::regex_match(ip, std::regex(R"([0-9a-f]{4}(:[0-9a-f]{4}){7})"))) << ip;
  } else {
    EXPECT_EQ(engine.base().LastError(), kViENetworkUnknownError);
  }
}

TEST(ViENetworkImpl, SettingsReachTheChannel) {
  vietest::Engine engine;
  vietest::Held<ViENetwork> network(engine.vie());
  int channel = -1;
  ASSERT_EQ(engine.base().CreateChannel(channel), 0);
  const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 2u);
  ASSERT_EQ(network->SetLocalReceiver(channel, ports[0], ports[1]), 0);
  ASSERT_EQ(network->SetSendDestination(channel, "127.0.0.2", ports[0], ports[1]), 0);

  // Only the low 16 bits of the MTU are handed on.
  uint16_t payload_at_1200 = 0;
  ASSERT_EQ(network->SetMTU(channel, 1200), 0);
  engine.WithChannel(channel, [&](ViEChannel& vie_channel, ViEEncoder&) {
    // Kept as the baseline, so the test need not know how much of the MTU the module sets aside
    // for headers.
    payload_at_1200 = vie_channel.rtp_rtcp()->MaxDataPayloadLength();
  });
  // Moves the payload size away from the baseline. Without this step the next call could do
  // nothing and the comparison would still pass.
  ASSERT_EQ(network->SetMTU(channel, 1400), 0);
  // 65536 + 1200 is 66736, whose low 16 bits are 1200, so the payload size must return to the
  // baseline.
  ASSERT_EQ(network->SetMTU(channel, 65536 + 1200), 0);
  engine.WithChannel(channel, [&](ViEChannel& vie_channel, ViEEncoder&) {
    EXPECT_EQ(vie_channel.rtp_rtcp()->MaxDataPayloadLength(), payload_at_1200);
  });

  // The type of service is always set as a socket option.
  ASSERT_EQ(network->SetSendToS(channel, 46, /*use_set_sockopt=*/false), 0);
  int dscp = 0;
  // Starts false, so the true expected below has to come from the call, although false was passed
  // when setting.
  bool by_socket_option = false;
  ASSERT_EQ(network->GetSendToS(channel, dscp, by_socket_option), 0);
  EXPECT_EQ(dscp, 46);
  EXPECT_TRUE(by_socket_option);

  NetworkTestObserver observer;
  // Both calls need an observer and run before one is registered, hence the same error twice.
  EXPECT_EQ(network->DeregisterObserver(channel), -1);
  EXPECT_EQ(engine.base().LastError(), kViENetworkObserverNotRegistered);
  EXPECT_EQ(network->SetPeriodicDeadOrAliveStatus(channel, true, 2), -1);
  EXPECT_EQ(engine.base().LastError(), kViENetworkObserverNotRegistered);
  ASSERT_EQ(network->RegisterObserver(channel, observer), 0);
  // Even the same observer is refused a second time; it must be deregistered first.
  EXPECT_EQ(network->RegisterObserver(channel, observer), -1);
  EXPECT_EQ(engine.base().LastError(), kViENetworkObserverAlreadyRegistered);
  EXPECT_EQ(network->SetPeriodicDeadOrAliveStatus(channel, true, 7), 0);
  // Switching off keeps the sample time set before, not the module's default.
  EXPECT_EQ(network->SetPeriodicDeadOrAliveStatus(channel, false, 3), 0);
  engine.WithChannel(channel, [&](ViEChannel& vie_channel, ViEEncoder&) {
    // Both start with values other than those expected, so a getter that wrote nothing would be
    // caught.
    bool enabled = true;
    uint8_t sample_seconds = 0;
    ASSERT_EQ(vie_channel.rtp_rtcp()->PeriodicDeadOrAliveStatus(enabled, sample_seconds), 0);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(sample_seconds, 7);
  });
  EXPECT_EQ(network->DeregisterObserver(channel), 0);

  // A refused conference flag leaves no last error.
  EXPECT_EQ(network->setVideoConferenceFlag(channel, "a", nullptr, "c", "d", 5000, "1.2.3.4"),
            -1);
  EXPECT_EQ(network->setVideoConferenceFlag(channel, "a", "b", "c", "d", 0, "1.2.3.4"), -1);
  // Zero can hold only if the earlier observer error is no longer kept and neither refusal above
  // recorded one.
  EXPECT_EQ(engine.base().LastError(), 0);
}

TEST(ViENetworkImpl, RawPacketsAndTrafficFigures) {
  vietest::Engine engine;
  vietest::Held<ViENetwork> network(engine.vie());
  int channel = -1;
  ASSERT_EQ(engine.base().CreateChannel(channel), 0);
  const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 2u);
  NetworkTestSocket peer;
  ASSERT_EQ(network->SetLocalReceiver(channel, ports[0], ports[1]), 0);
  // The RTP and RTCP destinations are the same socket, so the peer gets the datagram whichever of
  // the two ports it is sent to.
  ASSERT_EQ(network->SetSendDestination(channel, "127.0.0.1", peer.port(), peer.port()), 0);

  // The -1 values show that the call really writes its outputs: before any traffic the start time
  // and the four counters must read 0.
  int64_t start = -1, tx_cell = -1, rx_cell = -1, tx_wifi = -1, rx_wifi = -1;
  ASSERT_EQ(network->getNetworkStatistic(channel, start, tx_cell, rx_cell, tx_wifi, rx_wifi), 0);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(tx_cell + rx_cell + tx_wifi + rx_wifi, 0);

  const std::string request = "[request:conference]";
  int transmitted = 0;
  // Port and address are left to their defaults, and the datagram arrives at the destination set
  // above.
  ASSERT_EQ(network->SendUDPPacket(channel, request.data(),
                                   static_cast<unsigned int>(request.size()), transmitted),
            0);
  EXPECT_EQ(transmitted, static_cast<int>(request.size()));
  EXPECT_EQ(peer.Receive(), request);

  // One 100-byte datagram received on Wi-Fi counts 142 bytes.
  ASSERT_EQ(network->setNetworkType(channel, true), 0);
  ASSERT_EQ(engine.base().StartReceive(channel), 0);
  std::string packet(100, '\0');
  // 0x80 is the first byte of an RTP header with version 2 and no padding, extension or
  // contributing sources. The next byte gives payload type 120 with the marker bit clear.
  packet[0] = static_cast<char>(0x80);
  packet[1] = 120;
  peer.SendTo(ports[0], packet);
  // The datagram is handled asynchronously, so the figures are read repeatedly. The expected 142
  // is the 100 bytes sent plus 42 counted for each packet.
  EXPECT_TRUE(vietest::WaitUntil([&] {
    network->getNetworkStatistic(channel, start, tx_cell, rx_cell, tx_wifi, rx_wifi);
    return rx_wifi == 142;
  }));
  EXPECT_EQ(rx_cell, 0);
  EXPECT_EQ(engine.base().StopReceive(channel), 0);
}

}  // namespace
}  // namespace tessaromedia
