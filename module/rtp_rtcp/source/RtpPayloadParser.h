#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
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
  // FU-A: the payload was a well-formed fragment, given to the fragment list (kept, joined into
  // a whole unit, a copy dropped, or dropped with a unit that cannot complete). Such a packet
  // arrived whole, whatever the parse result says.
  bool fragmentTaken = false;
  // A whole FU-A unit: the sequence numbers of its start and end fragments and the end
  // fragment's marker bit (sequence-numbered parses only).
  uint16_t unitFirstSequenceNumber = 0;
  uint16_t unitLastSequenceNumber = 0;
  bool unitMarker = false;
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

// Where an H.264 payload sits in its stream: its RTP sequence number and marker bit.
struct H264PacketPosition {
  uint16_t sequenceNumber = 0;
  bool marker = false;
};

// The FU-A fragments received and not yet joined, across packets. A unit is joined by sequence
// number: its start fragment, every middle fragment and its end fragment, each once, whatever
// order they came in (reordered, resent or rebuilt fragments take their place; copies are
// dropped). A few units may wait at once, each bounded in fragments and bytes, so that a peer
// that never ends a unit cannot grow the list without limit; the oldest unit goes first. The
// video receiver keeps one (under its lock); the payload parser fills and empties it.
class H264FragmentList {
 public:
  static constexpr size_t kMaxFragments = 1024;   // of one unit
  static constexpr size_t kMaxBytes = 65535;      // of one unit, its rebuilt header included
  // Units waiting for fragments: as many as the numbers a receiver may still ask resends for (the
  // video coding module asks up to 450 back), since the fragments that arrived are not asked for
  // again and must still be here when the lost one is resent.
  static constexpr size_t kMaxPendingUnits = 450;
  static constexpr size_t kMaxTotalBytes = 4 * kMaxBytes;
  static constexpr int64_t kMaxAge = 2048;        // sequence numbers behind the newest
  static constexpr size_t kDeliveredSpans = 16;   // recent units whose copies are dropped
  static constexpr size_t kSkippableNumbers = 64;  // recent numbers a unit may span

  H264FragmentList();
  ~H264FragmentList();

  bool Empty() const { return fragments_.empty(); }
  size_t Fragments() const { return fragments_.size(); }
  size_t Bytes() const;
  void Clear();
  // `sequenceNumber` belongs to a packet that is no fragment (an FEC packet): a unit may span
  // it. Senders that close FEC groups inside a unit put FEC packets between its fragments.
  void MarkSkippable(uint16_t sequenceNumber);

 private:
  friend class RtpPayloadParser;

  enum class Outcome { kStored, kComplete, kDuplicate, kDropped };
  struct Fragment {
    int64_t index;  // sequence number, unwrapped
    bool start;
    bool end;
    bool marker;
    std::vector<uint8_t> bytes;  // a start fragment's begin with the rebuilt NAL header
  };
  struct Joined {
    std::vector<uint8_t> unit;
    uint16_t firstSequenceNumber = 0;
    uint16_t lastSequenceNumber = 0;
    bool marker = false;
    bool droppedUnfinished = false;  // a start ended a unit that could no longer complete
    bool droppedTooLong = false;
  };

  // Takes one fragment. `inOrder`: every earlier number has been seen, so a unit missing one
  // can never complete.
  Outcome Insert(H264PacketPosition position, bool inOrder, bool start, bool end,
                 uint8_t nalHeader, const uint8_t* bytes, size_t length, Joined& joined);
  // The number a parse without a position takes: the one after the last.
  H264PacketPosition NextImplicitPosition();

  int64_t Unwrap(uint16_t sequenceNumber) const;
  size_t Find(int64_t index) const;  // the position of `index`, or fragments_.size()
  // Whether nothing but skippable numbers lies between `first` and `second` (first < second).
  bool Adjacent(int64_t first, int64_t second) const;
  // The fragment right before (after) `index`, skippable numbers aside, or fragments_.size().
  size_t Previous(int64_t index) const;
  size_t Next(int64_t index) const;
  bool Delivered(int64_t index) const;
  void EraseRunAround(size_t position);
  void PruneOld();
  bool EnforceBounds(size_t position, Joined& joined);
  bool TryJoin(size_t position, Joined& joined);

  std::vector<Fragment> fragments_;  // ascending index
  bool haveNewest_ = false;
  int64_t newest_ = 0;
  std::vector<std::pair<int64_t, int64_t>> delivered_;  // first and last index, oldest first
  std::vector<int64_t> skippable_;                        // ascending
  uint16_t implicitSequenceNumber_ = 0;
};

// Reads one received video payload: the VP8 payload descriptor, or an H.264 single NAL unit,
// FU-A fragment or STAP-A packet, rebuilding NAL units as a start-code byte stream. Lives on the
// caller's stack for one payload.
class RtpPayloadParser {
 public:
  RtpPayloadParser(RtpVideoCodecKind videoType, const uint8_t* payloadData,
                   uint16_t payloadDataLength, int32_t id);

  // True when the record holds a payload to deliver. An FU-A fragment that leaves its unit
  // unfinished answers false (kept in `fuaList`); so do a malformed payload and an H.264 payload
  // without a list. With `position` FU-A units join by sequence number; without it each payload
  // follows the one before, so a unit interrupted or begun without its start is dropped.
  [[nodiscard]] bool Parse(ParsedRtpPayload& parsedPacket, H264FragmentList* fuaList = nullptr,
                           const H264PacketPosition* position = nullptr) const;

 private:
  bool ParseVP8(ParsedRtpPayload& parsedPacket) const;
  bool ParseVP8Extension(RTPPayloadVP8& vp8, const uint8_t*& data, const uint8_t* end) const;
  bool ParseH264(ParsedRtpPayload& parsedPacket, H264FragmentList* fuaList,
                 const H264PacketPosition* position) const;
  bool ParseFuA(ParsedRtpPayload& parsedPacket, H264FragmentList* fuaList,
                H264PacketPosition position, bool inOrder) const;
  bool ParseStapA(ParsedRtpPayload& parsedPacket) const;
  bool ParseSingleNalu(ParsedRtpPayload& parsedPacket) const;

  const int32_t id_;
  const uint8_t* const dataPtr_;
  const uint16_t dataLength_;
  const RtpVideoCodecKind videoType_;
};

}  // namespace tessaromedia
