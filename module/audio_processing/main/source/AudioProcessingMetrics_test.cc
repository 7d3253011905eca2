/*
 * Drives an AudioProcessing instance with synthetic signals and checks what the full echo
 * canceller reports about itself and what the debug recorder writes to disk. The echo test builds
 * one capture signal with a known delay and loss, so the reported figures can be compared with
 * numbers fixed in advance. The getter test moves a single instance through its switch states,
 * where the order of calls decides which error comes back. The recording test feeds frames, parses
 * the file with its own reader and compares each record with the samples that went in or came out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/audio_processing/main/source/AudioProcessingTestSupport.h"
#include "module/interface/AudioFrame.h"

// The full echo canceller's diagnostics (echo and delay metrics), the delay offset and the debug
// recording.
namespace tessaromedia {
namespace {

// Hands the object back through Destroy, the counterpart of Create, where a plain unique_ptr would
// call delete.
struct MetricsApmDeleter {
  void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
};
using MetricsApmPtr = std::unique_ptr<AudioProcessing, MetricsApmDeleter>;

constexpr int kMetricsRate = 16000;
// At 16 kHz this is 16 * 60 = 960 samples of delay.
constexpr int kMetricsEchoDelayMs = 60;
// As an amplitude factor this is 10^(-6/20), about 0.5, so the echo return loss should read near
// +6.
constexpr double kMetricsEchoGainDb = -6.0;

// The switches are checked with EXPECT because ASSERT needs a function returning void. A failure
// here therefore still returns the instance and the test goes on.
MetricsApmPtr MetricsApm() {
  MetricsApmPtr apm(AudioProcessing::Create(0));
  apm->high_pass_filter()->Enable(true);
  EXPECT_EQ(apm->echo_cancellation()->Enable(true), kApmNoError);
  EXPECT_EQ(apm->echo_cancellation()->enable_metrics(true), kApmNoError);
  EXPECT_EQ(apm->echo_cancellation()->enable_delay_logging(true), kApmNoError);
  return apm;
}

// Runs the same capture under three delay settings, each with a new instance so that nothing
// adapted in one case helps the next. In the third case 360 - 300 gives back the true 60 ms.
TEST(AudioProcessingMetrics, EchoAndDelayMetricsFollowTheEchoPath) {
  struct Case {
    const char* what;
    int reportedDelayMs;
    int offsetMs;
  };
  // A report 300 ms too long puts the echo outside the filter unless the offset takes it back.
  const Case cases[] = {
      {"no delay reported", 0, 0},
      {"the true delay reported", 60, 0},
      {"a long report corrected by the offset", 360, -300},
  };
  const std::vector<int16_t> far = test::MakeSpeechLike(kMetricsRate, 12.0, 11).samples;
  // Made as long as the far end, because RunCapture reads both signals at the same sample
  // positions. It is kept quiet so that the echo dominates the capture.
  const std::vector<int16_t> near = test::WhiteNoise(static_cast<int>(far.size()), -65, 17);
  const std::vector<int16_t> capture =
      test::WithEcho(far, near, kMetricsRate, kMetricsEchoDelayMs, kMetricsEchoGainDb);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetricsApmPtr apm = MetricsApm();
    // Set before the first frame, so the whole run uses the offset together with the reported
    // delay.
    apm->set_delay_offset_ms(c.offsetMs);
    EXPECT_EQ(apm->delay_offset_ms(), c.offsetMs);
    test::RunCapture(*apm, kMetricsRate, capture, far, c.reportedDelayMs);
    EchoCancellation::Metrics metrics;
    ASSERT_EQ(apm->echo_cancellation()->GetMetrics(&metrics), kApmNoError);
    std::printf("%s: ERL %d ERLE %d RERL %d A_NLP %d (ERLE avg %d max %d min %d)\n", c.what,
                metrics.echo_return_loss.instant, metrics.echo_return_loss_enhancement.instant,
                metrics.residual_echo_return_loss.instant, metrics.a_nlp.instant,
                metrics.echo_return_loss_enhancement.average,
                metrics.echo_return_loss_enhancement.maximum,
                metrics.echo_return_loss_enhancement.minimum);
    // The high-pass filter takes a little more of the echo than of the far end.
    EXPECT_NEAR(metrics.echo_return_loss.instant, -kMetricsEchoGainDb, 3);
    // The instant value is read after the last frame, so it describes the canceller at the end of
    // the run, not its start.
    EXPECT_GE(metrics.echo_return_loss_enhancement.instant, 15);
    // Losses in dB add up: with a return loss of 6 and an enhancement of 20, the residual figure
    // must lie within 1 of 26.
    EXPECT_NEAR(metrics.residual_echo_return_loss.instant,
                metrics.echo_return_loss.instant + metrics.echo_return_loss_enhancement.instant, 1);
    EXPECT_GE(metrics.a_nlp.instant, 0);
    const EchoCancellation::Statistic& erle = metrics.echo_return_loss_enhancement;
    EXPECT_LE(erle.minimum, erle.average);
    EXPECT_LE(erle.average, erle.maximum);
    EXPECT_LT(erle.minimum, erle.maximum);  // it converged from a lower start
    int median = -1;
    int spread = -1;
    ASSERT_EQ(apm->echo_cancellation()->GetDelayMetrics(&median, &spread), kApmNoError);
    std::printf("%s: delay median %d ms, std %d ms\n", c.what, median, spread);
    // The expected median is the delay of the echo path in all three cases, even where 0 or 360 ms
    // was reported.
    EXPECT_NEAR(median, kMetricsEchoDelayMs, 10);
    EXPECT_LE(spread, 20);
  }
}

// Steps one instance through three states: the mobile canceller alone, the full canceller with its
// diagnostics off, and both on before any frame. The getters need the canceller and the matching
// diagnostic switched on together.
TEST(AudioProcessingMetrics, GettersRefuseWhileTheirSourceIsOff) {
  MetricsApmPtr apm(AudioProcessing::Create(0));
  EchoCancellation* aec = apm->echo_cancellation();
  EchoCancellation::Metrics metrics;
  int median = 0;
  int spread = 0;
  EXPECT_FALSE(aec->are_metrics_enabled());
  EXPECT_FALSE(aec->is_delay_logging_enabled());
  // Metrics and delay logging on, but only the mobile echo canceller runs.
  ASSERT_EQ(aec->enable_metrics(true), kApmNoError);
  ASSERT_EQ(aec->enable_delay_logging(true), kApmNoError);
  ASSERT_EQ(apm->echo_control_mobile()->Enable(true), kApmNoError);
  EXPECT_EQ(aec->GetMetrics(&metrics), kApmNotEnabledError);
  EXPECT_EQ(aec->GetDelayMetrics(&median, &spread), kApmNotEnabledError);
  // The full canceller on, its metrics off.
  ASSERT_EQ(apm->echo_control_mobile()->Enable(false), kApmNoError);
  ASSERT_EQ(aec->Enable(true), kApmNoError);
  ASSERT_EQ(aec->enable_metrics(false), kApmNoError);
  ASSERT_EQ(aec->enable_delay_logging(false), kApmNoError);
  EXPECT_EQ(aec->GetMetrics(&metrics), kApmNotEnabledError);
  EXPECT_EQ(aec->GetDelayMetrics(&median, &spread), kApmNotEnabledError);
  // On, before any frame: no value yet, no estimate yet.
  ASSERT_EQ(aec->enable_metrics(true), kApmNoError);
  ASSERT_EQ(aec->enable_delay_logging(true), kApmNoError);
  // The null checks come once everything is enabled, so a not-enabled error cannot take the place
  // of the null-pointer error.
  EXPECT_EQ(aec->GetMetrics(nullptr), kApmNullPointerError);
  EXPECT_EQ(aec->GetDelayMetrics(nullptr, &spread), kApmNullPointerError);
  ASSERT_EQ(aec->GetMetrics(&metrics), kApmNoError);
  // -100 is what a statistic holds until a frame has produced a value. The metrics getter succeeds
  // with it, whereas the delay getter fails while it has no estimate.
  EXPECT_EQ(metrics.echo_return_loss_enhancement.instant, -100);
  EXPECT_EQ(metrics.a_nlp.minimum, -100);
  EXPECT_EQ(aec->GetDelayMetrics(&median, &spread), kApmUnspecifiedError);
}

// One record as parsed from the file. In the recording test kind 0 is the far-end frame, 1 the
// capture frame before processing and 2 the same frame after it.
struct DebugRecord {
  int kind;
  int channels;
  int samplesPerChannel;
  int rate;
  std::vector<int16_t> samples;
};

// Parses a 12-byte file header (8 characters and a little-endian 32-bit 1), then records of an
// 8-byte header followed by 16-bit samples. A mono record of 80 samples takes 8 + 160 = 168 bytes.
std::vector<DebugRecord> ReadDebugRecording(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  std::vector<DebugRecord> records;
  EXPECT_GE(bytes.size(), 12u);
  // EXPECT does not leave the function, so this return keeps the header reads below inside the
  // vector.
  if (bytes.size() < 12) return records;
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "PVAPMDBG");
  EXPECT_EQ(bytes[8] | bytes[9] << 8 | bytes[10] << 16 | bytes[11] << 24, 1);
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    DebugRecord record;
    record.kind = bytes[at];
    record.channels = bytes[at + 1];
    record.samplesPerChannel = bytes[at + 2] | bytes[at + 3] << 8;
    // Least significant byte first: 8000 is stored as 40 1F 00 00 in hex.
    record.rate = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | bytes[at + 7] << 24;
    at += 8;
    const size_t count = static_cast<size_t>(record.channels * record.samplesPerChannel);
    // Stops before reading samples that the file does not hold, and drops the incomplete record.
    if (at + 2 * count > bytes.size()) break;
    for (size_t i = 0; i < count; ++i) {
      // The cast restores the sign: bytes FF FF combine to 65535 and become -1.
      record.samples.push_back(static_cast<int16_t>(bytes[at + 2 * i] | bytes[at + 2 * i + 1] << 8));
    }
    at += 2 * count;
    records.push_back(std::move(record));
  }
  EXPECT_EQ(at, bytes.size()) << "a torn record at the end";
  return records;
}

TEST(AudioProcessingMetrics, DebugRecordingReadsBackAsTheFramesFed) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("apm_debug_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
       std::to_string(reinterpret_cast<uintptr_t>(&path)) + ".bin");
  MetricsApmPtr apm(AudioProcessing::Create(0));
  EXPECT_EQ(apm->StartDebugRecording(nullptr), kApmNullPointerError);
  EXPECT_EQ(apm->StartDebugRecording("/nonexistent-dir/apm.bin"), kApmFileError);
  // Both starts above were refused, so nothing is being recorded here, and stopping still counts
  // as success.
  EXPECT_EQ(apm->StopDebugRecording(), kApmNoError);
  ASSERT_EQ(apm->set_sample_rate_hz(8000), kApmNoError);
  ASSERT_EQ(apm->noise_suppression()->Enable(true), kApmNoError);  // output differs from input
  ASSERT_EQ(apm->StartDebugRecording(path.string().c_str()), kApmNoError);

  // 800 samples at 8 kHz make ten frames of 80 samples, 10 ms each.
  const std::vector<int16_t> near = test::WhiteNoise(800, -20, 3);
  const std::vector<int16_t> far = test::Sine(500, 8000, 800, 4000);
  std::vector<std::vector<int16_t>> processed;
  AudioFrame frame;
  // The far-end frame goes first in each round, which fixes the record order as 0, 1, 2. One
  // AudioFrame serves both streams, and ProcessStream overwrites it, so the output is copied out
  // before the next round.
  for (int start = 0; start < 800; start += 80) {
    frame.UpdateFrame(0, 0, &far[start], 80, 8000, AudioFrame::kNormalSpeech,
                      AudioFrame::kVadUnknown);
    ASSERT_EQ(apm->AnalyzeReverseStream(&frame), kApmNoError);
    frame.UpdateFrame(0, 0, &near[start], 80, 8000, AudioFrame::kNormalSpeech,
                      AudioFrame::kVadUnknown);
    ASSERT_EQ(apm->ProcessStream(&frame), kApmNoError);
    processed.emplace_back(frame.data_, frame.data_ + 80);
  }
  // Sent while the recording still runs and the module is set to 8000 Hz, so the record count
  // below also shows that a refused frame leaves no trace.
  frame.UpdateFrame(0, 0, near.data(), 160, 16000, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadUnknown);
  EXPECT_EQ(apm->ProcessStream(&frame), kApmBadSampleRateError);  // refused: not recorded
  ASSERT_EQ(apm->StopDebugRecording(), kApmNoError);
  frame.UpdateFrame(0, 0, near.data(), 80, 8000, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadUnknown);
  ASSERT_EQ(apm->ProcessStream(&frame), kApmNoError);  // after the stop: not recorded

  const std::vector<DebugRecord> records = ReadDebugRecording(path);
  // Removed before the checks that follow, so a failing ASSERT there does not leave the file
  // behind.
  std::filesystem::remove(path);
  // Ten rounds of three records. This has to be an ASSERT because the loop indexes up to
  // records[29].
  ASSERT_EQ(records.size(), 30u);
  for (size_t f = 0; f < 10; ++f) {
    SCOPED_TRACE(f);
    const size_t start = f * 80;
    // Round 9, for example, takes records 27, 28 and 29 and compares them with samples 720 to 799.
    const DebugRecord* trio[3] = {&records[3 * f], &records[3 * f + 1], &records[3 * f + 2]};
    for (int kind = 0; kind < 3; ++kind) {
      EXPECT_EQ(trio[kind]->kind, kind);
      EXPECT_EQ(trio[kind]->channels, 1);
      EXPECT_EQ(trio[kind]->samplesPerChannel, 80);
      EXPECT_EQ(trio[kind]->rate, 8000);
    }
    EXPECT_EQ(trio[0]->samples, std::vector<int16_t>(far.begin() + start, far.begin() + start + 80));
    EXPECT_EQ(trio[1]->samples,
              std::vector<int16_t>(near.begin() + start, near.begin() + start + 80));
    EXPECT_EQ(trio[2]->samples, processed[f]);
  }
  // Shows that noise suppression really changed the last frame; with equal input and output, the
  // comparison of kind 2 could not tell one from the other.
  EXPECT_NE(records[29].samples, records[28].samples);
}

}  // namespace
}  // namespace tessaromedia
