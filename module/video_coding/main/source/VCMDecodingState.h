#pragma once

#include <cstdint>

namespace tessaromedia {

class VCMFrameBuffer;
struct VCMPacket;

// The last frame handed to the decoder (timestamp, highest sequence number, VP8 layer fields),
// and the jitter buffer's questions about any other frame or packet: is it older than what was
// decoded, does it follow without a gap. Packets and frames of H.264 FU-A units are never old
// here (the jitter buffer's clean-up applies its own rule to such frames).
// Not thread-safe: the jitter buffer's lock guards it.
class VCMDecodingState {
 public:
  VCMDecodingState() = default;

  void Reset();

  uint32_t TimeStamp() const { return timeStamp_; }
  uint16_t SequenceNumber() const { return sequenceNum_; }
  // Decoding passes on to `newSeqNum`: the numbers up to it are no longer the last decoded
  // frame's alone.
  void SetSequenceNumber(uint16_t newSeqNum) {
    sequenceNum_ = newSeqNum;
    lowSeqNum_ = -1;
  }
  bool InInitialState() const { return initState_; }

  bool IsOldFrame(const VCMFrameBuffer* frame) const;
  bool IsOldPacket(const VCMPacket* packet) const;
  // Whether `timeStamp` is at or before the last decoded one, FU-A or not.
  bool IsOldTimestamp(uint32_t timeStamp) const;
  // A late packet of the last decoded frame raises its highest sequence number.
  void UpdateOldPacket(const VCMPacket* packet);
  // Whether `packet`, newer than the last decoded frame, carries one of that frame's numbers: the
  // frame decoded there or the packet is not the stream's (a datagram in its name took the number
  // first). A unit rebuilt from FU-A fragments carries every number from its first fragment to
  // its last.
  bool ReusesDecodedNumber(const VCMPacket* packet) const;
  // What was decoded may not be the stream's: no frame follows it until the next is handed out.
  void BreakContinuity() { broken_ = true; }

  // The frame was handed to the decoder.
  void SetState(const VCMFrameBuffer* frame);
  // Pretends that the frame just before `frame` was decoded (a restart from a key frame).
  void SetStateOneBack(const VCMFrameBuffer* frame);
  // Passes `frame`, which holds packets without media only and follows the last decoded frame: its
  // timestamp and numbers count as decoded, the VP8 layer fields stay. Nothing before a first
  // decoded frame.
  void PassFrameWithoutMedia(const VCMFrameBuffer* frame);

  // Whether `frame` follows the last decoded frame: by VP8 layer index or picture id, else by
  // sequence number. The last decoded frame's numbers include the packets without media (FEC)
  // that carried its timestamp, and the numbers between them and its media (a sender sends the
  // FEC packets of a group right after the frame that ends it, under that frame's timestamp); a
  // number no packet has accounted for may hold a frame lost whole, so it is a gap however the
  // timestamps step.
  bool ContinuousFrame(const VCMFrameBuffer* frame) const;

 private:
  void UpdateSyncState(const VCMFrameBuffer* frame);
  bool ContinuousPictureId(int pictureId) const;
  bool ContinuousSeqNum(uint16_t seqNum) const;
  bool ContinuousLayer(int temporalId, int tl0PicId) const;

  uint16_t sequenceNum_ = 0;
  int32_t lowSeqNum_ = -1;  // of the last decoded frame; -1 when unknown
  uint32_t timeStamp_ = 0;
  int pictureId_ = -1;
  int temporalId_ = -1;
  int tl0PicId_ = -1;
  bool fullSync_ = true;
  bool initState_ = true;
  bool broken_ = false;
};

}  // namespace tessaromedia
