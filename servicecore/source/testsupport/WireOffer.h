#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"

namespace wireoffer {

// Call event codes on the wire.
inline constexpr uint32_t kInvite = 1;
inline constexpr uint32_t kRinging = 2;
inline constexpr uint32_t kAnswer = 4;
inline constexpr uint32_t kAck = 6;
inline constexpr uint32_t kBye = 7;
inline constexpr uint32_t kRefuse = 10;

struct Codec {
  int payloadType;
  const char* name;
  uint32_t rate;
};

// Sets the audio (else the video) line of `sdp`: at `port` (the text as sent), listing
// `formats` on its m= line, with the rtpmap entries `rtpmaps` (a line a peer may forge: entries
// whose number the line does not list, numbers RTP cannot carry), sendrecv.
inline void SetMediaLine(SessionDesProtocolInner& sdp, bool video, const std::string& port,
                         const std::vector<std::string>& formats,
                         const std::vector<Codec>& rtpmaps) {
  MediaDesNameAddrInner* line =
      video ? sdp.mutable_videomediadesnameaddr() : sdp.mutable_audiomediadesnameaddr();
  auto* attributes = video ? sdp.mutable_videomediaattribute() : sdp.mutable_audiomediaattribute();
  line->set_mediatype(video ? "video" : "audio");
  line->set_mediaport(port);
  line->set_mediaprotocol("RTP/AVP");
  for (const std::string& format : formats) line->add_mediaformat()->set_formatcontent(format);
  for (const Codec& codec : rtpmaps) {
    MediaAttrInner* rtpmap = attributes->Add();
    rtpmap->set_mediaattrfielname("rtpmap");
    rtpmap->set_mdeiaformat(codec.payloadType);
    rtpmap->set_mimetype(codec.name);
    rtpmap->set_samplerate(codec.rate);
  }
  attributes->Add()->set_mediaattrfielname("sendrecv");
}

// The same, listing `codecs` as formats with their rtpmap entries.
inline void SetMediaLine(SessionDesProtocolInner& sdp, bool video, const std::string& port,
                         const std::vector<Codec>& codecs) {
  std::vector<std::string> formats;
  for (const Codec& codec : codecs) formats.push_back(std::to_string(codec.payloadType));
  SetMediaLine(sdp, video, port, formats, codecs);
}

// A description as a bare client writes it: `address` for the session and one audio line.
inline SessionDesProtocolInner AudioOffer(const std::string& address, const std::string& port,
                                          const std::vector<Codec>& codecs) {
  SessionDesProtocolInner sdp;
  sdp.mutable_ownercre()->set_sessionid(1);
  sdp.mutable_ownercre()->set_sessionver(0);
  sdp.mutable_ownercre()->set_connaddr(address);
  ConnInfoInner* connection = sdp.mutable_conninfo();
  connection->set_connnettype("IN");
  connection->set_connaddrtype("IP4");
  connection->set_connaddr(address);
  SetMediaLine(sdp, /*video=*/false, port, codecs);
  return sdp;
}

// The event `callevent` of `callid`, without a description, from `caller` to `called`.
inline CallEventDataInner Event(uint32_t callevent, const std::string& callid,
                                const std::string& caller, const std::string& called) {
  CallEventDataInner event;
  event.set_callevent(callevent);
  event.set_callid(callid);
  event.set_caller(caller);
  event.set_called(called);
  return event;
}

// An invite of `callid` from `caller` to `called` carrying `sdp`.
inline CallEventDataInner Invite(const std::string& callid, const std::string& caller,
                                 const std::string& called, const SessionDesProtocolInner& sdp) {
  CallEventDataInner invite = Event(kInvite, callid, caller, called);
  invite.set_calltype(0);
  *invite.mutable_sdp() = sdp;
  return invite;
}

// The acknowledgement of `callid`'s answer, from `caller` to `called`.
inline CallEventDataInner Ack(const std::string& callid, const std::string& caller,
                              const std::string& called) {
  return Event(kAck, callid, caller, called);
}

}  // namespace wireoffer
