#pragma once

#include <cstdint>

namespace tessaromedia {

class VCMFrameBuffer;
struct VCMPacket;

// The last frame handed to the decoder (timestamp, highest sequence number, VP8 layer fields),
// what the stream showed of the sender's FEC runs and timestamp steps, and the jitter buffer's
// questions about any other frame or packet: is it older than what was decoded, does it follow
// without a gap. Packets and frames of H.264 FU-A units are never old here (the jitter buffer's
// clean-up applies its own rule to such frames).
// Not thread-safe: the jitter buffer's lock guards it.
class VCMDecodingState {
 public:
  VCMDecodingState() = default;

  void Reset();

  uint32_t TimeStamp() const { return timeStamp_; }
  uint16_t SequenceNumber() const { return sequenceNum_; }
  void SetSequenceNumber(uint16_t newSeqNum) { sequenceNum_ = newSeqNum; }
  bool InInitialState() const { return initState_; }

  bool IsOldFrame(const VCMFrameBuffer* frame) const;
  bool IsOldPacket(const VCMPacket* packet) const;
  // Whether `timeStamp` is at or before the last decoded one, FU-A or not.
  bool IsOldTimestamp(uint32_t timeStamp) const;
  // A late packet of the last decoded frame raises its highest sequence number.
  void UpdateOldPacket(const VCMPacket* packet);

  // The frame was handed to the decoder.
  void SetState(const VCMFrameBuffer* frame);
  // Pretends that the frame just before `frame` was decoded (a restart from a key frame).
  void SetStateOneBack(const VCMFrameBuffer* frame);

  bool ContinuousFrame(const VCMFrameBuffer* frame) const;
  // Whether `frame` follows the last decoded frame but for FEC packets lost after it: both frames
  // hold every media packet, `frame` carries no picture id or layer index (continuity rests on
  // sequence numbers alone), the gap is no longer than one FEC group's packets, and it cannot hold
  // a frame lost whole. FEC packets take numbers in the media's sequence and are resent only beside
  // NACK, so such a loss leaves a gap that may never fill; the caller knows whether the stream
  // carries FEC.
  // A frame lost whole with its FEC can leave a gap of the same size, so one of two things must
  // rule it out: the numbers after the last decoded frame's media are no more than the FEC run the
  // sender gives a group of its size (at the FEC share its recent runs showed, and for a group no
  // smaller than those seen closed), or the timestamps leave no room for a frame between the two
  // (their step is below one and a half of the median step between frames decoded one right after
  // the other). A capture the sender skipped lengthens the step but adds no number; a frame lost
  // whole adds at least its media.
  bool ContinuousAcrossFecGap(const VCMFrameBuffer* frame) const;

 private:
  void UpdateSyncState(const VCMFrameBuffer* frame);
  bool ContinuousPictureId(int pictureId) const;
  bool ContinuousSeqNum(uint16_t seqNum) const;
  bool ContinuousLayer(int temporalId, int tl0PicId) const;
  // Learns from `frame`, about to be the last decoded one, the step and FEC run before it when
  // nothing was lost between, and where its FEC group starts.
  void LearnStream(const VCMFrameBuffer* frame);
  // The median of the steps kept, 0 for none.
  uint32_t TypicalFrameStep() const;
  // The most FEC packets the last decoded frame's group may end with, going by the runs seen; 0
  // when nothing tells or the group may not be closed yet.
  uint16_t LongestFecRun() const;

  static constexpr int kHistory = 16;
  // Media numbers from a group's first to its last frame's last beyond which the numbers are taken
  // for a reordering, not a group.
  static constexpr uint16_t kMaxGroupSpan = 1024;
  // An FEC run seen whole: its packets and the media packets of its group.
  struct FecRun {
    uint16_t media = 0;
    uint16_t fec = 0;
  };

  uint16_t sequenceNum_ = 0;
  uint32_t timeStamp_ = 0;
  int pictureId_ = -1;
  int temporalId_ = -1;
  int tl0PicId_ = -1;
  bool fullSync_ = true;
  bool initState_ = true;
  bool frameComplete_ = false;  // the last decoded frame held every media packet
  // The last decoded frame's highest media number, and the first media number of the FEC group
  // it belongs to (the first after an FEC run); -1 unknown.
  int32_t mediaSeqNum_ = -1;
  int32_t groupFirstSeqNum_ = -1;
  // The latest timestamp steps between frames decoded one right after the other; 0 unused.
  uint32_t frameSteps_[kHistory] = {};
  int nextFrameStep_ = 0;
  // The latest FEC runs seen whole (the frame after a run followed it without a gap).
  FecRun fecRuns_[kHistory] = {};
  int nextFecRun_ = 0;
};

}  // namespace tessaromedia
