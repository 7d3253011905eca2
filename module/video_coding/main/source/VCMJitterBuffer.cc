/*
 * Sorts the packets of a video stream into pooled frame buffers and keeps the frames in a list
 * ordered by timestamp. A packet passes through two calls: FrameForPacket refuses it or finds its
 * buffer, and InsertPacket stores it, lists a new frame and, once the frame is complete, has
 * UpdateFrameStateLocked count it, drop it as too late or signal frameEvent_. The two calls take
 * critSect_ separately, so the second looks at the frame's state afresh. Methods ending in Locked
 * expect the lock to be held. A frame in kStateDecoding is left alone by Stop and Flush until
 * ReleaseFrame gives it back.
 */
#include "module/video_coding/main/source/VCMJitterBuffer.h"

#include <algorithm>
#include <cassert>

#include "module/video_coding/main/source/RtpNumberCompare.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// IncomingRates repeats its last measurement until it is this old.
constexpr int64_t kRateWindowMs = 1000;

// Whether `frame` is not newer than `timestamp`: the frame list is ascending by this order.
bool FrameSmallerTimestamp(const VCMFrameBuffer* frame, uint32_t timestamp) {
  return NewerTimestamp(timestamp, frame->TimeStamp()) == timestamp;
}

}  // namespace

VCMJitterBuffer::VCMJitterBuffer(TickTimeBase* clock, int32_t vcmId, int32_t receiverId,
                                 bool master, uint64_t memoryBudgetBytes)
    : vcmId_(vcmId),
      receiverId_(receiverId),
      clock_(clock),
      memoryBudgetBytes_(memoryBudgetBytes),
      critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      master_(master),
      jitterEstimate_(vcmId, receiverId),
      delayEstimate_(clock->MillisecondTimestamp()) {
  for (int i = 0; i < kStartNumberOfFrames; ++i) {
    frameBuffers_[i] = std::make_unique<VCMFrameBuffer>();
  }
  frameBufferCount_ = kStartNumberOfFrames;
  std::fill(std::begin(nackSeqNumInternal_), std::end(nackSeqNumInternal_), -1);
  // Both lists get their full length up front, so building a NACK list of up to kNackHistoryLength
  // numbers needs no allocation under the lock.
  nackNumbers_.reserve(kNackHistoryLength);
  nextNackNumbers_.reserve(kNackHistoryLength);
}

VCMJitterBuffer::~VCMJitterBuffer() { Stop(); }

void VCMJitterBuffer::CopyFrom(const VCMJitterBuffer& rhs) {
  // Copying onto itself would destroy the frames below before they could be copied.
  if (this == &rhs) return;
  // The own lock is taken before the other's, so two jitter buffers must not copy from each other
  // at the same time.
  CriticalSectionScoped own(critSect_.get());
  CriticalSectionScoped other(rhs.critSect_.get());
  running_ = rhs.running_;
  // The copy takes the opposite role. UpdateFrameStateLocked traces complete frames for the master
  // alone, which keeps a frame received by both from being logged twice.
  master_ = !rhs.master_;
  incomingFrameRate_ = rhs.incomingFrameRate_;
  incomingFrameCount_ = rhs.incomingFrameCount_;
  timeLastIncomingFrameCount_ = rhs.timeLastIncomingFrameCount_;
  incomingBitCount_ = rhs.incomingBitCount_;
  incomingBitRate_ = rhs.incomingBitRate_;
  dropCount_ = rhs.dropCount_;
  numConsecutiveOldFrames_ = rhs.numConsecutiveOldFrames_;
  numConsecutiveOldPackets_ = rhs.numConsecutiveOldPackets_;
  discardedPackets_ = rhs.discardedPackets_;
  jitterEstimate_ = rhs.jitterEstimate_;
  delayEstimate_ = rhs.delayEstimate_;
  waitingForCompletion_ = rhs.waitingForCompletion_;
  rttMs_ = rhs.rttMs_;
  nackNumbers_ = rhs.nackNumbers_;
  arrivedFragments_ = rhs.arrivedFragments_;
  waitingForKeyFrame_ = rhs.waitingForKeyFrame_;
  keyFrameWanted_ = rhs.keyFrameWanted_;
  damagedRestartMs_ = rhs.damagedRestartMs_;
  lastDamagedRestartMs_ = rhs.lastDamagedRestartMs_;
  firstPacket_ = rhs.firstPacket_;
  lastDecodedState_ = rhs.lastDecodedState_;
  std::copy(std::begin(rhs.receiveStatistics_), std::end(rhs.receiveStatistics_),
            std::begin(receiveStatistics_));
  std::copy(std::begin(rhs.nackSeqNumInternal_), std::end(rhs.nackSeqNumInternal_),
            std::begin(nackSeqNumInternal_));
  std::copy(std::begin(rhs.nackSeqNum_), std::end(rhs.nackSeqNum_), std::begin(nackSeqNum_));

  // Frames this jitter buffer handed out earlier are destroyed here, so the decoder must be done
  // with them before the call. The list is rebuilt rather than copied, because the other's list
  // points into the other's buffers.
  for (auto& buffer : frameBuffers_) buffer.reset();
  frameList_.clear();
  frameBufferCount_ = rhs.frameBufferCount_;
  for (int i = 0; i < rhs.frameBufferCount_; ++i) {
    if (rhs.frameBuffers_[i] == nullptr) continue;
    frameBuffers_[i] = std::make_unique<VCMFrameBuffer>(*rhs.frameBuffers_[i]);
    // A frame the other's decoder holds is not this buffer's to hand out or give back.
    if (frameBuffers_[i]->State() == kStateDecoding) frameBuffers_[i]->SetState(kStateFree);
    // Sorted insertion restores the timestamp order, whatever order the frames have in the pool.
    // Buffers without data stay out of the list.
    if (frameBuffers_[i]->Length() > 0) InsertIntoFrameListLocked(frameBuffers_[i].get());
  }
}

// Resets the statistics and the NACK and key frame state, but neither the frame list nor the last
// decoded state: those are cleared by Stop and Flush.
void VCMJitterBuffer::Start() {
  CriticalSectionScoped lock(critSect_.get());
  running_ = true;
  incomingFrameCount_ = 0;
  incomingFrameRate_ = 0;
  incomingBitCount_ = 0;
  incomingBitRate_ = 0;
  timeLastIncomingFrameCount_ = clock_->MillisecondTimestamp();
  std::fill(std::begin(receiveStatistics_), std::end(receiveStatistics_), 0);
  numConsecutiveOldFrames_ = 0;
  numConsecutiveOldPackets_ = 0;
  discardedPackets_ = 0;
  // Stop leaves both events set; without a reset the first wait after a restart could end with
  // nothing received.
  frameEvent_.Reset();
  packetEvent_.Reset();
  waitingForCompletion_ = VCMJitterSample{};
  firstPacket_ = true;
  nackNumbers_.clear();
  arrivedFragments_.clear();
  waitingForKeyFrame_ = false;
  keyFrameWanted_ = false;
  damagedRestartMs_ = -1;
  rttMs_ = 0;
  Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
             "JB(0x%x): Jitter buffer: start", static_cast<unsigned>(
                                                   reinterpret_cast<uintptr_t>(this)));
}

void VCMJitterBuffer::Stop() {
  {
    CriticalSectionScoped lock(critSect_.get());
    // From here on FrameForPacket answers VCM_UNINITIALIZED and EmptyFrameLocked gives out no
    // buffer. The events are set after the lock is released, so a woken caller does not run
    // straight into it.
    running_ = false;
    lastDecodedState_.Reset();
    frameList_.clear();
    for (int i = 0; i < frameBufferCount_; ++i) {
      if (frameBuffers_[i] != nullptr) FreeFrameLocked(frameBuffers_[i].get());
    }
  }
  // Callers waiting for a frame or a packet return at once.
  frameEvent_.Set();
  packetEvent_.Set();
  Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
             "JB(0x%x): Jitter buffer: stop",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

bool VCMJitterBuffer::Running() const {
  CriticalSectionScoped lock(critSect_.get());
  return running_;
}

void VCMJitterBuffer::Flush() {
  CriticalSectionScoped lock(critSect_.get());
  FlushLocked();
}

// Empties the buffer and forgets what was decoded, so the next packet starts the stream anew.
// dropCount_, discardedPackets_ and the rate counters survive. Callers must not go on using a
// frame they looked up before, as it may now be free.
void VCMJitterBuffer::FlushLocked() {
  frameList_.clear();
  for (int i = 0; i < frameBufferCount_; ++i) {
    if (frameBuffers_[i] != nullptr) FreeFrameLocked(frameBuffers_[i].get());
  }
  lastDecodedState_.Reset();
  frameEvent_.Reset();
  packetEvent_.Reset();
  // Were these two counts kept, the next old packet or frame would pass the limit again and cause
  // another flush.
  numConsecutiveOldFrames_ = 0;
  numConsecutiveOldPackets_ = 0;
  jitterEstimate_.Reset();
  delayEstimate_.Reset(clock_->MillisecondTimestamp());
  waitingForCompletion_ = VCMJitterSample{};
  firstPacket_ = true;
  nackNumbers_.clear();
  arrivedFragments_.clear();
  keyFrameWanted_ = false;
  damagedRestartMs_ = -1;
  Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
             "JB(0x%x): Jitter buffer: flush",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

// A frame being decoded stays as it is, since the decoder still reads it. The frame list is not
// touched: callers clear the list or take the frame out themselves, or it would point at a buffer
// that can be given out again.
void VCMJitterBuffer::FreeFrameLocked(VCMFrameBuffer* frame) {
  if (frame->State() != kStateDecoding) frame->SetState(kStateFree);
}

void VCMJitterBuffer::RecycleFrameLocked(VCMFrameBuffer* frame) {
  Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
             "JB(0x%x) FB(0x%x): RecycleFrame, size:%d",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(frame)),
             static_cast<int>(frame->Length()));
  FreeFrameLocked(frame);
}

// Gives out the first free buffer, or adds one to the pool while it holds fewer than
// kMaxNumberOfFrames. Null means that the jitter buffer is stopped or that the pool is full with
// no buffer free.
VCMFrameBuffer* VCMJitterBuffer::EmptyFrameLocked() {
  if (!running_) return nullptr;
  for (int i = 0; i < frameBufferCount_; ++i) {
    VCMFrameBuffer* frame = frameBuffers_[i].get();
    if (frame != nullptr && frame->State() == kStateFree) {
      // Marked as taken at once: a buffer still free could be given out a second time before its
      // first packet is stored.
      frame->SetState(kStateEmpty);
      return frame;
    }
  }
  if (frameBufferCount_ >= kMaxNumberOfFrames) return nullptr;
  auto created = std::make_unique<VCMFrameBuffer>();
  VCMFrameBuffer* frame = created.get();
  frame->SetState(kStateEmpty);
  frameBuffers_[frameBufferCount_++] = std::move(created);
  Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
             "JB(0x%x) FB(0x%x): Jitter buffer increased to:%d frames",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(frame)), frameBufferCount_);
  return frame;
}

// Searches from the newest end, where a frame arriving in order finds its place at the first step.
// With 3000, 6000 and 12000 listed, 9000 moves past 12000, stops at 6000 and lands between them. A
// frame of equal timestamp goes behind the one already there.
void VCMJitterBuffer::InsertIntoFrameListLocked(VCMFrameBuffer* frame) {
  auto position = frameList_.end();
  while (position != frameList_.begin()) {
    auto candidate = std::prev(position);
    if (FrameSmallerTimestamp(*candidate, frame->TimeStamp())) break;
    position = candidate;
  }
  frameList_.insert(position, frame);
}

void VCMJitterBuffer::ResetFailedFrameLocked(VCMFrameBuffer* frame) {
  // The decoder keeps a frame it holds, even when a late packet for it fails.
  if (frame->State() == kStateDecoding) return;
  // Out of the list at once: a reset frame has no timestamp to keep its place by.
  frameList_.remove(frame);
  frame->SetState(kStateFree);
}

// Filters out old packets, then looks for a listed frame with the packet's timestamp and otherwise
// takes an empty buffer. That buffer joins the list only in InsertPacket, so the two calls belong
// together: a second lookup for the same timestamp in between would take another buffer.
int32_t VCMJitterBuffer::FrameForPacket(const VCMPacket& packet, VCMEncodedFrame*& frame) {
  frame = nullptr;
  CriticalSectionScoped lock(critSect_.get());
  if (!running_) return VCM_UNINITIALIZED;
  if (lastDecodedState_.IsOldPacket(&packet)) {
    // Old packets without payload count neither as discarded nor towards the flush.
    if (packet.sizeBytes > 0) {
      ++discardedPackets_;
      ++numConsecutiveOldPackets_;
    }
    const uint16_t decodedUpTo = lastDecodedState_.SequenceNumber();
    lastDecodedState_.UpdateOldPacket(&packet);
    // A late packet of the last decoded frame (a resent FEC packet) may close the gap before the
    // next complete frame: a decoder waiting for one wakes.
    if (lastDecodedState_.SequenceNumber() != decodedUpTo &&
        FindDecodableFrameLocked() != frameList_.end()) {
      frameEvent_.Set();
    }
    // 300 old packets in a row are put up with and the next one flushes, since such a run suggests
    // that the stream's numbering moved back. A single packet that is not old sets the count to
    // zero.
    if (numConsecutiveOldPackets_ > kMaxConsecutiveOldPackets) {
      FlushLocked();
      return VCM_FLUSH_INDICATOR;
    }
    return VCM_OLD_PACKET_ERROR;
  }
  numConsecutiveOldPackets_ = 0;
  if (lastDecodedState_.ReusesDecodedNumber(&packet)) {
    // Either the frame decoded at this number or this packet is foreign: what was decoded cannot
    // be trusted, and only a key frame restarts the picture, though never one of this packet's
    // (a frame of others goes undecoded for want of continuity).
    lastDecodedState_.BreakContinuity();
    keyFrameWanted_ = true;
    if (packet.frameType == kVideoFrameKey) {
      ++discardedPackets_;
      return VCM_OLD_PACKET_ERROR;
    }
  }

  VCMFrameBuffer* found = nullptr;
  for (VCMFrameBuffer* listed : frameList_) {
    if (listed->TimeStamp() == packet.timestamp) {
      found = listed;
      break;
    }
  }
  // With the pool exhausted, queued frames are given up to free a buffer, and the search runs once
  // more. If that yields nothing, `frame` stays null and the packet is refused.
  if (found == nullptr) {
    found = EmptyFrameLocked();
    if (found == nullptr) {
      DropFramesUntilKeyFrameLocked();
      found = EmptyFrameLocked();
    }
    if (found == nullptr) return VCM_JITTER_BUFFER_ERROR;
  }
  if (packet.isFUA) found->SetFuaFlag(true);
  frame = found;
  return VCM_OK;
}

// The cast requires a frame that came from a jitter buffer's pool. The timestamp check catches a
// buffer that was freed and taken for another frame between two calls; a stored timestamp of 0
// matches any.
bool VCMJitterBuffer::HoldsFrameLocked(const VCMEncodedFrame* frame, uint32_t timestamp) const {
  const auto* buffer = static_cast<const VCMFrameBuffer*>(frame);
  const VCMFrameBufferStateEnum state = buffer->State();
  if (state == kStateFree || state == kStateDecoding) return false;
  return buffer->TimeStamp() == 0 || buffer->TimeStamp() == timestamp;
}

void VCMJitterBuffer::SetEncodedSize(VCMEncodedFrame* frame, uint32_t timestamp, uint32_t width,
                                     uint32_t height) {
  CriticalSectionScoped lock(critSect_.get());
  if (frame == nullptr || !HoldsFrameLocked(frame, timestamp)) return;
  frame->SetEncodedSize(width, height);
}

bool VCMJitterBuffer::FrameHasData(const VCMEncodedFrame* frame) const {
  CriticalSectionScoped lock(critSect_.get());
  return frame != nullptr && frame->Length() > 0;
}

void VCMJitterBuffer::SetRenderTimeIfEmpty(VCMEncodedFrame* frame, uint32_t timestamp,
                                           int64_t renderTimeMs) {
  CriticalSectionScoped lock(critSect_.get());
  // Once data is in, the frame keeps the render time it has.
  if (frame == nullptr || !HoldsFrameLocked(frame, timestamp) || frame->Length() > 0) return;
  frame->SetRenderTime(renderTimeMs);
}

// Sums the capacity of the buffers in whatever state, as a free one may still hold its memory.
uint64_t VCMJitterBuffer::AllocatedBytesLocked() const {
  uint64_t total = 0;
  for (int i = 0; i < frameBufferCount_; ++i) {
    if (frameBuffers_[i] != nullptr) total += frameBuffers_[i]->Size();
  }
  return total;
}

uint64_t VCMJitterBuffer::AllocatedBytes() const {
  CriticalSectionScoped lock(critSect_.get());
  return AllocatedBytesLocked();
}

// Tries the cheap way first: memory held by free buffers is released before any queued frame is
// dropped. With a budget of 64 MB, 60 in use and 6 more wanted, releasing 3 from free buffers
// leaves 57 + 6 = 63, and no frame is lost. `keep` is the frame about to grow, so its own buffer
// is never released here.
bool VCMJitterBuffer::MakeRoomLocked(uint64_t extraBytes, const VCMFrameBuffer* keep) {
  auto fits = [&] { return AllocatedBytesLocked() + extraBytes <= memoryBudgetBytes_; };
  auto releaseFreeBuffers = [&] {
    for (int i = 0; i < frameBufferCount_; ++i) {
      VCMFrameBuffer* frame = frameBuffers_[i].get();
      if (frame != nullptr && frame != keep && frame->State() == kStateFree && frame->Size() > 0) {
        frame->ReleaseBuffer();
      }
    }
  };
  if (fits()) return true;
  releaseFreeBuffers();
  while (!fits() && !frameList_.empty()) {
    DropFramesUntilKeyFrameLocked();
    releaseFreeBuffers();
    // Dropping may have reached the very frame that needed the room. Its packet then has nowhere
    // to go, and InsertPacket reports a size error.
    if (keep->State() == kStateFree) return false;
  }
  return fits();
}

// Stores a packet in the frame FrameForPacket returned and moves the frame on by the outcome. A
// null frame gives kInsertSizeError, though the packet has by then still been counted for the
// jitter sample of an incomplete frame.
VCMFrameBufferEnum VCMJitterBuffer::InsertPacket(VCMEncodedFrame* encodedFrame,
                                                 const VCMPacket& packet) {
  CriticalSectionScoped lock(critSect_.get());
  const int64_t nowMs = clock_->MillisecondTimestamp();
  VCMFrameBufferEnum result = kInsertSizeError;
  if (firstPacket_) {
    // The frame delays count from the stream's first packet.
    delayEstimate_.Reset(nowMs);
    firstPacket_ = false;
  }
  if (packet.frameType != kFrameEmpty) {
    if (waitingForCompletion_.timestamp == packet.timestamp) {
      // A late packet of an incomplete frame handed out earlier.
      waitingForCompletion_.frameSize += packet.sizeBytes;
      waitingForCompletion_.latestPacketTime = nowMs;
    } else if (waitingForCompletion_.latestPacketTime >= 0 &&
               waitingForCompletion_.latestPacketTime + kWaitingSampleTimeoutMs <= nowMs) {
      // The sample has waited long enough: if its last packet came at 5000 ms, a packet of another
      // timestamp at 7000 ms or later closes it. A latestPacketTime of -1 means that no sample is
      // open.
      CloseWaitingSampleLocked();
    }
  }
  auto* frame = static_cast<VCMFrameBuffer*>(encodedFrame);
  if (frame == nullptr) return result;

  // State and highest sequence number are read before the insertion, which changes them; together
  // they tell below whether this is the frame's first packet.
  const VCMFrameBufferStateEnum previousState = frame->State();
  lastDecodedState_.UpdateOldPacket(&packet);
  const bool firstPacketOfFrame = frame->GetHighSeqNum() == -1;

  VCMFrameBufferEnum frameResult = kInsertSizeError;
  const uint32_t neededSize = frame->BufferSizeFor(packet);
  // Room is made only for a frame that still takes packets and for a size within kMaxFrameSize.
  // Otherwise queued frames would be dropped for a packet that cannot be stored anyway.
  const bool taken = previousState != kStateFree && previousState != kStateDecoding;
  if (taken && neededSize > frame->Size() && neededSize <= VCMFrameBuffer::kMaxFrameSize &&
      !MakeRoomLocked(neededSize - frame->Size(), frame)) {
    frameResult = kInsertSizeError;
  } else {
    frameResult = frame->InsertPacket(packet, nowMs);
  }

  if (frameResult > 0) {
    incomingBitCount_ += packet.sizeBytes << 3;
    if (IsNackedPacketLocked(packet)) frame->CountNackedPacket();
    // The frame enters the list just once, and only after the insertion, because its place depends
    // on its timestamp.
    if (previousState == kStateEmpty && firstPacketOfFrame) {
      result = kInsertFirstPacket;
      InsertIntoFrameListLocked(frame);
    }
  }

  bool flushed = false;
  // An error costs the whole frame, not just the packet. Both other outcomes handled here set
  // packetEvent_, so a caller waiting for packets looks at the list again.
  switch (frameResult) {
    case kInsertStateError:
    case kInsertTimestampError:
    case kInsertSizeError:
      ResetFailedFrameLocked(frame);
      break;
    case kInsertCompleteSession:
      flushed = UpdateFrameStateLocked(frame) == kInsertFlushed;
      packetEvent_.Set();
      break;
    case kInsertIncomplete:
      packetEvent_.Set();
      break;
    default:
      break;
  }
  // A flush outranks the other results, because it has emptied the jitter buffer, this frame
  // included. After it comes kInsertFirstPacket, so a frame completed by its only packet is
  // reported as that and not as kInsertCompleteSession.
  if (flushed) return kInsertFlushed;
  if (result == kInsertFirstPacket) return result;
  return frameResult;
}

// Decides what becomes of a completed frame: one older than the last decoded is dropped, and any
// other becomes kStateComplete and may wake the decoder. kInsertFlushed tells the caller that the
// frame is gone along with all the others queued.
VCMFrameBufferEnum VCMJitterBuffer::UpdateFrameStateLocked(VCMFrameBuffer* frame) {
  const int32_t traceId = VCMId(vcmId_, receiverId_);
  if (frame == nullptr) {
    Trace::Add(kLevelWarning, kModuleVideoCoding, traceId,
               "JB(0x%x) FB(0x%x): UpdateFrameState NULL frame pointer",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), 0u);
    return kInsertNoError;
  }
  if (master_) {
    Trace::Add(kLevelDebug, kModuleVideoCoding, traceId,
               "JB(0x%x) FB(0x%x): Complete frame added to jitter buffer, size:%d type %d",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(frame)),
               static_cast<int>(frame->Length()), frame->FrameType());
  }
  // A frame can come here more than once, so the flag keeps it from counting twice in the frame
  // rate. This stands before the check for age: late frames were received too.
  if (frame->Length() > 0 && !frame->Counted()) {
    ++incomingFrameCount_;
    frame->SetCounted(true);
  }
  if (lastDecodedState_.IsOldFrame(frame)) {
    ResetFailedFrameLocked(frame);
    Trace::Add(kLevelDebug, kModuleVideoCoding, traceId,
               "JB(0x%x) FB(0x%x): Dropping old frame in Jitter buffer",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(frame)));
    ++dropCount_;
    Trace::Add(kLevelWarning, kModuleVideoCoding, traceId,
               "Jitter buffer drop count: %d, consecutive drops: %u", dropCount_,
               numConsecutiveOldFrames_);
    ++numConsecutiveOldFrames_;
    // Sixty late frames in a row are only dropped; the 61st flushes. A frame in time sets the
    // count back to zero.
    if (numConsecutiveOldFrames_ > kMaxConsecutiveOldFrames) {
      FlushLocked();
      return kInsertFlushed;
    }
    return kInsertNoError;
  }
  numConsecutiveOldFrames_ = 0;
  frame->SetState(kStateComplete);
  // A frame can reach this point without a whole session; the statistics by kind leave such frames
  // out.
  if (frame->SessionComplete()) {
    switch (frame->FrameType()) {
      case kVideoFrameKey:
        ++receiveStatistics_[0];
        break;
      case kVideoFrameDelta:
        ++receiveStatistics_[1];
        break;
      case kVideoFrameGolden:
        ++receiveStatistics_[2];
        break;
      case kVideoFrameAltRef:
        ++receiveStatistics_[3];
        break;
      default:
        break;  // a kind the sender should not have put on a video packet
    }
  }
  // Without retransmissions every complete frame may be worth decoding; with them only the one
  // that continues the stream.
  auto decodable = FindDecodableFrameLocked();
  if (!WaitForRetransmissions() || (decodable != frameList_.end() && *decodable == frame)) {
    frameEvent_.Set();
  }
  return kInsertNoError;
}

// Feeds what arrived of the incomplete frame into the estimate, then empties the sample so that it
// is not used twice.
void VCMJitterBuffer::CloseWaitingSampleLocked() {
  UpdateJitterEstimateLocked(waitingForCompletion_, /*incompleteFrame=*/true);
  waitingForCompletion_ = VCMJitterSample{};
}

void VCMJitterBuffer::UpdateJitterEstimateLocked(const VCMFrameBuffer& frame,
                                                 bool incompleteFrame) {
  // A time of -1 means that no packet was stored, so there is no delay to measure.
  if (frame.LastPacketTimeMs() == -1) return;
  Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
             "Received complete frame timestamp %u frame type %d frame size %u at time %u, "
             "jitter estimate was %u",
             frame.TimeStamp(), frame.FrameType(), frame.Length(),
             MaskWord64ToUWord32(frame.LastPacketTimeMs()), EstimatedJitterMsLocked());
  UpdateJitterEstimateLocked(frame.LastPacketTimeMs(), frame.TimeStamp(), frame.Length(),
                             incompleteFrame);
}

void VCMJitterBuffer::UpdateJitterEstimateLocked(const VCMJitterSample& sample,
                                                 bool incompleteFrame) {
  if (sample.latestPacketTime == -1) return;
  Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
             "Received incomplete frame timestamp %u frame size %u at time %u", sample.timestamp,
             sample.frameSize, MaskWord64ToUWord32(sample.latestPacketTime));
  UpdateJitterEstimateLocked(sample.latestPacketTime, sample.timestamp, sample.frameSize,
                             incompleteFrame);
}

void VCMJitterBuffer::UpdateJitterEstimateLocked(int64_t latestPacketTimeMs, uint32_t timestamp,
                                                 uint32_t frameSize, bool incompleteFrame) {
  Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
             "Packet received and sent to jitter estimate with: timestamp=%u wallClock=%u",
             timestamp, MaskWord64ToUWord32(latestPacketTimeMs));
  int64_t frameDelay = 0;
  // The estimator gets a frame only when a delay could be calculated for it; otherwise the
  // estimate stays as it was.
  if (delayEstimate_.CalculateDelay(timestamp, &frameDelay, latestPacketTimeMs)) {
    jitterEstimate_.UpdateEstimate(frameDelay, frameSize, incompleteFrame);
  }
}

bool VCMJitterBuffer::KeyFrameWanted() const {
  CriticalSectionScoped lock(critSect_.get());
  return keyFrameWanted_;
}

void VCMJitterBuffer::WantKeyFrame() {
  CriticalSectionScoped lock(critSect_.get());
  if (WaitForRetransmissions()) keyFrameWanted_ = true;
}

// Frees the frame even though it is in kStateDecoding, which FreeFrameLocked will not do. Without
// this call the buffer stays out of the pool, across Stop and Flush as well.
void VCMJitterBuffer::ReleaseFrame(VCMEncodedFrame* frame) {
  if (frame == nullptr) return;
  CriticalSectionScoped lock(critSect_.get());
  static_cast<VCMFrameBuffer*>(frame)->SetState(kStateFree);
}

// `frame` must not be null. The resend count behind `retransmitted` is raised in InsertPacket for
// packets that were on the NACK list.
int64_t VCMJitterBuffer::LastPacketTime(const VCMEncodedFrame* frame, bool& retransmitted) const {
  CriticalSectionScoped lock(critSect_.get());
  const auto* buffer = static_cast<const VCMFrameBuffer*>(frame);
  retransmitted = buffer->NackCount() > 0;
  return buffer->LastPacketTimeMs();
}

uint32_t VCMJitterBuffer::LastDecodedTimestamp() const {
  CriticalSectionScoped lock(critSect_.get());
  return lastDecodedState_.TimeStamp();
}

int32_t VCMJitterBuffer::FrameCounts(uint32_t& receivedDeltaFrames,
                                     uint32_t& receivedKeyFrames) const {
  CriticalSectionScoped lock(critSect_.get());
  receivedDeltaFrames = uint32_t{receiveStatistics_[1]} + receiveStatistics_[3];
  receivedKeyFrames = uint32_t{receiveStatistics_[0]} + receiveStatistics_[2];
  return 0;
}

uint32_t VCMJitterBuffer::DiscardedPackets() const {
  CriticalSectionScoped lock(critSect_.get());
  return discardedPackets_;
}

uint32_t VCMJitterBuffer::DropCount() const {
  CriticalSectionScoped lock(critSect_.get());
  return dropCount_;
}

int VCMJitterBuffer::FrameBufferCount() const {
  CriticalSectionScoped lock(critSect_.get());
  return frameBufferCount_;
}

int32_t VCMJitterBuffer::IncomingRates(uint32_t& frameRate, uint32_t& bitRate) {
  CriticalSectionScoped lock(critSect_.get());
  const int64_t nowMs = clock_->MillisecondTimestamp();
  int64_t diff = nowMs - timeLastIncomingFrameCount_;
  // A rate of 0 is not repeated but measured again, so a stream that has just begun shows up
  // before the window ends.
  if (diff < kRateWindowMs && incomingFrameRate_ > 0 && incomingBitRate_ > 0) {
    frameRate = incomingFrameRate_;
    bitRate = incomingBitRate_;
    return 0;
  }
  // Bits of frames not yet complete stay counted for the next measurement.
  if (incomingFrameCount_ == 0) {
    timeLastIncomingFrameCount_ = nowMs;
    frameRate = 0;
    bitRate = 0;
    incomingBitRate_ = 0;
    return 0;
  }
  // Two calls in the same millisecond would otherwise divide by zero.
  if (diff < 1) diff = 1;
  // The added half rounds to the nearest whole: 30 frames in 1010 ms give 29.7 + 0.5, cut to 30.
  // One frame in 5000 ms gives 0.7, which the next line raises to 1, as frames did arrive.
  float rate = 0.5f + static_cast<float>(incomingFrameCount_) * 1000.0f / static_cast<float>(diff);
  if (rate < 1.0f) rate = 1.0f;
  const uint32_t truncated = static_cast<uint32_t>(rate);
  // The caller gets the mean of the last two measurements, while the new one alone is stored:
  // after 20, a measured 30 returns 25 and keeps 30.
  frameRate = (incomingFrameRate_ + truncated) >> 1;
  incomingFrameRate_ = static_cast<uint8_t>(truncated);
  // Bits per millisecond become bits per second in two steps, which leaves a multiple of 10:
  // 600000 bits in 1200 ms give 60000000 / 1200 = 50000, times 10 = 500000.
  if (incomingBitCount_ == 0) {
    bitRate = 0;
  } else {
    // In 64 bits: a second of more than 43 Mbit would overflow the product in 32.
    bitRate = static_cast<uint32_t>(
        std::min<uint64_t>(10 * ((100 * uint64_t{incomingBitCount_}) / diff), UINT32_MAX));
  }
  incomingBitRate_ = bitRate;
  // Counts and start time are reset together, so the next measurement covers just what arrives
  // from now on.
  incomingFrameCount_ = 0;
  incomingBitCount_ = 0;
  timeLastIncomingFrameCount_ = nowMs;
  return 0;
}

uint32_t VCMJitterBuffer::EstimatedJitterMs() {
  CriticalSectionScoped lock(critSect_.get());
  return EstimatedJitterMsLocked();
}

uint32_t VCMJitterBuffer::EstimatedJitterMsLocked() {
  // In hybrid mode above the low threshold the retransmission delay is not waited for: FEC is
  // relied on.
  double rttMultiplier = 1.0;
  // A low threshold of -1 turns this off. With a threshold of 20 ms, a round trip of 50 ms takes
  // the retransmission share out of the estimate, and one of 20 ms still leaves it in.
  if (nackMode_ == VCMNackMode::kNackHybrid && lowRttNackThresholdMs_ >= 0 &&
      static_cast<int32_t>(rttMs_) > lowRttNackThresholdMs_) {
    rttMultiplier = 0.0;
  }
  // Rounded to whole milliseconds before the system's share is added: an estimate of 23.6 gives 24
  // + 10 = 34.
  return kOperatingSystemJitterMs +
         static_cast<uint32_t>(jitterEstimate_.GetJitterEstimate(rttMultiplier) + 0.5);
}

void VCMJitterBuffer::UpdateRtt(uint32_t rttMs) {
  CriticalSectionScoped lock(critSect_.get());
  // Kept here for the threshold test in EstimatedJitterMsLocked, besides the estimator's own use
  // of it.
  rttMs_ = rttMs;
  jitterEstimate_.UpdateRtt(rttMs);
}

}  // namespace tessaromedia
