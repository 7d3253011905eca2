/*
 * Serializes RTCP packets in network byte order, one function per packet type, into a compound
 * buffer that successive calls share. Every packet writer first asks Fits for room and returns
 * kNoRoom with pos untouched if there is none; Put16, Put32 and PutHeader then append and advance
 * pos. Where the count or length is known only at the end, the writer skips four bytes, writes the
 * body and fills in the header afterwards through a second position. Nothing is kept between
 * calls, so pos is the sole link from one packet to the next.
 */
#include "module/rtp_rtcp/source/RtcpPacketWriter.h"

#include <cstring>

#include "module/rtp_rtcp/source/RtpUtility.h"
#include "module/rtp_rtcp/source/TMMBRHelp.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {
namespace RtcpPacketWriter {

namespace {

using ModuleRTPUtility::WriteUInt16BigEndian;
using ModuleRTPUtility::WriteUInt24BigEndian;
using ModuleRTPUtility::WriteUInt32BigEndian;

constexpr uint8_t kPtIj = 195;
constexpr uint8_t kPtSr = 200;
constexpr uint8_t kPtRr = 201;
constexpr uint8_t kPtSdes = 202;
constexpr uint8_t kPtBye = 203;
constexpr uint8_t kPtApp = 204;
// Shared by NACK, TMMBR and TMMBN, which differ in the header's format field (1, 3 and 4).
constexpr uint8_t kPtRtpfb = 205;
// Shared by PLI, SLI, RPSI, FIR and REMB, told apart by formats 1, 2, 3, 4 and 15.
constexpr uint8_t kPtPsfb = 206;
constexpr uint8_t kPtXr = 207;
// Source SSRC 4, loss fraction 1, cumulative loss 3, then four 32-bit fields: 24 bytes, as
// AddReportBlocks writes them.
constexpr int32_t kReportBlockLength = 24;
constexpr int32_t kNackEntryLength = 4;
constexpr uint32_t kTmmbrMaxMantissa = 0x1FFFF;  // 17 bits
constexpr uint32_t kRembMaxMantissa = 0x3FFFF;   // 18 bits
constexpr uint8_t kSdesCname = 1;
constexpr uint8_t kXrVoipBlockType = 7;

// The comparison is strict, so a packet that would end exactly at kBufferSize is refused. The
// loops in SDES and NACK make their own check for further chunks and entries, and those may end
// exactly there.
bool Fits(int32_t pos, int32_t bytes) { return pos + bytes < kBufferSize; }

void Put32(uint8_t* buffer, int32_t& pos, uint32_t value) {
  WriteUInt32BigEndian(buffer + pos, value);
  pos += 4;
}

void Put16(uint8_t* buffer, int32_t& pos, uint16_t value) {
  WriteUInt16BigEndian(buffer + pos, value);
  pos += 2;
}

// 0x80 sets protocol version 2 in the top two bits. The count or format has the low five bits, so
// a value above 31 would spill into the padding bit. lengthWords is the packet's size in 32-bit
// words minus one, this header included: a 12-byte packet has 2.
void PutHeader(uint8_t* buffer, int32_t& pos, uint8_t countOrFormat, uint8_t packetType,
               uint16_t lengthWords) {
  buffer[pos++] = static_cast<uint8_t>(0x80 | countOrFormat);
  buffer[pos++] = packetType;
  Put16(buffer, pos, lengthWords);
}

// The report blocks after an SR's or RR's fixed part; -1 when they do not fit.
int32_t AddReportBlocks(uint8_t* buffer, int32_t& pos,
                        const std::vector<ReportBlockToWrite>& blocks, uint8_t& count) {
  count = static_cast<uint8_t>(blocks.size() > kMaxReportBlocks ? kMaxReportBlocks : blocks.size());
  // Room is checked for all the blocks at once, before the first is written, so the list is never
  // cut short for lack of space.
  if (!Fits(pos, kReportBlockLength * count)) return -1;
  for (uint8_t i = 0; i < count; ++i) {
    const RTCPReportBlock& block = blocks[i].block;
    Put32(buffer, pos, blocks[i].sourceSSRC);
    buffer[pos++] = block.fractionLost;
    WriteUInt24BigEndian(buffer + pos, block.cumulativeLost);
    pos += 3;
    Put32(buffer, pos, block.extendedHighSeqNum);
    Put32(buffer, pos, block.jitter);
    Put32(buffer, pos, block.lastSR);
    Put32(buffer, pos, block.delaySinceLastSR);
  }
  return 0;
}

// A CNAME item with its end-of-items and padding: 1-4 zero bytes to the next word.
void PutCnameItem(uint8_t* buffer, int32_t& pos, const char* cname, uint8_t length) {
  buffer[pos++] = kSdesCname;
  buffer[pos++] = length;
  std::memcpy(buffer + pos, cname, length);
  pos += length;
  // The text must end in at least one zero, so an item that already ends on a word boundary gets
  // four. A 5-character name takes 7 bytes and 1 of padding; a 6-character name takes 8 bytes and
  // 4 of padding.
  const int32_t padding = 4 - ((2 + length) % 4);
  std::memset(buffer + pos, 0, padding);
  pos += padding;
}

// SSRC, item header, text and padding. It must agree with what Put32 and PutCnameItem write, since
// SDES decides by it whether a chunk fits: 12 bytes for a 5-character name, 16 for one of 6.
int32_t ChunkLength(uint8_t cnameLength) {
  return 4 + 2 + cnameLength + 4 - ((2 + cnameLength) % 4);
}

// A longer name is cut to kRtcpCnameSize - 1 bytes, and strnlen reads no further than that.
uint8_t CnameLength(const char* cname) {
  const size_t length = strnlen(cname, kRtcpCnameSize - 1);
  return static_cast<uint8_t>(length);
}

// The four bytes of a TMMBR or TMMBN tuple after its SSRC.
void PutTmmbrTuple(uint8_t* buffer, int32_t& pos, uint32_t bitrateKbit, uint32_t packetOverhead) {
  uint8_t exponent = 0;
  uint32_t mantissa = 0;
  ExponentMantissa(bitrateKbit * 1000, kTmmbrMaxMantissa, exponent, mantissa);
  buffer[pos++] = static_cast<uint8_t>((exponent << 2) + ((mantissa >> 15) & 0x03));
  buffer[pos++] = static_cast<uint8_t>(mantissa >> 7);
  buffer[pos++] = static_cast<uint8_t>((mantissa << 1) + ((packetOverhead >> 8) & 0x01));
  buffer[pos++] = static_cast<uint8_t>(packetOverhead);
}

}  // namespace

// Tries exponents upwards and stops at the first whose limit covers the rate. The shift drops the
// low bits, so the coded rate is never above the given one: 1000001 with a 17-bit mantissa becomes
// 125000 x 2^3 = 1000000.
void ExponentMantissa(uint32_t bitrate, uint32_t maxMantissa, uint8_t& exponent,
                      uint32_t& mantissa) {
  exponent = 0;
  for (uint8_t e = 0; e < 64; ++e) {
    // The limit is held in 64 bits because the shifted mantissa outgrows 32 bits before the
    // largest rates are covered.
    const uint64_t limit = e >= 32 ? UINT64_MAX : static_cast<uint64_t>(maxMantissa) << e;
    if (bitrate <= limit) {
      exponent = e;
      break;
    }
  }
  mantissa = bitrate >> exponent;
}

int32_t SR(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t ntpSeconds, uint32_t ntpFraction,
           uint32_t rtpTimestamp, uint32_t packetCount, uint32_t octetCount,
           const std::vector<ReportBlockToWrite>& blocks) {
  // Asks for the 28 fixed bytes and one report block, even when blocks is empty. AddReportBlocks
  // then checks the real count.
  if (!Fits(pos, 28 + kReportBlockLength)) return kNoRoom;
  const int32_t start = pos;
  pos += 4;
  Put32(buffer, pos, ssrc);
  Put32(buffer, pos, ntpSeconds);
  Put32(buffer, pos, ntpFraction);
  Put32(buffer, pos, rtpTimestamp);
  Put32(buffer, pos, packetCount);
  Put32(buffer, pos, octetCount);
  uint8_t count = 0;
  if (AddReportBlocks(buffer, pos, blocks, count) != 0) {
    // Giving back the position drops the half-written packet, so the next writer overwrites it.
    pos = start;
    return -1;
  }
  int32_t headerPos = start;
  // 28 bytes plus one 24-byte block make 52, which is 13 words and a length field of 12.
  PutHeader(buffer, headerPos, count, kPtSr, static_cast<uint16_t>((pos - start) / 4 - 1));
  return 0;
}

int32_t RR(uint8_t* buffer, int32_t& pos, uint32_t ssrc,
           const std::vector<ReportBlockToWrite>& blocks) {
  // 8 fixed bytes and one report block, asked for even without blocks, as in SR.
  if (!Fits(pos, 32)) return kNoRoom;
  const int32_t start = pos;
  pos += 4;
  Put32(buffer, pos, ssrc);
  uint8_t count = 0;
  if (AddReportBlocks(buffer, pos, blocks, count) != 0) {
    pos = start;
    return -1;
  }
  int32_t headerPos = start;
  PutHeader(buffer, headerPos, count, kPtRr, static_cast<uint16_t>((pos - start) / 4 - 1));
  return 0;
}

int32_t SDES(uint8_t* buffer, int32_t& pos, uint32_t ssrc, const char* cname,
             const std::map<uint32_t, const char*>& mixedCnames) {
  const uint8_t ownLength = CnameLength(cname);
  if (!Fits(pos, 12 + ownLength)) return kNoRoom;
  const int32_t start = pos;
  pos += 4;
  Put32(buffer, pos, ssrc);
  PutCnameItem(buffer, pos, cname, ownLength);
  uint8_t chunks = 1;
  for (const auto& [mixedSSRC, mixedCname] : mixedCnames) {
    // The map yields the chunks in ascending SSRC order, and the loop stops at the first that does
    // not fit, even if a later, shorter one would. The limit of 31 chunks, the own one included,
    // comes from the header's five-bit count.
    const uint8_t length = CnameLength(mixedCname);
    // Chunks that do not fit are left out; the buffer is never passed.
    if (pos + ChunkLength(length) > kBufferSize || chunks == 31) break;
    Put32(buffer, pos, mixedSSRC);
    PutCnameItem(buffer, pos, mixedCname, length);
    ++chunks;
  }
  int32_t headerPos = start;
  PutHeader(buffer, headerPos, chunks, kPtSdes, static_cast<uint16_t>((pos - start) / 4 - 1));
  return 0;
}

int32_t BYE(uint8_t* buffer, int32_t& pos, uint32_t ssrc, const uint32_t* csrcs,
            uint8_t csrcCount) {
  if (!Fits(pos, 8 + 4 * csrcCount)) return kNoRoom;
  // The own SSRC counts as the first source. The length has the same value because the header word
  // is the one not counted: SSRC plus two CSRCs gives 3 for both.
  PutHeader(buffer, pos, static_cast<uint8_t>(1 + csrcCount), kPtBye,
            static_cast<uint16_t>(1 + csrcCount));
  Put32(buffer, pos, ssrc);
  for (uint8_t i = 0; i < csrcCount; ++i) Put32(buffer, pos, csrcs[i]);
  return 0;
}

int32_t APP(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint8_t subType, uint32_t name,
            const uint8_t* data, uint16_t length) {
  if (!Fits(pos, 12 + length)) return kNoRoom;
  // Header, SSRC and name are three words, so the length is the data's words plus 2; 8 data bytes
  // give 4.
  PutHeader(buffer, pos, static_cast<uint8_t>(subType & 0x1F), kPtApp,
            static_cast<uint16_t>(length / 4 + 2));
  Put32(buffer, pos, ssrc);
  Put32(buffer, pos, name);
  // With a length of 0 the data pointer is not touched, so it may be null.
  if (length > 0) std::memcpy(buffer + pos, data, length);
  pos += length;
  return 0;
}

int32_t IJ(uint8_t* buffer, int32_t& pos, uint32_t jitter) {
  if (!Fits(pos, 8)) return kNoRoom;
  PutHeader(buffer, pos, 1, kPtIj, 1);
  Put32(buffer, pos, jitter);
  return 0;
}

int32_t NACK(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC,
             const uint16_t* nackList, int32_t nackSize, int32_t traceId) {
  // The 12 fixed bytes and the first entry; the loop checks the room for each later entry before
  // starting it.
  if (!Fits(pos, 16)) return kNoRoom;
  const int32_t start = pos;
  pos += 4;
  Put32(buffer, pos, ssrc);
  Put32(buffer, pos, remoteSSRC);
  int32_t entries = 0;
  int32_t result = 0;
  int32_t i = 0;
  while (i < nackSize) {
    const uint16_t pid = nackList[i++];
    Put16(buffer, pos, pid);
    uint16_t bitmask = 0;
    // Numbers up to 15 after the packet id ride in its mask; a wrapped one counts as near.
    const uint16_t limit = static_cast<uint16_t>(pid + 16);
    // The second test keeps a number from beyond the wrap out of a mask it is too far away for.
    // With packet id 65300 the limit is 65316, and 3 is below it yet 239 numbers later, so it must
    // start its own entry.
    auto withinReach = [limit](uint16_t n) { return n < limit && !(limit > 0xFF00 && n < 0x0FFF); };
    while (i < nackSize && withinReach(nackList[i])) {
      // The 16-bit cast undoes a wrap: id 65530 followed by 5 gives shift 10, since 5 is 11
      // numbers later. A duplicate of the id gives -1 and an earlier number a lower value, and
      // both go to the trace.
      const int16_t shift = static_cast<int16_t>(nackList[i] - pid - 1);
      if (shift >= 0 && shift <= 15) {
        bitmask = static_cast<uint16_t>(bitmask | (1u << shift));
      } else {
        Trace::Add(kLevelError, kModuleRtpRtcp, traceId,
                   "%s nack nackList[i]=%d nack=%d shift=%d invalid", "BuildNACK", nackList[i], pid,
                   shift);
      }
      ++i;
    }
    Put16(buffer, pos, bitmask);
    ++entries;
    // Breaking here still leads to the header below, so kNoRoom comes with a well-formed packet
    // holding the entries so far, and pos stands after it.
    if (i < nackSize && pos + kNackEntryLength > kBufferSize) {
      result = kNoRoom;
      break;
    }
  }
  int32_t headerPos = start;
  PutHeader(buffer, headerPos, 1, kPtRtpfb, static_cast<uint16_t>(2 + entries));
  return result;
}

int32_t TMMBR(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC,
              uint32_t bitrateKbit, uint32_t packetOverhead) {
  if (!Fits(pos, 20)) return kNoRoom;
  PutHeader(buffer, pos, 3, kPtRtpfb, 4);
  Put32(buffer, pos, ssrc);
  // The media source field is zero; the sender being addressed is named in the entry that follows.
  Put32(buffer, pos, 0);
  Put32(buffer, pos, remoteSSRC);
  PutTmmbrTuple(buffer, pos, bitrateKbit, packetOverhead);
  return 0;
}

int32_t TMMBN(uint8_t* buffer, int32_t& pos, uint32_t ssrc, const TMMBRSet& boundingSet) {
  // Reserves 8 bytes for every entry of the set, including those without a rate that the loop
  // skips, so the loop itself needs no check.
  if (!Fits(pos, 12 + 8 * static_cast<int32_t>(boundingSet.lengthOfSet()))) return kNoRoom;
  const int32_t start = pos;
  pos += 4;
  Put32(buffer, pos, ssrc);
  Put32(buffer, pos, 0);
  int32_t entries = 0;
  for (uint32_t i = 0; i < boundingSet.lengthOfSet(); ++i) {
    if (boundingSet.Tmmbr(i) == 0) continue;
    Put32(buffer, pos, boundingSet.Ssrc(i));
    PutTmmbrTuple(buffer, pos, boundingSet.Tmmbr(i), boundingSet.PacketOH(i));
    ++entries;
  }
  int32_t headerPos = start;
  // Each entry is two words, SSRC and tuple, after the two SSRC words; two entries give 6.
  PutHeader(buffer, headerPos, 4, kPtRtpfb, static_cast<uint16_t>(2 + 2 * entries));
  return 0;
}

int32_t PLI(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC) {
  if (!Fits(pos, 12)) return kNoRoom;
  PutHeader(buffer, pos, 1, kPtPsfb, 2);
  Put32(buffer, pos, ssrc);
  Put32(buffer, pos, remoteSSRC);
  return 0;
}

int32_t SLI(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC, uint8_t pictureId) {
  if (!Fits(pos, 16)) return kNoRoom;
  PutHeader(buffer, pos, 2, kPtPsfb, 3);
  Put32(buffer, pos, ssrc);
  Put32(buffer, pos, remoteSSRC);
  // First macroblock 0, all 8191 macroblocks, the picture id's low six bits.
  Put32(buffer, pos, 0x7FFC0u | (pictureId & 0x3F));
  return 0;
}

int32_t RPSI(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC, uint8_t payloadType,
             uint64_t pictureId) {
  // The largest case: 12 fixed bytes, then 2 bytes and ten groups for a 64-bit picture id.
  if (!Fits(pos, 24)) return kNoRoom;
  // Counts the 7-bit groups the picture id needs, at least one. The bound of 10 covers 64 bits and
  // keeps the shift at 63 or less.
  uint8_t groups = 1;
  while (groups < 10 && (pictureId >> (7 * groups)) != 0) ++groups;
  uint8_t padding = static_cast<uint8_t>(4 - ((2 + groups) % 4));
  if (padding == 4) padding = 0;
  // Padding count, type and groups fill 4 bytes for up to 2 groups, 8 for up to 6 and 12 for up to
  // 10, which makes the packet 4, 5 or 6 words.
  const uint16_t lengthWords = groups <= 2 ? 3 : (groups <= 6 ? 4 : 5);
  PutHeader(buffer, pos, 3, kPtPsfb, lengthWords);
  Put32(buffer, pos, ssrc);
  Put32(buffer, pos, remoteSSRC);
  // The padding is given in bits, not bytes.
  buffer[pos++] = static_cast<uint8_t>(padding * 8);
  buffer[pos++] = payloadType;
  // Groups go out highest first, with the top bit set on all but the last: picture id 300 becomes
  // 0x82, 0x2C.
  for (int i = groups - 1; i > 0; --i) {
    buffer[pos++] = static_cast<uint8_t>(0x80 | ((pictureId >> (7 * i)) & 0x7F));
  }
  buffer[pos++] = static_cast<uint8_t>(pictureId & 0x7F);
  std::memset(buffer + pos, 0, padding);
  pos += padding;
  return 0;
}

int32_t FIR(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC,
            uint8_t sequenceNumber) {
  if (!Fits(pos, 20)) return kNoRoom;
  PutHeader(buffer, pos, 4, kPtPsfb, 4);
  Put32(buffer, pos, ssrc);
  Put32(buffer, pos, 0);
  Put32(buffer, pos, remoteSSRC);
  // The caller must keep and advance this number, as the writer has no state; three zero reserved
  // bytes complete the word.
  buffer[pos++] = sequenceNumber;
  buffer[pos++] = 0;
  buffer[pos++] = 0;
  buffer[pos++] = 0;
  return 0;
}

int32_t REMB(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t bitrate, const uint32_t* ssrcs,
             uint8_t ssrcCount) {
  if (!Fits(pos, 20 + 4 * ssrcCount)) return kNoRoom;
  PutHeader(buffer, pos, 15, kPtPsfb, static_cast<uint16_t>(4 + ssrcCount));
  Put32(buffer, pos, ssrc);
  Put32(buffer, pos, 0);
  // Copied as characters, so the identifier reads the same on the wire whatever the host's byte
  // order.
  std::memcpy(buffer + pos, "REMB", 4);
  pos += 4;
  buffer[pos++] = ssrcCount;
  uint8_t exponent = 0;
  uint32_t mantissa = 0;
  // 6 bits of exponent and 18 of mantissa share three bytes. 1000000 gives exponent 2 and mantissa
  // 250000 (0x3D090), written as 0B D0 90.
  ExponentMantissa(bitrate, kRembMaxMantissa, exponent, mantissa);
  buffer[pos++] = static_cast<uint8_t>((exponent << 2) + ((mantissa >> 16) & 0x03));
  buffer[pos++] = static_cast<uint8_t>(mantissa >> 8);
  buffer[pos++] = static_cast<uint8_t>(mantissa);
  for (uint8_t i = 0; i < ssrcCount; ++i) Put32(buffer, pos, ssrcs[i]);
  return 0;
}

int32_t XR(uint8_t* buffer, int32_t& pos, uint32_t ssrc, uint32_t remoteSSRC,
           const RTCPVoIPMetricsRecord& metrics) {
  if (!Fits(pos, 44)) return kNoRoom;
  PutHeader(buffer, pos, 0, kPtXr, 10);
  Put32(buffer, pos, ssrc);
  buffer[pos++] = kXrVoipBlockType;
  buffer[pos++] = 0;
  // The block's own length, also in words minus one: the block is 36 of the packet's 44 bytes, 9
  // words.
  Put16(buffer, pos, 8);
  Put32(buffer, pos, remoteSSRC);
  buffer[pos++] = metrics.lossRate;
  buffer[pos++] = metrics.discardRate;
  buffer[pos++] = metrics.burstDensity;
  buffer[pos++] = metrics.gapDensity;
  Put16(buffer, pos, metrics.burstDuration);
  Put16(buffer, pos, metrics.gapDuration);
  Put16(buffer, pos, metrics.roundTripDelay);
  Put16(buffer, pos, metrics.endSystemDelay);
  buffer[pos++] = metrics.signalLevel;
  buffer[pos++] = metrics.noiseLevel;
  buffer[pos++] = metrics.RERL;
  buffer[pos++] = metrics.Gmin;
  buffer[pos++] = metrics.Rfactor;
  buffer[pos++] = metrics.extRfactor;
  buffer[pos++] = metrics.MOSLQ;
  buffer[pos++] = metrics.MOSCQ;
  buffer[pos++] = metrics.RXconfig;
  buffer[pos++] = 0;
  Put16(buffer, pos, metrics.JBnominal);
  Put16(buffer, pos, metrics.JBmax);
  Put16(buffer, pos, metrics.JBabsMax);
  return 0;
}

}  // namespace RtcpPacketWriter
}  // namespace tessaromedia
