#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "module/interface/Transport.h"
#include "module/interface/VideoCodec.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"
#include "module/video_coding/main/source/VideoCodingModuleImpl.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"

// Two video coding modules on one simulated clock, joined through two RTP/RTCP modules: A encodes
// synthetic pictures, its payloads go out through RTP A over a one-way link (delay, seeded loss
// of media packets) to RTP B, whose payloads enter module B; B's NACK lists and key-frame
// requests go back over RTCP. Virtual time: a picture each frame interval, the modules'
// Process when due, Decode(0, flag) each millisecond. A checker keeps every rendered picture
// with its frame number and render minus capture time. One thread.
namespace testbed {

struct VideoLinkConfig {
  tessaromedia::VideoCodecType codec = tessaromedia::kVideoCodecVP8;
  uint32_t width = 240;
  uint32_t height = 320;
  uint8_t fps = 30;
  uint32_t startKbit = 0;  // 0: from the picture size
  uint32_t frames = 30;
  int delayMs = 20;  // one way
  double lossRate = 0;
  std::set<uint32_t> lostPackets;  // media packets lost on purpose, by sending order from 0
  int jitterMs = 0;                // a media packet's extra delay, uniform in [0, jitterMs]
  double reorderRate = 0;          // a media packet leaves after the next one
  double duplicateRate = 0;        // a media packet arrives twice
  // RTP A's first sequence number and the timestamp its frames start from.
  std::optional<uint16_t> startSequenceNumber;
  uint32_t startTimestamp = 0;
  bool nack = false;
  // Whether RTP A resends what module B's NACKs ask for; a peer that does not, with `nack`.
  bool peerResends = true;
  bool hybrid = false;  // with `nack`: module B in hybrid mode (NACK beside FEC)
  // FEC from RTP A: FEC packets per media packet x 256; 0 sends no RED or FEC.
  int fecRate = 0;
  // Key frames' FEC rate; -1: `fecRate`.
  int keyFecRate = -1;
  // Frames one FEC group may span (0: no bound); a group also closes once it holds enough media
  // packets for its FEC share.
  int fecMaxFrames = 1;
  // RTP A's packet size bound for VP8 (H.264 payloads come cut by the encoder); 0: the default.
  uint16_t maxTransferUnit = 0;
  // H.264 as a peer in packetization mode 1 sends it (RFC 6184): each NAL unit module A makes that
  // is longer than this many bytes leaves as FU-A fragments of at most this many; 0: every unit as
  // module A cuts it.
  uint16_t fuaPayloadBytes = 0;
  // Frames whose last FEC packet is lost on purpose (with no other impairment), by frame number:
  // its first sending (a resent packet gets through).
  std::set<uint32_t> lostLastFecPackets;
  // Frames lost whole on the way, by frame number: the first sending of each of their media and
  // FEC packets (a resent packet gets through).
  std::set<uint32_t> lostFrames;
  // Frames whose FEC packets are all lost on the way, by frame number: their first sending.
  std::set<uint32_t> lostFecRuns;
  // Frames whose media packets are all lost on the way, their FEC packets arriving, by frame
  // number: their first sending.
  std::set<uint32_t> lostMedia;
  // Frames that lose one media packet on the way, by frame number: their second packet, or their
  // last (the one with the marker bit), at its first sending. Whatever the encoder's packet
  // counts, which follow its speed on the machine.
  enum class LostPacket { kSecond, kLast };
  std::map<uint32_t, LostPacket> lostPacketOfFrames;
  // Captures module A's encoder never gets, by frame number (the next frame's step doubles).
  std::set<uint32_t> skippedCaptures;
  // Captures module A is asked to encode as key frames, by frame number.
  std::set<uint32_t> keyFrameCaptures;
  // FEC rates set from a frame on, by frame number (as protection raised on reported loss).
  std::map<uint32_t, int> fecRateFrom;
  // Module A makes key frames at `keyFrameCaptures` only (VP8): none of its own, and a key frame
  // request never reaches its encoder.
  bool keyFramesOnlyAtCaptures = false;
  // VP8 as a camera's own encoder sends it: without picture ids or layer indices.
  bool vp8WithoutPictureIds = false;
  bool keyOnLoss = false;    // module B asks for a key frame after every loss
  bool dualDecoder = false;  // module B repairs with its dual decoder (NACK on RTP B only)
  bool shieldMosaic = false;
  int motion = 1;
  uint32_t seed = 5;
  // Instead of module A's pictures: called at each frame's capture time to send frame `index`
  // through SendPayload.
  std::function<void(class VideoCodingLink&, uint32_t index)> externalFrames;
};

// The sent stream as a decoder file holds it: per RTP timestamp, the VP8 frame, or the H.264
// access unit in Annex B.
struct SentStream {
  std::map<uint32_t, std::vector<uint8_t>> frames;
  std::map<uint32_t, bool> key;
  // The media and FEC packets RTP A sent first (not resent), by the timestamp they carry.
  std::map<uint32_t, uint32_t> mediaPackets;
  std::map<uint32_t, uint32_t> fecPackets;
};

struct RenderedPicture {
  uint32_t timeStamp = 0;
  int frame = -1;  // the source frame, by timestamp
  int64_t renderMinusCaptureMs = 0;
  int64_t deliveredMs = 0;  // the link's time when module B handed it out
  double psnr = 0;  // against the source picture
  std::vector<uint8_t> bytes;
};

// The picture checker: FrameToRender of module B.
class LinkRenderer : public tessaromedia::VCMReceiveCallback {
 public:
  int32_t FrameToRender(tessaromedia::VideoFrame& frame) override;
  std::vector<RenderedPicture> pictures;
  const SyntheticPictureSource* source = nullptr;
  int64_t firstCaptureMs = 0;
  uint32_t frameTicks = 3000;
  uint32_t timestampOffset = 0;  // RTP A's start timestamp
  bool keepBytes = false;
  tessaromedia::TickTimeBase* clock = nullptr;  // the link's, for the delivery times
};

class VideoCodingLink {
 public:
  explicit VideoCodingLink(VideoLinkConfig config);
  ~VideoCodingLink();

  VideoCodingLink(const VideoCodingLink&) = delete;
  VideoCodingLink& operator=(const VideoCodingLink&) = delete;

  // Sends every frame, then runs `drainMs` more.
  void Run(int64_t drainMs = 1000);

  const std::vector<RenderedPicture>& Rendered() const { return renderer_.pictures; }
  const SentStream& Sent() const { return sent_; }
  // One payload into RTP A, as module A's packetizer hands it.
  int32_t SendPayload(tessaromedia::PayloadFrameType frameType, uint32_t timeStamp,
                      const uint8_t* payload, uint32_t size,
                      const tessaromedia::RTPFragmentationHeader& fragmentation,
                      const tessaromedia::RTPVideoHeader* header);
  uint8_t PayloadType() const { return payloadType_; }
  tessaromedia::VideoCodingModuleImpl& Sender() { return *vcmA_; }
  tessaromedia::VideoCodingModuleImpl& Receiver() { return *vcmB_; }
  LinkRenderer& Renderer() { return renderer_; }
  uint32_t KeyRequests() const { return keyRequests_; }
  // When module B asked for each key frame, on the link's clock (frame n's capture is at
  // n * 1000 / fps).
  const std::vector<int64_t>& KeyRequestTimesMs() const { return keyRequestTimesMs_; }
  // Those made once a picture was rendered.
  uint32_t KeyRequestsAfterFirstPicture() const { return keyRequestsAfterFirstPicture_; }
  uint32_t NackRequests() const { return nackRequests_; }
  uint32_t PacketsLost() const { return packetsLost_; }
  // The sequence numbers of the packets lost on the way (a resend may have arrived since).
  const std::set<uint16_t>& LostSequenceNumbers() const { return lostSeqNums_; }
  // Whether a media packet of that number got through, once at least (a resend, say).
  bool EverDelivered(uint16_t seqNum) const { return deliveredSeqNums_.count(seqNum) != 0; }
  // The frames that lost a media packet on the way (a first sending or a resend), by the
  // timestamp module A gave them.
  const std::set<uint32_t>& FramesWithLosses() const { return framesWithLosses_; }
  // When a media packet of each number first reached RTP B, on the link's clock.
  const std::map<uint16_t, int64_t>& FirstArrivalsMs() const { return firstArrivalsMs_; }
  // The media packets RTP A sent again.
  uint32_t ResentPackets() const { return resentPackets_; }
  // The sequence numbers of the FEC packets lost on purpose, and how many of module B's packet
  // requests named each sequence number.
  const std::set<uint16_t>& LostFecSequenceNumbers() const { return lostFecSeqNums_; }
  const std::map<uint16_t, uint32_t>& Requested() const { return requested_; }
  // When each sequence number was named by a NACK RTP B sent, on the link's clock, and how many
  // RTCP compounds with NACKs it sent.
  const std::map<uint16_t, std::vector<int64_t>>& NackedOnTheWire() const {
    return nackedOnTheWire_;
  }
  uint32_t NackPackets() const { return nackPackets_; }
  uint32_t TargetDelayMs() { return static_cast<uint32_t>(vcmB_->Delay()); }

 private:
  // The network from one RTP module to the other.
  class LinkTransport : public tessaromedia::Transport {
   public:
    LinkTransport(VideoCodingLink& link, bool lossy) : link_(link), lossy_(lossy) {}
    int32_t SendPacket(int32_t channel, const void* data, int32_t length) override;
    int32_t SendRTCPPacket(int32_t channel, const void* data, int32_t length) override;
    // Hands what is due to `module`.
    void DeliverDue(tessaromedia::RtpRtcp& module, int64_t nowMs);

   private:
    struct InFlight {
      int64_t dueMs;
      uint64_t order;  // equal times leave in this order
      std::vector<uint8_t> bytes;
      bool media;
    };
    int32_t Queue(const void* data, int32_t length, bool media);
    // Notes the numbers the NACK packets of an RTCP compound name.
    void NoteNacks(const uint8_t* bytes, int32_t length);
    void Schedule(int64_t dueMs, std::vector<uint8_t> bytes, bool media);
    // Counts a first sending of RTP A in the sent stream.
    void Count(const uint8_t* bytes, int32_t length);
    // Follows the runs of FEC packets: the last of a run is known, and lost when asked for, only
    // once the run is over (FinishFecRun).
    void NoteFecRun(const uint8_t* bytes, int32_t length);
    // Whether the packet is the first sending of a packet of a frame lost whole, of a media
    // packet of a frame whose media are lost, or of an FEC packet of a run lost whole.
    bool LostOnPurpose(const uint8_t* bytes, int32_t length);
    void FinishFecRun();
    static bool IsFecPacket(const uint8_t* bytes, int32_t length);
    // A packet's timestamp as module A stamped its frame (RTP A's start taken off), and the frame
    // number it stands for.
    uint32_t TimestampOf(const uint8_t* bytes) const;
    uint32_t FrameOf(const uint8_t* bytes) const;
    VideoCodingLink& link_;
    const bool lossy_;
    std::vector<InFlight> inFlight_;
    uint64_t scheduled_ = 0;
    uint32_t mediaSent_ = 0;
    std::set<uint16_t> lostFrameSeqNums_;  // the packets lost on purpose, dropped once already
    std::map<uint32_t, uint32_t> mediaPacketsOfFrame_;  // of the frames in lostPacketOfFrames
    std::set<uint16_t> counted_;           // the packets counted in the sent stream
    std::optional<std::vector<uint8_t>> heldBack_;  // a reordered packet waiting for the next
    // The FEC run being sent: its frame, and its last packet so far.
    std::optional<uint32_t> fecRunFrame_;
    uint64_t fecRunLastOrder_ = 0;
    uint16_t fecRunLastSeqNum_ = 0;
  };

  // A NAL unit longer than `fuaPayloadBytes` as FU-A fragments into RTP A.
  int32_t SendFragmented(tessaromedia::PayloadFrameType frameType, uint32_t timeStamp,
                         const uint8_t* unit, uint32_t size,
                         const tessaromedia::RTPFragmentationHeader& fragmentation,
                         const tessaromedia::RTPVideoHeader* header);

  class Packetizer;
  class Forwarder;
  class SenderFeedback;
  class ReceiverRequests;

  void Step();
  void AddFrame();
  // RTP A's FEC parameters: `deltaRate` for delta frames, the configured key rate and group span.
  void SetFecRate(int deltaRate);
  int64_t NowMs() const;

  VideoLinkConfig config_;
  tessaromedia::test::ManualRtpClock rtpClock_;
  class LinkClock;
  std::unique_ptr<LinkClock> clock_;
  SyntheticPictureSource source_;
  LinkRenderer renderer_;
  LinkTransport transportAtoB_;
  LinkTransport transportBtoA_;
  std::unique_ptr<Packetizer> packetizer_;
  std::unique_ptr<Forwarder> forwarder_;
  std::unique_ptr<SenderFeedback> senderFeedback_;
  std::unique_ptr<ReceiverRequests> receiverRequests_;
  std::unique_ptr<tessaromedia::RtpRtcp> rtpA_;
  std::unique_ptr<tessaromedia::RtpRtcp> rtpB_;
  std::unique_ptr<tessaromedia::VideoCodingModuleImpl> vcmA_;
  std::unique_ptr<tessaromedia::VideoCodingModuleImpl> vcmB_;
  std::mt19937 lossRandom_;
  uint32_t nextFrame_ = 0;
  int64_t nextFrameMs_ = 0;
  int64_t lastRttUpdateMs_ = 0;
  uint32_t keyRequests_ = 0;
  uint32_t keyRequestsAfterFirstPicture_ = 0;
  std::vector<int64_t> keyRequestTimesMs_;
  uint32_t nackRequests_ = 0;
  uint32_t packetsLost_ = 0;
  std::set<uint16_t> lostSeqNums_;
  std::set<uint16_t> deliveredSeqNums_;  // media packets that got through, at least once
  std::map<uint16_t, int64_t> firstArrivalsMs_;
  std::set<uint32_t> framesWithLosses_;
  uint32_t resentPackets_ = 0;
  std::set<uint16_t> lostFecSeqNums_;
  std::map<uint16_t, uint32_t> requested_;
  std::map<uint16_t, std::vector<int64_t>> nackedOnTheWire_;
  uint32_t nackPackets_ = 0;
  uint8_t payloadType_ = 0;
  SentStream sent_;
};

}  // namespace testbed
