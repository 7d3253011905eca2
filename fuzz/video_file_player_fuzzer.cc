// Video files from outside: AVI files of the three video codecs, mutated, through the file
// player's start, its frame and audio reads, and the file information of the video engine.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "module/interface/CodecInst.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/VideoFrame.h"
#include "module/utility/source/FilePlayer.h"
#include "video_engine/source/ViEFilePlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaromedia;
  static const std::string path =
      "/tmp/video_file_player_fuzzer_" + std::to_string(getpid()) + ".avi";
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  fwrite(data, 1, size, file);
  fclose(file);

  VideoCodec video{};
  CodecInst audio{};
  ViEFilePlayer::GetFileInformation(0, path.c_str(), video, audio, MediaFileFormat::Avi);

  FilePlayer* player = FilePlayer::CreateFilePlayer(1, MediaFileFormat::Avi);
  const bool loop = size % 2 == 1;
  if (player->StartPlayingVideoFile(path.c_str(), loop, /*videoOnly=*/false) == 0 ||
      player->StartPlayingVideoFile(path.c_str(), loop, /*videoOnly=*/true) == 0) {
    player->video_codec_info(video);
    player->FileCodec(audio);
    VideoFrame frame;
    int16_t samples[1920];
    for (int i = 0; i < 24; ++i) {
      player->TimeUntilNextVideoFrame();
      player->GetVideoFromFile(frame);
      int32_t length = 0;
      player->Get10msAudioFromFile(samples, length, i % 3 == 0 ? 8000 : 16000);
    }
  }
  FilePlayer::DestroyFilePlayer(player);
  return 0;
}
