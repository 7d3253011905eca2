/*
 * Assembles one frame from its packets in a single growing buffer and prepares it for the decoder.
 * InsertPacket checks a packet, grows the buffer when needed and lets the session info place the
 * bytes; its result tells the caller when to move the state on with SetState. The packets point
 * into the buffer, so code that reallocates it must then pass the old and new addresses to
 * UpdateDataPointers. The length has to follow the bytes that the session info adds or cuts.
 */
#include "module/video_coding/main/source/VCMFrameBuffer.h"

#include <cassert>
#include <cstring>

#include "module/interface/EncodedVideoData.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"

namespace tessaromedia {

VCMFrameBuffer::VCMFrameBuffer(const VCMFrameBuffer& rhs)
    : VCMEncodedFrame(rhs),
      state_(rhs.state_),
      counted_(rhs.counted_),
      nackCount_(rhs.nackCount_),
      latestPacketTimeMs_(rhs.latestPacketTimeMs_),
      firstPacketTimeMs_(rhs.firstPacketTimeMs_) {
  sessionInfo_ = rhs.sessionInfo_;
  // The copied packets still point into rhs.buffer, so they are moved over to this object's own
  // buffer.
  sessionInfo_.UpdateDataPointers(rhs.buffer, buffer);
}

void VCMFrameBuffer::Reset() {
  length = 0;
  timeStamp = 0;
  sessionInfo_.Reset();
  counted_ = false;
  payloadType_ = 0;
  nackCount_ = 0;
  latestPacketTimeMs_ = -1;
  firstPacketTimeMs_ = -1;
  state_ = kStateFree;
  VCMEncodedFrame::Reset();
}

void VCMFrameBuffer::ReleaseBuffer() {
  // No stored packet may point into the buffer when it goes; entering the free state has reset the
  // session info.
  assert(state_ == kStateFree);
  Free();
}

uint32_t VCMFrameBuffer::BufferSizeFor(const VCMPacket& packet) const {
  const uint64_t required = uint64_t{length} + packet.sizeBytes;
  // Equality grows the buffer too: with size 30000, length 29999 and a 1-byte packet, one step is
  // added and the result is 60000.
  if (required < size) return size;
  // The steps are rounded up from the whole required length, not from the shortfall, and come on
  // top of the present size.
  const uint64_t steps = (required + kBufferIncStepSizeBytes - 1) / kBufferIncStepSizeBytes;
  const uint64_t grown = size + steps * kBufferIncStepSizeBytes;
  // One byte over the limit stands for "too large". With size and required both at 2880000, 96
  // steps would give 5760000, so 4000001 is returned and InsertPacket refuses the packet.
  return grown > kMaxFrameSize ? kMaxFrameSize + 1 : static_cast<uint32_t>(grown);
}

VCMFrameBufferEnum VCMFrameBuffer::InsertPacket(const VCMPacket& packet, int64_t timeInMs) {
  if (state_ == kStateDecoding) return kInsertNoError;
  if (state_ == kStateFree) return kInsertStateError;
  // A frame whose timestamp is still 0 takes any packet.
  if (timeStamp != 0 && timeStamp != packet.timestamp) return kInsertTimestampError;
  // Tested before any member changes, so a packet refused here leaves the frame as it was.
  if (uint64_t{size} + packet.sizeBytes > kMaxFrameSize) return kInsertSizeError;
  if (packet.dataPtr == nullptr && packet.sizeBytes > 0) return kInsertSizeError;

  if (packet.dataPtr != nullptr) payloadType_ = packet.payloadType;
  if (state_ == kStateEmpty) {
    timeStamp = packet.timestamp;
    codec_ = packet.codec;
    // An empty packet sets the timestamp and codec but leaves the frame in kStateEmpty, so the
    // next packet sets them again.
    if (packet.frameType != kFrameEmpty) SetState(kStateIncomplete);
  }

  const uint32_t needed = BufferSizeFor(packet);
  if (needed != size) {
    if (needed > kMaxFrameSize) return kInsertSizeError;
    // VerifyAndAllocate can replace the buffer, so the old address is kept to shift the pointers
    // of the packets already stored.
    uint8_t* oldBuffer = buffer;
    if (VerifyAndAllocate(needed) != 0) return kInsertSizeError;
    sessionInfo_.UpdateDataPointers(oldBuffer, buffer);
  }

  UpdateCodecSpecific(&packet.codecSpecificHeader);

  const int added = sessionInfo_.InsertPacket(packet, buffer);
  // An error or a duplicate returns before the length and arrival times are touched.
  if (added == -1) return kInsertSizeError;
  if (added == -2) return kInsertDuplicate;
  length += static_cast<uint32_t>(added);
  latestPacketTimeMs_ = timeInMs;
  if (firstPacketTimeMs_ < 0) firstPacketTimeMs_ = timeInMs;

  // The state does not become kStateComplete here; the caller makes that move when it sees this
  // result.
  if (sessionInfo_.complete()) return kInsertCompleteSession;
  // A later packet made a complete frame incomplete again.
  if (state_ == kStateComplete) state_ = kStateIncomplete;
  return kInsertIncomplete;
}

void VCMFrameBuffer::SetState(VCMFrameBufferStateEnum state) {
  // Setting the present state again does nothing, so a frame already in kStateDecoding is not
  // prepared a second time.
  if (state_ == state) return;
  switch (state) {
    case kStateFree:
      Reset();
      break;
    case kStateEmpty:
      assert(state_ == kStateFree);
      break;
    case kStateIncomplete:
      // kStateComplete is not an allowed origin here, which is why InsertPacket writes state_
      // directly when a complete frame falls back.
      assert(state_ == kStateEmpty || state_ == kStateDecoding);
      break;
    case kStateComplete:
      assert(state_ == kStateEmpty || state_ == kStateIncomplete);
      break;
    case kStateDecoding:
      assert(state_ == kStateComplete || state_ == kStateIncomplete || state_ == kStateEmpty);
      PrepareForDecoding();
      break;
  }
  state_ = state;
}

void VCMFrameBuffer::PrepareForDecoding() {
  // The call returns the number of bytes it cut, and the length must shrink by the same amount.
  length -= static_cast<uint32_t>(sessionInfo_.RemoveUndecodable());
  frameType = ToEncodedFrameType(sessionInfo_.FrameType());
  completeFrame = sessionInfo_.complete();
  missingFrame_ = sessionInfo_.PreviousFrameLoss();
}

void VCMFrameBuffer::DropUndecodableData() {
  // H.264 frames keep their data until PrepareForDecoding, which cuts for every codec.
  if (codec_ == kVideoCodecH264) return;
  length -= static_cast<uint32_t>(sessionInfo_.RemoveUndecodable());
}

int32_t VCMFrameBuffer::FillNackListHard(int32_t* list, int32_t length,
                                         uint16_t firstListSeqNum) const {
  return sessionInfo_.FillNackListHard(list, length, firstListSeqNum) < 0 ? -1 : 0;
}

int32_t VCMFrameBuffer::FillNackListSoft(int32_t* list, int32_t length,
                                         uint16_t firstListSeqNum) const {
  return sessionInfo_.FillNackListSoft(list, length, firstListSeqNum) < 0 ? -1 : 0;
}

// Restores the frame's own fields and payload only. No packet enters the session info and state_
// stays as it was, so the stored frame type is read through the base class, not through this
// class's FrameType().
int32_t VCMFrameBuffer::LoadFromStorage(const EncodedVideoData& frameFromStorage) {
  frameType = ToEncodedFrameType(frameFromStorage.frameType);
  timeStamp = frameFromStorage.timeStamp;
  payloadType_ = frameFromStorage.payloadType;
  encodedWidth = frameFromStorage.encodedWidth;
  encodedHeight = frameFromStorage.encodedHeight;
  missingFrame_ = frameFromStorage.missingFrame;
  completeFrame = frameFromStorage.completeFrame;
  renderTimeMs_ = frameFromStorage.renderTimeMs;
  codec_ = frameFromStorage.codec;
  uint8_t* oldBuffer = buffer;
  if (VerifyAndAllocate(frameFromStorage.payloadSize) < 0) return VCM_MEMORY;
  sessionInfo_.UpdateDataPointers(oldBuffer, buffer);
  if (frameFromStorage.payloadSize > 0 && frameFromStorage.payloadData != nullptr) {
    std::memcpy(buffer, frameFromStorage.payloadData, frameFromStorage.payloadSize);
  }
  length = frameFromStorage.payloadSize;
  return VCM_OK;
}

}  // namespace tessaromedia
