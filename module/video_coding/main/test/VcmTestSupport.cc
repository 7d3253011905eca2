/*
 * Builds RTP video packets from chained settings and feeds them to a jitter buffer. A
 * PacketBuilder keeps its settings after Build, so a test changes only what differs in the next
 * packet. InsertFrame relies on this: it sets sequence number, timestamp and first and marker
 * flags per packet and leaves codec, type and size as the caller chose them.
 */
#include "module/video_coding/main/test/VcmTestSupport.h"

#include "module/interface/ParsedRtpHeader.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/VCMJitterBuffer.h"

using namespace tessaromedia;

namespace testbed {

PacketBuilder& PacketBuilder::Codec(RtpVideoCodecTypes codec) {
  codec_ = codec;
  return *this;
}

PacketBuilder& PacketBuilder::Seq(uint16_t seqNum) {
  seqNum_ = seqNum;
  return *this;
}

PacketBuilder& PacketBuilder::Timestamp(uint32_t timestamp) {
  timestamp_ = timestamp;
  return *this;
}

PacketBuilder& PacketBuilder::First(bool first) {
  first_ = first;
  return *this;
}

PacketBuilder& PacketBuilder::Marker(bool marker) {
  marker_ = marker;
  return *this;
}

PacketBuilder& PacketBuilder::Type(PayloadFrameType type) {
  type_ = type;
  return *this;
}

PacketBuilder& PacketBuilder::Size(uint32_t size) {
  size_ = size;
  return *this;
}

PacketBuilder& PacketBuilder::Fua(bool fua) {
  fua_ = fua;
  return *this;
}

// The builder remembers this for all later packets; until it is called, each packet names its own
// sequence number as the first.
PacketBuilder& PacketBuilder::FuaFirstSeq(uint16_t firstSeqNum) {
  firstSeqNum_ = firstSeqNum;
  firstSeqSet_ = true;
  return *this;
}

PacketBuilder& PacketBuilder::Vp8(int pictureId, int temporalIdx, int tl0PicIdx, bool layerSync) {
  pictureId_ = pictureId;
  temporalIdx_ = temporalIdx;
  tl0PicIdx_ = tl0PicIdx;
  layerSync_ = layerSync;
  return *this;
}

// The payload bytes live in the builder and are rewritten by the next Build. Each is the low byte
// of the sequence number, so 257 fills the payload with 1.
VCMPacket PacketBuilder::Build() {
  payload_.assign(size_, static_cast<uint8_t>(seqNum_));
  ParsedRtpHeader header;
  header.markerBit = marker_;
  header.payloadType = codec_ == kRTPVideoH264 ? 96 : 120;
  header.sequenceNumber = seqNum_;
  header.timestamp = timestamp_;
  header.frameType = type_;
  header.isFUA = fua_;
  header.fuaFirstSequenceNumber = firstSeqSet_ ? firstSeqNum_ : seqNum_;
  RTPVideoHeader& video = header.type.Video;
  video.isFirstPacket = first_;
  video.codec = codec_;
  if (codec_ == kRTPVideoVP8) {
    // Sets the header's defaults first; run later, it would wipe the fields assigned below.
    video.codecHeader.VP8.InitRTPVideoHeaderVP8();
    video.codecHeader.VP8.pictureId = static_cast<int16_t>(pictureId_);
    // A negative index stands for a packet without temporal layer information.
    video.codecHeader.VP8.temporalIdx =
        temporalIdx_ < 0 ? kNoTemporalIdx : static_cast<uint8_t>(temporalIdx_);
    video.codecHeader.VP8.tl0PicIdx = static_cast<int16_t>(tl0PicIdx_);
    video.codecHeader.VP8.layerSync = layerSync_;
  } else if (codec_ == kRTPVideoH264) {
    video.codecHeader.H264.InitRTPVideoHeaderH264();
  }
  // An empty packet gets a null pointer instead of whatever data() returns for an empty vector.
  return VCMPacket(size_ > 0 ? payload_.data() : nullptr, size_, header);
}

}  // namespace testbed

namespace testbed {

InsertOutcome InsertInto(VCMJitterBuffer& jitterBuffer, const VCMPacket& packet) {
  InsertOutcome outcome;
  VCMEncodedFrame* frame = nullptr;
  outcome.frameResult = jitterBuffer.FrameForPacket(packet, frame);
  // The packet goes in only if a frame was found for it; otherwise insertResult keeps its initial
  // value.
  if (outcome.frameResult == VCM_OK) outcome.insertResult = jitterBuffer.InsertPacket(frame, packet);
  return outcome;
}

// The sequence number wraps at 16 bits: three packets from 65534 get 65534, 65535 and 0. With one
// packet, first and marker fall on the same one. Leaving out the marker gives a frame whose end
// isn't signalled.
void InsertFrame(VCMJitterBuffer& jitterBuffer, PacketBuilder& builder, uint16_t firstSeq,
                 uint32_t timestamp, int packets, bool withMarker) {
  for (int i = 0; i < packets; ++i) {
    builder.Seq(static_cast<uint16_t>(firstSeq + i))
        .Timestamp(timestamp)
        .First(i == 0)
        .Marker(withMarker && i == packets - 1);
    InsertInto(jitterBuffer, builder.Build());
  }
}

}  // namespace testbed
