#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcpDefines.h"

namespace tessaromedia {

// Which mask table FEC generation draws from: random losses, or bursts (groups of at most 12).
enum FecMaskType : int32_t { kFecMaskRandom = 0, kFecMaskBursty = 1 };

struct ProtectedPacket;
struct FecPacket;

// The parity packets of the generic forward error correction of RFC 5109 (one ULP level). The
// send side XORs the media packets of a group into FEC packets, each covering the packets its
// mask names; the receive side keeps a window of known media packets and stored FEC packets and
// rebuilds a missing packet whenever an FEC packet lacks exactly one of those it covers.
//
// No locks: one thread at a time (the sender's encoding thread, or the receiver under its lock).
class ForwardErrorCorrection {
 public:
  static constexpr int kMaxMediaPackets = 48;
  static constexpr int kMaxFecPackets = 48;
  static constexpr uint16_t kRtpHeaderSize = 12;
  static constexpr uint16_t kFecHeaderSize = 10;
  static constexpr uint16_t kUlpHeaderSizeLBitClear = 4;
  static constexpr uint16_t kUlpHeaderSizeLBitSet = 8;
  static constexpr uint16_t kMaskSizeLBitClear = 2;
  static constexpr uint16_t kMaskSizeLBitSet = 6;
  static constexpr uint16_t kTransportOverhead = 28;  // IP and UDP

  // One packet buffer (RTP bytes for media, FEC header onward for FEC), shared between the
  // received, recovered and protected lists.
  struct Packet {
    uint16_t length = 0;
    uint8_t data[kIpPacketSize] = {};
  };
  using PacketPtr = std::shared_ptr<Packet>;

  // Ordering by sequence number across the 16-bit wrap.
  struct SortablePacket {
    // True when `first` comes before `second`.
    static bool LessThan(uint16_t first, uint16_t second);
    uint16_t seqNum = 0;
  };

  // A packet handed to DecodeFEC: a media packet as RTP bytes, or an FEC packet.
  struct ReceivedPacket : SortablePacket {
    uint32_t ssrc = 0;  // FEC packets: the SSRC rebuilt packets get
    bool isFec = false;
    PacketPtr pkt;
  };

  // A media packet of the receive window: received (already handed on) or rebuilt.
  struct RecoveredPacket : SortablePacket {
    bool wasRecovered = false;
    bool returned = false;  // handed on to the receiver
    uint8_t lengthRecovery[2] = {};
    PacketPtr pkt;
  };

  using PacketList = std::list<Packet*>;
  using ReceivedPacketList = std::list<std::unique_ptr<ReceivedPacket>>;
  using RecoveredPacketList = std::list<std::unique_ptr<RecoveredPacket>>;

  explicit ForwardErrorCorrection(int32_t id);
  virtual ~ForwardErrorCorrection();

  // FEC packets for `mediaPacketList` (one group, in send order) at `protectionFactor`/256 FEC
  // packets per media packet, appended to the empty `fecPacketList`; they point into this
  // object's buffers and stay valid until the next call. 0, or -1 (traced, nothing generated).
  int32_t GenerateFEC(const PacketList& mediaPacketList, uint8_t protectionFactor,
                      int numImportantPackets, bool useUnequalProtection, FecMaskType fecMaskType,
                      PacketList* fecPacketList);
  // How many FEC packets a group of `numMediaPackets` gets at `protectionFactor`.
  static int GetNumberOfFecPackets(uint16_t numMediaPackets, uint8_t protectionFactor);
  // The bytes an FEC packet adds to the longest packet it covers: FEC header and long ULP header.
  static uint16_t PacketOverhead();

  // Takes every packet of `receivedPacketList` (which ends empty) into the window and rebuilds
  // what it can; rebuilt packets join `recoveredPacketList` with `returned` false. The caller
  // keeps the recovered list between calls. Always 0.
  int32_t DecodeFEC(ReceivedPacketList* receivedPacketList,
                    RecoveredPacketList* recoveredPacketList);
  // Forgets every recovered and stored FEC packet.
  void ResetState(RecoveredPacketList* recoveredPacketList);

  ForwardErrorCorrection(const ForwardErrorCorrection&) = delete;
  ForwardErrorCorrection& operator=(const ForwardErrorCorrection&) = delete;

 private:
  using FecPacketList = std::list<std::unique_ptr<FecPacket>>;

  // Send side.
  int InsertZerosInBitMasks(const PacketList& mediaPackets, uint8_t* packetMask, int numMaskBytes,
                            int numFecPackets);
  void GenerateFecBitStrings(const PacketList& mediaPacketList, const uint8_t* packetMask,
                             int numFecPackets, bool lBit);
  void GenerateFecUlpHeaders(const PacketList& mediaPacketList, const uint8_t* packetMask,
                             int numFecPackets, bool lBit);

  // Receive side.
  void InsertPackets(ReceivedPacketList* receivedPacketList,
                     RecoveredPacketList* recoveredPacketList);
  void InsertMediaPacket(ReceivedPacket* rxPacket, RecoveredPacketList* recoveredPacketList);
  void InsertFECPacket(ReceivedPacket* rxPacket, const RecoveredPacketList* recoveredPacketList);
  // Gives `packet` to every stored FEC packet that covers it.
  void UpdateCoveringFecPackets(const RecoveredPacket& packet);
  static void AttachIfCovered(FecPacket& fecPacket, const RecoveredPacket& packet);
  void AttemptRecovery(RecoveredPacketList* recoveredPacketList);
  // A packet rebuilt from `fecPacket`, which lacks exactly one of its packets; null when the
  // rebuilt packet would not fit a packet buffer.
  std::unique_ptr<RecoveredPacket> RecoverPacket(const FecPacket& fecPacket) const;
  void DiscardOldPackets(RecoveredPacketList* recoveredPacketList);
  static void InsertSorted(RecoveredPacketList* list, std::unique_ptr<RecoveredPacket> packet);

  const int32_t id_;
  std::vector<Packet> _generatedFecPackets;
  FecPacketList _fecPacketList;
  bool _fecPacketReceived = false;
};

// One media packet an FEC packet covers, with the packet once it is known.
struct ProtectedPacket : ForwardErrorCorrection::SortablePacket {
  ForwardErrorCorrection::PacketPtr pkt;
};

// A stored received FEC packet and the media packets it covers.
struct FecPacket : ForwardErrorCorrection::SortablePacket {
  std::vector<ProtectedPacket> protectedPktList;  // ascending sequence order
  int missing = 0;                                // entries of the list without a packet
  uint32_t ssrc = 0;
  ForwardErrorCorrection::PacketPtr pkt;  // FEC header onward
};

}  // namespace tessaromedia
