/*
 * Joins each decoded picture to the information mapped for it when it went to the decoder. Map
 * must come before Decoded for the same timestamp, because a picture without an entry is refused
 * with -1 before anything is timed or rendered. Decoded and Pop both take the entry out, so it
 * serves once.
 */
#include "module/video_coding/main/source/VCMDecodedFrameCallback.h"

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "module/video_coding/main/source/VCMTiming.h"

namespace tessaromedia {

VCMDecodedFrameCallback::VCMDecodedFrameCallback(VCMTiming& timing, TickTimeBase* clock)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      clock_(clock),
      timing_(timing),
      timestampMap_(kMapLength) {}

VCMDecodedFrameCallback::~VCMDecodedFrameCallback() = default;

void VCMDecodedFrameCallback::SetUserReceiveCallback(VCMReceiveCallback* receiveCallback) {
  CriticalSectionScoped lock(critSect_.get());
  receiveCallback_ = receiveCallback;
}

void VCMDecodedFrameCallback::Map(uint32_t timestamp, VCMFrameInformation* frameInfo) {
  CriticalSectionScoped lock(critSect_.get());
  // The pointer is stored as given and nothing here frees it, so the caller's VCMFrameInformation
  // must outlive its stay in the map.
  timestampMap_.Add(timestamp, frameInfo);
}

int32_t VCMDecodedFrameCallback::Pop(uint32_t timestamp) {
  CriticalSectionScoped lock(critSect_.get());
  return timestampMap_.Pop(timestamp) != nullptr ? 0 : -1;
}

int32_t VCMDecodedFrameCallback::Decoded(RawImage& decodedImage) {
  CriticalSectionScoped lock(critSect_.get());
  auto* frameInfo = static_cast<VCMFrameInformation*>(timestampMap_.Pop(decodedImage.timeStamp));
  if (frameInfo == nullptr) return -1;
  // The timer is stopped before the receiver is checked, so decode times are measured even when no
  // receiver is set.
  timing_.StopDecodeTimer(decodedImage.timeStamp, frameInfo->decodeStartTimeMs,
                          clock_->MillisecondTimestamp());
  if (receiveCallback_ != nullptr) {
    frame_.Swap(decodedImage.buffer, decodedImage.length, decodedImage.size);
    // Width, height and timestamp are not arguments of the swap above, so they are still the
    // decoded picture's own values here.
    frame_.SetWidth(decodedImage.width);
    frame_.SetHeight(decodedImage.height);
    frame_.SetTimeStamp(decodedImage.timeStamp);
    frame_.SetRenderTime(frameInfo->renderTimeMs);
    const int32_t answer = receiveCallback_->FrameToRender(frame_);
    // A failing renderer is only traced. Decoded still returns 0, so the decoder does not take a
    // render error for a decoding error.
    if (answer < 0) {
      Trace::Add(kLevelDebug, kModuleVideoCoding, -1, "Render callback returned error: %d",
                 answer);
    }
  }
  return 0;
}

int32_t VCMDecodedFrameCallback::ReceivedDecodedReferenceFrame(uint64_t pictureId) {
  CriticalSectionScoped lock(critSect_.get());
  if (receiveCallback_ == nullptr) return -1;
  return receiveCallback_->ReceivedDecodedReferenceFrame(pictureId);
}

int32_t VCMDecodedFrameCallback::ReceivedDecodedFrame(uint64_t pictureId) {
  lastReceivedPictureID_ = pictureId;
  return 0;
}

}  // namespace tessaromedia
