/*
 * Checks that a DSCP set on the UDP transport reaches the sockets, the datagrams on the wire and
 * the values read back. MarkedTransport opens a real transport on loopback ports, and the
 * parameterized tests run it once for IPv4 and once for IPv6. One looks at socket options, one has
 * a peer read the marks, and one captures the loopback interface; the last two let tshark decode
 * the result. The plain tests cover the refusal rules between DSCP, PCP and QoS, and use fake
 * sockets to provoke failures. Wherever marking is expected to work, receive sockets are opened
 * first, because SetToS needs valid sockets.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "module/udp_transport/source/UdpTransportImpl.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "system_wrappers/test/RecordingTraceCallback.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/PcapWriter.h"
#include "testing/media/RtpPeer.h"

namespace tessaromedia {
namespace {

using test::FakeSocket;
using test::FreePorts;
using test::RecordingSocketFactory;
using test::RecordingTransportData;
using test::SocketOption;
using test::TransportWithFactory;
using testbed::CommandOutput;
using testbed::PeerDatagram;
using testbed::RtpPeer;

constexpr int32_t kExpeditedForwarding = 46;
constexpr int kTosOfExpeditedForwarding = 184;  // DSCP 46 in the upper six bits

// A transport of one family, receiving on free ports, with the descriptors of its sockets.
struct MarkedTransport {
  // Opens the RTP and RTCP receive sockets. IPv6 has to be enabled first, since EnableIpV6 fails
  // once an RTP socket exists. The checks are EXPECT because a fatal ASSERT cannot be used in a
  // constructor.
  explicit MarkedTransport(RtpPeer::Family family) {
    auto recording = std::make_unique<RecordingSocketFactory>();
    // Must be fetched before the factory is moved into the transport; the shared pointer keeps the
    // list reachable afterwards.
    fds = recording->fds_;
    transport = std::make_unique<TransportWithFactory>(std::move(recording));
    const bool v6 = family == RtpPeer::Family::kIPv6;
    if (v6) {
      EXPECT_EQ((*transport)->EnableIpV6(), 0);
    }
    ports = FreePorts(2);
    EXPECT_EQ((*transport)
                  ->InitializeReceiveSockets(&data, ports[0], v6 ? "::1" : "127.0.0.1", nullptr,
                                             ports[1]),
              0);
  }
  UdpTransportImpl& operator*() { return **transport; }
  UdpTransportImpl* operator->() { return &**transport; }

  // Declared before the transport, so it is destroyed after it: the transport holds a pointer to
  // this callback.
  RecordingTransportData data;
  std::shared_ptr<std::vector<int>> fds;
  std::unique_ptr<TransportWithFactory> transport;
  std::vector<uint16_t> ports;
};

class UdpTransportDscp : public ::testing::TestWithParam<RtpPeer::Family> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!RtpPeer::Available(GetParam())) {
      GTEST_SKIP() << "this machine cannot bind ::1, so the IPv6 marking is not checked";
    }
  }
  bool v6() const { return GetParam() == RtpPeer::Family::kIPv6; }
  const char* loopback() const { return v6() ? "::1" : "127.0.0.1"; }
};

TEST_P(UdpTransportDscp, EitherMethodMarksBothSendingSocketsWithTheShiftedDscp) {
  for (const bool bySockopt : {true, false}) {
    SCOPED_TRACE(bySockopt ? "by socket option" : "by the socket's own call");
    // Each method gets a fresh transport, because switching methods is refused while a DSCP is
    // set.
    MarkedTransport transport(GetParam());
    ASSERT_EQ(transport->SetToS(kExpeditedForwarding, bySockopt), 0);
    // No source ports are set up, so the two receive sockets are also the ones that send and get
    // marked.
    ASSERT_EQ(transport.fds->size(), 2u);
    for (int fd : *transport.fds) {
      EXPECT_EQ(SocketOption(fd, IPPROTO_IP, IP_TOS), kTosOfExpeditedForwarding);
      if (v6()) {
        EXPECT_EQ(SocketOption(fd, IPPROTO_IPV6, IPV6_TCLASS), kTosOfExpeditedForwarding);
      }
    }
    int32_t dscp = 0;
    // Starts as the opposite of the expected answer, so a ToS() that left it untouched would fail
    // below.
    bool method = !bySockopt;
    ASSERT_EQ(transport->ToS(dscp, method), 0);
    EXPECT_EQ(dscp, kExpeditedForwarding);
    EXPECT_EQ(method, bySockopt);
  }
}

// The peer reads the TOS byte (IPv6: traffic class) of every datagram from the kernel; the
// datagrams with those bytes go into a pcap file that tshark reads.
TEST_P(UdpTransportDscp, EveryDatagramArrivesWithDscp46) {
  if (!testbed::ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  RtpPeer peer(GetParam());
  ASSERT_TRUE(peer.ok());
  MarkedTransport transport(GetParam());
  // Marking comes after the receive sockets exist, because opening them resets the stored DSCP. It
  // needs no destination, so it can come before InitializeSendSockets.
  ASSERT_EQ(transport->SetToS(kExpeditedForwarding, true), 0);
  ASSERT_EQ(transport->InitializeSendSockets(loopback(), peer.port(RtpPeer::kRtp),
                                             peer.port(RtpPeer::kRtcp)),
            0);
  const std::vector<uint8_t> packet(172, 0x7E);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(transport->SendPacket(0, packet.data(), 172), 172);
    ASSERT_EQ(transport->SendRTCPPacket(0, packet.data(), 28), 28);
  }
  // Five rounds of one RTP and one RTCP packet make ten datagrams.
  ASSERT_TRUE(peer.WaitForCount(10));

  platform::test::TemporaryFolder folder;
  const std::string path = folder.file("marked.pcap");
  {
    // The inner block ends the writer's life before tshark opens the file.
    testbed::PcapWriter writer(path);
    ASSERT_TRUE(writer.ok());
    for (const PeerDatagram& datagram : peer.Received()) {
      // A negative value stands for a missing byte, and the cast to uint8_t below would turn it
      // into a plausible mark.
      ASSERT_GE(datagram.tos, 0) << "the kernel reported no TOS byte";
      ASSERT_TRUE(writer.Write(datagram.fromIp, datagram.fromPort, peer.loopback(),
                               peer.port(static_cast<RtpPeer::Socket>(datagram.socket)),
                               datagram.bytes.data(), datagram.bytes.size(),
                               static_cast<uint8_t>(datagram.tos)));
    }
  }
  const std::string field = v6() ? "ipv6.tclass.dscp" : "ip.dsfield.dscp";
  const auto dscps = CommandOutput("tshark -r " + path + " -T fields -e " + field + " 2>/dev/null");
  ASSERT_TRUE(dscps.has_value());
  // tshark prints one line per packet and shows the DSCP without the two low bits: 184 >> 2 = 46.
  EXPECT_EQ(*dscps, "46\n46\n46\n46\n46\n46\n46\n46\n46\n46\n");
}

// A capture of the loopback interface itself, where this user may take one.
TEST_P(UdpTransportDscp, LoopbackCaptureShowsDscp46OnEveryDatagram) {
  if (!testbed::ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  RtpPeer peer(GetParam());
  ASSERT_TRUE(peer.ok());
  MarkedTransport transport(GetParam());
  // Uses the socket's own call, where the test above uses the socket option.
  ASSERT_EQ(transport->SetToS(kExpeditedForwarding, false), 0);
  ASSERT_EQ(transport->InitializeSendSockets(loopback(), peer.port(RtpPeer::kRtp),
                                             peer.port(RtpPeer::kRtcp)),
            0);

  platform::test::TemporaryFolder folder;
  const std::string path = folder.file("loopback.pcap");
  // The datagrams leave from the receive sockets, so their source ports are the two local ports.
  // Other loopback traffic would use up the ten-packet limit.
  const std::string filter = "udp and (src port " + std::to_string(transport.ports[0]) +
                             " or src port " + std::to_string(transport.ports[1]) + ")";
  // dumpcap stops by itself after ten packets or 20 seconds.
  std::unique_ptr<FILE, int (*)(FILE*)> capture(
      popen(("dumpcap -i lo -f '" + filter + "' -c 10 -a duration:20 -w " + path + " 2>&1").c_str(),
            "r"),
      pclose);
  ASSERT_TRUE(capture);
  // It names its file once it captures, or says why it cannot.
  std::string said;
  std::array<char, 512> line;
  // Nothing may be sent before the capture runs, or the first packets would be missing from the
  // file. The loop also ends when the program exits without naming a file.
  while (said.find("File: ") == std::string::npos &&
         fgets(line.data(), line.size(), capture.get()) != nullptr) {
    said += line.data();
  }
  if (said.find("File: ") == std::string::npos) {
    GTEST_SKIP() << "no capture of the loopback interface for this user: " << said;
  }
  const std::vector<uint8_t> packet(172, 0x7E);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(transport->SendPacket(0, packet.data(), 172), 172);
    ASSERT_EQ(transport->SendRTCPPacket(0, packet.data(), 28), 28);
  }
  // Reads until dumpcap closes its output, so that it is not cut off by a closed pipe.
  while (fgets(line.data(), line.size(), capture.get()) != nullptr) {
  }
  // Runs pclose, which waits for dumpcap to exit before tshark reads the file.
  capture.reset();
  const std::string field = v6() ? "ipv6.tclass.dscp" : "ip.dsfield.dscp";
  const auto dscps = CommandOutput("tshark -r " + path + " -T fields -e " + field + " 2>/dev/null");
  ASSERT_TRUE(dscps.has_value());
  EXPECT_EQ(*dscps, "46\n46\n46\n46\n46\n46\n46\n46\n46\n46\n");
}

// The lambda names the instances by IP version instead of by index.
INSTANTIATE_TEST_SUITE_P(Loopback, UdpTransportDscp,
                         ::testing::Values(RtpPeer::Family::kIPv4, RtpPeer::Family::kIPv6),
                         [](const auto& info) {
                           return info.param == RtpPeer::Family::kIPv4 ? "IPv4" : "IPv6";
                         });

TEST(UdpTransportMarking, RulesOfTosPriorityAndQos) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope traceScope(trace);
  MarkedTransport transport(RtpPeer::Family::kIPv4);
  // 64 is the first value that no longer fits in the six bits of a DSCP.
  EXPECT_EQ(transport->SetToS(64, true), -1);
  EXPECT_EQ(transport->LastError(), UdpTransport::kTosInvalid);
  ASSERT_EQ(transport->SetToS(46, true), 0);
  EXPECT_EQ(transport->SetToS(10, false), -1) << "another method while a DSCP is set";
  EXPECT_EQ(transport->LastError(), UdpTransport::kTosInvalid);
  ASSERT_EQ(transport->SetToS(0, true), 0);
  EXPECT_EQ(transport->SetToS(10, false), 0) << "DSCP 0 counts as none";

  EXPECT_EQ(transport->SetPCP(3), -1);
  EXPECT_EQ(transport->LastError(), UdpTransport::kPcpError);
  // 3 is within 0 to 7 and 9 is not, yet both end in kPcpError. Only 9 leaves the "Invalid PCP"
  // trace, hence the count of one.
  EXPECT_EQ(transport->SetPCP(9), -1);
  EXPECT_EQ(transport->LastError(), UdpTransport::kPcpError);
  EXPECT_EQ(trace.CountEndingWith("Invalid PCP"), 1);
  int32_t pcp = 5;
  ASSERT_EQ(transport->PCP(pcp), 0);
  EXPECT_EQ(pcp, 0);

  // Clears the DSCP 10 set above, by the same method, since QoS is refused while a DSCP is in
  // force.
  ASSERT_EQ(transport->SetToS(0, false), 0);
  EXPECT_EQ(transport->SetQoS(true, 2, 64, 0, true), -1) << "no destination yet";
  ASSERT_EQ(transport->InitializeSendSockets("127.0.0.1", 9000), 0);
  // With a destination the request now gets as far as the RTP socket, which refuses it; the trace
  // tells this failure from the one before.
  EXPECT_EQ(transport->SetQoS(true, 2, 64, 0, true), -1);
  EXPECT_EQ(transport->LastError(), UdpTransport::kQosError);
  EXPECT_EQ(trace.CountEndingWith("QOS failed on the RTP socket"), 1);
  bool qos = true;
  int32_t serviceType = -1;
  int32_t overrideDscp = -1;
  ASSERT_EQ(transport->QoS(qos, serviceType, overrideDscp), 0);
  EXPECT_FALSE(qos);
  // Turning off QoS that was never on succeeds without touching a socket.
  EXPECT_EQ(transport->SetQoS(false, 0), 0);

  uint8_t one = 1;
  // This transport has no sockets at all, so values within range fail with kSocketInvalid.
  UdpTransport* bare = UdpTransport::Create(2, one);
  EXPECT_EQ(bare->SetToS(46, true), -1);
  EXPECT_EQ(bare->LastError(), UdpTransport::kSocketInvalid);
  EXPECT_EQ(bare->SetPCP(3), -1);
  EXPECT_EQ(bare->LastError(), UdpTransport::kSocketInvalid);
  UdpTransport::Destroy(bare);
}

// Runs SetToS against sockets that refuse. A refused option gives kTosInvalid, a refused call of
// the socket's own gives kTosError, and the stored DSCP must stay 0 either way.
TEST(UdpTransportMarking, WhatTheSocketsRefuseIsReportedAsFailure) {
  struct Case {
    const char* what;
    FakeSocket::Behaviour behaviour;
    bool bySockopt;
    bool ipV6;
    int32_t code;
  };
  FakeSocket::Behaviour refusesOptions;
  refusesOptions.sockopt = false;
  FakeSocket::Behaviour refusesTos;
  refusesTos.setTos = -1;
  const Case cases[] = {
      {"IP_TOS refused", refusesOptions, true, false, UdpTransport::kTosInvalid},
      {"traffic class refused", refusesOptions, true, true, UdpTransport::kTosInvalid},
      {"the socket's own call refused", refusesTos, false, false, UdpTransport::kTosError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeSocketTransport transport(c.ipV6, c.behaviour);
    ASSERT_TRUE(transport.ready);
    EXPECT_EQ(transport->SetToS(kExpeditedForwarding, c.bySockopt), -1);
    EXPECT_EQ(transport->LastError(), c.code);
    int32_t dscp = -1;
    bool method = false;
    transport->ToS(dscp, method);
    EXPECT_EQ(dscp, 0) << "nothing stored";
  }

  // An IPv6 socket gets both marks: IP_TOS alone would mark none of its IPv6 packets.
  test::FakeSocketTransport transport(/*ipV6=*/true);
  ASSERT_TRUE(transport.ready);
  ASSERT_EQ(transport->SetToS(kExpeditedForwarding, true), 0);
  for (FakeSocket* socket : *transport.sockets) {
    // The order is fixed too: IP_TOS is set first, and the traffic class only after that
    // succeeded.
    ASSERT_EQ(socket->options.size(), 2u);
    EXPECT_EQ(socket->options[0].name, IP_TOS);
    EXPECT_EQ(socket->options[1].level, IPPROTO_IPV6);
    EXPECT_EQ(socket->options[1].name, IPV6_TCLASS);
    EXPECT_EQ(socket->options[1].value, kTosOfExpeditedForwarding);
  }
}

}  // namespace
}  // namespace tessaromedia
