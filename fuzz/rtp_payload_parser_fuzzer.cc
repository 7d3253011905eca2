// Feeds a sequence of VP8 and H.264 payloads, cut from the input, through the payload parser with
// one FU-A list shared by all of them, and checks every payload it reports ready.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "module/rtp_rtcp/source/RtpPayloadParser.h"

namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

void Check(const tessaromedia::ParsedRtpPayload& record, const uint8_t* payload, size_t length) {
  if (record.type == tessaromedia::kRtpVp8Video) {
    const uint8_t* begin = record.VP8.data;
    if (begin < payload || begin + record.VP8.dataLength != payload + length ||
        record.VP8.partitionID > 8) {
      std::abort();
    }
    return;
  }
  const auto& h264 = record.H264;
  if (h264.data.size() != h264.dataLength || h264.data.size() < sizeof(kStartCode) ||
      std::memcmp(h264.data.data(), kStartCode, sizeof(kStartCode)) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaromedia::H264FragmentList fuaList;
  tessaromedia::ParsedRtpPayload record;
  // Each payload: a kind byte (low bit: VP8 or H.264), a length byte, then that many bytes (a
  // length of 255 takes the rest, so that long fragments are reached too).
  size_t position = 0;
  while (position + 2 <= size) {
    const auto kind =
        (data[position] & 1) != 0 ? tessaromedia::kRtpVp8Video : tessaromedia::kRtpH264Video;
    size_t length = data[position + 1];
    position += 2;
    if (length == 255 || length > size - position) length = size - position;
    const uint8_t* payload = data + position;
    position += length;
    tessaromedia::RtpPayloadParser parser(kind, payload, static_cast<uint16_t>(length), 1);
    if (parser.Parse(record, &fuaList)) Check(record, payload, length);
    if (fuaList.Fragments() > tessaromedia::H264FragmentList::kMaxFragments ||
        fuaList.Bytes() > tessaromedia::H264FragmentList::kMaxBytes) {
      std::abort();
    }
  }
  return 0;
}
