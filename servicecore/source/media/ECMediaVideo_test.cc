// The video rows of the flat media interface over the real video engine, its virtual cameras and
// its render into views: answers without a video engine, capture devices and their capabilities,
// a VP8 stream between two channels with NACK and RTCP, render, raw UDP packets, and the traffic
// and call figures of both engines.

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "module/interface/RefCountImpl.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "module/video_capture/main/source/VideoCaptureImpl.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "servicecore/source/call/CallActionInterface.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "servicecore/source/media/test/FlatMediaTestSupport.h"
#include "system_wrappers/interface/Clock.h"
#include "testing/media/RtpPeer.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViERTP_RTCP.h"

namespace {

// The engine calls the trace callback on its own threads while the test searches the lines, so
// both sides take this lock.
std::mutex ecmVideoTraceLock;
std::vector<std::string> ecmVideoTraceLines;

void ecmVideoTraceCallback(int, const char* line) {
  std::lock_guard<std::mutex> hold(ecmVideoTraceLock);
  ecmVideoTraceLines.emplace_back(line);
}

// Searches all lines kept since SetUp for a part of the text, so callers need not know what the
// engine puts before or after it.
bool ecmVideoTraced(const std::string& text) {
  std::lock_guard<std::mutex> hold(ecmVideoTraceLock);
  for (const std::string& line : ecmVideoTraceLines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The picture size the last frame-size report told.
std::atomic<uint32_t> ecmVideoReportedWidth{0};
std::atomic<uint32_t> ecmVideoReportedHeight{0};

// Runs on an engine thread, hence the atomics. Width and height are stored one after the other, so
// a reader can see a new width beside an old height; a wait has to test both.
int32_t ecmVideoFrameSize(uint32_t width, uint32_t height, uint32_t) {
  ecmVideoReportedWidth = width;
  ecmVideoReportedHeight = height;
  return 0;
}

// Serves only as a callback that is not null; the tests look at the result of setting it, not at
// calls to it.
int ecmVideoConference(int, int, int) { return 0; }

// A part of the process's video engine, given back when the holder goes (the engine cannot be
// deleted while a part is held).
template <class Part>
class EcmVideoPart {
 public:
  // Make the holder after ECMedia_init_video and test it as a bool before using the arrow, since
  // the part may be null.
  EcmVideoPart() : part_(Part::GetInterface(ECMediaVideoEngineForTest())) {}
  ~EcmVideoPart() {
    if (part_) part_->Release();
  }
  // A copy would release the same part a second time.
  EcmVideoPart(const EcmVideoPart&) = delete;
  EcmVideoPart& operator=(const EcmVideoPart&) = delete;
  Part* operator->() const { return part_; }
  explicit operator bool() const { return part_ != nullptr; }

 private:
  Part* part_;
};

// A capture module that keeps the format it was started with and makes no pictures.
class EcmVideoRecordingCamera : public tessaromedia::videocapturemodule::VideoCaptureImpl {
 public:
  EcmVideoRecordingCamera() : VideoCaptureImpl(0, *tessaromedia::Clock::GetRealTimeClock()) {}

  // Keeps the whole record, so that a test can compare each field with what it passed to
  // ECMedia_start_capture.
  int32_t StartCapture(const tessaromedia::VideoCaptureCapability& capability) override {
    std::lock_guard<std::mutex> hold(lock_);
    started_ = capability;
    capturing_ = true;
    return 0;
  }
  // Clears only the flag; the recorded format can still be read after a stop.
  int32_t StopCapture() override {
    std::lock_guard<std::mutex> hold(lock_);
    capturing_ = false;
    return 0;
  }
  bool CaptureStarted() override {
    std::lock_guard<std::mutex> hold(lock_);
    return capturing_;
  }
  int32_t CaptureSettings(tessaromedia::VideoCaptureCapability& settings) override {
    std::lock_guard<std::mutex> hold(lock_);
    settings = started_;
    return 0;
  }
  int32_t SetLocalVideoWindow(void*) override { return 0; }

  // Hands out a copy made under the lock, so the caller can read it without holding the lock.
  tessaromedia::VideoCaptureCapability started() {
    std::lock_guard<std::mutex> hold(lock_);
    return started_;
  }

 private:
  std::mutex lock_;
  tessaromedia::VideoCaptureCapability started_;
  bool capturing_ = false;
};

// A capability record whose every field differs from the record's defaults.
tessaromedia::CaptureCapability ecmVideoOddCapability(uint32_t width, uint32_t height,
                                                      uint32_t fps) {
  // The raw type, codec type, delay of 77 and interlaced flag act as markers. After a read of a
  // capability they must still be there, and after a start none of them may have reached the
  // camera.
  tessaromedia::CaptureCapability capability;
  capability.width = width;
  capability.height = height;
  capability.maxFPS = fps;
  capability.rawType = tessaromedia::kVideoARGB1555;
  capability.codecType = tessaromedia::kVideoCodecH264;
  capability.expectedCaptureDelay = 77;
  capability.interlaced = true;
  return capability;
}

// The real engines beside the platform's virtual cameras, stopped at the end whatever the test
// did.
class ECMediaVideo : public platform::uikit::test::ScreenTest {
 protected:
  // Clears what an earlier test in the same process may have left behind: the state of the
  // cameras, the engine parts set for tests and the trace lines.
  void SetUp() override {
    ScreenTest::SetUp();
    platform::AVCaptureDevice::resetForTest();
    ECMediaSetVideoEnginePartsForTest(nullptr);
    std::lock_guard<std::mutex> hold(ecmVideoTraceLock);
    ecmVideoTraceLines.clear();
  }
  // The results are ignored, because a test may have taken an engine down already or never made
  // one. The engines go before the screen that the base class tears down.
  void TearDown() override {
    media.ECMedia_uninit_video();
    media.ECMedia_uninit_audio();
    media.ECMedia_unset_trace();
    ScreenTest::TearDown();
  }

  // The process id in the name keeps test processes that run side by side from writing to the same
  // log. A failed ASSERT here leaves only this function; the test itself goes on.
  void traceOn() {
    const std::string path = ::testing::TempDir() + "ecmedia_video_" +
                             std::to_string(getpid()) + ".log";
    ASSERT_EQ(media.ECMedia_set_trace(path.c_str(), ecmVideoTraceCallback), 0);
  }

  // The first camera's unique id.
  std::string cameraId() {
    // Both buffers start as zeros, so a failed call gives an empty id and the name check below
    // fails as well.
    char name[256] = {};
    char id[1024] = {};
    EXPECT_EQ(media.ECMedia_get_capture_device(0, name, sizeof name, id, sizeof id), 0);
    EXPECT_NE(name[0], '\0');
    return id;
  }

  tessaromedia::VideoCodec videoCodecNamed(const char* name) {
    const int count = media.ECMedia_num_of_supported_codecs_video();
    // An error such as -998 comes back in place of the count; without the clamp it would turn into
    // a huge vector size.
    std::vector<tessaromedia::VideoCodec> codecs(static_cast<size_t>(std::max(count, 0)),
                                                 tessaromedia::VideoCodec{});
    EXPECT_EQ(media.ECMedia_get_supported_codecs_video(codecs.data()), 0);
    for (const tessaromedia::VideoCodec& codec : codecs) {
      if (strcmp(codec.plName, name) == 0) return codec;
    }
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded and an
    // empty codec goes back to the caller.
    ADD_FAILURE() << name << " not offered";
    return tessaromedia::VideoCodec{};
  }

  // The traffic figures of the two channels: duration, then sent and received on mobile, then
  // sent and received on Wi-Fi.
  std::array<long long, 5> traffic(int audio, int video) {
    // Starts at -1 so that a figure the call did not write cannot pass for a real zero.
    std::array<long long, 5> figures = {-1, -1, -1, -1, -1};
    EXPECT_EQ(media.ECMedia_get_network_statistic(audio, video, &figures[0], &figures[1],
                                                  &figures[2], &figures[3], &figures[4]),
              0);
    return figures;
  }

  // Each test has its own object, but the engines behind it belong to the process, which is why
  // TearDown has to take them down.
  EngineMediaInterface media;
};

// Calls the video rows with only a voice engine present. Each must answer -998 and leave the
// caller's variables as they were.
TEST_F(ECMediaVideo, WithoutAVideoEngineEveryVideoRowAnswersNoEngine) {
  ASSERT_EQ(media.ECMedia_init_audio(), 0);  // a voice engine changes nothing
  tessaromedia::VideoCodec codec{};
  // This number and the odd values below are read again after the calls, where a changed one would
  // show that a row wrote its output before it gave up.
  codec.plType = 120;
  tessaromedia::VideoCodec codecs[4] = {};
  tessaromedia::CaptureCapability capability = ecmVideoOddCapability(1, 2, 3);
  char name[16] = "kept";
  char id[16] = "kept";
  int deviceid = 6;
  int orientation = 33;
  int transmitted = 9;
  // Only the address is used, as a window pointer that is not null.
  int window = 0;
  int channel = 5;
  long long figure = 44;
  serphone::CallStatisticsInfo statistics;
  statistics.rlPacketsSent = 21;
  // The calls are kept as lambdas and run later in one loop, so a failure is reported under the
  // name of its row. They capture by reference, so anything a row writes lands in the variables
  // checked at the end.
  const std::vector<std::pair<const char*, std::function<int()>>> rows = {
      {"create", [&] { return media.ECMedia_audio_create_channel(channel, true); }},
      {"delete", [&] { return media.ECMedia_delete_channel(channel, true); }},
      {"local receiver", [&] { return media.ECMedia_video_set_local_receiver(0, 9000, 9001); }},
      {"destination",
       [&] { return media.ECMedia_video_set_send_destination(0, "127.0.0.1", 9000, 9001); }},
      {"start receive", [&] { return media.ECMedia_video_start_receive(0); }},
      {"stop receive", [&] { return media.ECMedia_video_stop_receive(0); }},
      {"start send", [&] { return media.ECMedia_video_start_send(0); }},
      {"stop send", [&] { return media.ECMedia_video_stop_send(0); }},
      {"codec count", [&] { return media.ECMedia_num_of_supported_codecs_video(); }},
      {"codecs", [&] { return media.ECMedia_get_supported_codecs_video(codecs); }},
      {"send codec", [&] { return media.ECMedia_set_send_codec_video(0, codec); }},
      {"get send codec", [&] { return media.ECMedia_get_send_codec_video(0, codec); }},
      {"receive codec", [&] { return media.ECMedia_set_receive_codec_video(0, codec); }},
      {"get receive codec", [&] { return media.ECMedia_get_receive_codec_video(0, codec); }},
      {"devices", [&] { return media.ECMedia_num_of_capture_devices(); }},
      {"device", [&] { return media.ECMedia_get_capture_device(0, name, 16, id, 16); }},
      {"capabilities", [&] { return media.ECMedia_num_of_capabilities("cam", 3); }},
      {"capability",
       [&] { return media.ECMedia_get_capture_capability("cam", 3, 0, capability); }},
      {"allocate", [&] { return media.ECMedia_allocate_capture_device("cam", 3, deviceid); }},
      {"connect", [&] { return media.ECMedia_connect_capture_device(1, 0); }},
      {"orientation", [&] { return media.ECMedia_getOrientation("cam", orientation); }},
      {"rotate", [&] { return media.ECMedia_set_rotate_captured_frames(1, 90); }},
      {"window", [&] { return media.ECMedia_set_local_video_window(1, &window); }},
      {"start capture", [&] { return media.ECMedia_start_capture(1, capability); }},
      {"stop capture", [&] { return media.ECMedia_stop_capture(1); }},
      {"add render", [&] { return media.ECMedia_add_render(0, &window, nullptr); }},
      {"stop render", [&] { return media.ECMedia_stop_render(7, 3); }},
      {"nack", [&] { return media.ECMedia_set_NACK_status_video(0, true); }},
      {"rtcp", [&] { return media.ECMedia_set_RTCP_status_video(0, 2); }},
      {"shield", [&] { return media.ECMedia_set_shield_mosaic_video(0, true); }},
      {"conference cb", [&] { return media.ECMedia_set_video_conf_cb(0, ecmVideoConference); }},
      {"udp",
       [&] {
         return media.ECMedia_sendUDPPacket(0, "x", 1, transmitted, false, 0x1234, "127.0.0.1");
       }},
      {"conference flag",
       [&] {
         return media.ECMedia_setVideoConferenceFlag(0, "self", "dest", "88", "pw", 7000,
                                                     "127.0.0.1");
       }},
      {"statistics", [&] { return media.ECMedia_get_media_statistics(0, true, statistics); }},
      // The traffic figures need both engines, whichever channels are asked for.
      {"traffic",
       [&] {
         // All five outputs point to one variable, so the single check that it still holds 44
         // covers them together.
         return media.ECMedia_get_network_statistic(-1, -1, &figure, &figure, &figure, &figure,
                                                    &figure);
       }},
  };
  for (const auto& [row, call] : rows) {
    SCOPED_TRACE(row);
    EXPECT_EQ(call(), -998);
  }
  // Creating and deleting a channel can both write -1 to the id; without an engine neither may
  // touch it.
  EXPECT_EQ(channel, 5);
  EXPECT_EQ(codec.plType, 120);
  EXPECT_STREQ(name, "kept");
  EXPECT_EQ(capability.width, 1u);
  EXPECT_EQ(deviceid, 6);
  EXPECT_EQ(orientation, 33);
  EXPECT_EQ(transmitted, 9);
  EXPECT_EQ(figure, 44);
  EXPECT_EQ(statistics.rlPacketsSent, 21u);
  // Taking down a video engine that does not exist answers -99, unlike the rows above.
  EXPECT_EQ(media.ECMedia_uninit_video(), -99);
}

// Takes the cameras through listing, allocation, start and stop, with the engine's own capture
// part beside the flat interface to compare answers. That part is a local, so it is given back
// when the body ends, before TearDown takes the engine down.
TEST_F(ECMediaVideo, CaptureRowsOverTheVirtualCameras) {
  ASSERT_EQ(media.ECMedia_init_video(), 0);
  EcmVideoPart<tessaromedia::ViECapture> engineCapture;
  ASSERT_TRUE(engineCapture);
  EXPECT_EQ(media.ECMedia_num_of_capture_devices(), 2);
  const std::string id = cameraId();
  // The length leaves out the terminating zero.
  const int idLength = static_cast<int>(id.size());
  const int capabilities = media.ECMedia_num_of_capabilities(id.c_str(), idLength);
  ASSERT_GT(capabilities, 0);

  // Only the size and the rate are written; the caller's other fields stay.
  for (int index = 0; index < capabilities; ++index) {
    SCOPED_TRACE(index);
    // Read straight from the engine, this record is the expected value, so the test does not
    // depend on which sizes the virtual cameras offer.
    tessaromedia::CaptureCapability direct;
    ASSERT_EQ(engineCapture->GetCaptureCapability(id.c_str(), static_cast<unsigned>(idLength),
                                                  static_cast<unsigned>(index), direct),
              0);
    // Begins with 1, 2 and 3, which the call must replace with the engine's size and rate.
    tessaromedia::CaptureCapability read = ecmVideoOddCapability(1, 2, 3);
    ASSERT_EQ(media.ECMedia_get_capture_capability(id.c_str(), idLength, index, read), 0);
    EXPECT_EQ(read.width, direct.width);
    EXPECT_EQ(read.height, direct.height);
    EXPECT_EQ(read.maxFPS, direct.maxFPS);
    EXPECT_EQ(read.rawType, tessaromedia::kVideoARGB1555);
    EXPECT_EQ(read.codecType, tessaromedia::kVideoCodecH264);
    EXPECT_EQ(read.expectedCaptureDelay, 77u);
    EXPECT_TRUE(read.interlaced);
  }
  // The engine's answer and orientation pass through.
  int orientation = 33;
  // Both variables start at 33, so they agree even when the engine writes nothing.
  int directOrientation = 33;
  const int directResult = engineCapture->GetOrientation(id.c_str(), directOrientation);
  EXPECT_EQ(media.ECMedia_getOrientation(id.c_str(), orientation), directResult);
  EXPECT_EQ(orientation, directOrientation);

  int device = -1;
  ASSERT_EQ(media.ECMedia_allocate_capture_device(id.c_str(), idLength, device), 0);
  ASSERT_GE(device, 0);
  int twice = -1;
  // A camera that is already allocated is refused until it is released.
  EXPECT_EQ(media.ECMedia_allocate_capture_device(id.c_str(), idLength, twice), -1);
  EXPECT_EQ(media.ECMedia_set_rotate_captured_frames(device, 90), 0);
  auto preview = std::make_shared<UIView>(CGRectMake(0, 0, 120, 160));
  EXPECT_EQ(media.ECMedia_set_local_video_window(device, preview.get()), 0);
  EXPECT_EQ(media.ECMedia_start_capture(device, ecmVideoOddCapability(640, 480, 15)), 0);
  // The device is running, so a second start is refused and the engine's -1 comes through.
  EXPECT_EQ(media.ECMedia_start_capture(device, ecmVideoOddCapability(640, 480, 15)), -1);
  // Stopping releases the device: it can be allocated again. Its answer is 0 whatever the
  // engine gave.
  EXPECT_EQ(media.ECMedia_stop_capture(device), 0);
  EXPECT_EQ(media.ECMedia_stop_capture(device), 0);
  int again = -1;
  EXPECT_EQ(media.ECMedia_allocate_capture_device(id.c_str(), idLength, again), 0);
  // The released device number is given out again.
  EXPECT_EQ(again, device);
  EXPECT_EQ(media.ECMedia_stop_capture(again), 0);

  // The device is started with the caller's size and rate and the record's defaults (I420)
  // whatever the caller's other fields held.
  auto* recording = new tessaromedia::RefCountImpl<EcmVideoRecordingCamera>();
  // The test's own reference keeps the camera alive once ECMedia_stop_capture has released the
  // device, so it can still be asked whether it runs. The Release at the end gives this reference
  // back.
  recording->AddRef();
  int recorded = -1;
  // Goes to the engine directly, because the flat interface allocates cameras only by their id and
  // cannot take a module made by the test.
  ASSERT_EQ(engineCapture->AllocateCaptureDevice(*recording, recorded), 0);
  ASSERT_EQ(media.ECMedia_start_capture(recorded, ecmVideoOddCapability(640, 480, 15)), 0);
  const tessaromedia::VideoCaptureCapability started = recording->started();
  EXPECT_EQ(started.width, 640);
  EXPECT_EQ(started.height, 480);
  EXPECT_EQ(started.maxFPS, 15);
  // The caller passed ARGB1555, H264, a delay of 77 and interlaced; the camera must see the
  // defaults instead.
  EXPECT_EQ(started.rawType, tessaromedia::kVideoI420);
  EXPECT_EQ(started.codecType, tessaromedia::kVideoCodecUnknown);
  EXPECT_EQ(started.expectedCaptureDelay, 0);
  EXPECT_FALSE(started.interlaced);
  EXPECT_EQ(media.ECMedia_stop_capture(recorded), 0);
  // ECMedia_stop_capture answers 0 in any case, so the camera itself is asked whether the stop
  // reached it.
  EXPECT_FALSE(recording->CaptureStarted());
  recording->Release();
}

// Channel A sends the first camera's 640 x 480 pictures in VP8 to channel B of the same engine,
// with NACK and RTCP; B draws them into a view. A voice channel sends beside them.
TEST_F(ECMediaVideo, AStreamBetweenTwoChannelsAndTheFiguresOfBothEngines) {
  // Tracing begins before the engines exist, so their calls are in the lines searched near the
  // end.
  traceOn();
  ASSERT_EQ(media.ECMedia_init_video(), 0);
  ASSERT_EQ(media.ECMedia_init_audio(), 0);
  // Held through a pointer so that it can be given back before ECMedia_uninit_video, while the
  // test is still running.
  auto engineRtp = std::make_unique<EcmVideoPart<tessaromedia::ViERTP_RTCP>>();
  ASSERT_TRUE(*engineRtp);

  int a = -1;
  int b = -1;
  ASSERT_EQ(media.ECMedia_audio_create_channel(a, true), 0);
  ASSERT_EQ(media.ECMedia_audio_create_channel(b, true), 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // A's traffic counts as Wi-Fi from its first packet; B's stays mobile.
  ASSERT_EQ(media.ECMedia_set_network_type(-1, a, "wifi"), 0);
  // Two neighbouring ports for each channel: the first for RTP, the second for RTCP.
  const std::vector<uint16_t> portsA = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
  const std::vector<uint16_t> portsB = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(portsA.size(), 2u);
  ASSERT_EQ(portsB.size(), 2u);
  ASSERT_EQ(media.ECMedia_video_set_local_receiver(a, portsA[0], portsA[1]), 0);
  ASSERT_EQ(media.ECMedia_video_set_local_receiver(b, portsB[0], portsB[1]), 0);
  // The two channels point at each other. A's pictures go to B, and B needs the way back for its
  // RTCP feedback although it sends no pictures.
  ASSERT_EQ(media.ECMedia_video_set_send_destination(a, "127.0.0.1", portsB[0], portsB[1]), 0);
  ASSERT_EQ(media.ECMedia_video_set_send_destination(b, "127.0.0.1", portsA[0], portsA[1]), 0);

  EXPECT_EQ(media.ECMedia_num_of_supported_codecs_video(), 4);
  tessaromedia::VideoCodec vp8 = videoCodecNamed("VP8");
  // Size and rate are set to those the camera is started with below; B gets the same record, so
  // both ends agree on the payload type.
  vp8.width = 640;
  vp8.height = 480;
  vp8.maxFramerate = 15;
  ASSERT_EQ(media.ECMedia_set_send_codec_video(a, vp8), 0);
  ASSERT_EQ(media.ECMedia_set_receive_codec_video(b, vp8), 0);
  tessaromedia::VideoCodec sent{};
  ASSERT_EQ(media.ECMedia_get_send_codec_video(a, sent), 0);
  EXPECT_STREQ(sent.plName, "VP8");
  EXPECT_EQ(sent.plType, vp8.plType);
  EXPECT_EQ(sent.width, 640);
  tessaromedia::VideoCodec received{};
  // The same call is made again once pictures have arrived and must then name VP8.
  EXPECT_EQ(media.ECMedia_get_receive_codec_video(b, received), -1);  // nothing decoded yet
  tessaromedia::VideoCodec refused = vp8;
  // A copy with payload type 0 is used, so the good record stays as it is for the later checks.
  refused.plType = 0;
  EXPECT_EQ(media.ECMedia_set_send_codec_video(a, refused), -1);  // the engine's refusal

  // Set on both ends, because the receiver asks for lost packets and the sender has to answer.
  for (int channel : {a, b}) {
    EXPECT_EQ(media.ECMedia_set_NACK_status_video(channel, true), 0);
    EXPECT_EQ(media.ECMedia_set_RTCP_status_video(channel, 2), 0);
  }
  // Both ids are at least 0, so their sum plus 100 is larger than either and names no channel made
  // here. Later checks use the same number.
  EXPECT_EQ(media.ECMedia_set_NACK_status_video(a + b + 100, true), -1);
  // Starts as off, so the mode compared below must have come from the engine. The 2 given above
  // has to read back as the non-compound mode.
  tessaromedia::ViERTCPMode mode = tessaromedia::kViERtcpOff;
  ASSERT_EQ((*engineRtp)->GetRTCPStatus(a, mode), 0);
  EXPECT_EQ(mode, tessaromedia::kViERtcpNonCompound);
  // The conference hooks answer 0 whatever the engine gave.
  EXPECT_EQ(media.ECMedia_set_video_conf_cb(a, ecmVideoConference), 0);
  EXPECT_EQ(media.ECMedia_set_video_conf_cb(a + b + 100, ecmVideoConference), 0);
  EXPECT_EQ(media.ECMedia_setVideoConferenceFlag(a + b + 100, "1001", "2001", "88", "pw", 0,
                                                 nullptr),
            0);

  testbed::RtpPeer voicePeer;
  ASSERT_TRUE(voicePeer.ok());
  const int voice = flatmediatest::SendingVoiceChannel(media, voicePeer);
  // Only the voice channel is named; -1 leaves the video side out, as it left the voice side out
  // for channel A.
  ASSERT_EQ(media.ECMedia_set_network_type(voice, -1, "wifi"), 0);

  const std::string id = cameraId();
  int device = -1;
  ASSERT_EQ(media.ECMedia_allocate_capture_device(id.c_str(), static_cast<int>(id.size()), device),
            0);
  // The camera is tied to channel A before it starts, so its first pictures already have a channel
  // to go to.
  ASSERT_EQ(media.ECMedia_connect_capture_device(device, a), 0);
  ASSERT_EQ(media.ECMedia_start_capture(device, ecmVideoOddCapability(640, 480, 15)), 0);
  auto remote = std::make_shared<UIView>(CGRectMake(0, 0, 320, 240));
  // Cleared before the renderer is added, so the wait below can only be met by a size reported for
  // this stream.
  ecmVideoReportedWidth = 0;
  ecmVideoReportedHeight = 0;
  ASSERT_EQ(media.ECMedia_add_render(b, remote.get(), ecmVideoFrameSize), 0);
  // B listens before A sends, so the stream's first packets, which decoding has to start from, are
  // not missed.
  ASSERT_EQ(media.ECMedia_video_start_receive(b), 0);
  // A sends the pictures but must receive as well, to take in B's RTCP feedback.
  ASSERT_EQ(media.ECMedia_video_start_receive(a), 0);
  ASSERT_EQ(media.ECMedia_video_start_send(a), 0);

  serphone::CallStatisticsInfo atA;
  serphone::CallStatisticsInfo atB;
  // Under a sanitizer the camera's pictures are encoded several times slower than they come.
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] {
        // Each pass reads fresh figures. The wait ends when B has more than 20 packets, A's
        // extended maximum is above 0 and the renderer has reported the full 640 x 480; both sizes
        // are tested because they are stored separately.
        return media.ECMedia_get_media_statistics(b, true, atB) == 0 &&
               atB.rlPacketsReceived > 20 &&
               media.ECMedia_get_media_statistics(a, true, atA) == 0 && atA.rlExtendedMax > 0 &&
               ecmVideoReportedWidth == 640 && ecmVideoReportedHeight == 480;
      },
      platform::test::GuardOfWait(std::chrono::seconds(10))))
      << atB.rlPacketsReceived << " " << atA.rlExtendedMax << " " << ecmVideoReportedWidth;
  EXPECT_GT(atA.rlPacketsSent, 20u);
  // More than 100 bytes a packet on average: 21 packets must come to over 2100 bytes, which
  // headers alone would not reach.
  EXPECT_GT(atA.rlBytesSent, atA.rlPacketsSent * 100);
  EXPECT_GT(atB.rlBytesReceived, atB.rlPacketsReceived * 100);
  ASSERT_EQ(media.ECMedia_get_receive_codec_video(b, received), 0);
  EXPECT_STREQ(received.plName, "VP8");
  serphone::CallStatisticsInfo unknown;
  // The value must survive the refused call, which shows that an unknown channel leaves the record
  // alone.
  unknown.rlPacketsSent = 1234;
  EXPECT_EQ(media.ECMedia_get_media_statistics(a + b + 100, true, unknown), -1);
  EXPECT_EQ(unknown.rlPacketsSent, 1234u);
  EXPECT_EQ(media.ECMedia_get_media_statistics(-1, true, unknown), -1);

  // The traffic of both engines adds up; each read lies between the reads around it.
  ASSERT_TRUE(voicePeer.WaitForCount(5));
  // The counters go on growing while both channels send, so the sum cannot be compared for
  // equality. Each engine is read alone before and after the joint read. With 1000 and 5000 bytes
  // before and 1200 and 5600 after, the joint figure must lie between 6000 and 6800.
  const std::array<long long, 5> voiceBefore = traffic(voice, -1);
  const std::array<long long, 5> videoBefore = traffic(-1, a);
  const std::array<long long, 5> both = traffic(voice, a);
  const std::array<long long, 5> voiceAfter = traffic(voice, -1);
  const std::array<long long, 5> videoAfter = traffic(-1, a);
  // Starts at 1 because figure 0 is the duration, which is not a sum over the engines.
  for (size_t i = 1; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(voiceBefore[i] + videoBefore[i], both[i]);
    EXPECT_LE(both[i], voiceAfter[i] + videoAfter[i]);
  }
  EXPECT_GT(voiceBefore[3], 0);
  EXPECT_GT(videoBefore[3], 0);  // sent on Wi-Fi
  EXPECT_EQ(videoBefore[1], 0);  // nothing sent on mobile
  EXPECT_GE(both[0], 0);
  // The duration depends on the speed of the machine, so only a range is checked.
  EXPECT_LE(both[0], 60);
  // B was never given a network type, so what it receives counts as mobile and its Wi-Fi figure
  // stays 0.
  const std::array<long long, 5> atBTraffic = traffic(-1, b);
  EXPECT_GT(atBTraffic[2], 0);  // received on mobile
  EXPECT_EQ(atBTraffic[4], 0);

  // A raw packet goes to the port the caller gives in network byte order.
  testbed::RtpPeer target;
  ASSERT_TRUE(target.ok());
  int transmitted = 0;
  // The true asks for the RTCP socket, so the packet must leave from A's second port. htons puts
  // the port in network byte order: on a little-endian machine 0x1234 is passed as 0x3412.
  EXPECT_EQ(media.ECMedia_sendUDPPacket(a, "conf", 4, transmitted, true,
                                        htons(target.port(testbed::RtpPeer::kRtcp)), "127.0.0.1"),
            0);
  ASSERT_TRUE(target.WaitForCount(1));
  const testbed::PeerDatagram datagram = target.Received().front();
  // The peer's RTCP socket got the packet, which shows that the port was not swapped a second time
  // on the way.
  EXPECT_EQ(datagram.socket, testbed::RtpPeer::kRtcp);
  EXPECT_EQ(std::string(datagram.bytes.begin(), datagram.bytes.end()), "conf");
  EXPECT_EQ(datagram.fromPort, portsA[1]);
  EXPECT_EQ(transmitted, 4);

  // Render: stop_render stops and removes the channel's renderer (the device id is only
  // written), and a renderer that cannot be added is still started.
  EXPECT_EQ(media.ECMedia_stop_render(b, 3), 0);
  // The -1 comes from adding the renderer. That the start was still tried cannot be seen from the
  // result, only from the trace below.
  EXPECT_EQ(media.ECMedia_add_render(a + b + 100, remote.get(), nullptr), -1);
  // Nothing was added for channel 7, and the answer is still 0.
  EXPECT_EQ(media.ECMedia_stop_render(7, 3), 0);
  // The ids are turned into text now, because deleting the channels below sets a and b to -1.
  const std::string bText = std::to_string(b);
  const std::string unknownText = std::to_string(a + b + 100);
  EXPECT_TRUE(runUntil([&] {
    // Trace lines come in on the engine's threads and may be later than the calls that caused
    // them, so the test waits for them. The first line shows the device id 3 being written, the
    // others which render calls reached the engine and for which channel.
    return ecmVideoTraced("[ECMEDIA INFO] ECMedia_stop_render begins...channelid=" + bText +
                          ",deviceid=3") &&
           ecmVideoTraced("StopRender(channel: " + bText + ")") &&
           ecmVideoTraced("RemoveRenderer(render_id: " + bText + ")") &&
           ecmVideoTraced("StartRender(channel: " + unknownText + ")") &&
           ecmVideoTraced("StopRender(channel: 7)") &&
           ecmVideoTraced("[ECMEDIA INFO] ECMedia_stop_render begins...channelid=7,deviceid=3");
  }));
  EXPECT_EQ(media.ECMedia_add_render(b, remote.get(), nullptr), 0);  // removed before
  EXPECT_EQ(media.ECMedia_stop_render(b, 0), 0);

  // The hang-up leaves no channel and no device.
  EXPECT_EQ(media.ECMedia_video_stop_send(a), 0);
  EXPECT_EQ(media.ECMedia_video_stop_receive(a), 0);
  EXPECT_EQ(media.ECMedia_video_stop_receive(b), 0);
  EXPECT_EQ(media.ECMedia_stop_capture(device), 0);
  EXPECT_EQ(media.ECMedia_delete_channel(a, true), 0);
  EXPECT_EQ(media.ECMedia_delete_channel(b, true), 0);
  // The interface sets the caller's variable to -1 once the engine has deleted the channel.
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);
  int freed = -1;
  // ECMedia_stop_capture answers 0 whatever happened, so only a new allocation proves that the
  // camera was released.
  EXPECT_EQ(media.ECMedia_allocate_capture_device(id.c_str(), static_cast<int>(id.size()), freed),
            0);
  EXPECT_EQ(media.ECMedia_stop_capture(freed), 0);
  // Must come before the next call: the engine cannot be deleted while this part is held, and the
  // 0 expected below depends on it.
  engineRtp.reset();
  EXPECT_EQ(media.ECMedia_uninit_video(), 0);
}

}  // namespace
