#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "module/interface/RTPVideoHeader.h"
#include "module/rtp_rtcp/source/RtpHeaderParser.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"
#include "module/rtp_rtcp/test/UdpModuleSide.h"
#include "module/rtp_rtcp/test/VideoFixtures.h"
#include "module/rtp_rtcp/test/VideoTestSupport.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "platform/foundation/ManualClock.h"
#include "testing/media/UdpImpairer.h"

namespace tessaromedia::test {

// The encoded clips, made once per test program; empty without ffmpeg.
inline const std::vector<Vp8EncodedFrame>& Vp8Clip() {
  static const std::vector<Vp8EncodedFrame> frames = [] {
    const std::string path = "/tmp/palvor_vp8_clip_" + std::to_string(::getpid()) + ".ivf";
    std::vector<Vp8EncodedFrame> parsed;
    if (EncodeVp8(path, 10)) parsed = ParseIvf(ReadFileBytes(path));
    std::remove(path.c_str());
    return parsed;
  }();
  return frames;
}

inline const std::vector<H264Picture>& H264Clip() {
  static const std::vector<H264Picture> pictures = [] {
    const std::string path = "/tmp/palvor_h264_clip_" + std::to_string(::getpid()) + ".h264";
    std::vector<H264Picture> parsed;
    if (EncodeH264(path, 10, 2000)) parsed = GroupPictures(ParseAnnexB(ReadFileBytes(path)));
    std::remove(path.c_str());
    return parsed;
  }();
  return pictures;
}

enum class ClipCodec { kVp8, kH264 };

// A video call over real UDP on the loopback address: A sends, B receives. A's RTP goes through
// a relay that impairs it; the RTCP of both goes directly. Time is a manual clock the test
// moves, the relay's with it; every step waits for what the sockets carry, so nothing depends
// on scheduling.
struct VideoCall {
  VideoCall(const testbed::Impairment& aToB, uint64_t seed)
      : a(1, /*audio=*/false, clock, 11), b(2, /*audio=*/false, clock, 22) {
    RegisterVideoPayloads(*a.module);
    RegisterVideoPayloads(*b.module);
    ports = FreePorts(4, /*consecutive=*/true);
    if (ports.size() != 4 || !a.Listen(ports[0]) || !b.Listen(ports[2])) return;
    relay = std::make_unique<testbed::UdpImpairer>(
        testbed::UdpImpairer::Endpoint{"127.0.0.1", ports[0]},
        testbed::UdpImpairer::Endpoint{"127.0.0.1", ports[2]}, aToB, testbed::Impairment{}, seed,
        relayClock);
    ok = relay->ok() &&
         a.udp->InitializeSendSockets("127.0.0.1", relay->portA(), ports[3]) == 0 &&
         b.udp->InitializeSendSockets("127.0.0.1", ports[0]) == 0;
    a.module->SetCNAME("a@127.0.0.1");
    b.module->SetCNAME("b@127.0.0.1");
    a.module->SetSendingStatus(true);
    b.module->SetSendingStatus(true);
  }

  // A's RTP as the relay saw it, in order.
  std::vector<testbed::UdpImpairer::Record> Relayed() const {
    std::vector<testbed::UdpImpairer::Record> out;
    for (const auto& record : relay->Records()) {
      if (record.direction == testbed::UdpImpairer::Direction::kAToB) out.push_back(record);
    }
    return out;
  }
  // Waits until the relay has taken every RTP packet A sent and B every one it forwarded, and
  // each side every RTCP packet the other sent.
  bool Settle() {
    const size_t sent = a.tap->Count(false);
    size_t forwarded = 0;
    const bool relayed = relay->WaitFor([&](const std::vector<testbed::UdpImpairer::Record>& all) {
      size_t seen = 0;
      forwarded = 0;
      for (const auto& record : all) {
        if (record.direction != testbed::UdpImpairer::Direction::kAToB) continue;
        ++seen;
        if (record.fate == testbed::UdpImpairer::Fate::kForwarded) ++forwarded;
      }
      return seen >= sent;
    });
    return relayed && b.input.WaitFor(forwarded, a.tap->Count(true)) &&
           a.input.WaitFor(0, b.tap->Count(true));
  }
  // Moves time by `ms` in 5 ms steps, running both modules; `afterStep` runs after each.
  bool Advance(uint32_t ms, const std::function<void()>& afterStep = nullptr) {
    for (uint32_t t = 0; t < ms; t += 5) {
      clock.AdvanceMs(5);
      relayClock.advance(std::chrono::milliseconds(5));
      a.module->Process();
      b.module->Process();
      if (!Settle()) return false;
      if (afterStep) {
        afterStep();
        if (!Settle()) return false;
      }
    }
    return true;
  }
  // Sends frame `index` of the clip (VP8 frames or H.264 pictures) and 33 ms of time.
  bool SendFrame(ClipCodec codec, size_t index, const std::function<void()>& afterStep = nullptr) {
    const uint32_t timestamp = static_cast<uint32_t>(index) * 3000;
    if (codec == ClipCodec::kVp8) {
      const Vp8EncodedFrame& frame = Vp8Clip()[index % Vp8Clip().size()];
      RTPVideoHeader header{};
      header.codec = kRTPVideoVP8;
      header.codecHeader.VP8.InitRTPVideoHeaderVP8();
      header.codecHeader.VP8.pictureId = static_cast<int16_t>(index & 0x7FFF);
      if (a.module->SendOutgoingData(frame.key ? kVideoFrameKey : kVideoFrameDelta,
                                     kVp8PayloadType, timestamp, frame.bytes.data(),
                                     static_cast<uint32_t>(frame.bytes.size()), nullptr,
                                     &header) != 0) {
        return false;
      }
    } else {
      const H264Picture& picture = H264Clip()[index % H264Clip().size()];
      const bool key = !picture.empty() && (picture.back()[0] & 0x1F) == 5;
      if (SendH264Picture(*a.module, timestamp, picture,
                          key ? kVideoFrameKey : kVideoFrameDelta) != 0) {
        return false;
      }
    }
    return Settle() && Advance(33, afterStep);
  }

  ManualRtpClock clock;
  platform::ManualClock relayClock;
  UdpSide a;
  UdpSide b;
  std::vector<uint16_t> ports;  // A's RTP and RTCP, then B's
  std::unique_ptr<testbed::UdpImpairer> relay;
  bool ok = false;
};

// One RTP packet A sent, as the test reads it back.
struct SentVideoPacket {
  uint16_t seq = 0;
  bool marker = false;
  bool fec = false;       // an FEC block inside RED
  uint8_t blockType = 0;  // the media payload type
  std::vector<uint8_t> payload;  // the media payload (RED taken off), or the FEC packet
};

inline SentVideoPacket ReadSentPacket(const std::vector<uint8_t>& bytes) {
  SentVideoPacket packet;
  ParsedRtpHeader header;
  if (!RtpHeaderParser(bytes.data(), static_cast<uint32_t>(bytes.size())).Parse(header, nullptr)) {
    return packet;
  }
  packet.seq = header.sequenceNumber;
  packet.marker = header.markerBit;
  size_t at = header.headerLength;
  packet.blockType = header.payloadType;
  if (header.payloadType == kRedPayloadType && at < bytes.size()) {
    packet.blockType = bytes[at] & 0x7F;
    ++at;
  }
  packet.fec = packet.blockType == kUlpfecPayloadType;
  packet.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return packet;
}

// The sequence numbers an FEC packet (FEC header onward) covers.
inline std::vector<uint16_t> FecCovers(const std::vector<uint8_t>& fec) {
  std::vector<uint16_t> covered;
  const bool lBit = (fec[0] & 0x40) != 0;
  const uint16_t base = static_cast<uint16_t>(fec[2] << 8 | fec[3]);
  const int bits = lBit ? 48 : 16;
  for (int i = 0; i < bits; ++i) {
    if (fec[12 + i / 8] & (0x80 >> (i % 8))) covered.push_back(static_cast<uint16_t>(base + i));
  }
  return covered;
}

// The bytes of a VP8 payload after its descriptor.
inline std::vector<uint8_t> Vp8Data(const std::vector<uint8_t>& payload) {
  size_t at = 1;
  if (payload[0] & 0x80) {
    const uint8_t x = payload[at++];
    if (x & 0x80) at += (payload[at] & 0x80) ? 2 : 1;
    if (x & 0x40) ++at;
    if (x & 0x30) ++at;
  }
  return std::vector<uint8_t>(payload.begin() + static_cast<std::ptrdiff_t>(at), payload.end());
}

// An H.264 NAL unit as A sent it: the numbers of its packets and its bytes.
struct SentUnit {
  uint16_t first;
  uint16_t last;
  std::vector<uint8_t> bytes;
};

// The NAL units of A's media packets (in send order, first transmissions only).
inline std::vector<SentUnit> H264Units(const std::vector<SentVideoPacket>& media) {
  std::vector<SentUnit> units;
  bool open = false;
  for (const SentVideoPacket& packet : media) {
    const std::vector<uint8_t>& p = packet.payload;
    if ((p[0] & 0x1F) != 28) {
      units.push_back({packet.seq, packet.seq, p});
      open = false;
      continue;
    }
    if (p[1] & 0x80) {
      units.push_back({packet.seq, packet.seq, {static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F))}});
      open = true;
    }
    if (!open) continue;
    units.back().last = packet.seq;
    units.back().bytes.insert(units.back().bytes.end(), p.begin() + 2, p.end());
    if (p[1] & 0x40) open = false;
  }
  return units;
}

}  // namespace tessaromedia::test
