#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "system_wrappers/interface/InStream.h"

namespace tessaromedia::test {

// The output of a shell command (sox, soxi, ffmpeg, ffprobe), or "" when it failed.
inline std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(("( " + command + " ) 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t read;
  while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, read);
  return pclose(pipe) == 0 ? output : std::string();
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return samples;
}

// An in-memory stream that can rewind (a looping file) or not.
class MemoryInStream : public InStream {
 public:
  MemoryInStream(std::vector<uint8_t> bytes, bool canRewind)
      : bytes_(std::move(bytes)), canRewind_(canRewind) {}
  int Read(void* buf, int len) override {
    if (len < 0) return -1;
    const size_t n = std::min(static_cast<size_t>(len), bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n,
                static_cast<uint8_t*>(buf));
    position_ += n;
    return static_cast<int>(n);
  }
  int Rewind() override {
    if (!canRewind_) return -1;
    position_ = 0;
    return 0;
  }

 private:
  std::vector<uint8_t> bytes_;
  bool canRewind_;
  size_t position_ = 0;
};

}  // namespace tessaromedia::test
