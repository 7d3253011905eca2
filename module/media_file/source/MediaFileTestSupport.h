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

// The video codecs of the AVI files the tests have ffmpeg make.
enum class AviVideo { VP8, H264, I420 };

struct AviVideoOptions {
  const char* name;      // as the file player names the codec
  const char* ffmpeg;    // ffmpeg's encoding options
  const char* ffprobe;   // ffprobe's codec name
};

inline AviVideoOptions OptionsOf(AviVideo video) {
  switch (video) {
    case AviVideo::VP8:
      return {"VP8",
              "-c:v libvpx -b:v 1500k -auto-alt-ref 0 -lag-in-frames 0 -deadline realtime "
              "-cpu-used 8",
              "vp8"};
    case AviVideo::H264:
      return {"H264",
              "-c:v libx264 -profile:v baseline -preset veryfast -tune zerolatency -pix_fmt "
              "yuv420p",
              "h264"};
    case AviVideo::I420:
      return {"I420", "-c:v rawvideo -pix_fmt yuv420p -vtag I420", "rawvideo"};
  }
  return {"", "", ""};
}

// Has ffmpeg make `seconds` of a moving test picture at `width` x `height` and `fps`, with 16 kHz
// mono PCM of a 440 Hz tone unless `withAudio` is false. False when ffmpeg failed.
inline bool MakeAviWithFfmpeg(const std::string& path, AviVideo video, int width, int height,
                              int fps, int seconds, bool withAudio = true) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=" + size +
                        ":rate=" + std::to_string(fps);
  if (withAudio) command += " -f lavfi -i sine=frequency=440:sample_rate=16000";
  command += " -t " + std::to_string(seconds) + " " + OptionsOf(video).ffmpeg;
  if (withAudio) command += " -c:a pcm_s16le -ac 1";
  command += " " + path + " && echo made";
  return !RunCommand(command).empty();
}

// ffmpeg's own decoding of an AVI's video as I420 pictures, one per chunk, in order.
inline std::vector<uint8_t> FfmpegPictures(const std::string& path, const std::string& scratch) {
  RunCommand("ffmpeg -y -v error -i " + path +
             " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + scratch);
  return ReadFileBytes(scratch);
}

// ffmpeg's decoding of an AVI's audio as 16-bit mono samples at the file's rate.
inline std::vector<int16_t> FfmpegSamples(const std::string& path, const std::string& scratch) {
  RunCommand("ffmpeg -y -v error -i " + path + " -map 0:a -f s16le -ac 1 " + scratch);
  return Samples(ReadFileBytes(scratch));
}

}  // namespace tessaromedia::test
