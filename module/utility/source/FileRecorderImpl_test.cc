/*
 * Checks the audio recorder from the outside, through the factory and the FileRecorder interface.
 * Most cases record into an in-memory stream that keeps each write apart, so that the number and
 * size of writes show when a frame was buffered, converted or refused. Others write real files and
 * read them back with sox, with the player or by size. Trace callbacks confirm the reason given
 * for a refusal. The last test runs deliveries against restarts on two threads.
 */
#include "module/utility/source/FileRecorderImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/interface/AudioFrame.h"
#include "module/media_file/source/MediaFileTestSupport.h"
#include "module/utility/source/FilePlayer.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "system_wrappers/interface/OutStream.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

// Lets unique_ptr hand the recorder back through the factory's own counterpart instead of a plain
// delete.
struct RecorderDeleter {
  void operator()(FileRecorder* recorder) const { FileRecorder::DestroyFileRecorder(recorder); }
};
using RecorderPtr = std::unique_ptr<FileRecorder, RecorderDeleter>;

RecorderPtr NewRecorder(MediaFileFormat format) {
  return RecorderPtr(FileRecorder::CreateFileRecorder(6, format));
}

// 160 samples at 8 kHz are 20 ms, so the recorder needs two 10 ms frames for one packet, which at
// 64000 bit/s is 160 bytes.
const CodecInst kPcmu20{0, "PCMU", 8000, 160, 1, 64000};

CodecInst L16(int32_t rateHz, int32_t channels = 1) {
  // A packet is 10 ms: 16 kHz stereo gives 160 samples per channel and 16000 * 16 * 2 = 512000
  // bit/s.
  return CodecInst{-1, "L16", rateHz, rateHz / 100, channels, rateHz * 16 * channels};
}

AudioFrame FileRecorderImplFrame(int rateHz, int channels, const int16_t* samples) {
  AudioFrame frame;
  // The frame is always 10 ms long, so `samples` must hold rateHz / 100 values for each channel,
  // interleaved: 320 for 16 kHz stereo.
  frame.UpdateFrame(-1, 0, samples, rateHz / 100, rateHz, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadUnknown, channels);
  return frame;
}

// Keeps every write apart (a rewind for the WAV header just goes on); refuses them once
// `failing` is set.
class RecordingOutStream : public OutStream {
 public:
  int Rewind() override { return 0; }
  bool Write(const void* buf, int len) override {
    if (failing) return false;
    const auto* bytes = static_cast<const uint8_t*>(buf);
    writes.emplace_back(bytes, bytes + len);
    return true;
  }
  // One entry per successful Write call, which lets a test count writes as well as bytes.
  std::vector<std::vector<uint8_t>> writes;
  bool failing = false;
};

class FileRecorderTest : public testing::Test {
 protected:
  platform::test::TemporaryFolder folder;
};

TEST_F(FileRecorderTest, CreatesRecordersForEveryFileFormat) {
  for (const MediaFileFormat format :
       {MediaFileFormat::Wav, MediaFileFormat::Compressed, MediaFileFormat::PreEncoded,
        MediaFileFormat::Pcm16kHz, MediaFileFormat::Pcm8kHz, MediaFileFormat::Pcm32kHz,
        MediaFileFormat::Avi}) {
    RecorderPtr recorder = NewRecorder(format);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->RecordingFileFormat(), format);
  }
  // The number 5 is not a format the factory knows, so it must answer null instead of a recorder.
  EXPECT_EQ(NewRecorder(static_cast<MediaFileFormat>(5)), nullptr);
  FileRecorder::DestroyFileRecorder(nullptr);
}

TEST_F(FileRecorderTest, RefusesWhatItCannotDo) {
  RecorderPtr recorder = NewRecorder(MediaFileFormat::Wav);
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  const std::vector<int16_t> silence(320, 0);
  EXPECT_EQ(recorder->RecordAudioToFile(FileRecorderImplFrame(16000, 1, silence.data())), -1);
  EXPECT_EQ(
      trace.CountEndingWith("FileRecorder::RecordAudioToFile() recording audio is not turned on"),
      1);
  CodecInst codec;
  EXPECT_EQ(recorder->RecordingCodec(codec), -1);
  RecordingOutStream stream;
  // With every write refused, starting a WAV recording already fails, before any frame is
  // delivered.
  stream.failing = true;
  EXPECT_EQ(recorder->StartRecording(stream, L16(16000), 0), -1);
  EXPECT_EQ(trace.CountEndingWith(
                "FileRecorder::StartRecording() failed to initialize outStream for recording."),
            1);
  EXPECT_FALSE(recorder->IsRecording());

  struct Case {
    const char* what;
    MediaFileFormat format;
    CodecInst codec;
    const char* trace;  // besides the failed start
  };
  CodecInst badPcmu = kPcmu20;
  // 100 samples at 8 kHz are 12.5 ms, which is not a whole number of 10 ms frames.
  badPcmu.pacsize = 100;
  const Case cases[] = {
      {"G.729 WAV", MediaFileFormat::Wav, CodecInst{18, "G729", 8000, 80, 1, 8000}, nullptr},
      // The file is created, then the encoder refuses the packet size.
      {"odd PCMU packet", MediaFileFormat::Wav, badPcmu,
       "FileRecorder::StartRecording() codec PCMU not supported"},
      {"odd pre-encoded PCMU", MediaFileFormat::PreEncoded, badPcmu,
       "FileRecorder::StartRecording() codec PCMU not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingTraceCallback lines;
    EarlyTraceCallbackScope caseScope(lines);
    RecorderPtr r = NewRecorder(c.format);
    const std::string path = folder.file("refused");
    EXPECT_EQ(r->StartRecording(path.c_str(), c.codec, 0), -1);
    EXPECT_EQ(lines.CountEndingWith("FileRecorder::StartRecording() failed to initialize file " +
                                    path + " for recording."),
              1);
    // The G.729 case names no second line, so for it only the trace of the failed start is
    // checked.
    if (c.trace != nullptr) {
      EXPECT_EQ(lines.CountEndingWith(c.trace), 1);
    }
    EXPECT_FALSE(r->IsRecording());
    // A refused start must leave the recorder idle: StartFailed clears the codec, so both this
    // query and the frame below answer -1.
    EXPECT_EQ(r->RecordingCodec(codec), -1);
    const std::vector<int16_t> samples(160, 0);
    EXPECT_EQ(r->RecordAudioToFile(FileRecorderImplFrame(16000, 1, samples.data())), -1);
  }
}

// The bytes one frame puts into a raw PCM or WAV stream.
TEST_F(FileRecorderTest, MatchesChannelsAndRatesOfTheFile) {
  struct Case {
    const char* what;
    MediaFileFormat format;
    CodecInst codec;
    int frameRate;
    int frameChannels;
    std::vector<int16_t> firstSamples;  // of the frame, repeated over it
    std::vector<int16_t> written;       // expected first samples in the file
    size_t bytes;
  };
  // The expected size is 10 ms at the file's rate, times its channels, times 2 bytes: 160 * 2 =
  // 320 for 16 kHz mono, 320 * 2 * 2 = 1280 for 32 kHz stereo. In the first case the means of 1, 2
  // and of -1, -2 round up to 2 and -1. The two resampled cases feed silence, whose first output
  // samples are zero whatever the filter's delay, so they mainly check the size.
  const Case cases[] = {
      {"stereo into mono",
       MediaFileFormat::Pcm16kHz,
       L16(16000),
       16000,
       2,
       {1, 2, -1, -2},
       {2, -1},
       320},
      {"mono into stereo",
       MediaFileFormat::Wav,
       L16(16000, 2),
       16000,
       1,
       {5, -7},
       {5, 5, -7, -7},
       640},
      {"16 kHz into 8 kHz", MediaFileFormat::Pcm8kHz, L16(8000), 16000, 1, {0, 0}, {0, 0}, 160},
      {"8 kHz into 32 kHz stereo",
       MediaFileFormat::Wav,
       L16(32000, 2),
       8000,
       2,
       {0, 0},
       {0, 0},
       1280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingOutStream stream;
    RecorderPtr recorder = NewRecorder(c.format);
    ASSERT_EQ(recorder->StartRecording(stream, c.codec, 0), 0);
    // A WAV start may already have written its header, so the frame's write is counted from here.
    const size_t headerWrites = stream.writes.size();
    std::vector<int16_t> samples(c.frameRate / 100 * c.frameChannels);
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i] = c.firstSamples[i % c.firstSamples.size()];
    }
    ASSERT_EQ(recorder->RecordAudioToFile(
                  FileRecorderImplFrame(c.frameRate, c.frameChannels, samples.data())),
              0);
    // L16 is not buffered: one frame makes exactly one write.
    ASSERT_EQ(stream.writes.size(), headerWrites + 1);
    const std::vector<int16_t> written = test::Samples(stream.writes.back());
    EXPECT_EQ(stream.writes.back().size(), c.bytes);
    EXPECT_EQ(std::vector<int16_t>(written.begin(), written.begin() + c.written.size()), c.written);
    CodecInst codec;
    EXPECT_EQ(recorder->RecordingCodec(codec), 0);
    EXPECT_EQ(codec.plfreq, c.codec.plfreq);
    EXPECT_EQ(recorder->StopRecording(), 0);
    EXPECT_EQ(recorder->RecordingCodec(codec), -1);
  }
}

TEST_F(FileRecorderTest, FailedResamplingAndWritesAreReported) {
  RecordingOutStream stream;  // outlives the recorder, which may write on destruction
  RecorderPtr recorder = NewRecorder(MediaFileFormat::Pcm16kHz);
  ASSERT_EQ(recorder->StartRecording(stream, L16(16000), 0), 0);
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  // 441 samples of 44.1 kHz have no ratio to 16 kHz.
  const std::vector<int16_t> samples(441, 100);
  // The frame fails before anything is written, but the recording stays open, as the 16 kHz frame
  // further down shows.
  EXPECT_EQ(recorder->RecordAudioToFile(FileRecorderImplFrame(44100, 1, samples.data())), -1);
  EXPECT_EQ(trace.CountEndingWith(
                "FileRecorder::RecordAudioToFile() failed to resample from 44100 Hz to 16000 Hz"),
            1);
  EXPECT_TRUE(stream.writes.empty());
  // The media file stops itself on a failed write; the recorder then reports every frame.
  EXPECT_EQ(recorder->RecordAudioToFile(FileRecorderImplFrame(16000, 1, samples.data())), 0);
  stream.failing = true;
  EXPECT_EQ(recorder->RecordAudioToFile(FileRecorderImplFrame(16000, 1, samples.data())), -1);
  EXPECT_FALSE(recorder->IsRecording());
  // The recorder's codec_ is still set after the module stopped itself, so this frame passes the
  // first check and is resampled; the -1 comes from the module's write.
  EXPECT_EQ(recorder->RecordAudioToFile(FileRecorderImplFrame(16000, 1, samples.data())), -1);
}

TEST_F(FileRecorderTest, TwentyMillisecondPcmuWritesOnEverySecondFrame) {
  RecordingOutStream stream;  // outlives the recorder, which may write on destruction
  RecorderPtr recorder = NewRecorder(MediaFileFormat::Wav);
  ASSERT_EQ(recorder->StartRecording(stream, kPcmu20, 0), 0);
  const size_t headerWrites = stream.writes.size();
  // One 10 ms block holds exactly 3 periods of 300 Hz, so delivering it again and again gives a
  // continuous tone.
  const std::vector<int16_t> tone = test::Sine(300, 16000, 160, 5000);
  std::vector<size_t> writes;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(recorder->RecordAudioToFile(FileRecorderImplFrame(16000, 1, tone.data())), 0);
    writes.push_back(stream.writes.size() - headerWrites);
  }
  // Frames 1 and 3 are only buffered and still answer 0; frames 2 and 4 each complete a 20 ms
  // packet.
  EXPECT_EQ(writes, (std::vector<size_t>{0, 1, 1, 2}));
  // 20 ms at 8 kHz are 160 samples, one byte each in mu-law, although the frames came in at 16
  // kHz.
  EXPECT_EQ(stream.writes.back().size(), 160u);
}

// A chord of sines below 4 kHz at time `t` seconds.
double Chord(double t) {
  // The amplitudes add up to 13000 at most, so the cast to 16 bits in the overload below cannot
  // overflow.
  return 6000 * std::sin(2 * M_PI * 310 * t) + 4000 * std::sin(2 * M_PI * 1170 * t) +
         3000 * std::sin(2 * M_PI * 1930 * t);
}

std::vector<int16_t> Chord(int rateHz, int samples) {
  std::vector<int16_t> out(samples);
  for (int i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(Chord(double(i) / rateHz));
  return out;
}

// The best normalised correlation of `signal` at `rateHz` with the chord delayed by 0 to 8 ms,
// in steps of a twentieth of a sample (the resampler's delay need not be whole samples).
double BestChordCorrelation(const std::vector<int16_t>& signal, int rateHz) {
  double best = 0;
  // At 8 kHz the search runs to a lag of 64 samples. Trying many lags is needed because the
  // recorder's delay is not known in advance, and a small misalignment would already lower the
  // correlation.
  for (double lag = 0; lag <= 0.008 * rateHz; lag += 0.05) {
    double ab = 0, aa = 0, bb = 0;
    // Skips the first 20 ms, 160 samples at 8 kHz. That is more than the largest lag, so the chord
    // is never evaluated at a negative time, and the start of the filtered signal stays out of the
    // sums.
    for (size_t i = rateHz / 50; i < signal.size(); ++i) {
      const double a = Chord((static_cast<double>(i) - lag) / rateHz);
      ab += a * signal[i];
      aa += a * a;
      bb += static_cast<double>(signal[i]) * signal[i];
    }
    // Dividing by both energies makes the result independent of the level. The guard avoids a
    // division by zero for silence or a signal shorter than 20 ms, which then scores 0.
    if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
  }
  return best;
}

// PCMU recorded from 16 kHz frames reads as 8 kHz mu-law of the same length and audio.
TEST_F(FileRecorderTest, PcmuWavReadsBackInSox) {
  const std::string wav = folder.file("voice.wav");
  // An even number, so that no half-filled 20 ms packet is left at the stop: 150 frames make 75
  // packets of 160 samples, the 12000 samples expected below.
  const int kFrames = 150;
  const std::vector<int16_t> input = Chord(16000, 160 * kFrames);
  {
    // The inner scope destroys the recorder before the external tools open the file.
    RecorderPtr recorder = NewRecorder(MediaFileFormat::Wav);
    ASSERT_EQ(recorder->StartRecording(wav.c_str(), kPcmu20, 0), 0);
    for (int i = 0; i < kFrames; ++i) {
      ASSERT_EQ(
          recorder->RecordAudioToFile(FileRecorderImplFrame(16000, 1, input.data() + 160 * i)), 0);
    }
    ASSERT_EQ(recorder->StopRecording(), 0);
  }
  const test::ToolResult info = test::RunTool("soxi " + wav);
  ASSERT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("Sample Rate    : 8000"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Channels       : 1"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("u-law"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("= 12000 samples"), std::string::npos) << info.output;
  const std::string raw = folder.file("voice.raw");
  ASSERT_EQ(test::RunTool("sox " + wav + " -t raw -e signed -b 16 " + raw).status, 0);
  const std::vector<int16_t> decoded = test::ReadSamples(raw);
  ASSERT_EQ(decoded.size(), 12000u);
  // Correlation is used instead of comparing samples, because resampling delays the audio and
  // mu-law changes the values slightly.
  EXPECT_GE(BestChordCorrelation(decoded, 8000), 0.99);
}

// Pre-encoded PCMU written by the recorder plays back through the player.
TEST_F(FileRecorderTest, PreEncodedRecordingPlaysBack) {
  const std::string pre = folder.file("voice.pre");
  const std::vector<int16_t> tone = test::Sine(600, 16000, 160 * 100, 9000);
  RecorderPtr recorder = NewRecorder(MediaFileFormat::PreEncoded);
  ASSERT_EQ(recorder->StartRecording(pre.c_str(), kPcmu20, 0), 0);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(recorder->RecordAudioToFile(FileRecorderImplFrame(16000, 1, tone.data() + 160 * i)),
              0);
  }
  ASSERT_EQ(recorder->StopRecording(), 0);
  // 100 frames make 50 packets. The file has one byte in front, and each packet takes 2 bytes more
  // than its 160 bytes of payload: 1 + 50 * 162 = 8101.
  EXPECT_EQ(test::ReadFileBytes(pre).size(), 1u + 50 * 162);

  FilePlayer* player = FilePlayer::CreateFilePlayer(2, MediaFileFormat::PreEncoded);
  ASSERT_EQ(player->StartPlayingFile(pre.c_str(), false, 0, 1.0f, 0, 0, &kPcmu20), 0);
  std::vector<int16_t> out;
  for (int i = 0; i < 100; ++i) {
    int16_t block[160];
    int32_t length = 0;
    ASSERT_EQ(player->Get10msAudioFromFile(block, length, 16000), 0);
    ASSERT_EQ(length, 160);
    out.insert(out.end(), block, block + length);
  }
  FilePlayer::DestroyFilePlayer(player);
  // Only the second half of the 16000 samples is fitted, so the first 0.5 s, with the delay and
  // settling of both resampling directions, does not count against the signal-to-noise ratio.
  const test::SineFit fit = test::FitSine(out.data() + 8000, 8000, 16000, 600);
  EXPECT_NEAR(fit.frequencyHz, 600, 1);
  EXPECT_GT(fit.snrDb, 25);
}

// One thread delivers frames without pause while another stops the recording and starts it again
// into a new file, switching between PCMU (160-byte writes) and L16 at 32 kHz (640-byte writes):
// every file holds whole writes of its own codec only.
TEST_F(FileRecorderTest, StopAndRestartDuringDeliveriesKeepEachFileWhole) {
  constexpr int kRecordings = 40;
  // The bytes in front of the audio in these WAV files; they are taken off before the size is
  // divided into writes.
  constexpr size_t kWavHeader = 44;
  RecorderPtr recorder = NewRecorder(MediaFileFormat::Wav);
  const std::vector<int16_t> tone = test::Sine(440, 16000, 160, 5000);
  std::mutex lock;
  std::condition_variable delivered;
  int frames = 0;  // Guarded by lock.
  std::atomic<bool> done{false};
  std::thread delivery([&] {
    while (!done.load()) {
      (void)recorder->RecordAudioToFile(FileRecorderImplFrame(16000, 1, tone.data()));
      {
        std::lock_guard<std::mutex> hold(lock);
        // Counts every delivery, also one refused because it fell between a stop and the next
        // start; such refusals are expected here.
        ++frames;
      }
      delivered.notify_all();
    }
  });
  struct Recording {
    std::string path;
    size_t writeBytes;
  };
  std::vector<Recording> recordings;
  for (int i = 0; i < kRecordings; ++i) {
    const bool pcmu = i % 2 == 0;
    recordings.push_back({folder.file("take" + std::to_string(i) + ".wav"), pcmu ? 160u : 640u});
    (void)recorder->StopRecording();
    // EXPECT rather than ASSERT: returning from the test here would destroy a thread that was not
    // joined, which terminates the program.
    EXPECT_EQ(
        recorder->StartRecording(recordings.back().path.c_str(), pcmu ? kPcmu20 : L16(32000), 0),
        0);
    std::unique_lock<std::mutex> hold(lock);
    const int before = frames;
    // The first delivery counted after `before` may have begun ahead of the start, but the next
    // three began after it. PCMU needs two frames for a packet, so waiting for four guarantees at
    // least one write in each file.
    if (!delivered.wait_for(hold, std::chrono::seconds(20), [&] { return frames >= before + 4; })) {
      ADD_FAILURE() << "no frames delivered";
      // Leaves only the loop, so that the delivery thread is still told to end and joined.
      break;
    }
  }
  (void)recorder->StopRecording();
  done = true;
  delivery.join();
  for (const Recording& recording : recordings) {
    SCOPED_TRACE(recording.path);
    const size_t size = test::ReadFileBytes(recording.path).size();
    ASSERT_GT(size, kWavHeader);
    // A single 160-byte PCMU packet that slipped into an L16 file would leave a remainder of 160
    // here, and a write cut short would leave one in either kind of file.
    EXPECT_EQ((size - kWavHeader) % recording.writeBytes, 0u);
  }
}

}  // namespace
}  // namespace tessaromedia
