// The jitter buffer's decoding side: which frame the decoder gets next, how long to wait for a
// complete one, and how a frame is handed out.

#include <algorithm>

#include "module/video_coding/main/source/VCMJitterBuffer.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

void VCMJitterBuffer::DropOldFramesLocked() {
  while (!frameList_.empty()) {
    VCMFrameBuffer* oldest = frameList_.front();
    // An FU-A frame at or before the last decoded timestamp holds late pieces of a picture
    // already shown: left at the head it would hold back every later frame.
    const bool old = lastDecodedState_.IsOldTimestamp(oldest->TimeStamp());
    // Packets without media (FEC, padding) under a timestamp of their own, right after the last
    // decoded frame: decoding moves past their numbers.
    const bool emptyAndPassed = lastDecodedState_.ContinuousFrame(oldest) &&
                                oldest->State() == kStateEmpty && frameList_.size() > 1;
    if (!old && !emptyAndPassed) break;
    if (!old) lastDecodedState_.PassFrameWithoutMedia(oldest);
    FreeFrameLocked(oldest);
    frameList_.pop_front();
  }
}

VCMJitterBuffer::FrameList::iterator VCMJitterBuffer::FindDecodableFrameLocked() {
  auto it = frameList_.begin();
  for (; it != frameList_.end(); ++it) {
    if ((*it)->State() == kStateComplete && lastDecodedState_.ContinuousFrame(*it)) break;
  }
  if (it == frameList_.end()) return it;
  if (waitingForKeyFrame_ && (*it)->FrameType() != kVideoFrameKey) return frameList_.end();
  return it;
}

VCMJitterBuffer::FrameList::iterator VCMJitterBuffer::FindCompleteKeyFrameLocked() {
  return std::find_if(frameList_.begin(), frameList_.end(), [](const VCMFrameBuffer* frame) {
    return frame->FrameType() == kVideoFrameKey && frame->State() == kStateComplete;
  });
}

void VCMJitterBuffer::CheckPreviousFrameLossLocked(VCMFrameBuffer* frame) {
  frame->DropUndecodableData();
  if (frame->FrameType() == kVideoFrameKey) return;
  if (!lastDecodedState_.ContinuousFrame(frame)) frame->SetPreviousFrameLoss();
}

void VCMJitterBuffer::HandOutLocked(FrameList::iterator position, TraceLevel level) {
  VCMFrameBuffer* frame = *position;
  frameList_.erase(position);
  ++framesHandedOut_;
  Trace::Add(level, kModuleVideoCoding, 0, "\toldestFrame packets info[%u] of [%u]:",
             framesHandedOut_ + dropCount_, framesHandedOut_);
  frame->PrintPacketList();
  frame->SetState(kStateDecoding);
  if (frame->FrameType() == kVideoFrameKey) waitingForKeyFrame_ = false;
  if (frame->FrameType() == kVideoFrameKey && frame->SessionComplete()) keyFrameWanted_ = false;
  damagedRestartMs_ = -1;
  lastDecodedState_.SetState(frame);
  // The frames before this one go now: a packet that arrives while it decodes may need their room,
  // and a full pool would drop the frames waiting after it.
  DropOldFramesLocked();
}

VCMEncodedFrame* VCMJitterBuffer::NextCompleteFrame(uint32_t maxWaitTimeMs) {
  CriticalSectionScoped lock(critSect_.get());
  if (!running_) return nullptr;
  DropOldFramesLocked();
  if (lastDecodedState_.InInitialState() && WaitForRetransmissions()) waitingForKeyFrame_ = true;

  auto it = FindDecodableFrameLocked();
  if (it == frameList_.end()) {
    if (maxWaitTimeMs == 0) return nullptr;
    const int64_t endMs = clock_->MillisecondTimestamp() + maxWaitTimeMs;
    int64_t waitMs = maxWaitTimeMs;
    while (waitMs > 0) {
      critSect_->Leave();
      const EventWaitResult result = frameEvent_.Wait(static_cast<uint32_t>(waitMs));
      critSect_->Enter();
      if (result != kWaitSignaled || !running_) return nullptr;
      DropOldFramesLocked();
      it = FindDecodableFrameLocked();
      if (it != frameList_.end()) break;
      waitMs = endMs - clock_->MillisecondTimestamp();
    }
    if (it == frameList_.end()) return nullptr;
  } else {
    frameEvent_.Reset();
  }

  VCMFrameBuffer* frame = *it;
  if (frame->NackCount() > 0) {
    jitterEstimate_.FrameNacked();
  } else if (frame->Length() > 0) {
    UpdateJitterEstimateLocked(*frame, /*incompleteFrame=*/false);
  }
  HandOutLocked(it, kLevelInfo);
  return frame;
}

VCMEncodedFrame* VCMJitterBuffer::NextFrame() {
  CriticalSectionScoped lock(critSect_.get());
  if (!running_) return nullptr;
  if (WaitForRetransmissions()) return NextFrameWithNackLocked();

  DropOldFramesLocked();
  if (frameList_.empty()) return nullptr;
  VCMFrameBuffer* oldest = frameList_.front();
  // A lone incomplete frame may still be completed.
  if (frameList_.size() == 1 && oldest->State() != kStateComplete) return nullptr;

  if (oldest->NackCount() > 0) {
    jitterEstimate_.FrameNacked();
  } else if (oldest->Length() > 0) {
    // The frame may still get late packets: it joins the estimate once they stop.
    if (waitingForCompletion_.latestPacketTime >= 0) {
      UpdateJitterEstimateLocked(waitingForCompletion_, /*incompleteFrame=*/true);
    }
    waitingForCompletion_.frameSize = oldest->Length();
    waitingForCompletion_.latestPacketTime = oldest->LastPacketTimeMs();
    waitingForCompletion_.timestamp = oldest->TimeStamp();
  }
  auto position = frameList_.begin();
  CheckPreviousFrameLossLocked(oldest);
  HandOutLocked(position, kLevelInfo);
  return oldest;
}

VCMEncodedFrame* VCMJitterBuffer::NextFrameWithNackLocked() {
  DropOldFramesLocked();
  if (lastDecodedState_.InInitialState()) waitingForKeyFrame_ = true;
  // Due now, a gap before the oldest complete frame is still waited on, even where it may have held
  // FEC packets only: they are resent beside the media, and until one arrives nothing tells them
  // from a frame lost whole. A whole key frame further on is taken once the wait is over, or at
  // once where the frames before it could not be decoded anyway.
  auto it = FindDecodableFrameLocked();
  const bool waitOver = RetransmissionWaitOverLocked();
  if (it == frameList_.end() && (waitOver || waitingForKeyFrame_ || keyFrameWanted_)) {
    it = FindCompleteKeyFrameLocked();
  }
  if (it == frameList_.end()) {
    if (!waitOver) return nullptr;
    // What was asked for does not come (a sender that keeps nothing to resend): the stream goes
    // on past it, as without retransmissions, and a key frame is wanted to repair the picture.
    VCMFrameBuffer* oldest = frameList_.front();
    keyFrameWanted_ = true;
    CheckPreviousFrameLossLocked(oldest);
    HandOutLocked(frameList_.begin(), kLevelError);
    return oldest;
  }
  VCMFrameBuffer* frame = *it;
  if (frame->NackCount() > 0) {
    jitterEstimate_.FrameNacked();
  } else if (frame->Length() > 0) {
    UpdateJitterEstimateLocked(*frame, /*incompleteFrame=*/false);
  }
  CheckPreviousFrameLossLocked(frame);
  HandOutLocked(it, kLevelError);
  return frame;
}

int64_t VCMJitterBuffer::NextTimestamp(uint32_t maxWaitTimeMs, PayloadFrameType& incomingFrameType,
                                       int64_t& renderTimeMs) {
  CriticalSectionScoped lock(critSect_.get());
  if (!running_) return -1;
  DropOldFramesLocked();
  if (frameList_.empty()) {
    packetEvent_.Reset();
    critSect_->Leave();
    const EventWaitResult result = packetEvent_.Wait(maxWaitTimeMs);
    critSect_->Enter();
    if (result == kWaitSignaled) {
      if (!running_) return -1;
      DropOldFramesLocked();
    }
  }
  if (frameList_.empty()) return -1;
  const VCMFrameBuffer* oldest = frameList_.front();
  incomingFrameType = oldest->FrameType();
  renderTimeMs = oldest->RenderTimeMs();
  return oldest->TimeStamp();
}

bool VCMJitterBuffer::NextFrameContinuous() {
  CriticalSectionScoped lock(critSect_.get());
  DropOldFramesLocked();
  if (frameList_.empty()) return true;
  const VCMFrameBuffer* oldest = frameList_.front();
  // A lone incomplete frame is not ready: nothing to judge yet.
  if (frameList_.size() == 1 && oldest->State() != kStateComplete) return true;
  if (!oldest->SessionComplete()) return false;
  if (lastDecodedState_.InInitialState()) return oldest->FrameType() == kVideoFrameKey;
  if (oldest->GetLowSeqNum() == -1) return false;
  return lastDecodedState_.ContinuousFrame(oldest);
}

}  // namespace tessaromedia
