#pragma once

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "module/video_coding/main/test/BareVp8Codec.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"

// What the call benchmarks measure with: CPU time of this process's threads and of the calling
// thread, and libvpx's bare cost on the same pictures.
namespace vietest {

// The pictures a benchmark's sources cycle through (frames from memory).
constexpr uint32_t kCallBenchmarkPictures = 60;

// The folder of a process's threads: this process's, or process `pid`'s.
inline std::string CallThreadsFolder(int pid) {
  return pid > 0 ? "/proc/" + std::to_string(pid) + "/task/" : std::string("/proc/self/task/");
}

// CPU seconds of each thread of this process (or of process `pid`) by thread id, leaving out
// threads named in `skip`.
inline std::map<int, double> CallThreadCpu(const std::vector<std::string>& skip, int pid = 0) {
  std::map<int, double> seconds;
  const std::string threads = CallThreadsFolder(pid);
  DIR* tasks = opendir(threads.c_str());
  if (tasks == nullptr) return seconds;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string folder = threads + entry->d_name;
    std::string name;
    std::getline(std::ifstream(folder + "/comm"), name);
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    std::string stat;
    std::getline(std::ifstream(folder + "/stat"), stat);
    // The fields after the name in parentheses: utime and stime are the 12th and 13th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double cpu = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
      if (i == 12 || i == 13) cpu += std::stod(field) / ticks;
    }
    seconds[std::atoi(entry->d_name)] = cpu;
  }
  closedir(tasks);
  return seconds;
}

inline double CallCpuSince(const std::map<int, double>& before,
                           const std::map<int, double>& after) {
  double total = 0;
  for (const auto& [thread, seconds] : after) {
    const auto earlier = before.find(thread);
    total += seconds - (earlier != before.end() ? earlier->second : 0.0);
  }
  return total;
}

// Where the CPU seconds between two readings went, by thread name (threads of one name summed),
// as one line: "name seconds, ...", the largest first. `pid` as the readings were taken.
inline std::string CallCpuByThreadName(const std::map<int, double>& before,
                                       const std::map<int, double>& after, int pid = 0) {
  std::map<std::string, double> byName;
  for (const auto& [thread, seconds] : after) {
    std::string name;
    std::getline(std::ifstream(CallThreadsFolder(pid) + std::to_string(thread) + "/comm"), name);
    const auto earlier = before.find(thread);
    byName[name.empty() ? "(ended)" : name] +=
        seconds - (earlier != before.end() ? earlier->second : 0.0);
  }
  std::vector<std::pair<double, std::string>> sorted;
  for (const auto& [name, seconds] : byName) sorted.emplace_back(seconds, name);
  std::sort(sorted.rbegin(), sorted.rend());
  std::string line;
  for (const auto& [seconds, name] : sorted) {
    if (seconds < 0.005) break;
    char part[96];
    snprintf(part, sizeof(part), "%s%s %.2f s", line.empty() ? "" : ", ", name.c_str(), seconds);
    line += part;
  }
  return line;
}

inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// libvpx alone on the pictures of the call: CPU seconds per picture, encoded and decoded.
inline double BareSecondsPerFrame(const testbed::SyntheticPictureSource& source, uint32_t width,
                                  uint32_t height, uint32_t startKbit, int frames) {
  tessaromedia::VideoCodec codec{};
  tessaromedia::VideoCodingModule::Codec(0, &codec);
  codec.width = static_cast<uint16_t>(width);
  codec.height = static_cast<uint16_t>(height);
  codec.startBitrate = startKbit;
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t i = 0; i < kCallBenchmarkPictures; ++i) pictures.push_back(source.Picture(i));
  tessaromedia::test::BareVp8Encoder encoder(codec);
  tessaromedia::test::BareVp8Decoder decoder;
  encoder.keep = true;
  double seconds = 0;
  for (int i = 0; i < frames; ++i) {
    std::vector<uint8_t>& picture = pictures[static_cast<size_t>(i) % pictures.size()];
    const double start = ThreadCpuSeconds();
    encoder.Encode(picture.data(), static_cast<int>(width), static_cast<int>(height));
    if (!encoder.last.empty()) decoder.Decode(encoder.last.data(), encoder.last.size());
    seconds += ThreadCpuSeconds() - start;
  }
  return seconds / frames;
}

}  // namespace vietest
