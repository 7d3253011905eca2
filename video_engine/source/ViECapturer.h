#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/CaptureCapability.h"
#include "module/interface/VideoCaptureDataCallback.h"
#include "module/interface/VideoCaptureFeedBack.h"
#include "module/interface/VideoFrame.h"
#include "module/interface/ViEExternalCapture.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "video_engine/source/ViEFrameProviderBase.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class EffectFilter;
class EventWrapper;
class ProcessThread;
class ThreadWrapper;
class VideoCaptureExternal;
class VideoCaptureModule;
class ViECaptureObserver;
class ViEEncoder;
struct VideoCodec;

// One capture device of the engine: holds a reference to a capture module (a camera, a given
// module, or one fed from outside), takes every picture the module produces and hands it on the
// thread "ViECaptureThread" to its consumers (channel encoders, renderers, recorders), after
// deflickering, denoising, brightness detection and a caller's effect filter. The newest picture
// wins: one that arrives before the previous was delivered replaces it. The capture format is
// fixed by Start or chosen from the consumers' wishes.
//
// Threads: API threads; the module's picture thread (OnIncomingCapturedFrame, IncomingFrame);
// the capture thread (delivery); the module process thread (frame rate, no-picture alarm).
// Locks: the delivery lock before the capture lock; the provider lock inside delivery; the
// observer lock alone.
class ViECapturer : public ViEFrameProviderBase,
                    public ViEExternalCapture,
                    public VideoCaptureDataCallback,
                    public VideoCaptureFeedBack {
 public:
  // Null when the module cannot be attached or the capture thread cannot start.
  static std::unique_ptr<ViECapturer> Create(int capture_id, int engine_id,
                                             VideoCaptureModule& capture_module,
                                             ProcessThread& module_process_thread);
  // The camera with `device_unique_idUTF8`, or a module fed from outside for null.
  static std::unique_ptr<ViECapturer> Create(int capture_id, int engine_id,
                                             const char* device_unique_idUTF8,
                                             uint32_t device_unique_idUTF8Length,
                                             ProcessThread& module_process_thread);
  ~ViECapturer() override;

  // The module's answers (0 or -1) unless said otherwise.
  int32_t Start(const CaptureCapability& capture_capability = CaptureCapability());
  int32_t Stop();
  bool Started();
  // Null for a module fed from outside.
  const char* CurrentDeviceName() const;
  int32_t SetCaptureDelay(int32_t delay_ms);
  // 90, 180 and 270 turn the pictures; any other value turns nothing.
  int32_t SetRotateCapturedFrames(int rotation);
  int32_t SetLocalVideoWindow(void* window);
  // Sent 10 times a second until real pictures come.
  int32_t SetCaptureDeviceImage(const VideoFrame& capture_device_image);
  int32_t RegisterEffectFilter(EffectFilter* effect_filter);
  int32_t EnableDenoising(bool enable);
  int32_t EnableDeflickering(bool enable);
  int32_t EnableBrightnessAlarm(bool enable);
  int32_t RegisterObserver(ViECaptureObserver& observer);
  int32_t DeRegisterObserver();
  bool IsObserverRegistered();
  // -1: no capture module here offers an encoder of its own, so a camera never encodes for a
  // channel and the encoder stays an ordinary consumer.
  int32_t PreEncodeToViEEncoder(const VideoCodec& codec, ViEEncoder& vie_encoder,
                                int32_t vie_encoder_id);
  bool ProcessingModuleForTest();

  // ViEFrameProviderBase
  int FrameCallbackChanged() override;

  // ViEExternalCapture
  int32_t IncomingFrame(uint8_t* video_frame, int32_t video_frame_length, uint16_t width,
                        uint16_t height, RawVideoType video_type,
                        uint64_t capture_time = 0) override;
  int32_t IncomingFrameI420(const VideoFrameI420& video_frame,
                            uint64_t capture_time = 0) override;

  // VideoCaptureDataCallback
  void OnIncomingCapturedFrame(int32_t id, VideoFrame& video_frame,
                               VideoCodecType codec_type) override;
  void OnCaptureDelayChanged(int32_t id, int32_t delay) override;

  // VideoCaptureFeedBack
  void OnCaptureFrameRate(int32_t id, uint32_t frame_rate) override;
  void OnNoPictureAlarm(int32_t id, VideoCaptureAlarm alarm) override;

  ViECapturer(const ViECapturer&) = delete;
  ViECapturer& operator=(const ViECapturer&) = delete;

 private:
  ViECapturer(int capture_id, int engine_id, ProcessThread& module_process_thread);

  bool StartThread();
  int32_t Init(VideoCaptureModule& capture_module);
  int32_t Init(const char* device_unique_idUTF8, uint32_t device_unique_idUTF8Length);
  int32_t AttachModule();
  static bool ViECaptureThreadFunction(void* obj);
  bool ViECaptureProcess();
  void DeliverI420Frame(VideoFrame& video_frame);
  int32_t IncImageProcRefCount();
  int32_t DecImageProcRefCount();
  int32_t Id() const;

  std::unique_ptr<CriticalSectionWrapper> capture_cs_;
  std::unique_ptr<CriticalSectionWrapper> deliver_cs_;
  VideoCaptureModule* capture_module_ = nullptr;  // One reference held.
  VideoCaptureExternal* external_capture_module_ = nullptr;
  ProcessThread& module_process_thread_;
  const int capture_id_;
  std::unique_ptr<EventWrapper> capture_event_;
  VideoFrame captured_frame_;  // Guarded by capture_cs_.
  VideoFrame deliver_frame_;   // Guarded by deliver_cs_.
  EffectFilter* effect_filter_ = nullptr;                             // Guarded by deliver_cs_.
  VideoProcessingModule* image_proc_module_ = nullptr;                // Guarded by deliver_cs_.
  int image_proc_module_ref_counter_ = 0;                             // Guarded by deliver_cs_.
  std::unique_ptr<VideoProcessingModule::FrameStats> deflicker_frame_stats_;   // deliver_cs_.
  std::unique_ptr<VideoProcessingModule::FrameStats> brightness_frame_stats_;  // deliver_cs_.
  int current_brightness_level_ = 0;   // Capture thread only.
  int reported_brightness_level_ = 0;  // Capture thread only.
  bool denoising_enabled_ = false;     // Guarded by deliver_cs_.
  std::unique_ptr<CriticalSectionWrapper> observer_cs_;
  ViECaptureObserver* observer_ = nullptr;  // Guarded by observer_cs_.
  CaptureCapability requested_capability_;
  // Declared last: stopped and joined in the destructor before the members it reads go.
  std::unique_ptr<ThreadWrapper> capture_thread_;
};

}  // namespace tessaromedia
