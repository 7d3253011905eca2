#pragma once

#include <cstdint>

#include "module/video_coding/main/source/VCMEncodedFrame.h"
#include "module/video_coding/main/source/VCMSessionInfo.h"

namespace tessaromedia {

struct EncodedVideoData;

// Where a frame buffer is in its life.
enum VCMFrameBufferStateEnum {
  kStateFree = 0,        // unused, available to the jitter buffer
  kStateEmpty = 1,       // taken for a timestamp, no media packet yet
  kStateIncomplete = 2,  // at least one media packet stored
  kStateComplete = 3,    // every packet from the first to the marker packet present
  kStateDecoding = 4,    // handed to the decoder; packet insertion leaves it alone
};

// The result of inserting a packet into a frame (and into the jitter buffer).
enum VCMFrameBufferEnum {
  kInsertStateError = -4,      // the frame buffer is free
  kInsertFlushed = -3,         // the jitter buffer flushed itself meanwhile
  kInsertTimestampError = -2,  // the packet belongs to another frame
  kInsertSizeError = -1,       // size limit, memory refused, or a size without data
  kInsertNoError = 0,          // nothing to report (the frame is being decoded)
  kInsertIncomplete = 1,
  kInsertFirstPacket = 2,
  kInsertCompleteSession = 3,
  kInsertDuplicate = 5,
};

// One received video frame from its first packet until the decoder gives it back: the encoded
// frame plus its assembly (the packets, their state, how many were retransmitted, when the last
// arrived). The payload buffer grows in steps of 30 000 bytes up to 4 000 000 and never shrinks
// unless released. Not thread-safe: the jitter buffer's lock guards it.
class VCMFrameBuffer : public VCMEncodedFrame {
 public:
  static constexpr uint32_t kMaxFrameSize = 4000000;
  static constexpr uint32_t kBufferIncStepSizeBytes = 30000;

  VCMFrameBuffer() = default;
  // Copies the frame and its assembly; the packets point into the copy's own buffer.
  VCMFrameBuffer(const VCMFrameBuffer& rhs);
  VCMFrameBuffer& operator=(const VCMFrameBuffer&) = delete;
  virtual ~VCMFrameBuffer() = default;

  virtual void Reset();

  VCMFrameBufferEnum InsertPacket(const VCMPacket& packet, int64_t timeInMs);

  // The buffer size this packet would make the frame grow to, or its present size when the packet
  // fits (the rule InsertPacket grows by).
  uint32_t BufferSizeFor(const VCMPacket& packet) const;

  // Moves the frame to `state`; the allowed moves are those of the frame's life (a programming
  // error otherwise). Free resets the frame; Decoding prepares it for the decoder.
  void SetState(VCMFrameBufferStateEnum state);
  VCMFrameBufferStateEnum State() const { return state_; }

  void SetCounted(bool counted) { counted_ = counted; }
  bool Counted() const { return counted_; }
  void CountNackedPacket() { ++nackCount_; }
  int16_t NackCount() const { return nackCount_; }
  int64_t LastPacketTimeMs() const { return latestPacketTimeMs_; }
  // When its first packet arrived (-1 none yet).
  int64_t FirstPacketTimeMs() const { return firstPacketTimeMs_; }

  PayloadFrameType FrameType() const { return sessionInfo_.FrameType(); }
  void SetPreviousFrameLoss() { sessionInfo_.SetPreviousFrameLoss(); }
  int32_t GetLowSeqNum() const { return sessionInfo_.GetLowSeqNum(); }
  int32_t GetHighSeqNum() const { return sessionInfo_.GetHighSeqNum(); }
  int PictureId() const { return sessionInfo_.PictureId(); }
  int TemporalId() const { return sessionInfo_.TemporalId(); }
  int Tl0PicId() const { return sessionInfo_.Tl0PicId(); }
  bool LayerSync() const { return sessionInfo_.LayerSync(); }
  bool SessionComplete() const { return sessionInfo_.complete(); }
  // Whether the packet that ends the frame (its marker) is stored.
  bool HaveLastPacket() const { return sessionInfo_.HaveLastPacket(); }
  int NumPackets() const { return sessionInfo_.NumPackets(); }
  int32_t FillNackListHard(int32_t* list, int32_t length, uint16_t firstListSeqNum) const;
  int32_t FillNackListSoft(int32_t* list, int32_t length, uint16_t firstListSeqNum) const;
  void PrintPacketList() const { sessionInfo_.PrintPacketList(); }

  // Cuts out undecodable data, for every codec but H.264.
  void DropUndecodableData();

  // Takes a stored frame back; VCM_MEMORY when its payload does not fit in memory.
  int32_t LoadFromStorage(const EncodedVideoData& frameFromStorage);

  // Releases the payload buffer of a free frame (the jitter buffer's memory budget).
  void ReleaseBuffer();

 private:
  void PrepareForDecoding();

  VCMFrameBufferStateEnum state_ = kStateFree;
  bool counted_ = false;
  VCMSessionInfo sessionInfo_;
  int16_t nackCount_ = 0;
  int64_t latestPacketTimeMs_ = -1;
  int64_t firstPacketTimeMs_ = -1;
};

}  // namespace tessaromedia
