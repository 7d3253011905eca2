// Feeds arbitrary bytes, in reads of arbitrary sizes, through the TCP link's frame splitter and
// checks that every frame it hands out is whole and within the limits.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tcp/ectcp/source/TcpReceiveBuffer.h"

namespace {

class CheckingSink : public FrameSink {
 public:
  void onHeartbeatAnswer(int bytes) override {
    if (bytes != 1 && bytes != 2) std::abort();
  }
  bool onFrame(const uint8_t* frame, int length) override {
    const LengthHead head = read_length_head(frame, static_cast<size_t>(length));
    if (head.status != LengthHead::Status::kComplete || head.length <= 0 ||
        head.length > kMaxFrameBody || head.size + head.length != length) {
      std::abort();
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the read size, so that heads and bodies split at every place.
  const size_t readSize = 1 + data[0] % 64;
  ++data;
  --size;
  TcpReceiveBuffer buffer;
  CheckingSink sink;
  for (size_t at = 0; at < size;) {
    const std::span<uint8_t> room = buffer.prepareRead();
    if (room.empty()) std::abort();
    const size_t count = std::min({room.size(), size - at, readSize});
    std::memcpy(room.data(), data + at, count);
    buffer.commit(count);
    at += count;
    if (buffer.split_frames(sink).badHead && buffer.buflen() != 0) std::abort();
    if (buffer.capacity() > kMaxFrameSize) std::abort();
  }
  return 0;
}
