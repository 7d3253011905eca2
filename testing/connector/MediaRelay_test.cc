/*
 * Runs a ConnectorServer with its relay switched on, passes call events between two logged-in
 * clients and checks which UDP datagrams come out at each end. A test first sends an invite, and
 * usually an answer, through `relay()`, because the ports to send to are known only from the
 * description the other client receives. Party sockets then send to those ports, and the test
 * compares what arrives with the relay's own records: forwarded and lost counts, kept datagrams
 * and the capture file. Order matters, since the relay can deliver to a party only once that
 * party's description has passed.
 */
#include "testing/connector/MediaRelay.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/testing/TemporaryFolder.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/LoopbackSocket.h"

// The connector's media relay between two bare wire clients, each with a port pair standing in
// for its engine: descriptions rewritten to the relay's pairs, RTP and RTCP forwarded both ways
// from the address the receiver sends to, the capture, the cut.
namespace {

using testbed::ConnectorServer;
using testbed::MediaRelay;
using testbed::WireClient;

constexpr const char* kMediaRelayAppId = "relay-app";
constexpr const char* kMediaRelayAppToken = "relay-token";
constexpr uint32_t kMediaRelayInvite = 1;
constexpr uint32_t kMediaRelayAnswer = 4;

// A party's media end: RTP on a kernel-chosen port, RTCP on the next.
class MediaRelayParty {
 public:
  // The kernel picks the RTP port, so the next port may already be taken. In that case both
  // sockets are closed and a new pair is tried: with RTP on 40000 and 40001 in use, neither is
  // kept. After 50 failures both descriptors stay -1 and `send()` returns false.
  MediaRelayParty() {
    for (int attempt = 0; attempt < 50 && fds_[1] == -1; ++attempt) {
      fds_[0] = testbed::OpenLoopbackSocket(AF_INET, port_);
      fds_[1] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
      sockaddr_storage address;
      const socklen_t length = testbed::LoopbackAddress(AF_INET, port_ + 1, address);
      if (bind(fds_[1], reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fds_[0]);
        close(fds_[1]);
        fds_[0] = fds_[1] = -1;
      }
    }
    // Every blocking read gives up after 200 ms. Without this, a test that expects silence would
    // hang in `recvfrom`.
    const timeval wait{0, 200000};
    for (int fd : fds_) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  }
  ~MediaRelayParty() {
    for (int fd : fds_) close(fd);
  }
  uint16_t port() const { return port_; }
  // `rtcp` is the index into `fds_`: 0 sends from the RTP port, 1 from the port after it. The
  // caller of this method adds 1 to `toPort` itself for RTCP. True means only that the kernel took
  // the whole datagram, not that it was delivered.
  bool send(int rtcp, uint16_t toPort, const std::string& bytes) {
    sockaddr_storage address;
    const socklen_t length = testbed::LoopbackAddress(AF_INET, toPort, address);
    return sendto(fds_[rtcp], bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
                  length) == static_cast<ssize_t>(bytes.size());
  }
  // The next datagram on the socket within 200 ms (a bound of the test, not its pace), with the
  // port it came from.
  std::optional<std::pair<std::string, uint16_t>> receive(int rtcp) {
    char bytes[2048];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    // Each try lasts up to the 200 ms socket timeout, so a datagram that never comes fails the
    // test after about 5 s, while one that arrives returns at once.
    for (int tries = 0; tries < 25; ++tries) {
      const ssize_t got = recvfrom(fds_[rtcp], bytes, sizeof(bytes), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
      if (got >= 0) return std::make_pair(std::string(bytes, got), ntohs(from.sin_port));
    }
    return std::nullopt;
  }
  // A single 200 ms wait, for checking that nothing arrives and for draining a socket until it
  // falls quiet. `receive()` would spend all its tries on each such silence.
  std::optional<std::pair<std::string, uint16_t>> receiveOnce(int rtcp) {
    char bytes[2048];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t got =
        recvfrom(fds_[rtcp], bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) return std::nullopt;
    return std::make_pair(std::string(bytes, got), ntohs(from.sin_port));
  }

 private:
  int fds_[2] = {-1, -1};
  uint16_t port_ = 0;
};

// Builds an invite or an answer, depending on `code`. Caller and called stay 1001 and 1002 in
// both, since an answer names the parties as the invite did, even though 1002 sends it. The video
// port is text, and its default "0" marks the line as unused.
CallEventDataInner mediaRelayEvent(uint32_t code, const std::string& callid, uint16_t audioPort,
                                   const std::string& videoPort = "0") {
  CallEventDataInner event;
  event.set_callevent(code);
  event.set_callid(callid);
  event.set_caller("1001");
  event.set_called("1002");
  SessionDesProtocolInner* sdp = event.mutable_sdp();
  sdp->mutable_ownercre()->set_sessionid(1);
  sdp->mutable_ownercre()->set_sessionver(1);
  sdp->mutable_ownercre()->set_connaddr("127.0.0.1");
  ConnInfoInner* connection = sdp->mutable_conninfo();
  connection->set_connnettype("IN");
  connection->set_connaddrtype("IP4");
  connection->set_connaddr("127.0.0.1");
  MediaDesNameAddrInner* audio = sdp->mutable_audiomediadesnameaddr();
  audio->set_mediatype("audio");
  audio->set_mediaport(std::to_string(audioPort));
  audio->set_mediaprotocol("RTP/AVP");
  audio->add_mediaformat()->set_formatcontent("0");
  MediaDesNameAddrInner* video = sdp->mutable_videomediadesnameaddr();
  video->set_mediatype("video");
  video->set_mediaport(videoPort);
  video->set_mediaprotocol("RTP/AVP");
  return event;
}

// Member order matters here: `folder_` must exist before `server_`, whose capture file lies in it,
// and is destroyed after it. The constructor adds the application and both accounts before either
// client logs in with them.
class MediaRelayTest : public testing::Test {
 protected:
  MediaRelayTest() : server_(relayOptions(folder_.path() + "/media.pcap")) {
    server_.addApplication(kMediaRelayAppId, kMediaRelayAppToken);
    server_.addAccount("1001");
    server_.addAccount("1002");
    caller_ = login("1001");
    called_ = login("1002");
  }

  static ConnectorServer::Options relayOptions(const std::string& capture) {
    ConnectorServer::Options options;
    options.relayMedia = true;
    options.mediaCapture = capture;
    return options;
  }
  std::unique_ptr<WireClient> login(const char* account) {
    auto client = std::make_unique<WireClient>(server_.port());
    auto answer = client->login(kMediaRelayAppId, kMediaRelayAppToken, account);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A failed login
    // therefore marks the test as failed but lets it run on.
    EXPECT_TRUE(answer && answer->protoerrorcode() == 200);
    return client;
  }
  // Sends the event from `from`; the event as `to` received it.
  std::optional<CallEventDataInner> relay(WireClient& from, WireClient& to,
                                          const CallEventDataInner& event) {
    // What is returned is the event after the server has handled it, so its description holds the
    // rewritten ports. No push, or a body that does not parse, gives nullopt.
    from.request(kMsgTypeCallEventData, event);
    auto push = to.pushOf(kMsgTypeCallEventData);
    CallEventDataInner pushed;
    if (!push || !WireClient::parseBody(*push, &pushed)) return std::nullopt;
    return pushed;
  }
  static uint16_t audioPort(const CallEventDataInner& event) {
    // `stoi` stops at the first character that is not a digit, so "50x4" would read as 50. A test
    // of an unreadable port has to compare the text instead.
    return static_cast<uint16_t>(std::stoi(event.sdp().audiomediadesnameaddr().mediaport()));
  }

  platform::test::TemporaryFolder folder_;
  ConnectorServer server_;
  std::unique_ptr<WireClient> caller_;
  std::unique_ptr<WireClient> called_;
  MediaRelayParty callerMedia_;
  MediaRelayParty calledMedia_;
};

TEST_F(MediaRelayTest, DescriptionsNameTheRelayAndMediaGoesBothWaysThroughIt) {
  MediaRelay& media = *server_.media();
  ASSERT_TRUE(media.ok());
  auto invite = relay(*caller_, *called_,
                      mediaRelayEvent(kMediaRelayInvite, "c1", callerMedia_.port()));
  ASSERT_TRUE(invite);
  // The called party receives this port in place of the caller's own, so it is where the called
  // party sends to reach the caller.
  const uint16_t toCaller = audioPort(*invite);
  EXPECT_EQ(toCaller, media.PortOf("c1", /*ofCaller=*/true));
  EXPECT_NE(toCaller, callerMedia_.port());
  EXPECT_EQ(invite->sdp().conninfo().connaddr(), MediaRelay::kAddress);
  EXPECT_EQ(invite->sdp().videomediadesnameaddr().mediaport(), "0");  // an unused line stays

  // Early media from the called party reaches the caller before the answer.
  ASSERT_TRUE(calledMedia_.send(0, toCaller, "early"));
  // This direction already works because the invite told the relay where the caller receives. The
  // opposite one has no destination until the answer below has passed.
  auto early = callerMedia_.receive(0);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->first, "early");

  auto answer = relay(*called_, *caller_,
                      mediaRelayEvent(kMediaRelayAnswer, "c1", calledMedia_.port()));
  ASSERT_TRUE(answer);
  const uint16_t toCalled = audioPort(*answer);
  EXPECT_EQ(toCalled, media.PortOf("c1", /*ofCaller=*/false));
  EXPECT_NE(toCalled, calledMedia_.port());

  struct Case {
    const char* what;
    MediaRelayParty* from;
    MediaRelayParty* to;
    uint16_t relayPort;  // where `from` sends
    uint16_t seenFrom;   // where `to` sends its own: the datagrams come from there
    int rtcp;
  };
  const Case cases[] = {
      {"caller's RTP", &callerMedia_, &calledMedia_, toCalled, toCaller, 0},
      {"caller's RTCP", &callerMedia_, &calledMedia_, toCalled, toCaller, 1},
      {"called party's RTP", &calledMedia_, &callerMedia_, toCaller, toCalled, 0},
      {"called party's RTCP", &calledMedia_, &callerMedia_, toCaller, toCalled, 1},
  };
  // Each datagram is received before the next is sent, which fixes the order of the records
  // checked below. For RTCP both ends move up by one: with relay ports 40000 and 40010, the
  // caller's RTCP goes to 40001 and must arrive from 40011.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.from->send(c.rtcp, static_cast<uint16_t>(c.relayPort + c.rtcp), c.what));
    auto got = c.to->receive(c.rtcp);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, c.what);
    EXPECT_EQ(got->second, c.seenFrom + c.rtcp);
  }
  const std::vector<MediaRelay::Datagram> seen = media.Datagrams("c1");
  // The early datagram plus the four cases. The first came from the called party, the second is
  // the caller's RTP and the third its RTCP, which is what the next three checks read.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_FALSE(seen[0].fromCaller);
  EXPECT_TRUE(seen[1].fromCaller);
  EXPECT_TRUE(seen[2].rtcp);

  // Cut: nothing passes any more, either way.
  media.Cut("c1");
  ASSERT_TRUE(callerMedia_.send(0, toCalled, "after"));
  ASSERT_TRUE(calledMedia_.send(0, toCaller, "after"));
  // The sends above succeed even after the cut, as UDP reports no missing delivery. The proof is
  // the silence at both receivers and a forwarded count still at 5.
  EXPECT_FALSE(calledMedia_.receiveOnce(0));
  EXPECT_FALSE(callerMedia_.receiveOnce(0));
  EXPECT_EQ(media.ForwardedCount("c1"), 5u);

  // The capture holds each forwarded datagram as it reached the relay.
  if (!testbed::ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  // Prints one line per captured packet: source port, destination port and UDP length.
  const auto fields = testbed::CommandOutput("tshark -r " + folder_.path() +
                                             "/media.pcap -T fields -E separator=, -e udp.srcport"
                                             " -e udp.dstport -e udp.length 2>/dev/null");
  ASSERT_TRUE(fields);
  // The UDP length field counts the 8-byte header, so "early" with its 5 bytes shows as 13. The
  // destination is the relay's port, as the capture shows the datagram on its way in, not after
  // forwarding.
  const std::string first = std::to_string(calledMedia_.port()) + "," + std::to_string(toCaller) +
                            "," + std::to_string(8 + 5) + "\n";
  EXPECT_EQ(fields->substr(0, first.size()), first);
  EXPECT_EQ(std::count(fields->begin(), fields->end(), '\n'), 5);
}

TEST_F(MediaRelayTest, EachCallHasItsOwnPairsAndADescriptionItCannotReadGoesOnAsItWas) {
  // Both calls name the same port 5004, so a difference between the rewritten ports can come only
  // from the call ids. No media is sent, so nothing has to listen there.
  auto first = relay(*caller_, *called_, mediaRelayEvent(kMediaRelayInvite, "c1", 5004));
  auto second = relay(*caller_, *called_, mediaRelayEvent(kMediaRelayInvite, "c2", 5004));
  ASSERT_TRUE(first && second);
  EXPECT_NE(audioPort(*first), audioPort(*second));
  EXPECT_NE(audioPort(*first), 5004);

  CallEventDataInner unreadable = mediaRelayEvent(kMediaRelayInvite, "c3", 0);
  unreadable.mutable_sdp()->mutable_audiomediadesnameaddr()->set_mediaport("50x4");
  auto third = relay(*caller_, *called_, unreadable);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->sdp().audiomediadesnameaddr().mediaport(), "50x4");
  // No pair was bound for a line the relay could not read, hence port 0.
  EXPECT_EQ(server_.media()->PortOf("c3", /*ofCaller=*/true), 0);
}

TEST_F(MediaRelayTest, LossTakesItsShareOfOneMediasRtpAndNothingElse) {
  // Video needs a port pair of its own at each end. Naming those ports in both the invite and the
  // answer gives the call a second media line.
  MediaRelayParty callerVideo;
  MediaRelayParty calledVideo;
  auto invite = relay(*caller_, *called_,
                      mediaRelayEvent(kMediaRelayInvite, "c1", callerMedia_.port(),
                                      std::to_string(callerVideo.port())));
  auto answer = relay(*called_, *caller_,
                      mediaRelayEvent(kMediaRelayAnswer, "c1", calledMedia_.port(),
                                      std::to_string(calledVideo.port())));
  ASSERT_TRUE(invite && answer);
  const uint16_t toCalled = audioPort(*answer);
  const auto toCalledVideo =
      static_cast<uint16_t>(std::stoi(answer->sdp().videomediadesnameaddr().mediaport()));
  // The fixed seed makes the relay draw the same sequence of losses on every run.
  server_.media()->SetLoss(MediaRelay::Media::kVideo, 0.5, /*seed=*/58);

  struct Case {
    const char* what;
    MediaRelayParty* to;
    uint16_t relayPort;
    int rtcp;
    bool lossy;
  };
  const Case cases[] = {
      {"video RTP", &calledVideo, toCalledVideo, 0, true},
      {"video RTCP", &calledVideo, toCalledVideo, 1, false},
      {"audio RTP", &calledMedia_, toCalled, 0, false},
  };
  constexpr int kSent = 200;
  size_t lostBefore = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sender has to match the medium: datagrams for the called party's video pair come from
    // the caller's video pair, the others from its audio pair.
    MediaRelayParty& from = c.to == &calledVideo ? callerVideo : callerMedia_;
    for (int i = 0; i < kSent; ++i) {
      ASSERT_TRUE(from.send(c.rtcp, static_cast<uint16_t>(c.relayPort + c.rtcp), c.what));
    }
    int received = 0;
    while (c.to->receiveOnce(c.rtcp)) ++received;
    // `LostCount` adds up over the whole call, so the earlier cases are subtracted. If video RTP
    // lost 98, the RTCP case still reads 98 and gets 98 - 98 = 0 of its own.
    const size_t lost = server_.media()->LostCount("c1") - lostBefore;
    lostBefore += lost;
    EXPECT_EQ(received + lost, static_cast<size_t>(kSent));
    if (c.lossy) {
      // With 200 sent, between 71 and 129 must arrive. The expected number is 100 with a standard
      // deviation of about 7, so the bounds leave roughly four deviations on each side.
      EXPECT_GT(received, kSent * 35 / 100);
      EXPECT_LT(received, kSent * 65 / 100);
    } else {
      EXPECT_EQ(received, kSent);
    }
  }
  // What was lost is not recorded.
  EXPECT_EQ(server_.media()->Datagrams("c1").size() + server_.media()->LostCount("c1"),
            static_cast<size_t>(3 * kSent));
}

// `media()` is null unless `relayMedia` is set, which is why the fixture above sets it and may
// dereference the pointer.
TEST(MediaRelayOff, TheServerRelaysNoMediaByDefault) {
  ConnectorServer server;
  EXPECT_EQ(server.media(), nullptr);
}

}  // namespace
