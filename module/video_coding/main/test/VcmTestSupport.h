#pragma once

#include <cstdint>
#include <vector>

#include "module/video_coding/main/source/VCMFrameBuffer.h"
#include "module/video_coding/main/source/VCMPacket.h"
#include "system_wrappers/interface/Clock.h"

// Small fixtures of the video coding tests: a clock the test sets, and received packets with
// payload bytes that name their sequence number. One thread.
namespace testbed {

// A media base clock the test moves.
class SettableClock : public tessaromedia::Clock {
 public:
  explicit SettableClock(int64_t startMs = 0) : nowMs_(startMs) {}

  int64_t MillisecondTimestamp() override { return nowMs_; }
  int64_t MicrosecondTimestamp() override { return nowMs_ * 1000; }
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override {
    seconds = static_cast<uint32_t>(nowMs_ / 1000);
    fractions = 0;
  }
  int64_t NtpTimeInMilliseconds() override { return nowMs_; }

  void AdvanceMs(int64_t ms) { nowMs_ += ms; }
  void SetMs(int64_t ms) { nowMs_ = ms; }
  int64_t NowMs() const { return nowMs_; }

 private:
  int64_t nowMs_;
};

// A packet the way the RTP layer hands it over. The payload (owned by the builder) repeats the
// low byte of the sequence number.
class PacketBuilder {
 public:
  PacketBuilder& Codec(tessaromedia::RtpVideoCodecTypes codec);
  PacketBuilder& Seq(uint16_t seqNum);
  PacketBuilder& Timestamp(uint32_t timestamp);
  PacketBuilder& First(bool first = true);
  PacketBuilder& Marker(bool marker = true);
  PacketBuilder& Type(tessaromedia::PayloadFrameType type);
  PacketBuilder& Size(uint32_t size);
  PacketBuilder& Fua(bool fua = true);
  PacketBuilder& FuaFirstSeq(uint16_t firstSeqNum);
  PacketBuilder& Vp8(int pictureId, int temporalIdx, int tl0PicIdx, bool layerSync = false);

  // The packet; its payload lives as long as the builder and is rebuilt by every call.
  tessaromedia::VCMPacket Build();

 private:
  tessaromedia::RtpVideoCodecTypes codec_ = tessaromedia::kRTPVideoVP8;
  uint16_t seqNum_ = 0;
  uint16_t firstSeqNum_ = 0;
  bool firstSeqSet_ = false;
  uint32_t timestamp_ = 0;
  bool first_ = false;
  bool marker_ = false;
  tessaromedia::PayloadFrameType type_ = tessaromedia::kVideoFrameDelta;
  uint32_t size_ = 10;
  bool fua_ = false;
  int pictureId_ = -1;
  int temporalIdx_ = -1;
  int tl0PicIdx_ = -1;
  bool layerSync_ = false;
  std::vector<uint8_t> payload_;
};

}  // namespace testbed

namespace tessaromedia {
class VCMJitterBuffer;
}  // namespace tessaromedia

namespace testbed {

// Feeds a jitter buffer the way the receiver does: the frame for the packet, then the packet.
struct InsertOutcome {
  int32_t frameResult = 0;  // FrameForPacket's answer
  tessaromedia::VCMFrameBufferEnum insertResult = tessaromedia::kInsertNoError;  // when VCM_OK
};
InsertOutcome InsertInto(tessaromedia::VCMJitterBuffer& jitterBuffer,
                         const tessaromedia::VCMPacket& packet);

// Inserts a frame of `packets` packets numbered from `firstSeq`, all of `builder`'s other fields;
// `withMarker` false leaves the last packet out of the frame's end (incomplete).
void InsertFrame(tessaromedia::VCMJitterBuffer& jitterBuffer, PacketBuilder& builder,
                 uint16_t firstSeq, uint32_t timestamp, int packets, bool withMarker = true);

}  // namespace testbed
