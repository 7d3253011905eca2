/*
 * Walks a received RTCP compound packet and hands it out one piece at a time. The caller starts
 * with Begin and calls Iterate until it returns kRtcpNotValidCode; after each call the details are
 * in packet_. IterateTopLevel reads a packet's header, fixes where that packet ends and picks its
 * reader, which may leave a state behind so that the next Iterate yields its items through
 * ParseItem. When the items run out or are malformed, the walk resumes at the recorded end of that
 * packet. The readers share the read pointer, block end, state and remaining count.
 */
#include "module/rtp_rtcp/source/RTCPUtility.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace tessaromedia {
namespace RTCPUtility {

namespace {

constexpr uint32_t kCommonHeaderLength = 4;
// The SR, RR and feedback minimums include the 4-byte common header, because they are checked
// before it is skipped. The item lengths further down do not.
constexpr uint32_t kSrMinLength = 28;
constexpr uint32_t kRrMinLength = 8;
constexpr uint32_t kFeedbackMinLength = 12;
constexpr uint32_t kReportBlockLength = 24;
constexpr uint32_t kTmmbItemLength = 8;
constexpr uint32_t kFirItemLength = 8;
constexpr uint32_t kRpsiMinLength = 4;
// The padding count and payload type take 2 bytes. The upper bound keeps the copy in ParseRPSIItem
// within NativeBitString.
constexpr uint32_t kRpsiMaxLength = 2 + kRpsiBitStringSize;
constexpr uint32_t kXrVoipBlockLength = 32;
constexpr uint8_t kXrVoipBlockType = 7;
constexpr uint16_t kXrVoipBlockWords = 8;
constexpr uint8_t kSdesEnd = 0;
constexpr uint8_t kSdesCname = 1;

// The largest value that mantissa x 2^exponent reaches in 32 bits, saturating instead of
// shifting past the word.
uint32_t ScaledBitrate(uint32_t mantissa, uint8_t exponent) {
  // Has to come first: a zero mantissa is a rate of 0 with any exponent, but the line below would
  // turn exponent 32 or more into the maximum.
  if (mantissa == 0) return 0;
  // The 6-bit exponent field can hold up to 63. From 32 on, a nonzero mantissa exceeds 32 bits
  // anyway, and shifting that far could push its bits out of the 64-bit word and look like a small
  // rate.
  const uint64_t value = exponent >= 32 ? UINT64_MAX : static_cast<uint64_t>(mantissa) << exponent;
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// Accepts printable ASCII from space to '{' without '%' and '\\'. Control characters, '|', '}',
// '~' and bytes above 127 are refused, and one refused character makes ParseSDESChunk reject the
// chunk.
bool IsCnameCharacter(uint8_t c) { return c >= ' ' && c <= '{' && c != '%' && c != '\\'; }

}  // namespace

// Keeps pointers into the caller's buffer and copies nothing, so the buffer must outlive the walk.
// For null data the end is null too, which avoids arithmetic on a null pointer, and Validate
// leaves the packet unaccepted.
RTCPParser::RTCPParser(const uint8_t* rtcpData, uint32_t rtcpDataLength, bool rtcpReducedSizeEnable)
    : ptrRTCPDataBegin_(rtcpData),
      RTCPReducedSizeEnable_(rtcpReducedSizeEnable),
      ptrRTCPDataEnd_(rtcpData != nullptr ? rtcpData + rtcpDataLength : nullptr),
      ptrRTCPData_(rtcpData),
      ptrRTCPBlockEnd_(rtcpData) {
  std::memset(static_cast<void*>(&packet_), 0, sizeof(packet_));
  Validate();
}

// Checks only the first header, without moving the read pointer. Unless reduced-size RTCP is
// enabled, a compound must start with an SR or RR. Later headers are checked as the walk reaches
// them.
void RTCPParser::Validate() {
  if (ptrRTCPDataBegin_ == nullptr) return;
  CommonHeader header{};
  if (!ParseCommonHeader(header)) return;
  if (!RTCPReducedSizeEnable_ && header.PT != PT_SR && header.PT != PT_RR) return;
  validPacket_ = true;
}

// Reads the header without advancing, so each packet's reader skips it itself. False means fewer
// than 4 bytes left or a version other than 2.
bool RTCPParser::ParseCommonHeader(CommonHeader& header) const {
  if (ptrRTCPDataEnd_ - ptrRTCPData_ < static_cast<std::ptrdiff_t>(kCommonHeaderLength)) {
    return false;
  }
  header.V = ptrRTCPData_[0] >> 6;
  header.P = (ptrRTCPData_[0] & 0x20) != 0;
  header.IC = ptrRTCPData_[0] & 0x1F;
  header.PT = ptrRTCPData_[1];
  // The field counts 32-bit words less one, so 6 means 28 bytes, an SR without report blocks. The
  // result is at least 4, which guarantees that the top-level loop moves forward.
  header.LengthInOctets = (static_cast<uint32_t>((ptrRTCPData_[2] << 8) | ptrRTCPData_[3]) + 1) * 4;
  return header.V == 2;
}

// Big-endian, like the other two readers. None of them checks the bounds; the caller must compare
// BytesLeftInBlock first.
uint16_t RTCPParser::Read16() {
  const uint16_t value = static_cast<uint16_t>((ptrRTCPData_[0] << 8) | ptrRTCPData_[1]);
  ptrRTCPData_ += 2;
  return value;
}

uint32_t RTCPParser::Read24() {
  const uint32_t value = (static_cast<uint32_t>(ptrRTCPData_[0]) << 16) |
                         (static_cast<uint32_t>(ptrRTCPData_[1]) << 8) | ptrRTCPData_[2];
  ptrRTCPData_ += 3;
  return value;
}

uint32_t RTCPParser::Read32() {
  const uint32_t value = (static_cast<uint32_t>(ptrRTCPData_[0]) << 24) |
                         (static_cast<uint32_t>(ptrRTCPData_[1]) << 16) |
                         (static_cast<uint32_t>(ptrRTCPData_[2]) << 8) | ptrRTCPData_[3];
  ptrRTCPData_ += 4;
  return value;
}

RTCPPacketTypes RTCPParser::Begin() {
  ptrRTCPData_ = ptrRTCPDataBegin_;
  // With the block end at the start, the EndCurrentBlock in Iterate leaves the read pointer on the
  // first header instead of skipping a packet.
  ptrRTCPBlockEnd_ = ptrRTCPDataBegin_;
  state_ = State::TopLevel;
  return Iterate();
}

RTCPPacketTypes RTCPParser::Iterate() {
  // Reset on each call, and this value is what tells the caller that the walk is over. The readers
  // therefore set packetType_ only once they can no longer fail; a type set too early could be
  // reported at the end of the data.
  packetType_ = kRtcpNotValidCode;
  if (!validPacket_) return packetType_;
  // An item reader yields its item or, when its entries are used up or malformed, the rest of
  // the packet is skipped and the walk reads on from the top level.
  if (state_ == State::TopLevel || !ParseItem()) {
    EndCurrentBlock();
    IterateTopLevel();
  }
  return packetType_;
}

bool RTCPParser::ParseItem() {
  switch (state_) {
    case State::TopLevel:
      return false;
    case State::ReportBlockItem:
      return ParseReportBlockItem();
    case State::SDESChunk:
      return ParseSDESChunk();
    case State::BYEItem:
      return ParseBYEItem();
    case State::ExtendedJitterItem:
      return ParseIJItem();
    case State::RTPFB_NACKItem:
      return ParseNACKItem();
    case State::RTPFB_TMMBRItem:
      return ParseTMMBItem(false);
    case State::RTPFB_TMMBNItem:
      return ParseTMMBItem(true);
    case State::PSFB_SLIItem:
      return ParseSLIItem();
    case State::PSFB_RPSIItem:
      return ParseRPSIItem();
    case State::PSFB_FIRItem:
      return ParseFIRItem();
    case State::PSFB_AppItem:
      return ParsePsfbAppItem();
    case State::PSFB_REMBItem:
      return ParsePsfbREMBItem();
    case State::AppItem:
      return ParseAPPItem();
  }
  return false;
}

// Moves both pointers to the end of the data, so each further Iterate finds no header and keeps
// returning kRtcpNotValidCode until Begin is called.
void RTCPParser::StopWalk() {
  ptrRTCPData_ = ptrRTCPDataEnd_;
  ptrRTCPBlockEnd_ = ptrRTCPDataEnd_;
  state_ = State::TopLevel;
}

// Jumps by the length in the header, not by what was read. Unread extensions, reason texts and
// malformed items are skipped this way, and the next header is found where the sender put it.
void RTCPParser::EndCurrentBlock() {
  ptrRTCPData_ = ptrRTCPBlockEnd_;
  state_ = State::TopLevel;
}

// Loops until a reader yields something or the data ends. Unknown packet types and packets whose
// reader refuses them are passed over, while a short SR or RR ends the walk.
void RTCPParser::IterateTopLevel() {
  for (;;) {
    CommonHeader header{};
    // A length past the end of the data stops the walk, so ptrRTCPBlockEnd_ never lies beyond the
    // buffer. The bounds checks in the readers depend on that.
    if (!ParseCommonHeader(header) || header.LengthInOctets == 0 ||
        header.LengthInOctets > static_cast<uint32_t>(ptrRTCPDataEnd_ - ptrRTCPData_)) {
      StopWalk();
      return;
    }
    ptrRTCPBlockEnd_ = ptrRTCPData_ + header.LengthInOctets;
    bool yielded = false;
    switch (header.PT) {
      case PT_SR:
        numberOfBlocks_ = header.IC;
        if (!ParseSR()) {  // a short report ends the walk
          StopWalk();
          return;
        }
        yielded = true;
        break;
      case PT_RR:
        numberOfBlocks_ = header.IC;
        if (!ParseRR()) {
          StopWalk();
          return;
        }
        yielded = true;
        break;
      case PT_SDES:
        numberOfBlocks_ = header.IC;
        yielded = ParseSDES();
        break;
      case PT_BYE:
        numberOfBlocks_ = header.IC;
        yielded = ParseBYE();
        break;
      case PT_IJ:
        numberOfBlocks_ = header.IC;
        yielded = ParseIJ();
        break;
      case PT_RTPFB:
      case PT_PSFB:
        yielded = ParseFBCommon(header);
        break;
      case PT_APP:
        yielded = ParseAPP(header);
        break;
      case PT_XR:
        yielded = ParseXR();
        break;
      case PT_RFC2032_FIR:
        yielded = ParseRfc2032Fir();
        break;
      default:
        break;
    }
    if (yielded) return;
    EndCurrentBlock();
  }
}

bool RTCPParser::ParseSR() {
  if (BytesLeftInBlock() < kSrMinLength) return false;
  ptrRTCPData_ += kCommonHeaderLength;
  packetType_ = RTCPUtility::kRtcpSrCode;
  packet_.SR.SenderSSRC = Read32();
  packet_.SR.NTPMostSignificant = Read32();
  packet_.SR.NTPLeastSignificant = Read32();
  packet_.SR.RTPTimestamp = Read32();
  packet_.SR.SenderPacketCount = Read32();
  packet_.SR.SenderOctetCount = Read32();
  packet_.SR.NumberOfReportBlocks = numberOfBlocks_;
  // Without report blocks the packet is finished here. Otherwise each following Iterate yields one
  // block until the count or the bytes run out.
  if (numberOfBlocks_ > 0) {
    state_ = State::ReportBlockItem;
  } else {
    EndCurrentBlock();
  }
  return true;
}

bool RTCPParser::ParseRR() {
  if (BytesLeftInBlock() < kRrMinLength) return false;
  ptrRTCPData_ += kCommonHeaderLength;
  packetType_ = RTCPUtility::kRtcpRrCode;
  packet_.RR.SenderSSRC = Read32();
  packet_.RR.NumberOfReportBlocks = numberOfBlocks_;
  // Set even for a count of 0: ParseReportBlockItem then refuses at once and the walk goes on with
  // the next packet.
  state_ = State::ReportBlockItem;
  return true;
}

bool RTCPParser::ParseReportBlockItem() {
  // Both limits are needed: the count may promise more blocks than the packet holds, and bytes
  // after the last counted block are not report blocks.
  if (numberOfBlocks_ == 0 || BytesLeftInBlock() < kReportBlockLength) return false;
  packet_.ReportBlockItem.SSRC = Read32();
  packet_.ReportBlockItem.FractionLost = ReadByte();
  packet_.ReportBlockItem.CumulativeNumOfPacketsLost = Read24();
  packet_.ReportBlockItem.ExtendedHighestSequenceNumber = Read32();
  packet_.ReportBlockItem.Jitter = Read32();
  packet_.ReportBlockItem.LastSR = Read32();
  packet_.ReportBlockItem.DelayLastSR = Read32();
  --numberOfBlocks_;
  packetType_ = kRtcpReportBlockItemCode;
  return true;
}

bool RTCPParser::ParseSDES() {
  if (BytesLeftInBlock() < 8) return false;
  ptrRTCPData_ += kCommonHeaderLength;
  state_ = State::SDESChunk;
  packetType_ = kRtcpSdesCode;
  return true;
}

// Yields the next chunk that carries a CNAME; chunks without one are passed over within the same
// call. False, for a malformed chunk or no chunk left, makes Iterate skip the rest of this SDES
// packet.
bool RTCPParser::ParseSDESChunk() {
  if (numberOfBlocks_ == 0) return false;
  --numberOfBlocks_;
  while (BytesLeftInBlock() >= 4) {
    packet_.CName.SenderSSRC = Read32();
    packet_.CName.CName[0] = 0;
    const uint8_t* itemStart = ptrRTCPData_;
    bool foundCname = false;
    for (;;) {
      if (BytesLeftInBlock() < 1) return false;  // items run to the end without a 0 tag
      const uint8_t tag = ReadByte();
      if (tag == kSdesEnd) {
        // Items and their end tag are padded to a multiple of 4. A 5-character CNAME uses 2 + 5 +
        // 1 = 8 bytes and needs no padding; with 6 characters it is 9 bytes and 3 are skipped.
        const uint32_t used = static_cast<uint32_t>(ptrRTCPData_ - itemStart);
        const uint32_t padding = (4 - used % 4) % 4;
        ptrRTCPData_ += std::min(padding, BytesLeftInBlock());
        break;
      }
      if (BytesLeftInBlock() < 1) return false;
      const uint8_t length = ReadByte();
      // The text must end before the block does.
      if (length >= BytesLeftInBlock()) return false;
      if (tag == kSdesCname) {
        // length is one byte, so with the terminator up to 256 bytes of CName are written.
        for (uint8_t i = 0; i < length; ++i) {
          if (!IsCnameCharacter(ptrRTCPData_[i])) return false;
          packet_.CName.CName[i] = static_cast<char>(ptrRTCPData_[i]);
        }
        packet_.CName.CName[length] = 0;
        foundCname = true;
      }
      ptrRTCPData_ += length;
    }
    if (foundCname) {
      packetType_ = kRtcpSdesChunkCode;
      return true;
    }
  }
  return false;
}

// The BYE has no separate header result: the first call already yields the source. With a count of
// 0 nothing is yielded and the top-level loop moves on.
bool RTCPParser::ParseBYE() {
  ptrRTCPData_ += kCommonHeaderLength;
  state_ = State::BYEItem;
  return ParseBYEItem();
}

bool RTCPParser::ParseBYEItem() {
  if (numberOfBlocks_ == 0 || BytesLeftInBlock() < 4) return false;
  packetType_ = kRtcpByeCode;
  packet_.BYE.SenderSSRC = Read32();
  // The further sources and the reason text are not read.
  if (BytesLeftInBlock() >= (numberOfBlocks_ - 1u) * 4) ptrRTCPData_ += (numberOfBlocks_ - 1) * 4;
  // The state stays BYEItem, so clearing the count is what makes the next Iterate leave this
  // packet.
  numberOfBlocks_ = 0;
  return true;
}

bool RTCPParser::ParseIJ() {
  ptrRTCPData_ += kCommonHeaderLength;
  state_ = State::ExtendedJitterItem;
  packetType_ = kRtcpExtendedIjCode;
  return true;
}

// Yields one jitter value per call. The values carry no SSRC, so a caller can match them to
// sources only by their order.
bool RTCPParser::ParseIJItem() {
  if (numberOfBlocks_ == 0 || BytesLeftInBlock() < 4) return false;
  packet_.ExtendedJitterReportItem.Jitter = Read32();
  --numberOfBlocks_;
  packetType_ = kRtcpExtendedIjItemCode;
  return true;
}

// Reads the two SSRCs shared by the feedback formats, then uses the count field as the format
// number. Formats with entries leave a state for their item reader; PLI and the SR request have
// none and end the packet at once. Unknown formats return false and are skipped.
bool RTCPParser::ParseFBCommon(const CommonHeader& header) {
  assert(header.PT == PT_RTPFB || header.PT == PT_PSFB);
  if (BytesLeftInBlock() < kFeedbackMinLength) return false;
  ptrRTCPData_ += kCommonHeaderLength;
  RTCPPacketFeedback feedback{};
  feedback.SenderSSRC = Read32();
  feedback.MediaSSRC = Read32();
  if (header.PT == PT_RTPFB) {
    switch (header.IC) {
      case 1:
        packetType_ = kRtcpRtpfbNackCode;
        packet_.NACK = feedback;
        state_ = State::RTPFB_NACKItem;
        return true;
      case 3:
        packetType_ = kRtcpRtpfbTmmbrCode;
        packet_.TMMBR = feedback;
        state_ = State::RTPFB_TMMBRItem;
        return true;
      case 4:
        packetType_ = kRtcpRtpfbTmmbnCode;
        packet_.TMMBN = feedback;
        state_ = State::RTPFB_TMMBNItem;
        return true;
      case 5:
        packetType_ = kRtcpRtpfbSrReqCode;
        EndCurrentBlock();
        return true;
      default:
        return false;
    }
  }
  switch (header.IC) {
    case 1:
      packetType_ = kRtcpPsfbPliCode;
      packet_.PLI = feedback;
      EndCurrentBlock();
      return true;
    case 2:
      packetType_ = kRtcpPsfbSliCode;
      packet_.SLI = feedback;
      state_ = State::PSFB_SLIItem;
      return true;
    case 3:
      packetType_ = kRtcpPsfbRpsiCode;
      packet_.RPSI.SenderSSRC = feedback.SenderSSRC;
      packet_.RPSI.MediaSSRC = feedback.MediaSSRC;
      // RPSI yields the same type twice, first for the header and then for its content; this flag
      // tells the caller which of the two it has.
      packet_.RPSI.HasBitString = false;
      state_ = State::PSFB_RPSIItem;
      return true;
    case 4:
      packetType_ = kRtcpPsfbFirCode;
      packet_.FIR = feedback;
      state_ = State::PSFB_FIRItem;
      return true;
    case 15:
      packetType_ = kRtcpPsfbAppCode;
      packet_.PSFBAPP = feedback;
      state_ = State::PSFB_AppItem;
      return true;
    default:
      return false;
  }
}

// One entry names a packet and 16 mask bits for those after it. The mask is passed on as it is,
// and entries follow until fewer than 4 bytes remain.
bool RTCPParser::ParseNACKItem() {
  if (BytesLeftInBlock() < 4) return false;
  packetType_ = kRtcpRtpfbNackItemCode;
  packet_.NACKItem.PacketID = Read16();
  packet_.NACKItem.BitMask = Read16();
  return true;
}

// TMMBR and TMMBN entries share one layout and differ only in where the result goes. The second
// word holds 6 bits of exponent, 17 of mantissa and 9 of overhead.
bool RTCPParser::ParseTMMBItem(bool notification) {
  if (BytesLeftInBlock() < kTmmbItemLength) return false;
  RTCPPacketRTPFBTMMBRItem item{};
  item.SSRC = Read32();
  const uint32_t word = Read32();
  const uint8_t exponent = static_cast<uint8_t>(word >> 26);
  const uint32_t mantissa = (word >> 9) & 0x1FFFF;
  // Converted to whole kbit/s: mantissa 62500 with exponent 3 is 500000 bit/s, stored as 500. A
  // saturated rate becomes 4294967.
  item.MaxTotalMediaBitRate = ScaledBitrate(mantissa, exponent) / 1000;
  item.MeasuredOverhead = word & 0x1FF;
  if (notification) {
    packetType_ = kRtcpRtpfbTmmbnItemCode;
    packet_.TMMBNItem = item;
  } else {
    packetType_ = kRtcpRtpfbTmmbrItemCode;
    packet_.TMMBRItem = item;
  }
  return true;
}

bool RTCPParser::ParseSLIItem() {
  if (BytesLeftInBlock() < 4) return false;
  // Packed as 13 bits for the first macroblock, 13 for their number and 6 for the picture id.
  const uint32_t word = Read32();
  packetType_ = kRtcpPsfbSliItemCode;
  packet_.SLIItem.FirstMB = static_cast<uint16_t>(word >> 19);
  packet_.SLIItem.NumberOfMB = static_cast<uint16_t>((word >> 6) & 0x1FFF);
  packet_.SLIItem.PictureId = static_cast<uint8_t>(word & 0x3F);
  return true;
}

bool RTCPParser::ParseRPSIItem() {
  const uint32_t length = BytesLeftInBlock();
  if (length < kRpsiMinLength || length > kRpsiMaxLength) return false;
  const uint8_t paddingBits = ReadByte();
  const uint8_t payloadType = ReadByte();
  const uint32_t bitStringBytes = length - 2;
  // A padding count beyond the bit string leaves no valid bits: the packet is malformed.
  const int32_t validBits = static_cast<int32_t>(bitStringBytes * 8) - paddingBits;
  if (validBits < 0) return false;
  packetType_ = kRtcpPsfbRpsiCode;
  packet_.RPSI.HasBitString = true;
  packet_.RPSI.PayloadType = payloadType;
  packet_.RPSI.NumberOfValidBits = static_cast<uint16_t>(validBits);
  std::memset(packet_.RPSI.NativeBitString, 0, sizeof(packet_.RPSI.NativeBitString));
  std::memcpy(packet_.RPSI.NativeBitString, ptrRTCPData_, bitStringBytes);
  // Nothing is left after this, so the next call fails the minimum length and the walk moves on.
  ptrRTCPData_ = ptrRTCPBlockEnd_;
  return true;
}

bool RTCPParser::ParseFIRItem() {
  if (BytesLeftInBlock() < kFirItemLength) return false;
  packetType_ = kRtcpPsfbFirItemCode;
  packet_.FIRItem.SSRC = Read32();
  packet_.FIRItem.CommandSequenceNumber = ReadByte();
  // The three bytes after the sequence number are reserved; skipping them keeps the next 8-byte
  // entry aligned.
  ptrRTCPData_ += 3;
  return true;
}

// Application feedback is recognised by its 4-byte identifier, and anything other than REMB is
// skipped. A match is yielded as a type of its own, and the following Iterate reads the values.
bool RTCPParser::ParsePsfbAppItem() {
  if (BytesLeftInBlock() < 4) return false;
  if (std::memcmp(ptrRTCPData_, "REMB", 4) != 0) return false;
  ptrRTCPData_ += 4;
  packetType_ = kRtcpPsfbRembCode;
  state_ = State::PSFB_REMBItem;
  return true;
}

bool RTCPParser::ParsePsfbREMBItem() {
  if (BytesLeftInBlock() < 4) return false;
  const uint8_t numberOfSSRCs = ReadByte();
  // The top 6 bits are the exponent and the low 18 the mantissa: 250000 with exponent 2 is
  // 1000000. Unlike the TMMBR rate it is kept in bit/s.
  const uint32_t word = Read24();
  const uint8_t exponent = static_cast<uint8_t>(word >> 18);
  const uint32_t mantissa = word & 0x3FFFF;
  // Checked before anything is stored, because the count comes from the sender. It can reach 255,
  // and SSRCs must have space for that many.
  if (BytesLeftInBlock() < numberOfSSRCs * 4u) return false;
  packetType_ = kRtcpPsfbRembItemCode;
  packet_.REMBItem.NumberOfSSRCs = numberOfSSRCs;
  packet_.REMBItem.BitRate = ScaledBitrate(mantissa, exponent);
  for (uint8_t i = 0; i < numberOfSSRCs; ++i) packet_.REMBItem.SSRCs[i] = Read32();
  return true;
}

// Reads only the first report block and yields it only if it is a VoIP metrics block. If another
// block type comes first, the whole XR packet is skipped.
bool RTCPParser::ParseXR() {
  if (BytesLeftInBlock() < 8) return false;
  ptrRTCPData_ += kCommonHeaderLength;
  const uint32_t originator = Read32();
  if (BytesLeftInBlock() < 4) return false;
  const uint8_t blockType = ReadByte();
  const uint8_t typeSpecific = ReadByte();
  const uint16_t blockLength = Read16();
  // The length must be exactly 8 words, the 32 bytes read below including the reserved one. That
  // single check covers all the reads that follow, so a field added there must change both
  // constants.
  if (blockType != kXrVoipBlockType || typeSpecific != 0 || blockLength != kXrVoipBlockWords ||
      BytesLeftInBlock() < kXrVoipBlockLength) {
    return false;
  }
  RTCPPacketXRVOIPMetricItem& item = packet_.XRVOIPMetricItem;
  item.OriginatorSSRC = originator;
  item.SSRC = Read32();
  item.lossRate = ReadByte();
  item.discardRate = ReadByte();
  item.burstDensity = ReadByte();
  item.gapDensity = ReadByte();
  item.burstDuration = Read16();
  item.gapDuration = Read16();
  item.roundTripDelay = Read16();
  item.endSystemDelay = Read16();
  item.signalLevel = ReadByte();
  item.noiseLevel = ReadByte();
  item.RERL = ReadByte();
  item.Gmin = ReadByte();
  item.Rfactor = ReadByte();
  item.extRfactor = ReadByte();
  item.MOSLQ = ReadByte();
  item.MOSCQ = ReadByte();
  item.RXconfig = ReadByte();
  ++ptrRTCPData_;  // reserved
  item.JBnominal = Read16();
  item.JBmax = Read16();
  item.JBabsMax = Read16();
  packetType_ = kRtcpXrVoipMetricCode;
  EndCurrentBlock();  // further blocks are not read
  return true;
}

// Yields the subtype and name first; the data comes from ParseAPPItem on later calls. The minimum
// of 12 covers header, SSRC and name, so an APP without data is accepted.
bool RTCPParser::ParseAPP(const CommonHeader& header) {
  if (BytesLeftInBlock() < 12) return false;
  ptrRTCPData_ += kCommonHeaderLength;
  ptrRTCPData_ += 4;  // the sender's SSRC
  packetType_ = kRtcpAppCode;
  packet_.APP.SubType = header.IC;
  packet_.APP.Name = Read32();
  state_ = State::AppItem;
  return true;
}

// Hands out at most kAppItemSize bytes per call and keeps the state, so longer data arrives as
// several items that the caller must join in order. Each one overwrites Data, so it has to be used
// before the next Iterate.
bool RTCPParser::ParseAPPItem() {
  const uint32_t length = BytesLeftInBlock();
  if (length < 4) return false;
  const uint16_t size = static_cast<uint16_t>(std::min<uint32_t>(length, kAppItemSize));
  std::memcpy(packet_.APP.Data, ptrRTCPData_, size);
  packet_.APP.Size = size;
  ptrRTCPData_ += size;
  packetType_ = kRtcpAppItemCode;
  return true;
}

// The older key frame request, a packet type of its own instead of a feedback format. It carries a
// single SSRC and no entries, so the packet ends here.
bool RTCPParser::ParseRfc2032Fir() {
  if (BytesLeftInBlock() < 8) return false;
  ptrRTCPData_ += kCommonHeaderLength;
  packetType_ = kRtcpRfc2032FirCode;
  packet_.Rfc2032Fir.SSRC = Read32();
  EndCurrentBlock();
  return true;
}

}  // namespace RTCPUtility
}  // namespace tessaromedia
