// The loopback server's rooms with media, over real sockets: bare wire clients join by calling
// the room number and send PCMU from plain RTP peers to the port pair the room's answer names;
// what each hears is read from the CSRCs of the mix the room sends it. Covers the refusals (a
// wrong password, a dismissed room), each member hearing the others and never itself, a silent
// member leaving the mix, leaving (302), removal and dismissal ending the calls with the room's
// BYE, a refused invitation (306) and an accepted one, and an intercom in which only the
// microphone's holder is heard, its holder leaving (206, 203) and its end (204).

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/meeting/ControlInterphoneMic.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateInterphone.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateInterphoneResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeetingResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/DeleteMultimediaMeetingMember.pb.h"
#include "servicecore/source/ECprotobuf/meeting/DismissMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetInterphoneMembers.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetInterphoneMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/InviteJoinChatRoom.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/RtpPeer.h"

namespace {

using testbed::ConnectorServer;
using testbed::RtpPeer;
using testbed::WireClient;

constexpr const char* kRoomsAppId = "rooms-app";
constexpr const char* kRoomsAppToken = "rooms-token";
constexpr uint32_t kRoomsInvite = 1;
constexpr uint32_t kRoomsAnswer = 4;
constexpr uint32_t kRoomsBye = 7;
constexpr uint32_t kRoomsCancel = 8;
constexpr uint32_t kRoomsRefuse = 10;
constexpr int kRoomsMembers = 3;
constexpr auto kRoomsWait = std::chrono::seconds(10);

uint32_t roomsSsrcOf(int member) { return 0x5000u + static_cast<uint32_t>(member); }

// The CSRCs of an RTP packet.
std::set<uint32_t> roomsCsrcsOf(const std::vector<uint8_t>& packet) {
  std::set<uint32_t> csrcs;
  if (packet.size() < 12) return csrcs;
  const size_t count = packet[0] & 0x0F;
  for (size_t i = 0; i < count && 16 + 4 * i <= packet.size(); ++i) {
    const uint8_t* at = packet.data() + 12 + 4 * i;
    csrcs.insert(static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
                 static_cast<uint32_t>(at[2]) << 8 | at[3]);
  }
  return csrcs;
}

// Three accounts, each with a wire client and an RTP peer that sends the room a loud 500 Hz square
// (PCMU, 20 ms packets) or, muted, silence, once it knows the room's port.
class ConnectorRoomsTest : public ::testing::Test {
 protected:
  explicit ConnectorRoomsTest(ConnectorServer::Options options = {}) : server(std::move(options)) {
    server.addApplication(kRoomsAppId, kRoomsAppToken);
    for (int i = 0; i < kRoomsMembers; ++i) {
      const std::string account = accountOf(i);
      server.addAccount(account);
      clients.push_back(std::make_unique<WireClient>(server.port()));
      auto login = clients.back()->login(kRoomsAppId, kRoomsAppToken, account);
      EXPECT_TRUE(login && login->protoerrorcode() == 200u);
      peers.push_back(std::make_unique<RtpPeer>());
      EXPECT_TRUE(peers.back()->ok());
    }
    sender_ = std::thread([this] { sendLoop(); });
  }
  ~ConnectorRoomsTest() override {
    stop_ = true;
    sender_.join();
  }

  static std::string accountOf(int member) { return std::to_string(1001 + member); }

  template <typename Answer = CreateMultimediaMeetingRespInner>
  uint32_t ask(int member, uint32_t type, const google::protobuf::MessageLite& request,
               Answer* body = nullptr) {
    WireClient& from = *clients[static_cast<size_t>(member)];
    auto answer = from.answer(from.request(type, request));
    EXPECT_TRUE(answer);
    if (!answer) return 0;
    if (body) {
      EXPECT_TRUE(WireClient::parseBody(*answer, body));
    }
    return answer->protoerrorcode();
  }

  std::string createRoom(int creator, const std::string& password) {
    CreateMultimediaMeetingInner create;
    create.set_meetingtype(1);
    create.set_roomname("room");
    create.set_pwd(password);
    CreateMultimediaMeetingRespInner made;
    EXPECT_EQ(ask(creator, kMsgTypeCreateMultimediaMeeting, create, &made), 200u);
    return made.meetingid();
  }

  // An offer naming the member's RTP peer.
  SessionDesProtocolInner offer(int member) {
    SessionDesProtocolInner sdp;
    sdp.mutable_ownercre()->set_sessionid(1);
    sdp.mutable_ownercre()->set_sessionver(1);
    sdp.mutable_ownercre()->set_connaddr("127.0.0.1");
    MediaDesNameAddrInner* audio = sdp.mutable_audiomediadesnameaddr();
    audio->set_mediatype("audio");
    audio->set_mediaport(std::to_string(peers[static_cast<size_t>(member)]->port(RtpPeer::kRtp)));
    audio->set_mediaprotocol("RTP/AVP");
    audio->add_mediaformat()->set_formatcontent("0");
    return sdp;
  }

  // The next call event of `callid` pushed to the member, but ringing and ACKs.
  std::optional<CallEventDataInner> callEvent(int member, const std::string& callid) {
    std::optional<CallEventDataInner> found;
    auto push = clients[static_cast<size_t>(member)]->take(
        [&](const MsgLiteInner& envelope) {
          CallEventDataInner event;
          return envelope.prototype() == kMsgTypeCallEventData &&
                 WireClient::parseBody(envelope, &event) && event.callid() == callid &&
                 event.callevent() != 2 && event.callevent() != 6;  // ringing, ACK
        },
        kRoomsWait);
    if (push) {
      found.emplace();
      WireClient::parseBody(*push, &*found);
    }
    return found;
  }

  void sendCallEvent(int member, const CallEventDataInner& event) {
    WireClient& from = *clients[static_cast<size_t>(member)];
    auto answer = from.answer(from.request(kMsgTypeCallEventData, event));
    EXPECT_TRUE(answer && answer->protoerrorcode() == 200u);
  }

  // Calls the room with the password as the client encodes it; the room's answer or refusal.
  // An answer starts the member's media towards the port it names.
  std::optional<CallEventDataInner> join(int member, const std::string& room,
                                         const std::string& password = "") {
    CallEventDataInner invite;
    invite.set_callevent(kRoomsInvite);
    invite.set_callid("join-" + accountOf(member) + "-" + std::to_string(++joins_));
    invite.set_caller(accountOf(member));
    invite.set_called(room);
    invite.set_userdata("tel=;nickname=;confpwd=" + password);
    *invite.mutable_sdp() = offer(member);
    sendCallEvent(member, invite);
    std::optional<CallEventDataInner> outcome = callEvent(member, invite.callid());
    if (outcome && outcome->callevent() == kRoomsAnswer) {
      callOf_[member] = invite.callid();
      startMedia(member, static_cast<uint16_t>(
                             std::stoi(outcome->sdp().audiomediadesnameaddr().mediaport())));
    }
    return outcome;
  }

  void leave(int member) {
    CallEventDataInner bye;
    bye.set_callevent(kRoomsBye);
    bye.set_callid(callOf_[member]);
    sendCallEvent(member, bye);
    auto ended = callEvent(member, callOf_[member]);
    EXPECT_TRUE(ended && ended->callevent() == kRoomsAnswer);
    stopMedia(member);
  }

  // The next meeting notice of `var` pushed to the member (others stay for later).
  std::optional<SipMessageCmdDataInner> notice(int member, uint32_t var) {
    std::optional<SipMessageCmdDataInner> found;
    auto push = clients[static_cast<size_t>(member)]->take(
        [&](const MsgLiteInner& envelope) {
          SipMessageCmdDataInner notice;
          return envelope.prototype() == kMsgTypeSipMessageCmdData &&
                 WireClient::parseBody(envelope, &notice) && notice.var() == var;
        },
        kRoomsWait);
    if (push) {
      found.emplace();
      WireClient::parseBody(*push, &*found);
    }
    return found;
  }

  void startMedia(int member, uint16_t roomPort) {
    std::lock_guard<std::mutex> hold(lock_);
    roomPorts_[member] = roomPort;
  }
  void stopMedia(int member) {
    std::lock_guard<std::mutex> hold(lock_);
    roomPorts_.erase(member);
  }
  void setMuted(int member, bool muted) {
    std::lock_guard<std::mutex> hold(lock_);
    muted_[member] = muted;
  }

  // Waits until the last packets the room sent the member name exactly `speakers` as CSRCs.
  bool hears(int member, const std::set<int>& speakers) {
    std::set<uint32_t> expected;
    for (int speaker : speakers) expected.insert(roomsSsrcOf(speaker));
    RtpPeer& peer = *peers[static_cast<size_t>(member)];
    const size_t from = peer.Received().size();
    constexpr size_t kSettled = 5;
    return peer.WaitFor(
        [&](const std::vector<testbed::PeerDatagram>& received) {
          if (received.size() < from + kSettled) return false;
          for (size_t i = received.size() - kSettled; i < received.size(); ++i) {
            if (roomsCsrcsOf(received[i].bytes) != expected) return false;
          }
          return true;
        },
        kRoomsWait);
  }

  // Whether the room stopped sending to the member: nothing arrives for half a second.
  bool hearsNothingMore(int member) {
    RtpPeer& peer = *peers[static_cast<size_t>(member)];
    for (int attempt = 0; attempt < 20; ++attempt) {
      const size_t before = peer.Received().size();
      if (!peer.WaitForCount(before + 1, std::chrono::milliseconds(500))) return true;
    }
    return false;
  }

  ConnectorServer server;
  std::vector<std::unique_ptr<WireClient>> clients;
  std::vector<std::unique_ptr<RtpPeer>> peers;
  std::map<int, std::string> callOf_;

 private:
  void sendLoop() {
    std::vector<uint8_t> loud(160);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 8) % 2 == 0 ? 0xA0 : 0x20;
    const std::vector<uint8_t> silence(160, 0xFF);
    uint16_t sequence = 0;
    auto due = std::chrono::steady_clock::now();
    while (!stop_) {
      std::map<int, uint16_t> ports;
      std::map<int, bool> muted;
      {
        std::lock_guard<std::mutex> hold(lock_);
        ports = roomPorts_;
        muted = muted_;
      }
      ++sequence;
      for (const auto& [member, port] : ports) {
        testbed::RtpFields fields;
        fields.payloadType = 0;
        fields.sequenceNumber = sequence;
        fields.timestamp = 160u * sequence;
        fields.ssrc = roomsSsrcOf(member);
        fields.payload = muted[member] ? silence : loud;
        peers[static_cast<size_t>(member)]->SendRtp(port, fields);
      }
      due += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(due);
    }
  }

  std::mutex lock_;
  std::map<int, uint16_t> roomPorts_;  // guarded by lock_
  std::map<int, bool> muted_;          // guarded by lock_
  int joins_ = 0;
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

TEST_F(ConnectorRoomsTest, MembersHearTheOthersNeverThemselvesUntilTheyFallSilentOrLeave) {
  const std::string room = createRoom(0, "cHcAAAAAAAA=");
  auto first = join(0, room, "cHcAAAAAAAA=");
  ASSERT_TRUE(first && first->callevent() == kRoomsAnswer);

  // The password is compared as the client encodes it; a refused join holds no place.
  for (const char* wrong : {"", "cHcAAAAAAAB=", "cHcAAAAAAAA"}) {
    auto refused = join(1, room, wrong);
    ASSERT_TRUE(refused) << wrong;
    EXPECT_EQ(refused->callevent(), kRoomsRefuse) << wrong;
    EXPECT_EQ(refused->cause(), "708") << wrong;
  }
  EXPECT_EQ(server.roomMembers(room).size(), 1u);
  auto second = join(1, room, "cHcAAAAAAAA=");
  auto third = join(2, room, "cHcAAAAAAAA=");
  ASSERT_TRUE(second && second->callevent() == kRoomsAnswer);
  ASSERT_TRUE(third && third->callevent() == kRoomsAnswer);
  // Each member's call has a port pair of its own, from the kernel.
  const std::set<std::string> ports = {first->sdp().audiomediadesnameaddr().mediaport(),
                                       second->sdp().audiomediadesnameaddr().mediaport(),
                                       third->sdp().audiomediadesnameaddr().mediaport()};
  EXPECT_EQ(ports.size(), 3u);
  EXPECT_EQ(server.roomMediaPort(room, "1002"),
            std::stoi(second->sdp().audiomediadesnameaddr().mediaport()));

  EXPECT_TRUE(hears(0, {1, 2}));
  EXPECT_TRUE(hears(1, {0, 2}));
  EXPECT_TRUE(hears(2, {0, 1}));

  setMuted(0, true);
  EXPECT_TRUE(hears(1, {2}));
  EXPECT_TRUE(hears(2, {1}));
  setMuted(0, false);
  EXPECT_TRUE(hears(1, {0, 2}));

  leave(2);
  auto left = notice(0, 302);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->who(), "1003");
  EXPECT_EQ(left->chatroomid(), room);
  EXPECT_TRUE(notice(1, 302));
  EXPECT_EQ(server.roomMembers(room), (std::vector<std::string>{"1001", "1002"}));
  EXPECT_TRUE(hears(0, {1}));
  EXPECT_TRUE(hearsNothingMore(2));

  // Back again: its place is fresh, and the others hear it.
  auto again = join(2, room, "cHcAAAAAAAA=");
  ASSERT_TRUE(again && again->callevent() == kRoomsAnswer);
  EXPECT_TRUE(hears(0, {1, 2}));
  EXPECT_TRUE(hears(2, {0, 1}));
}

TEST_F(ConnectorRoomsTest, RemovalAndDismissalEndTheRoomCallsWithTheRoomsBye) {
  const std::string room = createRoom(0, "");
  for (int member = 0; member < kRoomsMembers; ++member) {
    auto joined = join(member, room);
    ASSERT_TRUE(joined && joined->callevent() == kRoomsAnswer) << member;
  }
  EXPECT_TRUE(hears(0, {1, 2}));

  DeleteMultimediaMeetingMemberInner removal;
  removal.set_meetingtype(1);
  removal.set_meeting(room);
  removal.set_member("1002");
  ASSERT_EQ(ask(0, kMsgTypeDeleteMultimediaMeetingMember, removal), 200u);
  auto bye = callEvent(1, callOf_[1]);
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->callevent(), kRoomsBye);
  EXPECT_TRUE(notice(0, 304));  // the creator too
  EXPECT_TRUE(notice(1, 304));
  EXPECT_TRUE(notice(2, 304));
  // The removed member's answer closes its call; the room stops sending to it and hearing it.
  CallEventDataInner closing;
  closing.set_callevent(kRoomsAnswer);
  closing.set_callid(callOf_[1]);
  sendCallEvent(1, closing);
  EXPECT_TRUE(hears(0, {2}));
  EXPECT_TRUE(hearsNothingMore(1));
  stopMedia(1);

  DismissMultimediaMeetingInner dismissal;
  dismissal.set_meetingtype(1);
  dismissal.set_meetingid(room);
  ASSERT_EQ(ask(0, kMsgTypeDismissMultimediaMeeting, dismissal), 200u);
  EXPECT_TRUE(notice(2, 303));
  EXPECT_TRUE(notice(0, 303));  // the creator too: its screen leaves on it
  for (int member : {0, 2}) {
    auto ended = callEvent(member, callOf_[member]);
    ASSERT_TRUE(ended) << member;
    EXPECT_EQ(ended->callevent(), kRoomsBye) << member;
    EXPECT_TRUE(hearsNothingMore(member)) << member;
  }
  // A member's own BYE crossing the room's is answered.
  CallEventDataInner crossing;
  crossing.set_callevent(kRoomsBye);
  crossing.set_callid(callOf_[2]);
  sendCallEvent(2, crossing);
  auto crossed = callEvent(2, callOf_[2]);
  ASSERT_TRUE(crossed);
  EXPECT_EQ(crossed->callevent(), kRoomsAnswer);

  auto late = join(1, room);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->callevent(), kRoomsRefuse);
  EXPECT_EQ(late->cause(), "707");
}

TEST_F(ConnectorRoomsTest, AnInvitationIsRefusedToTheInvitersNoticeOrAnsweredIntoTheRoom) {
  const std::string room = createRoom(0, "secret");
  auto joined = join(0, room, "secret");
  ASSERT_TRUE(joined && joined->callevent() == kRoomsAnswer);

  InviteJoinChatRoomInner invitation;
  invitation.set_meetingtype(1);
  invitation.set_roomid(room);
  invitation.add_members()->set_member("1002");
  invitation.add_members()->set_member("1003");
  ASSERT_EQ(ask(0, kMsgTypeInviteJoinChatRoom, invitation), 200u);
  std::string invites[kRoomsMembers];
  for (int member : {1, 2}) {
    auto push = clients[static_cast<size_t>(member)]->pushOf(kMsgTypeCallEventData, kRoomsWait);
    ASSERT_TRUE(push) << member;
    CallEventDataInner invite;
    ASSERT_TRUE(WireClient::parseBody(*push, &invite));
    EXPECT_EQ(invite.callevent(), kRoomsInvite);
    EXPECT_EQ(invite.caller(), "1001");
    EXPECT_EQ(invite.userdata(), "confid=" + room + ";conftype=1;dpname=room;");
    ASSERT_TRUE(invite.sdp().has_audiomediadesnameaddr());
    invites[member] = invite.callid();
    if (member == 1) {
      CallEventDataInner refusal;
      refusal.set_callevent(kRoomsRefuse);
      refusal.set_callid(invite.callid());
      refusal.set_cause("603");
      sendCallEvent(member, refusal);
    } else {
      CallEventDataInner answer;
      answer.set_callevent(kRoomsAnswer);
      answer.set_callid(invite.callid());
      *answer.mutable_sdp() = offer(member);
      sendCallEvent(member, answer);
      callOf_[member] = invite.callid();
      startMedia(member, static_cast<uint16_t>(
                             std::stoi(invite.sdp().audiomediadesnameaddr().mediaport())));
    }
  }
  auto refused = notice(0, 306);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->who(), "1002");
  EXPECT_EQ(refused->chatroomid(), room);
  auto entered = notice(0, 301);
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->who(), "1003");
  EXPECT_EQ(server.roomMembers(room), (std::vector<std::string>{"1001", "1003"}));
  EXPECT_TRUE(hears(2, {0}));
  EXPECT_TRUE(hears(0, {2}));

  // Removing the invitee ends its call as one in the room.
  DeleteMultimediaMeetingMemberInner removal;
  removal.set_meetingtype(1);
  removal.set_meeting(room);
  removal.set_member("1003");
  ASSERT_EQ(ask(0, kMsgTypeDeleteMultimediaMeetingMember, removal), 200u);
  auto bye = callEvent(2, invites[2]);
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->callevent(), kRoomsBye);
}

TEST_F(ConnectorRoomsTest, InAnIntercomOnlyTheHolderIsHeardAndTheLastExitEndsIt) {
  CreateInterphoneInner create;
  create.add_members("1002");
  create.add_members("1003");
  CreateInterphoneRespInner made;
  ASSERT_EQ(ask(0, kMsgTypeCreateInterphone, create, &made), 200u);
  const std::string intercom = made.interphoneid();
  for (int member = 0; member < kRoomsMembers; ++member) {
    auto joined = join(member, intercom);
    ASSERT_TRUE(joined && joined->callevent() == kRoomsAnswer) << member;
  }
  EXPECT_TRUE(notice(0, 202));
  // Nobody holds the microphone: everybody speaks, nobody is heard.
  for (int member = 0; member < kRoomsMembers; ++member) EXPECT_TRUE(hears(member, {})) << member;

  ControlInterphoneMicInner take;
  take.set_interphoneid(intercom);
  take.set_iscontrol(1);
  ASSERT_EQ(ask(1, kMsgTypeControlInterphoneMic, take), 200u);
  EXPECT_TRUE(hears(0, {1}));
  EXPECT_TRUE(hears(2, {1}));
  EXPECT_TRUE(hears(1, {}));

  // The holder leaves: the microphone is free first, then the member is gone.
  leave(1);
  for (int member : {0, 2}) {
    auto clients0 = clients[static_cast<size_t>(member)].get();
    auto first = clients0->take(
        [](const MsgLiteInner& envelope) {
          SipMessageCmdDataInner notice;
          return envelope.prototype() == kMsgTypeSipMessageCmdData &&
                 WireClient::parseBody(envelope, &notice) &&
                 (notice.var() == 206 || notice.var() == 203);
        },
        kRoomsWait);
    ASSERT_TRUE(first) << member;
    SipMessageCmdDataInner released;
    ASSERT_TRUE(WireClient::parseBody(*first, &released));
    EXPECT_EQ(released.var(), 206u) << member;
    EXPECT_EQ(released.who(), "1002") << member;
    auto gone = notice(member, 203);
    ASSERT_TRUE(gone) << member;
    EXPECT_EQ(gone->who(), "1002");
  }
  EXPECT_TRUE(hears(0, {}));
  ASSERT_EQ(ask(2, kMsgTypeControlInterphoneMic, take), 200u);
  EXPECT_TRUE(hears(0, {2}));

  leave(0);
  EXPECT_TRUE(hears(2, {}));
  leave(2);
  // The intercom is over: every member hears it, whoever left it last.
  for (int member = 0; member < kRoomsMembers; ++member) {
    auto over = notice(member, 204);
    ASSERT_TRUE(over) << member;
    EXPECT_EQ(over->interphoneid(), intercom);
  }
  auto late = join(1, intercom);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->callevent(), kRoomsRefuse);
  EXPECT_EQ(late->cause(), "707");
}

// With an account prefix, removals and intercoms name their members "<prefix>$<account>", as the
// product's server does: the client reads a removal naming its own account as its own.
TEST_F(ConnectorRoomsTest, WithAPrefixMembersAreNamedInTheApplicationsForm) {
  server.setVoipPrefix("123456");
  const std::string room = createRoom(0, "");
  for (int member = 0; member < kRoomsMembers; ++member) {
    auto joined = join(member, room);
    ASSERT_TRUE(joined && joined->callevent() == kRoomsAnswer) << member;
  }
  // The client asks to remove the account as its list taught it, without the prefix.
  DeleteMultimediaMeetingMemberInner removal;
  removal.set_meetingtype(1);
  removal.set_meeting(room);
  removal.set_member("1002");
  ASSERT_EQ(ask(0, kMsgTypeDeleteMultimediaMeetingMember, removal), 200u);
  for (int member = 0; member < kRoomsMembers; ++member) {
    auto removed = notice(member, 304);
    ASSERT_TRUE(removed) << member;
    EXPECT_EQ(removed->who(), "123456$1002") << member;
  }
  EXPECT_EQ(server.roomMembers(room), (std::vector<std::string>{"1001", "1003"}));

  CreateInterphoneInner create;
  create.add_members("1002");
  CreateInterphoneRespInner made;
  ASSERT_EQ(ask(0, kMsgTypeCreateInterphone, create, &made), 200u);
  auto invited = notice(1, 201);
  ASSERT_TRUE(invited);
  EXPECT_EQ(invited->from(), "123456$1001");
  GetInterphoneMembersInner intercomQuery;
  intercomQuery.set_roomid(made.interphoneid());
  GetInterphoneMembersRespInner intercomMembers;
  ASSERT_EQ(ask(1, kMsgTypeGetInterphoneMembers, intercomQuery, &intercomMembers), 200u);
  ASSERT_EQ(intercomMembers.memberinner_size(), 2);
  EXPECT_EQ(intercomMembers.memberinner(0).member(), "123456$1001");
  EXPECT_EQ(intercomMembers.memberinner(1).member(), "123456$1002");
}

}  // namespace

namespace {

// The rooms' media with the connector's capture on.
class ConnectorRoomsCaptureTest : public ConnectorRoomsTest {
 protected:
  ConnectorRoomsCaptureTest() : ConnectorRoomsTest(captureOptions()) {}
  ~ConnectorRoomsCaptureTest() override { std::remove(capturePath().c_str()); }

  static std::string capturePath() {
    return ::testing::TempDir() + "rooms-" + std::to_string(::getpid()) + ".pcap";
  }
  static ConnectorServer::Options captureOptions() {
    ConnectorServer::Options options;
    options.relayMedia = true;
    options.mediaCapture = capturePath();
    return options;
  }
};

TEST_F(ConnectorRoomsCaptureTest, TheRoomsDatagramsJoinTheCaptureWithTheMixedAsCsrcs) {
  const std::string room = createRoom(0, "");
  for (int member = 0; member < 2; ++member) {
    auto joined = join(member, room);
    ASSERT_TRUE(joined && joined->callevent() == kRoomsAnswer) << member;
  }
  ASSERT_TRUE(hears(1, {0}));
  if (!testbed::ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  const std::string roomPort = std::to_string(server.roomMediaPort(room, "1002"));
  const std::string memberPort = std::to_string(peers[1]->port(RtpPeer::kRtp));
  const auto fields = testbed::CommandOutput(
      "tshark -r " + capturePath() +
      " -o rtp.heuristic_rtp:TRUE -Y rtp -T fields -E separator=, -e udp.srcport -e udp.dstport"
      " -e rtp.ssrc -e rtp.csrc.item 2>/dev/null");
  ASSERT_TRUE(fields);
  // What the member sent the room, and the mix the room sent it, naming the other member.
  EXPECT_NE(fields->find(memberPort + "," + roomPort + ",0x00005001"), std::string::npos);
  const std::string mixed = roomPort + "," + memberPort + ",";
  size_t at = fields->find(mixed);
  bool named = false;
  for (; at != std::string::npos && !named; at = fields->find(mixed, at + 1)) {
    const std::string line = fields->substr(at, fields->find('\n', at) - at);
    named = line.find("0x00005000") != std::string::npos;
  }
  EXPECT_TRUE(named) << fields->substr(0, 2000);
}

}  // namespace
