/*
 * Sends synthetic video between two engine channels, A and B, over loopback UDP, with one relay
 * for RTP and one for RTCP between them that can impair what goes from A to B. A paced source
 * thread feeds pictures to an encoder, and a consumer on the receiving channel notes when each
 * decoded picture arrived and how it looks. The constructor must succeed before Start, which opens
 * the receivers before anything is sent; Stop then ends sending and waits for the relays to go
 * quiet. The free functions judge a run afterwards: they decode A's recorded stream again, match
 * digests, measure freezes and count packets that tshark finds in a capture.
 */
#include "video_engine/test/VideoEngineLink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <tuple>

#include "module/interface/VideoFrame.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Decoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Encoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Decoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Encoder.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/interface/TickTime.h"
#include "testing/media/CommandOutput.h"

namespace vietest {

namespace {
constexpr char kLoopback[] = "127.0.0.1";
constexpr int kSourceIdA = 4097;
constexpr int kSourceIdB = 4098;
// How long both relays must see nothing new before Stop takes the link as drained.
constexpr auto kQuietPeriod = std::chrono::milliseconds(400);
constexpr uint8_t kRedPayloadType = 116;
constexpr uint8_t kFecPayloadType = 117;
// Shared by the flash picture and by IsWhite, which allows 25 below it, so the two must change
// together.
constexpr uint8_t kWhiteLuma = 235;

// A flash: the luma of every 97th sample near white.
bool IsWhite(const tessaromedia::VideoFrame& frame) {
  const size_t luma = static_cast<size_t>(frame.Width()) * frame.Height();
  // Without the zero test an empty frame would pass as white, since the sum 0 is not below 0. The
  // length test keeps the loop inside the buffer.
  if (luma == 0 || frame.Length() < luma) return false;
  uint64_t sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < luma; i += 97, ++count) sum += frame.Buffer()[i];
  // Compares the mean with 210 without dividing: 100 samples need a sum of at least 21000. The
  // margin of 25 leaves room for what lossy coding does to the luma.
  return sum >= count * (kWhiteLuma - 25);
}
}  // namespace

LinkFrameSource::LinkFrameSource(int id, const testbed::SyntheticPictureSource& pictures,
                                 uint32_t fps, uint32_t picturesInMemory,
                                 std::function<bool(std::chrono::steady_clock::time_point)> flash)
    : ViEFrameProviderBase(id, 0), pictures_(pictures), fps_(fps), flash_(std::move(flash)) {
  // Pictures made here cost Run nothing later. With picturesInMemory at 0 the list stays empty and
  // Run makes each picture as it is due.
  for (uint32_t i = 0; i < picturesInMemory; ++i) inMemory_.push_back(pictures_.Picture(i));
  const size_t luma = static_cast<size_t>(pictures_.width()) * pictures_.height();
  white_.assign(luma, kWhiteLuma);
  // The luma is already in place, so this resize adds only the two chroma planes, at the neutral
  // 128. A 4x4 picture becomes 16 bytes of 235 and then 8 of 128.
  white_.resize(platform::media::I420Size(pictures_.width(), pictures_.height()), 128);
}

std::vector<std::chrono::steady_clock::time_point> LinkFrameSource::FlashTimes() const {
  // Run appends to the list from the source's own thread, so the copy is made under the lock.
  std::lock_guard<std::mutex> hold(flashLock_);
  return flashTimes_;
}

// The thread has to be joined first: destroying a std::thread that is still joinable ends the
// process.
LinkFrameSource::~LinkFrameSource() { Stop(); }

void LinkFrameSource::Start() {
  // Set before the thread exists, or Run could find it false and leave at once. A running source
  // must be stopped before it is started again, as assigning over a joinable thread also ends the
  // process.
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

void LinkFrameSource::Stop() {
  running_ = false;
  // Lets Stop be called twice or without a Start. The join can take about a frame interval,
  // because Run looks at running_ only after its sleep.
  if (thread_.joinable()) thread_.join();
}

void LinkFrameSource::Run() {
  // Whole microseconds, rounded down: 30 fps gives 33333. fps_ must not be 0.
  const auto interval = std::chrono::microseconds(1000000 / fps_);
  auto next = std::chrono::steady_clock::now();
  tessaromedia::VideoFrame frame;
  uint32_t index = 0;
  std::vector<uint8_t> made;
  while (running_) {
    const std::vector<uint8_t>* picture = &made;
    const auto captured = std::chrono::steady_clock::now();
    // A flash takes the place of the picture due now. The index still moves on, so if slot 5
    // flashes, picture 5 is left out and picture 6 comes next.
    if (flash_ && flash_(captured)) {
      picture = &white_;
      // Held only to the end of this branch, so FlashTimes never waits for a delivery to finish.
      std::lock_guard<std::mutex> hold(flashLock_);
      flashTimes_.push_back(captured);
    } else if (inMemory_.empty()) {
      made = pictures_.Picture(index);
    } else {
      // Cycles through the stored pictures: with 30 of them, index 31 sends picture 1 again.
      picture = &inMemory_[index % inMemory_.size()];
    }
    frame.CopyFrame(static_cast<uint32_t>(picture->size()), picture->data());
    frame.SetWidth(pictures_.width());
    frame.SetHeight(pictures_.height());
    frame.SetRenderTime(tessaromedia::TickTime::MillisecondTimestamp());
    DeliverFrame(frame);
    frames_sent_ = static_cast<int>(++index);
    // Counted from the last due time and not from now, so a slow delivery does not shift the
    // schedule. If one takes 50 ms at a 33 ms interval, the next due time has already passed, the
    // sleep returns at once and the source catches up.
    next += interval;
    // A camera's pace: the next picture is due at a fixed time.
    std::this_thread::sleep_until(next);
  }
}

void LinkFrameConsumer::DeliverFrame(int /*id*/, tessaromedia::VideoFrame& video_frame,
                                     int /*num_csrcs*/, const uint32_t* /*CSRC*/) {
  DeliveredFrame delivered;
  // Taken before any scoring, so that the cost of the digest and the PSNR does not show up as
  // delay.
  delivered.delivered = std::chrono::steady_clock::now();
  // The render time is on the tick clock, which is the monotonic one like steady_clock's.
  delivered.due = std::chrono::steady_clock::time_point(
      std::chrono::milliseconds(video_frame.RenderTimeMs()));
  delivered.white = IsWhite(video_frame);
  delivered.timestamp = video_frame.TimeStamp();
  // Without scoring the digest is never filled in, and PicturesUnlike has nothing to match. The
  // length is cut to the picture's I420 size, as in DecodedDigests, so spare bytes at the end of a
  // buffer cannot make equal pictures differ.
  if (score_) {
    delivered.digest = PictureDigest(
        video_frame.Buffer(),
        std::min<size_t>(video_frame.Length(), platform::media::I420Size(video_frame.Width(),
                                                                          video_frame.Height())));
  }
  // A flash has no source picture to compare with, and a frame of another size cannot be compared
  // sample by sample. Both keep the initial frame number and PSNR.
  if (score_ && !delivered.white && video_frame.Width() == pictures_.width() &&
      video_frame.Height() == pictures_.height()) {
    delivered.frame = testbed::SyntheticPictureSource::FrameNumberOf(
        video_frame.Buffer(), video_frame.Width(), video_frame.Height());
    // The number read from the picture itself picks the source to compare with, so lost frames do
    // not spoil the pairing. A negative number means no PSNR.
    if (delivered.frame >= 0) {
      const std::vector<uint8_t> source = pictures_.Picture(static_cast<uint32_t>(delivered.frame));
      delivered.psnr = testbed::I420PsnrOf(source.data(), video_frame.Buffer(), video_frame.Width(),
                                           video_frame.Height());
    }
  }
  // Only the append is locked; the scoring above runs without holding up Frames or Count.
  std::lock_guard<std::mutex> hold(lock_);
  frames_.push_back(delivered);
}

std::vector<DeliveredFrame> LinkFrameConsumer::Frames() const {
  std::lock_guard<std::mutex> hold(lock_);
  return frames_;
}

size_t LinkFrameConsumer::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return frames_.size();
}

// Wraps a real encoder and stands between it and the engine: calls pass straight through, while
// finished images come to Encoded first. A type other than H.264 gets the VP8 encoder.
LinkRecordingEncoder::LinkRecordingEncoder(tessaromedia::VideoCodecType type) {
  if (type == tessaromedia::kVideoCodecH264) {
    encoder_ = std::make_unique<tessaromedia::H264Encoder>();
  } else {
    encoder_ = std::make_unique<tessaromedia::VP8Encoder>();
  }
  encoder_->RegisterEncodeCompleteCallback(this);
}

LinkRecordingEncoder::~LinkRecordingEncoder() { encoder_->Release(); }

int32_t LinkRecordingEncoder::InitEncode(const tessaromedia::VideoCodec* codecSettings,
                                         int32_t numberOfCores, uint32_t maxPayloadSize) {
  return encoder_->InitEncode(codecSettings, numberOfCores, maxPayloadSize);
}

int32_t LinkRecordingEncoder::Encode(const tessaromedia::RawImage& inputImage,
                                     const tessaromedia::CodecSpecificInfo* codecSpecificInfo,
                                     tessaromedia::EncodedFrameType frameType) {
  return encoder_->Encode(inputImage, codecSpecificInfo, frameType);
}

// Only remembers the callback. The inner encoder must keep reporting to this object, or the images
// would go past the recording.
int32_t LinkRecordingEncoder::RegisterEncodeCompleteCallback(
    tessaromedia::EncodedImageCallback* callback) {
  callback_ = callback;
  return 0;
}

int32_t LinkRecordingEncoder::Release() { return encoder_->Release(); }

int32_t LinkRecordingEncoder::SetChannelParameters(uint32_t packetLoss, int32_t rtt) {
  return encoder_->SetChannelParameters(packetLoss, rtt);
}

int32_t LinkRecordingEncoder::SetRates(uint32_t newBitRate, uint32_t frameRate) {
  return encoder_->SetRates(newBitRate, frameRate);
}

int32_t LinkRecordingEncoder::SetPeriodicKeyFrames(bool enable) {
  return encoder_->SetPeriodicKeyFrames(enable);
}

int32_t LinkRecordingEncoder::CodecConfigParameters(uint8_t* buffer, int32_t size) {
  return encoder_->CodecConfigParameters(buffer, size);
}

int32_t LinkRecordingEncoder::Encoded(tessaromedia::EncodedImage& image,
                                      const tessaromedia::CodecSpecificInfo* info,
                                      const tessaromedia::RTPFragmentationHeader* fragmentation) {
  {
    // Recorded before it is passed on, since the receiver gets the image by non-const reference
    // and could change it. The lock ends before the forwarding, so Payloads does not wait for the
    // engine's handling of the image.
    std::lock_guard<std::mutex> hold(lock_);
    recorded_.Encoded(image, info, fragmentation);
  }
  return callback_ != nullptr ? callback_->Encoded(image, info, fragmentation) : 0;
}

std::vector<testbed::RecordedPayload> LinkRecordingEncoder::Payloads() const {
  std::lock_guard<std::mutex> hold(lock_);
  return recorded_.payloads;
}

// 64-bit FNV-1a: xor each byte in, then multiply, wrapping modulo 2^64. It serves to compare
// pictures for exact equality; one changed sample gives another digest. An empty input returns the
// starting value.
uint64_t PictureDigest(const uint8_t* bytes, size_t length) {
  uint64_t digest = 14695981039346656037ull;
  for (size_t i = 0; i < length; ++i) {
    digest = (digest ^ bytes[i]) * 1099511628211ull;
  }
  return digest;
}

// Plays a recorded stream through a fresh decoder with nothing lost on the way, and returns the
// digests of its pictures in decoding order. These are what a receiver should show bit for bit.
// The list is empty if the decoder refuses the codec settings.
std::vector<uint64_t> DecodedDigests(const tessaromedia::VideoCodec& codec,
                                     const std::vector<testbed::RecordedPayload>& payloads) {
  const bool h264 = codec.codecType == tessaromedia::kVideoCodecH264;
  std::unique_ptr<tessaromedia::VideoDecoder> decoder;
  if (h264) {
    decoder = std::make_unique<tessaromedia::H264Decoder>();
  } else {
    decoder = std::make_unique<tessaromedia::VP8Decoder>();
  }
  testbed::RecordingDecodedCallback decoded;
  decoder->RegisterDecodeCompleteCallback(&decoded);
  std::vector<uint64_t> digests;
  if (decoder->InitDecode(&codec, 1) != 0) return digests;
  // Each round takes payloads [first, end) as one picture. For H.264, neighbours with equal
  // timestamps belong together: timestamps 100, 100, 200 give [0, 2) and then [2, 3). For VP8 each
  // payload is a picture of its own.
  for (size_t first = 0, end = 0; first < payloads.size(); first = end) {
    end = first + 1;
    while (h264 && end < payloads.size() && payloads[end].timeStamp == payloads[first].timeStamp) {
      ++end;
    }
    const std::span<const testbed::RecordedPayload> picture(payloads.data() + first, end - first);
    std::vector<uint8_t> bytes = h264 ? testbed::H264AnnexBFrame(picture) : picture[0].bytes;
    tessaromedia::EncodedImage image(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                     static_cast<uint32_t>(bytes.size()));
    image.encodedWidth = picture[0].width;
    image.encodedHeight = picture[0].height;
    image.timeStamp = picture[0].timeStamp;
    image.frameType = picture[0].frameType;
    image.completeFrame = true;
    // The callback object is kept for the whole run, so without this the digests of earlier
    // pictures would be added again.
    decoded.pictures.clear();
    // A picture that fails to decode adds no digest, and decoding goes on with the next one.
    if (decoder->Decode(image, false, nullptr, nullptr, 0) < 0) continue;
    for (const testbed::RecordedPicture& out : decoded.pictures) {
      digests.push_back(PictureDigest(
          out.bytes.data(),
          std::min(out.bytes.size(), platform::media::I420Size(out.width, out.height))));
    }
  }
  decoder->Release();
  return digests;
}

// Counts delivered pictures that do not appear in the sent list in order. Pictures lost on the way
// are fine; altered, repeated or reordered ones count. With digests 1, 2, 3, 4 sent and 1, 3, 2
// delivered, 1 and 3 match, and 2 is then sought only in what follows 3, so the result is 1. The
// frames must come from a consumer that scores.
size_t PicturesUnlike(const std::vector<DeliveredFrame>& frames,
                      const std::vector<uint64_t>& sentDigests) {
  size_t unlike = 0;
  size_t nextSent = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto sent = std::find(sentDigests.begin() + static_cast<ptrdiff_t>(nextSent),
                                sentDigests.end(), frames[i].digest);
    if (sent == sentDigests.end()) {
      printf("picture %zu (timestamp %u) unlike A's stream after its picture %zu\n", i,
             frames[i].timestamp, nextSent);
      ++unlike;
    } else {
      // The search goes on behind the match. After a miss the position stays where it was, so one
      // bad picture does not make the later ones fail.
      nextSent = static_cast<size_t>(sent - sentDigests.begin()) + 1;
    }
  }
  return unlike;
}

// Longest time without a new picture within [from, until], counting the waits at both ends. For 0
// to 1000 ms with deliveries at 100, 400 and 900, the gaps are 100, 300, 500 and 100, so the
// result is 500. With no delivery it is the whole span. The frames must be in order of delivery,
// as the loop ends at the first one past until.
double LongestFrozenMs(const std::vector<DeliveredFrame>& frames,
                       std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point until) {
  std::chrono::steady_clock::time_point previous = from;
  double frozenMs = 0;
  for (const DeliveredFrame& frame : frames) {
    if (frame.delivered < from) continue;
    if (frame.delivered > until) break;
    frozenMs = std::max(
        frozenMs, std::chrono::duration<double, std::milli>(frame.delivered - previous).count());
    previous = frame.delivered;
  }
  return std::max(frozenMs, std::chrono::duration<double, std::milli>(until - previous).count());
}

void LinkDecoderObserver::IncomingCodecChanged(int, const tessaromedia::VideoCodec& codec) {
  codecType = static_cast<int>(codec.codecType);
  width = codec.width;
  height = codec.height;
  ++codecs;
}

void LinkDecoderObserver::RequestNewKeyFrame(int) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The lock covers this list because KeyFrameRequestTimes copies it and an append may move its
  // storage.
  requestTimes_.push_back(std::chrono::steady_clock::now());
  ++keyFrameRequests;
}

std::vector<std::chrono::steady_clock::time_point> LinkDecoderObserver::KeyFrameRequestTimes()
    const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestTimes_;
}

// Sets up both sides, retrying if a port was taken. On failure it returns early with setUpError_
// naming the step, and neither sources nor consumers exist; ok_ is set only at the very end.
VideoEngineLink::VideoEngineLink(LinkConfig config)
    : config_(config), pictures_(config.width, config.height) {
  tessaromedia::VideoCodingModule::Codec(config_.codec == tessaromedia::kVideoCodecVP8 ? 0 : 1,
                                         &codec_);
  // These casts narrow: width and height must fit 16 bits and the frame rate 8, as 256 fps would
  // become 0.
  codec_.width = static_cast<uint16_t>(config_.width);
  codec_.height = static_cast<uint16_t>(config_.height);
  codec_.maxFramerate = static_cast<uint8_t>(config_.fps);
  codec_.startBitrate = config_.startKbit;
  codec_.maxBitrate = config_.maxKbit;
  codec_.minBitrate = 100;

  if (config_.recordEncoded) recorderA_ = std::make_unique<LinkRecordingEncoder>(config_.codec);
  // With an engine passed in, A and B are two wrappers around the same one. SetUpChannel tells the
  // sides apart by the wrapper's address, so this still works, but the destructor has to delete
  // the channels itself.
  if (config_.engine != nullptr) {
    a_ = std::make_unique<Engine>(config_.engine);
    b_ = std::make_unique<Engine>(config_.engine);
  } else {
    a_ = std::make_unique<Engine>();
    b_ = std::make_unique<Engine>();
  }
  // A port found free can be taken by another process before a channel binds it: such a set-up
  // starts again on fresh ports.
  constexpr int kAttempts = 5;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const SetUp result = Connect();
    if (result == SetUp::kDone) {
      setUpError_.clear();
      break;
    }
    // Only a taken port is worth another try; other failures would come back. After the fifth
    // attempt the last error stays in setUpError_.
    if (result == SetUp::kFailed || attempt == kAttempts) return;
    a_->base().DeleteChannel(channelA_);
    b_->base().DeleteChannel(channelB_);
    channelA_ = channelB_ = -1;
    // The relays are tied to the old ports, so they go too, and Connect builds new ones.
    rtp_.reset();
    rtcp_.reset();
  }

  sourceA_ = std::make_unique<LinkFrameSource>(kSourceIdA, pictures_, config_.fps,
                                               config_.picturesInMemory, config_.flash);
  // B's source exists in every set-up but feeds an encoder and runs only with bothWays. It never
  // flashes.
  sourceB_ = std::make_unique<LinkFrameSource>(kSourceIdB, pictures_, config_.fps,
                                               config_.picturesInMemory);
  consumerB_ = std::make_unique<LinkFrameConsumer>(pictures_, config_.scoreFrames);
  consumerA_ = std::make_unique<LinkFrameConsumer>(pictures_, config_.scoreFrames);
  // A's encoder takes the pictures of sourceA_, while consumerA_ gets what A's channel decodes,
  // which is B's video when both ways are in use.
  a_->WithChannel(channelA_,
                  [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder& encoder) {
                    sourceA_->RegisterFrameCallback(0, &encoder);
                    channel.RegisterFrameCallback(0, consumerA_.get());
                  });
  b_->WithChannel(channelB_,
                  [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder& encoder) {
                    channel.RegisterFrameCallback(0, consumerB_.get());
                    channel.RegisterCodecObserver(&decoderObserverB_);
                    if (config_.bothWays) sourceB_->RegisterFrameCallback(0, &encoder);
                  });
  ok_ = true;
}

// Makes one attempt: picks ports, builds the relays and sets up A, then B. Each side is given the
// relay's port as its destination, never the peer's, so all traffic passes through the relays. Of
// each pair of ports the first carries RTP and the second RTCP.
VideoEngineLink::SetUp VideoEngineLink::Connect() {
  const std::vector<uint16_t> portsA = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
  const std::vector<uint16_t> portsB = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
  if (portsA.size() != 2 || portsB.size() != 2) {
    setUpError_ = "no free ports";
    return SetUp::kFailed;
  }
  // Only the direction from A to B is impaired; the way back has the default Impairment. The RTCP
  // relay gets seed + 1, so with seed 7 the relays run on 7 and 8 and do not share one sequence.
  rtp_ =
      std::make_unique<testbed::UdpImpairer>(testbed::UdpImpairer::Endpoint{kLoopback, portsA[0]},
                                             testbed::UdpImpairer::Endpoint{kLoopback, portsB[0]},
                                             config_.aToB, testbed::Impairment{}, config_.seed);
  rtcp_ = std::make_unique<testbed::UdpImpairer>(
      testbed::UdpImpairer::Endpoint{kLoopback, portsA[1]},
      testbed::UdpImpairer::Endpoint{kLoopback, portsB[1]}, config_.rtcpAToB,
      testbed::Impairment{}, config_.seed + 1);
  if (!rtp_->ok() || !rtcp_->ok()) {
    setUpError_ = "relay sockets";
    return SetUp::kFailed;
  }
  const SetUp a = SetUpChannel(*a_, channelA_, portsA[0], portsA[1], rtp_->portA(), rtcp_->portA());
  if (a != SetUp::kDone) return a;
  return SetUpChannel(*b_, channelB_, portsB[0], portsB[1], rtp_->portB(), rtcp_->portB());
}

// Creates the channel and takes it through its set-up in order, up to the first step that fails.
// The channel's number is written to the caller's variable, which the constructor needs for
// cleaning up before a retry.
VideoEngineLink::SetUp VideoEngineLink::SetUpChannel(Engine& engine, int& channel,
                                                     uint16_t rtpPort, uint16_t rtcpPort,
                                                     uint16_t destinationRtp,
                                                     uint16_t destinationRtcp) {
  const std::string side = &engine == a_.get() ? "A " : "B ";
  if (engine.base().CreateChannel(channel) != 0) {
    setUpError_ = side + "CreateChannel";
    return SetUp::kFailed;
  }
  SetUp result = SetUp::kDone;
  // True while every step went; names the first that did not.
  auto step = [&](bool done, const std::string& name, SetUp failure = SetUp::kFailed) {
    if (result == SetUp::kDone && !done) {
      result = failure;
      setUpError_ = side + name;
    }
    return result == SetUp::kDone;
  };
  const bool sender = &engine == a_.get();
  engine.WithChannel(channel, [&](tessaromedia::ViEChannel& vie_channel,
                                  tessaromedia::ViEEncoder& encoder) {
    // Only A's stream is recorded. The recorder is registered under the payload type of the codec
    // that SetEncoder is given next.
    if (recorderA_ != nullptr && sender &&
        !step(encoder.RegisterExternalEncoder(recorderA_.get(), codec_.plType) == 0,
              "RegisterExternalEncoder")) {
      return;
    }
    // SetLocalReceiver is the one step that reports kPortTaken, and so the only one that leads to
    // a retry on other ports.
    if (!step(encoder.SetEncoder(codec_) == 0, "SetEncoder") ||
        !step(vie_channel.SetSendCodec(codec_) == 0, "SetSendCodec") ||
        !step(vie_channel.SetReceiveCodec(codec_) == 0, "SetReceiveCodec") ||
        !step(vie_channel.SetLocalReceiver(rtpPort, rtcpPort, kLoopback) == 0,
              "SetLocalReceiver on ports " + std::to_string(rtpPort) + "/" +
                  std::to_string(rtcpPort),
              SetUp::kPortTaken) ||
        !step(vie_channel.SetSendDestination(kLoopback, destinationRtp, destinationRtcp, 0, 0) == 0,
              "SetSendDestination")) {
      return;
    }
    // Both sides learn to receive RED and ULPFEC whatever protection is chosen, so a sender that
    // uses them is understood.
    for (const auto& [type, payload, name] :
         {std::tuple{tessaromedia::kVideoCodecRED, kRedPayloadType, "red"},
          std::tuple{tessaromedia::kVideoCodecULPFEC, kFecPayloadType, "ulpfec"}}) {
      // Zeroed, so the name still ends in a null byte after strncpy copies at most one byte less
      // than the array holds.
      tessaromedia::VideoCodec fec_codec{};
      fec_codec.codecType = type;
      fec_codec.plType = payload;
      strncpy(fec_codec.plName, name, sizeof(fec_codec.plName) - 1);
      step(vie_channel.SetReceiveCodec(fec_codec) == 0, std::string("SetReceiveCodec ") + name);
    }
    // B's own set-up goes through the engine's interfaces, which take the manager's hold.
    if (!sender && config_.protectB) return;
    int protection = 0;
    // Without peerResends only A goes unprotected; B keeps the configured protection. With kNack,
    // for instance, B asks for lost packets but A does not have NACK switched on to answer. For
    // kNone protection stays 0 and the step below passes.
    switch (sender && !config_.peerResends ? LinkProtection::kNone : config_.protection) {
      case LinkProtection::kNone:
        break;
      case LinkProtection::kNack:
        protection = vie_channel.SetNACKStatus(true);
        break;
      case LinkProtection::kFec:
        protection = vie_channel.SetFECStatus(true, kRedPayloadType, kFecPayloadType);
        break;
      case LinkProtection::kHybrid:
        protection = vie_channel.SetHybridNACKFECStatus(true, kRedPayloadType, kFecPayloadType);
        break;
      case LinkProtection::kKeyOnLossShielded:
        protection = vie_channel.SetSignalPacketLossStatus(true, false);
        if (protection == 0) protection = vie_channel.setShieldMosaic(true);
        break;
    }
    // The encoder is told to update only after the channel has accepted its new mode.
    if (step(protection == 0, "protection")) {
      step(encoder.UpdateProtectionMethod() == 0, "UpdateProtectionMethod");
    }
  });
  // The steps above returned early for this side, so B's protection is still to be set. This waits
  // until WithChannel has returned.
  if (result == SetUp::kDone && !sender && config_.protectB) {
    step(config_.protectB(channel) == 0, "protection");
  }
  // Reports wait for Start: one sent before the other side receives would be forwarded and
  // dropped there, never counted.
  engine.WithChannel(channel, [&](tessaromedia::ViEChannel& vie_channel,
                                  tessaromedia::ViEEncoder&) {
    // The mode found is kept, at index 0 for A and 1 for B, so that Start can put it back after it
    // was switched off here.
    tessaromedia::RTCPMethod& mode = rtcpModes_[sender ? 0 : 1];
    if (step(vie_channel.GetRTCPMode(mode) == 0, "GetRTCPMode")) {
      step(vie_channel.SetRTCPMode(tessaromedia::kRtcpOff) == 0, "SetRTCPMode");
    }
  });
  return result;
}

// Opens both receivers, then restores the reports, then begins to send; in another order early
// packets would reach a side that is not receiving yet. Needs a successful set-up, as the sources
// do not exist otherwise. The time returned is taken just before A starts to send.
std::chrono::steady_clock::time_point VideoEngineLink::Start() {
  a_->base().StartReceive(channelA_);
  b_->base().StartReceive(channelB_);
  for (auto [engine, channel, mode] : {std::tuple{a_.get(), channelA_, rtcpModes_[0]},
                                       std::tuple{b_.get(), channelB_, rtcpModes_[1]}}) {
    // A copy: clang does not let a lambda capture a structured binding.
    const auto rtcpMode = mode;
    engine->WithChannel(channel, [&](tessaromedia::ViEChannel& vie_channel,
                                     tessaromedia::ViEEncoder&) {
      vie_channel.SetRTCPMode(rtcpMode);
    });
  }
  const auto started = std::chrono::steady_clock::now();
  a_->base().StartSend(channelA_);
  sourceA_->Start();
  if (config_.bothWays) {
    b_->base().StartSend(channelB_);
    sourceB_->Start();
  }
  return started;
}

// Ends the flow from its origin: first the source threads, then sending, then the reports. After
// that it waits for packets still held in the relays, so that their records are complete.
void VideoEngineLink::Stop() {
  if (sourceA_ != nullptr) sourceA_->Stop();
  if (sourceB_ != nullptr) sourceB_->Stop();
  if (!ok_) return;
  a_->base().StopSend(channelA_);
  b_->base().StopSend(channelB_);
  // Reports left on would keep adding datagrams to the relays, and the wait below could run to its
  // limit.
  a_->WithChannel(channelA_, [](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
    channel.SetRTCPMode(tessaromedia::kRtcpOff);
  });
  b_->WithChannel(channelB_, [](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
    channel.SetRTCPMode(tessaromedia::kRtcpOff);
  });
  // Quiet once neither relay saw a datagram for a while.
  size_t seen = rtp_->Records().size() + rtcp_->Records().size();
  auto quietSince = std::chrono::steady_clock::now();
  // Bounds the wait if traffic never ceases. Otherwise, with a last datagram noticed at 100 ms,
  // the loop ends shortly after 500 ms.
  const auto limit = quietSince + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t now = rtp_->Records().size() + rtcp_->Records().size();
    if (now != seen) {
      seen = now;
      quietSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - quietSince > kQuietPeriod) {
      break;
    }
  }
}

std::vector<testbed::RecordedPayload> VideoEngineLink::EncodedA() const {
  return recorderA_ != nullptr ? recorderA_->Payloads() : std::vector<testbed::RecordedPayload>{};
}

// Needs recordEncoded. Without it the list is empty, and PicturesUnlike would count each delivered
// picture as unlike.
std::vector<uint64_t> VideoEngineLink::DecodedDigestsA() const {
  return DecodedDigests(codec_, EncodedA());
}

VideoEngineLink::~VideoEngineLink() {
  // The source threads are joined first, so none of them delivers a picture to an encoder that is
  // being taken down.
  if (sourceA_ != nullptr) sourceA_->Stop();
  if (sourceB_ != nullptr) sourceB_->Stop();
  // The engines delete their channels and encoders; the sources and consumers go after them, so
  // the encoders leave the sources first. An engine of another's keeps going: the channels go
  // here.
  if (ok_) {
    a_->WithChannel(channelA_, [&](tessaromedia::ViEChannel&, tessaromedia::ViEEncoder& encoder) {
      sourceA_->DeregisterFrameCallback(&encoder);
    });
    b_->WithChannel(channelB_, [&](tessaromedia::ViEChannel&, tessaromedia::ViEEncoder& encoder) {
      if (config_.bothWays) sourceB_->DeregisterFrameCallback(&encoder);
    });
  }
  if (config_.engine != nullptr) {
    a_->base().DeleteChannel(channelA_);
    b_->base().DeleteChannel(channelB_);
  }
  // Reset by hand, so the engines are gone before the members they were given raw pointers to: the
  // recorder, the consumers and the codec observer. The relays go after the engines that send
  // through them.
  a_.reset();
  b_.reset();
  rtp_.reset();
  rtcp_.reset();
}

namespace {

// Keeps empty fields, so positions stay right: "a;;" gives "a", "" and "". An empty text gives no
// fields at all.
std::vector<std::string> SplitFields(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline reports no last field when the text ends in a separator, so that empty one is added
  // here.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

}  // namespace

// Lists the generic NACKs in a capture, each with its sending time and the sequence numbers it
// asks for. tshark only filters the packets and hands over their raw payload; the numbers are read
// from those bytes. A capture that cannot be read gives an empty list, the same as one without
// NACKs.
std::vector<LinkNack> LinkTsharkNacks(const std::string& path,
                                      const std::vector<uint16_t>& rtcpPorts) {
  std::string command = "tshark -r " + path;
  // Tells tshark to read these ports as RTCP, since the ports are picked anew for each run and
  // mean nothing to it.
  for (uint16_t port : rtcpPorts) command += " -d udp.port==" + std::to_string(port) + ",rtcp";
  command += " -Y rtcp.rtpfb.fmt==1 -T fields -e frame.time_epoch -e udp.payload 2>/dev/null";
  std::vector<LinkNack> nacks;
  const std::optional<std::string> output = testbed::CommandOutput(command);
  if (!output.has_value()) return nacks;
  std::istringstream lines(*output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double seconds = 0;
    std::string hex;
    if (!(fields >> seconds >> hex)) continue;
    std::vector<uint8_t> bytes;
    // Two hex digits make a byte: "80cd" gives 0x80 and 0xcd. A single digit left at the end is
    // ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    LinkNack nack;
    // Wall-clock time, as in the capture. The other times here are on steady_clock, so the two
    // cannot be subtracted directly. A double holds present epoch seconds finely enough for
    // microseconds.
    nack.sent = std::chrono::system_clock::time_point(
        std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6)));
    nack.numbers = tessaromedia::test::GenericNackNumbers(bytes.data(), bytes.size());
    if (!nack.numbers.empty()) nacks.push_back(std::move(nack));
  }
  return nacks;
}

// Counts the RTP payload types, RTCP packet types and malformed frames that tshark sees in a
// capture. RTCP feedback is counted with its format, as in "205/1".
LinkPacketKinds LinkTsharkKinds(const std::string& path, const std::vector<uint16_t>& rtpPorts,
                                const std::vector<uint16_t>& rtcpPorts) {
  std::string command = "tshark -r " + path;
  for (uint16_t port : rtpPorts) command += " -d udp.port==" + std::to_string(port) + ",rtp";
  for (uint16_t port : rtcpPorts) command += " -d udp.port==" + std::to_string(port) + ",rtcp";
  // Fields are parted by semicolons, while occurrence=a lists each value of a repeated field,
  // parted by commas. The order of the -e options fixes the indexes used below, so the two must
  // change together.
  command +=
      " -d rtp.pt==120,vp8 -d rtp.pt==96,h264 -T fields -E separator=\\; -E occurrence=a"
      " -e rtp.p_type -e rtcp.pt -e rtcp.rtpfb.fmt -e rtcp.psfb.fmt -e _ws.malformed"
      " -e frame.number -e frame.protocols -e _ws.col.Info 2>/dev/null";
  LinkPacketKinds kinds;
  const std::optional<std::string> output = testbed::CommandOutput(command);
  if (!output.has_value()) {
    // Raises the count without adding a frame to the list; LinkMalformedFrames knows an unreadable
    // capture by that difference.
    ++kinds.malformed;  // unreadable
    return kinds;
  }
  const auto split = SplitFields;
  std::istringstream lines(*output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields = split(line, ';');
    // Short lines are filled up, so indexes 0 to 7 exist. The info text comes last, so a semicolon
    // within it cuts off only its own tail and moves no other field.
    fields.resize(8);
    if (!fields[0].empty()) ++kinds.rtpPayloadTypes[std::atoi(fields[0].c_str())];
    // The feedback formats follow the feedback packets of a compound in order.
    const std::vector<std::string> rtpfb = split(fields[2], ',');
    const std::vector<std::string> psfb = split(fields[3], ',');
    size_t nextRtpfb = 0, nextPsfb = 0;
    // Walks the packets of a compound and takes the next format for each feedback packet. Types
    // "201,205,206" with transport format "1" and payload-specific format "4" count as 201, 205/1
    // and 206/4.
    for (const std::string& type : split(fields[1], ',')) {
      if (type == "205" && nextRtpfb < rtpfb.size()) {
        ++kinds.rtcpTypes[type + "/" + rtpfb[nextRtpfb++]];
      } else if (type == "206" && nextPsfb < psfb.size()) {
        ++kinds.rtcpTypes[type + "/" + psfb[nextPsfb++]];
      } else {
        // Also takes a feedback packet whose format tshark did not give; it is counted under its
        // bare type.
        ++kinds.rtcpTypes[type];
      }
    }
    if (!fields[4].empty()) {
      ++kinds.malformed;
      kinds.malformedFrames.push_back("frame " + fields[5] + " " + fields[6] + ": " + fields[7]);
    }
  }
  return kinds;
}

// Puts the malformed frames of both captures into text, one per line, marked with the capture they
// came from. An empty result means both were read and nothing in them was malformed.
std::string LinkMalformedFrames(const LinkPacketKinds& media, const LinkPacketKinds& reports) {
  std::string lines;
  for (const auto* kinds : {&media, &reports}) {
    const char* capture = kinds == &media ? "media" : "reports";
    // Each malformed frame adds to both the count and the list, so a larger count can only come
    // from a failed read.
    if (kinds->malformed > kinds->malformedFrames.size()) {
      lines += std::string(capture) + ": capture unreadable\n";
    }
    for (const std::string& frame : kinds->malformedFrames) {
      lines += std::string(capture) + " " + frame + "\n";
    }
  }
  return lines;
}

}  // namespace vietest
