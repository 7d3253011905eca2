#include "servicecore/source/call/CallSdp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <list>

#include "servicecore/source/CoreLog.h"
#include "servicecore/source/call/ECcallsession.h"
#include "servicecore/source/call/sdp/SdpSession.h"

namespace {

constexpr const char* kSessionName = "VAVAZAVA";
constexpr const char* kHeldAddress = "0.0.0.0";
constexpr int kPtPcmu = 0;
constexpr int kPtPcma = 8;
constexpr int kPtG729 = 18;
constexpr int kPtH263 = 34;
constexpr int kPtH264 = 96;
constexpr int kPtIlbc = 97;
constexpr int kPtH2631998 = 103;
constexpr int kPtAmr = 105;
constexpr int kPtTelephoneEvent = kSdpTelephoneEventPayloadType;
constexpr int kPtSilk8 = 111;
constexpr int kPtSilk16 = 113;
constexpr int kPtVp8 = 120;
constexpr int kVideoClockRate = 90000;
constexpr int kTelephoneEventClockRate = 8000;
constexpr int kH263Bandwidth = 512;
constexpr const char* kH264Fmtp = " profile-level-id=428014";
constexpr const char* kH263Fmtp = "34 QCIF=1 MaxBR=10485";
constexpr const char* kTelephoneEvent = "telephone-event";
constexpr int kMaxRtpPayloadType = 127;  // the RTP header's payload type field has 7 bits
constexpr uint8_t kMulticastFirstOctetLow = 224;
constexpr uint8_t kMulticastFirstOctetHigh = 239;

std::string nackValue(int payloadType) { return std::to_string(payloadType) + " nack"; }

void addNack(MediaAttributes& attributes, int payloadType) {
  attributes.addValueAttribute(new ValueAttribute("rtcp-fb", nackValue(payloadType)));
}

void addRtpMap(SdpMedia& media, MediaAttributes& attributes, int payloadType,
               const std::string& name, int clockRate) {
  media.addFormat(payloadType);
  SdpRtpMapAttribute entry;
  entry.setPayloadType(payloadType);
  entry.setEncodingName(name);
  entry.setClockRate(clockRate);
  attributes.addmap(entry);
}

SdpMedia newMedia(int type, int port) {
  SdpMedia media;
  media.setMediaType(type == kSdpMediaVideo ? "video" : "audio");
  media.setPort(port);
  media.setTransportProtocol(kSdpTransportRtpAvp);
  media.clearFormatList();
  return media;
}

void finishMedia(SdpSession& sdp, SdpMedia& media, MediaAttributes* attributes) {
  if (attributes) media.setMediaAttributes(*attributes);
  sdp.addMedia(media);
}

// The session-level lines shared by every builder.
void fillSessionLevel(const SdpLocalSide& local, SdpSession& sdp, bool held) {
  if (!local.ownAccount.empty()) sdp.setUserName(local.ownAccount);
  sdp.setVersion(0);
  sdp.setAddress(local.localIp);
  sdp.setSessionName(kSessionName);
  SdpConnection connection;
  connection.setAddressType(kSdpAddressTypeIp4);
  connection.setUnicast(held ? kHeldAddress : local.localIp);
  sdp.setConnection(connection);
}

// The payload type of the peer's offered audio format (telephone events among them) `name`, or
// `fallback` when it offered none.
int peerPayloadTypeOr(const ECcallsession& session, const char* name, int fallback) {
  const Codec& codec = session.FindCodecByName(name);
  return codec.mRate != 0 ? codec.payloadType : fallback;
}

// The same among the peer's offered video codecs.
int peerVideoPayloadTypeOr(const ECcallsession& session, const char* name, int fallback) {
  const Codec& codec = session.FindVideoCodecByName(name);
  return codec.mRate != 0 ? codec.payloadType : fallback;
}

// The payload type the call agreed, or `fallback` while it agreed none.
int agreedOr(int agreed, int fallback) {
  return agreed != ECcallsession::kUnset ? agreed : fallback;
}

void addTelephoneEvent(SdpMedia& media, MediaAttributes& attributes, int payloadType) {
  addRtpMap(media, attributes, payloadType, kTelephoneEvent, kTelephoneEventClockRate);
}

// The telephone events the call agreed, under their number; none when it agreed none. A switch
// lists them thus, as it lists the codecs the call agreed.
void addAgreedTelephoneEvents(SdpMedia& media, MediaAttributes& attributes,
                              const ECcallsession& session, int audioType) {
  const int eventType = session.GetRtp2833PT();
  if (eventType != ECcallsession::kUnset && eventType != audioType) {
    addTelephoneEvent(media, attributes, eventType);
  }
}

// --- Reading a peer's description

bool hasAttributes(const SdpMedia* media) { return media->getMediaAttributes() != nullptr; }

bool GetSdpConnectionAddress(const SdpSession& sdp, std::string* address) {
  if (sdp.getConnection() && !sdp.getConnection()->getUnicast().empty()) {
    *address = sdp.getConnection()->getUnicast();
    return true;
  }
  for (const SdpMedia* media : sdp.getMediaList()) {
    if (media->getMediaType() != kSdpMediaAudio || !media->getConnection()) continue;
    if (media->getConnection()->getUnicast().empty()) continue;
    *address = media->getConnection()->getUnicast();
    return true;
  }
  return false;
}

std::vector<int> formatsOf(const SdpMedia* media) {
  const std::vector<int>* formats = media->getFormatList();
  return formats ? *formats : std::vector<int>();
}

const SdpMedia* firstWithAttributes(const SdpSession& sdp, int type) {
  for (const SdpMedia* media : sdp.getMediaList()) {
    if (media->getMediaType() == type && hasAttributes(media)) return media;
  }
  return nullptr;
}

bool HasPayloadFormat(const std::vector<int>& formats, int payloadType) {
  return std::find(formats.begin(), formats.end(), payloadType) != formats.end();
}

// Whether a peer's rtpmap entry names a format the call may agree to: one of its own m= line's
// formats, under a payload type RTP can carry. Any other entry is read as if it were not there.
bool IsAgreeableRtpMap(const SdpMedia& media, const SdpRtpMapAttribute& entry) {
  const int payloadType = entry.getPayloadType();
  return payloadType >= 0 && payloadType <= kMaxRtpPayloadType &&
         HasPayloadFormat(formatsOf(&media), payloadType);
}

// The lines of `type` (audio or video) whose rtpmap and value attributes count: those with a port
// and attributes. A line's attributes speak of its own formats only.
template <class Visit>
void forEachLiveLine(const SdpSession& sdp, int type, Visit visit) {
  for (const SdpMedia* media : sdp.getMediaList()) {
    if (media->getMediaType() == type && media->getPort() != 0 && hasAttributes(media)) {
      visit(*media);
    }
  }
}

// Whether a video line's agreeable rtpmap entry names a video codec this side may run: every one of
// them has a 90 kHz clock.
bool IsAgreeableVideoRtpMap(const SdpMedia& media, const SdpRtpMapAttribute& entry) {
  return IsAgreeableRtpMap(media, entry) && entry.getClockRate() == kVideoClockRate;
}

// The payload type of the video codec `name` (any case) on the peer's video line; 0 when none.
int FindVideoRtpMapPayloadType(const SdpSession& sdp, const char* name) {
  int found = 0;
  bool done = false;
  forEachLiveLine(sdp, kSdpMediaVideo, [&](const SdpMedia& media) {
    for (const auto& entry : media.getMediaAttributes()->getmap()) {
      if (done || strcasecmp(entry->getEncodingName().c_str(), name) != 0 ||
          !IsAgreeableVideoRtpMap(media, *entry)) {
        continue;
      }
      found = entry->getPayloadType();
      done = true;
    }
  });
  return found;
}

bool HasNackFeedback(const SdpSession& sdp, int type, int payloadType) {
  const std::string wanted = nackValue(payloadType);
  bool found = false;
  forEachLiveLine(sdp, type, [&](const SdpMedia& media) {
    for (const auto& value : media.getMediaAttributes()->getValueAttributes()) {
      if (value && value->getName() == "rtcp-fb" && value->getValue() == wanted) found = true;
    }
  });
  return found;
}

bool HasMediaDirection(const SdpSession& sdp, int type, const std::string& word) {
  for (const SdpMedia* media : sdp.getMediaList()) {
    if (media->getMediaType() != type || !hasAttributes(media)) continue;
    const MediaAttributes& attributes = *media->getMediaAttributes();
    if ((word == "recvonly" && attributes.isRecvOnly()) ||
        (word == "sendonly" && attributes.isSendOnly()) ||
        (word == "sendrecv" && attributes.isSendRecv()) ||
        (word == "inactive" && attributes.isInactive())) {
      return true;
    }
  }
  return false;
}

uint16_t toPort(int port) { return port > 0 && port <= 0xFFFF ? static_cast<uint16_t>(port) : 0; }

void appendVideoCodec(ECcallsession* session, const SdpSession& sdp, const std::string& name,
                      int payloadType, int64_t rate) {
  session->m_VideoCodecList.push_back(
      {name, rate, payloadType, HasNackFeedback(sdp, kSdpMediaVideo, payloadType)});
}

// The codecs of the peer's audio lines that have a port and attributes: every rtpmap entry, then
// the static payload types `formats` lists without one (PCMU, PCMA, G729, SILK 8 and 16 kHz).
std::list<Codec> readAudioCodecs(const SdpSession& sdp, const std::vector<int>& formats) {
  std::list<Codec> codecs;
  const auto append = [&](const std::string& name, int payloadType, int64_t rate) {
    codecs.push_back({name, rate, payloadType, HasNackFeedback(sdp, kSdpMediaAudio, payloadType)});
  };
  for (const SdpMedia* media : sdp.getMediaList()) {
    if (media->getMediaType() != kSdpMediaAudio || media->getPort() == 0 || !hasAttributes(media)) {
      continue;
    }
    for (const auto& entry : media->getMediaAttributes()->getmap()) {
      if (!IsAgreeableRtpMap(*media, *entry)) continue;
      append(entry->getEncodingName(), entry->getPayloadType(), entry->getClockRate());
    }
  }
  struct Static {
    int payloadType;
    const char* name;
    int rate;
  };
  static constexpr Static kStatic[] = {{kPtPcmu, "PCMU", 8000},
                                       {kPtPcma, "PCMA", 8000},
                                       {kPtG729, "G729", 8000},
                                       {kPtSilk8, "SILK", 8000},
                                       {kPtSilk16, "SILK", 16000}};
  for (const Static& codec : kStatic) {
    if (!HasPayloadFormat(formats, codec.payloadType)) continue;
    if (std::any_of(codecs.begin(), codecs.end(),
                    [&](const Codec& read) { return read.payloadType == codec.payloadType; })) {
      continue;
    }
    if (codec.payloadType == kPtPcmu) SERPHONE_LOG("DecodeSdpToSession: rtpPayloadPCMU in\r\n");
    append(codec.name, codec.payloadType, codec.rate);
  }
  return codecs;
}

// Whether a peer's codec is the engine's `engine`: the same encoding name (any case) and clock
// rate, under whatever payload type the peer gave it.
bool isEngineCodec(const Codec& codec, const tessaromedia::CodecInst& engine) {
  return codec.mRate == engine.plfreq && strcasecmp(codec.name.c_str(), engine.plname) == 0;
}

struct AudioChoice {
  const char* answerName;
  int identity;  // the engine's codec
};

struct AudioRule {
  bool enabled;
  AudioChoice choice;
};

// This side's audio codecs in its order of preference, with whether the switches let the call
// offer and answer them.
std::vector<AudioRule> audioRules(const SessionCodecSwitches& on) {
  return {
      {on.m_HasSILK16K, {"SILK", kPtSilk16}}, {on.m_HasSILK8K, {"SILK", kPtSilk8}},
      {on.m_HasG729, {"G729", kPtG729}},      {on.m_HasG711, {"PCMU", kPtPcmu}},
      {on.m_HasPCMA, {"PCMA", kPtPcma}},      {on.m_HasiLBC, {"ilbc", kPtIlbc}},
      {on.m_HasAMR, {"AMR", kPtAmr}},
  };
}

// The engine's codec of an enabled rule that `codec` is; null when it is none of them.
const AudioRule* ruleOf(const SdpLocalSide& local, const Codec& codec,
                        const std::vector<AudioRule>& rules) {
  for (const AudioRule& rule : rules) {
    if (!rule.enabled) continue;
    const tessaromedia::CodecInst* engine = local.findAudioCodec(rule.choice.identity);
    if (engine && isEngineCodec(codec, *engine)) return &rule;
  }
  return nullptr;
}

// The telephone events `codecs` name beside the audio codec under `audioType`: the engine's
// telephone-event by name (any case) and clock rate, under a number of their own (a codec's
// number never doubles as theirs); null when none.
const Codec* findTelephoneEvents(const SdpLocalSide& local, const std::list<Codec>& codecs,
                                 int audioType) {
  const tessaromedia::CodecInst* engine = local.findAudioCodec(kPtTelephoneEvent);
  if (!engine) return nullptr;
  for (const Codec& codec : codecs) {
    if (codec.payloadType != audioType && isEngineCodec(codec, *engine)) return &codec;
  }
  return nullptr;
}

// The calling side's reading of the answer's audio: the first codec of its formats that is one
// this side offered, by name and clock rate, sent and heard under the answer's number, with the
// telephone events the answer names. An answer with none of them leaves the call no audio codec
// (its media cannot start) and no telephone events.
void decodeCallerAudio(const SdpLocalSide& local, const SdpSession& sdp,
                       const std::vector<int>& formats, ECcallsession* session) {
  const std::list<Codec> answered = readAudioCodecs(sdp, formats);
  const std::vector<AudioRule> rules = audioRules(session->m_Switches);
  const Codec* chosen = nullptr;
  const AudioRule* rule = nullptr;
  for (int format : formats) {
    const auto codec = std::find_if(answered.begin(), answered.end(),
                                    [&](const Codec& read) { return read.payloadType == format; });
    if (codec == answered.end()) continue;
    rule = ruleOf(local, *codec, rules);
    if (!rule) continue;
    chosen = &*codec;
    break;
  }
  session->SetRtpAudioPT(chosen ? chosen->payloadType : ECcallsession::kUnset);
  session->SetRtpAudioCodec(chosen ? rule->choice.identity : ECcallsession::kUnset);
  if (chosen) session->SetRtpHasAudio();
  session->SetHasAudioNack(chosen && chosen->nack);
  const Codec* events =
      chosen ? findTelephoneEvents(local, answered, chosen->payloadType) : nullptr;
  session->SetRtp2833PT(events ? events->payloadType : ECcallsession::kUnset);
}

void decodeCalledAudio(const SdpSession& sdp, const std::vector<int>& formats,
                       ECcallsession* session) {
  session->m_CodecList = readAudioCodecs(sdp, formats);
  if (!session->m_CodecList.empty()) session->SetRtpHasAudio();
}

// The answer declines the peer's video: the call goes on as a voice call.
void declineVideo(ECcallsession* session) {
  session->SetCallType(static_cast<int>(kCallTypeVoice));
  session->SetRtpHasVideo(false);
}

void decodeCallerVideo(const SdpSession& sdp, const SdpMedia& video, ECcallsession* session) {
  int payloadType = -1;
  if (session->m_Switches.m_HasX264) {
    if (const int h264 = FindVideoRtpMapPayloadType(sdp, "H264")) {
      session->SetRtpVideoPT(payloadType = h264);
      session->SetRtpVideoCodec(kPtH264);
    }
  }
  if (session->m_Switches.m_HasVP8) {
    if (const int vp8 = FindVideoRtpMapPayloadType(sdp, "VP8")) {
      session->SetRtpVideoPT(payloadType = vp8);
      session->SetRtpVideoCodec(kPtVp8);
    }
  }
  session->SetHasVideoNack(
      HasNackFeedback(sdp, kSdpMediaVideo, payloadType >= 0 ? payloadType : 0));
  if (video.getPort() == 0 || HasMediaDirection(sdp, kSdpMediaVideo, "inactive")) {
    declineVideo(session);
  }
}

void decodeCalledVideo(const SdpSession& sdp, const std::vector<int>& formats,
                       ECcallsession* session) {
  for (const SdpMedia* media : sdp.getMediaList()) {
    if (media->getMediaType() != kSdpMediaVideo) continue;
    if (media->getPort() == 0) {
      session->SetRtpHasVideo(false);
      continue;
    }
    if (!hasAttributes(media)) continue;
    for (const auto& entry : media->getMediaAttributes()->getmap()) {
      if (!IsAgreeableVideoRtpMap(*media, *entry)) continue;
      appendVideoCodec(session, sdp, entry->getEncodingName(), entry->getPayloadType(),
                       entry->getClockRate());
      session->SetRtpHasVideo(true);
    }
  }
  for (const auto& [payloadType, name] :
       {std::pair<int, const char*>{kPtH264, "H264"}, std::pair<int, const char*>{kPtVp8, "VP8"}}) {
    const auto named = [type = payloadType](const Codec& codec) {
      return codec.payloadType == type;
    };
    if (!HasPayloadFormat(formats, payloadType) ||
        std::any_of(session->m_VideoCodecList.begin(), session->m_VideoCodecList.end(), named)) {
      continue;
    }
    appendVideoCodec(session, sdp, name, payloadType, kVideoClockRate);
    session->SetRtpHasVideo(true);
  }
}

// --- Answer helpers

// The first offered codec that is the engine's `engine`.
const Codec* findOfferedCodec(const ECcallsession& session, const tessaromedia::CodecInst& engine) {
  for (const Codec& codec : session.m_CodecList) {
    if (isEngineCodec(codec, engine)) return &codec;
  }
  return nullptr;
}

const Codec* chooseAnswerAudio(const SdpLocalSide& local, const ECcallsession& session,
                               AudioChoice* choice) {
  for (const AudioRule& rule : audioRules(session.m_Switches)) {
    if (!rule.enabled) continue;
    // Only a codec the voice engine can run is answered.
    const tessaromedia::CodecInst* engine = local.findAudioCodec(rule.choice.identity);
    const Codec* codec = engine ? findOfferedCodec(session, *engine) : nullptr;
    if (rule.choice.identity == kPtPcmu) {
      SERPHONE_LOG("BuilderSdpResponse: session->m_HasG711 finCodec.mRate=%d\r\n",
                   codec ? static_cast<int>(codec->mRate) : 0);
    }
    if (!codec) continue;
    *choice = rule.choice;
    return codec;
  }
  return nullptr;
}

struct VideoChoice {
  const char* name;
  int identity;
  bool fixedPayloadType;  // h263 is answered and kept as 34
};

// The answer's video codec: the first of VP8, H264, h263, h263-1998 that the peer offered (the
// switches are not consulted); null when none.
const Codec* chooseAnswerVideo(const ECcallsession& session, const VideoChoice** choice) {
  static constexpr VideoChoice kOrder[] = {{"VP8", kPtVp8, false},
                                           {"H264", kPtH264, false},
                                           {"h263", kPtH263, true},
                                           {"h263-1998", kPtH2631998, false}};
  for (const VideoChoice& candidate : kOrder) {
    const Codec& found = session.FindVideoCodecByName(candidate.name);
    if (found.mRate == 0) continue;
    *choice = &candidate;
    return &found;
  }
  return nullptr;
}

// Whether the answer would carry video: the session has it and H264 or VP8 is enabled.
bool answersVideo(const ECcallsession& session) {
  return session.HaveVideo() && (session.m_Switches.m_HasX264 || session.m_Switches.m_HasVP8);
}

}  // namespace

bool IsUsableMediaDestination(const std::string& ip, uint16_t port) {
  if (port == 0) return false;
  // The media sockets are IPv4 ones and take only dotted text: an IPv6 address, an IPv4-mapped
  // one included, is nothing they can send to.
  in_addr v4{};
  if (inet_pton(AF_INET, ip.c_str(), &v4) != 1) return false;
  const uint32_t address = ntohl(v4.s_addr);
  const uint8_t first = static_cast<uint8_t>(address >> 24);
  if (address == 0 || address == 0xFFFFFFFFu) return false;
  return first < kMulticastFirstOctetLow || first > kMulticastFirstOctetHigh;
}

namespace {

// A destination the media may go to, or the held address "0.0.0.0" with a port.
bool isDestinationOrHeld(const std::string& address, uint16_t port) {
  return (address == kHeldAddress && port != 0) || IsUsableMediaDestination(address, port);
}

}  // namespace

bool HasAudioDestination(const ECcallsession& session) {
  return isDestinationOrHeld(session.GetRemoteRtpIP(), session.GetRemoteAudioPort());
}

bool HasVideoDestination(const ECcallsession& session) {
  return isDestinationOrHeld(session.GetRemoteVideoRtpIP(), session.GetRemoteVideoPort());
}

SdpOfferFault CheckSdpOffer(const SdpLocalSide& local, ECcallsession& session) {
  AudioChoice audio{};
  if (!session.HaveAudio() || !chooseAnswerAudio(local, session, &audio)) {
    return SdpOfferFault::kNoCommonAudioCodec;
  }
  if (!HasAudioDestination(session)) return SdpOfferFault::kNoAudioDestination;
  const VideoChoice* video = nullptr;
  if (session.HaveVideo() && (!answersVideo(session) || !chooseAnswerVideo(session, &video) ||
                              !HasVideoDestination(session))) {
    session.SetRtpHasVideo(false);  // rung and answered as voice; the answer declines the video
  }
  return SdpOfferFault::kNone;
}

const tessaromedia::CodecInst* SdpLocalSide::findAudioCodec(int payloadType) const {
  for (const tessaromedia::CodecInst& codec : audioCodecs) {
    if (codec.pltype == payloadType) return &codec;
  }
  return nullptr;
}

void BuildSdpOffer(const SdpLocalSide& local, SdpSession& sdp, unsigned mask,
                   const ECcallsession& session) {
  fillSessionLevel(local, sdp, session.m_HoldFlag == 1);
  const SessionCodecSwitches& on = session.m_Switches;
  if (mask & kSdpMaskAudio) {
    SdpMedia audio = newMedia(kSdpMediaAudio, session.GetLocalAudioPort());
    MediaAttributes attributes;
    const std::pair<bool, int> order[] = {{on.m_HasG711, kPtPcmu},    {on.m_HasPCMA, kPtPcma},
                                          {on.m_HasSILK8K, kPtSilk8}, {on.m_HasSILK16K, kPtSilk16},
                                          {on.m_HasAMR, kPtAmr},      {on.m_HasiLBC, kPtIlbc},
                                          {on.m_HasG729, kPtG729}};
    for (const auto& [enabled, payloadType] : order) {
      const tessaromedia::CodecInst* codec = enabled ? local.findAudioCodec(payloadType) : nullptr;
      if (!codec) continue;
      addRtpMap(audio, attributes, payloadType, codec->plname, codec->plfreq);
      if (on.m_AudioNackSwitch) addNack(attributes, payloadType);
    }
    addTelephoneEvent(audio, attributes,
                      peerPayloadTypeOr(session, kTelephoneEvent, kPtTelephoneEvent));
    attributes.setSendRecv();
    finishMedia(sdp, audio, &attributes);
  }
  if (mask & kSdpMaskVideo) {
    SdpMedia video = newMedia(kSdpMediaVideo, session.GetLocalVideoPort());
    MediaAttributes attributes;
    if (on.m_HasX264) {
      const int payloadType = peerVideoPayloadTypeOr(session, "H264", kPtH264);
      attributes.addValueAttribute(
          new ValueAttribute("fmtp", std::to_string(payloadType) + kH264Fmtp));
      addRtpMap(video, attributes, payloadType, "H264", kVideoClockRate);
      if (on.m_VideoNackSwitch) addNack(attributes, payloadType);
    }
    if (on.m_HasVP8) {
      const int payloadType = peerVideoPayloadTypeOr(session, "VP8", kPtVp8);
      addRtpMap(video, attributes, payloadType, "VP8", kVideoClockRate);
      if (on.m_VideoNackSwitch) addNack(attributes, payloadType);
    }
    attributes.setSendRecv();
    finishMedia(sdp, video, &attributes);
  }
}

bool DecodeSdpToSession(const SdpLocalSide& local, const SdpSession& sdp, ECcallsession* session) {
  if (!session) return false;
  session->m_VideoFormats.clear();
  session->m_VideoCodecList.clear();
  std::string address;
  if (GetSdpConnectionAddress(sdp, &address)) {
    session->m_HoldFlag = address == kHeldAddress ? 1 : 0;
    session->SetRemoteRtpIP(address);
    session->SetRemoteVideoRtpIP(address);
  }
  if (const SdpMedia* audio = firstWithAttributes(sdp, kSdpMediaAudio)) {
    const MediaAttributes& attributes = *audio->getMediaAttributes();
    session->m_HoldFlag = attributes.isSendOnly() || attributes.isInactive() ? 1 : 0;
    session->SetRemoteAudioPort(toPort(audio->getPort()));
    const std::vector<int> formats = formatsOf(audio);
    if (session->m_bCaller) {
      decodeCallerAudio(local, sdp, formats, session);
    } else {
      decodeCalledAudio(sdp, formats, session);
    }
  }
  if (const SdpMedia* video = firstWithAttributes(sdp, kSdpMediaVideo)) {
    if (video->getConnection() && video->getConnection()->getUnicast() != kHeldAddress) {
      session->SetRemoteVideoRtpIP(video->getConnection()->getUnicast());
    }
    session->SetRemoteVideoPort(toPort(video->getPort()));
    session->m_VideoFormats = formatsOf(video);
    if (session->m_bCaller) {
      decodeCallerVideo(sdp, *video, session);
    } else {
      decodeCalledVideo(sdp, session->m_VideoFormats, session);
    }
  } else if (session->m_bCaller && session->HaveVideo()) {
    // An answer without a video line takes no video, as one whose video line has port 0.
    declineVideo(session);
  }
  return true;
}

bool BuilderSdpResponse(const SdpLocalSide& local, SdpSession& sdp, unsigned mask,
                        ECcallsession& session) {
  if (!session.HaveAudio() && !session.HaveVideo()) return false;
  fillSessionLevel(local, sdp, false);
  SERPHONE_LOG("BuilderSdpResponse:session->HaveAudio()=%d\n", session.HaveAudio() ? 1 : 0);
  const SessionCodecSwitches& on = session.m_Switches;
  if ((mask & kSdpMaskAudio) && session.HaveAudio()) {
    AudioChoice choice{};
    const Codec* codec = chooseAnswerAudio(local, session, &choice);
    if (!codec) return false;
    // Answered under the offer's number: a peer may receive on no other.
    SdpMedia audio = newMedia(kSdpMediaAudio, session.GetLocalAudioPort());
    MediaAttributes attributes;
    addRtpMap(audio, attributes, codec->payloadType, choice.answerName,
              static_cast<int>(codec->mRate));
    if (on.m_AudioNackSwitch && codec->nack) {
      addNack(attributes, codec->payloadType);
      session.SetHasAudioNack(true);
    }
    session.SetRtpAudioPT(codec->payloadType);
    session.SetRtpAudioCodec(choice.identity);
    const Codec* events = findTelephoneEvents(local, session.m_CodecList, codec->payloadType);
    session.SetRtp2833PT(events ? events->payloadType : ECcallsession::kUnset);
    if (events) addTelephoneEvent(audio, attributes, events->payloadType);
    attributes.setSendRecv();
    finishMedia(sdp, audio, &attributes);
  }
  bool videoBuilt = false;
  if ((mask & kSdpMaskVideo) && answersVideo(session)) {
    const VideoChoice* choice = nullptr;
    const Codec* codec = chooseAnswerVideo(session, &choice);
    if (!codec) {
      SERPHONE_LOG("ECCallStateMachine,ERR,<%-64s>BuilderSdpResponse,video,setflag=%d",
                   session.m_CallID.c_str(), 0);
      return false;
    }
    const int payloadType = choice->fixedPayloadType ? choice->identity : codec->payloadType;
    SdpMedia video = newMedia(kSdpMediaVideo, session.GetLocalVideoPort());
    MediaAttributes attributes;
    addRtpMap(video, attributes, payloadType, choice->name, kVideoClockRate);
    if (on.m_VideoNackSwitch) {
      addNack(attributes, payloadType);
      session.SetHasVideoNack(true);
    }
    session.SetRtpVideoPT(payloadType);
    session.SetRtpVideoCodec(choice->identity);
    attributes.setSendRecv();
    finishMedia(sdp, video, &attributes);
    videoBuilt = true;
  }
  if (!videoBuilt && !session.m_VideoFormats.empty()) {
    SdpMedia declined = newMedia(kSdpMediaVideo, 0);
    for (int format : session.m_VideoFormats) declined.addFormat(format);
    finishMedia(sdp, declined, nullptr);
  }
  return true;
}

namespace {

// A switch's description, offer or answer: the call's codecs under the numbers it agreed, named as
// the engine names them (the peer may take no others, and this side sends and hears them under
// those numbers still), and the telephone events it agreed; video at port 0 and inactive for
// media type 0.
void buildAgreedMedia(const SdpLocalSide& local, SdpSession& sdp, int mediaType,
                      const ECcallsession& session, bool held) {
  fillSessionLevel(local, sdp, held);
  SdpMedia audio = newMedia(kSdpMediaAudio, session.GetLocalAudioPort());
  MediaAttributes audioAttributes;
  const int audioType = agreedOr(session.GetRtpAudioPT(), session.GetRtpAudioCodec());
  if (const tessaromedia::CodecInst* codec = local.findAudioCodec(session.GetRtpAudioCodec())) {
    addRtpMap(audio, audioAttributes, audioType, codec->plname, codec->plfreq);
    if (session.HaveAudioNack()) addNack(audioAttributes, audioType);
  }
  addAgreedTelephoneEvents(audio, audioAttributes, session, audioType);
  audioAttributes.setSendRecv();
  finishMedia(sdp, audio, &audioAttributes);

  SdpMedia video = newMedia(kSdpMediaVideo, mediaType == 0 ? 0 : session.GetLocalVideoPort());
  MediaAttributes attributes;
  int payloadType = -1;
  const auto agreedVideo = [&](const char* name, int identity) {
    return agreedOr(session.GetRtpVideoPT(), peerVideoPayloadTypeOr(session, name, identity));
  };
  switch (session.GetRtpVideoCodec()) {
    case kPtH263: {
      SdpBandwidth bandwidth;
      bandwidth.setModifier(kSdpBandwidthAs);
      bandwidth.setValue(kH263Bandwidth);
      video.setBandwidth(bandwidth);
      attributes.addValueAttribute(new ValueAttribute("fmtp", kH263Fmtp));
      payloadType = kPtH263;
      addRtpMap(video, attributes, payloadType, "h263", kVideoClockRate);
      break;
    }
    case kPtH2631998:
      payloadType = agreedVideo("h263-1998", kPtH2631998);
      addRtpMap(video, attributes, payloadType, "h263-1998", kVideoClockRate);
      break;
    case kPtH264:
      payloadType = agreedVideo("H264", kPtH264);
      attributes.addValueAttribute(
          new ValueAttribute("fmtp", std::to_string(payloadType) + kH264Fmtp));
      addRtpMap(video, attributes, payloadType, "H264", kVideoClockRate);
      break;
    case kPtVp8:
      payloadType = agreedVideo("VP8", kPtVp8);
      addRtpMap(video, attributes, payloadType, "VP8", kVideoClockRate);
      break;
    default:
      break;
  }
  if (payloadType >= 0 && session.m_Switches.m_VideoNackSwitch) addNack(attributes, payloadType);
  if (mediaType == 0) {
    attributes.setInactive();
  } else {
    attributes.setSendRecv();
  }
  finishMedia(sdp, video, &attributes);
}

}  // namespace

void BuildTalkingSwitchCallMediaSdpOffer(const SdpLocalSide& local, SdpSession& sdp, int mediaType,
                                         const ECcallsession& session) {
  buildAgreedMedia(local, sdp, mediaType, session, session.m_HoldFlag == 1);
}

bool BuilderTalkingSwitchCallMediaSdpResponse(const SdpLocalSide& local, SdpSession& sdp,
                                              int mediaType, const ECcallsession& session) {
  if (!session.HaveAudio() && !session.HaveVideo()) return false;
  SERPHONE_LOG("BuilderTalkingSwitchCallMediaSdpResponse,session->HaveAudio()=%d\n",
               session.HaveAudio() ? 1 : 0);
  buildAgreedMedia(local, sdp, mediaType, session, /*held=*/false);
  return true;
}

int ReadSwitchCallMediaType(const SdpSession& sdp) {
  const SdpMedia* video = firstWithAttributes(sdp, kSdpMediaVideo);
  const int port = video ? video->getPort() : 0;
  return port == 0 || HasMediaDirection(sdp, kSdpMediaVideo, "inactive") ? 0 : 1;
}
