// The voice operations of the message manager on the virtual microphone and speaker, with a
// manual clock: the recording codes and durations, the level reports, playback's ends, and the
// voice change's refusals and result.

#include "engine/client/ECVoiceMessages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "engine/client/AmrVoiceFiles.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECMessageBody.h"
#include "engine/client/ECMessageManagerImplement.h"
#include "engine/client/ECSountTouchConfig.h"
#include "engine/client/VoiceChange.h"
#include "platform/foundation/Folders.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/VirtualAudioDevice.h"

namespace {

using namespace std::chrono_literals;

// What a completion has heard. The single fields hold its latest call, while codes keeps the calls
// in order, because a stop just after the time limit is answered twice. A times of 0 tells "not
// called" from a call with code 0.
struct VoiceOutcome {
  int times = 0;
  int64_t code = 0;
  std::string description;
  std::shared_ptr<ECVoiceMessageBody> body;
  std::vector<int64_t> codes;
};

// Keeps the reported levels in order, one entry for each report, so that a test can check the
// smoothing tick by tick.
class VoiceAmplitudeDelegate : public RecordingDeviceDelegate {
 public:
  void onRecordingAmplitude(double amplitude) override { levels.push_back(amplitude); }
  std::vector<double> levels;
};

// Drives the voice operations through the device's message manager. Time moves only when a test
// advances clock_, but the virtual microphone records on its own, so start() notes where a
// recording began and record() uses that to keep the two in step.
class ECVoiceMessagesTest : public FakeCoreDeviceTest {
 protected:
  void SetUp() override {
    FakeCoreDeviceTest::SetUp();
    // The virtual audio device and the player's journal are shared by the whole process, so they
    // are cleared before each test.
    platform::media::VirtualAudioDevice::shared().resetForTest();
    platform::media::VirtualAudioDevice::shared().setSine(300, 8000);
    platform::AVAudioPlayer::clearJournal();
    manager_ = device()->messageManagerImp;
    ASSERT_TRUE(manager_);
  }

  std::shared_ptr<ECVoiceMessageBody> body(const std::string& name) {
    return std::make_shared<ECVoiceMessageBody>(platform::Folders::documents() + "/" + name, name);
  }

  // The completion writes to outcome by reference, so the outcome must outlive the delayed calls;
  // tests advance the clock past them before it goes out of scope.
  static ECChatManager::VoiceCompletion into(VoiceOutcome& outcome) {
    return [&outcome](const ECError& error, const std::shared_ptr<ECVoiceMessageBody>& body) {
      ++outcome.times;
      outcome.code = error.errorCode;
      outcome.description = error.errorDescription;
      outcome.body = body;
      outcome.codes.push_back(error.errorCode);
    };
  }

  // Moves the clock in 10 ms steps; while a recording runs (up to its 60 s), each step waits
  // for the microphone to record it before the step's timers run.
  void record(std::chrono::milliseconds span) {
    for (auto done = 0ms; done < span; done += 10ms) {
      clock_.advance(10ms);
      // Past 60 s the recording has ended and no more frames come, so waiting for them would only
      // run into the 10 s timeout.
      if (recording_ && clock_.now() - started_ <= std::chrono::seconds(60)) {
        // 80 frames are 10 ms at 8,000 Hz. One second after the start this is 100 steps, or 8,000
        // frames more than before the recording.
        const uint64_t frames = captured_ + 80 * ((clock_.now() - started_) / 10ms);
        ASSERT_TRUE(platform::media::VirtualAudioDevice::shared().waitForCaptured(frames, 10s));
      }
      platform::RunLoop::main().runOnce();
    }
    // Runs what the last step left on the loop, so that the checks after record() see its effects.
    while (platform::RunLoop::main().runOnce()) {
    }
  }
  void start(const std::shared_ptr<ECVoiceMessageBody>& voice, VoiceOutcome& outcome) {
    recording_ = voice;
    started_ = clock_.now();
    // Read before the recording starts; frames captured by the recording itself would otherwise be
    // counted as earlier ones, and record() would wait for too many.
    captured_ = platform::media::VirtualAudioDevice::shared().capturedFrames();
    manager_->startVoiceRecording(voice, into(outcome));
  }

  std::shared_ptr<ECMessageManagerImplement> manager_;
  std::shared_ptr<ECVoiceMessageBody> recording_;
  platform::Clock::TimePoint started_{};
  uint64_t captured_ = 0;  // frames captured before the recording
};

TEST_F(ECVoiceMessagesTest, RecordingEndsWithItsCodeAndDuration) {
  // The file size decides the outcome. Half a second makes about 331 bytes, under the 650 needed,
  // so it is too short with duration 0. One second makes about 656 bytes and gives 1; ten seconds
  // make about 6,506 and give 10.
  struct Case {
    const char* name;
    std::chrono::milliseconds recorded;  // before the stop
    int64_t code;
    int64_t duration;
  } cases[] = {
      {"ten seconds", 10s, 200, 10},
      {"at once", 0ms, kECErrRecordingTooShort, 0},
      {"half a second", 500ms, kECErrRecordingTooShort, 0},
      {"one second", 1s, 200, 1},
  };
  for (const Case& c : cases) {
    VoiceOutcome started, stopped;
    start(body(std::string(c.name) + ".amr"), started);
    record(c.recorded);
    manager_->stopVoiceRecording(into(stopped));
    recording_.reset();
    // Pins the delay of the stop's result: nothing at 499 ms, exactly one call at 500 ms.
    clock_.advanceAndRun(499ms);
    EXPECT_EQ(stopped.times, 0) << c.name;
    clock_.advanceAndRun(1ms);
    ASSERT_EQ(stopped.times, 1) << c.name;
    EXPECT_EQ(stopped.code, c.code) << c.name;
    // The body comes back with the too-short code as well, not just with 200.
    ASSERT_TRUE(stopped.body) << c.name;
    EXPECT_EQ(stopped.body->duration, c.duration) << c.name;
    EXPECT_EQ(started.times, 0) << c.name;  // the stop's completion replaced the start's
  }
  // A stop with nothing recording.
  VoiceOutcome idle;
  // The last case's record is still held and takes this completion too, but its delayed step has
  // already run, so only the refusal arrives, without a body.
  manager_->stopVoiceRecording(into(idle));
  clock_.advanceAndRun(500ms);
  EXPECT_EQ(idle.codes, std::vector<int64_t>{kECErrNoRecording});
  EXPECT_FALSE(idle.body);
}

TEST_F(ECVoiceMessagesTest, SecondStartTimeLimitAndAFailedStart) {
  VoiceOutcome first, second, late;
  start(body("long.amr"), first);
  record(1s);
  // The refused start gets its own body back and leaves the running recording, its timers and its
  // completion alone.
  manager_->startVoiceRecording(body("second.amr"), into(second));
  // This half second passes without waiting for the microphone. The next record() catches up,
  // since it counts frames from the start of the recording.
  clock_.advanceAndRun(500ms);
  EXPECT_EQ(second.codes, std::vector<int64_t>{kECErrRecordingRunning});
  ASSERT_TRUE(second.body);
  EXPECT_EQ(second.body->localPath, platform::Folders::documents() + "/second.amr");
  // The first recording goes on to its limit; a stop 0.2 s after it finds the stop's completion
  // in the record for the limit's 170006, then 170007 for itself.
  record(58s + 490ms);  // 59.99 s
  EXPECT_EQ(first.times, 0);
  // The 6,000th step: the microphone is waited for until 480,000 frames, then the 60 s timer
  // fires.
  record(10ms);  // 60 s: the recorder stops
  clock_.advanceAndRun(200ms);
  manager_->stopVoiceRecording(into(late));
  // Now at 60.5 s, when the limit's delayed step runs. The stop came at 60.2 s, so its own refusal
  // is not due until 60.7 s.
  clock_.advanceAndRun(300ms);
  EXPECT_EQ(first.times, 0);
  ASSERT_EQ(late.codes, std::vector<int64_t>{kECErrRecordingTimeLimit});
  // 60 s make about 39,006 bytes, and 39,006 / 650 is 60.
  EXPECT_EQ(late.body->duration, 60);
  clock_.advanceAndRun(200ms);
  EXPECT_EQ(late.codes, (std::vector<int64_t>{kECErrRecordingTimeLimit, kECErrNoRecording}));

  // A start whose file cannot be made records nothing; its stop says so.
  VoiceOutcome failed, stop;
  testing::internal::CaptureStderr();
  // The folder "none" does not exist, so the file cannot be created. The start itself calls no
  // completion for this; the failure shows on standard error.
  manager_->startVoiceRecording(
      std::make_shared<ECVoiceMessageBody>(platform::Folders::documents() + "/none/x.amr", "x.amr"),
      into(failed));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Amr file create failed (1)"),
            std::string::npos);
  // Also halts the timers that the failed start had set, so no time limit follows.
  manager_->stopVoiceRecording(into(stop));
  clock_.advanceAndRun(500ms);
  EXPECT_EQ(stop.codes, std::vector<int64_t>{kECErrNoRecording});
}

TEST_F(ECVoiceMessagesTest, LevelIsSmoothedFromTheLastValue) {
  auto levels = std::make_shared<VoiceAmplitudeDelegate>();
  device()->setDelegate(levels);
  // A full-scale square wave peaks at 0 dB; then a tenth of it at -20 dB.
  std::vector<int16_t> square(8000 * 3);
  // One second at full scale, then two seconds at a tenth of it: 3277 / 32767 is about 0.1, which
  // is -20 dB. The sign flips every 4 samples, so even a 10 ms piece of 80 samples holds many
  // peaks.
  for (size_t i = 0; i < square.size(); ++i) {
    const int16_t peak = i < 8000 ? 32767 : 3277;
    square[i] = (i / 4) % 2 ? peak : static_cast<int16_t>(-peak);
  }
  platform::media::VirtualAudioDevice::shared().setSourceSamples(square);
  VoiceOutcome outcome;
  start(body("level.amr"), outcome);
  record(1s);
  // A second has about 100 ticks of 10 ms; the loop below reads the first 90.
  ASSERT_GE(levels->levels.size(), 90u);
  // Every tick after the first heard 0 dB; the first may have come before any sound.
  for (size_t n = 1; n <= 90; ++n) {
    // With amplitude 1 from a level of 0, n ticks give 1 - 0.95^n: 0.05, then 0.0975, and about
    // 0.99 after 90.
    const double full = 1 - std::pow(0.95, static_cast<double>(n));
    // The first term of the tolerance is what the first tick adds to level n, so a first tick that
    // heard silence still passes, while a later silent one does not.
    EXPECT_NEAR(levels->levels[n - 1], full, 0.05 * std::pow(0.95, n - 1.0) + 1e-3) << n;
  }
  // 150 ticks leave 0.95^150, about 0.0005, of the old distance to 0.1, well inside the tolerance
  // of 0.002.
  record(1500ms);
  EXPECT_NEAR(levels->levels.back(), 0.1, 0.002);
  // A stop without a completion still ends the recording; its delayed step then has nobody to
  // tell.
  manager_->stopVoiceRecording(nullptr);
  clock_.advanceAndRun(500ms);
}

TEST_F(ECVoiceMessagesTest, PlaybackEndsWithACodeOrSilently) {
  const auto tone = tessaromedia::test::Sine(300, 8000, 8000, 8000);  // 1 s
  const std::string good = platform::Folders::documents() + "/good.amr";
  ASSERT_TRUE(writeVoiceFile(good, *pcmToAmr(samplesToBytes(tone), 1, 16)));
  const std::string bad = platform::Folders::documents() + "/bad.amr";
  // Begins with the AMR magic, but the three bytes after it do not make up a frame. The file is
  // found and read, and fails only at the decoding.
  ASSERT_TRUE(writeVoiceFile(bad, {'#', '!', 'A', 'M', 'R', '\n', 0x04, 1, 2}));

  std::vector<int64_t> first, second, missing, broken;
  auto into = [](std::vector<int64_t>& codes) {
    return [&codes](const ECError& error) { codes.push_back(error.errorCode); };
  };
  manager_->playVoiceMessage(std::make_shared<ECVoiceMessageBody>(good, "a"), into(first));
  clock_.advanceAndRun(300ms);
  // B stops A: A's completion never runs; B's runs at its end.
  manager_->playVoiceMessage(std::make_shared<ECVoiceMessageBody>(good, "b"), into(second));
  // B's one second is over here, and so is the time at which A would have ended, so an empty first
  // shows that A was silenced and not just late.
  clock_.advanceAndRun(1s);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, std::vector<int64_t>{200});
  // The journal shows that the player was given the decoded WAV file and not the AMR file.
  const std::vector<std::string> journal = platform::AVAudioPlayer::journal();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "play tempPlaying.wav"), journal.end());

  // Neither of these two reaches a player. Their refusals are posted separately from the playback
  // record, so the second call does not silence the first.
  manager_->playVoiceMessage(std::make_shared<ECVoiceMessageBody>(bad, "bad"), into(broken));
  manager_->playVoiceMessage(
      std::make_shared<ECVoiceMessageBody>(platform::Folders::documents() + "/none.amr", "n"),
      into(missing));
  clock_.advanceAndRun(500ms);
  EXPECT_EQ(broken, std::vector<int64_t>{kECErrVoiceFile});
  EXPECT_EQ(missing, std::vector<int64_t>{kECErrVoiceFile});
  // The undecodable file's bytes were never written as the WAV file.
  const auto wav =
      tessaromedia::test::ReadBytes(platform::Folders::temporary() + "/tempPlaying.wav");
  ASSERT_GE(wav.size(), 4u);
  // The WAV file on disk is still the one decoded for B.
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");

  std::vector<int64_t> stopped;
  manager_->playVoiceMessage(std::make_shared<ECVoiceMessageBody>(good, "c"), into(stopped));
  clock_.advanceAndRun(100ms);
  EXPECT_TRUE(manager_->stopPlayingVoiceMessage());
  // Twice the length of the clip, so an end reported after the stop would have shown up.
  clock_.advanceAndRun(2s);
  EXPECT_TRUE(stopped.empty());
}

TEST_F(ECVoiceMessagesTest, ChangeVoiceRefusalsAndResult) {
  const std::string documents = platform::Folders::documents();
  std::vector<int16_t> tone(8000 * 2);
  // Four harmonics on 200 Hz. Their amplitudes add up to at most about 8,333, so the samples fit
  // in 16 bits without clipping.
  for (size_t n = 0; n < tone.size(); ++n) {
    double x = 0;
    for (int h = 1; h <= 4; ++h) x += 4000.0 / h * std::sin(2 * M_PI * 200 * h * n / 8000);
    tone[n] = static_cast<int16_t>(std::lround(x));
  }
  const std::string source = documents + "/source.amr";
  ASSERT_TRUE(writeVoiceFile(source, *pcmToAmr(samplesToBytes(tone), 1, 16)));
  // An empty file exists, so it passes the check made in the call and is refused only by the
  // background job, once read.
  ASSERT_TRUE(writeVoiceFile(documents + "/empty.amr", {}));
  ASSERT_TRUE(writeVoiceFile(documents + "/noise.amr", std::vector<uint8_t>(100, 0x55)));
  // A pitch of 12 semitones doubles the frequency, so the 200 Hz tone should come out at 400 Hz.
  auto octave = std::make_shared<ECSountTouchConfig>();
  octave->pitch = 12;
  const auto none = std::make_shared<ECSountTouchConfig>();

  // The codes are written as numbers, so a changed constant fails here too. A null description is
  // not compared.
  struct Case {
    const char* name;
    std::string source, destination;
    std::shared_ptr<ECSountTouchConfig> config;
    int64_t code;
    const char* description;
  } cases[] = {
      {"no change", source, documents + "/d.amr", none, 170002, "转换声音配置为空"},
      {"no config", source, documents + "/d.amr", nullptr, 170002, "转换声音配置为空"},
      {"empty destination", source, "", octave, 170002, "源或目标声音文件为空"},
      {"missing source", documents + "/x.amr", documents + "/d.amr", octave, 170011,
       "源文件不存在"},
      {"empty source", documents + "/empty.amr", documents + "/d.amr", octave, 170002,
       "arm源文件数据为空"},
      {"not AMR", documents + "/noise.amr", documents + "/d.amr", octave, 170002, "arm数据为空"},
      {"unwritable", source, documents + "/none/d.amr", octave, 170011, "目标文件保存失败"},
      {"octave", source, documents + "/octave.amr", octave, 200, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<ECError> result;
    std::string heardSource, heardDestination;
    manager_->changeVoice(c.source, c.destination, c.config,
                          [&](const ECError& error, const std::string& s, const std::string& d) {
                            result = error;
                            heardSource = s;
                            heardDestination = d;
                          });
    // Refusals made in the call wait for the manual clock. The background job runs in real time,
    // so its result is then pumped for.
    clock_.advanceAndRun(500ms);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); })) << c.name;
    EXPECT_EQ(result->errorCode, c.code) << c.name;
    if (c.description) {
      EXPECT_EQ(result->errorDescription, c.description) << c.name;
    }
    // Both paths come back as they were given, on refusals too, even when the destination is
    // empty.
    EXPECT_EQ(heardSource, c.source) << c.name;
    EXPECT_EQ(heardDestination, c.destination) << c.name;
  }
  const auto changed = soundFileSamples(
      *amrToWav(tessaromedia::test::ReadBytes(documents + "/octave.amr")), nullptr);
  // A change of pitch alone keeps the length. The 2% allowed is 320 of 32,000 / 2 samples, the
  // length of two AMR frames.
  EXPECT_NEAR(static_cast<double>(changed.size()), static_cast<double>(tone.size()),
              0.02 * tone.size());
  // Only the middle half is measured, away from the edges, where the change and the codec start up
  // and run out.
  const size_t quarter = changed.size() / 4;
  EXPECT_NEAR(tessaromedia::test::FitSine(changed.data() + quarter, static_cast<int>(2 * quarter),
                                          8000, 400)
                  .frequencyHz,
              400, 4);
}

}  // namespace
