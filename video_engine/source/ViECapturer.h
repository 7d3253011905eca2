#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/CaptureCapability.h"
#include "module/interface/EncodedVideoData.h"
#include "module/interface/ViEExternalCapture.h"
#include "module/interface/VideoCaptureDataCallback.h"
#include "module/interface/VideoCaptureFeedBack.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/VideoEncoder.h"
#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "video_engine/source/ViEFrameProviderBase.h"

namespace tessaromedia {

class CaptureEncoder;
class CriticalSectionWrapper;
class EffectFilter;
class EventWrapper;
class ProcessThread;
class ThreadWrapper;
class VideoCaptureExternal;
class VideoCaptureModule;
class VideoCodingModule;
struct VideoCaptureCapability;
class ViECaptureObserver;
class ViEEncoder;

// One capture device of the engine: holds a reference to a capture module (a camera, a given
// module, or one fed from outside), takes every picture the module produces and hands it on the
// thread "ViECaptureThread" to its consumers (channel encoders, renderers, recorders), after
// deflickering, denoising, brightness detection and a caller's effect filter. The newest picture
// wins: one that arrives before the previous was delivered replaces it. The capture format is
// fixed by Start or chosen from the consumers' wishes.
//
// A camera that encodes by itself (its module offers a CaptureEncoder) can feed a channel's
// encoder directly: PreEncodeToViEEncoder makes the capturer that encoder's external encoder, the
// camera's pictures go as they are to the encoder's packetizer, and a local decoder turns them
// into raw pictures for the other consumers (preview, recording).
//
// Threads: API threads; the module's picture thread (OnIncomingCapturedFrame, IncomingFrame);
// the capture thread (delivery); the module process thread (frame rate, no-picture alarm); the
// channel's coding module (the VideoEncoder side). Locks: the delivery lock before the capture,
// provider, encoding and encode-callback locks; the provider and the encoding lock never
// nested; the observer lock and the lock of the fed encoder alone.
class ViECapturer : public ViEFrameProviderBase,
                    public ViEExternalCapture,
                    public VCMReceiveCallback,
                    public VideoCaptureDataCallback,
                    public VideoCaptureFeedBack,
                    public VideoEncoder {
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
  // Lets the camera's own encoder feed `vie_encoder` with `codec`: 0, and the encoder is no
  // longer an ordinary consumer; -1 when the module offers no encoder for the codec, another
  // encoder is fed already or the encoder refuses, and nothing changes.
  int32_t PreEncodeToViEEncoder(const VideoCodec& codec, ViEEncoder& vie_encoder,
                                int32_t vie_encoder_id);
  bool ProcessingModuleForTest();

  // ViEFrameProviderBase
  // The encoder the camera feeds counts as registered; deregistering it ends the feeding.
  int DeregisterFrameCallback(const ViEFrameCallback* callback_object) override;
  bool IsFrameCallbackRegistered(const ViEFrameCallback* callback_object) override;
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

  // VideoEncoder, called by the fed encoder's coding module. The camera encodes its own
  // pictures: Encode reads no image and only asks for a key picture (kKeyFrame) or an empty one
  // (kSkipFrame), -4 for other kinds; -7 without a camera encoder.
  int32_t InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores,
                     uint32_t max_payload_size) override;
  int32_t Encode(const RawImage& input_image, const CodecSpecificInfo* codec_specific_info,
                 EncodedFrameType frame_type) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override;
  // Ends the feeding: the camera returns to raw pictures and a fed encoder becomes an ordinary
  // consumer again.
  int32_t Release() override;
  int32_t SetChannelParameters(uint32_t packet_loss, int32_t rtt) override;
  int32_t SetRates(uint32_t new_bit_rate, uint32_t frame_rate) override;

  // VCMReceiveCallback: pictures of the local decoder, handed to the consumers once the decode
  // returns.
  int32_t FrameToRender(VideoFrame& video_frame) override;

  ViECapturer(const ViECapturer&) = delete;
  ViECapturer& operator=(const ViECapturer&) = delete;

 private:
  ViECapturer(int capture_id, int engine_id, ProcessThread& module_process_thread);

  bool StartThread();
  int32_t Init(VideoCaptureModule& capture_module);
  int32_t Init(const char* device_unique_idUTF8, uint32_t device_unique_idUTF8Length);
  int32_t AttachModule();
  // The capture format of a camera that encodes for a channel: the codec's size, rate and type.
  // False when the camera feeds no encoder.
  bool CameraFeedFormat(VideoCaptureCapability& capability);
  static bool ViECaptureThreadFunction(void* obj);
  bool ViECaptureProcess();
  void DeliverI420Frame(VideoFrame& video_frame);
  void DeliverCodedFrame(VideoFrame& video_frame);
  // Ends the camera's feeding of `fed` (null: of whichever encoder it feeds): the encoder gets its
  // own encoder back, and with `keep_connected` it becomes an ordinary consumer again. False when
  // the camera does not feed it.
  bool EndCameraFeed(const ViEFrameCallback* fed, bool keep_connected);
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
  std::unique_ptr<EventWrapper> deliver_event_;  // Set when the encoded picture was taken.
  VideoFrame captured_frame_;  // Guarded by capture_cs_.
  VideoFrame deliver_frame_;   // Guarded by deliver_cs_.
  VideoFrame encoded_frame_;   // Guarded by capture_cs_.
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
  // The camera-encoder path.
  std::unique_ptr<CriticalSectionWrapper> encoding_cs_;
  CaptureEncoder* capture_encoder_ = nullptr;  // Guarded by encoding_cs_.
  VideoCodec codec_{};                         // Guarded by encoding_cs_.
  VideoCodingModule* vcm_ = nullptr;           // Owned; set under encoding_cs_.
  bool decoder_initialized_ = false;           // Guarded by encoding_cs_.
  // Guards the fed encoder; held alone, but for telling that encoder of a delay.
  std::unique_ptr<CriticalSectionWrapper> feed_cs_;
  ViEEncoder* vie_encoder_ = nullptr;  // The fed encoder; guarded by feed_cs_.
  int32_t vie_encoder_id_ = -1;        // Guarded by feed_cs_.
  // Its own lock, so that the coding module, which calls in with its own lock held, never waits
  // for a delivery.
  std::unique_ptr<CriticalSectionWrapper> encode_callback_cs_;
  EncodedImageCallback* vcm_encode_callback_ = nullptr;  // Guarded by encode_callback_cs_.
  EncodedVideoData decode_buffer_;                       // Guarded by deliver_cs_.
  VideoFrame decoded_frame_;                             // Guarded by deliver_cs_.
  CaptureCapability requested_capability_;
  // Declared last: stopped and joined in the destructor before the members it reads go.
  std::unique_ptr<ThreadWrapper> capture_thread_;
};

}  // namespace tessaromedia
