// Encoding and decoding through the coding module beside the bare libraries on the same frames
// in the same run, at 352x288, 640x480 and 1280x720, in CPU time. The module may add at most a
// tenth (vs_bare <= 1.1); fps is the module's pace on one core.
//   EncodeThroughModule: AddVideoFrame (dropper off, counting packetizer) beside
//     vpx_codec_encode + vpx_codec_get_cx_data or x264_encoder_encode, configured alike.
//   DecodeThroughModule: IncomingPacket and Decode on a clock that makes each frame due, counting
//     renderer, beside vpx_codec_decode + vpx_codec_get_frame or avcodec_send_packet +
//     avcodec_receive_frame.

#include <benchmark/benchmark.h>
#include <time.h>
#include <x264.h>

#include <cstring>
#include <vector>

#include "module/interface/ParsedRtpHeader.h"
#include "module/interface/VideoFrame.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Encoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Encoder.h"
#include "module/video_coding/main/source/VideoCodingModuleImpl.h"
#include "module/video_coding/main/test/BareVp8Codec.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "module/video_coding/main/test/VcmTestSupport.h"
#include "platform/foundation/FFmpeg.h"
#include "platform/media/I420Size.h"

namespace tessaromedia {
namespace {

constexpr int kPictures = 30;

// CPU seconds of the whole process (x264 encodes on threads of its own): on a shared host the
// time other programs take from this one does not count.
double CpuNow() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Seconds(double from) { return CpuNow() - from; }

class BenchPacketizer : public VCMPacketizationCallback {
 public:
  int32_t SendData(PayloadFrameType, uint8_t, uint32_t, const uint8_t*, uint32_t size,
                   const RTPFragmentationHeader&, const RTPVideoHeader*) override {
    bytes += size;
    return 0;
  }
  uint64_t bytes = 0;
};

class BenchRenderer : public VCMReceiveCallback {
 public:
  int32_t FrameToRender(VideoFrame&) override {
    ++frames;
    return 0;
  }
  uint64_t frames = 0;
};

std::vector<std::vector<uint8_t>> BenchPictures(int width, int height) {
  const testbed::SyntheticPictureSource source(width, height, 4);
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < kPictures; ++i) pictures.push_back(source.Picture(i));
  return pictures;
}

VideoCodec BenchCodec(VideoCodecType type, int width, int height) {
  VideoCodec codec{};
  VideoCodingModule::Codec(type == kVideoCodecVP8 ? 0 : 1, &codec);
  codec.width = static_cast<uint16_t>(width);
  codec.height = static_cast<uint16_t>(height);
  codec.startBitrate = static_cast<uint32_t>(width * height * 30 / 10000);
  return codec;
}

using test::BareVp8Decoder;
using test::BareVp8Encoder;

// The bare x264 encoder, configured as the wrapper configures it.
struct BareX264Encoder {
  BareX264Encoder(const VideoCodec& codec) {
    x264_param_t param;
    x264_param_default_preset(&param, "veryfast", "zerolatency");
    x264_param_apply_profile(&param, "baseline");
    param.i_log_level = X264_LOG_NONE;
    param.i_level_idc = 30;
    param.i_width = codec.width;
    param.i_height = codec.height;
    param.i_fps_num = codec.maxFramerate;
    param.i_fps_den = 1;
    param.i_keyint_max = codec.maxFramerate;
    param.b_intra_refresh = 1;
    param.i_slice_max_size = 1300;
    param.b_annexb = 0;
    param.rc.i_rc_method = X264_RC_CRF;
    param.rc.f_rf_constant = 16;
    param.rc.f_rf_constant_max = 16;
    param.rc.i_vbv_max_bitrate = static_cast<int>(codec.startBitrate);
    param.rc.i_vbv_buffer_size = static_cast<int>(codec.startBitrate);
    encoder = x264_encoder_open(&param);
  }
  ~BareX264Encoder() { x264_encoder_close(encoder); }
  void Encode(uint8_t* picture, int width, int height) {
    x264_picture_t in;
    x264_picture_init(&in);
    in.i_pts = pts++;
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    in.img.i_stride[0] = width;
    in.img.i_stride[1] = in.img.i_stride[2] = width / 2;
    in.img.plane[0] = picture;
    in.img.plane[1] = picture + width * height;
    in.img.plane[2] = in.img.plane[1] + platform::media::I420ChromaSize(width, height);
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    bytes +=
        static_cast<uint64_t>(std::max(0, x264_encoder_encode(encoder, &nals, &count, &in, &out)));
  }
  x264_t* encoder = nullptr;
  int64_t pts = 0;
  uint64_t bytes = 0;
};

template <typename Bare>
void EncodeThroughModule(benchmark::State& state, VideoCodecType type) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  auto pictures = BenchPictures(width, height);
  testbed::SettableClock clock(1000000);
  VideoCodingModuleImpl module(1, &clock);
  BenchPacketizer packetizer;
  const VideoCodec codec = BenchCodec(type, width, height);
  module.InitializeSender();
  module.RegisterTransportCallback(&packetizer);
  module.RegisterSendCodec(&codec, 1, 1200);
  module.EnableFrameDropper(false);
  Bare bare(codec);
  VideoFrame frame;
  double moduleSeconds = 0;
  double bareSeconds = 0;
  uint32_t index = 0;
  for (auto _ : state) {
    auto& picture = pictures[index % kPictures];
    frame.CopyFrame(static_cast<uint32_t>(picture.size()), picture.data());
    frame.SetWidth(width);
    frame.SetHeight(height);
    frame.SetTimeStamp(index * 3000);
    double start = CpuNow();
    module.AddVideoFrame(frame, nullptr, nullptr);
    moduleSeconds += Seconds(start);
    start = CpuNow();
    bare.Encode(picture.data(), width, height);
    bareSeconds += Seconds(start);
    clock.AdvanceMs(33);
    ++index;
  }
  state.counters["fps"] = static_cast<double>(index) / moduleSeconds;
  state.counters["vs_bare"] = moduleSeconds / bareSeconds;
}

void EncodeThroughModuleVp8(benchmark::State& state) {
  EncodeThroughModule<BareVp8Encoder>(state, kVideoCodecVP8);
}
void EncodeThroughModuleH264(benchmark::State& state) {
  EncodeThroughModule<BareX264Encoder>(state, kVideoCodecH264);
}

// One encoded stream: per picture, its payloads as the RTP receiver hands them on (VP8: the
// frame in one payload; H.264: one NAL unit per payload behind a start code) and the whole frame
// as the bare decoder takes it.
struct BenchEncodedFrame {
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<uint8_t> whole;  // zero padding after `wholeSize` bytes, for libavcodec
  size_t wholeSize = 0;
  bool key = false;
};

class BenchStreamRecorder : public EncodedImageCallback {
 public:
  explicit BenchStreamRecorder(bool h264) : h264_(h264) {}
  int32_t Encoded(EncodedImage& image, const CodecSpecificInfo*,
                  const RTPFragmentationHeader*) override {
    // H.264 units behind a start code 0 0 0 1.
    const size_t prefix = h264_ ? 4 : 0;
    std::vector<uint8_t> payload(prefix + image.length);
    if (h264_) payload[3] = 1;
    std::copy(image.buffer, image.buffer + image.length, payload.begin() + prefix);
    current.whole.insert(current.whole.end(), payload.begin(), payload.end());
    current.payloads.push_back(std::move(payload));
    current.key = current.key || image.frameType == kKeyFrame;
    return 0;
  }
  BenchEncodedFrame current;

 private:
  const bool h264_;
};

std::vector<BenchEncodedFrame> BenchStream(VideoCodecType type, int width, int height) {
  const VideoCodec codec = BenchCodec(type, width, height);
  std::unique_ptr<VideoEncoder> encoder;
  if (type == kVideoCodecVP8) {
    encoder = std::make_unique<VP8Encoder>(1);
  } else {
    encoder = std::make_unique<H264Encoder>(1);
  }
  // Whole NAL units for the bench: FU-A packing is the sender's business.
  BenchStreamRecorder recorder(type == kVideoCodecH264);
  encoder->RegisterEncodeCompleteCallback(&recorder);
  encoder->InitEncode(&codec, 1, 1200);
  std::vector<BenchEncodedFrame> frames;
  auto pictures = BenchPictures(width, height);
  for (int i = 0; i < kPictures; ++i) {
    RawImage image(pictures[i].data(), static_cast<uint32_t>(pictures[i].size()),
                   static_cast<uint32_t>(pictures[i].size()));
    image.width = width;
    image.height = height;
    image.timeStamp = i * 3000;
    recorder.current = {};
    encoder->Encode(image, nullptr, i == 0 ? kKeyFrame : kDeltaFrame);
    frames.push_back(recorder.current);
  }
  return frames;
}

struct BareAvDecoder {
  BareAvDecoder() {
    const AVCodec* codec = av.avcodec_find_decoder(AV_CODEC_ID_H264);
    context = av.avcodec_alloc_context3(codec);
    av.avcodec_open2(context, codec, nullptr);
    picture = av.av_frame_alloc();
    packet = av.av_packet_alloc();
  }
  ~BareAvDecoder() {
    av.av_packet_free(&packet);
    av.av_frame_free(&picture);
    av.avcodec_free_context(&context);
  }
  void Decode(uint8_t* data, size_t size) {
    packet->data = data;
    packet->size = static_cast<int>(size);
    av.avcodec_send_packet(context, packet);
    while (av.avcodec_receive_frame(context, picture) == 0) ++frames;
  }
  // Loaded as the module's H.264 decoder loads it.
  const platform::FFmpeg::Codecs& av = *platform::FFmpeg::codecs();
  AVCodecContext* context = nullptr;
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  uint64_t frames = 0;
};

template <typename Bare>
void DecodeThroughModule(benchmark::State& state, VideoCodecType type) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  auto stream = BenchStream(type, width, height);
  for (auto& frame : stream) {
    frame.wholeSize = frame.whole.size();
    frame.whole.resize(frame.wholeSize + AV_INPUT_BUFFER_PADDING_SIZE);
  }
  testbed::SettableClock clock(1000000);
  VideoCodingModuleImpl module(1, &clock);
  BenchRenderer renderer;
  const VideoCodec codec = BenchCodec(type, width, height);
  module.InitializeReceiver();
  module.RegisterReceiveCodec(&codec, 1, false);
  module.RegisterReceiveCallback(&renderer);
  Bare bare;
  double moduleSeconds = 0;
  double bareSeconds = 0;
  uint32_t index = 0;
  uint16_t seq = 0;
  // One frame through the module and the bare decoder, timed into the sums or not.
  const auto step = [&](bool timed) {
    BenchEncodedFrame& frame = stream[index % kPictures];
    ParsedRtpHeader header;
    header.payloadType = codec.plType;
    header.timestamp = index * 3000;
    header.frameType = frame.key ? kVideoFrameKey : kVideoFrameDelta;
    header.type.Video.codec = type == kVideoCodecVP8 ? kRTPVideoVP8 : kRTPVideoH264;
    header.type.Video.codecHeader.VP8.InitRTPVideoHeaderVP8();
    double start = CpuNow();
    for (size_t p = 0; p < frame.payloads.size(); ++p) {
      header.sequenceNumber = seq;
      header.fuaFirstSequenceNumber = seq++;
      header.type.Video.isFirstPacket = p == 0;
      header.type.Video.codecHeader.VP8.beginningOfPartition = p == 0;
      header.type.Video.codecHeader.VP8.pictureId = static_cast<int16_t>(index & 0x7FFF);
      header.markerBit = p + 1 == frame.payloads.size();
      module.IncomingPacket(frame.payloads[p].data(),
                            static_cast<uint32_t>(frame.payloads[p].size()), header);
    }
    clock.AdvanceMs(33);
    while (module.Decode(0, false) == 0) {
    }
    if (timed) moduleSeconds += Seconds(start);
    start = CpuNow();
    bare.Decode(frame.whole.data(), frame.wholeSize);
    if (timed) bareSeconds += Seconds(start);
    ++index;
  };
  // The first key frame, untimed: the module makes its decoder on it, the bare one was made
  // above, and both set up their pictures.
  step(false);
  const uint64_t warmUpFrames = renderer.frames;
  for (auto _ : state) step(true);
  renderer.frames -= warmUpFrames;
  state.counters["fps"] = static_cast<double>(renderer.frames) / moduleSeconds;
  state.counters["vs_bare"] = moduleSeconds / bareSeconds;
}

void DecodeThroughModuleVp8(benchmark::State& state) {
  DecodeThroughModule<BareVp8Decoder>(state, kVideoCodecVP8);
}
void DecodeThroughModuleH264(benchmark::State& state) {
  DecodeThroughModule<BareAvDecoder>(state, kVideoCodecH264);
}

void BenchSizes(benchmark::internal::Benchmark* bench) {
  bench->Args({352, 288})
      ->Args({640, 480})
      ->Args({1280, 720})
      ->Iterations(150)
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(EncodeThroughModuleVp8)->Apply(BenchSizes);
BENCHMARK(EncodeThroughModuleH264)->Apply(BenchSizes);
BENCHMARK(DecodeThroughModuleVp8)->Apply(BenchSizes);
BENCHMARK(DecodeThroughModuleH264)->Apply(BenchSizes);

}  // namespace
}  // namespace tessaromedia
