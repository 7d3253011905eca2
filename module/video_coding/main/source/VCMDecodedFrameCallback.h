#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/DecodedImageCallback.h"
#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/VCMTimestampMap.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class VCMReceiveCallback;
class VCMTiming;

// What is remembered of a frame from the start of its decoding until its picture comes out.
struct VCMFrameInformation {
  int64_t renderTimeMs = 0;
  int64_t decodeStartTimeMs = 0;
};

// The decoders' completion callback: finds each picture's frame information by its RTP
// timestamp, tells the timing how long decoding took and hands the picture to the renderer with
// its render time. Its own lock guards the renderer and the map; FrameToRender is called with it
// held, on the decoding thread.
class VCMDecodedFrameCallback : public DecodedImageCallback {
 public:
  static constexpr int32_t kMapLength = 10;

  VCMDecodedFrameCallback(VCMTiming& timing, TickTimeBase* clock);
  ~VCMDecodedFrameCallback() override;

  VCMDecodedFrameCallback(const VCMDecodedFrameCallback&) = delete;
  VCMDecodedFrameCallback& operator=(const VCMDecodedFrameCallback&) = delete;

  void SetUserReceiveCallback(VCMReceiveCallback* receiveCallback);

  int32_t Decoded(RawImage& decodedImage) override;
  int32_t ReceivedDecodedReferenceFrame(uint64_t pictureId) override;
  int32_t ReceivedDecodedFrame(uint64_t pictureId) override;

  uint64_t LastReceivedPictureID() const { return lastReceivedPictureID_; }

  void Map(uint32_t timestamp, VCMFrameInformation* frameInfo);
  // 0 when the timestamp's entry was held (it and older ones are dropped), else -1.
  int32_t Pop(uint32_t timestamp);

 private:
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  TickTimeBase* const clock_;
  VideoFrame frame_;
  VCMReceiveCallback* receiveCallback_ = nullptr;
  VCMTiming& timing_;
  VCMTimestampMap timestampMap_;
  uint64_t lastReceivedPictureID_ = 0;
};

}  // namespace tessaromedia
