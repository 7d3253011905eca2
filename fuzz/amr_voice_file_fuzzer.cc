// Voice files from peers: the container, the AMR-to-WAV decoding, PCM and CAF encoding with any
// channel and bit counts, the sound-file reader of the voice change, and the AMR player's reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/client/AMRPlayer.h"
#include "engine/client/AmrVoiceFiles.h"
#include "engine/client/VoiceChange.h"
#include "fuzz/FuzzReader.h"

namespace {

void AmrFuzzNoOutput(void*, AudioQueueRef, AudioQueueBufferRef) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader reader(data, size);
  const int channels = reader.Byte() % 4;
  const int bits = reader.Byte() % 3 * 8;
  const std::vector<uint8_t> bytes(data + std::min<size_t>(size, 2), data + size);

  (void)amrStreamFromContainer(bytes);
  (void)amrToWav(bytes);
  if (bytes.size() < 64 * 1024) (void)pcmToAmr(bytes, channels, bits);
  int32_t rate = 0;
  (void)soundFileSamples(bytes, &rate);

  // The player reads from a file.
  static const std::string path = "/tmp/amr_voice_file_fuzzer." + std::to_string(getpid());
  if (!writeVoiceFile(path, bytes)) return 0;
  AMRPlayer player;
  player.initFile(path.c_str());
  if (player.hasFile()) {
    AudioStreamBasicDescription format{8000, kAudioFormatLinearPCM, 12, 2, 1, 2, 1, 16, 0};
    AudioQueueRef queue = nullptr;
    if (AudioQueueNewOutput(&format, AmrFuzzNoOutput, nullptr, nullptr, nullptr, 0, &queue) == 0) {
      player.setQueue(queue);
      AudioQueueBufferRef buffer = nullptr;
      if (AudioQueueAllocateBuffer(queue, 6400, &buffer) == 0) {
        while (player.readPacketsIntoBuffer(buffer) > 0) {
        }
      }
    }
  }
  return 0;
}
