// YUV4MPEG2 files the virtual camera plays: any header and frame bytes, read twice round (the
// reader loops at the end).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/Y4MReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream =
      std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(data), size));
  auto reader = platform::media::Y4MReader::Open(std::move(stream));
  if (!reader) return 0;
  std::vector<uint8_t> frame;
  for (int i = 0; i < 4 && reader->ReadFrame(frame); ++i) {
    volatile uint8_t last = frame[reader->frameSize() - 1];
    (void)last;
  }
  return 0;
}
