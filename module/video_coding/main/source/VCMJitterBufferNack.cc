// The jitter buffer's retransmission side: whether retransmissions are awaited, which sequence
// numbers are still missing, and when the gap is too large to repair.

#include <algorithm>
#include <iterator>

#include "module/video_coding/main/source/RtpNumberCompare.h"
#include "module/video_coding/main/source/VCMJitterBuffer.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr int32_t kNotRequested = -1;
constexpr int32_t kEmptyPacket = -2;
constexpr uint16_t kKeyFrameNeeded = 0xFFFF;
constexpr int32_t kSequenceWrapWindow = 255;

// Frames waiting in the list; an empty one holds packets without media only (the FEC packets of a
// frame lost whole), which must not be asked for again.
bool HoldsPackets(const VCMFrameBuffer* frame) {
  const VCMFrameBufferStateEnum state = frame->State();
  return state != kStateFree && state != kStateDecoding;
}

// How many sequence numbers lie after `lowSeqNum` up to `highSeqNum`.
int32_t NackCount(int32_t lowSeqNum, int32_t highSeqNum) {
  if (highSeqNum >= lowSeqNum) return highSeqNum - lowSeqNum;
  if (lowSeqNum - highSeqNum > kSequenceWrapWindow) return (0xFFFF - lowSeqNum) + highSeqNum + 1;
  return 0;
}

}  // namespace

void VCMJitterBuffer::SetNackMode(VCMNackMode mode, int32_t lowRttNackThresholdMs,
                                  int32_t highRttNackThresholdMs) {
  CriticalSectionScoped lock(critSect_.get());
  nackMode_ = mode;
  lowRttNackThresholdMs_ = lowRttNackThresholdMs;
  highRttNackThresholdMs_ = highRttNackThresholdMs;
  if (nackMode_ == VCMNackMode::kNackOff) jitterEstimate_.ResetNackCount();
}

VCMNackMode VCMJitterBuffer::NackMode() const {
  CriticalSectionScoped lock(critSect_.get());
  return nackMode_;
}

bool VCMJitterBuffer::WaitForRetransmissions() const {
  switch (nackMode_) {
    case VCMNackMode::kNackOff:
      return false;
    case VCMNackMode::kNackAlways:
      return true;
    case VCMNackMode::kNackHybrid:
      return !(highRttNackThresholdMs_ >= 0 &&
               static_cast<int64_t>(rttMs_) >= highRttNackThresholdMs_);
  }
  return false;
}

void VCMJitterBuffer::SequenceNumberRangeLocked(int32_t& lowSeqNum, int32_t& highSeqNum) const {
  lowSeqNum = lastDecodedState_.InInitialState() ? -1 : lastDecodedState_.SequenceNumber();
  highSeqNum = -1;
  for (int i = 0; i < frameBufferCount_; ++i) {
    const VCMFrameBuffer* frame = frameBuffers_[i].get();
    if (frame == nullptr || !HoldsPackets(frame)) continue;
    const int32_t frameHigh = frame->GetHighSeqNum();
    if (frameHigh == -1) continue;
    highSeqNum = NewerSequenceNumber(frameHigh, highSeqNum);
  }
}

int64_t VCMJitterBuffer::NackRetryMs(int64_t rttMs) { return kNackRetryBaseMs + 3 * rttMs / 2; }

int64_t VCMJitterBuffer::NackRetryIntervalMs(int64_t rttMs) {
  return std::max(kMinNackRetryIntervalMs, kNackRetryBaseMs + rttMs);
}

int64_t VCMJitterBuffer::RetransmissionWaitMs(int64_t rttMs) {
  return std::clamp(kRetransmissionRetries * NackRetryMs(rttMs), kMinRetransmissionWaitMs,
                    kMaxRetransmissionWaitMs);
}

int64_t VCMJitterBuffer::NackAsksAllowed(int64_t rttMs) {
  // An ask is answered a round trip after it is made, and the frame it serves is due no sooner
  // than the first ask: an ask is made while its answer can still come within the wait.
  const int64_t answerableMs = RetransmissionWaitMs(rttMs) - rttMs;
  const int64_t intervalMs = NackRetryIntervalMs(rttMs);
  return std::max<int64_t>(1, (answerableMs + intervalMs - 1) / intervalMs);
}

bool VCMJitterBuffer::AskedFor(const VCMPacket& packet) const {
  CriticalSectionScoped lock(critSect_.get());
  return IsNackedPacketLocked(packet);
}

void VCMJitterBuffer::FragmentArrived(uint16_t seqNum) {
  CriticalSectionScoped lock(critSect_.get());
  if (std::find(arrivedFragments_.begin(), arrivedFragments_.end(), seqNum) !=
      arrivedFragments_.end()) {
    return;
  }
  if (arrivedFragments_.size() >= kNackHistoryLength) {
    arrivedFragments_.erase(arrivedFragments_.begin());
  }
  arrivedFragments_.push_back(seqNum);
}

uint16_t* VCMJitterBuffer::CreateNackList(uint16_t& nackSize, bool& listExtended, uint16_t room) {
  CriticalSectionScoped lock(critSect_.get());
  listExtended = false;
  nackSize = 0;
  if (!WaitForRetransmissions()) return nullptr;

  int32_t lowSeqNum = -1;
  int32_t highSeqNum = -1;
  SequenceNumberRangeLocked(lowSeqNum, highSeqNum);
  if (lowSeqNum == -1 || highSeqNum == -1) {
    // Packets but nothing decoded yet: only a key frame can start the stream, and one is asked
    // for unless a whole one waits for the decoder.
    if (lowSeqNum == -1 && highSeqNum != -1 && FindCompleteKeyFrameLocked() == frameList_.end()) {
      nackSize = kKeyFrameNeeded;
    }
    return nullptr;
  }

  // Decoding restarted from a key frame that misses packets and has not gone on since: once its
  // own asks have had a round trip and a retry's interval, the packets are taken as never coming
  // (a sender that keeps nothing to resend) and a key frame is asked for.
  if (damagedRestartMs_ >= 0 && !frameList_.empty() &&
      frameList_.front()->State() == kStateComplete) {
    damagedRestartMs_ = -1;  // what was missing came
  }
  if (damagedRestartMs_ >= 0 && !keyFrameWanted_ && DamagedRestartOverdueLocked()) {
    keyFrameWanted_ = true;
    nackSize = kKeyFrameNeeded;
    return nullptr;
  }

  int32_t count = NackCount(lowSeqNum, highSeqNum);
  if (count > kNackHistoryLength) {
    Trace::Add(kLevelWarning, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
               "Nack list too large, try to find a key frame and restart from seq: %d. Lowest seq "
               "in jb %d",
               highSeqNum, lowSeqNum);
    bool foundKeyFrame = false;
    while (count > kNackHistoryLength) {
      foundKeyFrame = DropFramesUntilKeyFrameLocked();
      if (!foundKeyFrame) break;
      SequenceNumberRangeLocked(lowSeqNum, highSeqNum);
      if (highSeqNum == -1) return nullptr;
      count = NackCount(lowSeqNum, highSeqNum);
    }
    if (foundKeyFrame) {
      Trace::Add(kLevelDebug, kModuleVideoCoding, -1, "\tKey frame found. _lastDecodedSeqNum[0] %d",
                 lastDecodedState_.SequenceNumber());
      nackSize = 0;
      if (frameList_.front()->State() == kStateComplete) {
        damagedRestartMs_ = -1;
      } else {
        // One that misses packets starts nothing until they come. Restarts from damaged key frames
        // one after another (their frames too many for the list again) count from the first: the
        // picture has stood still since, and a key frame is asked for at each once overdue.
        if (damagedRestartMs_ < 0) damagedRestartMs_ = clock_->MillisecondTimestamp();
        lastDamagedRestartMs_ = clock_->MillisecondTimestamp();
        if (keyFrameWanted_ || DamagedRestartOverdueLocked()) {
          keyFrameWanted_ = true;
          nackSize = kKeyFrameNeeded;
        }
      }
    } else {
      damagedRestartMs_ = -1;
      lastDecodedState_.SetSequenceNumber(static_cast<uint16_t>(highSeqNum));
      nackSize = kKeyFrameNeeded;
      listExtended = true;
      Trace::Add(kLevelDebug, kModuleVideoCoding, -1,
                 "\tNo key frame found, request one. _lastDecodedSeqNum[0] %d",
                 lastDecodedState_.SequenceNumber());
    }
    return nullptr;
  }

  for (int32_t i = 0; i < count; ++i) {
    nackSeqNumInternal_[i] = static_cast<uint16_t>(lowSeqNum + 1 + i);
  }
  const uint16_t firstListSeqNum = static_cast<uint16_t>(lowSeqNum + 1);
  for (int i = 0; i < frameBufferCount_; ++i) {
    const VCMFrameBuffer* frame = frameBuffers_[i].get();
    if (frame == nullptr || !HoldsPackets(frame)) continue;
    if (nackMode_ == VCMNackMode::kNackHybrid) {
      frame->FillNackListSoft(nackSeqNumInternal_, count, firstListSeqNum);
    } else {
      frame->FillNackListHard(nackSeqNumInternal_, count, firstListSeqNum);
    }
  }
  // A unit missing one fragment is asked for that one only: its other fragments arrived.
  std::erase_if(arrivedFragments_, [&](uint16_t seqNum) {
    return static_cast<int16_t>(seqNum - static_cast<uint16_t>(lowSeqNum)) <= 0;
  });
  for (const uint16_t seqNum : arrivedFragments_) {
    const int32_t index = static_cast<uint16_t>(seqNum - firstListSeqNum);
    if (index < count) nackSeqNumInternal_[index] = kNotRequested;
  }

  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t entry = nackSeqNumInternal_[i];
    if (entry == kNotRequested || entry == kEmptyPacket) continue;
    nackSeqNumInternal_[i] = kNotRequested;
    nackSeqNumInternal_[kept++] = entry;
  }

  // Each number keeps its asks from the previous list; both lists ascend from the last decoded
  // number, and one left out of the new list arrived or was passed.
  const int64_t nowMs = clock_->MillisecondTimestamp();
  const int64_t retryMs = NackRetryIntervalMs(rttMs_);
  const int64_t asksAllowed = NackAsksAllowed(rttMs_);
  nextNackNumbers_.clear();
  size_t previous = 0;
  uint16_t due = 0;
  for (int32_t j = 0; j < kept; ++j) {
    NackNumber number;
    number.seqNum = static_cast<uint16_t>(nackSeqNumInternal_[j]);
    while (previous < nackNumbers_.size() &&
           static_cast<int16_t>(number.seqNum - nackNumbers_[previous].seqNum) > 0) {
      ++previous;
    }
    if (previous < nackNumbers_.size() && nackNumbers_[previous].seqNum == number.seqNum) {
      number = nackNumbers_[previous++];
    }
    if (number.asks == 0 || (number.asks < asksAllowed && nowMs - number.lastAskMs > retryMs)) {
      listExtended = listExtended || number.asks == 0;
      if (number.asks == 0) number.firstAskMs = nowMs;
      ++number.asks;
      number.lastAskMs = nowMs;
      nackSeqNum_[due++] = number.seqNum;
    }
    nextNackNumbers_.push_back(number);
  }
  nackSize = due;
  if (due > room) {
    listExtended = false;
    return nackSeqNum_;
  }
  std::swap(nackNumbers_, nextNackNumbers_);
  return nackSeqNum_;
}

bool VCMJitterBuffer::DropFramesUntilKeyFrameLocked() {
  while (!frameList_.empty()) {
    ++dropCount_;
    VCMFrameBuffer* oldest = frameList_.front();
    Trace::Add(kLevelWarning, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
               "Jitter buffer drop count:%d, lowSeq %d", dropCount_, oldest->GetLowSeqNum());
    RecycleFrameLocked(oldest);
    frameList_.pop_front();
    if (!frameList_.empty() && frameList_.front()->FrameType() == kVideoFrameKey &&
        frameList_.front()->GetHighSeqNum() >= 0) {
      lastDecodedState_.SetStateOneBack(frameList_.front());
      return true;
    }
  }
  waitingForKeyFrame_ = true;
  lastDecodedState_.Reset();
  return false;
}

bool VCMJitterBuffer::DamagedRestartOverdueLocked() const {
  const int64_t nowMs = clock_->MillisecondTimestamp();
  const int64_t rttMs = rttMs_;
  const int64_t retryMs = NackRetryIntervalMs(rttMs);
  if (nowMs - damagedRestartMs_ < rttMs + retryMs) return false;
  // A packet of the key frame first asked for only after decoding restarted from it (its lost end
  // shows with the next frame) is waited for while its first or second ask may still be answered.
  const int32_t lastAwaited = frameList_.empty() ? -1 : LastAwaitedSeqNumLocked();
  for (const NackNumber& number : nackNumbers_) {
    if (lastAwaited < 0 || static_cast<int16_t>(number.seqNum - lastAwaited) > 0) break;
    if (number.asks > 0 && number.asks <= 2 && number.firstAskMs >= lastDamagedRestartMs_ &&
        nowMs - number.lastAskMs <= retryMs) {
      return false;
    }
  }
  return true;
}

bool VCMJitterBuffer::RetransmissionWaitOverLocked() const {
  if (frameList_.empty() || waitingForKeyFrame_ || lastDecodedState_.InInitialState()) {
    return false;
  }
  const VCMFrameBuffer* oldest = frameList_.front();
  // A lone incomplete frame waits for the packets after it, as without retransmissions; a frame
  // without a render time is never due.
  if (frameList_.size() == 1 && oldest->State() != kStateComplete) return false;
  if (oldest->RenderTimeMs() < 0) return false;
  // A frame that came after its render time (a machine too busy for the delay it was given) still
  // has every retry its losses may take, wherever in it they lie; and until the next list asks for
  // them (a NACK period after it came, or later on a busy machine) its retries count from its
  // arrival, never from a render time that passed before it came.
  const int32_t lastAwaited = LastAwaitedSeqNumLocked();
  int64_t firstAskMs =
      lastAwaited < 0 ? -1 : FirstAskUpToLocked(static_cast<uint16_t>(lastAwaited));
  // None asked for yet: the losses came to light after the last NACK list (the frame after it
  // ended a pause, say), and the next list asks for them. Until then the wait counts from the
  // packets that showed them, not from a render time long past.
  if (firstAskMs < 0) firstAskMs = LossesShownMsLocked();
  const int64_t fromMs =
      std::max({oldest->RenderTimeMs(), oldest->FirstPacketTimeMs(), firstAskMs});
  // While the picture already waits for a key frame, nothing but a whole one repairs it: a
  // damaged one is waited for as long as a single ask takes, then goes to be asked for again.
  int64_t waitMs = keyFrameWanted_ ? std::min(NackRetryIntervalMs(rttMs_), kMaxRetransmissionWaitMs)
                                   : RetransmissionWaitMs(rttMs_);
  // A complete frame whose numbers reach back into the last decoded one's (a foreign frame took
  // them: a spoofed one, say) leaves no number between them that a resend could bring.
  const int32_t lastDecodedSeqNum = lastDecodedState_.SequenceNumber();
  if (!lastDecodedState_.InInitialState() && oldest->State() == kStateComplete &&
      NewerSequenceNumber(oldest->GetLowSeqNum(), lastDecodedSeqNum) == lastDecodedSeqNum) {
    waitMs = 0;
  }
  return clock_->MillisecondTimestamp() >= fromMs + waitMs;
}

int32_t VCMJitterBuffer::LastAwaitedSeqNumLocked() const {
  const VCMFrameBuffer* oldest = frameList_.front();
  const int32_t highSeqNum = oldest->GetHighSeqNum();
  if (oldest->HaveLastPacket() || frameList_.size() < 2 || highSeqNum < 0) return highSeqNum;
  // Its last packet is lost, and with it where it ends: any number before the next frame's first
  // may be one of its own.
  const int32_t nextLowSeqNum = (*std::next(frameList_.begin()))->GetLowSeqNum();
  if (nextLowSeqNum < 0) return highSeqNum;
  const uint16_t beforeNext = static_cast<uint16_t>(nextLowSeqNum - 1);
  return static_cast<int16_t>(beforeNext - highSeqNum) > 0 ? beforeNext : highSeqNum;
}

int64_t VCMJitterBuffer::LossesShownMsLocked() const {
  int64_t shownMs = frameList_.front()->LastPacketTimeMs();
  if (frameList_.size() > 1) {
    shownMs = std::max(shownMs, (*std::next(frameList_.begin()))->LastPacketTimeMs());
  }
  return shownMs;
}

int64_t VCMJitterBuffer::FirstAskUpToLocked(uint16_t highSeqNum) const {
  // The numbers ascend from the last decoded one.
  int64_t firstAskMs = -1;
  for (const NackNumber& number : nackNumbers_) {
    if (static_cast<int16_t>(number.seqNum - highSeqNum) > 0) break;
    if (number.asks > 0 && (firstAskMs < 0 || number.firstAskMs < firstAskMs)) {
      firstAskMs = number.firstAskMs;
    }
  }
  return firstAskMs;
}

bool VCMJitterBuffer::IsNackedPacketLocked(const VCMPacket& packet) const {
  // An FU-A unit was requested when any of its fragments was.
  const uint16_t span = static_cast<uint16_t>(packet.seqNum - packet.firstSeqNum);
  for (const NackNumber& number : nackNumbers_) {
    if (static_cast<uint16_t>(number.seqNum - packet.firstSeqNum) <= span) return true;
  }
  return false;
}

}  // namespace tessaromedia
