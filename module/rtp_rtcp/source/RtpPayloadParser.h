#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/rtp_rtcp/source/RtpVideoCodecKind.h"

namespace tessaromedia {

namespace ModuleRTPUtility {
enum FrameTypes : int32_t { kIFrame = 0, kPFrame = 1 };  // key frame, delta frame
}  // namespace ModuleRTPUtility

struct RTPPayloadVP8 {
  bool nonReferenceFrame = false;     // N
  bool beginningOfPartition = false;  // S
  int32_t partitionID = 0;            // 0-8
  bool hasPictureID = false;          // I
  bool hasTl0PicIdx = false;          // L
  bool hasTID = false;                // T
  bool hasKeyIdx = false;             // K
  int32_t pictureID = -1;             // 7 or 15 bits
  int32_t tl0PicIdx = -1;
  int32_t tID = -1;
  bool layerSync = false;  // Y
  int32_t keyIdx = -1;
  uint32_t frameWidth = 0;  // from a key frame's header
  uint32_t frameHeight = 0;
  const uint8_t* data = nullptr;  // the payload after the descriptor (points into the packet)
  uint16_t dataLength = 0;
};

struct RTPPayloadH264 {
  bool nonReference = false;  // NRI is 0
  uint32_t NRI = 0;
  uint32_t nalType = 0;  // 28 for FU-A, 24 for STAP-A
  uint8_t nalHeader = 0;
  // The NAL unit(s) as a start-code byte stream, owned by the record.
  std::vector<uint8_t> data;
  uint16_t dataLength = 0;
};

// What the payload parser read from one video payload.
struct ParsedRtpPayload {
  // Sets the type; for VP8 also clears the descriptor fields (KEYIDX stays).
  void SetType(RtpVideoCodecKind videoType);

  RtpVideoCodecKind type = kRtpNoVideo;
  ModuleRTPUtility::FrameTypes frameType = ModuleRTPUtility::kPFrame;
  RTPPayloadVP8 VP8;
  RTPPayloadH264 H264;
};

// The fragments of one FU-A NAL unit received so far, joined in order. The video receiver keeps
// one across packets (under its lock); the payload parser fills and empties it. Bounded in
// fragments and bytes, so a peer that never ends a unit cannot grow it without limit.
class H264FragmentList {
 public:
  static constexpr size_t kMaxFragments = 1024;
  static constexpr size_t kMaxBytes = 65535;

  bool Empty() const { return fragments_ == 0; }
  size_t Fragments() const { return fragments_; }
  size_t Bytes() const { return unit_.size(); }
  void Clear();

 private:
  friend class RtpPayloadParser;

  // Begins a unit with its rebuilt header and first fragment. Both false (and the list emptied)
  // when the fragment would pass a bound.
  bool Start(uint8_t nalHeader, const uint8_t* bytes, size_t length);
  bool Append(const uint8_t* bytes, size_t length);
  bool Fits(size_t length) const;

  std::vector<uint8_t> unit_;
  size_t fragments_ = 0;
};

// Reads one received video payload: the VP8 payload descriptor, or an H.264 single NAL unit,
// FU-A fragment or STAP-A packet, rebuilding NAL units as a start-code byte stream. Lives on the
// caller's stack for one payload.
class RtpPayloadParser {
 public:
  RtpPayloadParser(RtpVideoCodecKind videoType, const uint8_t* payloadData,
                   uint16_t payloadDataLength, int32_t id);

  // True when the record holds a payload to deliver. FU-A fragments before the last answer false
  // (stored in `fuaList`); a middle or end fragment without a start, and an H.264 payload without
  // a list, answer false too.
  [[nodiscard]] bool Parse(ParsedRtpPayload& parsedPacket,
                           H264FragmentList* fuaList = nullptr) const;

 private:
  bool ParseVP8(ParsedRtpPayload& parsedPacket) const;
  bool ParseVP8Extension(RTPPayloadVP8& vp8, const uint8_t*& data, const uint8_t* end) const;
  bool ParseH264(ParsedRtpPayload& parsedPacket, H264FragmentList* fuaList) const;
  bool ParseFuA(ParsedRtpPayload& parsedPacket, H264FragmentList* fuaList) const;
  bool ParseStapA(ParsedRtpPayload& parsedPacket) const;
  bool ParseSingleNalu(ParsedRtpPayload& parsedPacket) const;

  const int32_t id_;
  const uint8_t* const dataPtr_;
  const uint16_t dataLength_;
  const RtpVideoCodecKind videoType_;
};

}  // namespace tessaromedia
