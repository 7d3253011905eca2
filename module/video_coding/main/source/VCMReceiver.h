#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/VCMEvent.h"
#include "module/video_coding/main/source/VCMJitterBuffer.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class VCMEncodedFrame;
class VCMTiming;
struct VCMPacket;

enum VCMNackListResult {
  kNackListOk = 0,
  kNackListNeedMoreSpace = 1,    // the caller's array is too small; the size needed is returned
  kNackListKeyFrameRequest = 2,  // no list can be built: a key frame must be requested
};

enum VCMReceiverState {
  kReceiving = 0,
  kPassive = 1,                // the dual receiver while it is not used
  kWaitForPrimaryDecode = 2,   // the dual decoder caught up and waits for the primary
};

// Set once an incomplete frame was handed to a decoder, cleared by the next complete key frame.
// One per module: its primary and dual receiver share it, so that one lossy stream in a
// conference does not stop the others' pictures.
using VCMDecodeErrorFlag = std::atomic<bool>;

// The receive half of the video coding module over one jitter buffer: inserts each packet after
// checking it against the render timing, chooses for the decoding thread whether to wait for a
// complete frame or to take what is there, turns the jitter buffer's retransmission result into a
// list or a key-frame request, and holds the state of the optional dual decoder.
//
// Any thread: packets come from the network thread, frames are taken by the decoding thread,
// statistics and lists by the process thread. Lock order: receiver, then jitter buffer.
class VCMReceiver {
 public:
  static constexpr int64_t kMaxLateMs = 2000;
  static constexpr uint32_t kMaxTargetDelayMs = 2000;
  static constexpr int32_t kLowRttNackThresholdMs = 20;

  // `timing` and `clock` must outlive the receiver. Receivers given the same `decodeErrorFlag`
  // share it; without one the receiver keeps its own.
  VCMReceiver(VCMTiming& timing, TickTimeBase* clock, int32_t vcmId = -1, int32_t receiverId = -1,
              bool master = true, VCMDecodeErrorFlag* decodeErrorFlag = nullptr,
              uint64_t memoryBudgetBytes = VCMJitterBuffer::kDefaultMemoryBudgetBytes);
  ~VCMReceiver();

  VCMReceiver(const VCMReceiver&) = delete;
  VCMReceiver& operator=(const VCMReceiver&) = delete;

  // Starts the jitter buffer, or flushes it when it runs.
  void Reset();
  int32_t Initialize();
  void UpdateRtt(uint32_t rtt);

  // VCM_OK (old packets included), VCM_FLUSH_INDICATOR (flushed and timing reset: ask for a key
  // frame), VCM_UNINITIALIZED, VCM_JITTER_BUFFER_ERROR. An FU-A fragment whose unit is not whole
  // yet only marks its number as arrived (VCM_OK).
  int32_t InsertPacket(const VCMPacket& packet, uint16_t frameWidth, uint16_t frameHeight);

  // The next frame to decode, or null when none is due within `maxWaitTimeMs`. With
  // `renderTiming` the frame is chosen by when its decoding must start, otherwise by when it must
  // be shown. `dualReceiver` (may be null) copies this receiver's state before a frame that breaks
  // the stream is taken.
  VCMEncodedFrame* FrameForDecoding(uint16_t maxWaitTimeMs, int64_t& nextRenderTimeMs,
                                    bool renderTiming = true, VCMReceiver* dualReceiver = nullptr);
  void ReleaseFrame(VCMEncodedFrame* frame);
  // The stream went on past packets asked for in vain, or the decoder failed a frame: a key frame
  // would repair it (VCMJitterBuffer::KeyFrameWanted).
  bool KeyFrameWanted() const { return jitterBuffer_.KeyFrameWanted(); }
  void WantKeyFrame() { jitterBuffer_.WantKeyFrame(); }

  // kbit/s and frames/s received.
  int32_t ReceiveStatistics(uint32_t& bitRate, uint32_t& frameRate);
  int32_t ReceivedFrameCount(VCMFrameCount& frameCount) const;
  uint32_t DiscardedPackets() const;

  void SetNackMode(VCMNackMode nackMode);
  VCMNackMode NackMode() const;
  // The numbers to ask for now (VCMJitterBuffer::CreateNackList). `size` in: the room of
  // `nackList`; out: the entries (or the room needed: then nothing counts as asked).
  VCMNackListResult NackList(uint16_t* nackList, uint16_t& size);

  // Whether the dual decoder, decoding `dualFrame`, reached what this (primary) receiver decoded
  // last; the dual receiver then waits for the primary's next frame.
  bool DualDecoderCaughtUp(VCMEncodedFrame* dualFrame, VCMReceiver& dualReceiver);
  VCMReceiverState State() const;
  void UpdateState(VCMReceiverState newState);
  // The primary decoded `frame`: the dual receiver starts, or goes back to passive.
  void UpdateState(const VCMEncodedFrame& frame);
  void CopyStateFrom(const VCMReceiver& rhs);

  VCMJitterBuffer& JitterBufferForTest() { return jitterBuffer_; }

 private:
  VCMEncodedFrame* FrameForDecodingInternal(uint16_t maxWaitTimeMs, int64_t nextRenderTimeMs,
                                            VCMReceiver* dualReceiver);
  VCMEncodedFrame* FrameForRendering(uint16_t maxWaitTimeMs, int64_t nextRenderTimeMs,
                                     VCMReceiver* dualReceiver);
  // The oldest frame; a passive dual receiver with retransmissions on first takes this
  // receiver's state when the frame breaks the stream.
  VCMEncodedFrame* TakeOldestFrame(VCMReceiver* dualReceiver);
  int32_t FlushAndReset(int64_t nowMs);

  std::unique_ptr<CriticalSectionWrapper> critSect_;
  const int32_t vcmId_;
  TickTimeBase* const clock_;
  const int32_t receiverId_;
  const bool master_;
  VCMJitterBuffer jitterBuffer_;
  VCMTiming& timing_;
  VCMEvent renderWaitEvent_;
  VCMDecodeErrorFlag ownDecodeErrorFlag_{false};
  VCMDecodeErrorFlag* const decodeErrorFlag_;
  VCMReceiverState state_ = kPassive;  // Guarded by critSect_.
};

}  // namespace tessaromedia
