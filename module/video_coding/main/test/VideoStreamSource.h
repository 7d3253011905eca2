#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "module/interface/CodecInst.h"
#include "module/interface/ParsedRtpHeader.h"

// A synthetic video sender for the network simulator: VP8-like, H.264-like or layered VP8-like
// frames at a fixed frame rate, cut into RTP packets whose headers carry what the RTP layer hands
// the video coding module, and whose payload bytes name their frame and packet so that assembled
// frames can be checked byte for byte. Sizes follow a target rate: key frames every few seconds
// (or on request) are ten times a delta frame of 1-4 packets. Deterministic for its seed; one
// thread.
namespace testbed {

enum class StreamCodec { kVp8, kH264, kVp8Layered };

struct StreamConfig {
  StreamCodec codec = StreamCodec::kVp8;
  int frameRate = 30;
  int bitrateKbps = 500;
  uint16_t firstSequenceNumber = 1000;
  uint32_t firstTimestamp = 90000;
  int keyFrameIntervalMs = 3000;
  int maxPayloadBytes = 1200;  // VP8; H.264 units go single up to 1400, else FU-A of 1398
  int temporalLayers = 3;      // layered VP8
  int emptyPacketEvery = 0;    // a packet without media after every Nth base-layer frame
  uint32_t seed = 1;
};

// One packet as it leaves the sender. H.264 FU-A fragments are separate packets here; the
// simulator's RTP layer delivers their unit once all have arrived.
struct SentVideoPacket {
  uint32_t frame = 0;
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  bool marker = false;
  tessaromedia::PayloadFrameType frameType = tessaromedia::kVideoFrameDelta;
  tessaromedia::RTPVideoHeader video{};
  std::vector<uint8_t> payload;
  // H.264: the unit's fragments share `unitFirstSeq`/`unitLastSeq`; other packets are their own.
  uint16_t unitFirstSeq = 0;
  uint16_t unitLastSeq = 0;
  bool fragment = false;
  int64_t sendTimeUs = 0;
};

struct SentVideoFrame {
  uint32_t index = 0;
  uint32_t timestamp = 0;
  bool key = false;
  int temporalIdx = -1;
  std::vector<uint8_t> bytes;  // every media payload in order: what a complete frame holds
  uint16_t firstSeq = 0;
  uint16_t lastSeq = 0;
  int64_t captureMs = 0;
};

class VideoStreamSource {
 public:
  explicit VideoStreamSource(StreamConfig config);

  // The next frame, captured at `captureMs` (sender time); appends its packets to `packets`.
  const SentVideoFrame& NextFrame(int64_t captureMs, std::vector<SentVideoPacket>& packets);
  // The next frame will be a key frame.
  void RequestKeyFrame() { keyRequested_ = true; }

  const std::vector<SentVideoFrame>& frames() const { return frames_; }
  const StreamConfig& config() const { return config_; }
  int64_t FrameIntervalUs() const { return 1000000 / config_.frameRate; }

 private:
  int TemporalIdx(uint32_t frame) const;
  bool LayerSync(uint32_t frame) const;
  void CutVp8(SentVideoFrame& frame, int bytes, std::vector<SentVideoPacket>& packets);
  void CutH264(SentVideoFrame& frame, int bytes, std::vector<SentVideoPacket>& packets);
  SentVideoPacket Packet(const SentVideoFrame& frame, int index, int bytes);

  StreamConfig config_;
  std::mt19937 random_;
  std::vector<SentVideoFrame> frames_;
  uint16_t nextSeq_;
  int64_t lastKeyMs_ = -1;
  bool keyRequested_ = false;
  int16_t pictureId_ = 0;
  int16_t tl0PicIdx_ = 0;
  int baseFrames_ = 0;
};

}  // namespace testbed
