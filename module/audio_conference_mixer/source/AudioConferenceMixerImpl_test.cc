/*
 * Drives the mixer through whole Process calls and checks the frames and reports that come out.
 * Scripted participants supply known signals, a recording receiver keeps what the mixer delivers,
 * and a hand-moved clock replaces real time, so expected samples can be worked out exactly. The
 * fixture registers the output receiver before a test body runs, and its Process helper moves the
 * clock by 10 ms ahead of each mix. Participants are owned by the fixture while the mixer holds
 * plain pointers, so teardown takes them off the mixer first.
 */
#include "module/audio_conference_mixer/source/AudioConferenceMixerImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "module/audio_conference_mixer/source/AudioMixerOutputReceiver.h"
#include "module/audio_conference_mixer/source/MixerParticipant.h"
#include "module/interface/AudioFrame.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

// Time stands still unless a test changes ms, which makes the scheduling results repeatable.
class AudioConferenceMixerImplFakeClock : public Clock {
 public:
  int64_t MillisecondTimestamp() override { return ms; }
  int64_t MicrosecondTimestamp() override { return ms * 1000; }
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override { seconds = fractions = 0; }
  int64_t NtpTimeInMilliseconds() override { return ms; }
  int64_t ms = 0;
};

// A participant that plays a signal given as a function of the sample index.
class Participant : public MixerParticipant {
 public:
  Participant(int32_t id, std::function<int16_t(int64_t)> signal,
              AudioFrame::VADActivity vad = AudioFrame::kVadActive, int channels = 1,
              int32_t neededFrequency = 16000)
      : id_(id),
        signal_(std::move(signal)),
        vad_(vad),
        channels_(channels),
        neededFrequency_(neededFrequency) {}

  // The length follows the sampling rate already set in the frame by the caller, not
  // neededFrequency_, so the same signal function works at whatever rate is being mixed. A failing
  // call returns before position_ moves, so the signal does not skip ahead.
  int32_t GetAudioFrame(int32_t, AudioFrame& frame) override {
    ++calls;
    if (fail) return -1;
    const int samples = frame.sample_rate_hz_ / 100;
    // Sets the header with no sample data; the loop below then writes the samples straight into
    // the frame.
    frame.UpdateFrame(id_, static_cast<uint32_t>(position_), nullptr, samples,
                      frame.sample_rate_hz_, AudioFrame::kNormalSpeech, vad_, channels_);
    for (int i = 0; i < samples; ++i) {
      for (int c = 0; c < channels_; ++c) {
        // Scales each channel so that a swap or a downmix shows up: with two channels a value of
        // 1000 becomes 500 on the left and 1000 on the right. With one channel the factor is 1 and
        // the signal is unchanged.
        frame.data_[i * channels_ + c] =
            static_cast<int16_t>(signal_(position_ + i) * (c + 1) / channels_);
      }
    }
    // Counts samples per channel, so the next frame continues the signal without a gap and its
    // timestamp is 160 higher at 16 kHz.
    position_ += samples;
    return 0;
  }
  int32_t NeededFrequency(int32_t) override { return neededFrequency_; }

  void setVad(AudioFrame::VADActivity vad) { vad_ = vad; }
  bool fail = false;
  int calls = 0;

 private:
  int32_t id_;
  std::function<int16_t(int64_t)> signal_;
  AudioFrame::VADActivity vad_;
  int channels_;
  int32_t neededFrequency_;
  int64_t position_ = 0;
};

// Serves as both kinds of receiver. Frames are copied and kept in order, while the status fields
// hold only the latest report.
class RecordingReceiver : public AudioMixerOutputReceiver, public AudioMixerStatusReceiver {
 public:
  void NewMixedAudio(int32_t, const AudioFrame& frame, const AudioFrame** unique,
                     uint32_t size) override {
    frames.push_back(frame);
    EXPECT_EQ(unique, nullptr);
    EXPECT_EQ(size, 0u);
  }
  void MixedParticipants(int32_t, const ParticipantEntry* entries, uint32_t size) override {
    mixed.assign(entries, entries + size);
    // Uses the number of frames received so far as the call number. This holds because the output
    // receiver is called before the status receiver within one Process.
    statusAt.push_back(static_cast<int>(frames.size()));
  }
  void VADPositiveParticipants(int32_t, const ParticipantEntry* entries, uint32_t size) override {
    vadPositive.assign(entries, entries + size);
  }
  void MixedAudioLevel(int32_t, uint32_t value) override { level = value; }

  std::vector<AudioFrame> frames;
  std::vector<ParticipantEntry> mixed;
  std::vector<ParticipantEntry> vadPositive;
  std::vector<int> statusAt;  // the Process call (1-based) of each report
  uint32_t level = 0;
};

// The phase depends on the absolute sample index, so a test can recompute any sample later. The
// default rate fits only frames mixed at 16 kHz.
std::function<int16_t(int64_t)> Sine(double amplitude, double hz = 440, int rate = 16000) {
  return [=](int64_t n) {
    return static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * n / rate)));
  };
}

std::function<int16_t(int64_t)> Constant(int16_t value) {
  return [=](int64_t) { return value; };
}

class MixerTest : public testing::Test {
 protected:
  void SetUp() override {
    mixer = std::make_unique<AudioConferenceMixerImpl>(7, clock);
    ASSERT_TRUE(mixer->Init());
    ASSERT_EQ(mixer->RegisterOutputReceiver(receiver), 0);
  }
  template <class... Args>
  Participant& Make(Args&&... args) {
    // Each participant gets its own allocation, so references handed out earlier and the pointers
    // in the mixer stay valid when the vector grows.
    owned.push_back(std::make_unique<Participant>(std::forward<Args>(args)...));
    return *owned.back();
  }
  // Asks about both the mixable and the anonymous state, so a participant is removed whichever way
  // the mixer holds it, and one that a test has already removed is left alone.
  void TearDown() override {
    for (Participant* p : added) {
      bool mixable = false;
      mixer->MixabilityStatus(*p, mixable);
      if (mixable) mixer->SetMixabilityStatus(*p, false);
      bool anonymous = false;
      mixer->AnonymousMixabilityStatus(*p, anonymous);
      if (anonymous) mixer->SetMixabilityStatus(*p, false);
    }
  }
  void Add(Participant& p) {
    // A failed assertion returns from this helper, so only participants the mixer accepted reach
    // the added list.
    ASSERT_EQ(mixer->SetMixabilityStatus(p, true), 0);
    added.push_back(&p);
  }
  void Process(int times = 1) {
    for (int i = 0; i < times; ++i) {
      // The step equals the mixer's period, so each call comes when the next mix is due.
      clock.ms += 10;
      mixer->Process();
    }
  }

  AudioConferenceMixerImplFakeClock clock;
  RecordingReceiver receiver;
  std::vector<std::unique_ptr<Participant>> owned;
  std::unique_ptr<AudioConferenceMixerImpl> mixer;
  std::vector<Participant*> added;
};

// With a single source the mix keeps that participant's id and timestamp, and even a peak of 30000
// passes unaltered. The second frame starts at sample 160, hence the offset in the comparison.
TEST_F(MixerTest, OneParticipantIsCopiedWithItsHeader) {
  Participant& p = Make(42, Sine(30000));
  Add(p);
  Process(2);
  ASSERT_EQ(receiver.frames.size(), 2u);
  const AudioFrame& second = receiver.frames[1];
  EXPECT_EQ(second.id_, 42);
  EXPECT_EQ(second.timestamp_, 160u);
  EXPECT_EQ(second.samples_per_channel_, 160);
  for (int i = 0; i < 160; ++i) ASSERT_EQ(second.data_[i], Sine(30000)(160 + i)) << i;
}

// The two sines are in phase, so their plain sum would peak at 65534, twice the 16-bit range. The
// upper bound holds from the first frame on, and the lower bound catches a limiter that turns the
// mix down too far.
TEST_F(MixerTest, TwoFullScaleParticipantsMixWithoutClipping) {
  Participant& a = Make(1, Sine(32767));
  Participant& b = Make(2, Sine(32767));
  Add(a);
  Add(b);
  Process(100);
  int peak = 0;
  for (const AudioFrame& frame : receiver.frames) {
    EXPECT_EQ(frame.id_, -1);
    for (int i = 0; i < frame.samples_per_channel_; ++i) {
      peak = std::max(peak, std::abs(static_cast<int>(frame.data_[i])));
    }
  }
  EXPECT_LE(peak, 30934);  // -0.5 dBFS
  EXPECT_GT(peak, 25000);
}

TEST_F(MixerTest, QuietParticipantsMixToTheirSum) {
  // A tenth of full scale. The sum stays below 6554, so the mix is expected to pass without gain
  // reduction, apart from a difference of up to 2 for rounding.
  const double minus20dB = 3277;
  Participant& a = Make(1, Sine(minus20dB, 440));
  Participant& b = Make(2, Sine(minus20dB, 1000));
  Add(a);
  Add(b);
  Process(50);
  for (size_t f = 0; f < receiver.frames.size(); ++f) {
    const AudioFrame& frame = receiver.frames[f];
    for (int i = 0; i < 160; ++i) {
      const int64_t n = static_cast<int64_t>(f) * 160 + i;
      // The first 80 samples fade in.
      if (f == 0 && i < 80) continue;
      const int sum = Sine(minus20dB, 440)(n) + Sine(minus20dB, 1000)(n);
      ASSERT_LE(std::abs(frame.data_[i] - sum), 2) << "frame " << f << " sample " << i;
    }
  }
}

TEST_F(MixerTest, StereoParticipantsAreMixedPerChannel) {
  Participant& a = Make(1, Constant(1000), AudioFrame::kVadActive, 2);
  Participant& b = Make(2, Constant(2000), AudioFrame::kVadActive, 1);
  Add(a);
  Add(b);
  Process(2);
  // Takes the second frame because participants fade in during the first.
  const AudioFrame& frame = receiver.frames[1];
  ASSERT_EQ(frame.num_channels_, 2);
  // a gives 500 left and 1000 right; b 2000 on both.
  EXPECT_EQ(frame.data_[0], 2500);
  EXPECT_EQ(frame.data_[1], 3000);
  // Samples are interleaved, so 318 and 319 are the left and right values of the last of the 160
  // sample pairs.
  EXPECT_EQ(frame.data_[318], 2500);
  EXPECT_EQ(frame.data_[319], 3000);
}

// Three places are available. The levels are constants, so each expected sample is a plain sum
// that shows who was mixed.
TEST_F(MixerTest, AFourthActiveParticipantReplacesOnlyAQuieterOne) {
  Participant& loud1 = Make(1, Constant(8000));
  Participant& loud2 = Make(2, Constant(8000));
  Participant& quiet = Make(3, Constant(100));
  Participant& newcomer = Make(4, Constant(4000));
  Add(loud1);
  Add(loud2);
  Add(quiet);
  Process(2);
  // Sample 100 of the second frame lies clear of the fade-in.
  ASSERT_EQ(receiver.frames.back().data_[100], 8000 + 8000 + 100);
  Add(newcomer);
  Process();
  // The quiet one leaves, faded out and mixed anonymously this once; the newcomer fades in.
  const AudioFrame& change = receiver.frames.back();
  EXPECT_FALSE(quiet.mixHistory().WasMixed());
  EXPECT_TRUE(newcomer.mixHistory().WasMixed());
  EXPECT_EQ(change.data_[0], 8000 + 8000 + 100);     // newcomer at 0, quiet at full
  EXPECT_EQ(change.data_[100], 8000 + 8000 + 4000);  // quiet silenced after its fade
  Process();
  // The change is over after one frame: the newcomer is at full level from the first sample and
  // the quiet one adds nothing.
  EXPECT_EQ(receiver.frames.back().data_[0], 8000 + 8000 + 4000);

  Participant& quieter = Make(5, Constant(50));
  Add(quieter);
  Process();
  EXPECT_FALSE(quieter.mixHistory().WasMixed());  // quieter than every mixed one
  EXPECT_EQ(receiver.frames.back().data_[0], 8000 + 8000 + 4000);
}

// One active and two passive participants fill the three places. The late passive one is louder,
// 30 against 10 and 20, yet stays out, because having been mixed before counts for more than level
// here.
TEST_F(MixerTest, PassiveParticipantsFillFreePlacesMixedOnesFirst) {
  Participant& active = Make(1, Constant(1000));
  Participant& passive1 = Make(2, Constant(10), AudioFrame::kVadPassive);
  Participant& passive2 = Make(3, Constant(20), AudioFrame::kVadPassive);
  Participant& passive3 = Make(4, Constant(30), AudioFrame::kVadPassive);
  Add(active);
  Add(passive1);
  Add(passive2);
  Process();
  EXPECT_TRUE(passive1.mixHistory().WasMixed());
  EXPECT_TRUE(passive2.mixHistory().WasMixed());
  Add(passive3);
  Process();
  EXPECT_FALSE(passive3.mixHistory().WasMixed());
  EXPECT_TRUE(passive2.mixHistory().WasMixed());
}

TEST_F(MixerTest, MixingFrequencyFollowsTheParticipants) {
  struct Case {
    const char* what;
    std::vector<int32_t> needed;
    int minimum;
    int samples;
  };
  // The needed rate is rounded up to a supported one: 12000 gives 16000, or 160 samples, and 24000
  // gives 32000, or 320. With nobody registered the mixer falls back to 8000, and a minimum of -1
  // sets no lower bound.
  const Case cases[] = {
      {"8 and 16 kHz", {8000, 16000}, -1, 160},
      {"12 kHz", {12000}, -1, 160},
      {"24 kHz", {24000}, -1, 320},
      {"nobody", {}, -1, 80},
      {"nobody with a 16 kHz minimum", {}, 16000, 160},
      {"8 kHz with a 32 kHz minimum", {8000}, 32000, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioConferenceMixerImpl fresh(1, clock);
    ASSERT_TRUE(fresh.Init());
    RecordingReceiver out;
    fresh.RegisterOutputReceiver(out);
    ASSERT_EQ(fresh.SetMinimumMixingFrequency(c.minimum), 0);
    std::vector<std::unique_ptr<Participant>> participants;
    for (int32_t hz : c.needed) {
      participants.push_back(std::make_unique<Participant>(
          static_cast<int32_t>(participants.size()), Constant(0), AudioFrame::kVadActive, 1, hz));
      fresh.SetMixabilityStatus(*participants.back(), true);
    }
    fresh.Process();
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].samples_per_channel_, c.samples);
    EXPECT_EQ(out.frames[0].sample_rate_hz_, c.samples * 100);
    // The participants go out of scope before the mixer does, so they are deregistered first.
    for (auto& p : participants) fresh.SetMixabilityStatus(*p, false);
  }
  // A rate outside the supported set is refused.
  EXPECT_EQ(mixer->SetMinimumMixingFrequency(44100), -1);
}

// A participant that fails to deliver still counts when the rate is chosen, so the frame has 160
// samples and not the 80 of an empty mixer. Output goes out each period even without a source.
TEST_F(MixerTest, NothingMixedGivesASilentFrame) {
  Participant& failing = Make(1, Constant(500));
  failing.fail = true;
  Add(failing);
  Process();
  ASSERT_EQ(receiver.frames.size(), 1u);
  const AudioFrame& frame = receiver.frames[0];
  EXPECT_EQ(frame.id_, -1);
  EXPECT_EQ(frame.samples_per_channel_, 160);
  for (int i = 0; i < 160; ++i) ASSERT_EQ(frame.data_[i], 0);
}

TEST_F(MixerTest, StatusReportsComeEveryPeriodPlusOne) {
  Participant& loud = Make(1, Constant(32767));
  Participant& other = Make(2, Constant(0), AudioFrame::kVadPassive);
  Add(loud);
  Add(other);
  // An interval of zero is refused, and so is a second registration while one is in place.
  EXPECT_EQ(mixer->RegisterStatusReceiver(receiver, 0), -1);
  ASSERT_EQ(mixer->RegisterStatusReceiver(receiver, 100), 0);
  EXPECT_EQ(mixer->RegisterStatusReceiver(receiver, 100), -1);
  Process(11);
  // Brings the total to 203 calls. The first report comes at once and the next ones 101 calls
  // apart, at 102 and 203, so the last call delivers the values checked below.
  Process(192);
  EXPECT_EQ(receiver.statusAt, (std::vector<int>{1, 102, 203}));
  EXPECT_EQ(receiver.level, 9u);
  // The passive participant is listed as mixed but not as VAD positive.
  ASSERT_EQ(receiver.mixed.size(), 2u);
  EXPECT_EQ(receiver.mixed[0].participant, 1);
  ASSERT_EQ(receiver.vadPositive.size(), 1u);
  EXPECT_EQ(receiver.vadPositive[0].participant, 1);
  EXPECT_EQ(mixer->UnregisterStatusReceiver(), 0);
  EXPECT_EQ(mixer->UnregisterStatusReceiver(), -1);
}

TEST_F(MixerTest, RegistrationErrors) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope traceScope(trace);
  Participant& p = Make(1, Constant(0));
  Participant& stranger = Make(2, Constant(0));
  Add(p);
  EXPECT_EQ(mixer->SetMixabilityStatus(p, true), -1);
  // The text has to match the mixer's trace message letter for letter, spelling included, or the
  // count is zero.
  EXPECT_EQ(trace.CountEndingWith("Mixable is aready ON"), 1);
  EXPECT_EQ(mixer->SetMixabilityStatus(stranger, false), -1);
  EXPECT_EQ(trace.CountEndingWith("Mixable is aready off"), 1);
  // Only a participant that is already mixable can become anonymous.
  EXPECT_EQ(mixer->SetAnonymousMixabilityStatus(stranger, true), -1);
  ASSERT_EQ(mixer->SetAnonymousMixabilityStatus(p, true), 0);
  bool anonymous = false;
  mixer->AnonymousMixabilityStatus(p, anonymous);
  EXPECT_TRUE(anonymous);
  RecordingReceiver second;
  // The fixture's receiver still holds the single output slot, so a second one is turned away.
  EXPECT_EQ(mixer->RegisterOutputReceiver(second), -1);
  EXPECT_EQ(mixer->UnregisterOutputReceiver(), 0);
  EXPECT_EQ(mixer->UnregisterOutputReceiver(), -1);
}

TEST_F(MixerTest, TimeUntilNextProcessFollowsTheTenMillisecondPeriod) {
  EXPECT_EQ(mixer->TimeUntilNextProcess(), 0);
  // Called directly, because the fixture's helper would move the clock by 10 ms and shift the
  // times below.
  mixer->Process();
  clock.ms += 3;
  EXPECT_EQ(mixer->TimeUntilNextProcess(), 7);
  clock.ms += 20;
  // At 23 ms the mix due at 10 ms is 13 ms late, and the result stops at 0 and does not go
  // negative.
  EXPECT_EQ(mixer->TimeUntilNextProcess(), 0);
}

}  // namespace
}  // namespace tessaromedia
