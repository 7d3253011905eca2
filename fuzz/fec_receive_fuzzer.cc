// Feeds RED packets built from the input to a receiver FEC, and crafted media and FEC packets
// (random masks, lengths and protection lengths) straight to the FEC engine's DecodeFEC.
// Input: records of [kind, sequence step, length, bytes].

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/ForwardErrorCorrection.h"
#include "module/rtp_rtcp/source/RTPReceiverVideo.h"
#include "module/rtp_rtcp/source/ReceiverFEC.h"
#include "module/rtp_rtcp/source/RtpHeaderParser.h"
#include "testing/media/RtpPeer.h"

using namespace tessaromedia;

namespace {

// Checks every packet the receiver FEC hands back.
class CheckingOwner : public RTPReceiverVideo {
 public:
  CheckingOwner() : RTPReceiverVideo(1, nullptr) {}
  int32_t ReceiveRecoveredPacket(ParsedRtpHeader* header, const uint8_t* payload,
                                 uint16_t length) override {
    if (header->headerLength + length > kIpPacketSize) __builtin_trap();
    volatile uint8_t sum = 0;
    for (uint16_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + payload[i]);
    return length % 3 == 0 ? -1 : 0;  // a refused delivery now and then
  }

 protected:
  int32_t DeliverPayloadData(const uint8_t*, uint16_t, ParsedRtpHeader*) override { return 0; }
  uint32_t LastReceivedTimestamp() const override { return 0; }
  uint16_t LastReceivedSequenceNumber() const override { return 0; }
  int32_t LookupPayload(int8_t, ModuleRTPUtility::Payload&) const override { return -1; }
  bool IsOldPacket(uint16_t, uint32_t) override { return false; }
  int8_t RedPayloadType() const override { return 116; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckingOwner owner;
  ReceiverFEC receiver(1, &owner);
  receiver.SetPayloadTypeFEC(117);
  ForwardErrorCorrection fec(2);
  ForwardErrorCorrection::RecoveredPacketList recovered;
  FuzzReader reader(data, size);
  uint16_t seq = 0xFFC0;
  while (!reader.Done()) {
    const uint8_t kind = reader.Byte();
    seq = static_cast<uint16_t>(seq + static_cast<int8_t>(reader.Byte()));
    const std::vector<uint8_t> bytes = reader.Bytes(reader.Word() % 1600);
    if (kind & 1) {
      // A RED packet: the bytes after a plain header.
      testbed::RtpFields fields;
      fields.payloadType = 116;
      fields.sequenceNumber = seq;
      fields.timestamp = 1000;
      fields.ssrc = 0xABC;
      fields.payload = bytes;
      const std::vector<uint8_t> packet = testbed::BuildRtp(fields);
      ParsedRtpHeader header;
      if (!RtpHeaderParser(packet.data(), static_cast<uint32_t>(packet.size()))
               .Parse(header, nullptr)) {
        continue;
      }
      bool isFec = false;
      if (receiver.AddReceivedFECPacket(&header, packet.data(),
                                        static_cast<uint16_t>(bytes.size()), isFec) == 0) {
        receiver.ProcessReceivedFEC();
      }
      continue;
    }
    // A crafted packet for the engine: FEC (kind bit 1) or media, with its bytes as they come.
    auto packet = std::make_shared<ForwardErrorCorrection::Packet>();
    const size_t length = bytes.size() < kIpPacketSize ? bytes.size() : kIpPacketSize;
    if (length > 0) std::memcpy(packet->data, bytes.data(), length);
    packet->length = static_cast<uint16_t>((kind & 4) != 0 ? bytes.size() : length);
    auto received = std::make_unique<ForwardErrorCorrection::ReceivedPacket>();
    received->seqNum = seq;
    received->isFec = (kind & 2) != 0;
    received->ssrc = 0xABC;
    received->pkt = packet;
    ForwardErrorCorrection::ReceivedPacketList list;
    list.push_back(std::move(received));
    fec.DecodeFEC(&list, &recovered);
    for (const auto& known : recovered) {
      if (known->pkt->length > kIpPacketSize) __builtin_trap();
    }
  }
  fec.ResetState(&recovered);
  return 0;
}
