// Files in a call between two engines on paced driven devices: a WAV played as the microphone
// (replacing, then mixed at half volume) reaches the far end, whose playout recordings sox reads
// with the expected encoding, rate and length and whose PCMU recording follows the file's own
// G.711 round trip; file durations against soxi; PCM/WAV round trips that sox reads; and the
// stream forms the video engine uses.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "module/media_file/source/MediaFileTestSupport.h"
#include "voice_engine/main/source/VoEFile.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

constexpr int kFileCallRate = 16000;
constexpr double kFileCallPi = 3.14159265358979323846;

// Files of one test, removed at its end.
class FileCallFolder {
 public:
  FileCallFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("voe_file_call_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::create_directories(path_);
  }
  ~FileCallFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string FileCallSoxi(const std::string& option, const std::string& path) {
  std::string out = test::RunCommand("soxi " + option + " '" + path + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The samples of a sound file as 16-bit linear mono at `rate`, read by sox.
std::vector<int16_t> FileCallSoxSamples(const std::string& path, int rate) {
  const std::string raw = path + ".raw";
  test::RunCommand("sox '" + path + "' -t raw -e signed -b 16 -c 1 -r " + std::to_string(rate) +
                   " '" + raw + "'");
  std::vector<int16_t> samples = test::Samples(test::ReadFileBytes(raw));
  std::filesystem::remove(raw);
  return samples;
}

// A sweep from 300 to 3000 Hz and back, whose lag against itself is unambiguous.
std::vector<int16_t> FileCallSweep(int samples, double amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(samples));
  double phase = 0;
  for (int i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / samples;
    const double hz = 300 + 2700 * (t < 0.5 ? 2 * t : 2 - 2 * t);
    phase += 2 * kFileCallPi * hz / kFileCallRate;
    out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(amplitude * std::sin(phase)));
  }
  return out;
}

std::vector<int16_t> FileCallSine(double hz, int samples, double amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    out[static_cast<size_t>(i)] = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * kFileCallPi * hz * i / kFileCallRate)));
  }
  return out;
}

// The highest normalised correlation of `window` against `reference` over the lags from
// `firstLag` up to (not including) `endLag`; the best lag in `bestLag`.
double FileCallBestCorrelation(const std::vector<int16_t>& reference,
                               const std::vector<int16_t>& window, size_t firstLag, size_t endLag,
                               size_t& bestLag) {
  double windowEnergy = 0;
  for (int16_t s : window) windowEnergy += static_cast<double>(s) * s;
  double best = 0;
  for (size_t lag = firstLag; lag < endLag && lag + window.size() <= reference.size(); ++lag) {
    double dot = 0;
    double refEnergy = 0;
    for (size_t i = 0; i < window.size(); ++i) {
      dot += static_cast<double>(reference[lag + i]) * window[i];
      refEnergy += static_cast<double>(reference[lag + i]) * reference[lag + i];
    }
    if (refEnergy > 0 && windowEnergy > 0 && dot / std::sqrt(refEnergy * windowEnergy) > best) {
      best = dot / std::sqrt(refEnergy * windowEnergy);
      bestLag = lag;
    }
  }
  return best;
}

CodecInst FileCallCodec(int pltype, const char* name, int rate, int pacsize, int bitrate) {
  CodecInst codec;
  codec.pltype = pltype;
  std::strncpy(codec.plname, name, sizeof(codec.plname) - 1);
  codec.plfreq = rate;
  codec.pacsize = pacsize;
  codec.channels = 1;
  codec.rate = bitrate;
  return codec;
}

// Engine A sends straight to engine B, which plays what it receives; both have the file
// interface.
struct FileCallPair {
  FileCallPair() : fileA(VoEFile::GetInterface(a.engine)), fileB(VoEFile::GetInterface(b.engine)) {}
  ~FileCallPair() {
    a.device.StopPacing();
    b.device.StopPacing();
    fileA->Release();
    fileB->Release();
  }
  bool Start() {
    if (a.Init() != 0 || b.Init() != 0) return false;
    int portA = 0;
    int portB = 0;
    channelA = a.ReceivingChannel(portA);
    channelB = b.ReceivingChannel(portB);
    if (channelA < 0 || channelB < 0) return false;
    if (a.base->SetSendDestination(channelA, static_cast<uint16_t>(portB), "127.0.0.1") != 0 ||
        b.base->StartPlayout(channelB) != 0 || a.base->StartSend(channelA) != 0) {
      return false;
    }
    a.device.StartPacing();
    b.device.StartPacing();
    return true;
  }
  // Records B's playout for about `blocks` played blocks; the fewest and the most blocks the
  // recording can hold, from the blocks played around its start and its stop.
  std::pair<uint64_t, uint64_t> RecordB(const std::string& path, CodecInst* codec,
                                        uint64_t blocks) {
    const uint64_t beforeStart = b.device.PlayedBlocks().size();
    if (fileB->StartRecordingPlayout(channelB, path.c_str(), codec) != 0) return {0, 0};
    const uint64_t afterStart = b.device.PlayedBlocks().size();
    b.device.WaitForPlayedBlocks(afterStart + blocks, std::chrono::seconds(30));
    const uint64_t beforeStop = b.device.PlayedBlocks().size();
    EXPECT_EQ(fileB->StopRecordingPlayout(channelB), 0);
    const uint64_t afterStop = b.device.PlayedBlocks().size();
    return {beforeStop - afterStart, afterStop - beforeStart};
  }

  test::DrivenEngine a;
  test::DrivenEngine b;
  VoEFile* fileA;
  VoEFile* fileB;
  int channelA = -1;
  int channelB = -1;
};

// sox reads the recording with its encoding, rate and one channel, and a length within 20 ms of
// the blocks recorded.
void FileCallExpectSoxReads(const std::string& path, const char* encoding, int rate,
                            std::pair<uint64_t, uint64_t> blocks) {
  EXPECT_EQ(FileCallSoxi("-e", path), encoding);
  EXPECT_EQ(FileCallSoxi("-r", path), std::to_string(rate));
  EXPECT_EQ(FileCallSoxi("-c", path), "1");
  const double lengthMs = std::stod("0" + FileCallSoxi("-D", path)) * 1000;
  EXPECT_GE(lengthMs, 10.0 * static_cast<double>(blocks.first) - 20);
  EXPECT_LE(lengthMs, 10.0 * static_cast<double>(blocks.second) + 20);
}

TEST(VoEFileCall, WavAsMicrophoneReachesTheFarEndsRecordings) {
  FileCallFolder folder;
  const std::vector<int16_t> sweep = FileCallSweep(4 * kFileCallRate, 9000);
  const std::string wav = folder.file("sweep.wav");
  const std::string pcm = folder.file("sweep.pcm");
  std::vector<uint8_t> bytes(sweep.size() * 2);
  std::memcpy(bytes.data(), sweep.data(), bytes.size());
  test::WriteFileBytes(pcm, bytes);
  FileCallPair pair;
  // Conversions need no Init.
  ASSERT_EQ(pair.fileA->ConvertPCMToWAV(pcm.c_str(), wav.c_str()), 0);
  // The file's own G.711 round trip at the far end's rate.
  const std::string ulaw = folder.file("sweep_ulaw.wav");
  test::RunCommand("sox '" + wav + "' -r 8000 -e u-law '" + ulaw + "'");
  const std::vector<int16_t> reference = FileCallSoxSamples(ulaw, 8000);
  ASSERT_GT(reference.size(), 30000u);

  pair.a.device.SetSource(FileCallSine(440, kFileCallRate, 6000), /*loop=*/true);
  ASSERT_TRUE(pair.Start());
  ASSERT_TRUE(pair.b.device.WaitForPlayedBlocks(30, std::chrono::seconds(10)));
  ASSERT_EQ(pair.fileA->StartPlayingFileAsMicrophone(pair.channelA, wav.c_str(), /*loop=*/true,
                                                     /*mix=*/false),
            0);
  ASSERT_TRUE(pair.b.device.WaitForPlayedBlocks(pair.b.device.PlayedBlocks().size() + 30,
                                                std::chrono::seconds(10)));

  CodecInst pcmu = FileCallCodec(0, "PCMU", 8000, 160, 64000);
  const std::string pcmuPath = folder.file("far_pcmu.wav");
  FileCallExpectSoxReads(pcmuPath, "u-law", 8000, pair.RecordB(pcmuPath, &pcmu, 300));

  // Mixed with the microphone at half volume: both reach the far end.
  ASSERT_EQ(pair.fileA->StartPlayingFileAsMicrophone(pair.channelA, wav.c_str(), true,
                                                     /*mix=*/true, 1, 0.5f),
            0);
  ASSERT_EQ(pair.fileA->ScaleFileAsMicrophonePlayout(pair.channelA, 0.5f), 0);
  ASSERT_TRUE(pair.b.device.WaitForPlayedBlocks(pair.b.device.PlayedBlocks().size() + 20,
                                                std::chrono::seconds(10)));
  CodecInst l16 = FileCallCodec(96, "L16", 16000, 160, 256000);
  const std::string l16Path = folder.file("far_l16.wav");
  FileCallExpectSoxReads(l16Path, "Signed Integer PCM", 16000, pair.RecordB(l16Path, &l16, 200));
  pair.a.device.StopPacing();
  pair.b.device.StopPacing();

  // The far end's PCMU recording follows the file's round trip. Its jitter buffer stretches
  // the audio now and then, so each 100 ms is aligned on its own, and the windows that hold a
  // stretch count as no more than outliers: the median is taken.
  const std::vector<int16_t> received = FileCallSoxSamples(pcmuPath, 8000);
  ASSERT_GT(received.size(), 16000u);
  std::vector<int16_t> looped = reference;
  looped.insert(looped.end(), reference.begin(), reference.end());
  std::vector<double> correlations;
  size_t lag = 0;
  for (size_t at = 0; at + 800 <= received.size(); at += 800) {
    const std::vector<int16_t> window(received.begin() + static_cast<long>(at),
                                      received.begin() + static_cast<long>(at + 800));
    // The first window anywhere in the file, the next ones near where the last one ended.
    const bool first = correlations.empty();
    const size_t from = first ? 0 : lag + 400;
    const size_t end = first ? reference.size() : lag + 800 + 400;
    size_t found = lag;
    correlations.push_back(FileCallBestCorrelation(looped, window, from, end, found));
    lag = found % reference.size();
  }
  std::sort(correlations.begin(), correlations.end());
  EXPECT_GE(correlations[correlations.size() / 2], 0.95);
  // Replaced: no trace of the microphone's 440 Hz. Mixed: the tone and the sweep.
  const double sweepOnly440 = test::GoertzelPower(received, 440, 8000);
  const std::vector<int16_t> mixed = FileCallSoxSamples(l16Path, 16000);
  const double mixed440 = test::GoertzelPower(mixed, 440, 16000);
  EXPECT_GT(mixed440, 20 * sweepOnly440);
  const std::vector<int16_t> mixedWindow(mixed.begin() + 4000, mixed.begin() + 12000);
  EXPECT_GT(test::GoertzelPower(mixedWindow, 440, 16000), 1e6);
}

TEST(VoEFileCall, FileDurationMatchesSoxi) {
  FileCallFolder folder;
  FileCallPair pair;
  struct Case {
    const char* name;
    const char* soxOptions;
    const char* seconds;
  };
  const Case cases[] = {
      {"pcm16k", "-r 16000 -e signed -b 16", "1.234"},
      {"pcm8k", "-r 8000 -e signed -b 16", "0.5"},
      {"pcm32k", "-r 32000 -e signed -b 16", "2.05"},
      {"ulaw", "-r 8000 -e u-law", "3.21"},
      {"alaw", "-r 8000 -e a-law", "0.73"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.file(std::string(c.name) + ".wav");
    test::RunCommand(std::string("sox -n -c 1 ") + c.soxOptions + " '" + path + "' synth " +
                     c.seconds + " sine 440");
    const double soxiMs = std::stod("0" + FileCallSoxi("-D", path)) * 1000;
    ASSERT_GT(soxiMs, 0);
    int durationMs = -1;
    ASSERT_EQ(pair.fileA->GetFileDuration(path.c_str(), durationMs), 0);
    EXPECT_NEAR(durationMs, soxiMs, 10);
  }
}

TEST(VoEFileCall, PcmWavPcmRoundTripKeepsTheSamplesAndSoxReadsTheWav) {
  FileCallFolder folder;
  FileCallPair pair;
  VoEFile& f = *pair.fileA;
  const std::vector<int16_t> samples = FileCallSweep(kFileCallRate + 77, 12000);
  const std::string pcm = folder.file("in.pcm");
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  test::WriteFileBytes(pcm, bytes);
  const std::string wav = folder.file("mid.wav");
  const std::string back = folder.file("back.pcm");
  ASSERT_EQ(f.ConvertPCMToWAV(pcm.c_str(), wav.c_str()), 0);
  ASSERT_EQ(f.ConvertWAVToPCM(wav.c_str(), back.c_str()), 0);
  // The short tail (77 samples) is dropped.
  const std::vector<int16_t> full(samples.begin(), samples.begin() + kFileCallRate);
  EXPECT_EQ(test::Samples(test::ReadFileBytes(back)), full);
  EXPECT_EQ(FileCallSoxi("-e", wav), "Signed Integer PCM");
  EXPECT_EQ(FileCallSoxi("-r", wav), "16000");
  EXPECT_EQ(FileCallSoxi("-s", wav), std::to_string(kFileCallRate));
  EXPECT_EQ(FileCallSoxSamples(wav, kFileCallRate), full);
}

// The samples of a one-channel L16 WAV held in memory.
std::vector<int16_t> FileCallWavSamples(const std::vector<uint8_t>& wav) {
  if (wav.size() < 44) return {};
  return test::Samples(std::vector<uint8_t>(wav.begin() + 44, wav.end()));
}

TEST(VoEFileCall, StreamFormsPlayAndRecordAsTheVideoEngineCallsThem) {
  test::DrivenEngine engine;
  VoEFile* file = VoEFile::GetInterface(engine.engine);
  ASSERT_EQ(engine.Init(), 0);
  const int channel = engine.base->CreateChannel();
  ASSERT_EQ(engine.base->StartPlayout(channel), 0);
  auto pcmStream = [](double hz) {
    std::vector<int16_t> tone = FileCallSine(hz, kFileCallRate, 8000);
    std::vector<uint8_t> bytes(tone.size() * 2);
    std::memcpy(bytes.data(), tone.data(), bytes.size());
    return test::MemoryInStream(bytes, true);
  };
  test::MemoryInStream local = pcmStream(1000);
  test::MemoryInStream microphone = pcmStream(600);
  // The video engine's codec: L16, payload type 96, a packet of a hundredth of the rate.
  CodecInst l16 = FileCallCodec(96, "L16", kFileCallRate, kFileCallRate / 100, kFileCallRate * 16);
  test::MemoryOutStream playout;
  test::MemoryOutStream recorded;
  ASSERT_EQ(file->StartPlayingFileLocally(channel, &local, 7, 0.8f, 0, 0), 0);
  ASSERT_EQ(file->StartPlayingFileAsMicrophone(-1, &microphone, false, 7), 0);
  ASSERT_EQ(file->StartRecordingPlayout(channel, &playout, &l16), 0);
  ASSERT_EQ(file->StartRecordingMicrophone(&recorded, &l16), 0);
  for (int i = 0; i < 50; ++i) engine.device.Tick();
  EXPECT_EQ(file->StopRecordingPlayout(channel), 0);
  EXPECT_EQ(file->StopRecordingMicrophone(), 0);
  EXPECT_EQ(file->StopPlayingFileAsMicrophone(-1), 0);
  EXPECT_EQ(file->StopPlayingFileLocally(channel), 0);
  file->Release();

  const std::vector<int16_t> played = FileCallWavSamples(playout.bytes);
  const std::vector<int16_t> captured = FileCallWavSamples(recorded.bytes);
  ASSERT_GE(played.size(), 45u * 160);
  ASSERT_GE(captured.size(), 45u * 160);
  EXPECT_GT(test::GoertzelPower(played, 1000, kFileCallRate),
            100 * test::GoertzelPower(played, 600, kFileCallRate));
  EXPECT_GT(test::GoertzelPower(captured, 600, kFileCallRate),
            100 * test::GoertzelPower(captured, 1000, kFileCallRate));
  EXPECT_GT(test::GoertzelPower(captured, 600, kFileCallRate), 1e6);
}

}  // namespace
}  // namespace tessaromedia
