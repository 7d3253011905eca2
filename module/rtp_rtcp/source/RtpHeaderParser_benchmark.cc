/*
 * Measures the cost of parsing one voice packet against copying the same bytes with memcpy, and
 * reports both times and their ratio as counters. Each iteration times a batch of parses and then
 * a batch of copies, so the two measurements run close together. The ratio is reported and not
 * enforced: nothing here fails when it exceeds the budget.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/RtpHeaderExtension.h"
#include "module/rtp_rtcp/source/RtpHeaderParser.h"

namespace tessaromedia {
namespace {

constexpr size_t kPacketLength = 172;  // 20 ms of G.711 with a header and two extension elements
constexpr int kBatch = 1000;

// Budget: every received packet is parsed on the socket thread; parsing a voice packet must cost
// no more than ten copies of it (parse_vs_memcpy <= 10).
void RtpHeaderParse(benchmark::State& state) {
  // A first byte of 0x90 announces an extension, here of two words: a one-byte audio level under
  // id 1, the offset 0x000102 under id 2, and two bytes of padding.
  std::vector<uint8_t> packet = {0x90, 0x00, 0x12, 0x34, 0,    0,    0x0A, 0x00,
                                 0xAA, 0xBB, 0xCC, 0xDD, 0xBE, 0xDE, 0x00, 0x02,
                                 0x10, 0x85, 0x22, 0x00, 0x01, 0x02, 0,    0};
  packet.resize(kPacketLength, 0x55);
  RtpHeaderExtensionMap map;
  map.Register(kRtpExtensionAudioLevel, 1);
  map.Register(kRtpExtensionTransmissionTimeOffset, 2);
  uint8_t copy[kPacketLength];
  ParsedRtpHeader header;
  using Clock = std::chrono::steady_clock;
  Clock::duration parsing{};
  Clock::duration copying{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      RtpHeaderParser parser(packet.data(), kPacketLength);
      benchmark::DoNotOptimize(parser.Parse(header, &map));
      // Together with DoNotOptimize this keeps the compiler from removing work whose results are
      // not used.
      benchmark::ClobberMemory();
    }
    // One clock reading ends the parsing span and begins the copying span.
    const auto parsed = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      std::memcpy(copy, packet.data(), kPacketLength);
      benchmark::DoNotOptimize(copy);
      benchmark::ClobberMemory();
    }
    copying += Clock::now() - parsed;
    parsing += parsed - start;
  }
  const double packets = static_cast<double>(state.iterations()) * kBatch;
  const double parseNs = std::chrono::duration<double, std::nano>(parsing).count() / packets;
  const double copyNs = std::chrono::duration<double, std::nano>(copying).count() / packets;
  state.counters["parse_ns"] = parseNs;
  state.counters["memcpy_ns"] = copyNs;
  state.counters["parse_vs_memcpy"] = parseNs / copyNs;
  state.SetItemsProcessed(static_cast<int64_t>(packets));
}
BENCHMARK(RtpHeaderParse);

}  // namespace
}  // namespace tessaromedia
