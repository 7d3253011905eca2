#include "module/video_coding/main/source/VCMDecodingState.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#include "module/video_coding/main/source/RtpNumberCompare.h"
#include "module/video_coding/main/source/VCMFrameBuffer.h"
#include "module/video_coding/main/source/VCMPacket.h"

namespace tessaromedia {

namespace {

constexpr int kMaxPictureId7Bit = 0x7F;
constexpr int kMaxPictureId15Bit = 0x7FFF;
constexpr int kTl0PicIdxWrap = 256;
// An FEC group protects at most 48 media packets with at most as many FEC packets.
constexpr uint16_t kMaxFecPacketsPerGroup = 48;
// Longer steps between two frames (a sender pausing) say nothing about its frame rate.
constexpr uint32_t kMaxFrameStepTicks = 90000;

}  // namespace

void VCMDecodingState::Reset() {
  sequenceNum_ = 0;
  timeStamp_ = 0;
  pictureId_ = -1;
  temporalId_ = -1;
  tl0PicId_ = -1;
  fullSync_ = true;
  initState_ = true;
  frameComplete_ = false;
  mediaSeqNum_ = -1;
  groupFirstSeqNum_ = -1;
  std::fill(std::begin(frameSteps_), std::end(frameSteps_), 0u);
  nextFrameStep_ = 0;
  std::fill(std::begin(fecRuns_), std::end(fecRuns_), FecRun{});
  nextFecRun_ = 0;
}

bool VCMDecodingState::IsOldTimestamp(uint32_t timeStamp) const {
  if (initState_) return false;
  return NewerTimestamp(timeStamp_, timeStamp) == timeStamp_;
}

bool VCMDecodingState::IsOldFrame(const VCMFrameBuffer* frame) const {
  assert(frame != nullptr);
  if (frame->GetFuaFlag()) return false;
  return IsOldTimestamp(frame->TimeStamp());
}

bool VCMDecodingState::IsOldPacket(const VCMPacket* packet) const {
  assert(packet != nullptr);
  if (packet->isFUA) return false;
  return IsOldTimestamp(packet->timestamp);
}

void VCMDecodingState::UpdateOldPacket(const VCMPacket* packet) {
  assert(packet != nullptr);
  if (packet->timestamp != timeStamp_) return;
  sequenceNum_ = static_cast<uint16_t>(NewerSequenceNumber(packet->seqNum, sequenceNum_));
}

void VCMDecodingState::SetState(const VCMFrameBuffer* frame) {
  assert(frame != nullptr && frame->GetHighSeqNum() >= 0);
  UpdateSyncState(frame);
  LearnStream(frame);
  sequenceNum_ = static_cast<uint16_t>(frame->GetHighSeqNum());
  timeStamp_ = frame->TimeStamp();
  pictureId_ = frame->PictureId();
  temporalId_ = frame->TemporalId();
  tl0PicId_ = frame->Tl0PicId();
  initState_ = false;
  frameComplete_ = frame->SessionComplete();
}

void VCMDecodingState::SetStateOneBack(const VCMFrameBuffer* frame) {
  assert(frame != nullptr && frame->GetHighSeqNum() >= 0);
  sequenceNum_ = static_cast<uint16_t>(frame->GetHighSeqNum() - 1);
  timeStamp_ = frame->TimeStamp() - 1;
  temporalId_ = frame->TemporalId();
  if (frame->PictureId() != -1) {
    pictureId_ = frame->PictureId() == 0 ? kMaxPictureId15Bit : frame->PictureId() - 1;
  }
  if (frame->Tl0PicId() != -1) {
    tl0PicId_ = frame->Tl0PicId() == 0 ? kTl0PicIdxWrap - 1 : frame->Tl0PicId() - 1;
  }
  initState_ = false;
  frameComplete_ = false;
  mediaSeqNum_ = -1;
  groupFirstSeqNum_ = -1;
}

void VCMDecodingState::UpdateSyncState(const VCMFrameBuffer* frame) {
  if (initState_) return;
  if (frame->TemporalId() == -1 || frame->Tl0PicId() == -1) {
    fullSync_ = true;
  } else if (frame->FrameType() == kVideoFrameKey || frame->LayerSync()) {
    fullSync_ = true;
  } else if (fullSync_) {
    fullSync_ = ContinuousPictureId(frame->PictureId()) ||
                ContinuousSeqNum(static_cast<uint16_t>(frame->GetLowSeqNum()));
  }
}

void VCMDecodingState::LearnStream(const VCMFrameBuffer* frame) {
  const int32_t lowSeqNum = frame->GetLowSeqNum();
  const int32_t mediaSeqNum = frame->GetHighMediaSeqNum();
  if (!frame->SessionComplete() || lowSeqNum == -1 || mediaSeqNum == -1) {
    mediaSeqNum_ = -1;
    groupFirstSeqNum_ = -1;
    return;
  }
  // Only between two complete frames do the numbers tell what the sender put there. A restart
  // point (SetStateOneBack) is no frame the sender sent.
  int32_t groupFirstSeqNum = -1;
  if (!initState_ && frameComplete_ && mediaSeqNum_ != -1) {
    const uint16_t low = static_cast<uint16_t>(lowSeqNum);
    // Numbers past the last frame's media: an FEC run closed its group there (or frames were
    // lost, which ended a group as well unless they carried no FEC; a group taken too small only
    // makes its run look shorter).
    const uint16_t past = static_cast<uint16_t>(low - mediaSeqNum_ - 1);
    groupFirstSeqNum = past == 0 ? groupFirstSeqNum_ : lowSeqNum;
    if (ContinuousSeqNum(low)) {
      const uint32_t step = frame->TimeStamp() - timeStamp_;
      if (step != 0 && step <= kMaxFrameStepTicks) {
        frameSteps_[nextFrameStep_] = step;
        nextFrameStep_ = (nextFrameStep_ + 1) % kHistory;
      }
      const uint16_t groupMedia = static_cast<uint16_t>(mediaSeqNum_ - groupFirstSeqNum_ + 1);
      if (past != 0 && past <= kMaxFecPacketsPerGroup && groupFirstSeqNum_ != -1 &&
          groupMedia <= kMaxGroupSpan) {
        fecRuns_[nextFecRun_] = FecRun{groupMedia, past};
        nextFecRun_ = (nextFecRun_ + 1) % kHistory;
      }
    }
  }
  mediaSeqNum_ = mediaSeqNum;
  groupFirstSeqNum_ = groupFirstSeqNum;
}

uint32_t VCMDecodingState::TypicalFrameStep() const {
  uint32_t steps[kHistory];
  uint32_t* end = std::copy_if(std::begin(frameSteps_), std::end(frameSteps_), steps,
                               [](uint32_t step) { return step != 0; });
  if (end == steps) return 0;
  uint32_t* middle = steps + (end - steps) / 2;
  std::nth_element(steps, middle, end);
  return *middle;
}

uint16_t VCMDecodingState::LongestFecRun() const {
  if (mediaSeqNum_ == -1 || groupFirstSeqNum_ == -1) return 0;
  const uint16_t span = static_cast<uint16_t>(mediaSeqNum_ - groupFirstSeqNum_ + 1);
  if (span > kMaxGroupSpan) return 0;
  // The sender protects at most an FEC group's media packets, and sends no more FEC packets than
  // those; its runs grow with the group, about in proportion (rounded, at least one).
  const uint32_t media = std::min(span, kMaxFecPacketsPerGroup);
  uint32_t longest = 0;
  uint16_t smallestGroup = kMaxGroupSpan;
  for (const FecRun& run : fecRuns_) {
    if (run.fec == 0) continue;
    smallestGroup = std::min(smallestGroup, run.media);
    const uint32_t seenMedia = std::min(run.media, kMaxFecPacketsPerGroup);
    const uint32_t expected = (2 * run.fec * media + seenMedia) / (2 * seenMedia);
    longest = std::max(longest, std::max<uint32_t>(expected, 1));
  }
  // The sender closes a group once it holds enough media for its FEC share: one smaller than any
  // seen closed may go on, and the numbers after it be a frame lost whole without FEC of its own.
  if (span < smallestGroup) return 0;
  return static_cast<uint16_t>(std::min(longest, media));
}

bool VCMDecodingState::ContinuousFrame(const VCMFrameBuffer* frame) const {
  assert(frame != nullptr);
  if (initState_) return true;
  if (ContinuousLayer(frame->TemporalId(), frame->Tl0PicId())) return true;
  if (!fullSync_ && !frame->LayerSync()) return false;
  if (ContinuousPictureId(frame->PictureId())) return true;
  return ContinuousSeqNum(static_cast<uint16_t>(frame->GetLowSeqNum()));
}

bool VCMDecodingState::ContinuousAcrossFecGap(const VCMFrameBuffer* frame) const {
  assert(frame != nullptr);
  if (initState_ || !frameComplete_ || !frame->SessionComplete()) return false;
  // A picture id or layer index tells a frame lost whole from lost FEC packets; only where the
  // sequence numbers are all there is to go by is the gap taken for FEC.
  if (frame->PictureId() != -1 || frame->TemporalId() != -1 || frame->Tl0PicId() != -1) {
    return false;
  }
  const int32_t lowSeqNum = frame->GetLowSeqNum();
  if (lowSeqNum == -1) return false;
  // A frame reordered before the last decoded one lands far beyond the bound.
  const uint16_t missing = static_cast<uint16_t>(lowSeqNum - sequenceNum_ - 1);
  if (missing < 1 || missing > kMaxFecPacketsPerGroup) return false;
  // Without a run or a step seen yet, nothing rules a lost frame out.
  const uint16_t past = static_cast<uint16_t>(lowSeqNum - mediaSeqNum_ - 1);
  if (mediaSeqNum_ != -1 && past <= LongestFecRun()) return true;
  // The median of the recent steps stands for the sender's, whatever a late capture or a frame
  // the encoder left out did to a few.
  const uint32_t typicalStep = TypicalFrameStep();
  return typicalStep != 0 && frame->TimeStamp() - timeStamp_ < typicalStep + typicalStep / 2;
}

bool VCMDecodingState::ContinuousPictureId(int pictureId) const {
  if (pictureId == -1 || pictureId_ == -1) return false;
  if (pictureId >= pictureId_) return pictureId == pictureId_ + 1;
  const int mask = pictureId_ < kMaxPictureId7Bit + 1 ? kMaxPictureId7Bit : kMaxPictureId15Bit;
  return pictureId == ((pictureId_ + 1) & mask);
}

bool VCMDecodingState::ContinuousSeqNum(uint16_t seqNum) const {
  return seqNum == static_cast<uint16_t>(sequenceNum_ + 1);
}

bool VCMDecodingState::ContinuousLayer(int temporalId, int tl0PicId) const {
  if (temporalId == -1 || tl0PicId == -1) return false;
  if (tl0PicId_ == -1 && temporalId_ == -1 && temporalId == 0) return true;
  if (temporalId != 0) return false;
  return tl0PicId == (tl0PicId_ + 1) % kTl0PicIdxWrap;
}

}  // namespace tessaromedia
