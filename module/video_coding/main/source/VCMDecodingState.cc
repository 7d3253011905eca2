/*
 * Keeps the place in the stream that decoding has reached and compares frames and packets with it.
 * SetState moves that place to a decoded frame, SetStateOneBack to just before a frame, and
 * PassFrameWithoutMedia over a frame that has nothing to decode. Until one of the first two has
 * run after construction or Reset, no frame is old and every frame is continuous. Timestamps,
 * sequence numbers, picture ids and TL0 indexes each wrap at their own width, so none of them is
 * compared as a plain integer.
 */
#include "module/video_coding/main/source/VCMDecodingState.h"

#include <cassert>

#include "module/video_coding/main/source/RtpNumberCompare.h"
#include "module/video_coding/main/source/VCMFrameBuffer.h"
#include "module/video_coding/main/source/VCMPacket.h"

namespace tessaromedia {

namespace {

constexpr int kMaxPictureId7Bit = 0x7F;
constexpr int kMaxPictureId15Bit = 0x7FFF;
constexpr int kTl0PicIdxWrap = 256;

}  // namespace

void VCMDecodingState::Reset() {
  sequenceNum_ = 0;
  timeStamp_ = 0;
  // -1 means unknown for the three layer fields and for lowSeqNum_. The rules that read them test
  // for it before doing arithmetic.
  pictureId_ = -1;
  temporalId_ = -1;
  tl0PicId_ = -1;
  fullSync_ = true;
  initState_ = true;
  lowSeqNum_ = -1;
  broken_ = false;
}

bool VCMDecodingState::IsOldTimestamp(uint32_t timeStamp) const {
  if (initState_) return false;
  // An equal timestamp counts as old. The comparison allows for the wrap: with 0xFFFFFFF0 decoded,
  // 5 is the newer one and so not old.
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
  // The highest number only moves forward: with 8 stored a late 10 gives 10, with 12 stored it
  // stays 12. lowSeqNum_ is left alone, so the range that ReusesDecodedNumber tests grows with it.
  sequenceNum_ = static_cast<uint16_t>(NewerSequenceNumber(packet->seqNum, sequenceNum_));
}

bool VCMDecodingState::ReusesDecodedNumber(const VCMPacket* packet) const {
  assert(packet != nullptr);
  if (initState_ || lowSeqNum_ < 0 || IsOldTimestamp(packet->timestamp)) return false;
  const uint16_t low = static_cast<uint16_t>(lowSeqNum_);
  // Spans are distances modulo 65536, so they hold across the wrap. With decoded numbers 65534 to
  // 1 the span is 3; a packet starting at 0 lies 2 after the low number, and 2 <= 3 means they
  // overlap.
  const uint16_t decodedSpan = static_cast<uint16_t>(sequenceNum_ - low);
  const uint16_t packetSpan = static_cast<uint16_t>(packet->seqNum - packet->firstSeqNum);
  // The two spans meet where one holds the other's first number.
  return static_cast<uint16_t>(packet->firstSeqNum - low) <= decodedSpan ||
         static_cast<uint16_t>(low - packet->firstSeqNum) <= packetSpan;
}

void VCMDecodingState::SetState(const VCMFrameBuffer* frame) {
  assert(frame != nullptr && frame->GetHighSeqNum() >= 0);
  // Must run before the fields below are overwritten, since it compares the new frame with the
  // previous decoded one.
  UpdateSyncState(frame);
  sequenceNum_ = static_cast<uint16_t>(frame->GetHighSeqNum());
  lowSeqNum_ = frame->GetLowSeqNum();
  broken_ = false;
  timeStamp_ = frame->TimeStamp();
  pictureId_ = frame->PictureId();
  temporalId_ = frame->TemporalId();
  tl0PicId_ = frame->Tl0PicId();
  initState_ = false;
}

void VCMDecodingState::SetStateOneBack(const VCMFrameBuffer* frame) {
  assert(frame != nullptr && frame->GetHighSeqNum() >= 0);
  sequenceNum_ = static_cast<uint16_t>(frame->GetHighSeqNum() - 1);
  // No frame was really decoded here, so there are no numbers that a packet could reuse.
  lowSeqNum_ = -1;
  broken_ = false;
  timeStamp_ = frame->TimeStamp() - 1;
  temporalId_ = frame->TemporalId();
  if (frame->PictureId() != -1) {
    // Key frame id 0 steps back to 0x7FFF, which ContinuousPictureId masks with 15 bits, so that 0
    // follows it again. A frame without an id leaves the stored one as it was.
    pictureId_ = frame->PictureId() == 0 ? kMaxPictureId15Bit : frame->PictureId() - 1;
  }
  if (frame->Tl0PicId() != -1) {
    tl0PicId_ = frame->Tl0PicId() == 0 ? kTl0PicIdxWrap - 1 : frame->Tl0PicId() - 1;
  }
  initState_ = false;
}

void VCMDecodingState::PassFrameWithoutMedia(const VCMFrameBuffer* frame) {
  assert(frame != nullptr && frame->GetHighSeqNum() >= 0);
  if (initState_) return;
  // lowSeqNum_ and broken_ keep their values: the decoded range now reaches up to this frame's
  // last number, and broken continuity is not mended by passing it.
  sequenceNum_ = static_cast<uint16_t>(frame->GetHighSeqNum());
  timeStamp_ = frame->TimeStamp();
}

void VCMDecodingState::UpdateSyncState(const VCMFrameBuffer* frame) {
  if (initState_) return;
  if (frame->TemporalId() == -1 || frame->Tl0PicId() == -1) {
    fullSync_ = true;
  } else if (frame->FrameType() == kVideoFrameKey || frame->LayerSync()) {
    fullSync_ = true;
  } else if (fullSync_) {
    // Sync survives only if this frame follows without a gap. Once lost, it returns with a key
    // frame, a layer sync frame, a frame without layer fields, or a Reset.
    fullSync_ = ContinuousPictureId(frame->PictureId()) ||
                ContinuousSeqNum(static_cast<uint16_t>(frame->GetLowSeqNum()));
  }
}

bool VCMDecodingState::ContinuousFrame(const VCMFrameBuffer* frame) const {
  assert(frame != nullptr);
  if (initState_) return true;
  if (broken_) return false;
  // Tested first because a base layer frame needs just the previous base layer frame: TL0 index 8
  // follows 7 even if frames of higher layers between them were lost.
  if (ContinuousLayer(frame->TemporalId(), frame->Tl0PicId())) return true;
  if (!fullSync_ && !frame->LayerSync()) return false;
  if (ContinuousPictureId(frame->PictureId())) return true;
  return ContinuousSeqNum(static_cast<uint16_t>(frame->GetLowSeqNum()));
}

bool VCMDecodingState::ContinuousPictureId(int pictureId) const {
  if (pictureId == -1 || pictureId_ == -1) return false;
  if (pictureId >= pictureId_) return pictureId == pictureId_ + 1;
  // The width is inferred from the last id. After 127 both 128 (caught above) and 0 are accepted,
  // as 128 & 0x7F is 0. After 200 the 15-bit mask applies, so 72 is a gap.
  const int mask = pictureId_ < kMaxPictureId7Bit + 1 ? kMaxPictureId7Bit : kMaxPictureId15Bit;
  return pictureId == ((pictureId_ + 1) & mask);
}

bool VCMDecodingState::ContinuousSeqNum(uint16_t seqNum) const {
  // The sum is computed as int, so the cast is what makes 0 follow 65535.
  return seqNum == static_cast<uint16_t>(sequenceNum_ + 1);
}

bool VCMDecodingState::ContinuousLayer(int temporalId, int tl0PicId) const {
  if (temporalId == -1 || tl0PicId == -1) return false;
  if (tl0PicId_ == -1 && temporalId_ == -1 && temporalId == 0) return true;
  if (temporalId != 0) return false;
  return tl0PicId == (tl0PicId_ + 1) % kTl0PicIdxWrap;
}

}  // namespace tessaromedia
