#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "module/rtp_rtcp/source/RtcpPacketWriter.h"
#include "module/rtp_rtcp/source/TMMBRHelp.h"

namespace tessaromedia::test {

constexpr uint32_t kCompoundSender = 0x11223344;
constexpr uint32_t kCompoundMedia = 0x55667788;

// One compound holding every RTCP kind the writers produce, with known fields: SR with two report
// blocks, SDES with a mixed CNAME, BYE, APP, IJ, NACK (across the sequence wrap), TMMBR, TMMBN,
// PLI, SLI, RPSI, FIR, REMB and XR. Empty when a writer refuses. `withIj` false leaves IJ out.
inline std::vector<uint8_t> EveryRtcpKind(bool withIj = true) {
  namespace w = RtcpPacketWriter;
  uint8_t buffer[w::kBufferSize];
  int32_t pos = 0;
  RTCPReportBlock block;
  block.fractionLost = 25;
  block.cumulativeLost = 7;
  block.extendedHighSeqNum = 0x10005;
  block.jitter = 40;
  block.lastSR = 0xABCD1234;
  block.delaySinceLastSR = 0x8000;
  const std::vector<w::ReportBlockToWrite> blocks = {{kCompoundMedia, block}, {0x99, block}};
  const std::map<uint32_t, const char*> mixed = {{0x42, "mixed@host"}};
  const uint32_t csrcs[] = {0x42};
  const uint8_t appData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint16_t nack[] = {65534, 65535, 0, 3, 40};
  TMMBRSet bounding;
  bounding.VerifyAndAllocateSet(2);
  bounding.AddEntry(300, 40, kCompoundMedia);
  bounding.AddEntry(200, 28, kCompoundSender);
  const uint32_t rembSsrcs[] = {kCompoundMedia};
  RTCPVoIPMetricsRecord metrics;
  metrics.lossRate = 12;
  metrics.JBabsMax = 300;
  const int32_t results[] = {
      w::SR(buffer, pos, kCompoundSender, 3900000000u, 0x80000000u, 16000, 50, 8000, blocks),
      w::SDES(buffer, pos, kCompoundSender, "own@host", mixed),
      withIj ? w::IJ(buffer, pos, 33) : 0,
      w::NACK(buffer, pos, kCompoundSender, kCompoundMedia, nack, 5),
      w::TMMBR(buffer, pos, kCompoundSender, kCompoundMedia, 450, 40),
      w::TMMBN(buffer, pos, kCompoundSender, bounding),
      w::PLI(buffer, pos, kCompoundSender, kCompoundMedia),
      w::SLI(buffer, pos, kCompoundSender, kCompoundMedia, 9),
      w::RPSI(buffer, pos, kCompoundSender, kCompoundMedia, 120, 0x1234),
      w::FIR(buffer, pos, kCompoundSender, kCompoundMedia, 3),
      w::REMB(buffer, pos, kCompoundSender, 1500000, rembSsrcs, 1),
      w::XR(buffer, pos, kCompoundSender, kCompoundMedia, metrics),
      w::APP(buffer, pos, kCompoundSender, 5, 0x54455354, appData, 8),
      w::BYE(buffer, pos, kCompoundSender, csrcs, 1),
  };
  for (int32_t result : results) {
    if (result != 0) return {};
  }
  return std::vector<uint8_t>(buffer, buffer + pos);
}

}  // namespace tessaromedia::test
