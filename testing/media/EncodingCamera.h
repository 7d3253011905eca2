#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "module/interface/EncodedImageCallback.h"
#include "module/interface/VideoCaptureCapability.h"
#include "module/interface/VideoCodec.h"
#include "module/video_capture/main/source/CaptureEncoder.h"
#include "module/video_capture/main/source/VideoCaptureImpl.h"

namespace tessaromedia {
class VP8Encoder;
}

namespace testbed {

// The capture module of a camera that encodes by itself: it films the I420 pictures a test hands
// it and offers its own VP8 encoder (the project's, over libvpx) through GetEncodeInterface.
// While that encoder is configured with VP8 every filmed picture leaves the module as one VP8
// picture (codec type VP8); otherwise, and before the first configuration, as the raw picture.
// Everything else is the ordinary capture module (frame rate, no-picture alarm, still image).
//
// Made through Create with a reference count of 0, as the capture factory's modules; the last
// Release deletes it. Any thread; Film and the encoder's operations are serialised.
class EncodingCamera : public tessaromedia::videocapturemodule::VideoCaptureImpl {
 public:
  // What the camera's encoder has been told, for tests.
  struct EncoderRecord {
    tessaromedia::VideoCodec codec{};  // the last configuration; codec type 5 while raw
    uint32_t configurations = 0;
    uint32_t bitRateKbit = 0;  // the last SetRates
    uint32_t keyPicturesAsked = 0;
    uint32_t encodedPictures = 0;
    uint32_t keyPictures = 0;  // encoded key pictures
  };

  static EncodingCamera* Create(int32_t id);

  // Films `picture` (width × height I420; `captureTimeMs` on the real-time clock, 0 for now) and
  // hands it on: the module's IncomingFrame result, also 0 when the encoder's rate control
  // dropped the picture; -1 when the encoder fails.
  int32_t Film(const uint8_t* picture, uint16_t width, uint16_t height, int64_t captureTimeMs = 0);

  EncoderRecord Record() const;

  // VideoCaptureModule: StartCapture keeps the format and answers 0; the camera films whatever
  // it is handed.
  int32_t StartCapture(const tessaromedia::VideoCaptureCapability& capability) override;
  int32_t StopCapture() override;
  bool CaptureStarted() override;
  int32_t CaptureSettings(tessaromedia::VideoCaptureCapability& settings) override;
  int32_t SetLocalVideoWindow(void* window) override;
  // The camera's encoder for a VP8 codec; null for any other.
  tessaromedia::CaptureEncoder* GetEncodeInterface(const tessaromedia::VideoCodec& codec) override;

 protected:
  explicit EncodingCamera(int32_t id);
  ~EncodingCamera() override;

 private:
  class Encoder : public tessaromedia::CaptureEncoder, public tessaromedia::EncodedImageCallback {
   public:
    Encoder();
    ~Encoder() override;

    int32_t ConfigureEncoder(const tessaromedia::VideoCodec& codec,
                             uint32_t maxPayloadSize) override;
    int32_t SetRates(uint32_t newBitRate, uint32_t frameRate) override;
    int32_t SetChannelParameters(uint32_t packetLoss, int rtt) override;
    int32_t EncodeFrameType(tessaromedia::PayloadFrameType type) override;

    // The encoded picture of `picture` into `encoded`; false when the camera gives raw
    // pictures. `encoded` stays empty when the picture was dropped; -1 in `result` on failure.
    bool Encode(const uint8_t* picture, uint16_t width, uint16_t height, uint32_t timeStamp,
                std::vector<uint8_t>& encoded, int32_t& result);
    EncoderRecord Record() const;

    int32_t Encoded(tessaromedia::EncodedImage& encodedImage,
                    const tessaromedia::CodecSpecificInfo* codecSpecificInfo,
                    const tessaromedia::RTPFragmentationHeader* fragmentation) override;

   private:
    mutable std::mutex lock_;
    std::unique_ptr<tessaromedia::VP8Encoder> vp8_;  // null while raw; guarded by lock_
    bool keyPictureAsked_ = false;                   // Guarded by lock_.
    std::vector<uint8_t>* output_ = nullptr;         // Set during an Encode; guarded by lock_.
    EncoderRecord record_;                           // Guarded by lock_.
  };

  Encoder encoder_;
  mutable std::mutex captureLock_;
  bool capturing_ = false;                                // Guarded by captureLock_.
  tessaromedia::VideoCaptureCapability captureSettings_;  // Guarded by captureLock_.
};

}  // namespace testbed
