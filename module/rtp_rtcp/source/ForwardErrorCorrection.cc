/*
 * Makes XOR parity packets for a group of media packets and rebuilds lost media packets from them.
 * On the send side, GenerateFEC picks the masks, widens them where sequence numbers are missing,
 * XORs the covered packets together and then writes the headers. On the receive side, DecodeFEC
 * files a batch of packets into two sorted lists, media and FEC, and AttemptRecovery uses each FEC
 * packet that lacks one packet. A rebuilt packet joins the media list and may complete further FEC
 * packets. The count of missing packets in each stored FEC packet must match its entries without
 * data, so a packet added to the media list must also go through UpdateCoveringFecPackets.
 */
#include "module/rtp_rtcp/source/ForwardErrorCorrection.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "module/rtp_rtcp/source/FecMaskTables.h"
#include "module/rtp_rtcp/source/RtpUtility.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

using ModuleRTPUtility::ReadUInt16BigEndian;
using ModuleRTPUtility::WriteUInt16BigEndian;
using ModuleRTPUtility::WriteUInt32BigEndian;
using Packet = ForwardErrorCorrection::Packet;

constexpr int kShortMaskBits = 16;
constexpr int kBitsPerByte = 8;
constexpr uint8_t kEBit = 0x80;
constexpr uint8_t kLBit = 0x40;
constexpr uint8_t kVersion2 = 0x80;
constexpr uint8_t kVersionBits = 0xC0;
// Two numbers count as lying on either side of the 16-bit wrap when one is below the low bound and
// the other above the high one.
constexpr uint16_t kLatestWindowLow = 0x00FF;
constexpr uint16_t kLatestWindowHigh = 0xFF00;
// A rebuilt packet holds at most this much after its RTP header.
constexpr uint16_t kMaxProtectionLength = kIpPacketSize - ForwardErrorCorrection::kRtpHeaderSize;

uint16_t SequenceNumberOf(const Packet& packet) { return ReadUInt16BigEndian(packet.data + 2); }

uint16_t UlpHeaderSize(bool lBit) {
  return lBit ? ForwardErrorCorrection::kUlpHeaderSizeLBitSet
              : ForwardErrorCorrection::kUlpHeaderSizeLBitClear;
}

int MaskBytes(bool lBit) {
  return lBit ? ForwardErrorCorrection::kMaskSizeLBitSet
              : ForwardErrorCorrection::kMaskSizeLBitClear;
}

// Position 0 is the top bit of byte 0, so position 10 is bit 0x20 of byte 1.
bool MaskBit(const uint8_t* mask, int position) {
  return (mask[position / kBitsPerByte] & (0x80 >> (position % kBitsPerByte))) != 0;
}

void SetMaskBit(uint8_t* mask, int position) {
  mask[position / kBitsPerByte] |= static_cast<uint8_t>(0x80 >> (position % kBitsPerByte));
}

void XorBytes(uint8_t* destination, const uint8_t* source, size_t length) {
  for (size_t i = 0; i < length; ++i) destination[i] ^= source[i];
}

}  // namespace

// True when first comes before second. For 0xFFFE and 0x0003 the wrap case applies, the smaller
// number is the later one, and the answer is true. Equal numbers are not less, as an ordering
// requires.
bool ForwardErrorCorrection::SortablePacket::LessThan(uint16_t first, uint16_t second) {
  if (first == second) return false;
  const bool wrap = (first < kLatestWindowLow && second > kLatestWindowHigh) ||
                    (first > kLatestWindowHigh && second < kLatestWindowLow);
  const uint16_t later = wrap ? std::min(first, second) : std::max(first, second);
  return later == second;
}

// A group never gets more FEC packets than media packets, so this many buffers are enough.
// GenerateFEC hands out pointers to the elements, so the vector must not be resized while they are
// in use.
ForwardErrorCorrection::ForwardErrorCorrection(int32_t id)
    : id_(id), _generatedFecPackets(kMaxMediaPackets) {}

ForwardErrorCorrection::~ForwardErrorCorrection() = default;

// Counts the long form of the mask header, so it is an upper bound for both forms.
uint16_t ForwardErrorCorrection::PacketOverhead() {
  return kFecHeaderSize + kUlpHeaderSizeLBitSet;
}

int ForwardErrorCorrection::GetNumberOfFecPackets(uint16_t numMediaPackets,
                                                   uint8_t protectionFactor) {
  // The factor is a fraction of 256, and adding 128 rounds to nearest: 10 packets at factor 64
  // give (640 + 128) >> 8 = 3. One packet at factor 10 rounds to 0 and is then raised to 1.
  int numFecPackets = (numMediaPackets * protectionFactor + (1 << 7)) >> 8;
  if (protectionFactor > 0 && numFecPackets == 0) numFecPackets = 1;
  assert(numFecPackets <= numMediaPackets);
  return numFecPackets;
}

// ---- Send side ----

int32_t ForwardErrorCorrection::GenerateFEC(const PacketList& mediaPacketList,
                                            uint8_t protectionFactor, int numImportantPackets,
                                            bool useUnequalProtection, FecMaskType fecMaskType,
                                            PacketList* fecPacketList) {
  // All checks come before the first write, so a rejected call leaves the output list and the FEC
  // buffers as they were.
  if (mediaPacketList.empty()) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s media packet list is empty", "GenerateFEC");
    return -1;
  }
  if (!fecPacketList->empty()) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s FEC packet list is not empty",
               "GenerateFEC");
    return -1;
  }
  const uint16_t numMediaPackets = static_cast<uint16_t>(mediaPacketList.size());
  if (numMediaPackets > kMaxMediaPackets) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_,
               "%s can only protect %d media packets per frame; %d requested", "GenerateFEC",
               kMaxMediaPackets, numMediaPackets);
    return -1;
  }
  if (numImportantPackets > numMediaPackets) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_,
               "Number of important packets (%d) greater than number of media packets (%d)",
               numImportantPackets, numMediaPackets);
    return -1;
  }
  if (numImportantPackets < 0) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "Number of important packets (%d) less than zero",
               numImportantPackets);
    return -1;
  }
  for (const Packet* mediaPacket : mediaPacketList) {
    // The payload length is computed later as length minus header in 16 bits, which would wrap for
    // a shorter packet.
    if (mediaPacket->length < kRtpHeaderSize) {
      Trace::Add(kLevelError, kModuleRtpRtcp, id_,
                 "%s media packet (%d bytes) is smaller than RTP header", "GenerateFEC",
                 mediaPacket->length);
      return -1;
    }
    // An FEC packet is as long as the longest payload it covers plus its own headers, so each
    // media packet must leave room for them.
    if (mediaPacket->length + PacketOverhead() + kTransportOverhead > kIpPacketSize) {
      Trace::Add(kLevelError, kModuleRtpRtcp, id_,
                 "%s media packet (%d bytes) with overhead is larger than MTU(%d)", "GenerateFEC",
                 mediaPacket->length, kIpPacketSize);
      return -1;
    }
  }

  const int numFecPackets = GetNumberOfFecPackets(numMediaPackets, protectionFactor);
  // This happens with protection factor 0: success, with the output list left empty.
  if (numFecPackets == 0) return 0;
  for (int i = 0; i < numFecPackets; ++i) {
    // The list gets pointers to this object's buffers, not copies. Their contents last until the
    // next call that makes FEC packets, which clears and reuses them.
    Packet& fecPacket = _generatedFecPackets[static_cast<size_t>(i)];
    std::memset(fecPacket.data, 0, sizeof(fecPacket.data));
    fecPacket.length = 0;
    fecPacketList->push_back(&fecPacket);
  }

  const FecMaskType maskType = fec_internal::InitMaskType(fecMaskType, numMediaPackets);
  int numMaskBytes = numMediaPackets > kShortMaskBits ? kMaskSizeLBitSet : kMaskSizeLBitClear;
  // Sized for long rows even when short ones are used, because InsertZerosInBitMasks may widen the
  // rows in place.
  std::vector<uint8_t> packetMask(static_cast<size_t>(numFecPackets) * kMaskSizeLBitSet, 0);
  fec_internal::GeneratePacketMasks(numMediaPackets, numFecPackets, numImportantPackets,
                                    useUnequalProtection, maskType, packetMask.data());
  const int numMaskBits =
      InsertZerosInBitMasks(mediaPacketList, packetMask.data(), numMaskBytes, numFecPackets);
  // Decided after the gaps are inserted: 15 packets with 3 numbers missing among them span 18
  // positions and need the long mask.
  const bool lBit = numMaskBits > kShortMaskBits;
  // The bit strings must come first: they set the packet length that the header step reads, and
  // they leave XORed bits in byte 0 that the header step clears.
  GenerateFecBitStrings(mediaPacketList, packetMask.data(), numFecPackets, lBit);
  GenerateFecUlpHeaders(mediaPacketList, packetMask.data(), numFecPackets, lBit);
  return 0;
}

// Changes mask columns from index in the list to distance from the first sequence number, leaving
// zero columns for absent numbers. Returns the number of columns now in use, which decides the
// mask size.
int ForwardErrorCorrection::InsertZerosInBitMasks(const PacketList& mediaPackets,
                                                  uint8_t* packetMask, int numMaskBytes,
                                                  int numFecPackets) {
  const int numMediaPackets = static_cast<int>(mediaPackets.size());
  if (numMediaPackets <= 1) return numMediaPackets;
  const uint16_t firstSeq = SequenceNumberOf(*mediaPackets.front());
  const uint16_t lastSeq = SequenceNumberOf(*mediaPackets.back());
  // The 16-bit subtraction holds across the wrap: packets 65534, 65535 and 1 give a distance of 3,
  // so 3 + 1 - 3 = 1 number is missing.
  const int totalMissing = static_cast<uint16_t>(lastSeq - firstSeq) + 1 - numMediaPackets;
  if (totalMissing <= 0) return numMediaPackets;

  const int newMaskBytes =
      numMediaPackets + totalMissing > kShortMaskBits ? kMaskSizeLBitSet : kMaskSizeLBitClear;
  std::vector<uint8_t> newMask(static_cast<size_t>(numFecPackets) * kMaskSizeLBitSet, 0);
  // Old and new rows may differ in length, so each side uses its own row size. Columns that are
  // not copied stay zero.
  auto copyColumn = [&](int oldBit, int newBit) {
    for (int row = 0; row < numFecPackets; ++row) {
      if (MaskBit(packetMask + row * numMaskBytes, oldBit)) {
        SetMaskBit(newMask.data() + row * newMaskBytes, newBit);
      }
    }
  };
  copyColumn(0, 0);
  int oldBit = 1;
  int newBit = 1;
  uint16_t previousSeq = firstSeq;
  for (auto it = std::next(mediaPackets.begin()); it != mediaPackets.end(); ++it, ++oldBit) {
    const uint16_t seq = SequenceNumberOf(**it);
    // newBit already points just past the previous packet, so only the gap is added. For 10, 11,
    // 14 it is 2 after packet 11, and 14 - 11 - 1 = 2 moves it to 4, the distance from 10.
    newBit += static_cast<uint16_t>(seq - previousSeq - 1);
    if (newBit >= kMaxMediaPackets) break;  // later packets stay out of every mask
    copyColumn(oldBit, newBit);
    ++newBit;
    previousSeq = seq;
  }
  std::memcpy(packetMask, newMask.data(), newMask.size());
  return std::min(newBit, kMaxMediaPackets);
}

void ForwardErrorCorrection::GenerateFecBitStrings(const PacketList& mediaPacketList,
                                                   const uint8_t* packetMask, int numFecPackets,
                                                   bool lBit) {
  const uint16_t fecHeaderSize = kFecHeaderSize + UlpHeaderSize(lBit);
  const int maskBytes = MaskBytes(lBit);
  const uint16_t firstSeq = SequenceNumberOf(*mediaPacketList.front());
  for (int i = 0; i < numFecPackets; ++i) {
    Packet& fecPacket = _generatedFecPackets[static_cast<size_t>(i)];
    const uint8_t* row = packetMask + i * maskBytes;
    for (const Packet* mediaPacket : mediaPacketList) {
      // The same distance from the first packet that the mask columns now use; without gaps it
      // equals the list index.
      const int position = static_cast<uint16_t>(SequenceNumberOf(*mediaPacket) - firstSeq);
      // Packets beyond the last mask position get no protection, and the bound also keeps MaskBit
      // inside its row.
      if (position >= maskBytes * kBitsPerByte || !MaskBit(row, position)) continue;
      const uint16_t payloadLength = mediaPacket->length - kRtpHeaderSize;
      uint8_t lengthBytes[2];
      WriteUInt16BigEndian(lengthBytes, payloadLength);
      // The buffer starts zeroed, so the first covered packet is copied by the same XOR.
      XorBytes(fecPacket.data, mediaPacket->data, 2);
      // Bytes 2 and 3, the sequence number, are skipped because the receiver gets it from the mask
      // position. The SSRC is not XORed either; the receiver takes it from the received FEC
      // packet.
      XorBytes(fecPacket.data + 4, mediaPacket->data + 4, 4);
      // XORed lengths give back the one that is lost: payloads of 100 and 60 bytes store 88, and
      // 88 ^ 100 = 60.
      XorBytes(fecPacket.data + 8, lengthBytes, 2);
      XorBytes(fecPacket.data + fecHeaderSize, mediaPacket->data + kRtpHeaderSize, payloadLength);
      // Shorter payloads act as if padded with zeros, so the longest covered one sets the length.
      fecPacket.length =
          std::max<uint16_t>(fecPacket.length, static_cast<uint16_t>(fecHeaderSize + payloadLength));
    }
    assert(fecPacket.length && "_generatedFecPackets[i].length");
  }
}

void ForwardErrorCorrection::GenerateFecUlpHeaders(const PacketList& mediaPacketList,
                                                   const uint8_t* packetMask, int numFecPackets,
                                                   bool lBit) {
  const uint16_t fecHeaderSize = kFecHeaderSize + UlpHeaderSize(lBit);
  const int maskBytes = MaskBytes(lBit);
  const uint16_t firstSeq = SequenceNumberOf(*mediaPacketList.front());
  for (int i = 0; i < numFecPackets; ++i) {
    Packet& fecPacket = _generatedFecPackets[static_cast<size_t>(i)];
    // The top two bits of this byte are flags in an FEC packet, so the XOR of the media packets'
    // version bits must be cleared from them.
    fecPacket.data[0] &= static_cast<uint8_t>(~(kEBit | kLBit));
    if (lBit) fecPacket.data[0] |= kLBit;
    // Every FEC packet of the group has the same base, so mask position p means firstSeq + p in
    // each of them.
    WriteUInt16BigEndian(fecPacket.data + 2, firstSeq);
    WriteUInt16BigEndian(fecPacket.data + 10, static_cast<uint16_t>(fecPacket.length - fecHeaderSize));
    std::memcpy(fecPacket.data + 12, packetMask + i * maskBytes, static_cast<size_t>(maskBytes));
  }
}

// ---- Receive side ----

int32_t ForwardErrorCorrection::DecodeFEC(ReceivedPacketList* receivedPacketList,
                                          RecoveredPacketList* recoveredPacketList) {
  // When the history is full and the batch starts more than kMaxMediaPackets numbers away from the
  // newest kept packet, the stored media and FEC packets are dropped before the new ones go in.
  if (recoveredPacketList->size() == static_cast<size_t>(kMaxMediaPackets) &&
      !receivedPacketList->empty()) {
    const int jump = std::abs(static_cast<int>(receivedPacketList->front()->seqNum) -
                              static_cast<int>(recoveredPacketList->back()->seqNum));
    if (jump > kMaxMediaPackets) ResetState(recoveredPacketList);
  }
  InsertPackets(receivedPacketList, recoveredPacketList);
  // Runs after the whole batch is stored, so a media packet that arrives behind its FEC packet in
  // the same batch is used rather than rebuilt.
  AttemptRecovery(recoveredPacketList);
  return 0;
}

void ForwardErrorCorrection::ResetState(RecoveredPacketList* recoveredPacketList) {
  _fecPacketReceived = false;
  recoveredPacketList->clear();
  _fecPacketList.clear();
}

void ForwardErrorCorrection::InsertPackets(ReceivedPacketList* receivedPacketList,
                                           RecoveredPacketList* recoveredPacketList) {
  while (!receivedPacketList->empty()) {
    ReceivedPacket* rxPacket = receivedPacketList->front().get();
    // Entries without a packet are removed without further effect.
    if (rxPacket->pkt != nullptr) {
      if (rxPacket->isFec) {
        InsertFECPacket(rxPacket, recoveredPacketList);
      } else {
        InsertMediaPacket(rxPacket, recoveredPacketList);
      }
    }
    receivedPacketList->pop_front();
  }
  assert(receivedPacketList->empty());
  // Trimming waits for the end of the batch, so the list may exceed its limit while packets are
  // being inserted.
  DiscardOldPackets(recoveredPacketList);
}

void ForwardErrorCorrection::InsertMediaPacket(ReceivedPacket* rxPacket,
                                               RecoveredPacketList* recoveredPacketList) {
  const uint16_t length = rxPacket->pkt->length;
  // RecoverPacket subtracts the header size from this length and XORs that many bytes into a new
  // packet, so both bounds matter there.
  if (length < kRtpHeaderSize || length > kIpPacketSize) return;
  // Starts at the newest end, where a duplicate is likely to be. A packet that arrives after it
  // was rebuilt also stops here, and the rebuilt one is kept.
  for (auto it = recoveredPacketList->rbegin(); it != recoveredPacketList->rend(); ++it) {
    if ((*it)->seqNum == rxPacket->seqNum) return;  // duplicate
  }
  auto recovered = std::make_unique<RecoveredPacket>();
  recovered->seqNum = rxPacket->seqNum;
  recovered->wasRecovered = false;
  recovered->returned = true;  // the caller delivered it already
  recovered->pkt = rxPacket->pkt;
  // Taken before the move; the object itself stays where it is and is then owned by the list, so
  // the reference remains valid.
  const RecoveredPacket& inserted = *recovered;
  InsertSorted(recoveredPacketList, std::move(recovered));
  UpdateCoveringFecPackets(inserted);
}

void ForwardErrorCorrection::InsertFECPacket(ReceivedPacket* rxPacket,
                                             const RecoveredPacketList* recoveredPacketList) {
  _fecPacketReceived = true;
  for (const auto& stored : _fecPacketList) {
    if (stored->seqNum == rxPacket->seqNum) return;  // duplicate
  }
  const Packet& packet = *rxPacket->pkt;
  // The short header must be present before the L bit, base and lengths are read.
  if (packet.length < kFecHeaderSize + kUlpHeaderSizeLBitClear || packet.length > kIpPacketSize) {
    return;
  }
  const bool lBit = (packet.data[0] & kLBit) != 0;
  const uint16_t headerSize = kFecHeaderSize + UlpHeaderSize(lBit);
  if (packet.length < headerSize) return;  // the mask would run past the packet
  const uint16_t protectionLength = ReadUInt16BigEndian(packet.data + 10);
  // RecoverPacket copies this many bytes without checking again, so the length must fit both the
  // received packet and the rebuilt one.
  if (protectionLength > packet.length - headerSize || protectionLength > kMaxProtectionLength) {
    return;
  }

  auto fecPacket = std::make_unique<FecPacket>();
  fecPacket->seqNum = rxPacket->seqNum;
  fecPacket->ssrc = rxPacket->ssrc;
  fecPacket->pkt = rxPacket->pkt;
  const uint16_t snBase = ReadUInt16BigEndian(packet.data + 2);
  const uint8_t* mask = packet.data + 12;
  const int maskBits = MaskBytes(lBit) * kBitsPerByte;
  for (int position = 0; position < maskBits; ++position) {
    if (!MaskBit(mask, position)) continue;
    ProtectedPacket entry;
    // The cast wraps the number: base 65534 with position 3 gives 1.
    entry.seqNum = static_cast<uint16_t>(snBase + position);
    fecPacket->protectedPktList.push_back(std::move(entry));
  }
  // AttachIfCovered reads the first entry, so a stored FEC packet must have at least one.
  if (fecPacket->protectedPktList.empty()) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "FEC packet %u has an all-zero packet mask.",
               fecPacket->seqNum);
    return;
  }
  // Starts with every entry missing; AttachIfCovered then subtracts one for each packet already
  // known.
  fecPacket->missing = static_cast<int>(fecPacket->protectedPktList.size());
  for (const auto& known : *recoveredPacketList) AttachIfCovered(*fecPacket, *known);

  auto position = _fecPacketList.end();
  while (position != _fecPacketList.begin() &&
         SortablePacket::LessThan(fecPacket->seqNum, (*std::prev(position))->seqNum)) {
    --position;
  }
  _fecPacketList.insert(position, std::move(fecPacket));
  // The list is sorted, so the FEC packet with the oldest sequence number goes first, which can be
  // the one just inserted.
  if (_fecPacketList.size() > static_cast<size_t>(kMaxFecPackets)) _fecPacketList.pop_front();
}

void ForwardErrorCorrection::UpdateCoveringFecPackets(const RecoveredPacket& packet) {
  for (const auto& fecPacket : _fecPacketList) AttachIfCovered(*fecPacket, packet);
}

void ForwardErrorCorrection::AttachIfCovered(FecPacket& fecPacket, const RecoveredPacket& packet) {
  std::vector<ProtectedPacket>& entries = fecPacket.protectedPktList;
  // Entries come from mask bits: their distances from the first entry ascend.
  const uint16_t first = entries.front().seqNum;
  // Comparing distances instead of numbers keeps the search valid across the wrap: entries 65534,
  // 65535 and 1 lie at 0, 1 and 3. A packet before the first entry, such as 65533, gets 65535 and
  // is not found.
  const uint16_t offset = static_cast<uint16_t>(packet.seqNum - first);
  auto it = std::lower_bound(entries.begin(), entries.end(), offset,
                             [first](const ProtectedPacket& entry, uint16_t target) {
                               return static_cast<uint16_t>(entry.seqNum - first) < target;
                             });
  // An entry that already has its packet is left alone, so the missing count cannot drop twice for
  // one number.
  if (it == entries.end() || it->seqNum != packet.seqNum || it->pkt != nullptr) return;
  it->pkt = packet.pkt;
  --fecPacket.missing;
}

void ForwardErrorCorrection::AttemptRecovery(RecoveredPacketList* recoveredPacketList) {
  auto it = _fecPacketList.begin();
  while (it != _fecPacketList.end()) {
    const int missing = (*it)->missing;
    // One XOR can restore one packet, so this FEC packet stays stored until more of its media
    // arrives or is rebuilt.
    if (missing >= 2) {
      ++it;
      continue;
    }
    std::unique_ptr<RecoveredPacket> recovered;
    // With nothing missing the FEC packet has no further use and is erased without rebuilding
    // anything.
    if (missing == 1) recovered = RecoverPacket(**it);
    // Erased even when rebuilding fails, so it is not tried again.
    it = _fecPacketList.erase(it);
    if (recovered == nullptr) continue;
    const RecoveredPacket& inserted = *recovered;
    InsertSorted(recoveredPacketList, std::move(recovered));
    // Must come before the trim, which may remove the packet just inserted. FEC entries share
    // ownership of the data, so they can still use it afterwards.
    UpdateCoveringFecPackets(inserted);
    DiscardOldPackets(recoveredPacketList);
    // An earlier FEC packet may now lack just one. If A covers 1 and 2, B covers 2 and 3, and only
    // 3 arrived, A is passed over, B rebuilds 2, and the restart lets A rebuild 1. Each restart
    // follows an erase, so the loop ends.
    it = _fecPacketList.begin();
  }
}

std::unique_ptr<ForwardErrorCorrection::RecoveredPacket> ForwardErrorCorrection::RecoverPacket(
    const FecPacket& fecPacket) const {
  // Expects exactly one entry without data. Starting from the FEC bytes and XORing in every known
  // packet leaves the bytes of the missing one.
  const uint8_t* fecData = fecPacket.pkt->data;
  const bool lBit = (fecData[0] & kLBit) != 0;
  const uint16_t protectionLength = ReadUInt16BigEndian(fecData + 10);

  auto recovered = std::make_unique<RecoveredPacket>();
  recovered->wasRecovered = true;
  recovered->returned = false;
  recovered->pkt = std::make_shared<Packet>();
  uint8_t* data = recovered->pkt->data;
  std::memcpy(data + kRtpHeaderSize, fecData + kFecHeaderSize + UlpHeaderSize(lBit),
              protectionLength);
  std::memcpy(recovered->lengthRecovery, fecData + 8, 2);
  std::memcpy(data, fecData, 2);
  std::memcpy(data + 4, fecData + 4, 4);
  // The SSRC is not part of the XOR, so it comes from the FEC packet's own stream.
  WriteUInt32BigEndian(data + 8, fecPacket.ssrc);

  for (const ProtectedPacket& entry : fecPacket.protectedPktList) {
    if (entry.pkt == nullptr) {
      // The entry without data is the lost packet, and its mask position supplied the number.
      recovered->seqNum = entry.seqNum;
      continue;
    }
    const Packet& known = *entry.pkt;
    uint8_t lengthBytes[2];
    WriteUInt16BigEndian(lengthBytes, static_cast<uint16_t>(known.length - kRtpHeaderSize));
    XorBytes(data, known.data, 2);
    XorBytes(data + 4, known.data + 4, 4);
    XorBytes(recovered->lengthRecovery, lengthBytes, 2);
    XorBytes(data + kRtpHeaderSize, known.data + kRtpHeaderSize,
             known.length - kRtpHeaderSize);
  }
  // Held in 32 bits because a recovered length near 65535 plus the header would wrap in 16.
  const uint32_t length = ReadUInt16BigEndian(recovered->lengthRecovery) + kRtpHeaderSize;
  // A length field that does not match the packets used can give any 16-bit value, so the size is
  // checked before the packet is handed on.
  if (length > kIpPacketSize) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_,
               "FEC packet %u would rebuild %u bytes; dropped", fecPacket.seqNum, length);
    return nullptr;
  }
  // The sender replaced these two bits with the E and L flags, so the XOR cannot restore them;
  // version 2 is written instead.
  data[0] = static_cast<uint8_t>((data[0] & ~kVersionBits) | kVersion2);
  WriteUInt16BigEndian(data + 2, recovered->seqNum);
  recovered->pkt->length = static_cast<uint16_t>(length);
  return recovered;
}

// The front holds the oldest sequence number because InsertSorted keeps the list in order.
void ForwardErrorCorrection::DiscardOldPackets(RecoveredPacketList* recoveredPacketList) {
  while (recoveredPacketList->size() > static_cast<size_t>(kMaxMediaPackets)) {
    recoveredPacketList->pop_front();
  }
  assert(recoveredPacketList->size() <= static_cast<size_t>(kMaxMediaPackets));
}

void ForwardErrorCorrection::InsertSorted(RecoveredPacketList* list,
                                          std::unique_ptr<RecoveredPacket> packet) {
  // Searching from the back makes a packet that arrives in order cost one comparison; a late one
  // moves forward past the newer ones.
  auto position = list->end();
  while (position != list->begin() &&
         SortablePacket::LessThan(packet->seqNum, (*std::prev(position))->seqNum)) {
    --position;
  }
  list->insert(position, std::move(packet));
}

}  // namespace tessaromedia
