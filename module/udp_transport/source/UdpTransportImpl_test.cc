/*
 * Drives the UDP transport through its public calls and judges it by what a peer socket, a
 * recording callback or the kernel sees. Traffic goes mostly over real loopback sockets; one
 * filter test uses fake sockets and hands datagrams in directly. The fixture keeps the transports
 * it makes and destroys them after the test body. Checks that something arrived wait for a count.
 * Over real sockets, checks that nothing arrived call Settle first, because an empty record proves
 * nothing until the socket thread has had its turn. The last tests cover traffic between two
 * transports and destruction under load.
 */
#include "module/udp_transport/source/UdpTransportImpl.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "system_wrappers/test/RecordingTraceCallback.h"
#include "testing/media/RtpPeer.h"

namespace tessaromedia {
namespace {

using test::CountOpenDescriptors;
using test::CountThreadsNamed;
using test::FakeSocket;
using test::FreePorts;
using test::kSocketThreadName;
using test::LocalPort;
using test::RecordingSocketFactory;
using test::RecordingTransportData;
using test::TransportWithFactory;
using testbed::PeerDatagram;
using testbed::RtpPeer;

// The result points into the vector, so it is good only while that lives. In a call such as
// SendRaw(Bytes({9}), 1, ...) the temporary vector lasts until the whole call has returned.
const int8_t* Bytes(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const int8_t*>(bytes.data());
}

class UdpTransportTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (UdpTransport* transport : transports_) UdpTransport::Destroy(transport);
  }

  UdpTransport* Make() {
    uint8_t one = 1;
    transports_.push_back(UdpTransport::Create(static_cast<int32_t>(transports_.size()), one));
    return transports_.back();
  }

  // A transport receiving on two free ports of 127.0.0.1.
  UdpTransport* MakeReceiving(RecordingTransportData& data, uint16_t& rtpPort, uint16_t& rtcpPort) {
    UdpTransport* transport = Make();
    // The two ports need not be neighbours, so the RTCP port is passed explicitly below instead of
    // being left to follow the RTP port.
    const std::vector<uint16_t> ports = FreePorts(2);
    rtpPort = ports[0];
    rtcpPort = ports[1];
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and do
    // not compile in a function that returns a pointer.
    EXPECT_EQ(transport->InitializeReceiveSockets(&data, rtpPort, "127.0.0.1", nullptr, rtcpPort),
              0);
    EXPECT_EQ(transport->StartReceiving(0), 0);
    return transport;
  }

  // Once this returns, the socket thread has read everything sent before: a datagram to another
  // transport on the same thread, and a second one sent once the first arrived, need two of its
  // steps.
  void Settle() {
    if (sync_ == nullptr) sync_ = MakeReceiving(syncData_, syncRtpPort_, syncRtcpPort_);
    // syncData_ keeps its packets between calls, so the waits are for totals: the first Settle
    // waits for 1 and 2, the second for 3 and 4.
    const size_t before = syncData_.Packets().size();
    ASSERT_TRUE(peer_.SendRaw(syncRtpPort_, {0x5A}));
    ASSERT_TRUE(syncData_.WaitForCount(before + 1));
    ASSERT_TRUE(peer_.SendRaw(syncRtpPort_, {0x5B}));
    ASSERT_TRUE(syncData_.WaitForCount(before + 2));
  }

  RtpPeer peer_;
  std::vector<UdpTransport*> transports_;
  UdpTransport* sync_ = nullptr;
  RecordingTransportData syncData_;
  uint16_t syncRtpPort_ = 0;
  uint16_t syncRtcpPort_ = 0;
};

TEST_F(UdpTransportTest, ReceiveSocketsFallBackToTheDestinationPortPair) {
  // No RTCP port is given anywhere in this test, so it is derived as the RTP port plus one and
  // both numbers must be free together.
  const std::vector<uint16_t> pair = FreePorts(2, /*consecutive=*/true);
  UdpTransport* transport = Make();
  RecordingTransportData data;
  ASSERT_EQ(transport->InitializeSendSockets("127.0.0.1", pair[0]), 0);
  ASSERT_EQ(transport->InitializeReceiveSockets(&data, 0), 0);
  char ip[64] = {};
  char multicast[64] = {};
  uint16_t rtp = 0;
  uint16_t rtcp = 0;
  ASSERT_EQ(transport->ReceiveSocketInformation(ip, rtp, rtcp, multicast), 0);
  EXPECT_EQ(rtp, pair[0]);
  EXPECT_EQ(rtcp, pair[1]);
  EXPECT_STREQ(ip, "0.0.0.0");
  ASSERT_EQ(transport->StartReceiving(0), 0);
  ASSERT_TRUE(peer_.SendRaw(pair[0], {1}));
  ASSERT_TRUE(peer_.SendRaw(pair[1], {2}));
  ASSERT_TRUE(data.WaitForCount(2));
  // The two sockets may be read in either order, so a datagram is matched by its payload: byte 2
  // was sent to the RTCP port.
  for (const auto& packet : data.Packets()) EXPECT_EQ(packet.rtcp, packet.bytes[0] == 2);
}

TEST_F(UdpTransportTest, PortZeroWithoutDestinationIsRefusedAfterTheOldSocketsAreGone) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope traceScope(trace);
  RecordingTransportData data;
  uint16_t rtp = 0;
  uint16_t rtcp = 0;
  UdpTransport* transport = MakeReceiving(data, rtp, rtcp);
  ASSERT_TRUE(transport->ReceiveSocketsInitialized());
  // The failure is not a no-op: the working sockets are given up before the port is refused, so a
  // caller has to initialise again with a usable port before it can receive.
  EXPECT_EQ(transport->InitializeReceiveSockets(&data, 0), -1);
  EXPECT_EQ(transport->LastError(), UdpTransport::kPortInvalid);
  EXPECT_FALSE(transport->ReceiveSocketsInitialized());
  EXPECT_FALSE(transport->Receiving());
  EXPECT_EQ(trace.CountEndingWith("InitializeReceiveSockets port 0 not allowed"), 1);
}

// An omitted RTCP port is the RTP port plus one in 16 bits, so 65535 gives 0, which is refused.
// 65534 gives 65535 and is the highest RTP port that works without an explicit RTCP port.
TEST_F(UdpTransportTest, PortPairsWhoseRtcpPortWrapsToZeroAreRefused) {
  RecordingTransportData data;
  struct Case {
    const char* what;
    std::function<int32_t(UdpTransport&)> call;
  };
  // The last case has no wrap, as 0 + 1 is 1: source port 0 is refused for itself.
  const Case cases[] = {
      {"receive", [&](UdpTransport& t) { return t.InitializeReceiveSockets(&data, 65535); }},
      {"send", [](UdpTransport& t) { return t.InitializeSendSockets("127.0.0.1", 65535); }},
      {"send ports", [](UdpTransport& t) { return t.SetSendPorts(65535); }},
      {"source", [](UdpTransport& t) { return t.InitializeSourcePorts(65535); }},
      {"source port 0", [](UdpTransport& t) { return t.InitializeSourcePorts(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UdpTransport* transport = Make();
    EXPECT_EQ(c.call(*transport), -1);
    EXPECT_EQ(transport->LastError(), UdpTransport::kPortInvalid);
  }
  UdpTransport* transport = Make();
  EXPECT_EQ(transport->InitializeSendSockets("127.0.0.1", 65534), 0) << "RTCP 65535";
  EXPECT_EQ(transport->SetSendPorts(65535, 1), 0) << "an explicit RTCP port";
}

TEST_F(UdpTransportTest, NullCallbackKeepsTheSocketsButStopsDeliveries) {
  RecordingTransportData data;
  uint16_t rtp = 0;
  uint16_t rtcp = 0;
  UdpTransport* transport = MakeReceiving(data, rtp, rtcp);
  // Port 0 without a destination is refused when a callback is given, but with a null callback the
  // call succeeds and leaves the sockets alone, so the port is not judged in this case.
  EXPECT_EQ(transport->InitializeReceiveSockets(nullptr, 0), 0);
  EXPECT_TRUE(transport->ReceiveSocketsInitialized());
  ASSERT_TRUE(peer_.SendRaw(rtp, {1}));
  ASSERT_TRUE(peer_.SendRaw(rtcp, {2}));
  Settle();
  EXPECT_TRUE(data.Packets().empty());
}

TEST_F(UdpTransportTest, MulticastDestinationGetsTtl64OnBothSendingSockets) {
  auto factory = std::make_unique<RecordingSocketFactory>();
  // Taken before the move, which leaves the unique_ptr null. The test reads the recorded
  // descriptors through this handle.
  const auto fds = factory->fds_;
  TransportWithFactory transport(std::move(factory));
  // A multicast destination needs a TTL set on the sending sockets. With no socket the call fails,
  // yet the address and ports are stored, with the RTCP port derived as 5000 + 1.
  EXPECT_EQ(transport->InitializeSendSockets("239.1.2.3", 5000), -1) << "no socket yet";
  EXPECT_EQ(transport->LastError(), UdpTransport::kSocketInvalid);
  char ip[64] = {};
  uint16_t rtp = 0;
  uint16_t rtcp = 0;
  ASSERT_EQ(transport->SendSocketInformation(ip, rtp, rtcp), 0);
  EXPECT_STREQ(ip, "239.1.2.3") << "the destination is kept";
  EXPECT_EQ(rtp, 5000);
  EXPECT_EQ(rtcp, 5001);

  RecordingTransportData data;
  const std::vector<uint16_t> ports = FreePorts(2);
  ASSERT_EQ(transport->InitializeReceiveSockets(&data, ports[0], nullptr, nullptr, ports[1]), 0);
  ASSERT_EQ(fds->size(), 2u);
  // 1 is the system's default: sockets made after the destination was stored do not pick up the
  // TTL by themselves, so InitializeSendSockets has to be called again.
  EXPECT_EQ(test::SocketOption((*fds)[0], IPPROTO_IP, IP_MULTICAST_TTL), 1);
  ASSERT_EQ(transport->InitializeSendSockets("239.1.2.3", 5000), 0);
  EXPECT_EQ(test::SocketOption((*fds)[0], IPPROTO_IP, IP_MULTICAST_TTL), 64);
  EXPECT_EQ(test::SocketOption((*fds)[1], IPPROTO_IP, IP_MULTICAST_TTL), 64);
}

TEST_F(UdpTransportTest, InvalidAddressTextsAreRefused) {
  UdpTransport* transport = Make();
  ASSERT_EQ(transport->InitializeSendSockets("127.0.0.1", 6000), 0);
  for (const char* text : {"1.2.3", "...", "a.b.c.d", "256.1.1.1", "::1"}) {
    SCOPED_TRACE(text);
    // SetSendIP returns the error code itself, while the Initialize calls return -1 and leave the
    // code in LastError.
    EXPECT_EQ(transport->SetSendIP(text), UdpTransport::kIpAddressInvalid);
    char ip[64] = {};
    uint16_t rtp = 0;
    uint16_t rtcp = 0;
    transport->SendSocketInformation(ip, rtp, rtcp);
    EXPECT_STREQ(ip, "127.0.0.1") << "unchanged";
    EXPECT_EQ(rtp, 6000);

    // On a new transport the ports read back as 0, so a refused address does not store the 6000
    // passed with it. A multicast destination that fails for want of a socket is kept.
    UdpTransport* fresh = Make();
    EXPECT_EQ(fresh->InitializeSendSockets(text, 6000), -1);
    EXPECT_EQ(fresh->LastError(), UdpTransport::kIpAddressInvalid);
    fresh->SendSocketInformation(ip, rtp, rtcp);
    EXPECT_EQ(rtp, 0);
    EXPECT_EQ(rtcp, 0);
    RecordingTransportData data;
    EXPECT_EQ(fresh->InitializeReceiveSockets(&data, 6000, text), -1);
    EXPECT_EQ(fresh->LastError(), UdpTransport::kIpAddressInvalid);
  }
}

TEST_F(UdpTransportTest, SendPacketMakesItsSocketOnTheSpot) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope traceScope(trace);
  auto factory = std::make_unique<RecordingSocketFactory>();
  const auto fds = factory->fds_;
  TransportWithFactory transport(std::move(factory));
  const std::vector<uint8_t> packet(172, 0x11);
  EXPECT_EQ(transport->SendPacket(0, packet.data(), 172), -1) << "no destination";
  EXPECT_EQ(transport->SendRTCPPacket(0, packet.data(), 172), -1);

  // The socket made by SendPacket is bound to the destination's own port number, so both numbers
  // must be free on this machine, and the RTCP one follows the RTP one.
  const std::vector<uint16_t> pair = FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(transport->InitializeSendSockets("127.0.0.1", pair[0]), 0);
  EXPECT_EQ(transport->SendPacket(0, packet.data(), 172), 172);
  // The RTP send made the RTP socket alone. The RTCP socket appears with the first RTCP send, so
  // the count goes from 1 to 2.
  ASSERT_EQ(fds->size(), 1u);
  EXPECT_EQ(LocalPort((*fds)[0]), pair[0]);
  EXPECT_TRUE(transport->ReceiveSocketsInitialized());
  EXPECT_EQ(transport->SendRTCPPacket(0, packet.data(), 40), 40);
  ASSERT_EQ(fds->size(), 2u);
  EXPECT_EQ(LocalPort((*fds)[1]), pair[1]);
  char ip[64] = {};
  uint16_t rtp = 0;
  uint16_t rtcp = 0;
  transport->ReceiveSocketInformation(ip, rtp, rtcp, nullptr);
  EXPECT_STREQ(ip, "0.0.0.0");
  // One trace although SendPacket ran twice: the first call failed for lack of a destination
  // before it came to making a socket.
  EXPECT_EQ(
      trace.CountEndingWith("Creating RTP socket since no receive or source socket is configured"),
      1);

  // The destination's port is taken on this host, so the socket cannot be bound.
  TransportWithFactory taken(std::make_unique<RecordingSocketFactory>());
  ASSERT_EQ(taken->InitializeSendSockets("127.0.0.1", peer_.port(RtpPeer::kRtp)), 0);
  EXPECT_EQ(taken->SendPacket(0, packet.data(), 172), -1);
  EXPECT_EQ(taken->LastError(), UdpTransport::kFailedToBindPort);
  EXPECT_FALSE(taken->ReceiveSocketsInitialized());
  EXPECT_EQ(trace.CountEndingWith("SendPacket() failed to bind RTP socket"), 1);
}

TEST_F(UdpTransportTest, SendRawTakesItsAddressFromItsTable) {
  RecordingTransportData data;
  uint16_t localRtp = 0;
  uint16_t localRtcp = 0;
  UdpTransport* transport = MakeReceiving(data, localRtp, localRtcp);
  ASSERT_EQ(transport->InitializeSendSockets("127.0.0.1", peer_.port(RtpPeer::kRtp),
                                             peer_.port(RtpPeer::kRtcp)),
            0);
  const uint16_t second = peer_.port(RtpPeer::kSecond);
  // rtcp picks the sending socket and, where port is 0, the destination port to use; a null ip
  // stands for the destination IP. The fourth row has rtcp 1 and a given port: it leaves from the
  // local RTCP port but arrives at kSecond.
  struct Case {
    const char* what;
    int32_t rtcp;
    uint16_t port;
    const char* ip;
    int arrivesAt;
  };
  const Case cases[] = {
      {"destination RTP address", 0, 0, nullptr, RtpPeer::kRtp},
      {"destination RTCP address", 1, 0, nullptr, RtpPeer::kRtcp},
      {"given IP and port", 0, second, "127.0.0.1", RtpPeer::kSecond},
      {"destination IP, given port", 1, second, nullptr, RtpPeer::kSecond},
      {"given IP, destination RTCP port", 1, 0, "127.0.0.1", RtpPeer::kRtcp},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = {static_cast<uint8_t>(expected)};
    EXPECT_EQ(transport->SendRaw(Bytes(bytes), 1, c.rtcp, c.port, c.ip), 1);
    // Waiting after each send keeps one datagram in flight, so back() is the one just sent. The
    // peer keeps earlier datagrams, hence the growing total.
    ASSERT_TRUE(peer_.WaitForCount(++expected));
    const PeerDatagram got = peer_.Received().back();
    EXPECT_EQ(got.socket, c.arrivesAt);
    EXPECT_EQ(got.fromPort, c.rtcp != 0 ? localRtcp : localRtp);
  }
  // With both given, the destination plays no part.
  ASSERT_EQ(transport->SetSendIP("127.0.0.2"), 0);
  EXPECT_EQ(transport->SendRaw(Bytes({9}), 1, 0, second, "127.0.0.1"), 1);
  ASSERT_TRUE(peer_.WaitForCount(++expected));
  EXPECT_EQ(peer_.Received().back().socket, RtpPeer::kSecond);
  // This call takes a port and uses the destination IP. expected is not raised, because the peer
  // is not meant to receive it; the next datagram it sees must be the 7.
  EXPECT_EQ(transport->SendRTPPacketTo(Bytes({8}), 1, second), 1) << "to 127.0.0.2";
  SocketAddress to{};
  to.family = AF_INET;
  to.port = htons(peer_.port(RtpPeer::kRtcp));
  to.v4.address = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(transport->SendRTCPPacketTo(Bytes({7}), 1, to), 1);
  ASSERT_TRUE(peer_.WaitForCount(++expected));
  EXPECT_EQ(peer_.Received().back().bytes, std::vector<uint8_t>{7});
  EXPECT_EQ(peer_.Received().back().fromPort, localRtcp);
}

TEST_F(UdpTransportTest, SourcePortSocketsAreWhatThePeerSees) {
  RecordingTransportData data;
  uint16_t localRtp = 0;
  uint16_t localRtcp = 0;
  UdpTransport* transport = MakeReceiving(data, localRtp, localRtcp);
  uint16_t rtp = 0;
  uint16_t rtcp = 0;
  // Without source sockets, sending uses the receive sockets, so their ports are reported as the
  // source ports.
  transport->SourcePorts(rtp, rtcp);
  EXPECT_EQ(rtp, localRtp);
  EXPECT_EQ(rtcp, localRtcp);
  EXPECT_FALSE(transport->SourcePortsInitialized());

  const std::vector<uint16_t> source = FreePorts(2);
  ASSERT_EQ(transport->InitializeSourcePorts(source[0], source[1]), 0);
  EXPECT_TRUE(transport->SourcePortsInitialized());
  transport->SourcePorts(rtp, rtcp);
  EXPECT_EQ(rtp, source[0]);
  EXPECT_EQ(rtcp, source[1]);
  ASSERT_EQ(transport->InitializeSendSockets("127.0.0.1", peer_.port(RtpPeer::kRtp),
                                             peer_.port(RtpPeer::kRtcp)),
            0);
  EXPECT_TRUE(transport->SendSocketsInitialized());
  const std::vector<uint8_t> packet = {0x80, 0x00, 0x00, 0x01};
  EXPECT_EQ(transport->SendPacket(0, packet.data(), 4), 4);
  EXPECT_EQ(transport->SendRTCPPacket(0, packet.data(), 4), 4);
  ASSERT_TRUE(peer_.WaitForCount(2));
  for (const PeerDatagram& got : peer_.Received()) {
    EXPECT_EQ(got.fromPort, got.socket == RtpPeer::kRtp ? source[0] : source[1]);
  }

  // A source port taken elsewhere: the bind fails and the sockets stay.
  EXPECT_EQ(transport->InitializeSourcePorts(peer_.port(RtpPeer::kSecond)), -1);
  EXPECT_EQ(transport->LastError(), UdpTransport::kFailedToBindPort);
  EXPECT_TRUE(transport->SourcePortsInitialized());
}

TEST_F(UdpTransportTest, FilteredDatagramsNeverReachTheCallback) {
  RecordingTransportData data;
  uint16_t rtp = 0;
  uint16_t rtcp = 0;
  UdpTransport* transport = MakeReceiving(data, rtp, rtcp);
  ASSERT_TRUE(peer_.SendRaw(rtp, {1}, RtpPeer::kRtp));
  ASSERT_TRUE(data.WaitForCount(1));
  char ip[64] = {};
  uint16_t fromRtp = 0;
  uint16_t fromRtcp = 0;
  transport->RemoteSocketInformation(ip, fromRtp, fromRtcp);
  EXPECT_STREQ(ip, "127.0.0.1");
  EXPECT_EQ(fromRtp, peer_.port(RtpPeer::kRtp));

  // Port filters: a blocked RTP datagram clears the last sender, a blocked RTCP one keeps it.
  ASSERT_EQ(transport->SetFilterPorts(peer_.port(RtpPeer::kRtp), peer_.port(RtpPeer::kRtcp)), 0);
  ASSERT_TRUE(peer_.SendRaw(rtcp, {2}, RtpPeer::kSecond));
  Settle();
  transport->RemoteSocketInformation(ip, fromRtp, fromRtcp);
  EXPECT_STREQ(ip, "127.0.0.1");
  ASSERT_TRUE(peer_.SendRaw(rtp, {3}, RtpPeer::kSecond));
  Settle();
  transport->RemoteSocketInformation(ip, fromRtp, fromRtcp);
  EXPECT_STREQ(ip, "");
  ASSERT_TRUE(peer_.SendRaw(rtcp, {4}, RtpPeer::kRtcp));
  ASSERT_TRUE(data.WaitForCount(2));
  transport->RemoteSocketInformation(ip, fromRtp, fromRtcp);
  EXPECT_EQ(fromRtcp, peer_.port(RtpPeer::kRtcp));
  ASSERT_EQ(transport->SetFilterPorts(0, 0), 0);

  // IP filter.
  ASSERT_EQ(transport->SetFilterIP("127.0.0.2"), 0);
  char filter[64] = {};
  ASSERT_EQ(transport->FilterIP(filter), 0);
  EXPECT_STREQ(filter, "127.0.0.2");
  ASSERT_TRUE(peer_.SendRaw(rtp, {5}));
  Settle();
  ASSERT_EQ(transport->SetFilterIP("0.0.0.0"), 0) << "lets every IPv4 sender through";
  ASSERT_TRUE(peer_.SendRaw(rtp, {6}));
  ASSERT_TRUE(data.WaitForCount(3));
  // Payloads 1 to 6 were sent in order. 2 and 3 came from a blocked port and 5 from a blocked IP,
  // which leaves 1, 4 and 6.
  std::vector<int> delivered;
  for (const auto& packet : data.Packets()) delivered.push_back(packet.bytes[0]);
  EXPECT_EQ(delivered, (std::vector<int>{1, 4, 6}));

  EXPECT_EQ(transport->SetFilterIP("not an address"), -1);
  EXPECT_EQ(transport->LastError(), UdpTransport::kFilterError);
  ASSERT_EQ(transport->SetFilterIP(nullptr), 0);
  EXPECT_EQ(transport->FilterIP(filter), -1) << "no filter";
  EXPECT_EQ(transport->FilterIP(nullptr), -1);
}

// Written out, the filter is fd00:0:0:0:0:5:0:0. Senders that differ from it just in the third or
// the last group pass, because the filter is zero there; 6 in place of 5, or fe00 in place of
// fd00, is blocked.
TEST(UdpTransportFilters, IpV6FilterWordsOfZeroMatchAnySender) {
  test::FakeSocketTransport transport(/*ipV6=*/true);
  ASSERT_TRUE(transport.ready);
  ASSERT_EQ(transport->SetFilterIP("fd00::5:0:0"), 0);
  const auto& sockets = transport.sockets;
  RecordingTransportData& data = transport.data;
  auto sender = [](const char* text, uint16_t port) {
    SocketAddress address{};
    address.family = AF_INET6;
    address.port = htons(port);
    inet_pton(AF_INET6, text, address.v6.address);
    return address;
  };
  struct Case {
    const char* sender;
    bool passes;
  };
  const Case cases[] = {{"fd00::5:0:7", true},
                        {"fd00:0:1::5:0:1", true},
                        {"fd00::6:0:7", false},
                        {"fe00::5:0:7", false},
                        {"fd00::5:0:0", true}};
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender);
    (*sockets)[0]->Deliver({1, 2}, sender(c.sender, 4000));
    expected += c.passes ? 1 : 0;
    // The count is read with no wait, so Deliver must have run the callback by the time it
    // returns.
    ASSERT_EQ(data.Packets().size(), expected);
    if (c.passes) {
      // The address comes back in the short form, so the senders above have to be written exactly
      // as the transport prints them.
      EXPECT_EQ(data.Packets().back().fromIP, c.sender);
      EXPECT_EQ(data.Packets().back().fromPort, 4000);
    }
  }
  SocketAddress unknown{};
  (*sockets)[1]->Deliver({3}, unknown);
  EXPECT_EQ(data.Packets().size(), expected) << "a sender of no known family";
}

TEST_F(UdpTransportTest, IpV6CanBeSwitchedOnOnlyBeforeAnRtpSocketExists) {
  RecordingTransportData data;
  uint16_t rtp = 0;
  uint16_t rtcp = 0;
  UdpTransport* ipV4 = MakeReceiving(data, rtp, rtcp);
  // The sockets of this transport are already IPv4 and a socket cannot change its family, so the
  // switch is refused.
  EXPECT_EQ(ipV4->EnableIpV6(), -1);
  EXPECT_EQ(ipV4->LastError(), UdpTransport::kIpVersion6Error);
  EXPECT_FALSE(ipV4->IpV6Enabled());

  auto factory = std::make_unique<RecordingSocketFactory>();
  const auto fds = factory->fds_;
  TransportWithFactory ipV6(std::move(factory));
  ASSERT_EQ(ipV6->EnableIpV6(), 0);
  EXPECT_EQ(ipV6->EnableIpV6(), 0);
  EXPECT_TRUE(ipV6->IpV6Enabled());
  EXPECT_EQ(ipV6->InitializeReceiveSockets(&data, 6000, "127.0.0.1"), -1);
  const std::vector<uint16_t> ports = FreePorts(2);
  ASSERT_EQ(ipV6->InitializeReceiveSockets(&data, ports[0], nullptr, nullptr, ports[1]), 0);
  char ip[64] = {};
  ipV6->ReceiveSocketInformation(ip, rtp, rtcp, nullptr);
  // Local addresses read back in the full form with eight groups, unlike the short form given to
  // callbacks.
  EXPECT_STREQ(ip, "0000:0000:0000:0000:0000:0000:0000:0000");
  ASSERT_FALSE(fds->empty());
  sockaddr_storage bound{};
  socklen_t length = sizeof(bound);
  getsockname(fds->back(), reinterpret_cast<sockaddr*>(&bound), &length);
  EXPECT_EQ(bound.ss_family, AF_INET6);
}

TEST_F(UdpTransportTest, StartReceivingNeedsASocketAndAnswersAtOnceWhenReceiving) {
  UdpTransport* transport = Make();
  EXPECT_EQ(transport->StartReceiving(0), -1);
  EXPECT_EQ(transport->LastError(), UdpTransport::kStartReceiveError);
  RecordingTransportData data;
  uint16_t rtp = 0;
  uint16_t rtcp = 0;
  UdpTransport* receiving = MakeReceiving(data, rtp, rtcp);
  EXPECT_TRUE(receiving->Receiving());
  EXPECT_EQ(receiving->StartReceiving(0), 0);
  EXPECT_EQ(receiving->StopReceiving(), 0);
  EXPECT_FALSE(receiving->Receiving());
  ASSERT_TRUE(peer_.SendRaw(rtp, {1}));
  // The sync transport is receiving on the shared socket thread, so this returns although the
  // transport under test has stopped.
  Settle();
  EXPECT_TRUE(data.Packets().empty());
}

class UdpTransportExchange : public ::testing::TestWithParam<RtpPeer::Family> {};

TEST_P(UdpTransportExchange, TwoTransportsExchangeRtpAndRtcp) {
  const bool v6 = GetParam() == RtpPeer::Family::kIPv6;
  if (!RtpPeer::Available(GetParam())) {
    GTEST_SKIP() << "this machine cannot bind ::1, so the IPv6 exchange is not run";
  }
  const char* loopback = v6 ? "::1" : "127.0.0.1";
  uint8_t one = 1;
  // ports[0] is RTP and ports[1] is RTCP. data must outlive transport, which is why the transports
  // are destroyed at the end of the test while ends still exists.
  struct End {
    UdpTransport* transport;
    RecordingTransportData data;
    std::vector<uint16_t> ports;
  } ends[2];
  for (End& end : ends) {
    end.transport = UdpTransport::Create(1, one);
    end.ports = FreePorts(2);
    if (v6) {
      ASSERT_EQ(end.transport->EnableIpV6(), 0);
    }
    ASSERT_EQ(end.transport->InitializeReceiveSockets(&end.data, end.ports[0], loopback, nullptr,
                                                      end.ports[1]),
              0);
    ASSERT_EQ(end.transport->StartReceiving(0), 0);
  }
  // First end 0 sends to end 1, then the other way round. Each end is the receiver once, so two is
  // the full number of packets it gets.
  for (int i = 0; i < 2; ++i) {
    End& from = ends[i];
    End& to = ends[1 - i];
    ASSERT_EQ(from.transport->InitializeSendSockets(loopback, to.ports[0], to.ports[1]), 0);
    // The last byte is the direction, so a packet that went the wrong way would not compare equal.
    // 200 in the RTCP packet is the sender report type.
    const std::vector<uint8_t> rtp = {0x80, 0x00, 0x00, static_cast<uint8_t>(i)};
    const std::vector<uint8_t> rtcp = {0x80, 200, 0x00, static_cast<uint8_t>(i)};
    EXPECT_EQ(from.transport->SendPacket(0, rtp.data(), 4), 4);
    EXPECT_EQ(from.transport->SendRTCPPacket(0, rtcp.data(), 4), 4);
    ASSERT_TRUE(to.data.WaitForCount(2));
    for (const auto& packet : to.data.Packets()) {
      EXPECT_EQ(packet.bytes, packet.rtcp ? rtcp : rtp);
      EXPECT_EQ(packet.fromIP, loopback);
      EXPECT_EQ(packet.fromPort, from.ports[packet.rtcp ? 1 : 0]);
    }
    char ip[64] = {};
    uint16_t remoteRtp = 0;
    uint16_t remoteRtcp = 0;
    to.transport->RemoteSocketInformation(ip, remoteRtp, remoteRtcp);
    EXPECT_STREQ(ip, loopback);
    EXPECT_EQ(remoteRtp, from.ports[0]);
    EXPECT_EQ(remoteRtcp, from.ports[1]);
  }
  for (End& end : ends) UdpTransport::Destroy(end.transport);
}

INSTANTIATE_TEST_SUITE_P(Loopback, UdpTransportExchange,
                         ::testing::Values(RtpPeer::Family::kIPv4, RtpPeer::Family::kIPv6),
                         [](const auto& info) {
                           return info.param == RtpPeer::Family::kIPv4 ? "IPv4" : "IPv6";
                         });

// A receiver that notes any delivery after its transport was destroyed.
class WatchedData : public UdpTransportData {
 public:
  void IncomingRTPPacket(const int8_t*, int32_t, const char*, uint16_t) override { Note(); }
  void IncomingRTCPPacket(const int8_t*, int32_t, const char*, uint16_t) override { Note(); }
  bool WaitForADelivery() {
    std::unique_lock<std::mutex> hold(lock_);
    return delivered_.wait_for(hold, std::chrono::seconds(10), [this] { return deliveries_ > 0; });
  }
  // Atomic because the test's thread sets it while the socket thread reads it without holding
  // lock_.
  std::atomic<bool> destroyed{false};
  std::atomic<int> late{0};

 private:
  void Note() {
    if (destroyed) ++late;
    std::lock_guard<std::mutex> hold(lock_);
    ++deliveries_;
    delivered_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable delivered_;
  int deliveries_ = 0;  // Guarded by lock_.
};

TEST(UdpTransportLifetime, HundredFloodedTransportsGoWithoutLeftoversOrLateCallbacks) {
  constexpr int kTransports = 100;
  RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  // Taken after the peer has opened its sockets, so they are in both counts and cancel out.
  const int descriptorsBefore = CountOpenDescriptors();
  ASSERT_EQ(CountThreadsNamed(kSocketThreadName), 0);
  const std::vector<uint16_t> ports = FreePorts(2 * kTransports);
  ASSERT_EQ(ports.size(), 2u * kTransports);
  std::vector<UdpTransport*> transports;
  // Kept until the end of the test, so a callback that came late would still find its object and
  // be counted.
  std::vector<std::unique_ptr<WatchedData>> watched;
  uint8_t one = 1;
  for (int i = 0; i < kTransports; ++i) {
    watched.push_back(std::make_unique<WatchedData>());
    transports.push_back(UdpTransport::Create(i, one));
    ASSERT_EQ(transports.back()->InitializeReceiveSockets(watched.back().get(), ports[2 * i],
                                                          "127.0.0.1", nullptr, ports[2 * i + 1]),
              0);
    ASSERT_EQ(transports.back()->StartReceiving(0), 0);
  }
  EXPECT_EQ(CountThreadsNamed(kSocketThreadName), 1);

  // The flood spares the ports of transports already gone: other tests may bind them next.
  std::atomic<int> firstAlive{0};
  std::thread flood([&] {
    const std::vector<uint8_t> packet(172, 0x42);
    while (firstAlive < kTransports) {
      // Transport i owns ports 2i and 2i+1. With three transports gone firstAlive is 3 and the
      // round starts at index 6.
      for (size_t port = 2 * firstAlive; port < ports.size(); ++port) {
        peer.SendRaw(ports[port], packet);
      }
    }
  });
  for (int i = 0; i < kTransports; ++i) {
    // Each transport goes while its sockets are busy.
    EXPECT_TRUE(watched[i]->WaitForADelivery());
    UdpTransport::Destroy(transports[i]);
    // Set once Destroy has returned: deliveries during the call are allowed, later ones are not.
    watched[i]->destroyed = true;
    firstAlive = i + 1;
  }
  flood.join();

  for (int i = 0; i < kTransports; ++i) EXPECT_EQ(watched[i]->late, 0) << "transport " << i;
  EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore);
  EXPECT_EQ(CountThreadsNamed(kSocketThreadName), 0) << "ends with the last transport";
  UdpTransport* next = UdpTransport::Create(1, one);
  // Creating a transport is enough to start the thread; no socket has been asked for yet.
  EXPECT_EQ(CountThreadsNamed(kSocketThreadName), 1) << "starts with the next";
  UdpTransport::Destroy(next);
}

}  // namespace
}  // namespace tessaromedia
