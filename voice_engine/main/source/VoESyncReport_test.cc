// The video-sync interface and the call report on a driven engine: delays, initial RTP values,
// the channel's module, and the report's figures and text.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "module/audio_processing/aec/EchoCancellation.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/media_file/source/MediaFileTestSupport.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/VoECallReport.h"
#include "voice_engine/main/source/VoEAudioProcessing.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEFile.h"
#include "voice_engine/main/source/VoERTP_RTCP.h"
#include "voice_engine/main/source/VoEVideoSync.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// Checks the delays and starting RTP values offered for video sync, and the call report both as
// figures and as a text file. The fixture joins the two interfaces to one test-driven engine.
// Report tests call a summary getter and then compare the written file, read back whole through
// this helper, with the expected text. Channels are left without measurements on purpose, so the
// tests pin down the placeholder figures: -1 for round trip times, 0 for detection counts and -100
// for echo.
std::string SyncReportFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The two interfaces are held differently. The sync interface is a counted reference that the
// destructor gives back, while the report is the engine object itself seen through a base class,
// so it needs no release and must not be used after the engine is gone.
struct SyncReportEngine : test::DrivenEngine {
  SyncReportEngine()
      : sync(VoEVideoSync::GetInterface(engine)), report(static_cast<VoiceEngineImpl*>(engine)) {}
  ~SyncReportEngine() { sync->Release(); }
  VoEVideoSync* sync;
  VoECallReport* report;
};

TEST(VoEVideoSync, DelaysInitialValuesAndModule) {
  SyncReportEngine e;
  int value = 0;
  EXPECT_EQ(e.sync->GetPlayoutBufferSize(value), -1);
  EXPECT_EQ(e.base->LastError(), kVeNotInitialized);
  ASSERT_EQ(e.Init(), 0);
  e.device.SetPlayoutDelayMs(40);
  ASSERT_EQ(e.sync->GetPlayoutBufferSize(value), 0);
  EXPECT_EQ(value, 40);

  int port = 0;
  const int channel = e.ReceivingChannel(port);
  // The limits 0 and 1000 are both accepted, and -1 and 1001 fall just outside. Channel 9 comes
  // with a valid delay, so its error can only be about the channel.
  const struct {
    int channel, delay, error;
  } delays[] = {{channel, -1, kVeInvalidArgument}, {channel, 1001, kVeInvalidArgument},
                {9, 10, kVeChannelNotValid},       {channel, 0, 0},
                {channel, 1000, 0}};
  for (const auto& c : delays) {
    e.shared().SetLastError(0);
    EXPECT_EQ(e.sync->SetMinimumPlayoutDelay(c.channel, c.delay), c.error == 0 ? 0 : -1);
    EXPECT_EQ(e.base->LastError(), c.error) << c.delay;
  }
  // The average counts in tenths of a millisecond and is rounded to the nearest whole one before
  // the packet's 20 ms are added: 94 gives 9 + 20 = 29, and 95 gives 10 + 20 = 30.
  for (const auto& [average, expected] : {std::pair{94u, 29}, std::pair{95u, 30}}) {
    e.channel(channel)->SetPacketDelaysForTest(average, 20);
    ASSERT_EQ(e.sync->GetDelayEstimate(channel, value), 0);
    EXPECT_EQ(value, expected) << average;
  }

  RtpRtcp* module = nullptr;
  ASSERT_EQ(e.sync->GetRtpRtcp(channel, module), 0);
  // The caller gets the channel's own module, not a copy, so the values set below can be read
  // straight from it.
  EXPECT_EQ(module, e.channel(channel)->RtpRtcpModuleForTest());
  EXPECT_EQ(e.sync->GetRtpRtcp(9, module), -1);
  EXPECT_EQ(e.base->LastError(), kVeChannelNotValid);

  ASSERT_EQ(e.base->SetSendDestination(channel, port, "127.0.0.1"), 0);
  ASSERT_EQ(e.base->StartSend(channel), 0);
  // Remembered to show that the refused setter changes nothing. The device is not ticked in
  // between, so no audio packet moves the number on.
  const uint16_t sequence = module->SequenceNumber();
  EXPECT_EQ(e.sync->SetInitSequenceNumber(channel, 5), -1);
  EXPECT_EQ(e.base->LastError(), kVeSending);
  EXPECT_EQ(e.sync->SetInitTimestamp(channel, 5), -1);
  EXPECT_EQ(e.base->LastError(), kVeSending);
  EXPECT_EQ(module->SequenceNumber(), sequence);
  ASSERT_EQ(e.base->StopSend(channel), 0);
  // The parameter is a signed short while RTP sequence numbers are unsigned 16-bit, so the upper
  // half is passed as negative values: -1 becomes 65535.
  ASSERT_EQ(e.sync->SetInitSequenceNumber(channel, -1), 0);
  EXPECT_EQ(module->SequenceNumber(), 65535);
  ASSERT_EQ(e.sync->SetInitTimestamp(channel, 123456), 0);
  EXPECT_EQ(module->StartTimestamp(), 123456u);
}

TEST(VoECallReport, ReportWithoutChannelsIsCompleteOnReturn) {
  SyncReportEngine e;
  const std::string path = testing::TempDir() + "voe_call_report_empty.txt";
  EXPECT_EQ(e.report->WriteReportToFile(path.c_str()), -1);
  EXPECT_EQ(e.base->LastError(), kVeNotInitialized);
  ASSERT_EQ(e.Init(), 0);
  EXPECT_EQ(e.report->WriteReportToFile(nullptr), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  ASSERT_EQ(e.report->WriteReportToFile(path.c_str()), 0);
  // The file is read as soon as the call returns, so it must be fully written by then. Without
  // channels the report stops after the first heading and has no end mark.
  EXPECT_EQ(SyncReportFileText(path),
            "Tessaro VoiceEngine Call Report\n"
            "==============================\n"
            "\nNetwork Packet Round Trip Time (RTT)\n"
            "------------------------------------\n\n");
  const std::string missing = testing::TempDir() + "no_such_dir/report.txt";
  EXPECT_EQ(e.report->WriteReportToFile(missing.c_str()), -1);
  EXPECT_EQ(e.base->LastError(), kVeBadFile);

  // Resetting every channel of none still switches the metrics on and back.
  EchoCancellation* echo = e.shared().audio_processing()->echo_cancellation();
  // The metrics must be off at the start, or the check after the resets could not show that the
  // earlier state came back.
  ASSERT_FALSE(echo->are_metrics_enabled());
  EXPECT_EQ(e.report->ResetCallReportStatistics(-1), 0);
  EXPECT_EQ(e.report->ResetCallReportStatistics(5), -1);
  EXPECT_EQ(e.base->LastError(), kVeChannelNotValid);
  EXPECT_FALSE(echo->are_metrics_enabled());
  EchoSummary summary;
  ASSERT_EQ(e.report->GetEchoMetricSummary(summary), 0);
  // -100 stands for "nothing measured" in the echo figures.
  EXPECT_EQ(summary.erle.avg, -100);
  EXPECT_EQ(summary.a_nlp.min, -100);
  std::remove(path.c_str());
}

TEST(VoECallReport, ReportOfOneChannelByPosition) {
  SyncReportEngine e;
  ASSERT_EQ(e.Init(), 0);
  const int first = e.base->CreateChannel();
  const int second = e.base->CreateChannel();
  // This interface is a further reference to the engine, so it is given back as soon as RTCP has
  // been switched off.
  VoERTP_RTCP* rtp = VoERTP_RTCP::GetInterface(e.engine);
  ASSERT_EQ(rtp->SetRTCPStatus(second, false), 0);
  rtp->Release();
  // With the first channel gone, the second is the only one left. The report below calls it
  // "channel 0", which is its position in the list and not its id.
  ASSERT_EQ(e.base->DeleteChannel(first), 0);

  StatValues delays;
  ASSERT_EQ(e.report->GetRoundTripTimeSummary(second, delays), 0);
  EXPECT_EQ(delays.min, -1);
  EXPECT_EQ(delays.max, -1);
  EXPECT_EQ(delays.avg, -1);
  // Unequal marker values show that a failed call writes neither output.
  int dead = 7, alive = 8;
  EXPECT_EQ(e.report->GetDeadOrAliveSummary(second, dead, alive), -1);
  EXPECT_EQ(dead, 7);
  EXPECT_EQ(alive, 8);
  EXPECT_EQ(e.report->GetDeadOrAliveSummary(first, dead, alive), -1);
  EXPECT_EQ(e.base->LastError(), kVeChannelNotValid);

  const std::string path = testing::TempDir() + "voe_call_report_one.txt";
  ASSERT_EQ(e.report->WriteReportToFile(path.c_str()), 0);
  // The summary getter for dead-or-alive counts failed above, yet the report still has that
  // section and prints 0 for both. With a channel present, the echo section and the end mark
  // follow.
  EXPECT_EQ(SyncReportFileText(path),
            "Tessaro VoiceEngine Call Report\n"
            "==============================\n"
            "\nNetwork Packet Round Trip Time (RTT)\n"
            "------------------------------------\n\n"
            "channel 0:\n"
            "  min:   -1 [ms]\n"
            "  max:   -1 [ms]\n"
            "  avg:   -1 [ms]\n"
            "\nDead-or-Alive Connection Detections\n"
            "------------------------------------\n\n"
            "channel 0:\n"
            "  #dead :     0\n"
            "  #alive:     0\n"
            "\nEcho Metrics\n"
            "------------\n\n"
            "erl:\n"
            "  min: -100 [dB]\n  max: -100 [dB]\n  avg: -100 [dB]\n"
            "\nerle:\n"
            "  min: -100 [dB]\n  max: -100 [dB]\n  avg: -100 [dB]\n"
            "rerl:\n"
            "  min: -100 [dB]\n  max: -100 [dB]\n  avg: -100 [dB]\n"
            "a_nlp:\n"
            "  min: -100 [dB]\n  max: -100 [dB]\n  avg: -100 [dB]\n"
            "\n<END>");
  std::remove(path.c_str());
}

// Mobile echo control keeps no echo metrics: the getters fail while echo passes and the call
// report shows -100 for every figure.
TEST(AudioProcessingMetrics, MobileEchoControlLeavesTheReportAtMinus100) {
  SyncReportEngine e;
  ASSERT_EQ(e.Init(), 0);
  VoEAudioProcessing* apm = VoEAudioProcessing::GetInterface(e.engine);
  VoEFile* file = VoEFile::GetInterface(e.engine);
  ASSERT_EQ(apm->SetEcStatus(true, kEcAecm), 0);
  ASSERT_EQ(apm->SetEcMetricsStatus(true), 0);
  EXPECT_EQ(e.report->ResetCallReportStatistics(-1), 0);
  testbed::RtpPeer peer;
  int port = 0;
  const int channel = e.ReceivingChannel(port);
  ASSERT_EQ(e.base->SetSendDestination(channel, peer.port(testbed::RtpPeer::kRtp), "127.0.0.1"), 0);
  ASSERT_EQ(e.base->StartPlayout(channel), 0);
  ASSERT_EQ(e.base->StartSend(channel), 0);
  // The far end is a local file of noise; the device hears it back after 60 ms.
  std::vector<uint8_t> noise(2 * 16000 * 3);
  // A fixed seed gives the same noise on every run. The buffer holds 96000 bytes, which is 48000
  // samples of 16 bits.
  uint32_t state = 12345;
  for (size_t i = 0; i < noise.size(); i += 2) {
    state = state * 1664525u + 1013904223u;
    // The upper 16 bits of the state are 0 to 65535; divided by 4 and lowered by 4096 they give
    // -4096 to 12287, which fits a 16-bit sample.
    const auto sample = static_cast<int16_t>(static_cast<int32_t>(state >> 16) / 4 - 4096);
    // Samples are stored low byte first. The high byte is taken from the unsigned form, so that no
    // sign bits enter the shift.
    noise[i] = static_cast<uint8_t>(sample);
    noise[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
  }
  test::MemoryInStream far(noise, true);
  ASSERT_EQ(file->StartPlayingFileLocally(channel, &far, 7), 0);
  e.device.SetEchoPath(60, 0.5);
  // The device is stepped by hand, so the 200 rounds do not depend on real time.
  for (int i = 0; i < 200; ++i) e.device.Tick();

  int a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(apm->GetEchoMetrics(a, b, c, d), -1);
  EXPECT_EQ(e.base->LastError(), kVeApmError);
  // Both getters fail with the same code, so it is cleared to prove that the second call stores it
  // itself.
  e.shared().SetLastError(0);
  EXPECT_EQ(apm->GetEcDelayMetrics(a, b), -1);
  EXPECT_EQ(e.base->LastError(), kVeApmError);
  EchoSummary summary;
  // Unlike the getters above, the summary succeeds and fills in placeholders.
  ASSERT_EQ(e.report->GetEchoMetricSummary(summary), 0);
  for (const StatValues* values : {&summary.erl, &summary.erle, &summary.rerl, &summary.a_nlp}) {
    EXPECT_EQ(values->min, -100);
    EXPECT_EQ(values->max, -100);
    EXPECT_EQ(values->avg, -100);
  }
  const std::string path = testing::TempDir() + "mobile_report.txt";
  ASSERT_EQ(e.report->WriteReportToFile(path.c_str()), 0);
  const std::string text = SyncReportFileText(path);
  size_t figures = 0;
  // Counts the echo averages, one each for erl, erle, rerl and a_nlp. The round trip lines end in
  // [ms] and cannot match.
  for (size_t at = text.find("  avg: -100 [dB]\n"); at != std::string::npos;
       at = text.find("  avg: -100 [dB]\n", at + 1)) {
    ++figures;
  }
  EXPECT_EQ(figures, 4u) << text;
  std::remove(path.c_str());
  file->Release();
  apm->Release();
}

}  // namespace
}  // namespace tessaromedia
