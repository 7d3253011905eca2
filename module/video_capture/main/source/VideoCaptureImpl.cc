/*
 * Takes in pictures and passes them to a registered callback as frames with a render time; raw
 * pictures become I420 first, encoded data keeps its form. Both incoming paths check and fill
 * captureFrame_, then meet in DeliverCapturedFrameLocked, which records the arrival and calls the
 * callback. Process works from those recorded arrivals: it reports the frame rate, switches the
 * no-picture alarm and sends the still image. Registrations and settings take apiCs_ and then
 * callBackCs_, an order that has to stay the same everywhere, while Process and the picture paths
 * take callBackCs_ alone. Callbacks run with callBackCs_ held, so a slow one delays incoming
 * pictures too.
 */
#include "module/video_capture/main/source/VideoCaptureImpl.h"

#include <cstdlib>
#include <cstring>

#include "module/videojpegyuv/source/YuvHelpers.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/TickTime.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia::videocapturemodule {

namespace {

// Maps the rotation codes, which are not degrees themselves (5 stands for 90), to degrees. A value
// outside the four codes yields `unchanged`, so the caller passes its present turn to keep it.
int32_t DegreesOf(VideoCaptureRotation rotation, int32_t unchanged) {
  switch (rotation) {
    case kCameraRotate0:
      return 0;
    case kCameraRotate90:
      return 90;
    case kCameraRotate180:
      return 180;
    case kCameraRotate270:
      return 270;
  }
  return unchanged;
}

// Takes 64 bits so that a caller can pass the magnitude of any 32-bit height; the magnitude of the
// smallest int32_t does not fit in 32 bits.
bool ValidSide(int64_t side) { return side > 0 && side <= kMaxPictureSide; }

}  // namespace

// All times start at the present, not at 0. Because lastProcessFrameCount_ then differs from the
// empty history's 0, the first Process does not raise the alarm. Because lastRenderTimeMs_ is set
// as well, a frame with this very render time counts as a duplicate and is not delivered.
VideoCaptureImpl::VideoCaptureImpl(int32_t id, Clock& clock)
    : id_(id),
      apiCs_(*CriticalSectionWrapper::CreateCriticalSection()),
      clock_(clock),
      callBackCs_(*CriticalSectionWrapper::CreateCriticalSection()) {
  const int64_t now = NowMs();
  lastProcessTime_ = now;
  lastFrameRateCallbackTime_ = now;
  lastSentStartImageTime_ = now;
  lastProcessFrameCount_ = now;
  lastRenderTimeMs_ = now;
}

// The object owns both locks although it holds them as references. Deregistering takes both of
// them, so it has to come before the deletes.
VideoCaptureImpl::~VideoCaptureImpl() {
  DeRegisterCaptureDataCallback();
  DeRegisterCaptureCallback();
  delete &callBackCs_;
  delete &apiCs_;
  delete[] deviceUniqueId_;
}

int64_t VideoCaptureImpl::NowMs() const { return clock_.MillisecondTimestamp(); }

int32_t VideoCaptureImpl::ChangeUniqueId(int32_t id) {
  id_ = id;
  return 0;
}

// Gives the shorter of two waits: until the regular pass every 300 ms, and until the next still
// image if one is active. Only the still image's wait is cut to 0; the regular one goes negative
// when Process is late, for instance to -700 when 1000 ms have passed.
int32_t VideoCaptureImpl::TimeUntilNextProcess() {
  CriticalSectionScoped hold(callBackCs_);
  const int64_t now = NowMs();
  int32_t wait = static_cast<int32_t>(kProcessIntervalMs - (now - lastProcessTime_));
  if (startImageFrameIntervall_ != 0) {
    int32_t stillWait =
        static_cast<int32_t>(startImageFrameIntervall_ - (now - lastSentStartImageTime_));
    if (stillWait < 0) stillWait = 0;
    if (stillWait < wait) wait = stillWait;
  }
  return wait;
}

int32_t VideoCaptureImpl::Process() {
  CriticalSectionScoped hold(callBackCs_);
  const int64_t now = NowMs();
  lastProcessTime_ = now;

  // The newest arrival time serves as the mark of a new frame: if it equals the one stored by the
  // last pass, nothing came in between. captureAlarm_ keeps the state last reported, so each
  // change is told once and not on every pass.
  if (incomingFrameTimes_[0] == lastProcessFrameCount_) {
    // No frame since the last pass.
    if (captureAlarm_ != Raised && noPictureAlarmCallBack_ && captureCallBack_ != nullptr) {
      captureAlarm_ = Raised;
      captureCallBack_->OnNoPictureAlarm(id_, captureAlarm_);
    }
  } else if (captureAlarm_ != Cleared && noPictureAlarmCallBack_ && captureCallBack_ != nullptr) {
    captureAlarm_ = Cleared;
    captureCallBack_->OnNoPictureAlarm(id_, captureAlarm_);
  }

  // The comparison is strict and only made when Process runs: with passes every 300 ms a report
  // comes after 1200 ms. The time moves on even while reports are disabled.
  if (now - lastFrameRateCallbackTime_ > kFrameRateCallbackIntervalMs) {
    if (frameRateCallBack_ && captureCallBack_ != nullptr) {
      captureCallBack_->OnCaptureFrameRate(id_, CalculateFrameRateLocked(now));
    }
    lastFrameRateCallbackTime_ = now;
  }
  lastProcessFrameCount_ = incomingFrameTimes_[0];

  if (startImageFrameIntervall_ != 0 &&
      now - lastSentStartImageTime_ >= startImageFrameIntervall_) {
    lastSentStartImageTime_ = now;
    if (dataCallBack_ != nullptr) {
      // The image is copied anew each time because incoming pictures overwrite captureFrame_. It
      // goes straight to the callback and not through DeliverCapturedFrameLocked, which would
      // enter it in the arrival history, and so in the frame rate and the alarm, and would end the
      // still image after one frame.
      captureFrame_.CopyFrame(startImage_);
      captureFrame_.SetRenderTime(NowMs());
      dataCallBack_->OnIncomingCapturedFrame(id_, captureFrame_, kVideoCodecUnknown);
    }
  }
  return 0;
}

int32_t VideoCaptureImpl::RegisterCaptureDataCallback(VideoCaptureDataCallback& dataCallback) {
  CriticalSectionScoped api(apiCs_);
  CriticalSectionScoped callbacks(callBackCs_);
  dataCallBack_ = &dataCallback;
  return 0;
}

int32_t VideoCaptureImpl::DeRegisterCaptureDataCallback() {
  CriticalSectionScoped api(apiCs_);
  CriticalSectionScoped callbacks(callBackCs_);
  dataCallBack_ = nullptr;
  return 0;
}

int32_t VideoCaptureImpl::RegisterCaptureCallback(VideoCaptureFeedBack& callBack) {
  CriticalSectionScoped api(apiCs_);
  CriticalSectionScoped callbacks(callBackCs_);
  captureCallBack_ = &callBack;
  return 0;
}

int32_t VideoCaptureImpl::DeRegisterCaptureCallback() {
  CriticalSectionScoped api(apiCs_);
  CriticalSectionScoped callbacks(callBackCs_);
  captureCallBack_ = nullptr;
  return 0;
}

// Only stores the image and its interval; Process does the sending. As the last sending time is
// set to now, the first image goes out one full interval later, not at once.
int32_t VideoCaptureImpl::StartSendImage(const VideoFrame& videoFrame, int32_t frameRate) {
  CriticalSectionScoped api(apiCs_);
  CriticalSectionScoped callbacks(callBackCs_);
  if (frameRate < 1 || frameRate > kMaxStillImageFrameRate) {
    Trace::Add(kLevelError, kModuleVideoCapture, id_,
               "StartSendImage Invalid parameter. frameRate %d", frameRate);
    return -1;
  }
  // The image goes out as captured frames, which every consumer reads as whole pictures.
  if (!HoldsI420Picture(videoFrame)) {
    Trace::Add(kLevelError, kModuleVideoCapture, id_,
               "StartSendImage: an image of %u bytes holds no %ux%u picture", videoFrame.Length(),
               videoFrame.Width(), videoFrame.Height());
    return -1;
  }
  startImage_.CopyFrame(videoFrame);
  // The permitted rates give whole intervals from 1000 ms (rate 1) down to 16 ms (rate 60), so the
  // result is never 0, which would mean that there is no still image.
  startImageFrameIntervall_ = 1000 / frameRate;
  lastSentStartImageTime_ = NowMs();
  return 0;
}

int32_t VideoCaptureImpl::StopSendImage() {
  CriticalSectionScoped api(apiCs_);
  CriticalSectionScoped callbacks(callBackCs_);
  startImageFrameIntervall_ = 0;
  return 0;
}

// The new delay stays pending here; the next incoming picture moves it to setCaptureDelay_, the
// value that CaptureDelay returns.
int32_t VideoCaptureImpl::SetCaptureDelay(int32_t delayMS) {
  CriticalSectionScoped api(apiCs_);
  CriticalSectionScoped callbacks(callBackCs_);
  captureDelay_ = delayMS;
  return 0;
}

int32_t VideoCaptureImpl::CaptureDelay() {
  CriticalSectionScoped api(apiCs_);
  CriticalSectionScoped callbacks(callBackCs_);
  return setCaptureDelay_;
}

int32_t VideoCaptureImpl::SetCaptureRotation(VideoCaptureRotation rotation) {
  CriticalSectionScoped api(apiCs_);
  CriticalSectionScoped callbacks(callBackCs_);
  rotateFrame_ = DegreesOf(rotation, rotateFrame_);
  return 0;
}

CaptureEncoder* VideoCaptureImpl::GetEncodeInterface(const VideoCodec& /*codec*/) {
  return nullptr;
}

int32_t VideoCaptureImpl::EnableFrameRateCallback(bool enable) {
  CriticalSectionScoped api(apiCs_);
  CriticalSectionScoped callbacks(callBackCs_);
  frameRateCallBack_ = enable;
  // Starts a fresh interval, so that the first report comes more than a second after enabling.
  if (enable) lastFrameRateCallbackTime_ = NowMs();
  return 0;
}

int32_t VideoCaptureImpl::EnableNoPictureAlarm(bool enable) {
  CriticalSectionScoped api(apiCs_);
  CriticalSectionScoped callbacks(callBackCs_);
  noPictureAlarmCallBack_ = enable;
  return 0;
}

// Expects captureFrame_ to hold the finished picture and callBackCs_ to be held. The arrival is
// recorded before the duplicate test, so a picture that is dropped for its render time still
// counts for the frame rate and the alarm.
int32_t VideoCaptureImpl::DeliverCapturedFrameLocked(int32_t width, int32_t height,
                                                     int64_t captureTime,
                                                     VideoCodecType codecType) {
  const int64_t now = NowMs();
  // Shifts the history one place and drops the oldest entry. Source and target overlap, which
  // memmove allows and memcpy does not.
  std::memmove(incomingFrameTimes_ + 1, incomingFrameTimes_,
               (kFrameRateCountHistorySize - 1) * sizeof(incomingFrameTimes_[0]));
  incomingFrameTimes_[0] = now;

  // The first real frame ends a still image.
  startImageFrameIntervall_ = 0;

  const bool delayChanged = setCaptureDelay_ != captureDelay_;
  if (delayChanged) setCaptureDelay_ = captureDelay_;

  // A capture time of 0 means now. Only the directly preceding render time is compared, so an
  // earlier time than the last one is still delivered.
  const int64_t renderTime = captureTime != 0 ? captureTime : now;
  if (renderTime == lastRenderTimeMs_) return -1;
  lastRenderTimeMs_ = renderTime;
  captureFrame_.SetRenderTime(renderTime);
  captureFrame_.SetHeight(static_cast<uint32_t>(height));
  captureFrame_.SetWidth(static_cast<uint32_t>(width));

  if (dataCallBack_ != nullptr) {
    // The callback learns of a new delay before it gets the frame.
    if (delayChanged) dataCallBack_->OnCaptureDelayChanged(id_, captureDelay_);
    dataCallBack_->OnIncomingCapturedFrame(id_, captureFrame_, codecType);
  }
  return 0;
}

int32_t VideoCaptureImpl::IncomingFrame(uint8_t* videoFrame, int32_t videoFrameLength,
                                        const VideoCaptureCapability& frameInfo,
                                        int64_t captureTime) {
  Trace::Add(kLevelStream, kModuleVideoCapture, id_, "IncomingFrame width %d, height %d",
             frameInfo.width, frameInfo.height);
  // Taken before the lock, so the time measured for the warning below includes waiting for
  // callBackCs_. It comes from TickTime and not from the module's clock.
  const int64_t start = TickTime::MillisecondTimestamp();
  CriticalSectionScoped hold(callBackCs_);

  const int32_t width = frameInfo.width;
  const int32_t height = frameInfo.height;
  // The sides are checked before any size is computed from them, which keeps the products below in
  // range. For the height only the magnitude counts, so a negative one passes this test, while a
  // negative width is refused.
  if (videoFrame == nullptr || videoFrameLength < 0 || !ValidSide(width) ||
      !ValidSide(std::abs(static_cast<int64_t>(height)))) {
    Trace::Add(kLevelError, kModuleVideoCapture, id_, "Wrong incoming frame length.");
    return -1;
  }
  // A quarter turn swaps the sides: 64 x 48 turned by 90 degrees goes out as 48 x 64.
  const bool turned = rotateFrame_ == 90 || rotateFrame_ == 270;
  const int32_t targetWidth = turned ? std::abs(height) : width;
  const int32_t targetHeight = turned ? width : height;

  if (frameInfo.codecType != kVideoCodecUnknown) {
    // Encoded data, passed on as it is.
    if (captureFrame_.CopyFrame(static_cast<uint32_t>(videoFrameLength), videoFrame) != 0) {
      Trace::Add(kLevelError, kModuleVideoCapture, id_,
                 "Failed to copy captured frame of length %d", videoFrameLength);
    }
  } else {
    const VideoType commonVideoType = RawVideoTypeToCommonVideoVideoType(frameInfo.rawType);
    // Raw formats have a length fixed by their size, and it must match exactly: a 3 x 3 I420
    // picture takes 9 + 2 x 4 = 17 bytes. MJPEG is compressed, so its length does not follow from
    // the size.
    if (frameInfo.rawType != kVideoMJPEG &&
        CalcBufferSize(commonVideoType, static_cast<uint32_t>(width), std::abs(height)) !=
            videoFrameLength) {
      Trace::Add(kLevelError, kModuleVideoCapture, id_, "Wrong incoming frame length.");
      return -1;
    }
    const int32_t requiredLength = CalcBufferSize(kI420, static_cast<uint32_t>(width), height);
    if (requiredLength <= 0 ||
        captureFrame_.VerifyAndAllocate(static_cast<uint32_t>(requiredLength)) != 0 ||
        captureFrame_.Buffer() == nullptr) {
      Trace::Add(kLevelError, kModuleVideoCapture, id_, "Failed to allocate frame buffer.");
      return -1;
    }
    std::memset(captureFrame_.Buffer(), 0, captureFrame_.Size());
    const int converted =
        ConvertToI420(commonVideoType, videoFrame, 0, 0, width, height,
                      static_cast<size_t>(videoFrameLength), targetWidth, targetHeight, targetWidth,
                      static_cast<VideoRotationMode>(rotateFrame_), captureFrame_.Buffer());
    if (converted < 0) {
      Trace::Add(kLevelError, kModuleVideoCapture, id_,
                 "Failed to convert capture frame from type %d to I420", frameInfo.rawType);
      return -1;
    }
    captureFrame_.SetLength(static_cast<uint32_t>(requiredLength));
  }

  // The result is not passed on: a picture dropped as a duplicate still gives the caller 0.
  DeliverCapturedFrameLocked(targetWidth, std::abs(targetHeight), captureTime, frameInfo.codecType);

  const int64_t elapsed = TickTime::MillisecondTimestamp() - start;
  if (elapsed > kMaxProcessingMs) {
    Trace::Add(kLevelWarning, kModuleVideoCapture, id_,
               "Too long processing time of Incoming frame: %ums", static_cast<unsigned>(elapsed));
  }
  return 0;
}

// Copies three separate planes, whose rows may be padded, into one packed I420 buffer. The pitches
// must cover at least a row of their plane, or the rows copied would overlap.
int32_t VideoCaptureImpl::IncomingFrameI420(const VideoFrameI420& videoFrame, int64_t captureTime) {
  CriticalSectionScoped hold(callBackCs_);
  const int width = videoFrame.width;
  const int height = videoFrame.height;
  const auto chromaWidth = static_cast<int>(platform::media::I420ChromaSide(width));
  if (videoFrame.y_plane == nullptr || videoFrame.u_plane == nullptr ||
      videoFrame.v_plane == nullptr || !ValidSide(width) || !ValidSide(height) ||
      videoFrame.y_pitch < width || videoFrame.u_pitch < chromaWidth ||
      videoFrame.v_pitch < chromaWidth) {
    Trace::Add(kLevelError, kModuleVideoCapture, id_, "Wrong incoming frame length.");
    return -1;
  }
  const I420Layout layout(width, height);
  if (captureFrame_.VerifyAndAllocate(static_cast<uint32_t>(layout.size)) != 0 ||
      captureFrame_.Buffer() == nullptr) {
    Trace::Add(kLevelError, kModuleVideoCapture, id_, "Failed to allocate frame buffer.");
    return -1;
  }
  // Drops the padding: rows are read `pitch` bytes apart and written `rowBytes` apart. The last
  // row is read only up to its own width, so the source needs no padding after it. The casts to
  // size_t make the offsets in 64 bits on 64-bit platforms.
  auto copyPlane = [](const uint8_t* from, int pitch, uint8_t* to, int rowBytes, int rows) {
    for (int row = 0; row < rows; ++row) {
      std::memcpy(to + static_cast<size_t>(row) * rowBytes, from + static_cast<size_t>(row) * pitch,
                  rowBytes);
    }
  };
  uint8_t* y = captureFrame_.Buffer();
  // The planes lie one after another. For 3 x 3, Y takes 9 bytes, U starts at 9 and V at 13, with
  // chroma sides rounded up to 2.
  uint8_t* u = y + layout.ySize;
  uint8_t* v = u + layout.uvSize;
  const auto chromaHeight = static_cast<int>(platform::media::I420ChromaSide(height));
  copyPlane(videoFrame.y_plane, videoFrame.y_pitch, y, width, height);
  copyPlane(videoFrame.u_plane, videoFrame.u_pitch, u, chromaWidth, chromaHeight);
  copyPlane(videoFrame.v_plane, videoFrame.v_pitch, v, chromaWidth, chromaHeight);
  captureFrame_.SetLength(static_cast<uint32_t>(layout.size));
  DeliverCapturedFrameLocked(width, height, captureTime, kVideoCodecUnknown);
  return 0;
}

// Counts the gaps between arrivals within the last 2000 ms and divides by the time they span,
// rounded to the nearest whole number. The caller must hold callBackCs_.
uint32_t VideoCaptureImpl::CalculateFrameRateLocked(int64_t now) const {
  int32_t num = 0;
  int32_t index = 1;
  // Starts at 1 because the newest arrival only closes the first gap. An entry of 0 is an unused
  // slot, and as the times run from newest to oldest, the first entry that is too old ends the
  // search.
  for (; index < kFrameRateCountHistorySize - 1; ++index) {
    if (incomingFrameTimes_[index] <= 0 ||
        now - incomingFrameTimes_[index] > kFrameRateHistoryWindowMs) {
      break;
    }
    ++num;
  }
  if (index > 1) {
    // With frames every 100 ms and the newest one now, entries 1 to 20 are counted and span 2000
    // ms: 20 x 1000 / 2000 gives 10. A span of 0 would divide by zero, so the bare count is
    // returned then.
    const int64_t span = now - incomingFrameTimes_[index - 1];
    if (span > 0) return static_cast<uint32_t>(num * 1000.0f / span + 0.5f);
  }
  return static_cast<uint32_t>(num);
}

}  // namespace tessaromedia::videocapturemodule
