/*
 * Splits received VP8 and H.264 RTP payloads into the fields and data of a parsed record. Parse
 * sets the record's type and branches by codec. VP8 data stays a pointer into the packet, while
 * H.264 units are rewritten with start codes into the record's own vector. FU-A fragments go to
 * the caller's H264FragmentList, which carries state from one payload to the next: it orders
 * fragments by unwrapped sequence number and hands back a unit once its start, its end and
 * everything between are present. Until then Parse returns false with fragmentTaken set.
 */
#include "module/rtp_rtcp/source/RtpPayloadParser.h"

#include <algorithm>
#include <cstring>

#include "module/rtp_rtcp/source/RtpUtility.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

using ModuleRTPUtility::kIFrame;
using ModuleRTPUtility::kPFrame;

namespace {

constexpr int32_t kMaxVp8PartitionId = 8;
constexpr size_t kVp8KeyFrameHeaderLength = 10;
constexpr uint16_t kVp8DimensionMask = 0x3FFF;

constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNriMask = 0x60;
constexpr int kNriShift = 5;
constexpr uint8_t kNalIdr = 5;
constexpr uint8_t kNalStapA = 24;
constexpr uint8_t kNalFuA = 28;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;
constexpr size_t kFuAHeaderLength = 2;  // FU indicator and FU header
constexpr size_t kStapAUnitSizeLength = 2;
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr size_t kMaxOutputLength = 0xFFFF;  // the record's length field has 16 bits
constexpr uint8_t kEmulationPrevention = 3;

// Appends a NAL unit to `out` as a start-code byte stream: the start code, the header byte, then
// the rest with an emulation-prevention byte before every byte below 3 that follows two zeros,
// up to three bytes before the end. A unit that begins with a start code already is copied.
void AppendNalUnit(std::vector<uint8_t>& out, const uint8_t* unit, size_t length) {
  if (length >= sizeof(kStartCode) && std::memcmp(unit, kStartCode, sizeof(kStartCode)) == 0) {
    out.insert(out.end(), unit, unit + length);
    return;
  }
  out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
  if (length == 0) return;
  out.push_back(unit[0]);
  // The last three bytes are copied unscanned. A length of 10 gives scanEnd 7, so bytes 1 to 6 are
  // scanned; units of up to four bytes skip the loop.
  const size_t scanEnd = length > 3 ? length - 3 : 1;
  int zeros = 0;
  size_t i = 1;
  for (; i < scanEnd; ++i) {
    // For 65 00 00 01 AA BB CC DD the 01 follows two zeros, and the output after the start code is
    // 65 00 00 03 01 AA BB CC DD. A 03 in that place is not below 3, so a sequence that already
    // has its prevention byte passes unchanged.
    if (zeros >= 2 && unit[i] < kEmulationPrevention) {
      out.push_back(kEmulationPrevention);
      zeros = 0;
    }
    out.push_back(unit[i]);
    zeros = unit[i] == 0 ? zeros + 1 : 0;
  }
  if (i < length) out.insert(out.end(), unit + i, unit + length);
}

// The record's data as the output of the given units; false (and no data) when it would not fit
// the record's 16-bit length.
bool SetOutput(RTPPayloadH264& h264) {
  // Tested before the cast, which would otherwise wrap: 65536 bytes would be recorded as length 0.
  if (h264.data.size() > kMaxOutputLength) {
    h264.data.clear();
    h264.dataLength = 0;
    return false;
  }
  h264.dataLength = static_cast<uint16_t>(h264.data.size());
  return true;
}

}  // namespace

void ParsedRtpPayload::SetType(RtpVideoCodecKind videoType) {
  type = videoType;
  if (videoType != kRtpVp8Video) return;
  // The key index outlives the reset because ParseVP8Extension writes it just for packets that
  // carry one; after the others the last value seen remains.
  const int32_t keyIdx = VP8.keyIdx;
  VP8 = RTPPayloadVP8{};
  VP8.keyIdx = keyIdx;
}

H264FragmentList::H264FragmentList() = default;
H264FragmentList::~H264FragmentList() = default;

size_t H264FragmentList::Bytes() const {
  size_t bytes = 0;
  for (const Fragment& fragment : fragments_) bytes += fragment.bytes.size();
  return bytes;
}

// Forgets the waiting fragments and nothing else: the newest number, the delivered spans and the
// skippable numbers stay, so a repeat of a delivered fragment is still recognised.
void H264FragmentList::Clear() { fragments_.clear(); }

// Each call uses up one number, so a payload of another kind between two fragments leaves a gap
// that Insert can see.
H264PacketPosition H264FragmentList::NextImplicitPosition() {
  H264PacketPosition position;
  position.sequenceNumber = implicitSequenceNumber_++;
  return position;
}

int64_t H264FragmentList::Unwrap(uint16_t sequenceNumber) const {
  if (!haveNewest_) return sequenceNumber;
  // The 16-bit difference read as signed picks the nearest index. With newest_ at 65535, number 2
  // gives +3 and index 65538, and number 65530 gives -5 and index 65530.
  return newest_ + static_cast<int16_t>(sequenceNumber - static_cast<uint16_t>(newest_));
}

// Returns the position of the fragment, or fragments_.size() when the index is not held. The
// binary search depends on fragments_ staying sorted by index.
size_t H264FragmentList::Find(int64_t index) const {
  auto it = std::lower_bound(fragments_.begin(), fragments_.end(), index,
                             [](const Fragment& f, int64_t i) { return f.index < i; });
  if (it == fragments_.end() || it->index != index) return fragments_.size();
  return static_cast<size_t>(it - fragments_.begin());
}

// Notes a number that may be passed over between fragments. The list stays sorted for the binary
// searches, and the lowest number goes when the limit is exceeded.
void H264FragmentList::MarkSkippable(uint16_t sequenceNumber) {
  const int64_t index = Unwrap(sequenceNumber);
  auto it = std::lower_bound(skippable_.begin(), skippable_.end(), index);
  if (it != skippable_.end() && *it == index) return;
  skippable_.insert(it, index);
  if (skippable_.size() > kSkippableNumbers) skippable_.erase(skippable_.begin());
}

// Indexes 10 and 13 count as adjacent when 11 and 12 are both marked skippable; one unmarked
// number between them means a missing fragment.
bool H264FragmentList::Adjacent(int64_t first, int64_t second) const {
  if (second <= first) return false;
  for (int64_t n = first + 1; n < second; ++n) {
    if (!std::binary_search(skippable_.begin(), skippable_.end(), n)) return false;
  }
  return true;
}

// Steps back over skippable numbers to the first one that needs a fragment and looks that up; a
// result of fragments_.size() means it is not held.
size_t H264FragmentList::Previous(int64_t index) const {
  int64_t n = index - 1;
  while (std::binary_search(skippable_.begin(), skippable_.end(), n)) --n;
  return Find(n);
}

size_t H264FragmentList::Next(int64_t index) const {
  int64_t n = index + 1;
  while (std::binary_search(skippable_.begin(), skippable_.end(), n)) ++n;
  return Find(n);
}

bool H264FragmentList::Delivered(int64_t index) const {
  for (const auto& [first, last] : delivered_) {
    if (index >= first && index <= last) return true;
  }
  return false;
}

// Removes the fragment at `position` with its neighbours of the same unit (contiguous numbers,
// back to a start and on to an end).
void H264FragmentList::EraseRunAround(size_t position) {
  size_t lo = position;
  while (!fragments_[lo].start && lo > 0 &&
         Adjacent(fragments_[lo - 1].index, fragments_[lo].index) && !fragments_[lo - 1].end) {
    --lo;
  }
  size_t hi = position;
  while (!fragments_[hi].end && hi + 1 < fragments_.size() &&
         Adjacent(fragments_[hi].index, fragments_[hi + 1].index) && !fragments_[hi + 1].start) {
    ++hi;
  }
  fragments_.erase(fragments_.begin() + static_cast<std::ptrdiff_t>(lo),
                   fragments_.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
}

void H264FragmentList::PruneOld() {
  auto firstKept = std::find_if(fragments_.begin(), fragments_.end(),
                                [this](const Fragment& f) { return newest_ - f.index <= kMaxAge; });
  fragments_.erase(fragments_.begin(), firstKept);
  while (!delivered_.empty() && newest_ - delivered_.front().second > kMaxAge) {
    delivered_.erase(delivered_.begin());
  }
  while (!skippable_.empty() && newest_ - skippable_.front() > kMaxAge) {
    skippable_.erase(skippable_.begin());
  }
}

// Units are told apart by their start fragments: a unit holds a start and every later fragment
// before the next start (fragments before the first start form one more). A unit past its
// bounds is dropped; beyond the pending units allowed, the oldest go. False when the fragment at
// `position` went with them.
bool H264FragmentList::EnforceBounds(size_t position, Joined& joined) {
  std::vector<size_t> unitBegins;
  for (size_t i = 0; i < fragments_.size(); ++i) {
    if (i == 0 || fragments_[i].start) unitBegins.push_back(i);
  }
  // Gives the index of the unit that holds fragment i. With beginnings 0, 1 and 3, fragment 2 has
  // two beginnings at or before it and so belongs to unit 1.
  const auto unitOf = [&](size_t i) {
    return static_cast<size_t>(std::upper_bound(unitBegins.begin(), unitBegins.end(), i) -
                               unitBegins.begin()) -
           1;
  };
  const size_t unit = unitOf(position);
  const size_t begin = unitBegins[unit];
  const size_t end = unit + 1 < unitBegins.size() ? unitBegins[unit + 1] : fragments_.size();
  size_t bytes = 0;
  for (size_t i = begin; i < end; ++i) bytes += fragments_[i].bytes.size();
  if (end - begin > kMaxFragments || bytes > kMaxBytes) {
    fragments_.erase(fragments_.begin() + static_cast<std::ptrdiff_t>(begin),
                     fragments_.begin() + static_cast<std::ptrdiff_t>(end));
    joined.droppedTooLong = true;
    return false;
  }
  // The oldest units go while too many wait or they hold too much together.
  size_t total = 0;
  for (const Fragment& fragment : fragments_) total += fragment.bytes.size();
  size_t dropUnits = 0;
  while (dropUnits < unitBegins.size() &&
         (unitBegins.size() - dropUnits > kMaxPendingUnits || total > kMaxTotalBytes)) {
    const size_t unitEnd =
        dropUnits + 1 < unitBegins.size() ? unitBegins[dropUnits + 1] : fragments_.size();
    for (size_t i = unitBegins[dropUnits]; i < unitEnd; ++i) total -= fragments_[i].bytes.size();
    ++dropUnits;
  }
  if (dropUnits == 0) return true;
  const size_t dropEnd =
      dropUnits < unitBegins.size() ? unitBegins[dropUnits] : fragments_.size();
  fragments_.erase(fragments_.begin(), fragments_.begin() + static_cast<std::ptrdiff_t>(dropEnd));
  // Units below dropUnits are gone; the new fragment survives when its unit is not among them,
  // though its position has shifted.
  return unit >= dropUnits;
}

// Walks from the new fragment back to a start and forward to an end. A gap, or the edge of another
// unit on the way, means the unit is not complete, and the list is left as it was.
bool H264FragmentList::TryJoin(size_t position, Joined& joined) {
  size_t lo = position;
  while (!fragments_[lo].start) {
    if (lo == 0 || !Adjacent(fragments_[lo - 1].index, fragments_[lo].index) ||
        fragments_[lo - 1].end) {
      return false;
    }
    --lo;
  }
  size_t hi = position;
  while (!fragments_[hi].end) {
    if (hi + 1 == fragments_.size() || !Adjacent(fragments_[hi].index, fragments_[hi + 1].index) ||
        fragments_[hi + 1].start) {
      return false;
    }
    ++hi;
  }
  joined.unit.clear();
  for (size_t i = lo; i <= hi; ++i) {
    joined.unit.insert(joined.unit.end(), fragments_[i].bytes.begin(), fragments_[i].bytes.end());
  }
  joined.firstSequenceNumber = static_cast<uint16_t>(fragments_[lo].index);
  joined.lastSequenceNumber = static_cast<uint16_t>(fragments_[hi].index);
  joined.marker = fragments_[hi].marker;
  // The span is recorded before the fragments are erased, because it is read from them; later
  // copies are then found by Delivered.
  delivered_.emplace_back(fragments_[lo].index, fragments_[hi].index);
  if (delivered_.size() > kDeliveredSpans) delivered_.erase(delivered_.begin());
  fragments_.erase(fragments_.begin() + static_cast<std::ptrdiff_t>(lo),
                   fragments_.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
  return true;
}

H264FragmentList::Outcome H264FragmentList::Insert(H264PacketPosition position, bool inOrder,
                                                   bool start, bool end, uint8_t nalHeader,
                                                   const uint8_t* bytes, size_t length,
                                                   Joined& joined) {
  const int64_t index = Unwrap(position.sequenceNumber);
  // Age is tested before duplication because PruneOld also forgets old delivered spans, after
  // which a late copy could no longer be recognised.
  if (haveNewest_ && newest_ - index > kMaxAge) return Outcome::kDropped;
  if (Find(index) != fragments_.size() || Delivered(index)) return Outcome::kDuplicate;

  if (inOrder && !fragments_.empty() && fragments_.back().index != index - 1) {
    fragments_.clear();  // a number went by without its fragment
  }
  const size_t before = Previous(index);
  const bool afterOpen = before != fragments_.size() && !fragments_[before].end;
  const bool afterEnd = before != fragments_.size() && fragments_[before].end;
  const size_t after = Next(index);
  const bool beforeStart = after != fragments_.size() && fragments_[after].start;
  if (start && afterOpen) {
    // The unfinished unit's next number is taken by this start: it can never complete.
    EraseRunAround(before);
    joined.droppedUnfinished = true;
  }
  // A continuation cannot follow a finished unit. Without a predecessor it is refused when inOrder
  // is set, where nothing earlier can still come; with real sequence numbers it passes, since the
  // earlier fragment may just be late.
  if (!start && (afterEnd || (inOrder && before == fragments_.size()))) return Outcome::kDropped;
  if (!end && beforeStart) return Outcome::kDropped;

  Fragment fragment{index, start, end, position.marker, {}};
  fragment.bytes.reserve(length + (start ? 1 : 0));
  if (start) fragment.bytes.push_back(nalHeader);
  fragment.bytes.insert(fragment.bytes.end(), bytes, bytes + length);
  auto it = std::lower_bound(fragments_.begin(), fragments_.end(), index,
                             [](const Fragment& f, int64_t i) { return f.index < i; });
  const size_t inserted = static_cast<size_t>(it - fragments_.begin());
  fragments_.insert(it, std::move(fragment));
  // A late fragment leaves newest_ alone, so ages and unwrapping go on from the highest number
  // stored.
  if (!haveNewest_ || index > newest_) {
    haveNewest_ = true;
    newest_ = index;
  }
  if (!EnforceBounds(inserted, joined)) return Outcome::kDropped;
  PruneOld();
  // EnforceBounds and PruneOld can erase from the front, so the position from the insertion may no
  // longer be right.
  const size_t at = Find(index);
  if (at == fragments_.size()) return Outcome::kDropped;
  return TryJoin(at, joined) ? Outcome::kComplete : Outcome::kStored;
}

// A null payload gets length 0 whatever length is passed, and both codec paths return false for
// that.
RtpPayloadParser::RtpPayloadParser(RtpVideoCodecKind videoType, const uint8_t* payloadData,
                                   uint16_t payloadDataLength, int32_t id)
    : id_(id),
      dataPtr_(payloadData),
      dataLength_(payloadData != nullptr ? payloadDataLength : 0),
      videoType_(videoType) {}

bool RtpPayloadParser::Parse(ParsedRtpPayload& parsedPacket, H264FragmentList* fuaList,
                             const H264PacketPosition* position) const {
  parsedPacket.SetType(videoType_);
  switch (videoType_) {
    case kRtpVp8Video:
      return ParseVP8(parsedPacket);
    case kRtpH264Video:
      return ParseH264(parsedPacket, fuaList, position);
    default:
      return false;
  }
}

// VP8 -------------------------------------------------------------------------------------------

bool RtpPayloadParser::ParseVP8(ParsedRtpPayload& parsedPacket) const {
  RTPPayloadVP8& vp8 = parsedPacket.VP8;
  const uint8_t* data = dataPtr_;
  const uint8_t* const end = dataPtr_ + dataLength_;
  if (data == end) return false;
  const bool extension = (*data & 0x80) != 0;
  vp8.nonReferenceFrame = (*data & 0x20) != 0;
  vp8.beginningOfPartition = (*data & 0x10) != 0;
  vp8.partitionID = *data & 0x0F;
  if (vp8.partitionID > kMaxVp8PartitionId) return false;
  ++data;
  if (extension && !ParseVP8Extension(vp8, data, end)) return false;
  if (data >= end) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_,
               "Error parsing VP8 payload descriptor; payload too short");
    return false;
  }
  const size_t payloadLength = static_cast<size_t>(end - data);
  // The lowest bit of the first frame byte is 0 for a key frame, but that byte is the frame header
  // just at the beginning of partition 0.
  const bool keyFrame = vp8.beginningOfPartition && vp8.partitionID == 0 && (*data & 0x01) == 0;
  parsedPacket.frameType = keyFrame ? kIFrame : kPFrame;
  if (keyFrame) {
    if (payloadLength < kVp8KeyFrameHeaderLength) return false;
    // Width and height are little-endian with 14 bits each; the two bits above hold scaling. Bytes
    // 80 42 give 0x4280, masked to 0x0280, which is 640.
    vp8.frameWidth = (data[6] | (data[7] << 8)) & kVp8DimensionMask;
    vp8.frameHeight = (data[8] | (data[9] << 8)) & kVp8DimensionMask;
  }
  vp8.data = data;
  vp8.dataLength = static_cast<uint16_t>(payloadLength);
  return true;
}

// Reads the flag byte and then the optional fields in their fixed order, moving the caller's data
// pointer past them. A bounds test precedes each byte, and fields read before a failure stay in
// the record.
bool RtpPayloadParser::ParseVP8Extension(RTPPayloadVP8& vp8, const uint8_t*& data,
                                         const uint8_t* end) const {
  if (data >= end) return false;
  vp8.hasPictureID = (*data & 0x80) != 0;
  vp8.hasTl0PicIdx = (*data & 0x40) != 0;
  vp8.hasTID = (*data & 0x20) != 0;
  vp8.hasKeyIdx = (*data & 0x10) != 0;
  ++data;
  if (vp8.hasPictureID) {
    if (data >= end) return false;
    vp8.pictureID = *data & 0x7F;
    // A set top bit means a second byte: 81 02 gives (1 << 8) + 2 = 258.
    if ((*data & 0x80) != 0) {
      if (++data >= end) return false;
      vp8.pictureID = (vp8.pictureID << 8) + *data;
    }
    ++data;
  }
  if (vp8.hasTl0PicIdx) {
    if (data >= end) return false;
    vp8.tl0PicIdx = *data++;
  }
  // tID and keyIdx share one byte, so data moves once for either or both. 0x65 holds tID 1,
  // layerSync set and keyIdx 5.
  if (vp8.hasTID || vp8.hasKeyIdx) {
    if (data >= end) return false;
    if (vp8.hasTID) {
      vp8.tID = (*data & 0xC0) >> 6;
      vp8.layerSync = (*data & 0x20) != 0;
    }
    if (vp8.hasKeyIdx) vp8.keyIdx = *data & 0x1F;
    ++data;
  }
  return true;
}

// H.264 -----------------------------------------------------------------------------------------

bool RtpPayloadParser::ParseH264(ParsedRtpPayload& parsedPacket, H264FragmentList* fuaList,
                                 const H264PacketPosition* position) const {
  RTPPayloadH264& h264 = parsedPacket.H264;
  h264.data.clear();
  h264.dataLength = 0;
  h264.fragmentTaken = false;
  if (dataLength_ == 0) return false;
  // Without a position every payload takes the next number, so that a unit interrupted by
  // another payload is seen as broken.
  const bool inOrder = position == nullptr;
  // Keeps its defaults when there is neither a position nor a list; ParseFuA then returns before
  // using it, and the other two paths do not take it.
  H264PacketPosition where;
  if (position != nullptr) {
    where = *position;
  } else if (fuaList != nullptr) {
    where = fuaList->NextImplicitPosition();
  }
  const uint8_t nalType = dataPtr_[0] & kNalTypeMask;
  if (nalType == kNalFuA) return ParseFuA(parsedPacket, fuaList, where, inOrder);
  if (nalType == kNalStapA) return ParseStapA(parsedPacket);
  return ParseSingleNalu(parsedPacket);
}

bool RtpPayloadParser::ParseSingleNalu(ParsedRtpPayload& parsedPacket) const {
  RTPPayloadH264& h264 = parsedPacket.H264;
  Trace::Add(kLevelInfo, kModuleRtpRtcp, id_, "SINGLE NALU");
  h264.nalHeader = dataPtr_[0];
  h264.NRI = (dataPtr_[0] & kNriMask) >> kNriShift;
  h264.nalType = dataPtr_[0] & kNalTypeMask;
  h264.nonReference = h264.NRI == 0;
  parsedPacket.frameType = h264.nalType == kNalIdr ? kIFrame : kPFrame;
  AppendNalUnit(h264.data, dataPtr_, dataLength_);
  return SetOutput(h264);
}

bool RtpPayloadParser::ParseFuA(ParsedRtpPayload& parsedPacket, H264FragmentList* fuaList,
                                H264PacketPosition position, bool inOrder) const {
  RTPPayloadH264& h264 = parsedPacket.H264;
  h264.nalType = kNalFuA;
  Trace::Add(kLevelInfo, kModuleRtpRtcp, id_, "FU-A NALU");
  if (dataLength_ < kFuAHeaderLength || fuaList == nullptr) return false;
  const uint8_t fuHeader = dataPtr_[1];
  const uint8_t fragmentType = fuHeader & kNalTypeMask;
  parsedPacket.frameType = fragmentType == kNalIdr ? kIFrame : kPFrame;
  // Rebuilds the header byte of the fragmented unit: indicator 7C and FU header 85 give 60 | 05 =
  // 65.
  const uint8_t nalHeader = static_cast<uint8_t>((dataPtr_[0] & kNriMask) | fragmentType);

  H264FragmentList::Joined joined;
  const H264FragmentList::Outcome outcome = fuaList->Insert(
      position, inOrder, (fuHeader & kFuStart) != 0, (fuHeader & kFuEnd) != 0, nalHeader,
      dataPtr_ + kFuAHeaderLength, dataLength_ - kFuAHeaderLength, joined);
  if (joined.droppedUnfinished) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_,
               "receiving FU-A start while previous FU-A is not finished");
  }
  if (joined.droppedTooLong) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "FU-A NALU too long, fragments dropped");
  }
  // Set for every outcome, so a false return with fragmentTaken tells a stored, repeated or
  // dropped fragment from a payload refused above.
  h264.fragmentTaken = true;
  if (outcome != H264FragmentList::Outcome::kComplete) return false;

  h264.unitFirstSequenceNumber = joined.firstSequenceNumber;
  h264.unitLastSequenceNumber = joined.lastSequenceNumber;
  h264.unitMarker = joined.marker;
  // unit[0] exists because a joined unit begins with a start fragment, to which Insert adds the
  // header byte.
  parsedPacket.frameType = (joined.unit[0] & kNalTypeMask) == kNalIdr ? kIFrame : kPFrame;
  AppendNalUnit(h264.data, joined.unit.data(), joined.unit.size());
  return SetOutput(h264);
}

bool RtpPayloadParser::ParseStapA(ParsedRtpPayload& parsedPacket) const {
  RTPPayloadH264& h264 = parsedPacket.H264;
  Trace::Add(kLevelInfo, kModuleRtpRtcp, 0, "STAP-A NALU");
  h264.nalType = kNalStapA;
  bool keyFrame = false;
  // Starts behind the aggregation header byte. 18 00 02 67 AA 00 01 68 holds the units 67 AA and
  // 68, and position ends at 8, the payload length.
  size_t position = 1;
  while (position < dataLength_) {
    if (dataLength_ - position < kStapAUnitSizeLength) break;
    const size_t unitLength = ModuleRTPUtility::ReadUInt16BigEndian(dataPtr_ + position);
    position += kStapAUnitSizeLength;
    // position does not exceed dataLength_ here, so the subtraction cannot go below zero, and the
    // unit's length is checked before its bytes are read.
    if (unitLength == 0 || unitLength > dataLength_ - position) break;
    const uint8_t* unit = dataPtr_ + position;
    keyFrame = keyFrame || (unit[0] & kNalTypeMask) == kNalIdr;
    AppendNalUnit(h264.data, unit, unitLength);
    position += unitLength;
  }
  // A payload of just the header byte ends with position equal to dataLength_, which is why empty
  // output is tested too. On failure the units already appended are discarded, so none of them
  // reaches the caller.
  if (position != dataLength_ || h264.data.empty()) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "Malformed STAP-A packet");
    h264.data.clear();
    return false;
  }
  parsedPacket.frameType = keyFrame ? kIFrame : kPFrame;
  return SetOutput(h264);
}

}  // namespace tessaromedia
