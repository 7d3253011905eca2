#include "testing/connector/RoomCalls.h"

namespace testbed {
namespace {

constexpr uint32_t kEventRinging = 2;
constexpr uint32_t kEventAnswer = 4;  // also the 200 that ends a BYE or cancel
constexpr uint32_t kEventAck = 6;
constexpr uint32_t kEventBye = 7;
constexpr uint32_t kEventCancel = 8;
constexpr uint32_t kEventRefuse = 10;
constexpr uint32_t kVideoCall = 1;
constexpr const char* kRoomAddress = "127.0.0.1";

// The room's media: PCMU audio and, for video, VP8 two ports up.
SessionDesProtocolInner roomSdp(bool video) {
  SessionDesProtocolInner sdp;
  sdp.mutable_ownercre()->set_sessionid(1);
  sdp.mutable_ownercre()->set_sessionver(0);
  sdp.mutable_ownercre()->set_connaddr(kRoomAddress);
  ConnInfoInner* connection = sdp.mutable_conninfo();
  connection->set_connnettype("IN");
  connection->set_connaddrtype("IP4");
  connection->set_connaddr(kRoomAddress);
  const auto media = [&sdp](MediaDesNameAddrInner* line,
                            google::protobuf::RepeatedPtrField<MediaAttrInner>* attributes,
                            const char* type, int port, int payloadType, const char* name,
                            uint32_t rate) {
    line->set_mediatype(type);
    line->set_mediaport(std::to_string(port));
    line->set_mediaprotocol("RTP/AVP");
    line->add_mediaformat()->set_formatcontent(std::to_string(payloadType));
    MediaAttrInner* rtpmap = attributes->Add();
    rtpmap->set_mediaattrfielname("rtpmap");
    rtpmap->set_mdeiaformat(payloadType);
    rtpmap->set_mimetype(name);
    rtpmap->set_samplerate(rate);
    attributes->Add()->set_mediaattrfielname("sendrecv");
  };
  media(sdp.mutable_audiomediadesnameaddr(), sdp.mutable_audiomediaattribute(), "audio",
        RoomCalls::kRoomMediaPort, 0, "PCMU", 8000);
  if (video) {
    media(sdp.mutable_videomediadesnameaddr(), sdp.mutable_videomediaattribute(), "video",
          RoomCalls::kRoomMediaPort + 2, 120, "VP8", 90000);
  }
  return sdp;
}

CallEventDataInner event(uint32_t code, const std::string& callid, const std::string& caller,
                         const std::string& called) {
  CallEventDataInner made;
  made.set_callevent(code);
  made.set_callid(callid);
  made.set_caller(caller);
  made.set_called(called);
  return made;
}

}  // namespace

RoomCalls::Outcome RoomCalls::handle(const std::string& sender, const CallEventDataInner& event) {
  Outcome outcome;
  auto found = calls_.find(event.callid());
  if (found == calls_.end()) {
    if (event.callevent() != kEventInvite) return outcome;
    calls_[event.callid()] = Call{sender, event.called(), /*joined=*/true};
    const std::string& room = event.called();
    outcome.toSender.push_back(testbed::event(kEventRinging, event.callid(), sender, room));
    CallEventDataInner answer = testbed::event(kEventAnswer, event.callid(), sender, room);
    *answer.mutable_sdp() = roomSdp(event.sdp().has_videomediadesnameaddr());
    outcome.toSender.push_back(std::move(answer));
    outcome.joined = room;
    return outcome;
  }
  Call& call = found->second;
  if (sender != call.account) return outcome;
  const auto reply = [&](uint32_t code) {
    outcome.toSender.push_back(testbed::event(code, event.callid(), call.roomId, sender));
  };
  switch (event.callevent()) {
    case kEventAnswer:
      if (call.joined) break;
      call.joined = true;
      outcome.joined = call.roomId;
      reply(kEventAck);
      break;
    case kEventRefuse:
      reply(kEventAck);
      calls_.erase(found);
      break;
    case kEventBye:
    case kEventCancel:
      reply(kEventAnswer);
      if (call.joined) outcome.left = call.roomId;
      calls_.erase(found);
      break;
    default:
      break;  // ACK, trying, ringing: nothing to say
  }
  return outcome;
}

CallEventDataInner RoomCalls::invite(const std::string& inviter, const std::string& invitee,
                                     const std::string& roomId, uint32_t roomType,
                                     const std::string& roomName) {
  const std::string callid = "room-" + roomId + "-" + std::to_string(nextCall_++);
  calls_[callid] = Call{invitee, roomId, /*joined=*/false};
  constexpr uint32_t kVideoRoom = 2;
  const bool video = roomType == kVideoRoom;
  CallEventDataInner made = event(kEventInvite, callid, inviter, invitee);
  made.set_isvoipcall(video ? kVideoCall : 0);
  made.set_calltype(video ? kVideoCall : 0);
  made.set_userdata("confid=" + roomId + ";conftype=" + std::to_string(roomType) +
                    ";dpname=" + roomName + ";");
  *made.mutable_sdp() = roomSdp(video);
  return made;
}

}  // namespace testbed
