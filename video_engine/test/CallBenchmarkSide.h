#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "module/interface/CaptureCapability.h"
#include "module/interface/ViEExternalCapture.h"
#include "module/interface/VideoCodec.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViERTP_RTCP.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/test/CallBenchmarkSupport.h"
#include "video_engine/test/ViETestSupport.h"

// One side of a benchmark call between two bare video engines over UDP on 127.0.0.1, set up as
// the call layer sets up its channel (codec, network, RTP/RTCP, capture, render), with an
// external renderer of format 0 as its sink.
namespace vietest {

using CallBenchmarkClock = std::chrono::steady_clock;

// What a benchmark call sends: VP8 of this size, at this rate, within these bit rates.
struct CallBenchmarkFormat {
  uint32_t width = 640;
  uint32_t height = 480;
  uint32_t fps = 30;
  uint32_t startKbit = 1000;
  uint32_t minKbit = 100;
  uint32_t maxKbit = 2500;
};

// When each of the pictures pushed in went in (steady clock ticks), by number.
using CallBenchmarkPushed = std::array<std::atomic<int64_t>, kCallBenchmarkPictures>;

// Counts the far pictures and notes when the first came; with `pushed` it keeps each picture's
// time from capture.
class CallBenchmarkSink : public tessaromedia::ExternalRenderer {
 public:
  CallBenchmarkSink(const CallBenchmarkFormat& format, const CallBenchmarkPushed* pushed)
      : format_(format), pushed_(pushed) {}
  int FrameSizeChange(unsigned int, unsigned int, unsigned int) override { return 0; }
  int DeliverFrame(unsigned char* buffer, int, uint32_t, int64_t) override {
    const int64_t now = CallBenchmarkClock::now().time_since_epoch().count();
    int64_t none = 0;
    first_at.compare_exchange_strong(none, now);
    ++frames;
    if (pushed_ == nullptr) return 0;
    const int number =
        testbed::SyntheticPictureSource::FrameNumberOf(buffer, format_.width, format_.height);
    if (number < 0) return 0;
    const int64_t at = (*pushed_)[static_cast<size_t>(number) % kCallBenchmarkPictures].load();
    std::lock_guard<std::mutex> hold(lock_);
    delays_ms_.push_back(
        std::chrono::duration<double, std::milli>(CallBenchmarkClock::duration(now - at)).count());
    return 0;
  }
  std::vector<double> Delays() {
    std::lock_guard<std::mutex> hold(lock_);
    return delays_ms_;
  }
  std::atomic<int> frames{0};
  std::atomic<int64_t> first_at{0};  // steady clock ticks; 0 before the first picture

 private:
  const CallBenchmarkFormat format_;
  const CallBenchmarkPushed* const pushed_;
  std::mutex lock_;
  std::vector<double> delays_ms_;  // Guarded by lock_.
};

// One side: the call layer's sequence with the virtual camera at `camera` in the device list,
// or (camera -1) with a capture device fed from outside.
class CallBenchmarkSide {
 public:
  CallBenchmarkSide(const CallBenchmarkFormat& format, const CallBenchmarkPushed* pushed,
                    int camera = -1)
      : sink(format, pushed), format_(format), camera_(camera) {}

  bool Call(uint16_t local_port, uint16_t peer_port, bool send) {
    tessaromedia::VideoCodec codec{};
    {
      Held<tessaromedia::ViECodec> codecs(engine.vie());
      for (int i = 0; i < codecs->NumberOfCodecs(); ++i) {
        tessaromedia::VideoCodec listed{};
        codecs->GetCodec(static_cast<unsigned char>(i), listed);
        if (listed.codecType == tessaromedia::kVideoCodecVP8) codec = listed;
      }
    }
    codec.width = static_cast<uint16_t>(format_.width);
    codec.height = static_cast<uint16_t>(format_.height);
    codec.maxFramerate = static_cast<unsigned char>(format_.fps);
    codec.startBitrate = format_.startKbit;
    codec.minBitrate = format_.minKbit;
    codec.maxBitrate = format_.maxKbit;
    if (engine.base().CreateChannel(channel) != 0) return false;
    Held<tessaromedia::ViENetwork> network(engine.vie());
    Held<tessaromedia::ViECodec> codecs(engine.vie());
    Held<tessaromedia::ViERTP_RTCP> rtp(engine.vie());
    Held<tessaromedia::ViECapture> capture(engine.vie());
    Held<tessaromedia::ViERender> render(engine.vie());
    tessaromedia::VideoCodec send_codec = codec;
    if (network->SetLocalReceiver(channel, local_port, local_port + 1) != 0 ||
        codecs->SetSendCodec(channel, send_codec) != 0 ||
        codecs->SetReceiveCodec(channel, codec) != 0 ||
        network->SetSendDestination(channel, "127.0.0.1", peer_port, peer_port + 1) != 0 ||
        engine.base().StartReceive(channel) != 0) {
      return false;
    }
    send_started_at = CallBenchmarkClock::now();
    return (!send || engine.base().StartSend(channel) == 0) &&
           rtp->SetNACKStatus(channel, true) == 0 &&
           rtp->SetRTCPStatus(channel, tessaromedia::kViERtcpNonCompound) == 0 &&
           Capture(*capture) &&
           render->AddRenderer(channel, tessaromedia::kVideoI420, &sink) == 0 &&
           render->StartRender(channel) == 0;
  }
  // Frames this side's encoder made.
  unsigned int FramesEncoded() {
    Held<tessaromedia::ViECodec> codecs(engine.vie());
    unsigned int key = 0, delta = 0;
    codecs->GetSendCodecStastistics(channel, key, delta);
    return key + delta;
  }
  // Media bytes this side's channel sent (RTP payloads and headers).
  unsigned int BytesSent() {
    Held<tessaromedia::ViERTP_RTCP> rtp(engine.vie());
    unsigned int bytes = 0, packets = 0, received_bytes = 0, received_packets = 0;
    rtp->GetRTPStatistics(channel, bytes, packets, received_bytes, received_packets);
    return bytes;
  }
  void HangUp() {
    Held<tessaromedia::ViERender> render(engine.vie());
    render->StopRender(channel);
    render->RemoveRenderer(channel);
    Held<tessaromedia::ViECapture> capture(engine.vie());
    if (camera_ >= 0) capture->StopCapture(capture_id);
    capture->ReleaseCaptureDevice(capture_id);
    engine.base().StopSend(channel);
    engine.base().StopReceive(channel);
    engine.base().DeleteChannel(channel);
  }

  Engine engine;
  CallBenchmarkSink sink;
  int channel = -1;
  int capture_id = -1;
  tessaromedia::ViEExternalCapture* input = nullptr;
  CallBenchmarkClock::time_point send_started_at{};  // just before StartSend

 private:
  bool Capture(tessaromedia::ViECapture& capture) {
    if (camera_ < 0) {
      return capture.AllocateExternalCaptureDevice(capture_id, input) == 0 &&
             capture.ConnectCaptureDevice(capture_id, channel) == 0;
    }
    char name[256];
    char unique_id[1024];
    tessaromedia::CaptureCapability capability;
    capability.width = format_.width;
    capability.height = format_.height;
    capability.maxFPS = format_.fps;
    return capture.GetCaptureDevice(static_cast<unsigned int>(camera_), name, sizeof(name),
                                    unique_id, sizeof(unique_id)) == 0 &&
           capture.AllocateCaptureDevice(unique_id, sizeof(unique_id), capture_id) == 0 &&
           capture.ConnectCaptureDevice(capture_id, channel) == 0 &&
           capture.StartCapture(capture_id, capability) == 0;
  }

  const CallBenchmarkFormat format_;
  const int camera_;
};

}  // namespace vietest
