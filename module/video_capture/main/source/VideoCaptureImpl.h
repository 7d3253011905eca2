#pragma once

#include <cstdint>

#include "module/interface/VideoFrame.h"
#include "module/video_capture/main/source/VideoCaptureModule.h"

namespace tessaromedia {

class Clock;
class CriticalSectionWrapper;

namespace videocapturemodule {

// Everything of a capture module that is not the camera: pictures from outside or from the
// platform camera become I420 frames with render times for the frame callback; the process
// thread reports the frame rate, raises and clears the no-picture alarm and repeats a still
// image. The platform class (VideoCaptureiOS) adds the camera. Threads and locks as
// VideoCaptureModule says; times are read from the module's clock.
class VideoCaptureImpl : public VideoCaptureModule, public VideoCaptureExternal {
 public:
  static constexpr int kFrameRateCountHistorySize = 90;
  static constexpr int32_t kProcessIntervalMs = 300;
  static constexpr int32_t kFrameRateCallbackIntervalMs = 1000;
  static constexpr int64_t kFrameRateHistoryWindowMs = 2000;
  static constexpr int32_t kMaxStillImageFrameRate = 60;
  static constexpr uint32_t kMaxProcessingMs = 10;

  VideoCaptureImpl(int32_t id, Clock& clock);
  ~VideoCaptureImpl() override;

  VideoCaptureImpl(const VideoCaptureImpl&) = delete;
  VideoCaptureImpl& operator=(const VideoCaptureImpl&) = delete;

  // Module
  int32_t ChangeUniqueId(int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  // VideoCaptureModule
  int32_t RegisterCaptureDataCallback(VideoCaptureDataCallback& dataCallback) override;
  int32_t DeRegisterCaptureDataCallback() override;
  int32_t RegisterCaptureCallback(VideoCaptureFeedBack& callBack) override;
  int32_t DeRegisterCaptureCallback() override;
  int32_t StartSendImage(const VideoFrame& videoFrame, int32_t frameRate) override;
  int32_t StopSendImage() override;
  const char* CurrentDeviceName() const override { return deviceUniqueId_; }
  int32_t SetCaptureDelay(int32_t delayMS) override;
  int32_t CaptureDelay() override;
  int32_t SetCaptureRotation(VideoCaptureRotation rotation) override;
  // Null: the phone's camera does not encode by itself.
  CaptureEncoder* GetEncodeInterface(const VideoCodec& codec) override;
  int32_t EnableFrameRateCallback(bool enable) override;
  int32_t EnableNoPictureAlarm(bool enable) override;

  // VideoCaptureModule and VideoCaptureExternal. Pictures from outside are checked: raw
  // pictures of a size beyond 16384 a side, of a negative length or of a length other than
  // their format needs, I420 views with a pitch narrower than their plane, are refused (-1).
  int32_t IncomingFrame(uint8_t* videoFrame, int32_t videoFrameLength,
                        const VideoCaptureCapability& frameInfo, int64_t captureTime = 0) override;
  int32_t IncomingFrameI420(const VideoFrameI420& videoFrame, int64_t captureTime = 0) override;

 protected:
  // Hands `captureFrame_` on (frame delivery, callback lock held); -1 when its render time equals
  // the last one's (not delivered).
  int32_t DeliverCapturedFrameLocked(int32_t width, int32_t height, int64_t captureTime,
                                     VideoCodecType codecType);
  // Frames per second from the arrival history.
  uint32_t CalculateFrameRateLocked(int64_t now) const;
  int64_t NowMs() const;

  int32_t id_;
  char* deviceUniqueId_ = nullptr;  // new[]; set by the platform's initialisation
  CriticalSectionWrapper& apiCs_;

 private:
  Clock& clock_;
  int32_t captureDelay_ = 0;  // Guarded by apiCs_ and callBackCs_ (both to write).
  CriticalSectionWrapper& callBackCs_;
  int64_t lastProcessTime_;                           // Guarded by callBackCs_.
  int64_t lastFrameRateCallbackTime_;                 // Guarded by callBackCs_.
  bool frameRateCallBack_ = false;                    // Guarded by callBackCs_.
  bool noPictureAlarmCallBack_ = false;               // Guarded by callBackCs_.
  VideoCaptureAlarm captureAlarm_ = Cleared;          // Guarded by callBackCs_.
  int32_t setCaptureDelay_ = 0;                       // the delay last told; guarded by callBackCs_
  VideoCaptureDataCallback* dataCallBack_ = nullptr;  // Guarded by callBackCs_.
  VideoCaptureFeedBack* captureCallBack_ = nullptr;   // Guarded by callBackCs_.
  VideoFrame startImage_;                             // Guarded by callBackCs_.
  int32_t startImageFrameIntervall_ = 0;  // ms, 0: no still image; guarded by callBackCs_
  int64_t lastSentStartImageTime_;        // Guarded by callBackCs_.
  int64_t lastProcessFrameCount_;         // the newest arrival the last Process saw; callBackCs_
  int64_t incomingFrameTimes_[kFrameRateCountHistorySize] = {};  // ms, newest first; callBackCs_
  int32_t rotateFrame_ = 0;                                      // degrees; guarded by callBackCs_
  VideoFrame captureFrame_;                                      // Guarded by callBackCs_.
  int64_t lastRenderTimeMs_;                                     // Guarded by callBackCs_.
};

}  // namespace videocapturemodule
}  // namespace tessaromedia
