/*
 * Takes parsed RTP packets, picks out the stream to follow, passes its payloads to the data
 * callback and keeps the figures for receiver reports. IncomingRTPPacket undoes the RTX wrapping,
 * filters by SSRC and asks sequence_ for a verdict; what is accepted goes to DeliverTakenPacket,
 * which looks for changes of SSRC, payload type and CSRCs, runs the audio or video parser and
 * updates the statistics last. criticalSectionRTPReceiver_ guards the receive state and
 * criticalSectionCbs_ the callback pointers. The methods here let go of the first before they take
 * the second, so callbacks run without the receive state locked.
 */
#include "module/rtp_rtcp/source/RTPReceiver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "module/interface/CodecInst.h"
#include "module/rtp_rtcp/source/ModuleRtpRtcpImpl.h"
#include "module/rtp_rtcp/source/RtpClock.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Ticks per second of video timestamps. kVideoRateKhz is the same rate per millisecond, so the two
// must change together.
constexpr uint32_t kVideoPayloadRate = 90000;
constexpr uint32_t kVideoRateKhz = 90;
constexpr uint32_t kAliveMs = 1000;
constexpr uint16_t kCnPayloadLength = 10;  // below this a payload is likely comfort noise
// In timestamp ticks, 5 seconds at the video rate. UpdateJitter takes a larger step for a jump of
// the clock and leaves it out.
constexpr uint32_t kMaxJitterStep = 450000;
// An RTX payload begins with the two-byte sequence number of the packet it resends.
constexpr uint16_t kRtxHeaderLength = 2;
constexpr uint16_t kStartCodeLength = 4;
// The low five bits of an H.264 unit's first byte give its type: 0x67 & 0x1F is 7, a sequence
// parameter set.
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
// A request lost on the way, or one the sender let pass, is made again this long after.
constexpr uint32_t kKeyFrameAskPeriodMs = 1000;

bool NameIsRed(const char* name) { return ModuleRTPUtility::NamesEqualNoCase(name, "red", 3); }

// The braces fill Packet by position, so the order here must follow the order of its fields.
RtpReceiveSequence::Packet SequencePacket(const ParsedRtpHeader& header,
                                          const RtpArrival& arrival) {
  return {header.ssrc, header.sequenceNumber, header.timestamp, arrival.ms};
}

// Names match when they have the same length and agree without regard to case.
bool NamesMatch(const char* a, const char* b) {
  // Comparing the lengths first keeps a prefix from matching: "PCM" is not "PCMU".
  const size_t length = std::strlen(a);
  return length == std::strlen(b) &&
         ModuleRTPUtility::NamesEqualNoCase(a, b, static_cast<uint32_t>(length));
}

// A registered payload's name is zero-terminated in an array of the same size: copied whole.
void CopyPayloadName(char (&to)[32], const ModuleRTPUtility::Payload& payload) {
  // Stops the build if the two arrays ever differ in size, when the memcpy would read or write
  // past one of them.
  static_assert(sizeof(to) == sizeof(payload.name));
  std::memcpy(to, payload.name, sizeof(to));
}

}  // namespace

RTPReceiver::RTPReceiver(int32_t id, bool audio, RtpClock& clock,
                         RemoteBitrateEstimator* remoteBitrate, ModuleRtpRtcpImpl& owner)
    : RTPReceiverAudio(id),
      RTPReceiverVideo(id, remoteBitrate),
      RateCounter(clock),
      rtpRtcp_(owner),
      id_(id),
      audio_(audio),
      criticalSectionCbs_(CriticalSectionWrapper::CreateCriticalSection()),
      criticalSectionRTPReceiver_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kLevelMemory, kModuleRtpRtcp, id, "%s created", "RTPReceiver");
}

// Reports the contributing sources still listed as gone. The pointer is copied under the lock and
// called after its release, so a feedback object must outlive the receiver or be unset with
// SetFeedbackCallback(nullptr) first.
RTPReceiver::~RTPReceiver() {
  RtpFeedback* feedback = nullptr;
  {
    CriticalSectionScoped lock(criticalSectionCbs_.get());
    feedback = cbRtpFeedback_;
  }
  if (feedback != nullptr) {
    for (uint8_t i = 0; i < numCSRCs_; ++i) {
      feedback->OnIncomingCSRCChanged(id_, currentRemoteCSRC_[i], false);
    }
  }
  Trace::Add(kLevelMemory, kModuleRtpRtcp, id_, "%s deleted", "~RTPReceiver");
}

// DeliverPayloadData holds this lock during its call, so once this returns no other thread is
// still inside the previous callback there. With nullptr set, DeliverPayloadData returns -1.
int32_t RTPReceiver::SetDataCallback(RtpData* incomingDataCallback) {
  CriticalSectionScoped lock(criticalSectionCbs_.get());
  cbRtpData_ = incomingDataCallback;
  return 0;
}

// nullptr turns the notifications off; each use in this class tests the pointer first. Replacing
// it waits for a notification running on another thread under the same lock.
int32_t RTPReceiver::SetFeedbackCallback(RtpFeedback* incomingMessagesCallback) {
  CriticalSectionScoped lock(criticalSectionCbs_.get());
  cbRtpFeedback_ = incomingMessagesCallback;
  return 0;
}

// ---- Payload registry ----

int32_t RTPReceiver::RegisterReceivePayload(const char payloadName[32], int8_t payloadType,
                                            uint32_t frequency, uint8_t channels, uint32_t rate) {
  // A type already taken accepts the same codec again, and then just its rate is updated; anything
  // else under that type is refused. A free type gets a new entry in the map.
  if (payloadName == nullptr) return -1;
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  // Types RTCP packet types could be mistaken for.
  if (payloadType == 64 || (payloadType >= 72 && payloadType <= 79) || payloadType < 0) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid payloadtype:%d",
               "RegisterReceivePayload", payloadType);
    return -1;
  }
  auto it = payloadTypeMap_.find(payloadType);
  if (it != payloadTypeMap_.end()) {
    ModuleRTPUtility::Payload& payload = *it->second;
    if (NamesMatch(payload.name, payloadName)) {
      if (audio_ && payload.audio) {
        ModuleRTPUtility::AudioPayload& settings = payload.typeSpecific.Audio;
        // A rate of 0 on either side matches every rate. An entry at 64000 registered again with 0
        // matches and is then stored with 0.
        if (settings.frequency == frequency && settings.channels == channels &&
            (settings.rate == rate || settings.rate == 0 || rate == 0)) {
          settings.rate = rate;
          return 0;
        }
      }
      if (!audio_ && !payload.audio) {
        payload.typeSpecific.Video.maxRate = rate;
        return 0;
      }
    }
    Trace::Add(kLevelError, kModuleRtpRtcp, id_,
               "%s invalid argument payloadType:%d already registered", "RegisterReceivePayload",
               payloadType);
    return -1;
  }
  if (audio_) {
    // The same codec under a new type moves there.
    for (auto entry = payloadTypeMap_.begin(); entry != payloadTypeMap_.end(); ++entry) {
      const ModuleRTPUtility::Payload& payload = *entry->second;
      if (!NamesMatch(payload.name, payloadName)) continue;
      // Binding the reference reads nothing. The audio fields are looked at only after
      // payload.audio is tested below, because a RED entry has none.
      const ModuleRTPUtility::AudioPayload& settings = payload.typeSpecific.Audio;
      if ((!payload.audio && NameIsRed(payloadName)) ||
          (payload.audio && settings.frequency == frequency && settings.channels == channels &&
           (settings.rate == rate || settings.rate == 0 || rate == 0))) {
        // Erasing makes `entry` invalid, so the loop has to end here.
        payloadTypeMap_.erase(entry);
        break;
      }
    }
  }
  ModuleRTPUtility::Payload* payload = nullptr;
  // RED wraps other payloads and has no codec settings, so it is handled ahead of the audio and
  // video branches. Its type is remembered for CheckPayloadChanged, which then looks for the real
  // type inside the packet.
  if (NameIsRed(payloadName)) {
    redPayloadType_ = payloadType;
    payload = new ModuleRTPUtility::Payload{};
    // The payload starts zeroed, so copying at most 31 characters leaves the terminator in place;
    // a longer name is cut.
    std::strncpy(payload->name, payloadName, sizeof(payload->name) - 1);
    payload->audio = false;
  } else if (audio_) {
    payload = RegisterReceiveAudioPayload(payloadName, payloadType, frequency, channels, rate);
  } else {
    payload = RegisterReceiveVideoPayload(payloadName, payloadType, rate);
  }
  if (payload == nullptr) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s filed to register payload",
               "RegisterReceivePayload");
    return -1;
  }
  // From here the map owns the payload and deletes it when the entry is erased or replaced.
  payloadTypeMap_[payloadType].reset(payload);
  // The next packet counts as a payload change.
  lastReceivedPayloadType_ = -1;
  // Without this a video packet of the same type as before would not have its decoder initialised
  // again.
  lastReceivedMediaPayloadType_ = -1;
  return 0;
}

int32_t RTPReceiver::DeRegisterReceivePayload(int8_t payloadType) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  auto it = payloadTypeMap_.find(payloadType);
  if (it == payloadTypeMap_.end()) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s failed to find payloadType:%d",
               "DeRegisterReceivePayload", payloadType);
    return -1;
  }
  payloadTypeMap_.erase(it);
  if (audio_) DeRegisterReceiveAudioPayload(payloadType);
  return 0;
}

int32_t RTPReceiver::ReceivePayloadType(const char payloadName[32], uint32_t frequency,
                                        uint8_t channels, uint32_t rate,
                                        int8_t* payloadType) const {
  // Finds the type for a codec, taking the first match in the map's order. Audio must agree in
  // frequency and channels, while video goes by name alone. A requested rate of 0 matches any, but
  // unlike in registration a stored 0 does not match a requested 64000.
  if (payloadType == nullptr || payloadName == nullptr) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "ReceivePayloadType");
    return -1;
  }
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  for (const auto& [type, payload] : payloadTypeMap_) {
    if (!NamesMatch(payload->name, payloadName)) continue;
    if (payload->audio) {
      const ModuleRTPUtility::AudioPayload& settings = payload->typeSpecific.Audio;
      if (settings.frequency != frequency || settings.channels != channels) continue;
      if (rate != 0 && settings.rate != rate) continue;
    }
    *payloadType = type;
    return 0;
  }
  return -1;
}

// Hands out a copy, since the entry may be erased by another thread as soon as the lock is
// released.
int32_t RTPReceiver::LookupPayload(int8_t payloadType, ModuleRTPUtility::Payload& payload) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  auto it = payloadTypeMap_.find(payloadType);
  if (it == payloadTypeMap_.end()) return -1;
  payload = *it->second;
  return 0;
}

int8_t RTPReceiver::RedPayloadType() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  return redPayloadType_;
}

bool RTPReceiver::IsRedPayloadType(int8_t payloadType) const {
  return RedPayloadType() == payloadType;
}

int32_t RTPReceiver::RegisterHeaderExtension(RTPExtensionType type, uint8_t id) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  return rtpHeaderExtensionMap_.Register(type, id);
}

int32_t RTPReceiver::DeregisterHeaderExtension(RTPExtensionType type) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  return rtpHeaderExtensionMap_.Deregister(type);
}

// The caller gets its own copy and can read it without the lock while extensions are registered or
// removed.
void RTPReceiver::CopyHeaderExtensionMap(RtpHeaderExtensionMap* map) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  rtpHeaderExtensionMap_.GetCopy(map);
}

// ---- Packets ----

int32_t RTPReceiver::IncomingRTPPacket(ParsedRtpHeader* rtpHeader, const uint8_t* incomingRtpPacket,
                                       uint16_t incomingRtpPacketLength,
                                       const RtpArrival& arrival) {
  // A set padding bit with a count of 0 is malformed: the count includes its own byte.
  const bool paddingBit = (incomingRtpPacket[0] & 0x20) != 0;
  // The length without padding: 100 bytes with 4 of padding and a header of 12 give 96 here and a
  // payload of 84. It is signed so that a padding count larger than the packet goes negative and
  // is refused below instead of wrapping.
  const int32_t length = incomingRtpPacketLength - rtpHeader->paddingLength;
  if ((paddingBit && rtpHeader->paddingLength == 0) || length - rtpHeader->headerLength < 0) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "IncomingRTPPacket");
    return -1;
  }
  // Held packets are moved here under the lock and delivered after it is released, as delivery
  // calls out. Being out of held_, they also survive ResetStatistics, which clears it when the
  // SSRC changes.
  std::vector<HeldPacket> adopted;
  bool restartedUnderItsSsrc = false;
  RtpReceiveSequence::Verdict verdict = RtpReceiveSequence::Verdict::kFirst;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
    // A resend is turned back into the packet it carries before anything judges it. With a 12-byte
    // header followed by 0x12 0x34, the sequence number becomes 0x1234, the SSRC that of the main
    // stream, and the header length 14, so that the payload starts behind the two bytes.
    if (RTX_ && rtpHeader->ssrc == ssrcRTX_) {
      if (length < rtpHeader->headerLength + kRtxHeaderLength) return -1;
      rtpHeader->ssrc = SSRC_;
      rtpHeader->sequenceNumber =
          ModuleRTPUtility::ReadUInt16BigEndian(incomingRtpPacket + rtpHeader->headerLength);
      rtpHeader->fuaFirstSequenceNumber = rtpHeader->sequenceNumber;
      rtpHeader->headerLength = static_cast<uint16_t>(rtpHeader->headerLength + kRtxHeaderLength);
    }
    // Tested after the RTX rewrite, so resends pass under the SSRC of the main stream and need no
    // filter entry of their own.
    if (useSSRCFilter_ && rtpHeader->ssrc != SSRCFilter_) {
      Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "%s drop packet due to SSRC filter",
                 "IncomingRTPPacket");
      return -1;
    }
    // Until CheckSSRCChanged has taken a first stream, any SSRC counts as the followed one. This
    // needs a flag of its own because 0 is a legal SSRC.
    const bool followed = !followingStream_ || rtpHeader->ssrc == SSRC_;
    const RtpReceiveSequence::Decision decision =
        sequence_.Decide(SequencePacket(*rtpHeader, arrival), followed, PayloadRate());
    switch (decision.verdict) {
      // Dropped before delivery and before the counters, so a duplicate shows in neither the byte
      // nor the packet count.
      case RtpReceiveSequence::Verdict::kDuplicate:
        Trace::Add(kLevelStream, kModuleRtpRtcp, id_, "%s duplicate packet %u dropped",
                   "IncomingRTPPacket", rtpHeader->sequenceNumber);
        return -1;
      case RtpReceiveSequence::Verdict::kHeld:
        // Alone it may be a spoof, which delivered would move the jitter buffer's frames and
        // resend requests; it goes when its run is taken as the stream.
        Trace::Add(kLevelStream, kModuleRtpRtcp, id_,
                   "%s packet %u of SSRC 0x%x away from the stream held back", "IncomingRTPPacket",
                   rtpHeader->sequenceNumber, rtpHeader->ssrc);
        HoldPacket(decision.run, *rtpHeader, incomingRtpPacket, incomingRtpPacketLength, arrival);
        return -1;
      case RtpReceiveSequence::Verdict::kAdopted:
        Trace::Add(kLevelInfo, kModuleRtpRtcp, id_, "%s stream of SSRC 0x%x %s at packet %u",
                   "IncomingRTPPacket", rtpHeader->ssrc, decision.restart ? "restarts" : "goes on",
                   rtpHeader->sequenceNumber);
        // The earlier packets of the run have waited in held_; they are delivered ahead of the
        // current one.
        adopted = TakeHeldRun(decision.run);
        if (decision.restart && !audio_) {
          // The decoder's pictures are of the stream before: nothing of the new numbers is shown
          // until a key frame of them comes.
          awaitingKeyFrame_ = true;
          keyFrameAsked_ = false;
          // When the SSRC stayed the same, the checks in DeliverTakenPacket see no change, so the
          // decoder has to be initialised from here. For a new SSRC they do it themselves.
          restartedUnderItsSsrc = followed;
        }
        break;
      default:
        break;
    }
    verdict = decision.verdict;
  }
  // Done before the delivery below, so that the first packet of the restarted stream meets a fresh
  // decoder.
  if (restartedUnderItsSsrc) ReinitializeVideoDecoder();
  // Each held packet keeps its own arrival time, so the jitter sees when it came and not when it
  // was let go. Their results are ignored: the caller learns the outcome of the packet it passed
  // in.
  for (HeldPacket& held : adopted) {
    DeliverTakenPacket(&held.header, held.bytes.data(), static_cast<uint16_t>(held.bytes.size()),
                       held.arrival, verdict);
  }
  return DeliverTakenPacket(rtpHeader, incomingRtpPacket, incomingRtpPacketLength, arrival,
                            verdict);
}

// Copies a packet that awaits the decision on its run, since the buffer belongs to the caller.
// Needs criticalSectionRTPReceiver_ held, and Decide must have run for the packet, as the run's
// number comes from it.
void RTPReceiver::HoldPacket(uint32_t run, const ParsedRtpHeader& header, const uint8_t* packet,
                             uint16_t length, const RtpArrival& arrival) {
  // Packets whose run sequence_ has given up can no longer be taken, so they go first and may make
  // room.
  std::erase_if(held_, [&](const HeldPacket& h) { return !sequence_.HoldsRun(h.run); });
  if (held_.size() >= kMaxHeldPackets) {
    auto victim = held_.begin();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      // With the store full, a packet of the shortest run goes: between runs of 3 and 1 packets,
      // the lone one. The strict comparison leaves ties to the packet held longest, so with a
      // single run its oldest is dropped.
      if (sequence_.RunLength(it->run) < sequence_.RunLength(victim->run)) victim = it;
    }
    held_.erase(victim);
  }
  HeldPacket& held = held_.emplace_back();
  held.run = run;
  held.header = header;
  held.bytes.assign(packet, packet + length);
  held.arrival = arrival;
}

// Restarts the decoder for the media type last received. Type and name are copied out under the
// first lock because the callback runs under the other one.
void RTPReceiver::ReinitializeVideoDecoder() {
  int8_t payloadType = -1;
  char payloadName[32] = {};
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
    auto it = payloadTypeMap_.find(lastReceivedMediaPayloadType_);
    // No media type received yet reads -1, which is never registered. Nothing needs restarting
    // then: CheckPayloadChanged initialises the decoder at the first media packet.
    if (it == payloadTypeMap_.end()) return;
    payloadType = it->first;
    CopyPayloadName(payloadName, *it->second);
  }
  CriticalSectionScoped lock(criticalSectionCbs_.get());
  // A refusal is only traced here, and the delivery of the packets goes on.
  if (cbRtpFeedback_ != nullptr &&
      cbRtpFeedback_->OnInitializeDecoder(id_, payloadType, payloadName, kVideoPayloadRate, 1, 0) ==
          -1) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "Failed to create decoder for payload type:%d",
               payloadType);
  }
}

bool RTPReceiver::PassesKeyFrameGate(const ParsedRtpHeader& header, const uint8_t* payload,
                                     uint16_t size) {
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
    if (!awaitingKeyFrame_) return true;
    if (header.frameType == kVideoFrameKey) {
      awaitingKeyFrame_ = false;
      return true;
    }
    // Delivered H.264 units begin with a start code.
    const bool parameterSet = header.type.Video.codec == kRTPVideoH264 && size > kStartCodeLength &&
                              ((payload[kStartCodeLength] & kNalTypeMask) == kNalSps ||
                               (payload[kStartCodeLength] & kNalTypeMask) == kNalPps);
    // Parameter sets may come as units of their own ahead of the key frame, and a decoder cannot
    // decode it without them.
    if (header.frameType == kFrameEmpty || parameterSet) return true;
    const uint32_t nowMs = clock_.TimeInMilliseconds();
    // Asked at 5000 ms, a packet at 5600 is dropped silently and one at 6000 asks again. The
    // unsigned difference holds across the clock's wrap, and the flag lets the first request
    // through whatever the stored time reads.
    if (keyFrameAsked_ && nowMs - keyFrameAskedMs_ < kKeyFrameAskPeriodMs) return false;
    keyFrameAsked_ = true;
    keyFrameAskedMs_ = nowMs;
  }
  Trace::Add(kLevelInfo, kModuleRtpRtcp, id_, "%s key frame asked for the restarted stream",
             "DeliverPayloadData");
  // The lock has been released by now, so the request does not go out to the module with the
  // receive state locked.
  rtpRtcp_.RequestKeyFrame();
  return false;
}

// Takes the packets of one run in the order they arrived. The others are dropped with it: once a
// run is the stream, packets held for rival runs are strays. Needs criticalSectionRTPReceiver_
// held.
std::vector<RTPReceiver::HeldPacket> RTPReceiver::TakeHeldRun(uint32_t run) {
  std::vector<HeldPacket> taken;
  for (HeldPacket& held : held_) {
    if (held.run == run) taken.push_back(std::move(held));
  }
  held_.clear();
  return taken;
}

// Brings one accepted packet through the checks, the parser and the statistics. The order matters:
// the SSRC check compares with the last payload type before the payload check replaces it, and
// both may reset the statistics, which therefore count the packet last. Call it without
// criticalSectionRTPReceiver_, since it calls out.
int32_t RTPReceiver::DeliverTakenPacket(ParsedRtpHeader* rtpHeader,
                                        const uint8_t* incomingRtpPacket,
                                        uint16_t incomingRtpPacketLength, const RtpArrival& arrival,
                                        RtpReceiveSequence::Verdict verdict) {
  const int32_t length = incomingRtpPacketLength - rtpHeader->paddingLength;
  bool firstPacket = false;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
    // receiving_ turns true only after a packet has been parsed, so OnReceivedPacket may come
    // several times while the first ones fail.
    firstPacket = !receiving_;
  }
  // Cannot go below zero: IncomingRTPPacket has checked the lengths, and its RTX branch made sure
  // of the two bytes it added to the header.
  const uint16_t payloadLength = static_cast<uint16_t>(length - rtpHeader->headerLength);
  if (firstPacket) {
    CriticalSectionScoped lock(criticalSectionCbs_.get());
    if (cbRtpFeedback_ != nullptr) {
      cbRtpFeedback_->OnReceivedPacket(id_, payloadLength == 0 ? kPacketKeepAlive : kPacketRtp);
    }
  }
  const uint8_t* payloadData = incomingRtpPacket + rtpHeader->headerLength;
  // In a RED packet this byte carries the inner payload type. An empty payload has no byte to read
  // and gives 0.
  const int8_t firstPayloadByte = payloadLength > 0 ? static_cast<int8_t>(payloadData[0]) : 0;

  CheckSSRCChanged(rtpHeader);
  bool isRED = false;
  ModuleRTPUtility::AudioPayload audioSpecific{};
  ModuleRTPUtility::VideoPayload videoSpecific{};
  if (CheckPayloadChanged(rtpHeader, firstPayloadByte, isRED, audioSpecific, videoSpecific) == -1) {
    // An empty packet with an unknown type is no error. It returns ahead of the statistics and
    // leaves receiving_ and lastReceiveTime_ as they were.
    if (payloadLength == 0) {
      Trace::Add(kLevelStream, kModuleRtpRtcp, id_, "%s received keepalive", "IncomingRTPPacket");
      return 0;
    }
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "%s received invalid payloadtype %d",
               "IncomingRTPPacket", rtpHeader->payloadType);
    return -1;
  }
  CheckCSRCChanged(rtpHeader);

  int32_t result = 0;
  if (audio_) {
    result = ParseAudioPayload(rtpHeader, payloadData, payloadLength, audioSpecific, isRED);
  } else {
    result = ParseVideoCodecSpecific(rtpHeader, payloadData, payloadLength,
                                     static_cast<RtpVideoCodecKind>(videoSpecific.videoCodecType),
                                     isRED, incomingRtpPacket, incomingRtpPacketLength, arrival.ms);
  }
  // A packet the parser refuses is not counted and does not keep the stream alive.
  if (result < 0) return result;

  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  // Worked out before lastReceiveTime_ moves below, because the check measures the time elapsed
  // since it.
  const bool oldPacket = verdict == RtpReceiveSequence::Verdict::kLate &&
                         ArrivedLaterThanItsTimestamp(rtpHeader->timestamp);
  // The payload's consumer (a decoder's lock) may have held the packet: the statistics take the
  // time it arrived.
  UpdateReceiveStatistics(rtpHeader, payloadLength, oldPacket, arrival, verdict);
  // These fields change only now, as the two calls above compare this packet with the one before
  // it through them.
  lastReceiveTime_ = arrival.ms;
  receiving_ = true;
  lastReceivedPayloadLength_ = payloadLength;
  if (!oldPacket) {
    lastReceivedTimestamp_ = rtpHeader->timestamp;
    lastReceivedSequenceNumber_ = rtpHeader->sequenceNumber;
    lastReceivedTransmissionTimeOffset_ = rtpHeader->transmissionTimeOffset;
  }
  return result;
}

// Starts over when the remote SSRC changes: resets the statistics, follows the new SSRC and tells
// the module and the feedback object.
void RTPReceiver::CheckSSRCChanged(const ParsedRtpHeader* rtpHeader) {
  bool newSSRC = false;
  bool reInitializeDecoder = false;
  char payloadName[32] = {};
  // The defaults describe video; an audio payload replaces all three below.
  uint32_t frequency = kVideoPayloadRate;
  uint8_t channels = 1;
  uint32_t rate = 0;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
    // SSRC_ at 0 may also mean that no stream was seen, so a packet with SSRC 0 counts as
    // unchanged only if a payload type has been received.
    if (SSRC_ == rtpHeader->ssrc && (SSRC_ != 0 || lastReceivedPayloadType_ != -1)) return;
    newSSRC = true;
    // Takes criticalSectionRTPReceiver_ a second time, so that lock has to be re-entrant.
    ResetStatistics();
    lastReceivedTimestamp_ = 0;
    lastReceivedSequenceNumber_ = 0;
    lastReceivedTransmissionTimeOffset_ = 0;
    // With the payload type unchanged, CheckPayloadChanged would see nothing new, so the decoder
    // for the new stream is initialised from here. With another type that method does it.
    if (SSRC_ != 0 && rtpHeader->payloadType == lastReceivedPayloadType_) {
      reInitializeDecoder = true;
      auto it = payloadTypeMap_.find(static_cast<int8_t>(rtpHeader->payloadType));
      if (it == payloadTypeMap_.end()) return;
      const ModuleRTPUtility::Payload& payload = *it->second;
      CopyPayloadName(payloadName, payload);
      if (payload.audio) {
        frequency = payload.typeSpecific.Audio.frequency;
        channels = payload.typeSpecific.Audio.channels;
        rate = payload.typeSpecific.Audio.rate;
      }
    }
    SSRC_ = rtpHeader->ssrc;
    // From here on IncomingRTPPacket treats packets of other SSRCs as away from the stream.
    followingStream_ = true;
  }
  if (newSSRC) rtpRtcp_.SetRemoteSSRC(rtpHeader->ssrc);
  CriticalSectionScoped lock(criticalSectionCbs_.get());
  if (cbRtpFeedback_ == nullptr) return;
  if (newSSRC) cbRtpFeedback_->OnIncomingSSRCChanged(id_, rtpHeader->ssrc);
  if (reInitializeDecoder && cbRtpFeedback_->OnInitializeDecoder(
                                 id_, static_cast<int8_t>(rtpHeader->payloadType), payloadName,
                                 static_cast<int32_t>(frequency), channels, rate) == -1) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "Failed to create decoder for payload type:%d",
               rtpHeader->payloadType);
  }
}

// Finds the codec settings for a packet and initialises the decoder when the codec changes.
// Returns -1 for an unknown type, for RED inside RED and when the feedback object refuses the
// decoder.
int32_t RTPReceiver::CheckPayloadChanged(const ParsedRtpHeader* rtpHeader, int8_t firstPayloadByte,
                                         bool& isRED, ModuleRTPUtility::AudioPayload& audioSpecific,
                                         ModuleRTPUtility::VideoPayload& videoSpecific) {
  int8_t payloadType = static_cast<int8_t>(rtpHeader->payloadType);
  bool reInitializeDecoder = false;
  char payloadName[32] = {};
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
    // The common case: same type as before, answered from the cached settings without a map
    // lookup.
    if (payloadType == lastReceivedPayloadType_) {
      audioSpecific = lastReceivedAudioSpecific_;
      videoSpecific = lastReceivedVideoSpecific_;
      isRED = false;
      return 0;
    }
    if (payloadType == redPayloadType_) {
      // The low seven bits of the first RED byte are the inner type; the top bit says whether
      // another block follows. 0xE0 & 0x7F gives 96.
      payloadType = static_cast<int8_t>(firstPayloadByte & 0x7F);
      isRED = true;
      if (payloadType == redPayloadType_) return -1;  // RED inside RED
      // lastReceivedPayloadType_ holds the inner type and not RED's own, so a run of RED packets
      // with the same codec ends here and does not restart the decoder.
      if (payloadType == lastReceivedPayloadType_) {
        audioSpecific = lastReceivedAudioSpecific_;
        videoSpecific = lastReceivedVideoSpecific_;
        return 0;
      }
    }
    if (audio_) {
      uint32_t cnFrequency = 0;
      // Telephone events and comfort noise leave lastReceivedPayloadType_ alone, so speech that
      // resumes after them does not initialise the decoder again. cnFrequency stays 0 for a
      // telephone event, which keeps the frequency untouched.
      if (IsTelephoneEventPayloadType(payloadType) || IsCNPayloadType(payloadType, &cnFrequency)) {
        if (cnFrequency != 0) audioSpecific.frequency = cnFrequency;
        isRED = false;
        return 0;
      }
    }
    auto it = payloadTypeMap_.find(payloadType);
    if (it == payloadTypeMap_.end()) return -1;
    const ModuleRTPUtility::Payload& payload = *it->second;
    CopyPayloadName(payloadName, payload);
    lastReceivedPayloadType_ = payloadType;
    if (payload.audio) {
      lastReceivedAudioSpecific_ = payload.typeSpecific.Audio;
      audioSpecific = payload.typeSpecific.Audio;
      reInitializeDecoder = true;
    } else {
      lastReceivedVideoSpecific_ = payload.typeSpecific.Video;
      videoSpecific = payload.typeSpecific.Video;
      // FEC packets share the stream with the media and must not restart its decoder. With video
      // 96 and FEC 97, the order 96, 97, 96 initialises once: at the second 96 the media type is
      // still 96.
      if (videoSpecific.videoCodecType != kRtpFecVideo &&
          lastReceivedMediaPayloadType_ != payloadType) {
        reInitializeDecoder = true;
        lastReceivedMediaPayloadType_ = payloadType;
      }
    }
    // Jitter and loss figures start again with the new codec. This nests the lock as
    // CheckSSRCChanged does.
    if (reInitializeDecoder) ResetStatistics();
  }
  if (!reInitializeDecoder) return 0;
  CriticalSectionScoped lock(criticalSectionCbs_.get());
  if (cbRtpFeedback_ == nullptr) return 0;
  if (audio_) {
    if (cbRtpFeedback_->OnInitializeDecoder(id_, payloadType, payloadName,
                                            static_cast<int32_t>(audioSpecific.frequency),
                                            audioSpecific.channels, audioSpecific.rate) == -1) {
      Trace::Add(kLevelError, kModuleRtpRtcp, id_,
                 "Failed to create audio decoder for payload type:%d", payloadType);
      return -1;
    }
  } else if (cbRtpFeedback_->OnInitializeDecoder(id_, payloadType, payloadName, kVideoPayloadRate,
                                                 1, 0) == -1) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_,
               "Failed to create video decoder for payload type:%d", payloadType);
    return -1;
  }
  return 0;
}

// Compares the packet's contributing sources with the previous list and reports those that joined
// or left. The new list is stored under the receive lock, and the comparison then works on a copy
// of the old one, so the callbacks run without that lock.
void RTPReceiver::CheckCSRCChanged(const ParsedRtpHeader* rtpHeader) {
  uint8_t oldNumCSRCs = 0;
  uint32_t oldRemoteCSRC[kRtpCsrcSize] = {};
  int32_t numCSRCsDiff = 0;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
    // Telephone events leave the list as it is, so one of them cannot make sources seem to leave.
    if (IsTelephoneEventPayloadType(static_cast<int8_t>(rtpHeader->payloadType))) return;
    numEnergy_ = rtpHeader->type.Audio.numEnergy;
    if (numEnergy_ > 0 && numEnergy_ <= kRtpCsrcSize) {
      std::memcpy(currentRemoteEnergy_, rtpHeader->type.Audio.arrOfEnergy, numEnergy_);
    }
    oldNumCSRCs = numCSRCs_;
    std::memcpy(oldRemoteCSRC, currentRemoteCSRC_, sizeof(oldRemoteCSRC));
    const uint8_t numCSRCs = rtpHeader->numCSRCs;
    if (numCSRCs > 0 && numCSRCs <= kRtpCsrcSize) {
      std::memcpy(currentRemoteCSRC_, rtpHeader->arrOfCSRCs, numCSRCs * sizeof(uint32_t));
    }
    // Packets without sources, following others without, need no comparison.
    if (numCSRCs == 0 && oldNumCSRCs == 0) return;
    numCSRCsDiff = numCSRCs - oldNumCSRCs;
    numCSRCs_ = numCSRCs;
  }
  CriticalSectionScoped lock(criticalSectionCbs_.get());
  if (cbRtpFeedback_ == nullptr) return;
  bool haveCalledCallback = false;
  // Two passes find the differences: from {1, 2} to {2, 3}, this one reports 3 as added and the
  // next one 1 as removed. Entries of 0 are skipped in both, because 0 is the value the last call
  // uses for a change of count alone.
  for (uint8_t i = 0; i < rtpHeader->numCSRCs && i < kRtpCsrcSize; ++i) {
    const uint32_t csrc = rtpHeader->arrOfCSRCs[i];
    if (csrc == 0) continue;
    bool found = false;
    for (uint8_t j = 0; j < oldNumCSRCs; ++j) found = found || oldRemoteCSRC[j] == csrc;
    if (!found) {
      haveCalledCallback = true;
      cbRtpFeedback_->OnIncomingCSRCChanged(id_, csrc, true);
    }
  }
  for (uint8_t i = 0; i < oldNumCSRCs; ++i) {
    const uint32_t csrc = oldRemoteCSRC[i];
    if (csrc == 0) continue;
    bool found = false;
    for (uint8_t j = 0; j < rtpHeader->numCSRCs && j < kRtpCsrcSize; ++j) {
      found = found || rtpHeader->arrOfCSRCs[j] == csrc;
    }
    if (!found) {
      haveCalledCallback = true;
      cbRtpFeedback_->OnIncomingCSRCChanged(id_, csrc, false);
    }
  }
  // The count changed but no source by name did: from {5} to {5, 0} the callback gets source 0
  // with true, for a longer list.
  if (!haveCalledCallback && numCSRCsDiff != 0) {
    cbRtpFeedback_->OnIncomingCSRCChanged(id_, 0, numCSRCsDiff > 0);
  }
}

// The way out to the data callback. A video payload stopped at the gate returns 0, as it did
// arrive and is no error; without a callback the result is -1. The callback runs under
// criticalSectionCbs_, so a slow consumer also delays the notifications and the setters of the
// callbacks.
int32_t RTPReceiver::DeliverPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                        ParsedRtpHeader* rtpHeader) {
  if (!audio_ && !PassesKeyFrameGate(*rtpHeader, payloadData, payloadSize)) return 0;
  CriticalSectionScoped lock(criticalSectionCbs_.get());
  if (cbRtpData_ == nullptr) return -1;
  return cbRtpData_->OnReceivedPayloadData(payloadData, payloadSize, rtpHeader);
}

// ---- Statistics ----

uint32_t RTPReceiver::PayloadRate() const { return audio_ ? AudioFrequency() : kVideoPayloadRate; }

// Locks for callers outside; ArrivedLaterThanItsTimestamp itself expects the receive lock held.
bool RTPReceiver::IsOldPacket(uint16_t sequenceNumber, uint32_t timestamp) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  return sequence_.NotAhead(sequenceNumber) && ArrivedLaterThanItsTimestamp(timestamp);
}

bool RTPReceiver::ArrivedLaterThanItsTimestamp(uint32_t timestamp) {
  const uint32_t frequencyKhz = audio_ ? AudioFrequency() / 1000 : kVideoRateKhz;
  const int32_t elapsedMs = static_cast<int32_t>(clock_.TimeInMilliseconds() - lastReceiveTime_);
  int32_t timestampDiffMs = 0;
  // An audio frequency below 1000 gives 0 kHz. The division is then skipped, and the elapsed time
  // alone is compared with the allowed delay.
  if (frequencyKhz > 0) {
    timestampDiffMs = static_cast<int32_t>((timestamp - lastReceivedTimestamp_) / frequencyKhz);
  }
  // Remains 0 when the module has no round trip to give, which selects the jitter branch below.
  uint16_t minRtt = 0;
  rtpRtcp_.RTT(SSRC_, nullptr, nullptr, &minRtt, nullptr);
  int32_t maxDelayMs = 0;
  if (minRtt == 0) {
    // Without a round trip, the jitter (two standard deviations) bounds the delay.
    const float jitterStd = std::sqrt(static_cast<float>(jitterQ4_ >> 4));
    // jitterQ4_ >> 4 is taken as a variance in ticks: 8100 has the root 90, and at 90 ticks per
    // millisecond twice that allows 2 ms.
    maxDelayMs = frequencyKhz == 0
                     ? 1
                     : static_cast<int32_t>((2 * jitterStd) / static_cast<float>(frequencyKhz));
    // Small jitter rounds down to 0; at least 1 ms is allowed, as in the other branch.
    if (maxDelayMs == 0) maxDelayMs = 1;
  } else {
    // A third of the smallest round trip, plus one: 60 ms allows 21.
    maxDelayMs = (minRtt / 3) + 1;
  }
  return elapsedMs > timestampDiffMs + maxDelayMs;
}

// Counts one delivered packet and feeds the jitter. Needs the receive lock held and
// lastReceivedTimestamp_ still at the packet before. `bytes` is the payload alone, without header
// and padding.
void RTPReceiver::UpdateReceiveStatistics(const ParsedRtpHeader* rtpHeader, uint16_t bytes,
                                          bool oldPacket, const RtpArrival& arrival,
                                          RtpReceiveSequence::Verdict verdict) {
  const uint32_t frequency = PayloadRate();
  // The arrival time in the units of the stream's timestamps, so that UpdateJitter can subtract
  // one from the other.
  const uint32_t receiveTimeRTP =
      ModuleRTPUtility::NtpToRtp(arrival.ntpSeconds, arrival.ntpFraction, frequency);
  Update(bytes);
  receivedByteCount_ += bytes;
  ++receivedPacketCount_;
  // A running average of the bytes around the payload, one sixteenth of it new each time: 12
  // before and 28 now give (180 + 28) >> 4 = 13.
  receivedPacketOH_ = static_cast<uint16_t>(
      (15 * receivedPacketOH_ + rtpHeader->headerLength + rtpHeader->paddingLength) >> 4);
  // With resends asked for, a resent packet does not count as received: the reports give the
  // loss on the path.
  const bool received = !oldPacket || nackMethod_ == kNackOff;
  switch (sequence_.Count(SequencePacket(*rtpHeader, arrival), verdict, received)) {
    case RtpReceiveSequence::Counted::kStarted:
      // The first packet has no predecessor to measure against, so it only sets the reference
      // time. The flag also opens EstimatedRemoteTimeStamp, since a reference of 0 is a possible
      // time.
      localTimeLastReceivedTimestamp_ = receiveTimeRTP;
      haveLocalTimeLastReceivedTimestamp_ = true;
      break;
    case RtpReceiveSequence::Counted::kAdvanced:
      // The jitter takes the packets in order of their numbers.
      UpdateJitter(*rtpHeader, receiveTimeRTP);
      localTimeLastReceivedTimestamp_ = receiveTimeRTP;
      break;
    // Neither moves the reference time, which stays with the last packet that started or advanced
    // the count.
    case RtpReceiveSequence::Counted::kFilled:
    case RtpReceiveSequence::Counted::kSkipped:
      break;
  }
}

// Updates two smoothed jitters in sixteenths of a tick: one from the plain timestamps, one with
// the transmission offsets added.
void RTPReceiver::UpdateJitter(const ParsedRtpHeader& rtpHeader, uint32_t receiveTimeRTP) {
  // Packets of one frame share a timestamp but leave one after another, and that spacing is not
  // jitter.
  if (rtpHeader.timestamp == lastReceivedTimestamp_) return;
  const int32_t arrival = static_cast<int32_t>(receiveTimeRTP - localTimeLastReceivedTimestamp_);
  const int32_t sent = static_cast<int32_t>(rtpHeader.timestamp - lastReceivedTimestamp_);
  // In 64 bits: a sender's timestamps may jump anywhere, and the difference of two such
  // differences passes 31 bits.
  auto distance = [](int32_t a, int32_t b) {
    // The largest distance, from -2^31 to 2^31 - 1, is 2^32 - 1 and just fits the unsigned result.
    return static_cast<uint32_t>(std::llabs(static_cast<int64_t>(a) - b));
  };
  const uint32_t timeDiffSamples = distance(arrival, sent);
  // The limit also keeps the shift within 32 bits: 449999 << 4 is 7199984.
  if (timeDiffSamples < kMaxJitterStep) {
    const int32_t jitterDiffQ4 =
        (static_cast<int32_t>(timeDiffSamples << 4) - static_cast<int32_t>(jitterQ4_));
    // Moves a sixteenth of the way to the new distance, the 8 rounding to nearest. Packets sent
    // 3000 ticks apart that arrive 3600 apart differ by 600; from 0 the step is (9600 + 8) >> 4 =
    // 600, or 37 ticks after the final shift.
    jitterQ4_ = static_cast<uint32_t>(static_cast<int32_t>(jitterQ4_) + ((jitterDiffQ4 + 8) >> 4));
  }
  // The offsets move each timestamp to the time the packet was really sent: 3000 ticks apart with
  // offsets 0 and 90 makes 3090. The sums are unsigned, so negative offsets work by wrapping.
  const int32_t sentWithOffset = static_cast<int32_t>(
      (rtpHeader.timestamp + static_cast<uint32_t>(rtpHeader.transmissionTimeOffset)) -
      (lastReceivedTimestamp_ + static_cast<uint32_t>(lastReceivedTransmissionTimeOffset_)));
  const uint32_t timeDiffSamplesExt = distance(arrival, sentWithOffset);
  if (timeDiffSamplesExt < kMaxJitterStep) {
    const int32_t jitterDiffQ4 = static_cast<int32_t>(timeDiffSamplesExt << 4) -
                                 static_cast<int32_t>(jitterQ4TransmissionTimeOffset_);
    jitterQ4TransmissionTimeOffset_ = static_cast<uint32_t>(
        static_cast<int32_t>(jitterQ4TransmissionTimeOffset_) + ((jitterDiffQ4 + 8) >> 4));
  }
}

// Passes a local for `missing`, because the other overload refuses a null one.
int32_t RTPReceiver::Statistics(uint8_t* fractionLost, uint32_t* cumulativeLost,
                                uint32_t* extendedMax, uint32_t* jitter, uint32_t* maxJitter,
                                uint32_t* jitterTransmissionTimeOffset, bool reset) const {
  int32_t missing = 0;
  return Statistics(fractionLost, cumulativeLost, extendedMax, jitter, maxJitter,
                    jitterTransmissionTimeOffset, &missing, reset);
}

// With `reset` it takes a new report from sequence_, which closes the interval, and remembers it;
// without, it repeats the remembered one. `missing` is written only with `reset`. Other outputs
// may be null. Though const, a call with `reset` changes what the next report covers, so one
// caller should own it.
int32_t RTPReceiver::Statistics(uint8_t* fractionLost, uint32_t* cumulativeLost,
                                uint32_t* extendedMax, uint32_t* jitter, uint32_t* maxJitter,
                                uint32_t* jitterTransmissionTimeOffset, int32_t* missing,
                                bool reset) const {
  if (missing == nullptr) return -1;
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  if (!sequence_.Started()) return -1;  // nothing received
  if (!reset) {
    // No report has been taken since the start or the last ResetStatistics, so there is none to
    // repeat.
    if (!reportTaken_) return -1;
    if (fractionLost != nullptr) *fractionLost = lastReportFractionLost_;
    if (cumulativeLost != nullptr) *cumulativeLost = lastReportCumulativeLost_;
    if (extendedMax != nullptr) *extendedMax = lastReportExtendedHighSeqNum_;
    if (jitter != nullptr) *jitter = lastReportJitter_;
    if (maxJitter != nullptr) *maxJitter = jitterMaxQ4_ >> 4;
    if (jitterTransmissionTimeOffset != nullptr) {
      *jitterTransmissionTimeOffset = lastReportJitterTransmissionTimeOffset_;
    }
    return 0;
  }
  const RtpReceiveSequence::Report report = sequence_.TakeReport(clock_.TimeInMilliseconds());
  *missing = static_cast<int32_t>(report.lostInInterval);
  // The maximum is sampled here, once per report; a peak between two reports does not show in it.
  if (jitterQ4_ > jitterMaxQ4_) jitterMaxQ4_ = jitterQ4_;

  lastReportFractionLost_ = report.fractionLost;
  lastReportCumulativeLost_ = report.cumulativeLost;
  lastReportExtendedHighSeqNum_ = report.extendedHighest;
  // Drops the four fraction bits: 600 is reported as 37 ticks.
  lastReportJitter_ = jitterQ4_ >> 4;
  lastReportJitterTransmissionTimeOffset_ = jitterQ4TransmissionTimeOffset_ >> 4;
  reportTaken_ = true;

  if (fractionLost != nullptr) *fractionLost = lastReportFractionLost_;
  if (cumulativeLost != nullptr) *cumulativeLost = lastReportCumulativeLost_;
  if (extendedMax != nullptr) *extendedMax = lastReportExtendedHighSeqNum_;
  if (jitter != nullptr) *jitter = lastReportJitter_;
  if (maxJitter != nullptr) *maxJitter = jitterMaxQ4_ >> 4;
  if (jitterTransmissionTimeOffset != nullptr) {
    *jitterTransmissionTimeOffset = lastReportJitterTransmissionTimeOffset_;
  }
  return 0;
}

// Locks by itself and is also called with the lock held. The held packets go too, because their
// run numbers refer to the sequence state just reset. The lastReceived fields stay;
// CheckSSRCChanged clears those it needs to.
int32_t RTPReceiver::ResetStatistics() {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  sequence_.Reset();
  held_.clear();
  reportTaken_ = false;
  lastReportFractionLost_ = 0;
  lastReportCumulativeLost_ = 0;
  lastReportExtendedHighSeqNum_ = 0;
  lastReportJitter_ = 0;
  lastReportJitterTransmissionTimeOffset_ = 0;
  jitterQ4_ = 0;
  jitterMaxQ4_ = 0;
  jitterQ4TransmissionTimeOffset_ = 0;
  receivedByteCount_ = 0;
  receivedPacketCount_ = 0;
  return 0;
}

// Payload bytes and packets since the last reset, both modulo 2^32. A null pointer skips that
// figure.
int32_t RTPReceiver::DataCounters(uint32_t* bytesReceived, uint32_t* packetsReceived) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  if (bytesReceived != nullptr) *bytesReceived = receivedByteCount_;
  if (packetsReceived != nullptr) *packetsReceived = receivedPacketCount_;
  return 0;
}

// Clears the two counters only; the loss and jitter figures go on, unlike with ResetStatistics.
int32_t RTPReceiver::ResetDataCounters() {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  receivedByteCount_ = 0;
  receivedPacketCount_ = 0;
  return 0;
}

// ---- Time-outs and queries ----

int32_t RTPReceiver::SetPacketTimeout(uint32_t timeoutMS) {
  // 0 turns the check off.
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  packetTimeOutMS_ = timeoutMS;
  return 0;
}

void RTPReceiver::CheckPacketTimeout() {
  bool packetTimeOut = false;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
    if (packetTimeOutMS_ == 0 || !receiving_) return;
    const uint32_t now = clock_.TimeInMilliseconds();
    // The signed difference holds across the clock's wrap: a packet at 0xFFFFFFF0 and a clock at
    // 10 are 26 ms apart.
    if (static_cast<int32_t>(now - lastReceiveTime_) > static_cast<int32_t>(packetTimeOutMS_)) {
      // Once per silence; the next packet is a first packet again.
      packetTimeOut = true;
      receiving_ = false;
      lastReceiveTime_ = 0;
      // With the types forgotten, the next packet counts as a payload change and initialises the
      // decoder again.
      lastReceivedPayloadType_ = -1;
      lastReceivedMediaPayloadType_ = -1;
    }
  }
  if (!packetTimeOut) return;
  CriticalSectionScoped lock(criticalSectionCbs_.get());
  if (cbRtpFeedback_ != nullptr) cbRtpFeedback_->OnPacketTimeout(id_);
}

// Reports alive for a packet within the last kAliveMs, and at exactly 1000 ms no longer. Otherwise
// a silent audio stream whose RTCP goes on and whose last payload was short, say 4 bytes, is
// kRtpNoRtp; the rest is dead.
void RTPReceiver::ReportDeadOrAlive(bool RTCPalive, uint32_t now) {
  RTPAliveType alive = kRtpDead;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
    if (receiving_ &&
        static_cast<int32_t>(now - lastReceiveTime_) < static_cast<int32_t>(kAliveMs)) {
      alive = kRtpAlive;
    } else if (RTCPalive && audio_ && lastReceivedPayloadLength_ < kCnPayloadLength) {
      alive = kRtpNoRtp;  // comfort noise likely
    }
  }
  CriticalSectionScoped lock(criticalSectionCbs_.get());
  if (cbRtpFeedback_ != nullptr) cbRtpFeedback_->OnPeriodicDeadOrAlive(id_, alive);
}

void RTPReceiver::ProcessBitrate(uint32_t now) {
  if (!Due(now)) return;  // most steps, without the lock
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  ProcessRates(now);
}

uint32_t RTPReceiver::RemoteSSRC() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  return SSRC_;
}

// Returns the count and fills that many entries; the array needs room for kRtpCsrcSize.
int32_t RTPReceiver::CSRCs(uint32_t arrOfCSRC[kRtpCsrcSize]) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  std::memcpy(arrOfCSRC, currentRemoteCSRC_, numCSRCs_ * sizeof(uint32_t));
  return numCSRCs_;
}

int32_t RTPReceiver::EstimatedRemoteTimeStamp(uint32_t& timestamp) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  if (!haveLocalTimeLastReceivedTimestamp_) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "%s invalid state", "EstimatedRemoteTimeStamp");
    return -1;
  }
  const uint32_t now = ModuleRTPUtility::CurrentRtpTimestamp(&clock_, PayloadRate());
  // Adds the ticks passed since the last packet to its timestamp: 50000, and 100 ms later at 90
  // kHz, gives 59000. Unsigned arithmetic carries it over the wrap.
  timestamp = (now - localTimeLastReceivedTimestamp_) + lastReceivedTimestamp_;
  return 0;
}

// Applies from the next packet on; the stream already followed is not reset.
int32_t RTPReceiver::SetSSRCFilter(bool enable, uint32_t allowedSSRC) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  useSSRCFilter_ = enable;
  SSRCFilter_ = enable ? allowedSSRC : 0;
  return 0;
}

// With the filter off it returns -1 and leaves `allowedSSRC` untouched.
int32_t RTPReceiver::SSRCFilter(uint32_t& allowedSSRC) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  if (!useSSRCFilter_) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "%s invalid state", "SSRCFilter");
    return -1;
  }
  allowedSSRC = SSRCFilter_;
  return 0;
}

// With kNackOff every delivered packet counts as received in the loss figures; with other methods,
// those judged old do not.
int32_t RTPReceiver::SetNACKStatus(int32_t method) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  nackMethod_ = method;
  return 0;
}

// Flag and SSRC change under one lock, so no packet is judged with a new flag and an old SSRC.
void RTPReceiver::SetRetransmitStream(bool enable, uint32_t SSRC) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  RTX_ = enable;
  ssrcRTX_ = SSRC;
}

void RTPReceiver::RetransmitStream(bool* enable, uint32_t* SSRC) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  *enable = RTX_;
  *SSRC = ssrcRTX_;
}

uint32_t RTPReceiver::LastReceivedTimestamp() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  return lastReceivedTimestamp_;
}

uint16_t RTPReceiver::LastReceivedSequenceNumber() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  return lastReceivedSequenceNumber_;
}

// The type of the last video payload, FEC included, so it may read kRtpFecVideo between media
// packets.
RtpVideoCodecKind RTPReceiver::LastReceivedVideoCodecType() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_.get());
  return static_cast<RtpVideoCodecKind>(lastReceivedVideoSpecific_.videoCodecType);
}

}  // namespace tessaromedia
