#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/interface/CodecInst.h"

class ECcallsession;
class SdpSession;

// The offer and answer of calls and of the media switch during a call, and the reading of a peer's
// description into the call session. Run on the call thread only.
//
// Codec identities (the engine's number of a codec, its default payload type): PCMU 0, PCMA 8,
// G729 18, iLBC 97, AMR 105, SILK 8 kHz 111, SILK 16 kHz 113, telephone-event 106; h263 34,
// H264 96, h263-1998 103, VP8 120. A session keeps the negotiated identity beside the payload type
// the call's media go under.

// The telephone-event payload type offered when the peer named none.
inline constexpr int kSdpTelephoneEventPayloadType = 106;

// Media mask of the builders.
inline constexpr unsigned kSdpMaskAudio = 0x01;
inline constexpr unsigned kSdpMaskVideo = 0x10;

// What the builders need of this side: the local address, the own account and the audio codecs
// the voice engine lists (only those are offered or answered).
struct SdpLocalSide {
  std::string localIp;
  std::string ownAccount;
  std::vector<tessaromedia::CodecInst> audioCodecs;

  // The first listed codec with that payload type; null when none is.
  const tessaromedia::CodecInst* findAudioCodec(int payloadType) const;
};

// The offer of a new call: audio formats 0 8 111 113 105 97 18 (those enabled and listed) and
// telephone-event; video H264 (with fmtp) then VP8; "rtcp-fb" NACK attributes by the switches.
void BuildSdpOffer(const SdpLocalSide& local, SdpSession& sdp, unsigned mask,
                   const ECcallsession& session);

// Reads a peer's description: addresses, ports, hold, and on the calling side the codecs of the
// answer (an answer whose video line has port 0, is inactive or is missing turns a video call into
// voice), on the called side the offered codecs. The calling side takes the answer's first audio
// codec that is one it offered, by encoding name (any case) and clock rate, under the answer's
// payload type, and the answer's telephone events under theirs; an answer with no such codec
// leaves the call none (it is then hung up), one without telephone events leaves none. An rtpmap
// entry is read only where its own m= line lists its number and RTP can carry it (0 to 127); any
// other names no format, on either side. A line's rtpmap and "rtcp-fb" entries speak of its own
// formats only: an audio codec or telephone events named on the video line, or a video codec on
// the audio line, is none, and each line may use a number the other uses for another format. A
// video codec is read by its encoding name in any case, and only at its 90 kHz clock rate. False only without a session.
bool DecodeSdpToSession(const SdpLocalSide& local, const SdpSession& sdp, ECcallsession* session);

// Why the called side cannot answer a decoded offer.
enum class SdpOfferFault {
  kNone,
  kNoCommonAudioCodec,   // no audio line, or none of its codecs is one the answer can pick
  kNoAudioDestination,   // the audio port is not a port, or the address is none to send to
};

// The called side's check of an offer decoded into `session`, before the call rings: the answer
// needs an audio codec it would pick and a usable audio destination (the held address "0.0.0.0"
// with a port counts). Video the answer could not carry, or whose destination this side cannot
// send to, is dropped from the session, so that the call rings as voice and the answer declines
// the video.
SdpOfferFault CheckSdpOffer(const SdpLocalSide& local, ECcallsession& session);

// Where this side may send media on a peer's word: a unicast IPv4 address and a port. An
// unspecified, multicast or broadcast address would let a peer aim the stream at others; an IPv6
// one (IPv4-mapped included) is refused, since the media sockets send over IPv4 only.
bool IsUsableMediaDestination(const std::string& ip, uint16_t port);

// Whether the peer's description decoded into `session` gave an audio (video) destination this
// side can send to, or held the call (the address "0.0.0.0" with a port).
bool HasAudioDestination(const ECcallsession& session);
bool HasVideoDestination(const ECcallsession& session);

// The called side's answer: one audio codec by local preference (SILK 16 kHz, SILK 8 kHz, G729,
// PCMU, PCMA, iLBC, AMR) among the offered and listed ones, an offered codec matching a listed
// one by encoding name and clock rate whatever its payload type, one video codec (VP8, H264, h263,
// h263-1998); declined video keeps a port-0 line. Each codec is answered under the payload type
// the offer gave it (h263 as 34), which the session keeps beside the engine's codec: the call
// sends and receives on that type. Telephone events are answered when offered at 8 kHz under a
// number that is not the audio codec's, else not at all. False when nothing could be answered.
bool BuilderSdpResponse(const SdpLocalSide& local, SdpSession& sdp, unsigned mask,
                        ECcallsession& session);

// Media type of the switch: 0 audio only, 1 audio and video (any value but 0 counts as 1). Offer
// and answer alike list the codecs the call agreed, named as the engine names them, under the
// numbers it agreed, and the telephone events it agreed (none when it agreed none).
void BuildTalkingSwitchCallMediaSdpOffer(const SdpLocalSide& local, SdpSession& sdp, int mediaType,
                                         const ECcallsession& session);
bool BuilderTalkingSwitchCallMediaSdpResponse(const SdpLocalSide& local, SdpSession& sdp,
                                              int mediaType, const ECcallsession& session);
// The media type a received switch description asks for (or grants): 0 when its first video line
// with attributes has port 0, when a video line is inactive, or when there is none; else 1.
int ReadSwitchCallMediaType(const SdpSession& sdp);
