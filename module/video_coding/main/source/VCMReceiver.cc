/*
 * Moves packets from the network side into one jitter buffer and hands frames to the decoding
 * side. InsertPacket checks a packet's render time and then either stores it or flushes buffer and
 * timing together. FrameForDecoding waits for the next timestamp, refreshes the delays, and picks
 * a frame by decoding deadline or render time, falling back to the oldest one when time is up. The
 * frame taken also drives the state of an optional dual receiver. Reset or Initialize comes first,
 * since they start the jitter buffer.
 */
#include "module/video_coding/main/source/VCMReceiver.h"

#include <algorithm>
#include <cstring>

#include "module/video_coding/main/source/VCMEncodedFrame.h"
#include "module/video_coding/main/source/VCMPacket.h"
#include "module/video_coding/main/source/VCMTiming.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

VCMReceiver::VCMReceiver(VCMTiming& timing, TickTimeBase* clock, int32_t vcmId,
                         int32_t receiverId, bool master, VCMDecodeErrorFlag* decodeErrorFlag,
                         uint64_t memoryBudgetBytes)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      vcmId_(vcmId),
      clock_(clock),
      receiverId_(receiverId),
      master_(master),
      jitterBuffer_(clock, vcmId, receiverId, master, memoryBudgetBytes),
      timing_(timing),
      decodeErrorFlag_(decodeErrorFlag != nullptr ? decodeErrorFlag : &ownDecodeErrorFlag_) {}

VCMReceiver::~VCMReceiver() {
  // A decoder waiting for a render time returns.
  renderWaitEvent_.Set();
}

void VCMReceiver::Reset() {
  CriticalSectionScoped lock(critSect_.get());
  if (!jitterBuffer_.Running()) {
    jitterBuffer_.Start();
  } else {
    jitterBuffer_.Flush();
  }
  // Clears a leftover signal, which would otherwise end the next wait in FrameForRendering at
  // once.
  renderWaitEvent_.Reset();
  state_ = master_ ? kReceiving : kPassive;
}

// Holds the lock while Reset and SetNackMode take it again, so the critical section must be
// re-entrant.
int32_t VCMReceiver::Initialize() {
  CriticalSectionScoped lock(critSect_.get());
  Reset();
  if (!master_) SetNackMode(VCMNackMode::kNackOff);
  return VCM_OK;
}

void VCMReceiver::UpdateRtt(uint32_t rtt) { jitterBuffer_.UpdateRtt(rtt); }

// Clears buffer and timing together, because delays learnt from the old stream would misjudge the
// packets that follow.
int32_t VCMReceiver::FlushAndReset(int64_t nowMs) {
  jitterBuffer_.Flush();
  timing_.Reset(nowMs);
  return VCM_FLUSH_INDICATOR;
}

int32_t VCMReceiver::InsertPacket(const VCMPacket& packet, uint16_t frameWidth,
                                  uint16_t frameHeight) {
  if (packet.isFUA && packet.sizeBytes == 0) {
    jitterBuffer_.FragmentArrived(packet.seqNum);
    return VCM_OK;
  }
  VCMEncodedFrame* buffer = nullptr;
  const int32_t frameResult = jitterBuffer_.FrameForPacket(packet, buffer);
  // A packet of a frame already decoded is of no use, and no error.
  if (frameResult == VCM_OLD_PACKET_ERROR) return VCM_OK;
  if (frameResult != VCM_OK) return frameResult;

  // Held through the insertion, so that the render time check, a flush and the insert are one step
  // for other threads taking this lock.
  CriticalSectionScoped lock(critSect_.get());
  const int32_t traceId = VCMId(vcmId_, receiverId_);
  if (frameWidth != 0 && frameHeight != 0) {
    jitterBuffer_.SetEncodedSize(buffer, packet.timestamp, frameWidth, frameHeight);
  }
  const int64_t nowMs = clock_->MillisecondTimestamp();
  if (master_) {
    Trace::Add(kLevelDebug, kModuleVideoCoding, traceId, "Packet seqNo %u of frame %u at %u",
               packet.seqNum, packet.timestamp, MaskWord64ToUWord32(nowMs));
  }
  const int64_t renderTimeMs = timing_.RenderTimeMs(packet.timestamp, nowMs);
  // A negative time means none could be worked out. It is tested before the lateness check, whose
  // exemption for FU-A units would otherwise let such a packet through.
  if (renderTimeMs < 0) return FlushAndReset(clock_->MillisecondTimestamp());
  // At 10000 ms a render time of 7999 is too late, while 8000 is not.
  if (renderTimeMs < nowMs - kMaxLateMs) {
    // FU-A units of a late frame may still complete it, and so may a packet asked for again: its
    // frame waits for it as long as a long round trip takes.
    if (!packet.isFUA && !jitterBuffer_.AskedFor(packet)) {
      Trace::Add(kLevelWarning, kModuleVideoCoding, traceId,
                 "This frame should have been rendered more than %u ms ago.Flushing jitter buffer "
                 "and resetting timing.",
                 static_cast<uint32_t>(kMaxLateMs));
      return FlushAndReset(clock_->MillisecondTimestamp());
    }
  } else if (timing_.TargetVideoDelay() > kMaxTargetDelayMs) {
    Trace::Add(kLevelWarning, kModuleVideoCoding, traceId,
               "More than %u ms target delay. Flushing jitter buffer and resetting timing.",
               kMaxTargetDelayMs);
    return FlushAndReset(clock_->MillisecondTimestamp());
  }

  // The render time is set while the frame is still empty, so later packets of the same frame do
  // not move it.
  if (!jitterBuffer_.FrameHasData(buffer)) {
    const int64_t firstPacketMs = clock_->MillisecondTimestamp();
    if (master_) {
      Trace::Add(kLevelDebug, kModuleVideoCoding, traceId, "First packet of frame %u at %u",
                 packet.timestamp, MaskWord64ToUWord32(firstPacketMs));
    }
    int64_t frameRenderTimeMs = timing_.RenderTimeMs(packet.timestamp, firstPacketMs);
    // Unlike the check above, a failure here does not flush: the frame counts as due now.
    if (frameRenderTimeMs < 0) frameRenderTimeMs = firstPacketMs;
    jitterBuffer_.SetRenderTimeIfEmpty(buffer, packet.timestamp, frameRenderTimeMs);
  }

  const VCMFrameBufferEnum ret = jitterBuffer_.InsertPacket(buffer, packet);
  // Tested ahead of the sign check, so a flush made inside the jitter buffer reaches the caller as
  // the same code FlushAndReset gives, not as an error.
  if (ret == kInsertFlushed) return VCM_FLUSH_INDICATOR;
  if (ret < 0) {
    Trace::Add(kLevelError, kModuleVideoCoding, traceId,
               "Error inserting packet seqNo=%u, timeStamp=%u", packet.seqNum, packet.timestamp);
    return VCM_JITTER_BUFFER_ERROR;
  }
  return VCM_OK;
}

VCMEncodedFrame* VCMReceiver::FrameForDecoding(uint16_t maxWaitTimeMs, int64_t& nextRenderTimeMs,
                                               bool renderTiming, VCMReceiver* dualReceiver) {
  nextRenderTimeMs = -1;
  const int64_t startTimeMs = clock_->MillisecondTimestamp();
  PayloadFrameType incomingFrameType = kVideoFrameDelta;
  // The 64-bit result keeps every 32-bit timestamp, up to 4294967295, apart from a negative
  // failure. Waiting here uses up part of maxWaitTimeMs.
  const int64_t ret =
      jitterBuffer_.NextTimestamp(maxWaitTimeMs, incomingFrameType, nextRenderTimeMs);
  if (ret < 0) return nullptr;
  const uint32_t timeStamp = static_cast<uint32_t>(ret);

  // The new jitter estimate goes in before the current delay is updated, and both before the
  // waiting times are taken from timing_.
  timing_.SetRequiredDelay(jitterBuffer_.EstimatedJitterMs());
  timing_.UpdateCurrentDelay(timeStamp);

  const int64_t elapsedMs = clock_->MillisecondTimestamp() - startTimeMs;
  // Clamped before the cast: 200 ms allowed and 250 ms spent gives 0, where casting -50 would give
  // 65486.
  const uint16_t timeLeftMs =
      static_cast<uint16_t>(std::max<int64_t>(int64_t{maxWaitTimeMs} - elapsedMs, 0));

  VCMEncodedFrame* frame =
      renderTiming ? FrameForDecodingInternal(timeLeftMs, nextRenderTimeMs, dualReceiver)
                   : FrameForRendering(timeLeftMs, nextRenderTimeMs, dualReceiver);
  if (frame == nullptr) return nullptr;

  bool retransmitted = false;
  const int64_t lastPacketTimeMs = jitterBuffer_.LastPacketTime(frame, retransmitted);
  // Resent packets arrive a round trip late: they would bend the clock fit.
  if (lastPacketTimeMs >= 0 && !retransmitted) {
    timing_.IncomingTimestamp(frame->TimeStamp(), lastPacketTimeMs);
  }
  // Comes after the frame is taken: TakeOldestFrame copies the buffer state only while the dual
  // receiver is passive, and this call may set it to kReceiving.
  if (dualReceiver != nullptr) dualReceiver->UpdateState(*frame);
  return frame;
}

VCMEncodedFrame* VCMReceiver::TakeOldestFrame(VCMReceiver* dualReceiver) {
  if (dualReceiver != nullptr && dualReceiver->State() == kPassive &&
      dualReceiver->NackMode() == VCMNackMode::kNackAlways && !jitterBuffer_.NextFrameContinuous()) {
    // The dual decoder starts from here, waiting for the retransmissions.
    dualReceiver->CopyStateFrom(*this);
  }
  return jitterBuffer_.NextFrame();
}

// Prefers a complete frame and falls back to the oldest one only once decoding must start. With
// 100 ms until then and 30 ms allowed, it waits up to 30 ms for a complete frame and then returns
// null, as time is left. A later call with no time left takes the oldest frame.
VCMEncodedFrame* VCMReceiver::FrameForDecodingInternal(uint16_t maxWaitTimeMs,
                                                       int64_t nextRenderTimeMs,
                                                       VCMReceiver* dualReceiver) {
  const uint32_t waitTimeMs =
      timing_.MaxWaitingTime(nextRenderTimeMs, clock_->MillisecondTimestamp());
  VCMEncodedFrame* frame = jitterBuffer_.NextCompleteFrame(0);
  if (frame == nullptr && maxWaitTimeMs == 0 && waitTimeMs > 0) return nullptr;  // not yet due
  if (frame == nullptr && std::min<uint32_t>(waitTimeMs, maxWaitTimeMs) == 0) {
    frame = TakeOldestFrame(dualReceiver);
  }
  if (frame == nullptr) frame = jitterBuffer_.NextCompleteFrame(maxWaitTimeMs);
  if (frame == nullptr) {
    if (timing_.MaxWaitingTime(nextRenderTimeMs, clock_->MillisecondTimestamp()) > 0) {
      return nullptr;
    }
    frame = TakeOldestFrame(dualReceiver);
  }
  if (frame == nullptr) return nullptr;

  // After an incomplete frame nothing is decoded until a complete key frame; so too after a
  // frame lost whole, which leaves its successor complete but without its reference.
  frame->SetDecodeFlag(true);
  // The flag is updated before it is read below, so the key frame that ends an error is itself
  // marked for decoding.
  if (!frame->Complete() || frame->MissingFrame()) {
    decodeErrorFlag_->store(true);
  } else if (frame->FrameType() == kVideoFrameKey) {
    decodeErrorFlag_->store(false);
  }
  // The frame is still returned, only marked, so FrameForDecoding can use its arrival time.
  if (decodeErrorFlag_->load()) frame->SetDecodeFlag(false);
  return frame;
}

// Holds back until decoding has to start, which gives missing packets the longest time to arrive,
// then takes what is there. It does not wait in part: 50 ms allowed against 80 needed returns null
// at once, while 50 against 50 waits.
VCMEncodedFrame* VCMReceiver::FrameForRendering(uint16_t maxWaitTimeMs, int64_t nextRenderTimeMs,
                                                VCMReceiver* dualReceiver) {
  const uint32_t waitTimeMs =
      timing_.MaxWaitingTime(nextRenderTimeMs, clock_->MillisecondTimestamp());
  if (maxWaitTimeMs < waitTimeMs) return nullptr;
  renderWaitEvent_.Wait(waitTimeMs);
  VCMEncodedFrame* frame = jitterBuffer_.NextCompleteFrame(0);
  if (frame == nullptr) frame = TakeOldestFrame(dualReceiver);
  return frame;
}

void VCMReceiver::ReleaseFrame(VCMEncodedFrame* frame) { jitterBuffer_.ReleaseFrame(frame); }

int32_t VCMReceiver::ReceiveStatistics(uint32_t& bitRate, uint32_t& frameRate) {
  // The jitter buffer takes the two results in the opposite order. The division below drops the
  // remainder: 1999 bit/s becomes 1 kbit/s.
  const int32_t ret = jitterBuffer_.IncomingRates(frameRate, bitRate);
  bitRate /= 1000;
  return ret;
}

int32_t VCMReceiver::ReceivedFrameCount(VCMFrameCount& frameCount) const {
  return jitterBuffer_.FrameCounts(frameCount.numDeltaFrames, frameCount.numKeyFrames);
}

uint32_t VCMReceiver::DiscardedPackets() const { return jitterBuffer_.DiscardedPackets(); }

void VCMReceiver::SetNackMode(VCMNackMode nackMode) {
  CriticalSectionScoped lock(critSect_.get());
  jitterBuffer_.SetNackMode(nackMode, kLowRttNackThresholdMs, -1);
  // Changing the mode stops a dual receiver even if it was in kReceiving; UpdateState has to start
  // it again.
  if (!master_) state_ = kPassive;
}

VCMNackMode VCMReceiver::NackMode() const {
  CriticalSectionScoped lock(critSect_.get());
  return jitterBuffer_.NackMode();
}

VCMNackListResult VCMReceiver::NackList(uint16_t* nackList, uint16_t& size) {
  bool extended = false;
  uint16_t nackListSize = 0;
  const uint16_t* internalNackList = jitterBuffer_.CreateNackList(nackListSize, extended, size);
  // A null list with 0xFFFF entries is the jitter buffer's sign that no list can be built. It is
  // tested first, because 65535 would otherwise read as a need for more space.
  if (internalNackList == nullptr && nackListSize == 0xFFFF) {
    size = 0;
    return kNackListKeyFrameRequest;
  }
  if (nackListSize > size) {
    size = nackListSize;
    return kNackListNeedMoreSpace;
  }
  if (internalNackList != nullptr && nackListSize > 0) {
    std::memcpy(nackList, internalNackList, nackListSize * sizeof(uint16_t));
  }
  size = nackListSize;
  return kNackListOk;
}

// Compares for equality, so a dual decoder at another frame, behind or ahead, has not caught up. A
// match also moves the dual receiver to kWaitForPrimaryDecode, which the primary's next intact
// frame turns into kPassive.
bool VCMReceiver::DualDecoderCaughtUp(VCMEncodedFrame* dualFrame, VCMReceiver& dualReceiver) {
  if (dualFrame == nullptr) return false;
  if (jitterBuffer_.LastDecodedTimestamp() == dualFrame->TimeStamp()) {
    dualReceiver.UpdateState(kWaitForPrimaryDecode);
    return true;
  }
  return false;
}

// Copies the jitter buffer alone; state_, the timing and the decode error flag stay this
// receiver's own.
void VCMReceiver::CopyStateFrom(const VCMReceiver& rhs) {
  jitterBuffer_.CopyFrom(rhs.jitterBuffer_);
}

VCMReceiverState VCMReceiver::State() const {
  CriticalSectionScoped lock(critSect_.get());
  return state_;
}

void VCMReceiver::UpdateState(VCMReceiverState newState) {
  CriticalSectionScoped lock(critSect_.get());
  state_ = newState;
}

void VCMReceiver::UpdateState(const VCMEncodedFrame& frame) {
  if (jitterBuffer_.NackMode() == VCMNackMode::kNackOff) return;
  const bool complete = frame.Complete();
  // Tested first, because a key frame needs no earlier frame: the dual receiver stops even if one
  // was lost just before it.
  if (complete && frame.FrameType() == kVideoFrameKey) {
    UpdateState(kPassive);
    return;
  }
  if (!complete || frame.MissingFrame()) {
    // The primary decodes a damaged stream: the dual decoder takes over.
    UpdateState(kReceiving);
  } else if (State() == kWaitForPrimaryDecode) {
    // An intact delta frame ends only the wait after catching up. In kReceiving the dual decoder
    // is still behind and carries on.
    UpdateState(kPassive);
  }
}

}  // namespace tessaromedia
