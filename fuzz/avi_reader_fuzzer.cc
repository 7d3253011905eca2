// AVI files from outside: headers, stream lists and the data chunks of both stream kinds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "module/media_file/source/AviFile.h"

// Writes the input to a temporary file, then opens it with a fresh reader once as video and once
// as audio, querying both kinds of stream info before reading up to 32 times.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaromedia::AviFile;
  // The process id keeps fuzzers running side by side off each other's file; later inputs in one
  // process overwrite it.
  static const std::string path = "/tmp/avi_reader_fuzzer_" + std::to_string(getpid()) + ".avi";
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  fwrite(data, 1, size, file);
  fclose(file);
  std::vector<uint8_t> buffer(4096);
  for (AviFile::AviStreamKind kind :
       {AviFile::AviStreamKind::Video, AviFile::AviStreamKind::Audio}) {
    AviFile reader;
    // An input of odd size opens with looping on.
    if (reader.OpenAVIFile(kind, path.c_str(), /*loop=*/size % 2 == 1) != 0) continue;
    AviFile::AviStreamHeader header;
    AviFile::BitmapInfoHeader bitmap;
    AviFile::WaveFormat wave;
    uint8_t config[AviFile::kCodecConfigMax];
    int32_t configLength = 0;
    reader.GetVideoStreamInfo(header, bitmap, config, configLength);
    reader.GetAudioStreamInfo(wave);
    for (int read = 0; read < 32; ++read) {
      // Reads 3, 7, 11 and so on offer only 16 bytes.
      int32_t length = read % 4 == 3 ? 16 : static_cast<int32_t>(buffer.size());
      const int32_t result = kind == AviFile::AviStreamKind::Video
                                 ? reader.ReadVideo(buffer.data(), length)
                                 : reader.ReadAudio(buffer.data(), length);
      // A failed 16-byte read doesn't end the loop; a failed full-size one does.
      if (result != 0 && read % 4 != 3) break;
    }
  }
  return 0;
}
