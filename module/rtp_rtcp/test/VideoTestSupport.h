#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <mutex>
#include <vector>

#include "module/interface/RTPVideoHeader.h"
#include "module/interface/VideoCodec.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimator.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"

namespace tessaromedia::test {

// The payload types of the video tests.
constexpr uint8_t kVp8PayloadType = 120;
constexpr uint8_t kH264PayloadType = 96;
constexpr uint8_t kI420PayloadType = 100;
constexpr uint8_t kRedPayloadType = 116;
constexpr uint8_t kUlpfecPayloadType = 117;

// The largest H.264 payload the encoder wrapper sends as a single NAL unit, and the NAL bytes
// each FU-A fragment carries.
constexpr size_t kH264SingleUnitLimit = 1400;
constexpr size_t kH264FragmentBytes = 1398;

inline VideoCodec VideoCodecOf(const char* name, uint8_t payloadType) {
  VideoCodec codec{};
  codec.codecType = kVideoCodecUnknown;
  std::strncpy(codec.plName, name, sizeof(codec.plName) - 1);
  codec.plType = payloadType;
  codec.maxBitrate = 2000;
  return codec;
}

// Registers the video receive types (VP8, H.264, I420, red, ulpfec) and the send types.
inline void RegisterVideoPayloads(RtpRtcp& module) {
  for (const auto& [name, type] : {std::pair<const char*, uint8_t>{"VP8", kVp8PayloadType},
                                   {"H264", kH264PayloadType},
                                   {"I420", kI420PayloadType}}) {
    module.RegisterSendPayload(VideoCodecOf(name, type));
    module.RegisterReceivePayload(VideoCodecOf(name, type));
  }
  module.RegisterReceivePayload(VideoCodecOf("red", kRedPayloadType));
  module.RegisterReceivePayload(VideoCodecOf("ulpfec", kUlpfecPayloadType));
}

// One RTP payload of an H.264 picture as the encoder wrapper hands it over, with the marker flag
// of the packet it goes in.
struct H264Payload {
  std::vector<uint8_t> bytes;
  bool marker;
};

// Cuts a picture's NAL units (each beginning with its header byte, no start code) as the encoder
// wrapper does: a unit of up to 1400 bytes is one payload; a longer one becomes FU-A fragments
// carrying 1398 bytes each (the last one the rest), its header folded into the FU indicator and
// FU headers. Every payload of the picture's last unit carries the marker.
inline std::vector<H264Payload> PackH264Picture(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<H264Payload> payloads;
  for (size_t u = 0; u < units.size(); ++u) {
    const std::vector<uint8_t>& unit = units[u];
    const bool last = u + 1 == units.size();
    if (unit.size() <= kH264SingleUnitLimit) {
      payloads.push_back({unit, last});
      continue;
    }
    const uint8_t indicator = static_cast<uint8_t>((unit[0] & 0xE0) | 28);
    const uint8_t type = unit[0] & 0x1F;
    for (size_t at = 1; at < unit.size(); at += kH264FragmentBytes) {
      const size_t bytes = std::min(kH264FragmentBytes, unit.size() - at);
      uint8_t header = type;
      if (at == 1) header |= 0x80;
      if (at + bytes == unit.size()) header |= 0x40;
      H264Payload payload{{indicator, header}, last};
      payload.bytes.insert(payload.bytes.end(), unit.begin() + static_cast<std::ptrdiff_t>(at),
                           unit.begin() + static_cast<std::ptrdiff_t>(at + bytes));
      payloads.push_back(std::move(payload));
    }
  }
  return payloads;
}

// Sends a picture's payloads through `module`, one call each; 0 when every call succeeded.
inline int32_t SendH264Payloads(RtpRtcp& module, uint32_t timestamp,
                                const std::vector<H264Payload>& payloads,
                                PayloadFrameType frameType = kVideoFrameDelta) {
  int32_t result = 0;
  for (const H264Payload& payload : payloads) {
    RTPVideoHeader header{};
    header.codec = kRTPVideoH264;
    header.codecHeader.H264.marker = payload.marker;
    result |= module.SendOutgoingData(frameType, static_cast<int8_t>(kH264PayloadType), timestamp,
                                      payload.bytes.data(),
                                      static_cast<uint32_t>(payload.bytes.size()), nullptr,
                                      &header);
  }
  return result;
}

// Cuts a picture's units (PackH264Picture) and sends them (SendH264Payloads).
inline int32_t SendH264Picture(RtpRtcp& module, uint32_t timestamp,
                               const std::vector<std::vector<uint8_t>>& units,
                               PayloadFrameType frameType = kVideoFrameDelta) {
  return SendH264Payloads(module, timestamp, PackH264Picture(units), frameType);
}

// Bytes shaped like an encoded VP8 frame of `size` bytes: a key frame's tag (P bit clear), start
// code and 640x480 size, or a delta frame's tag (P bit set), then bytes from `seed`.
inline std::vector<uint8_t> Vp8Frame(size_t size, bool key, uint32_t seed) {
  std::vector<uint8_t> frame(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& byte : frame) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  if (size > 0) frame[0] = static_cast<uint8_t>(key ? frame[0] & 0xFE : frame[0] | 0x01);
  if (key && size >= 10) {
    const uint8_t header[] = {0x9D, 0x01, 0x2A, 0x80, 0x02, 0xE0, 0x01};
    std::copy(std::begin(header), std::end(header), frame.begin() + 3);
  }
  return frame;
}

// A NAL unit of `size` bytes with header byte `header`, its body free of start-code patterns
// (no zero bytes), so that it passes through unescaped.
inline std::vector<uint8_t> H264Unit(size_t size, uint8_t header, uint32_t seed) {
  std::vector<uint8_t> unit = Vp8Frame(size, false, seed);
  for (uint8_t& byte : unit) byte = byte == 0 ? 1 : byte;
  if (size > 0) unit[0] = header;
  return unit;
}

// A receive-side estimator that keeps every packet the module tells it of. Any thread.
class PacketRecordingEstimator : public RemoteBitrateEstimator {
 public:
  struct Incoming {
    uint32_t ssrc;
    int32_t size;
    int64_t arrival;
    uint32_t timestamp;
  };
  void IncomingPacket(uint32_t ssrc, int32_t size, int64_t arrival, uint32_t timestamp) override {
    std::lock_guard<std::mutex> hold(lock_);
    packets_.push_back({ssrc, size, arrival, timestamp});
  }
  void UpdateStreamEstimate(uint32_t, int64_t) override {}
  void SetRoundTripTime(uint32_t) override {}
  void RemoveStream(uint32_t) override {}
  bool LatestEstimate(uint32_t, uint32_t*) const override { return false; }
  std::vector<Incoming> Packets() const {
    std::lock_guard<std::mutex> hold(lock_);
    return packets_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Incoming> packets_;  // Guarded by lock_.
};

}  // namespace tessaromedia::test
