/*
 * Carries pictures from a capture module to the consumers of one capture device. The module's
 * callback leaves each picture in a one-picture slot, raw or encoded, and a capture thread takes
 * it out, processes it and delivers it. When the camera encodes by itself, this object also acts
 * as the external encoder of one ViEEncoder: encoded pictures go to the coding module's callback
 * and are decoded here for other consumers. PreEncodeToViEEncoder sets up that feed, and
 * EndCameraFeed or Release ends it. Separate locks guard the slots, the delivery, the fed encoder,
 * the codec, the encode callback and the observer.
 */
#include "video_engine/source/ViECapturer.h"

#include <system_error>

#include "module/interface/RTPVideoHeader.h"
#include "module/interface/VideoCaptureCapability.h"
#include "module/interface/VideoFrameI420.h"
#include "module/utility/source/ProcessThread.h"
#include "module/video_capture/main/source/CaptureEncoder.h"
#include "module/video_capture/main/source/VideoCaptureFactory.h"
#include "module/video_capture/main/source/VideoCaptureModule.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "module/video_coding/main/source/CodecSpecificInfo.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEEncoder.h"
#include "video_engine/source/ViEImageProcess.h"

namespace tessaromedia {

namespace {
// The longest the capture thread sleeps without a picture before it starts another turn.
constexpr uint32_t kThreadWaitTimeMs = 100;
// The rate at which the still image of SetCaptureDeviceImage is repeated in place of camera
// pictures.
constexpr int32_t kStillImageFrameRate = 10;
constexpr uint32_t kDefaultWidth = 352;
constexpr uint32_t kDefaultHeight = 288;
constexpr uint32_t kDefaultFrameRate = 30;
// The longest a camera callback is held up by an encoded picture that the capture thread has not
// taken. After that the waiting picture is replaced.
constexpr uint32_t kMaxDeliverWaitTimeMs = 500;
// RTP video time runs at 90 ticks per millisecond, so 1000 ms become 90000.
constexpr uint32_t kRtpVideoClockKhz = 90;

// Anything but 90, 180 and 270 means no rotation. That covers 0 as well as values such as 45 or
// 450, which are not reduced or rounded.
VideoCaptureRotation RotationCode(int degrees) {
  switch (degrees) {
    case 90:
      return kCameraRotate90;
    case 180:
      return kCameraRotate180;
    case 270:
      return kCameraRotate270;
    default:
      return kCameraRotate0;
  }
}
}  // namespace

// Makes just the locks and events. The thread and the capture module follow in Create, where a
// failure can be reported.
ViECapturer::ViECapturer(int capture_id, int engine_id, ProcessThread& module_process_thread)
    : ViEFrameProviderBase(capture_id, engine_id),
      capture_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      deliver_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      module_process_thread_(module_process_thread),
      capture_id_(capture_id),
      capture_event_(EventWrapper::Create()),
      deliver_event_(EventWrapper::Create()),
      observer_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      encoding_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      feed_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      encode_callback_cs_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kLevelMemory, kModuleVideo, Id(),
             "ViECapturer::ViECapturer(capture_id: %d, engine_id: %d)", capture_id, engine_id);
}

// Failure can come as a null thread, a false result or an exception. All three end with
// capture_thread_ null, which tells the destructor that there is no thread to stop.
bool ViECapturer::StartThread() {
  capture_thread_.reset(ThreadWrapper::CreateThread(ViECaptureThreadFunction, this,
                                                    kPriorityRealtime, "ViECaptureThread"));
  unsigned int thread_id = 0;
  bool started = false;
  try {
    started = capture_thread_ != nullptr && capture_thread_->Start(thread_id);
  } catch (const std::system_error&) {
    started = false;
  }
  if (!started) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: could not start capture thread",
               "ViECapturer");
    capture_thread_.reset();
    return false;
  }
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: thread started: %u", "ViECapturer", thread_id);
  return true;
}

std::unique_ptr<ViECapturer> ViECapturer::Create(int capture_id, int engine_id,
                                                 VideoCaptureModule& capture_module,
                                                 ProcessThread& module_process_thread) {
  // Owned from the start, so that a failure on the way runs the destructor, which cleans up
  // whatever part had been set up. The thread is started before the module is attached and is
  // therefore there when the first picture arrives.
  std::unique_ptr<ViECapturer> capturer(
      new ViECapturer(capture_id, engine_id, module_process_thread));
  // A capturer that cannot deliver is not made.
  if (!capturer->StartThread() || capturer->Init(capture_module) != 0) return nullptr;
  return capturer;
}

// Differs from the other Create in where the module comes from: the factory makes it from the
// device id. A null id asks for a device that is fed through IncomingFrame.
std::unique_ptr<ViECapturer> ViECapturer::Create(int capture_id, int engine_id,
                                                 const char* device_unique_idUTF8,
                                                 uint32_t device_unique_idUTF8Length,
                                                 ProcessThread& module_process_thread) {
  std::unique_ptr<ViECapturer> capturer(
      new ViECapturer(capture_id, engine_id, module_process_thread));
  if (!capturer->StartThread() ||
      capturer->Init(device_unique_idUTF8, device_unique_idUTF8Length) != 0) {
    return nullptr;
  }
  return capturer;
}

// For a module the caller has made. external_capture_module_ is not set on this path, and
// IncomingFrame refuses pictures without it.
int32_t ViECapturer::Init(VideoCaptureModule& capture_module) {
  capture_module_ = &capture_module;
  return AttachModule();
}

// The factory is given the id without its length.
int32_t ViECapturer::Init(const char* device_unique_idUTF8, uint32_t) {
  if (device_unique_idUTF8 == nullptr) {
    capture_module_ = VideoCaptureFactory::Create(ViEModuleId(engine_id_, capture_id_),
                                                  external_capture_module_);
  } else {
    capture_module_ =
        VideoCaptureFactory::Create(ViEModuleId(engine_id_, capture_id_), device_unique_idUTF8);
  }
  if (capture_module_ == nullptr) return -1;
  return AttachModule();
}

// Takes a reference that the destructor gives back with Release. If the process thread refuses the
// module, the reference and the callback stay in place, and the destructor run by the failing
// Create removes them.
int32_t ViECapturer::AttachModule() {
  capture_module_->AddRef();
  capture_module_->RegisterCaptureDataCallback(*this);
  if (module_process_thread_.RegisterModule(capture_module_) != 0) return -1;
  return 0;
}

// The order matters. The thread is told to end, the camera feed is closed while the capture module
// still exists, the module is detached so that it brings no more pictures, and the thread is
// stopped. The processing and decoding modules go last because the thread uses them.
ViECapturer::~ViECapturer() {
  Trace::Add(kLevelMemory, kModuleVideo, Id(),
             "ViECapturer::~ViECapturer() - capture_id: %d, engine_id: %d", capture_id_,
             engine_id_);
  if (capture_thread_ != nullptr) {
    {
      // Waits for a delivery in progress to finish. The two locks are taken in the same order as
      // in ViECaptureProcess, delivery before capture, since the opposite order could deadlock
      // with it.
      CriticalSectionScoped deliver_lock(deliver_cs_.get());
      CriticalSectionScoped capture_lock(capture_cs_.get());
      capture_thread_->SetNotAlive();
      // Wakes the thread at once instead of letting it sleep out its wait of up to 100 ms.
      capture_event_->Set();
    }
  }
  // Null stands for whichever encoder is being fed. It is not connected again for raw frames,
  // because this provider is about to disappear.
  EndCameraFeed(nullptr, /*keep_connected=*/false);
  if (capture_module_ != nullptr) {
    module_process_thread_.DeRegisterModule(capture_module_);
    capture_module_->DeRegisterCaptureDataCallback();
    capture_module_->Release();
    capture_module_ = nullptr;
  }
  if (capture_thread_ != nullptr) {
    if (!capture_thread_->Stop()) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: could not stop capture thread",
                 "~ViECapturer");
    }
    // The thread object is dropped even when Stop reports a failure.
    capture_thread_.reset();
  }
  if (image_proc_module_ != nullptr) VideoProcessingModule::Destroy(image_proc_module_);
  if (vcm_ != nullptr) VideoCodingModule::Destroy(vcm_);
}

int32_t ViECapturer::Id() const { return ViEId(engine_id_, capture_id_); }

// Gives the codec's size and rate when the camera encodes for an encoder, since the pictures must
// then match the codec. On false the capability is left as it was. The two locks are taken one
// after the other and not nested.
bool ViECapturer::CameraFeedFormat(VideoCaptureCapability& capability) {
  {
    CriticalSectionScoped lock(feed_cs_.get());
    if (vie_encoder_ == nullptr) return false;
  }
  CriticalSectionScoped lock(encoding_cs_.get());
  capability.width = codec_.width;
  capability.height = codec_.height;
  capability.maxFPS = codec_.maxFramerate;
  capability.rawType = kVideoI420;
  capability.codecType = codec_.codecType;
  return true;
}

// Picks the format from three sources in turn: the codec of a fed encoder, a complete request, and
// the best format of the consumers filled up with defaults. A request counts as complete when
// width, height and rate are all nonzero. One for 640 x 480 with rate 0 is set aside as a whole,
// and its 640 x 480 is not used.
int32_t ViECapturer::Start(const CaptureCapability& capture_capability) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "Start");
  // Remembered so that FrameCallbackChanged can tell a fixed format from one that may follow the
  // consumers.
  requested_capability_ = capture_capability;
  VideoCaptureCapability capability;
  if (!CameraFeedFormat(capability)) {
    if (requested_capability_.width != 0 && requested_capability_.height != 0 &&
        requested_capability_.maxFPS != 0) {
      capability.width = static_cast<int32_t>(requested_capability_.width);
      capability.height = static_cast<int32_t>(requested_capability_.height);
      capability.maxFPS = static_cast<int32_t>(requested_capability_.maxFPS);
      capability.rawType = static_cast<RawVideoType>(requested_capability_.rawType);
      capability.interlaced = requested_capability_.interlaced;
    } else {
      int width = 0, height = 0, frame_rate = 0;
      GetBestFormat(width, height, frame_rate);
      // Each value falls back on its own: a wish of 0 x 240 at 15 becomes 352 x 240 at 15.
      capability.width = width != 0 ? width : static_cast<int32_t>(kDefaultWidth);
      capability.height = height != 0 ? height : static_cast<int32_t>(kDefaultHeight);
      capability.maxFPS = frame_rate != 0 ? frame_rate : static_cast<int32_t>(kDefaultFrameRate);
      capability.rawType = kVideoI420;
    }
    // An unknown codec type asks the module for raw pictures. It is set for both the requested and
    // the consumers' format, and not when a codec already chose the type.
    capability.codecType = kVideoCodecUnknown;
    capability.expectedCaptureDelay = 0;
  }
  Trace::Add(kLevelApiCall, kModuleVideo, Id(), "StartCapture width:%d,height:%d,framerate:%d",
             capability.width, capability.height, capability.maxFPS);
  return capture_module_->StartCapture(capability);
}

// Forgets the request, so a format fixed for one run does not carry over to the next.
int32_t ViECapturer::Stop() {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "Stop");
  requested_capability_ = CaptureCapability();
  return capture_module_->StopCapture();
}

bool ViECapturer::Started() {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "Started");
  return capture_module_->CaptureStarted();
}

const char* ViECapturer::CurrentDeviceName() const {
  return capture_module_->CurrentDeviceName();
}

int32_t ViECapturer::SetCaptureDelay(int32_t delay_ms) {
  return capture_module_->SetCaptureDelay(delay_ms);
}

int32_t ViECapturer::SetRotateCapturedFrames(int rotation) {
  return capture_module_->SetCaptureRotation(RotationCode(rotation));
}

int32_t ViECapturer::SetLocalVideoWindow(void* window) {
  return capture_module_->SetLocalVideoWindow(window);
}

int32_t ViECapturer::SetCaptureDeviceImage(const VideoFrame& capture_device_image) {
  return capture_module_->StartSendImage(capture_device_image, kStillImageFrameRate);
}

// Lets a running device follow the wishes of its consumers. It leaves the device alone when it is
// stopped, when the caller fixed a complete format, or when the camera encodes for an encoder,
// whose codec then sets the format.
int ViECapturer::FrameCallbackChanged() {
  if (!Started() || (requested_capability_.width != 0 && requested_capability_.height != 0 &&
                     requested_capability_.maxFPS != 0)) {
    return 0;
  }
  {
    CriticalSectionScoped lock(feed_cs_.get());
    if (vie_encoder_ != nullptr) return 0;
  }
  VideoCaptureCapability current;
  capture_module_->CaptureSettings(current);
  int best_width = 0, best_height = 0, best_frame_rate = 0;
  GetBestFormat(best_width, best_height, best_frame_rate);
  // Without a complete wish the current format stays. A device at 352 x 288 at 30 restarts for a
  // wish of 176 x 144 at 15, but when that consumer leaves and the best format is 0 x 0, it goes
  // on at 176 x 144. Settings that still name a codec cause a restart even if size and rate agree.
  if (best_width != 0 && best_height != 0 && best_frame_rate != 0 &&
      (best_width != current.width || best_height != current.height ||
       best_frame_rate != current.maxFPS || current.codecType != kVideoCodecUnknown)) {
    // Stop clears requested_capability_, and Start is handed that same member, so the restart
    // begins with an empty request. Nothing is lost by that, because a complete request returned
    // above and an incomplete one leads to GetBestFormat anyway.
    Stop();
    Start(requested_capability_);
  }
  return 0;
}

// Entry for pictures supplied by the application. They go into the external module and not
// straight into the slots, and a device without such a module answers -1. The time is cut to 32
// bits for the trace line alone.
int32_t ViECapturer::IncomingFrame(uint8_t* video_frame, int32_t video_frame_length,
                                   uint16_t width, uint16_t height, RawVideoType video_type,
                                   uint64_t capture_time) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(),
             "ExternalCapture::IncomingFrame width %d, height %d, capture_time %u", width,
             height, static_cast<unsigned int>(capture_time));
  if (external_capture_module_ == nullptr) return -1;
  VideoCaptureCapability capability;
  capability.width = width;
  capability.height = height;
  capability.rawType = video_type;
  return external_capture_module_->IncomingFrame(video_frame, video_frame_length, capability,
                                                 static_cast<int64_t>(capture_time));
}

int32_t ViECapturer::IncomingFrameI420(const VideoFrameI420& video_frame,
                                       uint64_t capture_time) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(),
             "ExternalCapture::IncomingFrame width %d, height %d,  capture_time %u",
             video_frame.width, video_frame.height, static_cast<unsigned int>(capture_time));
  if (external_capture_module_ == nullptr) return -1;
  return external_capture_module_->IncomingFrameI420(video_frame,
                                                     static_cast<int64_t>(capture_time));
}

// Called by the capture module with each picture, raw or encoded as codec_type tells. Pictures are
// swapped into their slot without copying, so the caller gets the slot's former buffer back in
// video_frame.
void ViECapturer::OnIncomingCapturedFrame(int32_t, VideoFrame& video_frame,
                                          VideoCodecType codec_type) {
  Trace::Add(kLevelStream, kModuleVideo, Id(), "%s(capture_id: %d)", "OnIncomingCapturedFrame",
             capture_id_);
  {
    CriticalSectionScoped lock(capture_cs_.get());
    if (codec_type == kVideoCodecUnknown) {
      // A raw picture that has not been taken yet is replaced. A slow consumer thus costs pictures
      // but does not hold up the camera or build up delay.
      captured_frame_.SwapFrame(video_frame);
    } else {
      // An encoded picture is not replaced unseen, since the pictures after it may refer to it:
      // the camera waits a while for the capture thread to take it.
      if (encoded_frame_.Length() > 0) {
        // Cleared while the lock is held and the slot is full, so a signal left from an earlier
        // picture cannot end the wait early. The thread signals under the same lock, so the one
        // for this picture cannot be missed.
        deliver_event_->Reset();
        Trace::Add(kLevelWarning, kModuleVideo, Id(),
                   "%s(capture_id: %d) Last encoded frame not yet delivered.",
                   "OnIncomingCapturedFrame", capture_id_);
        // The thread needs this lock to empty the slot, so waiting with it held would run into the
        // timeout. It is taken again afterwards because the scoped lock releases it at the end of
        // the block.
        capture_cs_->Leave();
        deliver_event_->Wait(kMaxDeliverWaitTimeMs);
        capture_cs_->Enter();
      }
      encoded_frame_.SwapFrame(video_frame);
    }
  }
  // One event serves both slots, since the thread looks into each of them on every signalled turn.
  // Setting it after the lock is released spares the woken thread from waiting for that lock.
  capture_event_->Set();
}

void ViECapturer::OnCaptureDelayChanged(int32_t id, int32_t delay) {
  Trace::Add(kLevelStream, kModuleVideo, Id(), "%s(capture_id: %d) delay %d",
             "OnCaptureDelayChanged", capture_id_, delay);
  SetFrameDelay(delay);
  // An encoder fed by the camera is not in the provider's list of callbacks, so SetFrameDelay does
  // not reach it and it is told here. Holding the lock during the call keeps EndCameraFeed from
  // detaching the encoder meanwhile.
  CriticalSectionScoped lock(feed_cs_.get());
  if (vie_encoder_ != nullptr) vie_encoder_->DelayChanged(id, delay);
}

bool ViECapturer::ViECaptureThreadFunction(void* obj) {
  return static_cast<ViECapturer*>(obj)->ViECaptureProcess();
}

// One turn of the capture thread. The delivery lock is held from the swap to the last consumer,
// which keeps the Enable calls from destroying the processing module under a picture. The capture
// lock is held just for the swaps, so the camera can store its next picture while consumers are at
// work.
bool ViECapturer::ViECaptureProcess() {
  if (capture_event_->Wait(kThreadWaitTimeMs) != kWaitSignaled) return true;
  {
    CriticalSectionScoped deliver_lock(deliver_cs_.get());
    bool have_frame = false;
    {
      CriticalSectionScoped capture_lock(capture_cs_.get());
      if (captured_frame_.Length() > 0) {
        deliver_frame_.SwapFrame(captured_frame_);
        // Zero length marks the slot as empty.
        captured_frame_.SetLength(0);
        have_frame = true;
      }
    }
    // Has to finish before the encoded slot is looked at, because both kinds of picture pass
    // through deliver_frame_.
    if (have_frame) DeliverI420Frame(deliver_frame_);
    bool have_encoded_frame = false;
    {
      CriticalSectionScoped capture_lock(capture_cs_.get());
      if (encoded_frame_.Length() > 0) {
        deliver_frame_.SwapFrame(encoded_frame_);
        encoded_frame_.SetLength(0);
        // Lets a camera callback waiting in OnIncomingCapturedFrame go on as soon as the capture
        // lock is free, before the slow part, the decoding, begins.
        deliver_event_->Set();
        have_encoded_frame = true;
      }
    }
    if (have_encoded_frame) DeliverCodedFrame(deliver_frame_);
  }
  // Reported after the delivery lock is released, so the observer does not run under it. The level
  // counts as reported only if an observer was there to hear it. A change noticed without one is
  // passed on after registration, at the next turn that has a signal.
  const int current = current_brightness_level_;
  if (current != reported_brightness_level_) {
    CriticalSectionScoped lock(observer_cs_.get());
    if (observer_ != nullptr) {
      observer_->BrightnessAlarm(capture_id_, current);
      reported_brightness_level_ = current;
    }
  }
  return true;
}

// Processes the picture in place and then delivers it: deflickering, denoising, brightness
// measurement, effect filter, consumers. Brightness is thus judged on the corrected picture but
// before the filter can alter it. The caller holds the delivery lock, and each enabled step has a
// count on image_proc_module_, so the module exists whenever a step needs it.
void ViECapturer::DeliverI420Frame(VideoFrame& video_frame) {
  if (deflicker_frame_stats_ != nullptr) {
    // Without statistics the picture goes on undeflickered and is not dropped.
    if (VideoProcessingModule::GetFrameStats(*deflicker_frame_stats_, video_frame) == 0) {
      image_proc_module_->Deflickering(video_frame, *deflicker_frame_stats_);
    } else {
      Trace::Add(kLevelStream, kModuleVideo, Id(), "%s: could not get frame stats for captured frame",
                 "DeliverI420Frame");
    }
  }
  if (denoising_enabled_) image_proc_module_->Denoising(video_frame);
  if (brightness_frame_stats_ != nullptr &&
      VideoProcessingModule::GetFrameStats(*brightness_frame_stats_, video_frame) == 0) {
    // Levels are 0 for normal, 1 for too bright and 2 for too dark. A failed detection keeps the
    // previous level and so raises no alarm. ViECaptureProcess compares the level with the last
    // one reported.
    switch (image_proc_module_->BrightnessDetection(video_frame, *brightness_frame_stats_)) {
      case VideoProcessingModule::kNoWarning:
        current_brightness_level_ = 0;
        break;
      case VideoProcessingModule::kDarkWarning:
        current_brightness_level_ = 2;
        break;
      case VideoProcessingModule::kBrightWarning:
        current_brightness_level_ = 1;
        break;
      default:
        Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: Brightness detection failed",
                   "DeliverI420Frame");
    }
  }
  if (effect_filter_ != nullptr) {
    effect_filter_->FilterFrame(static_cast<int>(video_frame.Length()), video_frame.Buffer(),
                                video_frame.TimeStamp(), video_frame.Width(),
                                video_frame.Height());
  }
  DeliverFrame(video_frame);
}

// Serves two kinds of receiver with one encoded picture: first the coding module of the fed
// encoder, which sends it, and then, decoded, the ordinary consumers such as a local view.
void ViECapturer::DeliverCodedFrame(VideoFrame& video_frame) {
  VideoCodecType codec_type;
  uint8_t payload_type;
  VideoCodingModule* decoder = nullptr;
  {
    // Copies what is needed and releases the lock, so that neither the encode callback nor the
    // decoder runs under it.
    CriticalSectionScoped lock(encoding_cs_.get());
    codec_type = codec_.codecType;
    payload_type = codec_.plType;
    if (decoder_initialized_) decoder = vcm_;
  }
  // Multiplied in 64 bits and then cut to 32, so the time stamp wraps around as RTP time does.
  // 1000 ms give 90000, and 47721859 ms give 4294967310, which becomes 14.
  const uint32_t time_stamp =
      static_cast<uint32_t>(kRtpVideoClockKhz * static_cast<uint64_t>(video_frame.RenderTimeMs()));
  {
    // Held during the call, so Release waits for a picture on its way and the callback is not used
    // once Release has cleared it.
    CriticalSectionScoped lock(encode_callback_cs_.get());
    if (vcm_encode_callback_ != nullptr) {
      EncodedImage encoded_image(video_frame.Buffer(), video_frame.Length(), video_frame.Size());
      encoded_image.timeStamp = time_stamp;
      // The packetizer needs a VP8 picture's descriptor; the camera's pictures carry no picture
      // ids or layers.
      CodecSpecificInfo vp8_info{};
      // Stays null for codecs other than VP8.
      const CodecSpecificInfo* codec_specific = nullptr;
      if (codec_type == kVideoCodecVP8) {
        vp8_info.codecType = kVideoCodecVP8;
        CodecSpecificInfoVP8& vp8 = vp8_info.codecSpecific.VP8;
        vp8.pictureId = kNoPictureId;
        vp8.temporalIdx = kNoTemporalIdx;
        vp8.tl0PicIdx = kNoTl0PicIdx;
        vp8.keyIdx = static_cast<int8_t>(kNoKeyIdx);
        codec_specific = &vp8_info;
      }
      vcm_encode_callback_->Encoded(encoded_image, codec_specific, nullptr);
    }
  }
  // The fed encoder was taken off the callback list by PreEncodeToViEEncoder and does not count
  // here. With no other consumer, the work of decoding is saved.
  if (decoder == nullptr || NumberOfRegisteredFrameCallbacks() == 0) return;
  // Hands the payload over by exchanging buffers, and the picture takes the decode buffer's former
  // memory in return.
  video_frame.Swap(decode_buffer_.payloadData, decode_buffer_.payloadSize,
                   decode_buffer_.bufferSize);
  decode_buffer_.encodedHeight = video_frame.Height();
  decode_buffer_.encodedWidth = video_frame.Width();
  decode_buffer_.renderTimeMs = video_frame.RenderTimeMs();
  decode_buffer_.timeStamp = time_stamp;
  decode_buffer_.payloadType = payload_type;
  decode_buffer_.codec = codec_type;
  // The camera hands on whole pictures.
  decode_buffer_.completeFrame = true;
  // The decoder answers through FrameToRender, which fills decoded_frame_ before this call
  // returns.
  decoder->DecodeFromStorage(decode_buffer_);
  // Delivered once the decoder has let go of its lock, which consumers must not wait behind.
  if (decoded_frame_.Length() > 0) {
    DeliverI420Frame(decoded_frame_);
    // Emptied so that a later decode that yields no picture does not deliver this one a second
    // time.
    decoded_frame_.SetLength(0);
  }
}

// Denoising, deflickering and the brightness alarm share one processing module, made for the first
// of them. With two of them on the count is 2. Turning one off leaves 1 and keeps the module, and
// turning off the other destroys it. Callers hold the delivery lock. A failed creation leaves the
// count unchanged, so nothing needs undoing.
int32_t ViECapturer::IncImageProcRefCount() {
  if (image_proc_module_ == nullptr) {
    image_proc_module_ = VideoProcessingModule::Create(ViEModuleId(engine_id_, capture_id_));
    if (image_proc_module_ == nullptr) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: could not create video processing module",
                 "IncImageProcRefCount");
      return -1;
    }
  }
  ++image_proc_module_ref_counter_;
  return 0;
}

// Must be paired with a successful IncImageProcRefCount. The Enable calls see to that by checking
// first whether their step is on.
int32_t ViECapturer::DecImageProcRefCount() {
  --image_proc_module_ref_counter_;
  if (image_proc_module_ref_counter_ == 0) {
    VideoProcessingModule::Destroy(image_proc_module_);
    image_proc_module_ = nullptr;
  }
  return 0;
}

bool ViECapturer::ProcessingModuleForTest() {
  CriticalSectionScoped lock(deliver_cs_.get());
  return image_proc_module_ != nullptr;
}

// Asking for the state that already holds succeeds with 0, unlike deflickering and the brightness
// alarm, which refuse a repeat with -1.
int32_t ViECapturer::EnableDenoising(bool enable) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(capture_device_id: %d, enable: %d)",
             "EnableDenoising", capture_id_, enable);
  CriticalSectionScoped lock(deliver_cs_.get());
  if (enable == denoising_enabled_) return 0;
  if (enable) {
    // Counted before the flag is set, so a failure leaves denoising off and the count as it was.
    if (IncImageProcRefCount() != 0) return -1;
    denoising_enabled_ = true;
  } else {
    denoising_enabled_ = false;
    DecImageProcRefCount();
  }
  return 0;
}

// The statistics object doubles as the switch: deflickering is on while it exists. Turning it on
// twice, or off when it is not on, is refused.
int32_t ViECapturer::EnableDeflickering(bool enable) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(capture_device_id: %d, enable: %d)",
             "EnableDeflickering", capture_id_, enable);
  CriticalSectionScoped lock(deliver_cs_.get());
  if (enable) {
    if (deflicker_frame_stats_ != nullptr) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: deflickering already enabled",
                 "EnableDeflickering");
      return -1;
    }
    if (IncImageProcRefCount() != 0) return -1;
    // Made after the module is secured, because DeliverI420Frame takes these statistics as proof
    // that image_proc_module_ is there.
    deflicker_frame_stats_ = std::make_unique<VideoProcessingModule::FrameStats>();
    VideoProcessingModule::ClearFrameStats(*deflicker_frame_stats_);
    return 0;
  }
  if (deflicker_frame_stats_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: deflickering not enabled",
               "EnableDeflickering");
    return -1;
  }
  // The module may be destroyed before the statistics are dropped, because the delivery lock keeps
  // any picture from being processed between the two steps.
  DecImageProcRefCount();
  deflicker_frame_stats_.reset();
  return 0;
}

// Works like deflickering, with brightness_frame_stats_ as its switch. The alarm itself is raised
// by ViECaptureProcess and goes to the registered observer.
int32_t ViECapturer::EnableBrightnessAlarm(bool enable) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(capture_device_id: %d, enable: %d)",
             "EnableBrightnessAlarm", capture_id_, enable);
  CriticalSectionScoped lock(deliver_cs_.get());
  if (enable) {
    if (brightness_frame_stats_ != nullptr) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: BrightnessAlarm already enabled",
                 "EnableBrightnessAlarm");
      return -1;
    }
    if (IncImageProcRefCount() != 0) return -1;
    brightness_frame_stats_ = std::make_unique<VideoProcessingModule::FrameStats>();
    VideoProcessingModule::ClearFrameStats(*brightness_frame_stats_);
    return 0;
  }
  if (brightness_frame_stats_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: BrightnessAlarm not enabled",
               "EnableBrightnessAlarm");
    return -1;
  }
  // The last measured level is kept, so after enabling again an alarm is raised only when the
  // level differs from the one last reported.
  DecImageProcRefCount();
  brightness_frame_stats_.reset();
  return 0;
}

// There is room for one filter, and null removes it. Replacing a filter takes two calls, null and
// then the new one. The delivery lock makes the change wait until the capture thread has finished
// the picture it is working on.
int32_t ViECapturer::RegisterEffectFilter(EffectFilter* effect_filter) {
  CriticalSectionScoped lock(deliver_cs_.get());
  if (effect_filter != nullptr && effect_filter_ != nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: effect filter already added for capture device %d",
               "RegisterEffectFilter", capture_id_);
    return -1;
  }
  if (effect_filter == nullptr && effect_filter_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: no effect filter added for capture device %d",
               "RegisterEffectFilter", capture_id_);
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, Id(),
             effect_filter != nullptr ? "%s: register effect filter for device %d"
                                      : "%s: deregister effect filter for device %d",
             "RegisterEffectFilter", capture_id_);
  effect_filter_ = effect_filter;
  return 0;
}

// Connects the observer to the module's rate and no-picture reports. Brightness alarms also need
// EnableBrightnessAlarm.
int32_t ViECapturer::RegisterObserver(ViECaptureObserver& observer) {
  {
    CriticalSectionScoped lock(observer_cs_.get());
    if (observer_ != nullptr) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s Observer already registered",
                 "RegisterObserver");
      return -1;
    }
  }
  // Called without the observer lock: the module holds its own callback lock while it reports, and
  // the report handlers then take the observer lock, so nesting them the other way round could
  // deadlock. If this fails, no observer is stored.
  if (capture_module_->RegisterCaptureCallback(*this) != 0) return -1;
  {
    CriticalSectionScoped lock(observer_cs_.get());
    observer_ = &observer;
  }
  // Switched on last, so that the first report finds the observer in place.
  capture_module_->EnableFrameRateCallback(true);
  capture_module_->EnableNoPictureAlarm(true);
  return 0;
}

int32_t ViECapturer::DeRegisterObserver() {
  {
    CriticalSectionScoped lock(observer_cs_.get());
    if (observer_ == nullptr) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s No observer registered",
                 "DeRegisterObserver");
      return -1;
    }
    // Cleared before the module is told. A report already inside the observer holds this lock and
    // is waited for, and later ones find null and go nowhere.
    observer_ = nullptr;
  }
  // Outside the observer lock: the module reports with its callback lock held, which these take.
  capture_module_->EnableFrameRateCallback(false);
  capture_module_->EnableNoPictureAlarm(false);
  capture_module_->DeRegisterCaptureCallback();
  return 0;
}

bool ViECapturer::IsObserverRegistered() {
  CriticalSectionScoped lock(observer_cs_.get());
  return observer_ != nullptr;
}

void ViECapturer::OnCaptureFrameRate(int32_t, uint32_t frame_rate) {
  Trace::Add(kLevelStream, kModuleVideo, Id(), "OnCaptureFrameRate %d", frame_rate);
  // Kept during the observer's call, so that DeRegisterObserver cannot return while the observer
  // is still in use.
  CriticalSectionScoped lock(observer_cs_.get());
  if (observer_ != nullptr) {
    observer_->CapturedFrameRate(capture_id_, static_cast<unsigned char>(frame_rate));
  }
}

void ViECapturer::OnNoPictureAlarm(int32_t id, VideoCaptureAlarm alarm) {
  Trace::Add(kLevelStream, kModuleVideo, Id(), "OnNoPictureAlarm %d", alarm);
  CriticalSectionScoped lock(observer_cs_.get());
  // The observer gets 0 for a raised alarm and 1 for any other state.
  if (observer_ != nullptr) observer_->NoPictureAlarm(id, alarm == Raised ? 0 : 1);
}

// Tries to let the camera encode for vie_encoder. This object registers as the encoder's external
// encoder, has the codec set, and only then takes the encoder off the raw frame list. Each failure
// returns -1 before that last step, so an encoder connected for raw frames stays connected.
int32_t ViECapturer::PreEncodeToViEEncoder(const VideoCodec& codec, ViEEncoder& vie_encoder,
                                           int32_t vie_encoder_id) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(capture_device_id: %d)",
             "PreEncodeToViEEncoder", capture_id_);
  // A new codec for the encoder the camera feeds starts from an ordinary connection, so that
  // the encoder's coding module and this capturer agree whatever the outcome.
  EndCameraFeed(&vie_encoder, /*keep_connected=*/true);
  {
    CriticalSectionScoped lock(feed_cs_.get());
    // The call above ended a feed to vie_encoder itself, so one that is left belongs to another
    // encoder. A camera feeds one encoder at a time.
    if (vie_encoder_ != nullptr) {
      Trace::Add(kLevelInfo, kModuleVideo, Id(),
                 "%s(capture_device_id: %d Capture device already encoding)",
                 "PreEncodeToViEEncoder", capture_id_);
      return -1;
    }
  }
  {
    CriticalSectionScoped lock(encoding_cs_.get());
    CaptureEncoder* capture_encoder = capture_module_->GetEncodeInterface(codec);
    // The camera has no encoder for this codec. Nothing has been stored yet, so earlier settings
    // stay.
    if (capture_encoder == nullptr) return -1;
    capture_encoder_ = capture_encoder;
    codec_ = codec;
    // Made once and kept for later codecs until the destructor. It decodes for local consumers,
    // and InitEncode copes with it being null.
    if (vcm_ == nullptr) vcm_ = VideoCodingModule::Create(capture_id_);
  }
  // The camera makes its own pictures: key-frame requests come to Encode at once.
  if (vie_encoder.RegisterExternalEncoder(this, codec.plType, /*internal_source=*/true) != 0) {
    return -1;
  }
  // Runs with encoding_cs_ released, because InitEncode and the other encoder methods that the
  // coding module calls take that lock.
  if (vie_encoder.SetEncoder(codec) != 0) {
    // Leads to Release, which finds vie_encoder_ still null and therefore adds no second raw
    // connection.
    vie_encoder.DeRegisterExternalEncoder(codec.plType);
    return -1;
  }
  // The encoder now takes the camera's pictures from its coding module, not raw frames.
  ViEFrameProviderBase::DeregisterFrameCallback(&vie_encoder);
  CriticalSectionScoped lock(feed_cs_.get());
  // Set last. From here on Start uses the codec's format, and the encoder counts as registered
  // although it is no longer in the provider's list.
  vie_encoder_ = &vie_encoder;
  vie_encoder_id_ = vie_encoder_id;
  return 0;
}

// Ends the feed if it goes to `fed`, or to any encoder when `fed` is null, and tells whether there
// was one to end. With keep_connected the encoder goes back to raw frames.
bool ViECapturer::EndCameraFeed(const ViEFrameCallback* fed, bool keep_connected) {
  ViEEncoder* vie_encoder = nullptr;
  int32_t vie_encoder_id = -1;
  {
    CriticalSectionScoped lock(feed_cs_.get());
    if (vie_encoder_ == nullptr || (fed != nullptr && fed != vie_encoder_)) return false;
    vie_encoder = vie_encoder_;
    vie_encoder_id = vie_encoder_id_;
    // Has to be cleared before the encoder is deregistered. Release runs inside that call and
    // would otherwise connect the encoder for raw frames itself, whatever keep_connected says.
    vie_encoder_ = nullptr;
  }
  uint8_t payload_type = 0;
  {
    CriticalSectionScoped lock(encoding_cs_.get());
    payload_type = codec_.plType;
  }
  // Its coding module releases this capturer as its encoder (Release).
  vie_encoder->DeRegisterExternalEncoder(payload_type);
  if (keep_connected) ViEFrameProviderBase::RegisterFrameCallback(vie_encoder_id, vie_encoder);
  return true;
}

// For an encoder fed by the camera, ending the feed is the whole of the deregistration, as it is
// not in the provider's list. Everyone else is looked up there. A null callback matches the fed
// encoder too.
int ViECapturer::DeregisterFrameCallback(const ViEFrameCallback* callback_object) {
  if (EndCameraFeed(callback_object, /*keep_connected=*/false)) return 0;
  return ViEFrameProviderBase::DeregisterFrameCallback(callback_object);
}

// Counts the fed encoder as registered, because to callers it is connected like any other
// consumer.
bool ViECapturer::IsFrameCallbackRegistered(const ViEFrameCallback* callback_object) {
  {
    CriticalSectionScoped lock(feed_cs_.get());
    if (vie_encoder_ != nullptr && callback_object == vie_encoder_) return true;
  }
  return ViEFrameProviderBase::IsFrameCallbackRegistered(callback_object);
}

// Called by the coding module once a codec is set. The decoder for local consumers is optional: if
// one of its steps fails, decoder_initialized_ is not set here, and the result still depends on
// the camera's encoder alone.
int32_t ViECapturer::InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores,
                                uint32_t max_payload_size) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(capture_device_id: %d)", "InitEncode",
             capture_id_);
  CriticalSectionScoped lock(encoding_cs_.get());
  if (capture_encoder_ == nullptr || codec_settings == nullptr) return -1;
  if (vcm_ != nullptr && vcm_->InitializeReceiver() == 0 &&
      vcm_->RegisterReceiveCallback(this) == 0 &&
      vcm_->RegisterReceiveCodec(codec_settings, number_of_cores, false) == 0) {
    decoder_initialized_ = true;
    Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(capture_device_id: %d) VCM Decoder initialized",
               "InitEncode", capture_id_);
  }
  return capture_encoder_->ConfigureEncoder(*codec_settings, max_payload_size);
}

// The raw image is ignored, since the camera encodes what it captures itself. What counts is the
// frame type: a key frame request is passed on, a skip becomes kFrameEmpty, and other types are
// refused.
int32_t ViECapturer::Encode(const RawImage&, const CodecSpecificInfo*,
                            EncodedFrameType frame_type) {
  CriticalSectionScoped lock(encoding_cs_.get());
  if (capture_encoder_ == nullptr) return VCM_UNINITIALIZED;
  switch (frame_type) {
    case kKeyFrame:
      return capture_encoder_->EncodeFrameType(kVideoFrameKey);
    case kSkipFrame:
      return capture_encoder_->EncodeFrameType(kFrameEmpty);
    default:
      return VCM_PARAMETER_ERROR;
  }
}

// Stores where DeliverCodedFrame sends encoded pictures. The two locks are taken in turn and not
// nested, and the call is refused until a camera encoder has been obtained.
int32_t ViECapturer::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(capture_device_id: %d)",
             "RegisterEncodeCompleteCallback", capture_id_);
  {
    CriticalSectionScoped lock(encoding_cs_.get());
    if (capture_encoder_ == nullptr) return VCM_UNINITIALIZED;
  }
  CriticalSectionScoped lock(encode_callback_cs_.get());
  vcm_encode_callback_ = callback;
  return 0;
}

// Ends the encoder role and undoes InitEncode and RegisterEncodeCompleteCallback. It is reached
// through DeRegisterExternalEncoder or when the coding module drops its encoder by itself.
int32_t ViECapturer::Release() {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(capture_device_id: %d)", "Release", capture_id_);
  {
    CriticalSectionScoped lock(encode_callback_cs_.get());
    // No encoded picture reaches the coding module after this, as DeliverCodedFrame checks the
    // pointer under the same lock.
    vcm_encode_callback_ = nullptr;
  }
  {
    CriticalSectionScoped lock(encoding_cs_.get());
    decoder_initialized_ = false;
    // The unknown type passed to ConfigureEncoder below is what asks for raw pictures. The payload
    // type is left alone, and capture_encoder_ is kept as well.
    codec_.codecType = kVideoCodecUnknown;
    // Back to raw pictures.
    if (capture_encoder_ != nullptr) capture_encoder_->ConfigureEncoder(codec_, 0);
  }
  // An encoder whose coding module lets this capturer go on its own takes raw frames again.
  ViEEncoder* vie_encoder = nullptr;
  int32_t vie_encoder_id = -1;
  {
    CriticalSectionScoped lock(feed_cs_.get());
    vie_encoder = vie_encoder_;
    vie_encoder_id = vie_encoder_id_;
    vie_encoder_ = nullptr;
  }
  // Null when EndCameraFeed or a failed PreEncodeToViEEncoder led here, and then the raw
  // connection is their business. The encoder is registered with feed_cs_ released, since
  // FrameCallbackChanged takes that lock.
  if (vie_encoder != nullptr) {
    ViEFrameProviderBase::RegisterFrameCallback(vie_encoder_id, vie_encoder);
  }
  return 0;
}

// Passes the network's state to the camera's encoder, which does the encoding in place of the
// coding module. Like SetRates, it answers VCM_UNINITIALIZED until PreEncodeToViEEncoder has
// obtained that encoder.
int32_t ViECapturer::SetChannelParameters(uint32_t packet_loss, int32_t rtt) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(capture_device_id: %d)", "SetChannelParameters",
             capture_id_);
  CriticalSectionScoped lock(encoding_cs_.get());
  if (capture_encoder_ == nullptr) return VCM_UNINITIALIZED;
  return capture_encoder_->SetChannelParameters(packet_loss, rtt);
}

int32_t ViECapturer::SetRates(uint32_t new_bit_rate, uint32_t frame_rate) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(capture_device_id: %d)", "SetRates", capture_id_);
  CriticalSectionScoped lock(encoding_cs_.get());
  if (capture_encoder_ == nullptr) return VCM_UNINITIALIZED;
  return capture_encoder_->SetRates(new_bit_rate, frame_rate);
}

// Called within DecodeFromStorage, on the capture thread with the delivery lock held.
int32_t ViECapturer::FrameToRender(VideoFrame& video_frame) {
  // Copied and not delivered on the spot: DeliverCodedFrame hands it on after the decoder has
  // returned. A nonzero length of decoded_frame_ is its sign that a picture came out.
  return decoded_frame_.CopyFrame(video_frame);
}

}  // namespace tessaromedia
