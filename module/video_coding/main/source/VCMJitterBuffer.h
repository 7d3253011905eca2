#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "module/interface/CodecInst.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/VCMDecodingState.h"
#include "module/video_coding/main/source/VCMEvent.h"
#include "module/video_coding/main/source/VCMFrameBuffer.h"
#include "module/video_coding/main/source/VCMFrameDelay.h"
#include "module/video_coding/main/source/VCMJitterEstimator.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class VCMEncodedFrame;

// Whether the jitter buffer waits for retransmitted packets.
enum class VCMNackMode {
  kNackAlways = 0,
  kNackHybrid = 1,  // unless the round trip is too long; FEC covers the rest
  kNackOff = 2,
};

// An incomplete frame handed out earlier, still collecting its late packets for the jitter
// estimate.
struct VCMJitterSample {
  uint32_t timestamp = 0;
  uint32_t frameSize = 0;
  int64_t latestPacketTime = -1;
};

// Collects the received video packets of one stream into frames and hands the frames to the
// decoder in timestamp order: a complete frame that continues the last decoded one, or, when the
// caller has no time left, the oldest frame. It keeps a pool of frame buffers (6 growing to 100)
// within a byte budget, drops packets and frames that come too late and flushes itself when too
// many do, feeds the jitter estimate, and builds the list of sequence numbers to ask again for.
//
// Any thread: one recursive lock guards everything; waits are made without it. The receiver is
// the only caller. Frames handed out belong to the decoder until ReleaseFrame.
class VCMJitterBuffer {
 public:
  static constexpr int kStartNumberOfFrames = 6;
  static constexpr int kMaxNumberOfFrames = 100;
  static constexpr int kNackHistoryLength = 450;
  static constexpr uint32_t kMaxConsecutiveOldFrames = 60;
  static constexpr uint32_t kMaxConsecutiveOldPackets = 300;
  static constexpr int64_t kWaitingSampleTimeoutMs = 2000;
  static constexpr uint32_t kOperatingSystemJitterMs = 10;
  // What the frame buffers of one jitter buffer may hold together; past it the oldest frames are
  // recycled as for a full pool.
  static constexpr uint64_t kDefaultMemoryBudgetBytes = 64u * 1024 * 1024;
  // A missing number is asked for again once a retry interval passed since it last was: a round
  // trip and 5 ms, and never sooner than the floor, which a LAN's round trip does not reach (there
  // a busy host's threads set the pace, not the network).
  static constexpr int64_t kNackRetryBaseMs = 5;
  static constexpr int64_t kMinNackRetryIntervalMs = 50;
  // How long a frame that is due waits for the packets asked for again: this many retries of 1.5
  // round trips and 5 ms, at least the floor, up to the cap, which lies above the longest round
  // trip the jitter estimate takes in (at that one a single ask is still answered). A number is
  // asked for as often as an answer can still come within that wait: six times on a LAN, four at
  // longer round trips.
  static constexpr int64_t kRetransmissionRetries = 3;
  static constexpr int64_t kMinRetransmissionWaitMs = 300;
  static constexpr int64_t kMaxRetransmissionWaitMs = 5000;
  static_assert(kMaxRetransmissionWaitMs > VCMRttFilter::kMaxRtt);
  // At a round trip: 1.5 round trips and 5 ms (a retry of the wait), the retry interval of the
  // asks for one number, the wait the retries allow a due frame, and how many asks can be
  // answered within it.
  static int64_t NackRetryMs(int64_t rttMs);
  static int64_t NackRetryIntervalMs(int64_t rttMs);
  static int64_t RetransmissionWaitMs(int64_t rttMs);
  static int64_t NackAsksAllowed(int64_t rttMs);

  VCMJitterBuffer(TickTimeBase* clock, int32_t vcmId = -1, int32_t receiverId = -1,
                  bool master = true, uint64_t memoryBudgetBytes = kDefaultMemoryBudgetBytes);
  virtual ~VCMJitterBuffer();

  VCMJitterBuffer(const VCMJitterBuffer&) = delete;
  VCMJitterBuffer& operator=(const VCMJitterBuffer&) = delete;

  // Takes over the other jitter buffer's state and copies of its frames (the dual decoder starts
  // from the primary's state); the NACK mode and thresholds stay.
  void CopyFrom(const VCMJitterBuffer& rhs);

  void Start();
  void Stop();
  bool Running() const;
  void Flush();

  // The frame for a packet's timestamp, a new one when none exists: VCM_OK, VCM_UNINITIALIZED
  // (not running), VCM_JITTER_BUFFER_ERROR (no frame buffer left), VCM_OLD_PACKET_ERROR (the
  // timestamp was decoded already), VCM_FLUSH_INDICATOR (too many old packets in a row: flushed).
  // A packet of an FU-A unit marks its frame.
  int32_t FrameForPacket(const VCMPacket& packet, VCMEncodedFrame*& frame);

  VCMFrameBufferEnum InsertPacket(VCMEncodedFrame* frame, const VCMPacket& packet);

  // The size a packet's RTP header gives, and the render time of a frame with no data yet; both
  // for a frame taken by FrameForPacket for `timestamp`, neither once the decoder holds it or it
  // was freed meanwhile (the jitter buffer's lock orders these writes with the hand-out).
  void SetEncodedSize(VCMEncodedFrame* frame, uint32_t timestamp, uint32_t width,
                      uint32_t height);
  bool FrameHasData(const VCMEncodedFrame* frame) const;
  void SetRenderTimeIfEmpty(VCMEncodedFrame* frame, uint32_t timestamp, int64_t renderTimeMs);

  // The RTP timestamp of the oldest frame (its kind and render time through the out values), or
  // -1 when none arrives within `maxWaitTimeMs`.
  int64_t NextTimestamp(uint32_t maxWaitTimeMs, PayloadFrameType& incomingFrameType,
                        int64_t& renderTimeMs);
  // Whether handing out the oldest frame now keeps the stream decodable (or nothing to judge).
  bool NextFrameContinuous();
  // A complete frame that continues the last decoded one, waiting up to `maxWaitTimeMs`.
  VCMEncodedFrame* NextCompleteFrame(uint32_t maxWaitTimeMs);
  // The oldest frame now, complete or not (with retransmissions awaited: a decodable frame or a
  // complete key frame).
  VCMEncodedFrame* NextFrame();

  // The decoder is done with a frame it was handed.
  void ReleaseFrame(VCMEncodedFrame* frame);

  // Whether the stream went on past packets that were asked for and never came, or the decoder
  // failed a frame, with no complete key frame handed out since: the picture stays damaged until
  // one comes. Meanwhile a whole key frame is handed out as soon as no frame before it decodes,
  // and a damaged frame is waited for as long as a single ask takes.
  bool KeyFrameWanted() const;
  // The decoder failed a frame: with retransmissions awaited, a key frame is wanted.
  void WantKeyFrame();

  // The frame's last packet time (-1 none); `retransmitted` when a packet came as a resend.
  int64_t LastPacketTime(const VCMEncodedFrame* frame, bool& retransmitted) const;
  uint32_t LastDecodedTimestamp() const;
  // Complete frames received: golden frames count as key frames, alt-ref frames as delta frames.
  int32_t FrameCounts(uint32_t& receivedDeltaFrames, uint32_t& receivedKeyFrames) const;
  uint32_t DiscardedPackets() const;
  // Frames per second and bits per second received, measured at most once a second.
  int32_t IncomingRates(uint32_t& frameRate, uint32_t& bitRate);
  // The jitter estimate plus the system's own 10 ms.
  uint32_t EstimatedJitterMs();
  void UpdateRtt(uint32_t rttMs);

  // Both thresholds at least -1; the high one -1 or not below the low one; the low one -1 only
  // when the high one is too.
  void SetNackMode(VCMNackMode mode, int32_t lowRttNackThresholdMs, int32_t highRttNackThresholdMs);
  VCMNackMode NackMode() const;
  // The sequence numbers to ask again for now (valid until the next call), or null: `nackSize` 0
  // for nothing to ask, 0xFFFF when a key frame must be requested instead. A missing number is in
  // the list when first found missing, then again each retry interval while the wait allows more
  // asks. `listExtended` tells that a number is new since the previous list. A list longer than
  // `room` is handed out without counting as asked (`nackSize` tells the room it needs).
  uint16_t* CreateNackList(uint16_t& nackSize, bool& listExtended,
                           uint16_t room = kNackHistoryLength);
  // Whether the packet was asked for again (a resend, or one that came late).
  bool AskedFor(const VCMPacket& packet) const;
  // A fragment of an H.264 FU-A unit arrived, its unit not whole yet (the RTP layer keeps the
  // fragments until it is, and hands the unit over whole): its number is not asked for again.
  void FragmentArrived(uint16_t seqNum);

  // The bytes the frame buffers hold now, and what they may hold.
  uint64_t AllocatedBytes() const;
  uint64_t MemoryBudgetBytes() const { return memoryBudgetBytes_; }
  int FrameBufferCount() const;
  uint32_t DropCount() const;

 private:
  using FrameList = std::list<VCMFrameBuffer*>;

  void FlushLocked();
  VCMFrameBuffer* EmptyFrameLocked();
  void RecycleFrameLocked(VCMFrameBuffer* frame);
  void FreeFrameLocked(VCMFrameBuffer* frame);
  void InsertIntoFrameListLocked(VCMFrameBuffer* frame);
  // A frame that failed a packet, or completed too late: out of the list and free.
  void ResetFailedFrameLocked(VCMFrameBuffer* frame);
  // Frees memory until `extraBytes` more fit in the budget; false when they do not.
  bool MakeRoomLocked(uint64_t extraBytes, const VCMFrameBuffer* keep);
  VCMFrameBufferEnum UpdateFrameStateLocked(VCMFrameBuffer* frame);
  void UpdateJitterEstimateLocked(const VCMFrameBuffer& frame, bool incompleteFrame);
  void UpdateJitterEstimateLocked(const VCMJitterSample& sample, bool incompleteFrame);
  void UpdateJitterEstimateLocked(int64_t latestPacketTimeMs, uint32_t timestamp,
                                  uint32_t frameSize, bool incompleteFrame);
  uint32_t EstimatedJitterMsLocked();
  void CloseWaitingSampleLocked();
  bool HoldsFrameLocked(const VCMEncodedFrame* frame, uint32_t timestamp) const;
  uint64_t AllocatedBytesLocked() const;

  // A number asked for again: how often, when first and when last.
  struct NackNumber {
    uint16_t seqNum = 0;
    int32_t asks = 0;
    int64_t firstAskMs = 0;
    int64_t lastAskMs = 0;
  };

  // NACK list.
  bool WaitForRetransmissions() const;
  void SequenceNumberRangeLocked(int32_t& lowSeqNum, int32_t& highSeqNum) const;
  bool DropFramesUntilKeyFrameLocked();
  bool IsNackedPacketLocked(const VCMPacket& packet) const;
  // Whether the oldest frame has waited for retransmissions as long as it may: it is due (its
  // render time passed) and the retries' time passed too, counted from its render time, its first
  // packet's arrival or the first ask for a number it waits on (before any ask, the arrival that
  // showed the loss), whichever is latest. Not while nothing was decoded or a key frame is awaited:
  // only a key frame can start the stream then.
  bool RetransmissionWaitOverLocked() const;
  // Whether the key frame decoding restarted from (damagedRestartMs_) has waited for its missing
  // packets a round trip and a retry's interval, and none first asked for after the last restart
  // has a first or second ask that may still be answered.
  bool DamagedRestartOverdueLocked() const;
  // The last number the oldest frame (the list holds one) waits on: its highest, or, while the
  // packet that ends it is missing, the one before the next frame's lowest. -1 when it holds none.
  int32_t LastAwaitedSeqNumLocked() const;
  // When the last packet of the oldest frame or of the frame after it came (the list holds one):
  // the latest arrival that may have shown one of the oldest frame's losses.
  int64_t LossesShownMsLocked() const;
  // When the first of the numbers up to `highSeqNum` still asked for was first asked for; -1 when
  // none was.
  int64_t FirstAskUpToLocked(uint16_t highSeqNum) const;

  // Hand-out.
  void DropOldFramesLocked();
  FrameList::iterator FindDecodableFrameLocked();
  // The first whole key frame in the list, or its end.
  FrameList::iterator FindCompleteKeyFrameLocked();
  VCMEncodedFrame* NextFrameWithNackLocked();
  void CheckPreviousFrameLossLocked(VCMFrameBuffer* frame);
  // Counts, traces and prepares a frame leaving the list for the decoder.
  void HandOutLocked(FrameList::iterator position, TraceLevel level);

  const int32_t vcmId_;
  const int32_t receiverId_;
  TickTimeBase* const clock_;
  const uint64_t memoryBudgetBytes_;
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  VCMEvent frameEvent_;
  VCMEvent packetEvent_;

  // Guarded by critSect_.
  bool running_ = false;
  bool master_;
  uint32_t framesHandedOut_ = 0;
  int32_t frameBufferCount_ = 0;
  std::unique_ptr<VCMFrameBuffer> frameBuffers_[kMaxNumberOfFrames];
  FrameList frameList_;
  VCMDecodingState lastDecodedState_;
  uint8_t receiveStatistics_[4] = {};  // key, delta, golden, alt-ref
  uint8_t incomingFrameRate_ = 0;
  uint32_t incomingFrameCount_ = 0;
  int64_t timeLastIncomingFrameCount_ = 0;
  uint32_t incomingBitCount_ = 0;
  uint32_t incomingBitRate_ = 0;
  uint32_t dropCount_ = 0;
  uint32_t numConsecutiveOldFrames_ = 0;
  uint32_t numConsecutiveOldPackets_ = 0;
  uint32_t discardedPackets_ = 0;
  VCMJitterEstimator jitterEstimate_;
  VCMFrameDelay delayEstimate_;
  VCMJitterSample waitingForCompletion_;
  uint32_t rttMs_ = 0;
  VCMNackMode nackMode_ = VCMNackMode::kNackOff;
  int32_t lowRttNackThresholdMs_ = -1;
  int32_t highRttNackThresholdMs_ = -1;
  int32_t nackSeqNumInternal_[kNackHistoryLength];
  uint16_t nackSeqNum_[kNackHistoryLength] = {};  // the list handed out last
  // The numbers missing at the last list, ascending from the last decoded one, with their asks;
  // the next list is built in the spare one.
  std::vector<NackNumber> nackNumbers_;
  std::vector<NackNumber> nextNackNumbers_;
  // The numbers of FU-A fragments that arrived while their unit was not whole, as they came; those
  // at or before the last decoded number go, and the oldest beyond kNackHistoryLength.
  std::vector<uint16_t> arrivedFragments_;
  bool waitingForKeyFrame_ = false;
  bool keyFrameWanted_ = false;
  // When decoding first restarted from a key frame missing packets, the NACK list having grown too
  // long, with no frame handed out since; -1 otherwise.
  int64_t damagedRestartMs_ = -1;
  // When decoding last restarted from a key frame missing packets.
  int64_t lastDamagedRestartMs_ = -1;
  bool firstPacket_ = true;
};

}  // namespace tessaromedia
