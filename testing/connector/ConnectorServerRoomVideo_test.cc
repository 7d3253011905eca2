// A video room's calls through the connector: the join's answer names the room's video server,
// a publication's notice carries the server's address, and a member's video then reaches a
// viewer that asked for it.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeetingResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/PublishVideo.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/RoomVideoServer.h"
#include "testing/connector/UdpPortPair.h"
#include "testing/connector/WireClient.h"
#include "testing/media/LoopbackSocket.h"

namespace {

using testbed::ConnectorServer;
using testbed::WireClient;

constexpr const char* kRoomVideoAppId = "room-video-app";
constexpr const char* kRoomVideoAppToken = "room-video-token";

// The next datagram on `fd` within 5 s (a failure guard).
std::optional<std::string> roomVideoReceive(int fd) {
  pollfd polled{fd, POLLIN, 0};
  if (poll(&polled, 1, 5000) <= 0) return std::nullopt;
  char bytes[2048];
  // poll has reported the socket readable, and MSG_DONTWAIT keeps recv from blocking if there is
  // nothing to read after all. A datagram longer than the 2048-byte buffer would be cut off.
  const ssize_t got = recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT);
  // Only an error gives an empty optional; an empty datagram comes back as an empty string.
  return got < 0 ? std::nullopt : std::optional<std::string>(std::string(bytes, size_t(got)));
}

void roomVideoSend(int fd, uint16_t port, const std::string& bytes) {
  sockaddr_storage address;
  const socklen_t length = testbed::LoopbackAddress(AF_INET, port, address);
  // A failed ASSERT leaves only this helper, not the test that called it. The test then fails at
  // its next receive or runs on with the failure recorded.
  ASSERT_EQ(
      sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), length),
      static_cast<ssize_t>(bytes.size()));
}

// Follows one picture from end to end: 1002 creates a room, joins it by a call and publishes; 1001
// learns the address from the notice, asks for 1002's video and receives what the camera sends.
TEST(ConnectorServerRoomVideo, PublishedVideoReachesTheMemberWhoAskedForIt) {
  ConnectorServer server;
  server.addApplication(kRoomVideoAppId, kRoomVideoAppToken);
  server.addAccount("1001");
  server.addAccount("1002");
  WireClient creator(server.port());
  WireClient viewer(server.port());
  ASSERT_EQ(creator.login(kRoomVideoAppId, kRoomVideoAppToken, "1002")->protoerrorcode(), 200u);
  // The viewer must be online before the publication, since meeting notices are not kept for
  // accounts without a connection.
  ASSERT_EQ(viewer.login(kRoomVideoAppId, kRoomVideoAppToken, "1001")->protoerrorcode(), 200u);
  CreateMultimediaMeetingInner create;
  create.set_meetingtype(2);
  create.set_roomname("conf");
  create.set_square(5);
  auto made = creator.answer(creator.request(kMsgTypeCreateMultimediaMeeting, create));
  ASSERT_TRUE(made);
  CreateMultimediaMeetingRespInner room;
  ASSERT_TRUE(WireClient::parseBody(*made, &room));
  // The viewer becomes a member without making a call, so the server learns no video port from it.
  // Its own datagram further down introduces it.
  ASSERT_TRUE(server.putInRoom("1001", room.meetingid()));

  testbed::UdpPortPair camera;
  ASSERT_TRUE(camera.Bind());
  CallEventDataInner join;
  join.set_callevent(1);
  join.set_callid("join-1");
  join.set_caller("1002");
  join.set_called(room.meetingid());
  join.mutable_sdp()->mutable_ownercre()->set_sessionid(1);
  join.mutable_sdp()->mutable_ownercre()->set_sessionver(1);
  join.mutable_sdp()->mutable_ownercre()->set_connaddr("127.0.0.1");
  MediaDesNameAddrInner* audio = join.mutable_sdp()->mutable_audiomediadesnameaddr();
  audio->set_mediatype("audio");
  // No audio is exchanged here; the number only has to differ from the camera's video port.
  audio->set_mediaport(std::to_string(camera.port + 2));
  audio->set_mediaprotocol("RTP/AVP");
  MediaDesNameAddrInner* video = join.mutable_sdp()->mutable_videomediadesnameaddr();
  video->set_mediatype("video");
  // This port is what roomVideoMemberLocked reads from the join and hands to the video server as
  // 1002's.
  video->set_mediaport(std::to_string(camera.port));
  video->set_mediaprotocol("RTP/AVP");
  ASSERT_EQ(creator.answer(creator.request(kMsgTypeCallEventData, join))->protoerrorcode(), 200u);
  // Asked for after the join, to be compared with the port the client is told by two different
  // ways: the call answer and the publication notice.
  const uint16_t roomPort = server.roomVideo().RoomPort(room.meetingid());
  std::optional<CallEventDataInner> answer;
  // The join brings the caller two call events. Both are read and only event 4 is kept, so their
  // order does not matter.
  for (int pushes = 0; pushes < 2; ++pushes) {
    auto push = creator.pushOf(kMsgTypeCallEventData);
    ASSERT_TRUE(push);
    CallEventDataInner event;
    ASSERT_TRUE(WireClient::parseBody(*push, &event));
    if (event.callevent() == 4) answer = event;
  }
  ASSERT_TRUE(answer);
  // The port in the answer has been replaced by the room's, so a client sends its video to the
  // server and not to another member.
  EXPECT_EQ(answer->sdp().videomediadesnameaddr().mediaport(), std::to_string(roomPort));

  PublishVideoInner publish;
  publish.set_roomid(room.meetingid());
  ASSERT_EQ(creator.answer(creator.request(kMsgTypePublishVideo, publish))->protoerrorcode(), 200u);
  std::optional<SipMessageCmdDataInner> published;
  // Other meeting notices may come before the publication's and are passed over. The loop cannot
  // hang: when pushes run out, the ASSERT inside ends the test.
  while (!published) {
    auto push = viewer.pushOf(kMsgTypeSipMessageCmdData);
    ASSERT_TRUE(push);
    SipMessageCmdDataInner notice;
    ASSERT_TRUE(WireClient::parseBody(*push, &notice));
    if (notice.var() == 607) published = notice;
  }
  EXPECT_EQ(published->videosource(), "127.0.0.1:" + std::to_string(roomPort));

  testbed::UdpPortPair channel;
  ASSERT_TRUE(channel.Bind());
  // The request names who asks (1001), the room, and whose video is wanted (1002). It is sent from
  // the socket on which the video is then expected.
  roomVideoSend(channel.fds[0], roomPort,
                "kalvendropyt[client_id:1001,conf_id:" + room.meetingid() +
                    ",member_id:1002,conf_pass:,req_type:1]");
  auto reply = roomVideoReceive(channel.fds[0]);
  ASSERT_TRUE(reply);
  // The first 12 bytes of the reply are skipped and only the bracketed text is compared. A reply
  // shorter than 12 bytes would make substr throw.
  EXPECT_EQ(reply->substr(12), "[result:0,video:120]");
  // Only the arrival of a datagram on the camera's second socket is checked, not its content.
  EXPECT_TRUE(roomVideoReceive(camera.fds[1])) << "the publisher is asked for a key frame";
  // The text is no real RTP packet. It has to come out at the viewer byte for byte, which shows
  // that the server relays without rewriting.
  roomVideoSend(camera.fds[0], roomPort, "rtp from the camera");
  EXPECT_EQ(roomVideoReceive(channel.fds[0]), "rtp from the camera");
  camera.Close();
  channel.Close();
}

}  // namespace
