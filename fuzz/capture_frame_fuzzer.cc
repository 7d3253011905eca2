// Pictures pushed into a capture module from outside: random raw types and codec types, sizes
// (negative and huge ones included), lengths that may not match, and turns, through
// IncomingFrame; then the frame handed on must be readable whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzReader.h"
#include "module/interface/VideoFrame.h"
#include "module/video_capture/main/source/VideoCaptureFactory.h"

namespace {

class ReadingCallback : public tessaromedia::VideoCaptureDataCallback {
 public:
  void OnIncomingCapturedFrame(int32_t, tessaromedia::VideoFrame& frame,
                               tessaromedia::VideoCodecType) override {
    if (frame.Length() > 0) sum_ = sum_ + frame.Buffer()[frame.Length() - 1];
  }
  void OnCaptureDelayChanged(int32_t, int32_t) override {}

 private:
  volatile uint32_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaromedia;
  FuzzReader reader(data, size);
  VideoCaptureExternal* external = nullptr;
  VideoCaptureModule* module = VideoCaptureFactory::Create(1, external);
  module->AddRef();
  ReadingCallback callback;
  module->RegisterCaptureDataCallback(callback);
  static const VideoCaptureRotation kTurns[] = {kCameraRotate0, kCameraRotate90, kCameraRotate180,
                                                kCameraRotate270};
  module->SetCaptureRotation(kTurns[reader.Byte() % 4]);
  VideoCaptureCapability info;
  info.rawType = static_cast<RawVideoType>(reader.Byte() % 16);
  info.codecType = reader.Byte() % 8 == 0 ? kVideoCodecVP8 : kVideoCodecUnknown;
  info.width = static_cast<int16_t>(reader.Word());
  info.height = static_cast<int16_t>(reader.Word());
  const int32_t declaredLength = static_cast<int32_t>(reader.Long());
  std::vector<uint8_t> picture = reader.Bytes(size);
  // Half the time the length matches the bytes, else it is what the input says.
  const int32_t length =
      declaredLength % 2 == 0 ? static_cast<int32_t>(picture.size()) : declaredLength;
  if (length <= static_cast<int32_t>(picture.size()) || length < 0) {
    module->IncomingFrame(picture.empty() ? nullptr : picture.data(), length, info,
                          static_cast<int64_t>(reader.Byte()));
  }
  module->Release();
  return 0;
}
