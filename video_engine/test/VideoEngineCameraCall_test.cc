// A video call between two engines in one process, driven as the call layer's media layer drives
// them: one GetInterface, call and Release at a time. Each side films with its own virtual camera
// (A the back one, B the front one, each with its own colour bars and the frame number written
// into the picture) at 640x480; RTP and RTCP go through impairing relays on 127.0.0.1. A shows
// the far picture in a window, as the call layer does, and a consumer on its channel names every
// picture; B hands its pictures to an external renderer of format 0. Each picture is scored
// against the far camera's own picture of that number.

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/CaptureCapability.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/VideoPattern.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/UdpImpairer.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEFile.h"
#include "video_engine/source/ViEFrameCallback.h"
#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViERTP_RTCP.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/test/FfmpegReplay.h"
#include "video_engine/test/CameraCallPhone.h"
#include "video_engine/test/ViETestSupport.h"
#include "video_engine/test/VideoEngineLink.h"

namespace vietest {
namespace {

using tessaromedia::VideoCodec;

constexpr uint32_t kCameraCallWidth = 640;
constexpr uint32_t kCameraCallHeight = 480;
constexpr uint32_t kCameraCallBytes = kCameraCallWidth * kCameraCallHeight * 3 / 2;
constexpr char kCameraCallLoopback[] = "127.0.0.1";

// The threads of this process but those the platform keeps once started: the software GL
// driver's ("llvmpipe-N", "disk$N"), the GL layer's set-up thread and the driver's threads it
// starts (named after it, "GLSetUp"), and the dispatch queues' workers (unnamed, so named after
// the program).
int CameraCallEngineThreadCount() {
  int count = 0;
  std::string program;
  std::getline(std::ifstream("/proc/self/comm"), program);
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::string name;
    std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), name);
    const bool platform = name.rfind("llvmpipe-", 0) == 0 ||
                          name.find("disk$") != std::string::npos || name == "GLSetUp" ||
                          (name == program && std::atoi(entry->d_name) != getpid());
    count += platform ? 0 : 1;
  }
  closedir(tasks);
  return count;
}

// The names of this process's threads, for a failure's message.
std::string CameraCallThreadNames() {
  std::string names;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::string name;
    std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), name);
    names += " " + name;
  }
  closedir(tasks);
  return names;
}

// The frame number a virtual camera wrote into an I420 picture of the call's size.
int CameraCallNumberOf(const uint8_t* i420) {
  return platform::media::ReadFrameNumber(i420, static_cast<int>(kCameraCallWidth));
}

// Names the pictures of the far camera as they arrive and scores each against that camera's own
// picture of its number. A camera switch starts a new segment scored against the new colours.
class CameraCallScore {
 public:
  struct Seen {
    int segment;
    int number;
    double psnr;
    std::chrono::steady_clock::time_point at;
  };

  explicit CameraCallScore(std::vector<uint32_t> colours) : colours_(std::move(colours)) {}

  void Expect(std::vector<uint32_t> colours) {
    std::lock_guard<std::mutex> hold(lock_);
    colours_ = std::move(colours);
    ++segment_;
  }
  void Add(const uint8_t* i420) {
    const int number = CameraCallNumberOf(i420);
    std::vector<uint32_t> colours;
    int segment;
    {
      std::lock_guard<std::mutex> hold(lock_);
      colours = colours_;
      segment = segment_;
    }
    const std::vector<uint8_t> source = platform::media::VideoPatternFrame(
        kCameraCallWidth, kCameraCallHeight, colours, static_cast<uint32_t>(number));
    const double psnr =
        testbed::I420PsnrOf(source.data(), i420, kCameraCallWidth, kCameraCallHeight);
    std::lock_guard<std::mutex> hold(lock_);
    seen_.push_back({segment, number, psnr, std::chrono::steady_clock::now()});
  }
  std::vector<Seen> Frames() const {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<uint32_t> colours_;  // Guarded by lock_.
  int segment_ = 0;                // Guarded by lock_.
  std::vector<Seen> seen_;         // Guarded by lock_.
};

// B's sink: an external renderer of format 0.
class CameraCallSink : public tessaromedia::ExternalRenderer {
 public:
  explicit CameraCallSink(CameraCallScore& score) : score_(score) {}
  int FrameSizeChange(unsigned int width, unsigned int height, unsigned int) override {
    ++size_changes;
    last_width = width;
    last_height = height;
    return 0;
  }
  int DeliverFrame(unsigned char* buffer, int size, uint32_t, int64_t) override {
    if (static_cast<uint32_t>(size) == kCameraCallBytes) score_.Add(buffer);
    return 0;
  }
  std::atomic<int> size_changes{0};
  std::atomic<unsigned int> last_width{0};
  std::atomic<unsigned int> last_height{0};

 private:
  CameraCallScore& score_;
};

// A frame consumer: on A's channel it scores the far pictures; on a capture device it keeps the
// numbers of the pictures captured.
class CameraCallConsumer : public tessaromedia::ViEFrameCallback {
 public:
  explicit CameraCallConsumer(CameraCallScore* score) : score_(score) {}
  void DeliverFrame(int, tessaromedia::VideoFrame& video_frame, int, const uint32_t*) override {
    if (video_frame.Length() != kCameraCallBytes || video_frame.Width() != kCameraCallWidth) {
      return;
    }
    if (score_ != nullptr) {
      score_->Add(video_frame.Buffer());
      return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    captured_[segment_].insert(CameraCallNumberOf(video_frame.Buffer()));
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int) override {}

  void NextSegment() {
    std::lock_guard<std::mutex> hold(lock_);
    ++segment_;
  }
  std::set<int> Captured(int segment) {
    std::lock_guard<std::mutex> hold(lock_);
    return captured_[segment];
  }

 private:
  CameraCallScore* const score_;
  std::mutex lock_;
  int segment_ = 0;                        // Guarded by lock_.
  std::map<int, std::set<int>> captured_;  // Guarded by lock_.
};

std::atomic<int> g_camera_call_size_calls{0};
std::atomic<uint32_t> g_camera_call_size{0};
int32_t CameraCallFrameSize(uint32_t width, uint32_t height, uint32_t) {
  ++g_camera_call_size_calls;
  g_camera_call_size = width << 16 | height;
  return 0;
}

enum class CameraCallProtection { kNack, kFec, kHybrid };

struct CameraCallCase {
  const char* name;
  tessaromedia::VideoCodecType codec;
  uint32_t fps;
  int seconds;
  double loss = 0;
  CameraCallProtection protection = CameraCallProtection::kNack;
  bool switchCamera = false;
  // The share of the pictures captured after the first second that the far side must show.
  double minShare = 0.99;
};

// One side of the call.
class CameraCallSide {
 public:
  CameraCallSide(platform::AVCaptureDevicePosition position, std::vector<uint32_t> far_colours)
      : position(position),
        score(far_colours),
        rendered(std::move(far_colours)),
        sink(rendered),
        channel_consumer(&score) {}

  // The start-up reads: the codec list (the wanted codec, "red" and "ulpfec") and the cameras.
  bool StartUp(tessaromedia::VideoCodecType type) {
    Held<tessaromedia::ViECodec> codec(engine.vie());
    const int count = codec->NumberOfCodecs();
    for (int i = 0; i < count; ++i) {
      VideoCodec listed{};
      if (codec->GetCodec(static_cast<unsigned char>(i), listed) != 0) return false;
      if (listed.codecType == type) send_codec = listed;
      if (listed.codecType == tessaromedia::kVideoCodecRED) red = listed;
      if (listed.codecType == tessaromedia::kVideoCodecULPFEC) ulpfec = listed;
    }
    Held<tessaromedia::ViECapture> capture(engine.vie());
    const int cameras = capture->NumberOfCaptureDevices();
    char name[256];
    for (int i = 0; i < cameras && i < 2; ++i) {
      if (capture->GetCaptureDevice(static_cast<unsigned int>(i), name, sizeof(name), unique_ids[i],
                                    sizeof(unique_ids[i])) != 0) {
        return false;
      }
    }
    return cameras == 2 && send_codec.codecType == type && red.plType == 96 && ulpfec.plType == 97;
  }

  // The call up to capture: channel, ports, codecs, destination, receive, send, NACK, RTCP.
  bool Call(const CameraCallCase& c, uint16_t local_port, uint16_t rtp_destination,
            uint16_t rtcp_destination) {
    send_codec.width = kCameraCallWidth;
    send_codec.height = kCameraCallHeight;
    send_codec.maxFramerate = static_cast<unsigned char>(c.fps);
    send_codec.startBitrate = 1000;
    send_codec.minBitrate = 100;
    send_codec.maxBitrate = 2500;
    if (engine.base().CreateChannel(channel) != 0) return false;
    {
      Held<tessaromedia::ViENetwork> network(engine.vie());
      if (network->SetLocalReceiver(channel, local_port, local_port + 1) != 0) return false;
    }
    {
      Held<tessaromedia::ViENetwork> network(engine.vie());
      network->setNetworkType(channel, true);
    }
    {
      Held<tessaromedia::ViECodec> codecs(engine.vie());
      VideoCodec send = send_codec;
      if (codecs->SetSendCodec(channel, send) != 0) return false;
    }
    {
      Held<tessaromedia::ViECodec> codecs(engine.vie());
      if (codecs->SetReceiveCodec(channel, send_codec) != 0) return false;
      if (c.protection != CameraCallProtection::kNack &&
          (codecs->SetReceiveCodec(channel, red) != 0 ||
           codecs->SetReceiveCodec(channel, ulpfec) != 0)) {
        return false;
      }
    }
    {
      Held<tessaromedia::ViENetwork> network(engine.vie());
      if (network->SetSendDestination(channel, kCameraCallLoopback, rtp_destination,
                                      rtcp_destination) != 0) {
        return false;
      }
    }
    if (engine.base().StartReceive(channel) != 0) return false;
    if (engine.base().StartSend(channel) != 0) return false;
    {
      Held<tessaromedia::ViERTP_RTCP> rtp(engine.vie());
      if (rtp->SetNACKStatus(channel, true) != 0) return false;
    }
    {
      Held<tessaromedia::ViERTP_RTCP> rtp(engine.vie());
      if (rtp->SetRTCPStatus(channel, tessaromedia::kViERtcpNonCompound) != 0) return false;
    }
    if (c.protection != CameraCallProtection::kNack) {
      Held<tessaromedia::ViERTP_RTCP> rtp(engine.vie());
      const int switched =
          c.protection == CameraCallProtection::kFec
              ? rtp->SetFECStatus(channel, true, red.plType, ulpfec.plType)
              : rtp->SetHybridNACKFECStatus(channel, true, red.plType, ulpfec.plType);
      if (switched != 0) return false;
    }
    return StartCamera(position, c.fps);
  }

  // Allocate, connect, orientation, rotation, preview window, capture start; the camera's
  // numbers are counted from here.
  bool StartCamera(platform::AVCaptureDevicePosition camera, uint32_t fps) {
    const char* unique_id = unique_ids[camera == platform::AVCaptureDevicePositionBack ? 0 : 1];
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      if (capture->AllocateCaptureDevice(unique_id, sizeof(unique_ids[0]), capture_id) != 0) {
        return false;
      }
    }
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      if (capture->ConnectCaptureDevice(capture_id, channel) != 0) return false;
    }
    int orientation = 0;
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      if (capture->GetOrientation(unique_id, orientation) != 0) orientation = 0;
    }
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      if (capture->SetRotateCapturedFrames(capture_id, orientation) != 0) return false;
    }
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      if (capture->SetLocalVideoWindow(capture_id, preview.get()) != 0) return false;
    }
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      if (capture->RegisterFrameCallback(capture_id, &captured) != 0) return false;
    }
    Held<tessaromedia::ViECapture> capture(engine.vie());
    tessaromedia::CaptureCapability capability;
    capability.width = kCameraCallWidth;
    capability.height = kCameraCallHeight;
    capability.maxFPS = fps;
    return capture->StartCapture(capture_id, capability) == 0;
  }

  // Stop, release: the end of a camera, at a switch or the call's end.
  void StopCamera() {
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      capture->DeregisterFrameCallback(capture_id, &captured);
    }
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      capture->StopCapture(capture_id);
    }
    Held<tessaromedia::ViECapture> capture(engine.vie());
    capture->ReleaseCaptureDevice(capture_id);
    capture_id = -1;
  }

  // The consumer of the channel's decoded pictures, the renderer with z-order 2 over the whole
  // view and the render start (A: a window, B: the external renderer).
  bool Render(UIView* window) {
    if (!engine.WithChannel(channel,
                            [&](tessaromedia::ViEChannel& vie_channel, tessaromedia::ViEEncoder&) {
                              vie_channel.RegisterFrameCallback(0, &channel_consumer);
                            })) {
      return false;
    }
    Held<tessaromedia::ViERender> render(engine.vie());
    if (window != nullptr) {
      if (render->AddRenderer(channel, window, 2, 0, 0, 1, 1, CameraCallFrameSize) != 0) {
        return false;
      }
    } else if (render->AddRenderer(channel, tessaromedia::kVideoI420, &sink) != 0) {
      return false;
    }
    return render->StartRender(channel) == 0;
  }

  // The pictures this side's encoder sent.
  size_t FramesSent() {
    unsigned int key_frames = 0, delta_frames = 0;
    Held<tessaromedia::ViECodec> codecs(engine.vie());
    codecs->GetSendCodecStastistics(channel, key_frames, delta_frames);
    return key_frames + delta_frames;
  }

  // The call's end, each result ignored as the call layer ignores it.
  void HangUp() {
    engine.WithChannel(channel,
                       [&](tessaromedia::ViEChannel& vie_channel, tessaromedia::ViEEncoder&) {
                         vie_channel.DeregisterFrameCallback(&channel_consumer);
                       });
    {
      Held<tessaromedia::ViERender> render(engine.vie());
      render->StopRender(channel);
      render->RemoveRenderer(channel);
    }
    if (capture_id >= 0) StopCamera();
    engine.base().StopSend(channel);
    engine.base().StopReceive(channel);
    engine.base().DeleteChannel(channel);
  }

  const platform::AVCaptureDevicePosition position;
  CameraCallScore score;     // the far pictures the channel decoded
  CameraCallScore rendered;  // those B's external renderer showed
  CameraCallSink sink;
  CameraCallConsumer channel_consumer;
  CameraCallConsumer captured{nullptr};
  std::shared_ptr<UIView> preview = std::make_shared<UIView>(CGRectMake(0, 0, 90, 120));
  VideoCodec send_codec{};
  VideoCodec red{};
  VideoCodec ulpfec{};
  char unique_ids[2][1024] = {};
  int channel = -1;
  int capture_id = -1;
  // Declared last: gone first, so that no channel or device outlives the consumers above.
  Engine engine;
};

// The side's file part, which no GetInterface hands out.
tessaromedia::ViEFile& CameraCallFile(CameraCallSide& side) {
  return *static_cast<tessaromedia::VideoEngineImpl*>(side.engine.vie());
}

// What share of the pictures captured at one side after its first second the far side named,
// and their mean PSNR. A missing picture is excused while the side's encoder left as many
// unsent (on a busy machine a picture the encoder could not take in time is replaced by the next
// one): which numbers it left is not known, only how many.
struct CameraCallFigures {
  size_t captured = 0;
  size_t unsent = 0;
  size_t named = 0;
  double mean_psnr = 0;
  std::string missing;  // the numbers captured and not named, as ranges
  double Share() const {
    const size_t expected = std::max(named, captured - std::min(unsent, captured));
    return expected == 0 ? 0 : static_cast<double>(named) / static_cast<double>(expected);
  }
};

CameraCallFigures CameraCallCount(const std::set<int>& captured,
                                  const std::vector<CameraCallScore::Seen>& seen, int segment,
                                  uint32_t fps, size_t unsent = 0) {
  CameraCallFigures figures;
  figures.unsent = unsent;
  if (captured.empty()) return figures;
  const int from = *captured.begin() + static_cast<int>(fps);
  // The last pictures may still be on their way when the sending stopped.
  const int to = *captured.rbegin() - static_cast<int>(fps) / 5;
  std::set<int> rendered;
  double psnr_sum = 0;
  size_t scored = 0;
  for (const CameraCallScore::Seen& s : seen) {
    if (s.segment != segment) continue;
    rendered.insert(s.number);
    psnr_sum += s.psnr;
    ++scored;
  }
  int run_start = -1, run_end = -1;
  auto close_run = [&] {
    if (run_start < 0) return;
    figures.missing += " " + std::to_string(run_start);
    if (run_end > run_start) figures.missing += "-" + std::to_string(run_end);
    run_start = -1;
  };
  for (int number : captured) {
    if (number < from || number > to) continue;
    ++figures.captured;
    if (rendered.count(number) != 0) {
      ++figures.named;
      continue;
    }
    if (run_start >= 0 && number != run_end + 1) close_run();
    if (run_start < 0) run_start = number;
    run_end = number;
  }
  close_run();
  figures.mean_psnr = scored == 0 ? 0 : psnr_sum / static_cast<double>(scored);
  return figures;
}

// The mean Y, U and V of a window picture, turned back from RGB as the display turned them.
std::vector<double> CameraCallMeanYuv(const UIImage& image) {
  double y = 0, u = 0, v = 0;
  int count = 0;
  for (int64_t row = 0; row < image.pixelHeight(); row += 2) {
    for (int64_t x = 0; x < image.pixelWidth(); x += 2) {
      const uint32_t pixel = image.pixelAt(x, row);
      const double r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      y += 16 + 0.257 * r + 0.504 * g + 0.098 * b;
      u += 128 - 0.148 * r - 0.291 * g + 0.439 * b;
      v += 128 + 0.439 * r - 0.368 * g - 0.071 * b;
      ++count;
    }
  }
  return {y / count, u / count, v / count};
}

std::vector<double> CameraCallMeanYuv(const std::vector<uint8_t>& i420) {
  const size_t luma = kCameraCallWidth * kCameraCallHeight;
  auto mean = [&](size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += i420[i];
    return sum / static_cast<double>(to - from);
  };
  return {mean(0, luma), mean(luma, luma + luma / 4), mean(luma + luma / 4, i420.size())};
}

// Whether a relayed datagram is a full intra request: a receiver's key-frame request on its RTP
// path (its method unless set otherwise), an 8-byte RTCP packet of type 192 on the RTP port. A
// receiver that waits for a key frame (after a flush, say) sends one at each NACK-list poll.
bool CameraCallIntraRequest(const testbed::UdpImpairer::Record& record) {
  constexpr uint8_t kFullIntraRequest = 192;
  return record.head.size() >= 2 && record.head[1] == kFullIntraRequest;
}

// The UDP payloads of a relay's pcap (raw IPv4 packets) that went to `port`, in order.
std::vector<std::vector<uint8_t>> CameraCallPayloadsTo(const std::string& path, uint16_t port) {
  const std::vector<uint8_t> bytes = tessaromedia::test::ReadFileBytes(path);
  std::vector<std::vector<uint8_t>> payloads;
  constexpr size_t kFileHeader = 24, kRecordHeader = 16, kUdpHeader = 8;
  auto read32 = [&](size_t at) {
    uint32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
  };
  for (size_t at = kFileHeader; at + kRecordHeader <= bytes.size();) {
    const size_t length = read32(at + 8);
    const size_t packet = at + kRecordHeader;
    at = packet + length;
    if (at > bytes.size() || length < 20) break;
    const size_t ip_header = (bytes[packet] & 0x0F) * 4u;
    if (bytes[packet + 9] != IPPROTO_UDP || length < ip_header + kUdpHeader) continue;
    const size_t udp = packet + ip_header;
    if ((bytes[udp + 2] << 8 | bytes[udp + 3]) != port) continue;
    payloads.emplace_back(bytes.begin() + static_cast<long>(udp + kUdpHeader),
                          bytes.begin() + static_cast<long>(packet + length));
  }
  return payloads;
}

class VideoEngineCameraCall : public platform::uikit::test::ScreenTest,
                              public ::testing::WithParamInterface<CameraCallCase> {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    platform::AVCaptureDevice::resetForTest();
    phone_.emplace();
  }
  void TearDown() override {
    phone_.reset();
    ScreenTest::TearDown();
  }
  // Runs the main run loop (camera sessions, the window's display) for `length`.
  void RunFor(std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    platform::RunLoop::main().runUntil([&] { return std::chrono::steady_clock::now() >= end; },
                                       length + std::chrono::seconds(5));
  }

 private:
  std::optional<CameraCallPhone> phone_;
};

TEST_P(VideoEngineCameraCall, PicturesCrossBothWays) {
  const CameraCallCase& c = GetParam();
  const std::vector<uint32_t> back_colours =
      platform::AVCaptureDevice(platform::AVCaptureDevicePositionBack).patternColours();
  const std::vector<uint32_t> front_colours =
      platform::AVCaptureDevice(platform::AVCaptureDevicePositionFront).patternColours();
  g_camera_call_size_calls = 0;
  const int threads_before = CameraCallEngineThreadCount();
  {
    CameraCallSide a(platform::AVCaptureDevicePositionBack, front_colours);
    CameraCallSide b(platform::AVCaptureDevicePositionFront, back_colours);
    ASSERT_TRUE(a.StartUp(c.codec));
    ASSERT_TRUE(b.StartUp(c.codec));
    const std::vector<uint16_t> ports_a = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
    const std::vector<uint16_t> ports_b = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
    ASSERT_EQ(ports_a.size(), 2u);
    ASSERT_EQ(ports_b.size(), 2u);
    testbed::Impairment lossy;
    lossy.lossRate = c.loss;
    testbed::UdpImpairer rtp({kCameraCallLoopback, ports_a[0]}, {kCameraCallLoopback, ports_b[0]},
                             lossy, lossy, /*seed=*/57);
    testbed::UdpImpairer rtcp({kCameraCallLoopback, ports_a[1]}, {kCameraCallLoopback, ports_b[1]},
                              {}, {}, /*seed=*/58);
    ASSERT_TRUE(rtp.ok());
    ASSERT_TRUE(rtcp.ok());
    platform::test::TemporaryFolder folder;
    ASSERT_TRUE(rtp.StartPcap(folder.file("rtp.pcap")));
    ASSERT_TRUE(rtcp.StartPcap(folder.file("rtcp.pcap")));

    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 320, 240));
    window->addSubview(view);
    window->addSubview(a.preview);
    window->addSubview(b.preview);
    ASSERT_TRUE(a.Call(c, ports_a[0], rtp.portA(), rtcp.portA()));
    ASSERT_TRUE(b.Call(c, ports_b[0], rtp.portB(), rtcp.portB()));
    ASSERT_TRUE(a.Render(view.get()));
    ASSERT_TRUE(b.Render(nullptr));

    std::chrono::steady_clock::time_point switched{};
    size_t sent_before_switch = 0;
    if (c.switchCamera) {
      RunFor(std::chrono::seconds(c.seconds / 2));
      // Stop, release, allocate, connect, start: A turns to its front camera.
      a.StopCamera();
      sent_before_switch = a.FramesSent();
      a.captured.NextSegment();
      b.score.Expect(front_colours);
      b.rendered.Expect(front_colours);
      switched = std::chrono::steady_clock::now();
      ASSERT_TRUE(a.StartCamera(platform::AVCaptureDevicePositionFront, c.fps));
      RunFor(std::chrono::seconds(c.seconds - c.seconds / 2));
    } else {
      RunFor(std::chrono::seconds(c.seconds));
    }

    // The pictures captured so far. (A's window draws on the main thread: while the test does not
    // run the main run loop, the pictures for A wait.)
    std::vector<std::set<int>> captured_at_a, captured_at_b;
    for (int segment = 0; segment < 2; ++segment) {
      captured_at_a.push_back(a.captured.Captured(segment));
      captured_at_b.push_back(b.captured.Captured(segment));
    }

    // A's window shows B's camera, not its own.
    std::shared_ptr<UIImage> shown = platform::uikit::Snapshot::imageOfView(*view);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(platform::uikit::Snapshot::writePNG(
        *view, artifactPath(std::string(c.name) + "-window.png")));
    const std::vector<CameraCallScore::Seen> at_a = a.score.Frames();
    ASSERT_FALSE(at_a.empty());
    const uint32_t recent = static_cast<uint32_t>(at_a.back().number);
    const std::vector<double> window_mean = CameraCallMeanYuv(*shown);
    const std::vector<double> peer_mean = CameraCallMeanYuv(platform::media::VideoPatternFrame(
        kCameraCallWidth, kCameraCallHeight, front_colours, recent));
    const std::vector<double> own_mean = CameraCallMeanYuv(platform::media::VideoPatternFrame(
        kCameraCallWidth, kCameraCallHeight, back_colours, recent));
    double own_distance = 0;
    for (int plane = 0; plane < 3; ++plane) {
      SCOPED_TRACE(plane);
      EXPECT_NEAR(window_mean[plane], peer_mean[plane], 10.0);
      own_distance = std::max(own_distance, std::abs(window_mean[plane] - own_mean[plane]));
    }
    EXPECT_GT(own_distance, 10.0);

    // Still pictures of the call as JPEG files: B's last rendered picture and A's next camera
    // picture.
    const std::string render_jpeg = folder.file("render.jpg");
    const std::string camera_jpeg = folder.file("camera.jpg");
    EXPECT_EQ(CameraCallFile(b).GetChannelRenderSnapshot(b.channel, render_jpeg.c_str()), 0);
    EXPECT_EQ(CameraCallFile(a).GetCaptureDeviceSnapshot(a.capture_id, camera_jpeg.c_str()), 0);
    if (testbed::ProgramPresent("ffprobe")) {
      for (const std::string& path : {render_jpeg, camera_jpeg}) {
        EXPECT_EQ(testbed::CommandOutput(
                      "ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + path)
                      .value_or(""),
                  "640,480\n")
            << path;
      }
    }

    // The cameras stop; the statistics once the relays are quiet.
    for (CameraCallSide* side : {&a, &b}) {
      Held<tessaromedia::ViECapture> capture(side->engine.vie());
      capture->StopCapture(side->capture_id);
    }
    // Each segment's pictures captured and not sent, once the cameras are still.
    const size_t sent_by_a = a.FramesSent(), sent_by_b = b.FramesSent();
    auto unsent = [](size_t captured, size_t sent) { return captured - std::min(captured, sent); };
    const std::vector<size_t> unsent_at_a = {
        unsent(a.captured.Captured(0).size(), c.switchCamera ? sent_before_switch : sent_by_a),
        unsent(a.captured.Captured(1).size(), sent_by_a - sent_before_switch)};
    const std::vector<size_t> unsent_at_b = {unsent(b.captured.Captured(0).size(), sent_by_b)};
    size_t records = 0;
    for (int quiet = 0; quiet < 50; ++quiet) {
      RunFor(std::chrono::milliseconds(300));
      const size_t now = rtp.Records().size();
      if (now == records) break;
      records = now;
    }
    // On a clean link every picture sent is decoded: on a busy machine the last ones may still be
    // on their way to the decoder when the relay falls quiet.
    if (c.loss == 0) {
      WaitUntil(
          [&] {
            return b.score.Frames().size() >= sent_by_a && a.score.Frames().size() >= sent_by_b;
          },
          std::chrono::seconds(10));
    }

    // Delivery is judged on the pictures the far channel decoded. B's renderer rightly lets go of
    // a picture that reaches it too late to show (or is overtaken before it is due): on a busy
    // machine it shows fewer of them, which is no fault of the call.
    const std::vector<CameraCallScore::Seen> at_b = b.score.Frames();
    struct Direction {
      const char* name;
      const std::vector<std::set<int>>& captured;
      const std::vector<size_t>& unsent;
      const std::vector<CameraCallScore::Seen>& seen;
      int segments;
    };
    for (const Direction& d :
         {Direction{"A to B", captured_at_a, unsent_at_a, at_b, c.switchCamera ? 2 : 1},
          Direction{"B to A", captured_at_b, unsent_at_b, at_a, 1}}) {
      SCOPED_TRACE(d.name);
      for (int segment = 0; segment < d.segments; ++segment) {
        const CameraCallFigures figures =
            CameraCallCount(d.captured[segment], d.seen, segment, c.fps, d.unsent[segment]);
        printf(
            "%s %s segment %d: captured %zu (%zu never sent) decoded %zu (%.1f %%) mean PSNR "
            "%.1f dB\n",
            c.name, d.name, segment, figures.captured, figures.unsent, figures.named,
            100 * figures.Share(), figures.mean_psnr);
        if (figures.named != figures.captured) printf("  missing:%s\n", figures.missing.c_str());
        // The cameras film at their pace only where the host keeps up (under a sanitizer they
        // skip the pictures they are late for).
        if (kRealTimeFiguresMeasured) {
          EXPECT_GT(figures.captured, static_cast<size_t>(c.fps));
          EXPECT_GE(figures.Share(), c.minShare);
          // Two busy cores left 3 % of them unsent, most in the first second: an encoder that
          // leaves more than a tenth beyond that is at fault.
          EXPECT_LE(d.unsent[segment], c.fps + d.captured[segment].size() / 10)
              << "pictures never sent";
        }
        EXPECT_GT(figures.captured, 0u);
        EXPECT_GE(figures.mean_psnr, 30.0);
      }
    }
    // B's renderer shows the pictures its channel decoded, sharp.
    const std::vector<CameraCallScore::Seen> shown_at_b = b.rendered.Frames();
    // (A picture decoded just before the switch may be shown just after it: the numbers alone.)
    std::set<int> decoded_at_b;
    for (const CameraCallScore::Seen& s : at_b) decoded_at_b.insert(s.number);
    for (int segment = 0; segment < (c.switchCamera ? 2 : 1); ++segment) {
      SCOPED_TRACE(segment);
      const CameraCallFigures figures =
          CameraCallCount(captured_at_a[segment], shown_at_b, segment, c.fps);
      printf("%s B's renderer segment %d: shown %zu of %zu captured (%.1f %%) mean PSNR %.1f dB\n",
             c.name, segment, figures.named, figures.captured, 100 * figures.Share(),
             figures.mean_psnr);
      EXPECT_GT(figures.named, 0u);
      EXPECT_GE(figures.mean_psnr, 30.0);
    }
    for (const CameraCallScore::Seen& s : shown_at_b) {
      EXPECT_EQ(decoded_at_b.count(s.number), 1u)
          << "picture " << s.number << " shown and never decoded";
    }
    EXPECT_EQ(g_camera_call_size_calls.load(), 1);
    EXPECT_EQ(g_camera_call_size.load(), kCameraCallWidth << 16 | kCameraCallHeight);
    EXPECT_EQ(b.sink.size_changes.load(), 1);
    EXPECT_EQ(b.sink.last_width.load(), kCameraCallWidth);
    EXPECT_EQ(b.sink.last_height.load(), kCameraCallHeight);

    if (c.switchCamera) {
      // The new camera's first well-scored picture at B within a second of the switch.
      auto first = std::find_if(at_b.begin(), at_b.end(), [](const CameraCallScore::Seen& s) {
        return s.segment == 1 && s.psnr >= 30.0;
      });
      ASSERT_NE(first, at_b.end());
      const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(first->at - switched);
      printf("%s: the front camera's first picture at B %lld ms after the switch\n", c.name,
             static_cast<long long>(gap.count()));
      if (kRealTimeFiguresMeasured) {
        EXPECT_LE(gap.count(), 1000);
      }
    }

    // The statistics read through the interfaces against the relay's records.
    if (c.loss == 0) {
      // A counts its key-frame requests among the packets it sent; B's RTP statistics count
      // media only (a request goes to B's RTCP part).
      size_t a_to_b = 0, media_forwarded_a_to_b = 0;
      for (const testbed::UdpImpairer::Record& record : rtp.Records()) {
        if (record.direction != testbed::UdpImpairer::Direction::kAToB) continue;
        ++a_to_b;
        media_forwarded_a_to_b +=
            record.fate == testbed::UdpImpairer::Fate::kForwarded && !CameraCallIntraRequest(record)
                ? 1
                : 0;
      }
      unsigned int bytes_sent = 0, packets_sent = 0, bytes_received = 0, packets_received = 0;
      {
        Held<tessaromedia::ViERTP_RTCP> rtp_rtcp(a.engine.vie());
        ASSERT_EQ(rtp_rtcp->GetRTPStatistics(a.channel, bytes_sent, packets_sent, bytes_received,
                                             packets_received),
                  0);
      }
      // A datagram may be on its way through the relay while the statistics are read.
      EXPECT_NEAR(packets_sent, a_to_b, 2);
      {
        Held<tessaromedia::ViERTP_RTCP> rtp_rtcp(b.engine.vie());
        ASSERT_EQ(rtp_rtcp->GetRTPStatistics(b.channel, bytes_sent, packets_sent, bytes_received,
                                             packets_received),
                  0);
      }
      EXPECT_NEAR(packets_received, media_forwarded_a_to_b, 2);
    }

    // Each copy counted as sent here is in the capture: the relay writes and counts a copy under
    // one hold.
    const std::vector<testbed::UdpImpairer::Record> relayed_records = rtp.Records();
    rtp.StopPcap();
    rtcp.StopPcap();
    // tshark reads the call as RTP and RTCP: sender and receiver reports, REMB, and NACK where
    // packets were lost. (With FEC the RED payload type is H.264's, which tshark would take.)
    if (c.protection == CameraCallProtection::kNack && testbed::ProgramPresent("tshark")) {
      const int payload_type = c.codec == tessaromedia::kVideoCodecVP8 ? 120 : 96;
      const std::vector<uint16_t> rtp_ports = {ports_a[0], ports_b[0]};
      const std::vector<uint16_t> rtcp_ports = {ports_a[1], ports_b[1]};
      LinkPacketKinds media = LinkTsharkKinds(folder.file("rtp.pcap"), rtp_ports, rtcp_ports);
      LinkPacketKinds reports = LinkTsharkKinds(folder.file("rtcp.pcap"), rtp_ports, rtcp_ports);
      size_t relayed_media = 0, relayed_requests = 0;
      for (const testbed::UdpImpairer::Record& record : relayed_records) {
        (CameraCallIntraRequest(record) ? relayed_requests : relayed_media) +=
            static_cast<size_t>(record.sent);
      }
      std::string kinds;
      for (const auto& [type, count] : media.rtpPayloadTypes) {
        kinds += " " + std::to_string(type) + ":" + std::to_string(count);
      }
      EXPECT_EQ(media.malformed + reports.malformed, 0u);
      // Every datagram relayed by the records' reading is read: the media as RTP of the call's
      // payload type, the key-frame requests as full intra requests.
      EXPECT_GE(media.rtpPayloadTypes[payload_type], relayed_media)
          << relayed_media << " media datagrams relayed, as RTP:" << kinds;
      EXPECT_GE(media.rtcpTypes["192"], relayed_requests) << "full intra requests";
      // Both sides send: their reception reports ride in the sender reports.
      EXPECT_GT(reports.rtcpTypes["200"], 0u) << "sender reports";
      EXPECT_GT(reports.rtcpTypes["206/15"], 0u) << "REMB";
      if (c.loss > 0) {
        EXPECT_GT(reports.rtcpTypes["205/1"], 0u) << "NACK";
      }
    }
    // A's packets as B got them, replayed to ffmpeg, decode to A's camera pictures.
    if (c.loss == 0 && !c.switchCamera && testbed::ProgramPresent("ffmpeg")) {
      const std::vector<std::vector<uint8_t>> frames =
          ReplayToFfmpeg(folder, CameraCallPayloadsTo(folder.file("rtp.pcap"), ports_b[0]), c.codec,
                         kCameraCallWidth, kCameraCallHeight);
      std::set<int> numbers;
      double psnr_sum = 0;
      for (const std::vector<uint8_t>& frame : frames) {
        const int number = CameraCallNumberOf(frame.data());
        numbers.insert(number);
        const std::vector<uint8_t> source = platform::media::VideoPatternFrame(
            kCameraCallWidth, kCameraCallHeight, back_colours, static_cast<uint32_t>(number));
        psnr_sum +=
            testbed::I420PsnrOf(source.data(), frame.data(), kCameraCallWidth, kCameraCallHeight);
      }
      const double mean = frames.empty() ? 0 : psnr_sum / static_cast<double>(frames.size());
      printf("%s: ffmpeg decoded %zu pictures (%zu numbers) of A's %zu, mean PSNR %.1f dB\n",
             c.name, frames.size(), numbers.size(), captured_at_a[0].size(), mean);
      // Replayed faster than real time to a busy machine's ffmpeg, some packets may be dropped
      // by its socket; the pictures it decodes are whole.
      EXPECT_GE(numbers.size() * 2, captured_at_a[0].size());
      EXPECT_GE(mean, 28.0);
    }

    a.HangUp();
    b.HangUp();
    view->removeFromSuperview();
  }
  // The engines' threads are gone with them.
  EXPECT_TRUE(vietest::WaitUntil([&] {
    RunFor(std::chrono::milliseconds(20));
    return CameraCallEngineThreadCount() <= threads_before;
  })) << CameraCallEngineThreadCount()
      << " threads after the call, " << threads_before << " before:" << CameraCallThreadNames();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoEngineCameraCall,
    ::testing::Values(
        CameraCallCase{"VP8_15fps", tessaromedia::kVideoCodecVP8, 15, 20},
        CameraCallCase{"VP8_30fps", tessaromedia::kVideoCodecVP8, 30, 20},
        CameraCallCase{"H264_15fps", tessaromedia::kVideoCodecH264, 15, 20},
        // x264 both ways at 30 pictures a second rendered 97.9 % beside another call test (a
        // picture the encoder could not take in time is replaced by the next): 95 % here.
        CameraCallCase{"H264_30fps", tessaromedia::kVideoCodecH264, 30, 20, 0,
                       CameraCallProtection::kNack, false, 0.95},
        // Under loss the pictures lost for good cluster in the seconds after the start, while the
        // first key frames are repaired (over 10 s: NACK at 10 % 98.4 %, FEC at 5 % 96.2 %): the
        // bound there is 95 %, below the 99 % of a clean link.
        CameraCallCase{"VP8_Nack5", tessaromedia::kVideoCodecVP8, 15, 20, 0.05,
                       CameraCallProtection::kNack, false, 0.95},
        CameraCallCase{"VP8_Nack10", tessaromedia::kVideoCodecVP8, 15, 20, 0.10,
                       CameraCallProtection::kNack, false, 0.95},
        // FEC alone does not repair a group that lost more than its protection, and nothing asks
        // for the packets again: 96.2-98.5 % over 10 s alone, 94.3 % one way beside eight test
        // jobs. 90 % here.
        CameraCallCase{"VP8_Fec5", tessaromedia::kVideoCodecVP8, 15, 20, 0.05,
                       CameraCallProtection::kFec, false, 0.90},
        CameraCallCase{"VP8_Hybrid5", tessaromedia::kVideoCodecVP8, 15, 20, 0.05,
                       CameraCallProtection::kHybrid, false, 0.95},
        // Segments of 5 s: one picture is 2 % of either.
        CameraCallCase{"VP8_CameraSwitch", tessaromedia::kVideoCodecVP8, 15, 10, 0,
                       CameraCallProtection::kNack, true, 0.95}),
    [](const ::testing::TestParamInfo<CameraCallCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vietest
