#include "module/rtp_rtcp/source/RtpPayloadParser.h"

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
  const size_t scanEnd = length > 3 ? length - 3 : 1;
  int zeros = 0;
  size_t i = 1;
  for (; i < scanEnd; ++i) {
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
  const int32_t keyIdx = VP8.keyIdx;
  VP8 = RTPPayloadVP8{};
  VP8.keyIdx = keyIdx;
}

void H264FragmentList::Clear() {
  unit_.clear();
  fragments_ = 0;
}

bool H264FragmentList::Fits(size_t length) const {
  return fragments_ < kMaxFragments && unit_.size() + length <= kMaxBytes;
}

bool H264FragmentList::Start(uint8_t nalHeader, const uint8_t* bytes, size_t length) {
  Clear();
  if (!Fits(1 + length)) return false;
  unit_.push_back(nalHeader);
  unit_.insert(unit_.end(), bytes, bytes + length);
  fragments_ = 1;
  return true;
}

bool H264FragmentList::Append(const uint8_t* bytes, size_t length) {
  if (!Fits(length)) {
    Clear();
    return false;
  }
  unit_.insert(unit_.end(), bytes, bytes + length);
  ++fragments_;
  return true;
}

RtpPayloadParser::RtpPayloadParser(RtpVideoCodecKind videoType, const uint8_t* payloadData,
                                   uint16_t payloadDataLength, int32_t id)
    : id_(id),
      dataPtr_(payloadData),
      dataLength_(payloadData != nullptr ? payloadDataLength : 0),
      videoType_(videoType) {}

bool RtpPayloadParser::Parse(ParsedRtpPayload& parsedPacket, H264FragmentList* fuaList) const {
  parsedPacket.SetType(videoType_);
  switch (videoType_) {
    case kRtpVp8Video:
      return ParseVP8(parsedPacket);
    case kRtpH264Video:
      return ParseH264(parsedPacket, fuaList);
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
  const bool keyFrame = vp8.beginningOfPartition && vp8.partitionID == 0 && (*data & 0x01) == 0;
  parsedPacket.frameType = keyFrame ? kIFrame : kPFrame;
  if (keyFrame) {
    if (payloadLength < kVp8KeyFrameHeaderLength) return false;
    vp8.frameWidth = (data[6] | (data[7] << 8)) & kVp8DimensionMask;
    vp8.frameHeight = (data[8] | (data[9] << 8)) & kVp8DimensionMask;
  }
  vp8.data = data;
  vp8.dataLength = static_cast<uint16_t>(payloadLength);
  return true;
}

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

bool RtpPayloadParser::ParseH264(ParsedRtpPayload& parsedPacket, H264FragmentList* fuaList) const {
  RTPPayloadH264& h264 = parsedPacket.H264;
  h264.data.clear();
  h264.dataLength = 0;
  if (dataLength_ == 0) return false;
  const uint8_t nalType = dataPtr_[0] & kNalTypeMask;
  if (nalType == kNalFuA) return ParseFuA(parsedPacket, fuaList);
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

bool RtpPayloadParser::ParseFuA(ParsedRtpPayload& parsedPacket, H264FragmentList* fuaList) const {
  RTPPayloadH264& h264 = parsedPacket.H264;
  h264.nalType = kNalFuA;
  Trace::Add(kLevelInfo, kModuleRtpRtcp, id_, "FU-A NALU");
  if (dataLength_ < kFuAHeaderLength || fuaList == nullptr) return false;
  const uint8_t fuHeader = dataPtr_[1];
  const uint8_t fragmentType = fuHeader & kNalTypeMask;
  parsedPacket.frameType = fragmentType == kNalIdr ? kIFrame : kPFrame;
  const uint8_t* fragment = dataPtr_ + kFuAHeaderLength;
  const size_t fragmentLength = dataLength_ - kFuAHeaderLength;

  if ((fuHeader & kFuStart) != 0) {
    if (!fuaList->Empty()) {
      Trace::Add(kLevelError, kModuleRtpRtcp, id_,
                 "receiving FU-A start while previous FU-A is not finished");
      fuaList->Clear();
    }
    const uint8_t nalHeader = static_cast<uint8_t>((dataPtr_[0] & kNriMask) | fragmentType);
    if (!fuaList->Start(nalHeader, fragment, fragmentLength)) return false;
  } else {
    if (fuaList->Empty()) return false;
    if (!fuaList->Append(fragment, fragmentLength)) {
      Trace::Add(kLevelError, kModuleRtpRtcp, id_, "FU-A NALU too long, fragments dropped");
      return false;
    }
  }
  if ((fuHeader & kFuEnd) == 0) return false;  // stored; nothing ready yet

  AppendNalUnit(h264.data, fuaList->unit_.data(), fuaList->unit_.size());
  fuaList->Clear();
  return SetOutput(h264);
}

bool RtpPayloadParser::ParseStapA(ParsedRtpPayload& parsedPacket) const {
  RTPPayloadH264& h264 = parsedPacket.H264;
  Trace::Add(kLevelInfo, kModuleRtpRtcp, 0, "STAP-A NALU");
  h264.nalType = kNalStapA;
  bool keyFrame = false;
  size_t position = 1;
  while (position < dataLength_) {
    if (dataLength_ - position < kStapAUnitSizeLength) break;
    const size_t unitLength = ModuleRTPUtility::ReadUInt16BigEndian(dataPtr_ + position);
    position += kStapAUnitSizeLength;
    if (unitLength == 0 || unitLength > dataLength_ - position) break;
    const uint8_t* unit = dataPtr_ + position;
    keyFrame = keyFrame || (unit[0] & kNalTypeMask) == kNalIdr;
    AppendNalUnit(h264.data, unit, unitLength);
    position += unitLength;
  }
  if (position != dataLength_ || h264.data.empty()) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "Malformed STAP-A packet");
    h264.data.clear();
    return false;
  }
  parsedPacket.frameType = keyFrame ? kIFrame : kPFrame;
  return SetOutput(h264);
}

}  // namespace tessaromedia
