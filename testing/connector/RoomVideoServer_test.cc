/*
 * Drives a running server over real loopback sockets: RoomVideoEnd holds one channel's port pair,
 * and small builders write the requests, RTP and RTCP it sends. The tests bind the room, add the
 * publisher's port and let a viewer ask before media or feedback is expected to flow. Since the
 * server works on its own threads, a received datagram or WaitFor on the request record marks the
 * point where a step has taken effect. That something is not sent is shown by a short receive that
 * runs out.
 */
#include "testing/connector/RoomVideoServer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/connector/UdpPortPair.h"
#include "testing/media/LoopbackSocket.h"

// The rooms' video server between port pairs standing in for the members' channels: the request
// and its answer, forwarding of RTP and RTCP, a key-frame request per new viewer, a viewer's
// feedback passed to its publisher, loss on arrival, the stop, the refusal and the record.
namespace {

using testbed::RoomVideoServer;

// A member channel's end: RTP on a kernel-chosen port, RTCP on the next.
class RoomVideoEnd {
 public:
  // A constructor cannot use ASSERT_TRUE, which returns from its function, so a failed bind is
  // reported and the test goes on.
  RoomVideoEnd() { EXPECT_TRUE(pair_.Bind()); }
  ~RoomVideoEnd() { pair_.Close(); }
  uint16_t port() const { return pair_.port; }
  // `rtcp` picks the socket, 0 for RTP and 1 for RTCP, and the caller must pass the room's
  // matching port. A failed ASSERT leaves only this method.
  void send(int rtcp, uint16_t toPort, const std::string& bytes) {
    sockaddr_storage address;
    const socklen_t length = testbed::LoopbackAddress(AF_INET, toPort, address);
    ASSERT_EQ(sendto(pair_.fds[rtcp], bytes.data(), bytes.size(), 0,
                     reinterpret_cast<sockaddr*>(&address), length),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next datagram within `limitMs` (a failure guard, not the test's pace).
  std::optional<std::string> receive(int rtcp, int limitMs = 5000) {
    pollfd polled{pair_.fds[rtcp], POLLIN, 0};
    if (poll(&polled, 1, limitMs) <= 0) return std::nullopt;
    char bytes[2048];
    const ssize_t got = recv(pair_.fds[rtcp], bytes, sizeof(bytes), MSG_DONTWAIT);
    if (got < 0) return std::nullopt;
    return std::string(bytes, size_t(got));
  }

 private:
  testbed::UdpPortPair pair_;
};

std::string roomVideoRequest(const std::string& viewer, const std::string& member, char type) {
  // Members are added under the bare account, so the "123456$" prefix makes the server find them
  // by the text after the last "$".
  return "kalvendropyt[client_id:123456$" + viewer + ",conf_id:8800,member_id:123456$" + member +
         ",conf_pass:,req_type:" + type + "]";
}

std::string roomVideoRtp(uint16_t sequence) {
  // Twelve header bytes: the sequence number in bytes 2 and 3, high byte first, and the SSRC
  // 0x11223344 in bytes 8 to 11, which the key-frame requests must name.
  std::string bytes = {
      char(0x80), char(120), char(sequence >> 8), char(sequence & 0xFF), 0, 0, 0, 1, 0x11, 0x22,
      0x33,       0x44};
  return bytes + "frame";
}

TEST(RoomVideoServer, ForwardsAPublishersVideoToEachViewerUntilItStops) {
  RoomVideoServer server;
  ASSERT_TRUE(server.ok());
  const uint16_t room = server.RoomPort("8800");
  ASSERT_NE(room, 0);
  EXPECT_EQ(server.RoomPort("8800"), room);
  EXPECT_EQ(server.VideoSource("8800"), "127.0.0.1:" + std::to_string(room));
  RoomVideoEnd publisher;
  RoomVideoEnd first;
  RoomVideoEnd second;
  server.AddMember("8800", "1002", publisher.port());
  server.Publish("8800", "1002", true);

  // Media before any viewer goes nowhere.
  publisher.send(0, room, roomVideoRtp(1));

  first.send(0, room, roomVideoRequest("1001", "1002", '1'));
  first.send(1, room + 1, roomVideoRequest("1001", "1002", '3'));
  auto answer = first.receive(0);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->substr(RoomVideoServer::kAnswerHeaderBytes), "[result:0,video:120]");
  auto keyFrame = publisher.receive(1);
  ASSERT_TRUE(keyFrame);
  ASSERT_EQ(keyFrame->size(), 20u);
  EXPECT_EQ(uint8_t((*keyFrame)[1]), 201) << "a compound packet opens with a report";
  EXPECT_EQ(uint8_t((*keyFrame)[8]), 0x81) << "picture loss indication";
  EXPECT_EQ(uint8_t((*keyFrame)[9]), 206);

  // Datagram 1 was sent before there was a viewer; getting 2 as the next one shows that it was not
  // kept or forwarded.
  publisher.send(0, room, roomVideoRtp(2));
  auto media = first.receive(0);
  ASSERT_TRUE(media);
  EXPECT_EQ(*media, roomVideoRtp(2));
  publisher.send(1, room + 1, "sender report");
  EXPECT_EQ(first.receive(1), "sender report");

  second.send(0, room, roomVideoRequest("1003", "1002", '1'));
  ASSERT_TRUE(second.receive(0));
  keyFrame = publisher.receive(1);
  ASSERT_TRUE(keyFrame) << "a key frame for each new viewer";
  // Bytes 16 to 19 are the media SSRC, which the server learnt from the publisher's RTP above.
  EXPECT_EQ(keyFrame->substr(16, 4), std::string("\x11\x22\x33\x44", 4))
      << "asked of the publisher's own stream";
  EXPECT_EQ(server.KeyFrameRequests("8800", "1002"), 2u);

  first.send(0, room, roomVideoRequest("1001", "1002", '0'));
  // A cancel gets no answer, so the record is the sign that it was handled: two type 1, one type 3
  // and this type 0 make four.
  ASSERT_TRUE(server.WaitFor([&] { return server.Requests().size() == 4; }));
  publisher.send(0, room, roomVideoRtp(3));
  EXPECT_EQ(second.receive(0), roomVideoRtp(3));
  EXPECT_FALSE(first.receive(0, 100)) << "stopped";

  size_t toFirst = 0;
  size_t toSecond = 0;
  for (const RoomVideoServer::Forwarded& datagram : server.ForwardedDatagrams()) {
    EXPECT_EQ(datagram.publisher, "1002");
    toFirst += datagram.viewer == "123456$1001" ? 1 : 0;
    toSecond += datagram.viewer == "123456$1003" ? 1 : 0;
  }
  // Datagram 2 and the sender report went to the first viewer, datagram 3 alone to the second.
  EXPECT_EQ(toFirst, 2u);
  EXPECT_EQ(toSecond, 1u);
  // The totals count RTP only, by the viewer's account or its whole client_id.
  EXPECT_EQ(server.ForwardedRtp("8800", "1002", "1001"), 1u);
  EXPECT_EQ(server.ForwardedRtp("8800", "1002", "123456$1003"), 1u);
  EXPECT_EQ(server.ForwardedRtp("8800", "1003", "1001"), 0u);
}

// RTCP packets as a member channel writes them: the header's first byte (version and format),
// type and length in words less one, then the body.
std::string roomVideoRtcp(uint8_t first, uint8_t type, const std::string& body) {
  // The length is in words less one and the header is one word, so the body's own word count is
  // the value: a 12-byte body gives 3. The body must be a multiple of 4 bytes.
  const size_t words = body.size() / 4;
  return std::string{char(first), char(type), char(words >> 8), char(words & 0xFF)} + body;
}

// A viewer's key-frame requests and NACKs reach the publisher it watches, and no other; its
// reports do not.
TEST(RoomVideoServer, PassesAViewersFeedbackToThePublisherItWatchesAfterItsDelay) {
  RoomVideoServer server;
  const uint16_t room = server.RoomPort("8800");
  RoomVideoEnd watched, other, viewer;
  for (const auto& [account, end] : {std::pair{"1002", &watched}, std::pair{"1003", &other}}) {
    server.AddMember("8800", account, end->port());
    server.Publish("8800", account, true);
  }
  viewer.send(0, room, roomVideoRequest("1001", "1002", '1'));
  viewer.send(1, room + 1, roomVideoRequest("1001", "1002", '3'));
  ASSERT_TRUE(viewer.receive(0));
  // Taken off the socket here, so that the next RTCP datagram read is the viewer's feedback.
  ASSERT_TRUE(watched.receive(1)) << "the server's own key-frame request";
  ASSERT_TRUE(server.WaitFor([&] { return server.Requests().size() == 2; }));

  const std::string ssrcs = "\x0A\x0B\x0C\x0D\x11\x22\x33\x44";  // the viewer's, the stream's
  const std::string report = roomVideoRtcp(0x80, 201, "\x0A\x0B\x0C\x0D");
  // The length is given because the literal holds zero bytes, at the first of which it would
  // otherwise end.
  const std::string nack = roomVideoRtcp(0x81, 205, ssrcs + std::string("\x00\x07\x00\x01", 4));
  const std::string pli = roomVideoRtcp(0x81, 206, ssrcs);
  const std::string fir = roomVideoRtcp(0x80, 192, "\x0A\x0B\x0C\x0D");
  viewer.send(0, room, fir);
  EXPECT_EQ(watched.receive(0), fir) << "the old full intra request, on the RTP port";
  viewer.send(1, room + 1, report + nack + pli);
  const std::optional<std::string> passed = watched.receive(1);
  ASSERT_TRUE(passed);
  // 8 bytes of the server's report, 16 of NACK and 12 of picture loss; the viewer's own report is
  // left out.
  ASSERT_EQ(passed->size(), 8 + nack.size() + pli.size());
  EXPECT_EQ(uint8_t((*passed)[1]), 201) << "the server's own report opens the compound";
  EXPECT_EQ(passed->substr(4, 4), "VID" + std::string(1, '\0'));
  EXPECT_EQ(passed->substr(8), nack + pli);
  viewer.send(1, room + 1, report);
  // The last header claims 4 * (1 + 9) = 40 bytes where 12 are left, so the packet is not taken
  // for a picture loss.
  viewer.send(1, room + 1, report + std::string("\x81\xCE\x00\x09", 4) + ssrcs);  // cut short
  EXPECT_FALSE(watched.receive(1, 100)) << "reports stay with the server";
  EXPECT_FALSE(other.receive(0, 100));
  EXPECT_FALSE(other.receive(1, 100));
  using Kind = RoomVideoServer::Feedback::Kind;
  std::vector<Kind> kinds;
  for (const RoomVideoServer::Feedback& feedback : server.PassedFeedback()) {
    EXPECT_EQ(feedback.publisher, "1002");
    EXPECT_EQ(feedback.viewer, "123456$1001");
    kinds.push_back(feedback.kind);
  }
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kFullIntraRequest, Kind::kNack, Kind::kPictureLoss}));

  // A far publisher: what goes to it never leaves before its delay.
  const std::chrono::milliseconds delay(300);
  server.SetFeedbackDelay("8800", "1002", delay);
  // Read before the send, so the measured time holds the whole delay; a slow machine can only make
  // it longer.
  const auto sent = std::chrono::steady_clock::now();
  viewer.send(1, room + 1, report + pli);
  const std::optional<std::string> held = watched.receive(1);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->substr(8), pli);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, delay);
}

// A share of a publisher's RTP is lost on arrival, drawn from the seed, and what a test's rule
// picks; its RTCP goes on.
TEST(RoomVideoServer, LosesTheSetShareOfAPublishersRtpAndWhatARulePicks) {
  RoomVideoServer server;
  const uint16_t room = server.RoomPort("8800");
  RoomVideoEnd publisher, viewer;
  server.AddMember("8800", "1002", publisher.port());
  server.Publish("8800", "1002", true);
  viewer.send(0, room, roomVideoRequest("1001", "1002", '1'));
  ASSERT_TRUE(viewer.receive(0));
  server.SetLoss("8800", "1002", 1.0, 7);
  publisher.send(0, room, roomVideoRtp(40));
  publisher.send(1, room + 1, "sender report");
  // No type 3 was sent, so this relies on the server taking the port after the viewer's RTP port.
  EXPECT_EQ(viewer.receive(1), "sender report");
  EXPECT_FALSE(viewer.receive(0, 100));
  server.SetLoss("8800", "1002", 0.5, 7);
  for (uint16_t sequence = 41; sequence < 241; ++sequence) {
    publisher.send(0, room, roomVideoRtp(sequence));
  }
  size_t arrived = 0;
  while (viewer.receive(0, 300)) ++arrived;
  const std::vector<RoomVideoServer::Lost> lost = server.LostRtp();
  ASSERT_FALSE(lost.empty());
  EXPECT_EQ(lost.front().sequenceNumber, 40);
  // 200 datagrams of this round and number 40 from before: each one either arrived or is on record
  // as lost.
  EXPECT_EQ(arrived + lost.size(), 201u);
  // About 100 are expected on either side, so 60 leaves wide room for the draws.
  EXPECT_GT(arrived, 60u);
  EXPECT_GT(lost.size(), 60u);
  server.SetLoss("8800", "1002", 0, 0);
  publisher.send(0, room, roomVideoRtp(241));
  EXPECT_EQ(viewer.receive(0), roomVideoRtp(241));

  // A test's own rule loses the datagrams it picks.
  server.SetLossRule("8800", "1002", [](const std::vector<uint8_t>& rtp) {
    // Byte 3 is the low byte of the sequence number, so 242, 244 and 246 are lost.
    return rtp.size() > 3 && rtp[3] % 2 == 0;
  });
  for (uint16_t sequence = 242; sequence < 248; ++sequence) {
    publisher.send(0, room, roomVideoRtp(sequence));
  }
  for (uint16_t sequence : {243, 245, 247}) EXPECT_EQ(viewer.receive(0), roomVideoRtp(sequence));
  const std::vector<RoomVideoServer::Lost> ruled = server.LostRtp();
  ASSERT_GE(ruled.size(), 3u);
  // The list still holds the earlier losses, so only its last three are compared.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ruled[ruled.size() - 3 + i].sequenceNumber, 242 + 2 * i);
  }
  server.SetLossRule("8800", "1002", {});
  publisher.send(0, room, roomVideoRtp(248));
  EXPECT_EQ(viewer.receive(0), roomVideoRtp(248));
}

TEST(RoomVideoServer, RefusesMembersWhoDoNotPublish) {
  RoomVideoServer server;
  const uint16_t room = server.RoomPort("8800");
  RoomVideoEnd publisher;
  RoomVideoEnd viewer;
  server.AddMember("8800", "1002", publisher.port());
  struct Case {
    const char* what;
    std::string member;
  };
  // The first case fails the member lookup, the second the publishing check; the answer is the
  // same.
  const Case cases[] = {{"not in the room", "1009"}, {"in the room, not publishing", "1002"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    viewer.send(0, room, roomVideoRequest("1001", c.member, '1'));
    auto answer = viewer.receive(0);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->substr(RoomVideoServer::kAnswerHeaderBytes), "[result:1,video:0]");
  }
  EXPECT_FALSE(publisher.receive(1, 100)) << "no key frame asked";

  // Publishing, then withdrawing, ends the viewers.
  server.Publish("8800", "1002", true);
  viewer.send(0, room, roomVideoRequest("1001", "1002", '1'));
  ASSERT_TRUE(viewer.receive(0));
  // Withdrawing clears the viewers and also makes the server drop what the publisher still sends.
  server.Publish("8800", "1002", false);
  publisher.send(0, room, roomVideoRtp(1));
  EXPECT_FALSE(viewer.receive(0, 100));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Two refusals and one acceptance are on record, each with member_id as it was sent, prefix
  // included.
  EXPECT_EQ(requests[0].result, RoomVideoServer::kRefused);
  EXPECT_EQ(requests[2].result, 0);
  EXPECT_EQ(requests[2].member, "123456$1002");
}

}  // namespace
