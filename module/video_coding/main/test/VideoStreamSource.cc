/*
 * Produces a repeatable stream of synthetic video frames cut into RTP-style packets. NextFrame
 * picks the frame's layer and whether it is a key frame, draws a size around the target rate, and
 * hands the bytes to the VP8 or H.264 cutter. Both cutters build their packets through Packet,
 * which takes the next sequence number, so the order of those calls is the order on the wire. The
 * picture and base-layer counters describe the frame being cut and move on only after it is
 * finished.
 */
#include "module/video_coding/main/test/VideoStreamSource.h"

#include <algorithm>

namespace testbed {

using namespace tessaromedia;

namespace {

constexpr int kKeyFrameFactor = 10;
constexpr int kH264SingleUnitMax = 1400;
constexpr int kH264FragmentBytes = 1398;
constexpr int kParameterSetBytes = 20;

}  // namespace

VideoStreamSource::VideoStreamSource(StreamConfig config)
    : config_(config), random_(config.seed), nextSeq_(config.firstSequenceNumber) {}

// Gives -1 for streams without layers, and callers rely on that sign: a test for <= 0 accepts
// base-layer and unlayered frames alike. With three layers, frames 4, 5, 6, 7 get layers 0, 2, 1,
// 2.
int VideoStreamSource::TemporalIdx(uint32_t frame) const {
  if (config_.codec != StreamCodec::kVp8Layered) return -1;
  static constexpr int kThreeLayers[4] = {0, 2, 1, 2};
  if (config_.temporalLayers >= 3) return kThreeLayers[frame % 4];
  if (config_.temporalLayers == 2) return static_cast<int>(frame % 2);
  return 0;
}

bool VideoStreamSource::LayerSync(uint32_t frame) const {
  // In 0, 2, 1, 2 the first two upper-layer frames after a base frame refer to it alone; with two
  // layers every upper frame does.
  if (config_.temporalLayers >= 3) return frame % 4 == 1 || frame % 4 == 2;
  // A single-layer stream also lands here, but CutVp8 asks only for frames above the base layer.
  return true;
}

// Consumes a sequence number even when `bytes` is 0, and the number wraps from 65535 to 0. The
// unit range starts as the packet itself; CutH264 widens it for fragments.
SentVideoPacket VideoStreamSource::Packet(const SentVideoFrame& frame, int index, int bytes) {
  SentVideoPacket packet;
  packet.frame = frame.index;
  packet.sequenceNumber = nextSeq_++;
  packet.timestamp = frame.timestamp;
  packet.frameType = frame.key ? kVideoFrameKey : kVideoFrameDelta;
  packet.payload.resize(bytes);
  // The first bytes name the frame and the packet.
  for (int i = 0; i < bytes; ++i) {
    packet.payload[i] = static_cast<uint8_t>(frame.index * 31 + index * 7 + i);
  }
  // Low byte first: packet 2 of frame 300 starts 44, 1, 2, 0. Shorter payloads keep the plain
  // pattern.
  if (bytes >= 4) {
    packet.payload[0] = static_cast<uint8_t>(frame.index);
    packet.payload[1] = static_cast<uint8_t>(frame.index >> 8);
    packet.payload[2] = static_cast<uint8_t>(index);
    packet.payload[3] = static_cast<uint8_t>(index >> 8);
  }
  packet.unitFirstSeq = packet.sequenceNumber;
  packet.unitLastSeq = packet.sequenceNumber;
  return packet;
}

void VideoStreamSource::CutVp8(SentVideoFrame& frame, int bytes,
                               std::vector<SentVideoPacket>& packets) {
  // Rounds up, then shares the bytes evenly, with the last packet taking the remainder of the
  // division. With 2500 bytes and a limit of 1200, count is 3 and the sizes are 833, 833 and 834.
  const int count = std::max(1, (bytes + config_.maxPayloadBytes - 1) / config_.maxPayloadBytes);
  const int each = bytes / count;
  for (int i = 0; i < count; ++i) {
    SentVideoPacket packet = Packet(frame, i, i == count - 1 ? bytes - each * (count - 1) : each);
    packet.video.codec = kRTPVideoVP8;
    packet.video.isFirstPacket = i == 0;
    RTPVideoHeaderVP8& vp8 = packet.video.codecHeader.VP8;
    vp8.InitRTPVideoHeaderVP8();
    vp8.pictureId = pictureId_;
    vp8.beginningOfPartition = i == 0;
    if (frame.temporalIdx >= 0) {
      vp8.temporalIdx = static_cast<uint8_t>(frame.temporalIdx);
      vp8.tl0PicIdx = tl0PicIdx_;
      // Upper-layer frames that refer to the base layer only can start decoding their layer.
      vp8.layerSync = frame.temporalIdx > 0 && LayerSync(frame.index);
      // Layer 2 occurs only in the three-layer pattern, so upper frames of a two-layer stream are
      // not marked.
      vp8.nonReference = frame.temporalIdx == 2;
    }
    packet.marker = i == count - 1;
    packets.push_back(std::move(packet));
  }
}

void VideoStreamSource::CutH264(SentVideoFrame& frame, int bytes,
                                std::vector<SentVideoPacket>& packets) {
  // Key frames carry their parameter sets in units of their own.
  std::vector<int> units;
  if (frame.key) {
    units.push_back(kParameterSetBytes);
    units.push_back(kParameterSetBytes / 2);
  }
  units.push_back(bytes);
  int packetIndex = 0;
  for (size_t u = 0; u < units.size(); ++u) {
    // The last unit is the slice; only a key frame's slice is an IDR unit, marked key.
    const bool lastUnit = u + 1 == units.size();
    const PayloadFrameType type = frame.key && lastUnit ? kVideoFrameKey : kVideoFrameDelta;
    const int unitBytes = units[u];
    // A 3000-byte slice is over the single-unit limit and becomes three fragments of 1398, 1398
    // and 204 bytes.
    const int fragments =
        unitBytes <= kH264SingleUnitMax ? 1 : (unitBytes + kH264FragmentBytes - 1) / kH264FragmentBytes;
    const size_t firstPacket = packets.size();
    for (int f = 0; f < fragments; ++f) {
      const int size = fragments == 1 ? unitBytes
                                      : std::min(kH264FragmentBytes, unitBytes - f * kH264FragmentBytes);
      SentVideoPacket packet = Packet(frame, packetIndex++, size);
      packet.frameType = type;
      packet.video.codec = kRTPVideoH264;
      packet.video.isFirstPacket = u == 0 && f == 0;
      packet.video.codecHeader.H264.InitRTPVideoHeaderH264();
      // This flag is set on each fragment of the last unit, while the packet's own marker below is
      // set only on the frame's final packet.
      packet.video.codecHeader.H264.marker = lastUnit;
      packet.marker = lastUnit && f == fragments - 1;
      packet.fragment = fragments > 1;
      packets.push_back(std::move(packet));
    }
    // The unit's last number is known only once all its fragments are cut, hence a second pass. It
    // starts at firstPacket because the vector may already hold earlier units and frames.
    for (size_t i = firstPacket; i < packets.size(); ++i) {
      packets[i].unitFirstSeq = packets[firstPacket].sequenceNumber;
      packets[i].unitLastSeq = packets.back().sequenceNumber;
    }
  }
}

// The returned reference points into frames_, so a later call may invalidate it when the vector
// grows. The frame rate must not be zero, and maxPayloadBytes must be at least 2 to keep the
// clamp's bounds in order.
const SentVideoFrame& VideoStreamSource::NextFrame(int64_t captureMs,
                                                   std::vector<SentVideoPacket>& packets) {
  SentVideoFrame frame;
  frame.index = static_cast<uint32_t>(frames_.size());
  frame.timestamp = config_.firstTimestamp + static_cast<uint32_t>(frame.index * (90000 / config_.frameRate));
  frame.captureMs = captureMs;
  frame.temporalIdx = TemporalIdx(frame.index);
  const bool periodic = lastKeyMs_ < 0 || captureMs - lastKeyMs_ >= config_.keyFrameIntervalMs;
  // Key frames only start at the base layer.
  frame.key = (periodic || keyRequested_) && frame.temporalIdx <= 0;
  if (frame.key) {
    lastKeyMs_ = captureMs;
    keyRequested_ = false;
  }

  // A delta frame is worth one part, a key frame ten; a key interval holds them all.
  const int framesPerKey = std::max(1, config_.keyFrameIntervalMs * config_.frameRate / 1000);
  const double bytesPerInterval = config_.bitrateKbps * 1000.0 / 8 * config_.keyFrameIntervalMs / 1000;
  // With the defaults, an interval has 187500 bytes and 90 frames, so a delta frame averages
  // 187500 / (89 + 10), about 1894 bytes.
  const double deltaBytes = bytesPerInterval / (framesPerKey - 1 + kKeyFrameFactor);
  std::uniform_real_distribution<double> spread(0.6, 1.4);
  int bytes = static_cast<int>(deltaBytes * spread(random_));
  bytes = std::clamp(bytes, 8, 4 * config_.maxPayloadBytes);
  // Scaling after the clamp lets a key frame exceed the delta frame's upper limit tenfold.
  if (frame.key) bytes *= kKeyFrameFactor;

  const size_t first = packets.size();
  if (config_.codec == StreamCodec::kH264) {
    CutH264(frame, bytes, packets);
  } else {
    CutVp8(frame, bytes, packets);
  }
  // The counter is last in the condition's chain, so upper-layer frames do not advance it, and a
  // setting of 0 never reaches the modulo.
  if (config_.emptyPacketEvery > 0 && frame.temporalIdx <= 0 &&
      ++baseFrames_ % config_.emptyPacketEvery == 0) {
    SentVideoPacket empty = Packet(frame, static_cast<int>(packets.size() - first), 0);
    empty.frameType = kFrameEmpty;
    empty.video = packets.back().video;
    empty.video.isFirstPacket = false;
    packets.push_back(std::move(empty));
  }
  frame.firstSeq = packets[first].sequenceNumber;
  frame.lastSeq = packets.back().sequenceNumber;
  for (size_t i = first; i < packets.size(); ++i) {
    frame.bytes.insert(frame.bytes.end(), packets[i].payload.begin(), packets[i].payload.end());
    // Packets leave 0.1 ms apart.
    packets[i].sendTimeUs = captureMs * 1000 + static_cast<int64_t>(i - first) * 100;
  }
  pictureId_ = static_cast<int16_t>((pictureId_ + 1) & 0x7FFF);
  // Advances only when the next frame is a base frame, so upper-layer frames carry the index of
  // the base frame before them.
  if (frame.temporalIdx >= 0 && TemporalIdx(frame.index + 1) == 0) {
    tl0PicIdx_ = static_cast<int16_t>((tl0PicIdx_ + 1) & 0xFF);
  }
  frames_.push_back(std::move(frame));
  return frames_.back();
}

}  // namespace testbed
