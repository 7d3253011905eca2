#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/VideoCodec.h"
#include "module/interface/VideoEncoder.h"
#include "module/video_coding/codecs/vp8/test/CodecTestSupport.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "testing/media/UdpImpairer.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEFrameCallback.h"
#include "video_engine/source/ViEFrameProviderBase.h"
#include "video_engine/test/ViETestSupport.h"

// Two video engines in one process, one channel each on kernel-chosen ports of 127.0.0.1, RTP
// and RTCP of each direction through a testbed::UdpImpairer. A frame source on a thread of its
// own feeds synthetic pictures (the frame number as a pixel block, render times from the real
// clock) to an encoder; a frame consumer on the receiving channel names each picture, keeps its
// delivery time and its PSNR against the source.
namespace vietest {

// Frame rates, rates and delivery within a time are checked only in the plain build: under a
// sanitizer the codecs run several times slower than the stream's pace.
using platform::test::kRealTimeFiguresMeasured;

// How the sending channel protects its stream against loss. kKeyOnLossShielded: no NACK or FEC;
// the receiver asks for a key frame on every loss and decodes nothing damaged (shield flag).
enum class LinkProtection { kNone, kNack, kFec, kHybrid, kKeyOnLossShielded };

struct LinkConfig {
  tessaromedia::VideoCodecType codec = tessaromedia::kVideoCodecVP8;
  uint32_t width = 352;
  uint32_t height = 288;
  uint32_t fps = 30;
  uint32_t startKbit = 800;
  uint32_t maxKbit = 2500;
  LinkProtection protection = LinkProtection::kNone;
  // Whether A resends what B asks for by NACK; false: A keeps to no protection whatever B's is,
  // as a peer whose offer named no NACK answered by a side that asks for it all the same.
  bool peerResends = true;
  bool bothWays = false;  // B sends to A as well
  testbed::Impairment aToB;
  testbed::Impairment rtcpAToB;  // A's reports
  uint64_t seed = 7;
  // Pictures made before the start and then cycled (frames from memory); 0: each picture is
  // made when it is due.
  uint32_t picturesInMemory = 0;
  // Whether the consumers name and score every picture; a benchmark only counts them.
  bool scoreFrames = true;
  // Asked with each picture's capture time: true sends a white picture in its place.
  std::function<bool(std::chrono::steady_clock::time_point)> flash;
  // Whether A's encoder keeps a copy of every payload it makes (VideoEngineLink::EncodedA).
  bool recordEncoded = false;
  // Both channels in this engine, made and initialised elsewhere (not owned), in place of two of
  // the link's own.
  tessaromedia::VideoEngine* engine = nullptr;
  // Sets B's channel against loss in place of `protection` (A keeps `protection`); 0 when done.
  std::function<int(int channel)> protectB;
};

// A received picture as the consumer saw it.
struct DeliveredFrame {
  int frame = -1;
  double psnr = 0;
  bool white = false;
  uint32_t timestamp = 0;  // RTP
  uint64_t digest = 0;     // of the picture's bytes, when scored
  std::chrono::steady_clock::time_point delivered;
  // When the frame is due on screen: a renderer holds a frame decoded early until then.
  std::chrono::steady_clock::time_point due;
};

// Frames from memory at a real-time pace, delivered to the registered consumers.
class LinkFrameSource : public tessaromedia::ViEFrameProviderBase {
 public:
  LinkFrameSource(int id, const testbed::SyntheticPictureSource& pictures, uint32_t fps,
                  uint32_t picturesInMemory = 0,
                  std::function<bool(std::chrono::steady_clock::time_point)> flash = {});
  ~LinkFrameSource() override;

  void Start();
  void Stop();
  int FramesSent() const { return frames_sent_; }
  // When the white pictures were captured.
  std::vector<std::chrono::steady_clock::time_point> FlashTimes() const;
  int FrameCallbackChanged() override { return 0; }

 private:
  void Run();

  const testbed::SyntheticPictureSource& pictures_;
  const uint32_t fps_;
  std::vector<std::vector<uint8_t>> inMemory_;
  const std::function<bool(std::chrono::steady_clock::time_point)> flash_;
  std::vector<uint8_t> white_;
  mutable std::mutex flashLock_;
  std::vector<std::chrono::steady_clock::time_point> flashTimes_;  // Guarded by flashLock_.
  std::atomic<bool> running_{false};
  std::atomic<int> frames_sent_{0};
  std::thread thread_;
};

// Names and scores every delivered picture.
class LinkFrameConsumer : public tessaromedia::ViEFrameCallback {
 public:
  LinkFrameConsumer(const testbed::SyntheticPictureSource& pictures, bool score)
      : pictures_(pictures), score_(score) {}
  void DeliverFrame(int id, tessaromedia::VideoFrame& video_frame, int num_csrcs,
                    const uint32_t* CSRC) override;
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int) override {}

  std::vector<DeliveredFrame> Frames() const;
  size_t Count() const;

 private:
  const testbed::SyntheticPictureSource& pictures_;
  const bool score_;
  mutable std::mutex lock_;
  std::vector<DeliveredFrame> frames_;  // Guarded by lock_.
};

// One of the codec library's encoders, keeping a copy of every payload it hands out.
class LinkRecordingEncoder : public tessaromedia::VideoEncoder,
                             private tessaromedia::EncodedImageCallback {
 public:
  explicit LinkRecordingEncoder(tessaromedia::VideoCodecType type);
  ~LinkRecordingEncoder() override;

  int32_t InitEncode(const tessaromedia::VideoCodec* codecSettings, int32_t numberOfCores,
                     uint32_t maxPayloadSize) override;
  int32_t Encode(const tessaromedia::RawImage& inputImage,
                 const tessaromedia::CodecSpecificInfo* codecSpecificInfo,
                 tessaromedia::EncodedFrameType frameType) override;
  int32_t RegisterEncodeCompleteCallback(tessaromedia::EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t SetChannelParameters(uint32_t packetLoss, int32_t rtt) override;
  int32_t SetRates(uint32_t newBitRate, uint32_t frameRate) override;
  int32_t SetPeriodicKeyFrames(bool enable) override;
  int32_t CodecConfigParameters(uint8_t* buffer, int32_t size) override;

  std::vector<testbed::RecordedPayload> Payloads() const;

 private:
  int32_t Encoded(tessaromedia::EncodedImage& image, const tessaromedia::CodecSpecificInfo* info,
                  const tessaromedia::RTPFragmentationHeader* fragmentation) override;

  std::unique_ptr<tessaromedia::VideoEncoder> encoder_;
  tessaromedia::EncodedImageCallback* callback_ = nullptr;  // the encoding thread's
  mutable std::mutex lock_;
  testbed::RecordingEncodedCallback recorded_;  // Guarded by lock_.
};

// The digest of a picture's bytes (FNV-1a).
uint64_t PictureDigest(const uint8_t* bytes, size_t length);

// Decodes `payloads` in turn with the codec library's decoder for `codec` (H.264 payloads
// gathered into a frame by timestamp): the digest of each picture, in order. A frame that fails
// to decode has none.
std::vector<uint64_t> DecodedDigests(const tessaromedia::VideoCodec& codec,
                                     const std::vector<testbed::RecordedPayload>& payloads);

// How many of `frames` are unlike every picture of the sender's own stream decoded apart
// (`sentDigests`, in order) after the one the picture before matched; each such is printed.
size_t PicturesUnlike(const std::vector<DeliveredFrame>& frames,
                      const std::vector<uint64_t>& sentDigests);

// The longest time no new picture came in [from, until]: from `from` to the first picture, between
// pictures, and from the last one to `until`.
double LongestFrozenMs(const std::vector<DeliveredFrame>& frames,
                       std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point until);

// Keeps the codec the receiving channel reports.
class LinkDecoderObserver : public tessaromedia::ViEDecoderObserver {
 public:
  void IncomingCodecChanged(int, const tessaromedia::VideoCodec& codec) override;
  void IncomingRate(int, unsigned int, unsigned int) override {}
  void RequestNewKeyFrame(int) override;
  // When the channel asked for each key frame.
  std::vector<std::chrono::steady_clock::time_point> KeyFrameRequestTimes() const;
  std::atomic<int> codecs{0};
  std::atomic<int> keyFrameRequests{0};  // once the channel's request callback is on
  std::atomic<int> codecType{-1};
  std::atomic<int> width{0};
  std::atomic<int> height{0};

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> requestTimes_;
};

// What tshark makes of a relay's pcap: RTP payload types, RTCP packet types ("200", or
// "205/1" with the feedback format) and malformed packets. The ports are read as RTP and RTCP;
// payload type 120 as VP8 and 96 as H.264.
struct LinkPacketKinds {
  std::map<int, size_t> rtpPayloadTypes;
  std::map<std::string, size_t> rtcpTypes;
  size_t malformed = 0;
  // Each malformed packet as tshark lists it: frame number, protocols and summary.
  std::vector<std::string> malformedFrames;
};
LinkPacketKinds LinkTsharkKinds(const std::string& path, const std::vector<uint16_t>& rtpPorts,
                                const std::vector<uint16_t>& rtcpPorts);
// The malformed packets of both captures, one a line, for a failure message.
std::string LinkMalformedFrames(const LinkPacketKinds& media, const LinkPacketKinds& reports);

// The generic NACKs (RFC 4585) in a relay's pcap, as tshark reads them: when each left the relay
// and the sequence numbers it names. Empty when the pcap cannot be read.
struct LinkNack {
  std::chrono::system_clock::time_point sent;
  std::vector<uint16_t> numbers;
};
std::vector<LinkNack> LinkTsharkNacks(const std::string& path,
                                      const std::vector<uint16_t>& rtcpPorts);

class VideoEngineLink {
 public:
  explicit VideoEngineLink(LinkConfig config);
  ~VideoEngineLink();

  // Starts receiving on both sides, then their reports, then sending on A (and B when both
  // ways); the time A's send started.
  std::chrono::steady_clock::time_point Start();
  // Stops the sources and the sending, then waits until the relays are quiet.
  void Stop();

  Engine& a() { return *a_; }
  Engine& b() { return *b_; }
  int channelA() const { return channelA_; }
  int channelB() const { return channelB_; }
  LinkFrameSource& sourceA() { return *sourceA_; }
  LinkFrameSource& sourceB() { return *sourceB_; }
  LinkFrameConsumer& consumerB() { return *consumerB_; }
  LinkFrameConsumer& consumerA() { return *consumerA_; }
  LinkDecoderObserver& decoderObserverB() { return decoderObserverB_; }
  testbed::UdpImpairer& rtp() { return *rtp_; }
  testbed::UdpImpairer& rtcp() { return *rtcp_; }
  const testbed::SyntheticPictureSource& pictures() const { return pictures_; }
  // The payloads A's encoder made, with config.recordEncoded.
  std::vector<testbed::RecordedPayload> EncodedA() const;
  // The digest of each picture A's payloads decode to, in order, with config.recordEncoded.
  std::vector<uint64_t> DecodedDigestsA() const;
  bool ok() const { return ok_; }
  // The side and step of the set-up that failed; empty once set up.
  const std::string& setUpError() const { return setUpError_; }

 private:
  enum class SetUp { kDone, kPortTaken, kFailed };
  // Takes ports, opens the relays and sets both channels up.
  SetUp Connect();
  SetUp SetUpChannel(Engine& engine, int& channel, uint16_t rtpPort, uint16_t rtcpPort,
                     uint16_t destinationRtp, uint16_t destinationRtcp);

  LinkConfig config_;
  testbed::SyntheticPictureSource pictures_;
  tessaromedia::VideoCodec codec_{};
  std::unique_ptr<LinkRecordingEncoder> recorderA_;  // outlives A's engine, which uses it
  std::unique_ptr<Engine> a_;
  std::unique_ptr<Engine> b_;
  int channelA_ = -1;
  int channelB_ = -1;
  std::unique_ptr<testbed::UdpImpairer> rtp_;
  std::unique_ptr<testbed::UdpImpairer> rtcp_;
  std::unique_ptr<LinkFrameSource> sourceA_;
  std::unique_ptr<LinkFrameSource> sourceB_;
  std::unique_ptr<LinkFrameConsumer> consumerB_;
  std::unique_ptr<LinkFrameConsumer> consumerA_;
  LinkDecoderObserver decoderObserverB_;
  // The channels' (A's, B's), from Start.
  tessaromedia::RTCPMethod rtcpModes_[2] = {tessaromedia::kRtcpCompound,
                                            tessaromedia::kRtcpCompound};
  bool ok_ = false;
  std::string setUpError_;
};

}  // namespace vietest
