/*
 * Runs a sending and a receiving video coding module against each other over a simulated network,
 * in steps of one millisecond on a hand-driven clock. Captures enter module A, whose payloads pass
 * through SendPayload, RTP A and a lossy transport to RTP B and module B, which hands decoded
 * pictures to the renderer. Key-frame requests and NACKs travel back over a second transport that
 * only delays. The helper classes refer back to the one link and keep their counts and loss
 * records there. Seeded random draws make the losses repeatable, and time moves only at the end of
 * Step.
 */
#include "module/video_coding/main/test/VideoCodingLink.h"

#include <algorithm>
#include <cstring>

#include "module/interface/ParsedRtpHeader.h"
#include "module/interface/VideoFrame.h"
#include "module/rtp_rtcp/test/VideoTestSupport.h"

namespace testbed {

namespace {

// H.264 payload headers (RFC 6184): a NAL unit header's F and NRI bits and its type; the FU
// header's start and end bits.
constexpr uint8_t kNalForbiddenAndNri = 0xE0;
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalStapA = 24;
constexpr uint8_t kNalFuA = 28;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;
// The indicator and the FU header, so a limit of 102 payload bytes leaves 100 for the unit's data.
constexpr uint32_t kFuHeadersBytes = 2;

}  // namespace

using tessaromedia::ParsedRtpHeader;
using tessaromedia::PayloadFrameType;
using tessaromedia::RTPFragmentationHeader;
using tessaromedia::RTPVideoHeader;

// Gives the video coding modules the same time as the RTP modules. It only refers to the RTP
// clock, so advancing that one moves both.
class VideoCodingLink::LinkClock : public tessaromedia::Clock {
 public:
  explicit LinkClock(tessaromedia::test::ManualRtpClock& rtpClock) : rtpClock_(rtpClock) {}
  int64_t MillisecondTimestamp() override { return rtpClock_.TimeInMilliseconds(); }
  int64_t MicrosecondTimestamp() override { return MillisecondTimestamp() * 1000; }
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override {
    rtpClock_.CurrentNtp(seconds, fractions);
  }
  int64_t NtpTimeInMilliseconds() override { return MillisecondTimestamp(); }

 private:
  tessaromedia::test::ManualRtpClock& rtpClock_;
};

// Module A's payloads into RTP A.
class VideoCodingLink::Packetizer : public tessaromedia::VCMPacketizationCallback {
 public:
  explicit Packetizer(VideoCodingLink& link) : link_(link) {}
  // The payload type argument is ignored: SendPayload sends with the type the constructor took
  // from the codec settings.
  int32_t SendData(PayloadFrameType frameType, uint8_t, uint32_t timeStamp,
                   const uint8_t* payloadData, uint32_t payloadSize,
                   const RTPFragmentationHeader& fragmentation,
                   const RTPVideoHeader* rtpVideoHdr) override {
    return link_.SendPayload(frameType, timeStamp, payloadData, payloadSize, fragmentation,
                             rtpVideoHdr);
  }

 private:
  VideoCodingLink& link_;
};

// The common entry for module A's payloads and for external frames. It splits large H.264 units if
// asked to, records the payload as sent, and passes it to RTP A.
int32_t VideoCodingLink::SendPayload(PayloadFrameType frameType, uint32_t timeStamp,
                                     const uint8_t* payload, uint32_t size,
                                     const RTPFragmentationHeader& fragmentation,
                                     const RTPVideoHeader* header) {
  // Units already packed as FU-A or STAP-A are left alone, which also ends the recursion when
  // SendFragmented hands its fragments back here. The limit has to exceed the two header bytes, or
  // a fragment would have no room for data.
  if (config_.codec == tessaromedia::kVideoCodecH264 && config_.fuaPayloadBytes > kFuHeadersBytes &&
      size > config_.fuaPayloadBytes && (payload[0] & kNalTypeMask) != kNalFuA &&
      (payload[0] & kNalTypeMask) != kNalStapA) {
    return SendFragmented(frameType, timeStamp, payload, size, fragmentation, header);
  }
  // Recorded only after the split above, so a fragmented unit is not stored twice. Payloads with
  // the same timestamp append to one frame, and since this comes before the transport, lost
  // packets are included.
  std::vector<uint8_t>& frame = sent_.frames[timeStamp];
  if (frameType == tessaromedia::kVideoFrameKey) sent_.key[timeStamp] = true;
  if (config_.codec == tessaromedia::kVideoCodecVP8) {
    frame.insert(frame.end(), payload, payload + size);
  } else if (size > 2 && (payload[0] & 0x1F) == 28) {
    // FU-A: the unit behind a start code, its header rebuilt from the FU bytes.
    if ((payload[1] & 0x80) != 0) {
      // Only the start fragment writes a start code and a header. For a unit header of 0x65 the FU
      // bytes are 0x7C 0x85, and 0x60 | 0x05 gives 0x65 again; later fragments just append data.
      frame.insert(frame.end(), {0, 0, 0, 1});
      frame.push_back(static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F)));
    }
    frame.insert(frame.end(), payload + 2, payload + size);
  } else if (size > 0) {
    frame.insert(frame.end(), {0, 0, 0, 1});
    frame.insert(frame.end(), payload, payload + size);
  }
  // Declared outside the branch because `header` may point to it until the send call at the end.
  RTPVideoHeader cameraHeader{};
  if (config_.vp8WithoutPictureIds && header != nullptr &&
      header->codec == tessaromedia::kRTPVideoVP8) {
    // The caller's header is const, so the ids are removed from a copy.
    cameraHeader = *header;
    tessaromedia::RTPVideoHeaderVP8& vp8 = cameraHeader.codecHeader.VP8;
    vp8.pictureId = tessaromedia::kNoPictureId;
    vp8.tl0PicIdx = tessaromedia::kNoTl0PicIdx;
    vp8.temporalIdx = tessaromedia::kNoTemporalIdx;
    vp8.layerSync = false;
    vp8.keyIdx = tessaromedia::kNoKeyIdx;
    header = &cameraHeader;
  }
  return rtpA_->SendOutgoingData(frameType, static_cast<int8_t>(payloadType_), timeStamp, payload,
                                 size, &fragmentation, header);
}

int32_t VideoCodingLink::SendFragmented(PayloadFrameType frameType, uint32_t timeStamp,
                                        const uint8_t* unit, uint32_t size,
                                        const RTPFragmentationHeader& fragmentation,
                                        const RTPVideoHeader* header) {
  // RFC 6184 5.8: the FU indicator keeps the unit's F and NRI bits with type 28; the FU header
  // holds the start and end bits and the unit's type; the unit's own header byte is not sent.
  const uint8_t indicator = static_cast<uint8_t>((unit[0] & kNalForbiddenAndNri) | kNalFuA);
  const uint8_t type = unit[0] & kNalTypeMask;
  const uint32_t room = config_.fuaPayloadBytes - kFuHeadersBytes;
  std::vector<uint8_t> fragment;
  // Starts at 1 because the unit's header byte travels in the FU bytes. With room for 100, a unit
  // of 250 bytes gives fragments at 1, 101 and 201 with 100, 100 and 49 bytes. SendPayload splits
  // only units above the limit, so there are at least two fragments and start and end never meet
  // in one.
  for (uint32_t offset = 1; offset < size; offset += room) {
    const uint32_t bytes = std::min(room, size - offset);
    uint8_t fuHeader = type;
    if (offset == 1) fuHeader |= kFuStart;
    if (offset + bytes == size) fuHeader |= kFuEnd;
    fragment.assign({indicator, fuHeader});
    fragment.insert(fragment.end(), unit + offset, unit + offset + bytes);
    const int32_t result =
        SendPayload(frameType, timeStamp, fragment.data(), static_cast<uint32_t>(fragment.size()),
                    fragmentation, header);
    // Stops at the first failure; fragments before it are already on their way.
    if (result != 0) return result;
  }
  return 0;
}

// RTP B's payloads into module B.
class VideoCodingLink::Forwarder : public tessaromedia::RtpData {
 public:
  explicit Forwarder(VideoCodingLink& link) : link_(link) {}
  // RTP B gets 0 whatever module B answers to the packet.
  int32_t OnReceivedPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                const ParsedRtpHeader* rtpHeader) override {
    link_.vcmB_->IncomingPacket(payloadData, payloadSize, *rtpHeader);
    return 0;
  }

 private:
  VideoCodingLink& link_;
};

// Key-frame requests reaching RTP A.
class VideoCodingLink::SenderFeedback : public tessaromedia::RtcpIntraFrameObserver {
 public:
  explicit SenderFeedback(VideoCodingLink& link) : link_(link) {}
  void OnReceivedIntraFrameRequest(uint32_t) override { Request(); }
  // A slice loss indication is answered with a key frame like a direct request, while reference
  // picture selections have no effect.
  void OnReceivedSLI(uint32_t, uint8_t) override { Request(); }
  void OnReceivedRPSI(uint32_t, uint64_t) override {}

 private:
  void Request() {
    // With keyFramesOnlyAtCaptures the receiver's requests end here, which leaves Step's own
    // requests at the configured captures.
    if (!link_.config_.keyFramesOnlyAtCaptures) link_.vcmA_->IntraFrameRequest();
  }

  VideoCodingLink& link_;
};

// Module B's requests, sent by RTP B.
class VideoCodingLink::ReceiverRequests : public tessaromedia::VCMFrameTypeCallback,
                                          public tessaromedia::VCMPacketRequestCallback {
 public:
  explicit ReceiverRequests(VideoCodingLink& link) : link_(link) {}
  // Requests made after a picture was shown are also counted apart, so that start-up requests can
  // be told from later ones. Times are relative to the first capture.
  int32_t RequestKeyFrame() override {
    ++link_.keyRequests_;
    if (!link_.renderer_.pictures.empty()) ++link_.keyRequestsAfterFirstPicture_;
    link_.keyRequestTimesMs_.push_back(link_.NowMs() - link_.renderer_.firstCaptureMs);
    return link_.rtpB_->RequestKeyFrame();
  }
  // Becomes a key-frame request and is counted as one.
  int32_t SliceLossIndicationRequest(uint64_t) override { return RequestKeyFrame(); }
  int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) override {
    ++link_.nackRequests_;
    // Counts how often module B asked for each number. What really leaves in RTCP packets is
    // recorded separately by NoteNacks.
    for (uint16_t i = 0; i < length; ++i) ++link_.requested_[sequenceNumbers[i]];
    return link_.rtpB_->SendPacedNACK(sequenceNumbers, length);
  }

 private:
  VideoCodingLink& link_;
};

int32_t LinkRenderer::FrameToRender(tessaromedia::VideoFrame& frame) {
  RenderedPicture picture;
  // Unsigned subtraction survives the 32-bit wrap: with an offset of 0xFFFFFF00 and 3000 ticks per
  // frame, frame 1 arrives as 2744 and comes out as 3000 again.
  picture.timeStamp = frame.TimeStamp() - timestampOffset;
  picture.frame = static_cast<int>(picture.timeStamp / frameTicks);
  // 90 ticks are one millisecond, so frame 3 at 3000 ticks per frame was captured 100 ms after the
  // first one.
  picture.renderMinusCaptureMs =
      frame.RenderTimeMs() -
      (firstCaptureMs + static_cast<int64_t>(picture.frame) * frameTicks / 90);
  // The source can redraw any picture from its index, so the original needs no storing. A picture
  // of another size has nothing to be compared with, and its psnr keeps the default.
  if (source != nullptr && frame.Width() == source->width() && frame.Height() == source->height()) {
    const std::vector<uint8_t> original = source->Picture(static_cast<uint32_t>(picture.frame));
    picture.psnr = I420PsnrOf(frame.Buffer(), original.data(), frame.Width(), frame.Height());
  }
  if (clock != nullptr) picture.deliveredMs = clock->MillisecondTimestamp();
  if (keepBytes) picture.bytes.assign(frame.Buffer(), frame.Buffer() + frame.Length());
  pictures.push_back(std::move(picture));
  return 0;
}

bool VideoCodingLink::LinkTransport::IsFecPacket(const uint8_t* bytes, int32_t length) {
  constexpr int32_t kFixedHeader = 12;
  // Each contributing source adds four bytes: a first byte of 0x82 gives 20. The length is checked
  // before the byte behind the header, which names the payload type inside RED, is read.
  const int32_t headerLength = kFixedHeader + 4 * (bytes[0] & 0x0F);
  return length > headerLength && (bytes[1] & 0x7F) == tessaromedia::test::kRedPayloadType &&
         (bytes[headerLength] & 0x7F) == tessaromedia::test::kUlpfecPayloadType;
}

// Removes the start timestamp modulo 2^32, which puts packets on the same scale from zero as the
// timestamps AddFrame sets.
uint32_t VideoCodingLink::LinkTransport::TimestampOf(const uint8_t* bytes) const {
  const uint32_t timestamp =
      static_cast<uint32_t>(bytes[4] << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7]);
  return timestamp - link_.config_.startTimestamp;
}

uint32_t VideoCodingLink::LinkTransport::FrameOf(const uint8_t* bytes) const {
  return TimestampOf(bytes) / link_.renderer_.frameTicks;
}

// Decides the fate of one outgoing packet. RTCP and everything on the way back is only delayed.
// The full length is returned for lost packets too, so the sender cannot notice a loss.
int32_t VideoCodingLink::LinkTransport::Queue(const void* data, int32_t length, bool media) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> packet(bytes, bytes + length);
  int64_t dueMs = link_.NowMs() + link_.config_.delayMs;
  if (!lossy_ || !media) {
    Schedule(dueMs, std::move(packet), media);
    return length;
  }
  const VideoLinkConfig& config = link_.config_;
  std::mt19937& random = link_.lossRandom_;
  std::uniform_real_distribution<double> draw(0.0, 1.0);
  // Counting comes before the loss decision, so the sent totals include packets that are lost
  // below.
  Count(bytes, length);
  NoteFecRun(bytes, length);
  // Draws only for the impairments asked for, so that a loss pattern stays with its seed.
  const uint32_t index = mediaSent_++;
  const bool lost = config.lossRate > 0 && draw(random) < config.lossRate;
  // LostOnPurpose keeps state, and the short circuit matters: a packet already lost by rate or by
  // index does not advance its position counters.
  if (lost || config.lostPackets.count(index) != 0 || LostOnPurpose(bytes, length)) {
    ++link_.packetsLost_;
    link_.lostSeqNums_.insert(static_cast<uint16_t>(bytes[2] << 8 | bytes[3]));
    link_.framesWithLosses_.insert(TimestampOf(bytes));
    return length;
  }
  link_.deliveredSeqNums_.insert(static_cast<uint16_t>(bytes[2] << 8 | bytes[3]));
  // Jitter is drawn per packet, so a later packet can become due earlier and overtake.
  if (config.jitterMs > 0) dueMs += std::uniform_int_distribution<int>(0, config.jitterMs)(random);
  // At most one packet is held back. It is scheduled behind the next one that gets through, with
  // that packet's due time: 7 held and 8 sent arrive as 8, 7.
  if (config.reorderRate > 0 && !heldBack_ && draw(random) < config.reorderRate) {
    heldBack_ = std::move(packet);
    return length;
  }
  const bool duplicate = config.duplicateRate > 0 && draw(random) < config.duplicateRate;
  // The copy has to be scheduled first, since the next line moves the packet away.
  if (duplicate) Schedule(dueMs, packet, true);
  Schedule(dueMs, std::move(packet), true);
  if (heldBack_) {
    Schedule(dueMs, std::move(*heldBack_), true);
    heldBack_.reset();
  }
  return length;
}

// A sequence number seen before is a resend and raises only resentPackets_, so the totals per
// frame hold first transmissions.
void VideoCodingLink::LinkTransport::Count(const uint8_t* bytes, int32_t length) {
  const uint16_t seqNum = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
  if (!counted_.insert(seqNum).second) {
    ++link_.resentPackets_;
    return;
  }
  SentStream& sent = link_.sent_;
  ++(IsFecPacket(bytes, length) ? sent.fecPackets : sent.mediaPackets)[TimestampOf(bytes)];
}

// Applies the losses configured by frame number. It changes state on the way, so it is to be
// called once per packet sent.
bool VideoCodingLink::LinkTransport::LostOnPurpose(const uint8_t* bytes, int32_t length) {
  const VideoLinkConfig& config = link_.config_;
  if (config.lostFrames.empty() && config.lostFecRuns.empty() && config.lostMedia.empty() &&
      config.lostPacketOfFrames.empty()) {
    return false;
  }
  const uint32_t frame = FrameOf(bytes);
  const bool fec = IsFecPacket(bytes, length);
  const auto one = config.lostPacketOfFrames.find(frame);
  if (!fec && one != config.lostPacketOfFrames.end()) {
    const uint16_t seqNum = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
    if (lostFrameSeqNums_.count(seqNum) != 0) return false;  // resent
    // Positions count from 0: kLast loses the packet with the marker bit, the other setting the
    // second media packet, so there a frame with a single packet loses nothing.
    const uint32_t position = mediaPacketsOfFrame_[frame]++;
    const bool marker = (bytes[1] & 0x80) != 0;
    const bool lose = one->second == VideoLinkConfig::LostPacket::kLast ? marker : position == 1;
    if (lose) lostFrameSeqNums_.insert(seqNum);
    return lose;
  }
  // lostFrames takes media and FEC alike, the other two sets just their own kind.
  const std::set<uint32_t>& lostPart = fec ? config.lostFecRuns : config.lostMedia;
  if (config.lostFrames.count(frame) == 0 && lostPart.count(frame) == 0) return false;
  const uint16_t seqNum = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
  // A sequence number is lost on purpose only once: the insert fails for a resend, which then gets
  // through.
  if (!lostFrameSeqNums_.insert(seqNum).second) return false;
  if (fec) link_.lostFecSeqNums_.insert(seqNum);
  return true;
}

// That an FEC packet was the last of its frame shows only when something else follows. So the
// latest one is remembered, replaced by each further one, and judged by FinishFecRun once the run
// has ended.
void VideoCodingLink::LinkTransport::NoteFecRun(const uint8_t* bytes, int32_t length) {
  if (link_.config_.lostLastFecPackets.empty()) return;
  const bool fec = IsFecPacket(bytes, length);
  const uint32_t frame = FrameOf(bytes);
  const uint16_t seqNum = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
  // A media packet or another frame's FEC packet closes the run.
  if (!fec || fecRunFrame_ != frame) FinishFecRun();
  if (!fec || link_.lostFecSeqNums_.count(seqNum) != 0) return;
  fecRunFrame_ = frame;
  fecRunLastOrder_ = scheduled_;  // Queue schedules it next
  fecRunLastSeqNum_ = seqNum;
}

void VideoCodingLink::LinkTransport::FinishFecRun() {
  if (!fecRunFrame_) return;
  const bool lose = link_.config_.lostLastFecPackets.count(*fecRunFrame_) != 0;
  fecRunFrame_.reset();
  if (!lose) return;
  // The packet was already scheduled, so it is taken out of the queue again. The order number
  // identifies it, as several packets may share a due time. If it is no longer queued, nothing is
  // counted.
  const auto last = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const InFlight& packet) {
    return packet.order == fecRunLastOrder_;
  });
  if (last == inFlight_.end()) return;
  inFlight_.erase(last);
  ++link_.packetsLost_;
  link_.lostFecSeqNums_.insert(fecRunLastSeqNum_);
  link_.lostSeqNums_.insert(fecRunLastSeqNum_);
}

// Keeps the queue sorted by due time and, for equal times, by sending order, so without jitter
// packets arrive as sent. With jitter, order 5 due at 125 goes before order 4 due at 130.
void VideoCodingLink::LinkTransport::Schedule(int64_t dueMs, std::vector<uint8_t> bytes,
                                              bool media) {
  const InFlight packet{dueMs, scheduled_++, std::move(bytes), media};
  const auto position = std::upper_bound(
      inFlight_.begin(), inFlight_.end(), packet, [](const InFlight& a, const InFlight& b) {
        return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
      });
  inFlight_.insert(position, packet);
}

int32_t VideoCodingLink::LinkTransport::SendPacket(int32_t, const void* data, int32_t length) {
  return Queue(data, length, true);
}

int32_t VideoCodingLink::LinkTransport::SendRTCPPacket(int32_t, const void* data, int32_t length) {
  // Only the way back carries the receiver's NACKs, so RTCP from the sender is not searched.
  if (!lossy_) NoteNacks(static_cast<const uint8_t*>(data), length);
  return Queue(data, length, false);
}

void VideoCodingLink::LinkTransport::NoteNacks(const uint8_t* bytes, int32_t length) {
  const std::vector<uint16_t> numbers =
      tessaromedia::test::GenericNackNumbers(bytes, static_cast<size_t>(length));
  if (numbers.empty()) return;
  // Counts RTCP packets with a NACK, not the numbers in them. Each number keeps a list of times,
  // so repeated requests can be told apart.
  ++link_.nackPackets_;
  for (const uint16_t number : numbers) link_.nackedOnTheWire_[number].push_back(link_.NowMs());
}

void VideoCodingLink::LinkTransport::DeliverDue(tessaromedia::RtpRtcp& module, int64_t nowMs) {
  // A frame's FEC packets all go out in the step that sends its last media packet.
  FinishFecRun();
  while (!inFlight_.empty() && inFlight_.front().dueMs <= nowMs) {
    // The packet is moved out and removed from the queue before the module sees it, so nothing
    // refers into the queue during the call.
    const std::vector<uint8_t> bytes = std::move(inFlight_.front().bytes);
    if (lossy_ && inFlight_.front().media) {
      // emplace keeps an existing entry, so a duplicate or a resend does not replace the first
      // arrival time.
      link_.firstArrivalsMs_.emplace(static_cast<uint16_t>(bytes[2] << 8 | bytes[3]), nowMs);
    }
    inFlight_.erase(inFlight_.begin());
    module.IncomingPacket(bytes.data(), static_cast<uint16_t>(bytes.size()));
  }
}

VideoCodingLink::VideoCodingLink(VideoLinkConfig config)
    : config_(config),
      clock_(std::make_unique<LinkClock>(rtpClock_)),
      source_(config.width, config.height, config.motion),
      transportAtoB_(*this, true),
      transportBtoA_(*this, false),
      lossRandom_(config.seed) {
  using namespace tessaromedia;
  // The helpers come first because the RTP configurations and the modules below are given pointers
  // to them.
  forwarder_ = std::make_unique<Forwarder>(*this);
  senderFeedback_ = std::make_unique<SenderFeedback>(*this);
  receiverRequests_ = std::make_unique<ReceiverRequests>(*this);

  RtpRtcp::Configuration a;
  a.id = 1;
  a.clock = &rtpClock_;
  a.outgoingTransport = &transportAtoB_;
  a.intraFrameCallback = senderFeedback_.get();
  a.randomSeed = config.seed;
  rtpA_.reset(RtpRtcp::CreateRtpRtcp(a));
  RtpRtcp::Configuration b;
  b.id = 2;
  b.clock = &rtpClock_;
  b.outgoingTransport = &transportBtoA_;
  b.incomingData = forwarder_.get();
  // A different seed keeps the two ends from drawing the same values, and the run stays
  // repeatable.
  b.randomSeed = config.seed + 1;
  rtpB_.reset(RtpRtcp::CreateRtpRtcp(b));
  for (RtpRtcp* rtp : {rtpA_.get(), rtpB_.get()}) {
    test::RegisterVideoPayloads(*rtp);
    rtp->SetRTCPStatus(kRtcpCompound);
    rtp->SetKeyFrameRequestMethod(kKeyFrameReqPliRtcp);
  }
  rtpA_->SetStartTimestamp(config.startTimestamp);
  if (config.startSequenceNumber) rtpA_->SetSequenceNumber(*config.startSequenceNumber);
  if (config.maxTransferUnit != 0) rtpA_->SetMaxTransferUnit(config.maxTransferUnit);
  rtpA_->SetSendingStatus(true);
  // Without stored packets RTP A has nothing to resend, which plays a peer that leaves NACKs
  // unanswered.
  if (config.peerResends) rtpA_->SetStorePacketsStatus(true, 600);
  if (config.nack || config.dualDecoder) rtpB_->SetNACKStatus(kNackRtcp);
  if (config.fecRate > 0) {
    rtpA_->SetGenericFECStatus(true, test::kRedPayloadType, test::kUlpfecPayloadType);
    SetFecRate(config.fecRate);
    // As a video channel sets its module: beside NACK, FEC packets are resent too.
    if (config.nack) rtpA_->SetSelectiveRetransmissions(kResendBaseLayer | kResendFec);
  }
  packetizer_ = std::make_unique<Packetizer>(*this);

  VideoCodec codec{};
  VideoCodingModule::Codec(config.codec == kVideoCodecVP8 ? 0 : 1, &codec);
  codec.width = static_cast<uint16_t>(config.width);
  codec.height = static_cast<uint16_t>(config.height);
  codec.maxFramerate = config.fps;
  // The default is 0.15 bits per pixel: 352x288 at 30 frames gives 456 kbit/s. It is written to
  // config_ because Step passes it on as the channel's rate later.
  config_.startKbit = config.startKbit != 0
                          ? config.startKbit
                          : static_cast<uint32_t>(static_cast<uint64_t>(config.width) *
                                                  config.height * config.fps * 3 / 20 / 1000);
  codec.startBitrate = config_.startKbit;
  payloadType_ = codec.plType;

  vcmA_ = std::make_unique<VideoCodingModuleImpl>(1, clock_.get());
  vcmA_->InitializeSender();
  vcmA_->RegisterTransportCallback(packetizer_.get());
  // A copy, so that the feedback setting stays out of the codec registered for receiving.
  VideoCodec sendCodec = codec;
  // Feedback mode leaves libvpx no key frames of its own.
  if (config.keyFramesOnlyAtCaptures) sendCodec.codecSpecific.VP8.feedbackModeOn = true;
  vcmA_->RegisterSendCodec(&sendCodec, 2, 1200);
  if (config.nack) vcmA_->SetVideoProtection(kProtectionNackSender, true);

  vcmB_ = std::make_unique<VideoCodingModuleImpl>(2, clock_.get());
  vcmB_->InitializeReceiver();
  vcmB_->RegisterReceiveCodec(&codec, 1, false);
  vcmB_->RegisterReceiveCallback(&renderer_);
  vcmB_->RegisterFrameTypeCallback(receiverRequests_.get());
  vcmB_->RegisterPacketRequestCallback(receiverRequests_.get());
  vcmB_->SetRenderDelay(10);
  if (config.nack) {
    // The hybrid setting counts only together with nack.
    vcmB_->SetVideoProtection(config.hybrid ? kProtectionNackFEC : kProtectionNackReceiver, true);
  }
  if (config.keyOnLoss) vcmB_->SetVideoProtection(kProtectionKeyOnLoss, true);
  if (config.dualDecoder) vcmB_->SetReceiverRobustnessMode(kDualDecoder, kAllowDecodeErrors);

  renderer_.source = &source_;
  // Has to match the timestamp step in AddFrame, 3000 at 30 frames per second, or pictures would
  // be assigned to the wrong captures.
  renderer_.frameTicks = 90000 / config.fps;
  renderer_.timestampOffset = config.startTimestamp;
  renderer_.firstCaptureMs = NowMs();
  renderer_.clock = clock_.get();
  // Equal to firstCaptureMs, so the first Step captures frame 0 at once.
  nextFrameMs_ = NowMs();
}

// Defined here because the nested helper classes are complete only in this file, and unique_ptr
// needs that to delete them.
VideoCodingLink::~VideoCodingLink() = default;

void VideoCodingLink::SetFecRate(int deltaRate) {
  tessaromedia::FecParameters delta;
  delta.fec_rate = deltaRate;
  delta.max_frames = config_.fecMaxFrames;
  tessaromedia::FecParameters key = delta;
  // A negative keyFecRate leaves key frames with the same rate as delta frames.
  if (config_.keyFecRate >= 0) key.fec_rate = config_.keyFecRate;
  rtpA_->SetFecParameters(&delta, &key);
}

int64_t VideoCodingLink::NowMs() const { return clock_->MillisecondTimestamp(); }

void VideoCodingLink::AddFrame() {
  // The picture depends on the frame index, which lets the renderer redraw the original for its
  // comparison.
  std::vector<uint8_t> picture = source_.Picture(nextFrame_);
  tessaromedia::VideoFrame frame;
  frame.CopyFrame(static_cast<uint32_t>(picture.size()), picture.data());
  frame.SetWidth(config_.width);
  frame.SetHeight(config_.height);
  frame.SetTimeStamp(nextFrame_ * (90000 / config_.fps));
  frame.SetRenderTime(NowMs());
  vcmA_->AddVideoFrame(frame, nullptr, nullptr);
}

// One millisecond of the whole system. The steps share one `now`, and capture comes before
// delivery, so with no delay a packet can arrive in the step that sent it.
void VideoCodingLink::Step() {
  const int64_t now = NowMs();
  if (nextFrame_ < config_.frames && now >= nextFrameMs_) {
    // Set before the capture, so the new rate already covers this frame; it holds until another
    // entry changes it.
    const auto fecRate = config_.fecRateFrom.find(nextFrame_);
    if (fecRate != config_.fecRateFrom.end()) {
      SetFecRate(fecRate->second);
    }
    if (config_.externalFrames) {
      config_.externalFrames(*this, nextFrame_);
    } else if (config_.skippedCaptures.count(nextFrame_) == 0) {
      if (config_.keyFrameCaptures.count(nextFrame_) != 0) vcmA_->IntraFrameRequest();
      AddFrame();
    }
    // Skipped captures use up their number as well, which leaves a gap in the timestamps.
    ++nextFrame_;
    // Computed from the first capture so that rounding does not add up: at 30 frames per second
    // the captures fall at 33, 66 and 100 ms.
    nextFrameMs_ = renderer_.firstCaptureMs + static_cast<int64_t>(nextFrame_) * 1000 / config_.fps;
  }
  // The direction to B goes first, so feedback it triggers can reach A in the same step when there
  // is no delay.
  transportAtoB_.DeliverDue(*rtpB_, now);
  transportBtoA_.DeliverDue(*rtpA_, now);
  if (now - lastRttUpdateMs_ >= 1000) {
    lastRttUpdateMs_ = now;
    // Twice the one-way delay; jitter is left out.
    const uint32_t rtt = static_cast<uint32_t>(2 * config_.delayMs);
    vcmA_->SetChannelParameters(config_.startKbit, 0, rtt);
    vcmB_->SetReceiveChannelParameters(rtt);
  }
  for (tessaromedia::Module* module : {static_cast<tessaromedia::Module*>(vcmA_.get()),
                                       static_cast<tessaromedia::Module*>(vcmB_.get())}) {
    if (module->TimeUntilNextProcess() <= 0) module->Process();
  }
  for (tessaromedia::RtpRtcp* rtp : {rtpA_.get(), rtpB_.get()}) {
    if (rtp->TimeUntilNextProcess() <= 0) rtp->Process();
  }
  vcmB_->Decode(0, config_.shieldMosaic);
  // The dual decoder decodes only when its owner asks, beside the primary one.
  if (config_.dualDecoder) vcmB_->DecodeDualFrame(0);
  // Comes last, so that everything above sees the same time.
  rtpClock_.AdvanceMs(1);
}

// Steps until the last capture is taken, then for drainMs more, so that packets in flight, resends
// and waiting pictures can still come through. A drain shorter than the link delay would cut off
// the last frames.
void VideoCodingLink::Run(int64_t drainMs) {
  while (nextFrame_ < config_.frames) Step();
  const int64_t end = NowMs() + drainMs;
  while (NowMs() < end) Step();
}

}  // namespace testbed
