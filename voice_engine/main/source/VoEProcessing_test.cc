// The audio processing interface on a driven device: refusals before Init, the mode tables both
// ways, echo-canceller switching, the far-end settings of a channel, the voice-activity
// observer, echo metrics and typing detection.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/audio_processing/main/source/AudioProcessing.h"
#include "system_wrappers/test/RecordingTraceCallback.h"
#include "voice_engine/main/source/VoEAudioProcessing.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// An engine with its processing interface.
struct ProcessingEngine {
  ProcessingEngine() : apmInterface(VoEAudioProcessing::GetInterface(driven.engine)) {}
  ~ProcessingEngine() { apmInterface->Release(); }
  // Dereferences the module pointer without a check, so use it only after Init has succeeded; the
  // tests below do so.
  AudioProcessing& apm() { return *driven.shared().audio_processing(); }
  int LastError() { return driven.base->LastError(); }

  // Must stay declared ahead of apmInterface: members are built in declaration order, and
  // GetInterface needs the finished engine. The destructor body runs before members are destroyed,
  // so the release also comes while the engine is alive.
  test::DrivenEngine driven;
  VoEAudioProcessing* apmInterface;
};

// Ignores its callbacks, as the tests only need distinct objects to register and remove.
class ProcessingVadObserver : public RxVadObserver {
 public:
  void OnRxVad(int, int) override {}
};

// Runs a table of operations on an engine that was not initialized and expects -1 with
// kVeNotInitialized from each. Calls that don't fit this pattern are checked after the loop.
TEST(VoEProcessing, EveryCheckedOperationIsRefusedBeforeInit) {
  ProcessingEngine e;
  VoEAudioProcessing& p = *e.apmInterface;
  bool flag = false;
  int value = 0;
  NsMode ns = kNsUnchanged;
  AgcMode agc = kAgcUnchanged;
  EcMode ec = kEcUnchanged;
  AecmMode aecm = kAecmEarpiece;
  AgcConfig config{};
  ProcessingVadObserver observer;
  // Entries are closures, so each call happens inside the loop after the error has been reset.
  // They capture the locals by reference, which outlive the table. The last two rows turn other
  // results into the common form: a delay offset of 0, or a filter reported as off, becomes -1.
  const std::vector<std::pair<const char*, std::function<int()>>> operations = {
      {"SetNsStatus", [&] { return p.SetNsStatus(true, kNsDefault); }},
      {"GetNsStatus", [&] { return p.GetNsStatus(flag, ns); }},
      {"SetAgcStatus", [&] { return p.SetAgcStatus(true, kAgcDefault); }},
      {"GetAgcStatus", [&] { return p.GetAgcStatus(flag, agc); }},
      {"SetAgcConfig", [&] { return p.SetAgcConfig(config); }},
      {"GetAgcConfig", [&] { return p.GetAgcConfig(config); }},
      {"SetEcStatus", [&] { return p.SetEcStatus(true, kEcAec); }},
      {"GetEcStatus", [&] { return p.GetEcStatus(flag, ec); }},
      {"SetAECMMode", [&] { return p.SetAECMMode(kAecmEarpiece, true); }},
      {"GetAECMMode", [&] { return p.GetAECMMode(aecm, flag); }},
      {"EnableHighPassFilter", [&] { return p.EnableHighPassFilter(true); }},
      {"SetRxNsStatus", [&] { return p.SetRxNsStatus(0, true, kNsDefault); }},
      {"GetRxNsStatus", [&] { return p.GetRxNsStatus(0, flag, ns); }},
      {"SetRxAgcStatus", [&] { return p.SetRxAgcStatus(0, true, kAgcDefault); }},
      {"GetRxAgcStatus", [&] { return p.GetRxAgcStatus(0, flag, agc); }},
      {"SetRxAgcConfig", [&] { return p.SetRxAgcConfig(0, config); }},
      {"GetRxAgcConfig", [&] { return p.GetRxAgcConfig(0, config); }},
      {"RegisterRxVadObserver", [&] { return p.RegisterRxVadObserver(0, observer); }},
      {"DeRegisterRxVadObserver", [&] { return p.DeRegisterRxVadObserver(0); }},
      {"VoiceActivityIndicator", [&] { return p.VoiceActivityIndicator(0); }},
      {"SetEcMetricsStatus", [&] { return p.SetEcMetricsStatus(true); }},
      {"GetEcMetricsStatus", [&] { return p.GetEcMetricsStatus(flag); }},
      {"GetEchoMetrics", [&] { return p.GetEchoMetrics(value, value, value, value); }},
      {"GetEcDelayMetrics", [&] { return p.GetEcDelayMetrics(value, value); }},
      {"StartDebugRecording", [&] { return p.StartDebugRecording("/tmp/never.bin"); }},
      {"StopDebugRecording", [&] { return p.StopDebugRecording(); }},
      {"SetTypingDetectionStatus", [&] { return p.SetTypingDetectionStatus(true); }},
      {"GetTypingDetectionStatus", [&] { return p.GetTypingDetectionStatus(flag); }},
      {"TimeSinceLastTyping", [&] { return p.TimeSinceLastTyping(value); }},
      {"SetTypingDetectionParameters", [&] { return p.SetTypingDetectionParameters(1, 1, 1, 1); }},
      {"DelayOffsetMs (0 without a module)", [&] { return p.DelayOffsetMs() == 0 ? -1 : 0; }},
      {"IsHighPassFilterEnabled (false)", [&] { return p.IsHighPassFilterEnabled() ? 0 : -1; }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    // All rows expect the same code, so without this reset an operation that recorded nothing
    // would pass on its predecessor's error.
    e.driven.shared().statistics().SetLastError(0);
    EXPECT_EQ(operation(), -1);
    EXPECT_EQ(e.LastError(), kVeNotInitialized);
  }
  e.driven.shared().statistics().SetLastError(0);
  // Checked by the last error alone, which is why it stands outside the table.
  p.SetDelayOffsetMs(20);
  EXPECT_EQ(e.LastError(), kVeNotInitialized);
  // The stereo swapping lives in the transmit mixer, which exists from the engine's creation.
  p.EnableStereoChannelSwapping(true);
  EXPECT_TRUE(p.IsStereoChannelSwappingEnabled());
}

// Drives the near-end module and one channel's far-end module through the same table, checking
// both the level set in the module and the mode read back through the interface.
TEST(VoEProcessing, NoiseSuppressionModesMapBothWays) {
  ProcessingEngine e;
  ASSERT_EQ(e.driven.Init(), 0);
  const int channel = e.driven.base->CreateChannel();
  ASSERT_GE(channel, 0);
  struct Case {
    // Kept as an int so that rows can hold values outside the enum, such as 7 and -3; both end up
    // at moderate suppression.
    int mode;
    NoiseSuppression::Level level;
    // The getter names a concrete level, not the alias that was set: kNsDefault reads back as
    // moderate and kNsConference as high.
    NsMode reported;
  };
  // Mode 0 keeps the level set by the row before it.
  const Case cases[] = {
      {kNsLowSuppression, NoiseSuppression::kLow, kNsLowSuppression},
      {kNsUnchanged, NoiseSuppression::kLow, kNsLowSuppression},
      {kNsDefault, NoiseSuppression::kModerate, kNsModerateSuppression},
      {kNsConference, NoiseSuppression::kHigh, kNsHighSuppression},
      {kNsModerateSuppression, NoiseSuppression::kModerate, kNsModerateSuppression},
      {kNsHighSuppression, NoiseSuppression::kHigh, kNsHighSuppression},
      {kNsVeryHighSuppression, NoiseSuppression::kVeryHigh, kNsVeryHighSuppression},
      {kNsUnchanged, NoiseSuppression::kVeryHigh, kNsVeryHighSuppression},
      {7, NoiseSuppression::kModerate, kNsModerateSuppression},
      {-3, NoiseSuppression::kModerate, kNsModerateSuppression},
  };
  // The channel has a module of its own, apart from e.apm(), so the far-end level must be read
  // from here.
  AudioProcessing& rx = *e.driven.channel(channel)->RxAudioProcessingForTest();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Even modes enable and odd ones disable, which varies the flag without another column. Mode 0
    // gives true, 7 gives false, and -3 gives false too, because -3 % 2 is -1 in C++.
    const bool enable = c.mode % 2 == 0;  // the level is set either way
    ASSERT_EQ(e.apmInterface->SetNsStatus(enable, static_cast<NsMode>(c.mode)), 0);
    EXPECT_EQ(e.apm().noise_suppression()->level(), c.level);
    // Starting from the opposite value makes a getter that writes nothing fail the check.
    bool enabled = !enable;
    NsMode mode = kNsUnchanged;
    ASSERT_EQ(e.apmInterface->GetNsStatus(enabled, mode), 0);
    EXPECT_EQ(enabled, enable);
    EXPECT_EQ(mode, c.reported);
    // The far end's table is the same.
    ASSERT_EQ(e.apmInterface->SetRxNsStatus(channel, enable, static_cast<NsMode>(c.mode)), 0);
    EXPECT_EQ(rx.noise_suppression()->level(), c.level);
    enabled = !enable;
    mode = kNsUnchanged;
    ASSERT_EQ(e.apmInterface->GetRxNsStatus(channel, enabled, mode), 0);
    EXPECT_EQ(enabled, enable);
    EXPECT_EQ(mode, c.reported);
  }
}

// Checks the near end's gain control together with the audio device's own flag, then the stricter
// far end, then the configurations of both. The rows share one engine, so their order matters.
TEST(VoEProcessing, GainControlModesAndTheDevicesGainFlag) {
  ProcessingEngine e;
  ASSERT_EQ(e.driven.Init(), 0);
  const int channel = e.driven.base->CreateChannel();
  VoEAudioProcessing& p = *e.apmInterface;
  GainControl& agc = *e.apm().gain_control();
  // Gives the refusal below a known state to preserve: enabled, in fixed digital mode.
  ASSERT_EQ(p.SetAgcStatus(true, kAgcFixedDigital), 0);

  // The adaptive analog mode is refused before anything changes.
  EXPECT_EQ(p.SetAgcStatus(false, kAgcAdaptiveAnalog), -1);
  EXPECT_EQ(e.LastError(), kVeInvalidArgument);
  EXPECT_TRUE(agc.is_enabled());
  EXPECT_EQ(agc.mode(), GainControl::kFixedDigital);

  struct Case {
    bool enable;
    int mode;
    GainControl::Mode library;
    AgcMode reported;
    bool deviceAgc;  // the device's flag afterwards (set true before each row)
  };
  // Going by the rows, the device's flag is cleared only when a call disables gain control and the
  // mode ends up adaptive digital. Disabling in fixed digital mode, whether named or kept through
  // kAgcUnchanged, leaves it true. The unchanged row relies on the fixed mode set just before it,
  // and the out-of-range modes 5 and 9 fall back to adaptive digital.
  const Case cases[] = {
      {false, kAgcAdaptiveDigital, GainControl::kAdaptiveDigital, kAgcAdaptiveDigital, false},
      {true, kAgcFixedDigital, GainControl::kFixedDigital, kAgcFixedDigital, true},
      {false, kAgcFixedDigital, GainControl::kFixedDigital, kAgcFixedDigital, true},
      {false, kAgcUnchanged, GainControl::kFixedDigital, kAgcFixedDigital, true},
      {true, kAgcDefault, GainControl::kAdaptiveDigital, kAgcAdaptiveDigital, true},
      {false, 5, GainControl::kAdaptiveDigital, kAgcAdaptiveDigital, false},
      {true, 9, GainControl::kAdaptiveDigital, kAgcAdaptiveDigital, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enable << " " << c.mode);
    // Forced on before each row, so a false afterwards must come from SetAgcStatus and not from an
    // earlier row.
    e.driven.device.SetAGC(true);
    ASSERT_EQ(p.SetAgcStatus(c.enable, static_cast<AgcMode>(c.mode)), 0);
    EXPECT_EQ(agc.is_enabled(), c.enable);
    EXPECT_EQ(agc.mode(), c.library);
    EXPECT_EQ(e.driven.device.AGC(), c.deviceAgc);
    bool enabled = !c.enable;
    AgcMode mode = kAgcUnchanged;
    ASSERT_EQ(p.GetAgcStatus(enabled, mode), 0);
    EXPECT_EQ(enabled, c.enable);
    EXPECT_EQ(mode, c.reported);
  }

  // The far end refuses 2 and everything above fixed digital; it never touches the device.
  for (int refused : {2, 5, 6}) {
    SCOPED_TRACE(refused);
    // The near end took mode 5 above as adaptive digital; here the same number is refused instead
    // of mapped.
    EXPECT_EQ(p.SetRxAgcStatus(channel, true, static_cast<AgcMode>(refused)), -1);
    EXPECT_EQ(e.LastError(), kVeInvalidArgument);
  }
  // Switched off first, so that a far-end call that turned the device's flag on would be noticed.
  e.driven.device.SetAGC(false);
  ASSERT_EQ(p.SetRxAgcStatus(channel, true, kAgcFixedDigital), 0);
  EXPECT_FALSE(e.driven.device.AGC());
  bool enabled = false;
  AgcMode mode = kAgcUnchanged;
  ASSERT_EQ(p.GetRxAgcStatus(channel, enabled, mode), 0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(mode, kAgcFixedDigital);

  // Configurations round-trip on both sides; a refused target level stops before the rest.
  const AgcConfig wanted{9, 12, false};
  ASSERT_EQ(p.SetAgcConfig(wanted), 0);
  // The two sides get different values in all three fields, so a getter that read the wrong module
  // would be caught.
  ASSERT_EQ(p.SetRxAgcConfig(channel, AgcConfig{6, 15, true}), 0);
  AgcConfig read{};
  ASSERT_EQ(p.GetAgcConfig(read), 0);
  EXPECT_EQ(read.targetLeveldBOv, 9);
  EXPECT_EQ(read.digitalCompressionGaindB, 12);
  EXPECT_FALSE(read.limiterEnable);
  ASSERT_EQ(p.GetRxAgcConfig(channel, read), 0);
  EXPECT_EQ(read.targetLeveldBOv, 6);
  EXPECT_EQ(read.digitalCompressionGaindB, 15);
  EXPECT_TRUE(read.limiterEnable);
  // The target level of 200 is refused by the module. The compression of 3 and the enabled limiter
  // from the same call must not be applied either, so 12 and false are still read back.
  EXPECT_EQ(p.SetAgcConfig(AgcConfig{200, 3, true}), -1);
  EXPECT_EQ(e.LastError(), kVeApmError);
  ASSERT_EQ(p.GetAgcConfig(read), 0);
  EXPECT_EQ(read.digitalCompressionGaindB, 12);
  EXPECT_FALSE(read.limiterEnable);
}

// Steps through enabling, replacing and disabling the two echo cancellers, with at most one
// running after each step. Then come the warning on a switch, the mobile canceller's modes and the
// settings of the whole module.
TEST(VoEProcessing, EchoControlChoosesOneCancellerAtATime) {
  ProcessingEngine e;
  ASSERT_EQ(e.driven.Init(), 0);
  VoEAudioProcessing& p = *e.apmInterface;
  EchoCancellation& aec = *e.apm().echo_cancellation();
  EchoControlMobile& aecm = *e.apm().echo_control_mobile();
  // Each row starts from the state the row before left behind, so rows can't be reordered or
  // dropped on their own. For example, kEcUnchanged means the mobile canceller in the first row
  // but the full one once kEcDefault has been set.
  struct Case {
    const char* what;
    bool enable;
    int mode;
    int result;
    bool aecOn;
    bool aecmOn;
    // Follows the canceller named in the last accepted request, even one that only disabled it.
    // The refused mode 5 leaves it as it was.
    EcMode reported;
  };
  const Case cases[] = {
      {"mode 0 on a fresh engine is the mobile canceller", true, kEcUnchanged, 0, false, true,
       kEcAecm},
      {"the full one replaces it", true, kEcDefault, 0, true, false, kEcAec},
      {"mode 0 now means the full one", true, kEcUnchanged, 0, true, false, kEcAec},
      {"high suppression", true, kEcConference, 0, true, false, kEcAec},
      {"disabling the mobile one leaves the full one", false, kEcAecm, 0, true, false, kEcAecm},
      {"the mobile one replaces the full one", true, kEcAecm, 0, false, true, kEcAecm},
      {"disabling the full one leaves the mobile one", false, kEcAec, 0, false, true, kEcAec},
      {"mode 5 is refused", true, 5, -1, false, true, kEcAec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(p.SetEcStatus(c.enable, static_cast<EcMode>(c.mode)), c.result);
    EXPECT_EQ(aec.is_enabled(), c.aecOn);
    EXPECT_EQ(aecm.is_enabled(), c.aecmOn);
    EXPECT_FALSE(aec.is_drift_compensation_enabled());
    bool enabled = false;
    EcMode mode = kEcUnchanged;
    ASSERT_EQ(p.GetEcStatus(enabled, mode), 0);
    EXPECT_EQ(mode, c.reported);
    // The flag speaks for the reported canceller only. After disabling the mobile one, the mode is
    // kEcAecm and the flag is false, although the full canceller is still running.
    EXPECT_EQ(enabled, c.reported == kEcAec ? c.aecOn : c.aecmOn);
    // Only the conference mode selects high suppression; the other rows that enable the full
    // canceller expect moderate. The row that merely disables the mobile one is left out by
    // `c.enable`, so its level isn't checked.
    if (c.mode == kEcConference) {
      EXPECT_EQ(aec.suppression_level(), EchoCancellation::kHighSuppression);
    } else if (c.aecOn && c.enable) {
      EXPECT_EQ(aec.suppression_level(), EchoCancellation::kModerateSuppression);
    }
  }
  // Left by the refused mode 5 in the last row; the successful getter call after it doesn't clear
  // the code.
  EXPECT_EQ(e.LastError(), kVeInvalidArgument);

  // Switching from one to the other leaves a warning behind.
  RecordingTraceCallback traces;
  // The table ends with the mobile canceller running, so enabling the full one forces a switch.
  // The call succeeds, yet it leaves kVeApmError and a trace line, so a nonzero last error doesn't
  // mean that the call failed.
  Trace::SetTraceCallback(&traces);
  Trace::SetLevelFilter(kLevelAll);
  ASSERT_EQ(p.SetEcStatus(true, kEcAec), 0);
  // Detached before the lines are counted, and before the local callback object goes out of scope.
  Trace::SetTraceCallback(nullptr);
  EXPECT_EQ(e.LastError(), kVeApmError);
  EXPECT_EQ(traces.CountEndingWith("SetEcStatus() disable AECM before enabling AEC (error=8097)"),
            1);

  // The mobile canceller's route: outside 0..4 is the quiet earpiece.
  struct AecmCase {
    int mode;
    bool cng;
    AecmMode reported;
  };
  for (const AecmCase& c : {AecmCase{kAecmLoudSpeakerphone, false, kAecmLoudSpeakerphone},
                            AecmCase{9, true, kAecmQuietEarpieceOrHeadset},
                            AecmCase{kAecmEarpiece, true, kAecmEarpiece},
                            AecmCase{-1, false, kAecmQuietEarpieceOrHeadset}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(p.SetAECMMode(static_cast<AecmMode>(c.mode), c.cng), 0);
    // No row expects kAecmSpeakerphone, and the flag starts inverted, so both outputs have to be
    // written by the getter.
    AecmMode mode = kAecmSpeakerphone;
    bool cng = !c.cng;
    ASSERT_EQ(p.GetAECMMode(mode, cng), 0);
    EXPECT_EQ(mode, c.reported);
    EXPECT_EQ(cng, c.cng);
  }

  // The module-wide settings.
  p.SetDelayOffsetMs(-40);
  // Negative offsets are kept as given, and the interface and the module agree on the value.
  EXPECT_EQ(p.DelayOffsetMs(), -40);
  EXPECT_EQ(e.apm().delay_offset_ms(), -40);
  ASSERT_EQ(p.EnableHighPassFilter(false), 0);
  EXPECT_FALSE(p.IsHighPassFilterEnabled());
  ASSERT_EQ(p.EnableHighPassFilter(true), 0);
  EXPECT_TRUE(p.IsHighPassFilterEnabled());
}

TEST(VoEProcessing, FarEndSettingsAndVoiceActivityOfAChannel) {
  ProcessingEngine e;
  ASSERT_EQ(e.driven.Init(), 0);
  VoEAudioProcessing& p = *e.apmInterface;
  const int channel = e.driven.base->CreateChannel();
  voe::Channel& ch = *e.driven.channel(channel);

  // An unknown channel: 8002 with the operation's name; the activity indicator has no text.
  RecordingTraceCallback traces;
  Trace::SetTraceCallback(&traces);
  Trace::SetLevelFilter(kLevelAll);
  // One channel was created, and the id 1 doesn't name it, so the lookup fails.
  EXPECT_EQ(p.SetRxNsStatus(1, true, kNsDefault), -1);
  EXPECT_EQ(e.LastError(), kVeChannelNotValid);
  EXPECT_EQ(p.VoiceActivityIndicator(1), -1);
  EXPECT_EQ(e.LastError(), kVeChannelNotValid);
  Trace::SetTraceCallback(nullptr);
  EXPECT_EQ(traces.CountEndingWith("SetRxNsStatus() failed to locate channel (error=8002)"), 1);
  // This bare line belongs to the activity indicator. The count of 1 also shows that the
  // SetRxNsStatus refusal doesn't end in the same words.
  EXPECT_EQ(traces.CountEndingWith("error code is set to 8002"), 1);

  // The playout runs through the far-end module while either setting is on.
  struct Step {
    bool ns;
    bool agc;
  };
  // The order switches each setting while the other is on or off. Going from {true, true} to
  // {false, true} turns noise suppression off, and the module must keep running for gain control;
  // only the last step stops it.
  for (const Step& s : {Step{true, false}, Step{true, true}, Step{false, true}, Step{false, false}}) {
    ASSERT_EQ(p.SetRxNsStatus(channel, s.ns, kNsDefault), 0);
    ASSERT_EQ(p.SetRxAgcStatus(channel, s.agc, kAgcAdaptiveDigital), 0);
    EXPECT_EQ(ch.RxApmIsEnabledForTest(), s.ns || s.agc);
  }

  ProcessingVadObserver first;
  ProcessingVadObserver second;
  ASSERT_EQ(p.RegisterRxVadObserver(channel, first), 0);
  // A channel holds one observer, so a different object is refused as well until the first has
  // been removed.
  EXPECT_EQ(p.RegisterRxVadObserver(channel, second), -1);
  EXPECT_EQ(e.LastError(), kVeInvalidOperation);
  ASSERT_EQ(p.DeRegisterRxVadObserver(channel), 0);
  // Reset so that the code checked two lines below must come from this second removal, which
  // returns 0 all the same.
  e.driven.shared().statistics().SetLastError(0);
  EXPECT_EQ(p.DeRegisterRxVadObserver(channel), 0);
  EXPECT_EQ(e.LastError(), kVeInvalidOperation);  // a warning only
  // The slot is free again after the removal, so the observer refused earlier is now accepted.
  ASSERT_EQ(p.RegisterRxVadObserver(channel, second), 0);

  EXPECT_EQ(p.VoiceActivityIndicator(channel), 0);  // nothing encoded yet
}

// Moves from the mobile canceller to the full one, since the metrics depend on which is running,
// and then covers debug recording and typing detection.
TEST(VoEProcessing, MetricsAndTypingDetectionFollowTheirComponents) {
  ProcessingEngine e;
  ASSERT_EQ(e.driven.Init(), 0);
  VoEAudioProcessing& p = *e.apmInterface;
  int a = 1, b = 1, c = 1, d = 1;
  // With the mobile canceller chosen, the metrics switch can still be set and read; only fetching
  // the values fails.
  ASSERT_EQ(p.SetEcStatus(true, kEcAecm), 0);
  ASSERT_EQ(p.SetEcMetricsStatus(true), 0);
  bool enabled = false;
  ASSERT_EQ(p.GetEcMetricsStatus(enabled), 0);
  EXPECT_TRUE(enabled);
  // The metrics belong to the full canceller.
  EXPECT_EQ(p.GetEchoMetrics(a, b, c, d), -1);
  EXPECT_EQ(e.LastError(), kVeApmError);
  EXPECT_EQ(p.GetEcDelayMetrics(a, b), -1);
  // Metrics and delay logging apart are reported as a fault.
  ASSERT_EQ(e.apm().echo_cancellation()->enable_delay_logging(false), kApmNoError);
  EXPECT_EQ(p.GetEcMetricsStatus(enabled), -1);
  EXPECT_EQ(e.LastError(), kVeApmError);
  // Setting the status again brings metrics and delay logging back into step after the direct
  // change to the module.
  ASSERT_EQ(p.SetEcMetricsStatus(true), 0);

  // The full canceller before any frame: no values yet, no delay estimate (traced, the last
  // error untouched).
  ASSERT_EQ(p.SetEcStatus(true, kEcAec), 0);
  ASSERT_EQ(p.GetEchoMetrics(a, b, c, d), 0);
  // The variables started at 1, so the -100 was written by the call.
  EXPECT_EQ(a, -100);
  EXPECT_EQ(b, -100);
  e.driven.shared().statistics().SetLastError(0);
  // Fails without recording an error, so callers must look at the return value here and not at
  // LastError.
  EXPECT_EQ(p.GetEcDelayMetrics(a, b), -1);
  EXPECT_EQ(e.LastError(), 0);

  // A file that can't be opened yields the module's own code, kApmFileError, instead of the -1
  // that other refusals here return. Stopping afterwards succeeds although no recording is
  // running.
  EXPECT_EQ(p.StartDebugRecording("/nonexistent-dir/apm.bin"), kApmFileError);
  EXPECT_EQ(p.StopDebugRecording(), 0);

  int seconds = -1;
  // Asking for the time is refused until typing detection is switched on; the same call then
  // succeeds below.
  EXPECT_EQ(p.TimeSinceLastTyping(seconds), -1);
  EXPECT_EQ(e.LastError(), kVeFuncNotSupported);
  ASSERT_EQ(p.SetTypingDetectionStatus(true), 0);
  ASSERT_EQ(p.GetTypingDetectionStatus(enabled), 0);
  EXPECT_TRUE(enabled);
  // With typing detection on, the module's voice detector is at its very low likelihood setting,
  // so changing that setting elsewhere would break this expectation.
  EXPECT_EQ(e.apm().voice_detection()->likelihood(), VoiceDetection::kVeryLowLikelihood);
  EXPECT_EQ(p.TimeSinceLastTyping(seconds), 0);
  EXPECT_GE(seconds, 0);
  // Zeros are accepted for all five parameters. The table for calls before Init passes only four,
  // so the fifth has a default.
  EXPECT_EQ(p.SetTypingDetectionParameters(0, 0, 0, 0, 0), 0);
}

}  // namespace
}  // namespace tessaromedia
