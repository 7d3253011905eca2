#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/IncomingCallScreens.h"
#include "app/ChatRoom/VoipCallController.h"
#include "apps/palvor/ScriptAudio.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECVoIPManager.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "testing/media/CommandOutput.h"
#include "tests/app/AppInstance.h"

// A voice call between two instances of the application through the loopback connector, the
// media over UDP on 127.0.0.1 between their voice engines and virtual audio devices: A is the
// instance in the test process on the real clock, B the program in a child process running
// call-host.txt, paired with the test through signal files.

namespace {

constexpr double kVoiceCallRate = platform::media::VirtualAudioDevice::kSoundRate;
constexpr double kVoiceCallPitchTolerance = 0.005;
constexpr double kVoiceCallHeardDbfs = -30;
constexpr double kVoiceCallQuietDbfs = -50;
constexpr double kVoiceCallToneAmplitude = 8000;
constexpr double kLinHz = 440;
constexpr double kAnnaHz = 660;
constexpr int64_t kVoiceCallNoiseSuppression = 2;  // the call manager's audio processing type

class TwoInstancesVoiceCall : public app_e2e_internal::AppInstance {
 protected:
  TwoInstancesVoiceCall() {
    // B signs in with WeChat; its own booking, far off, signs its engine in.
    scenario_["accounts"][1]["weChatKey"] = "wx-anna";
    scenario_["bookings"].push_back(
        {{"orderId", 5003}, {"user", 2001}, {"host", 1001}, {"startsIn", 7200}});
  }
  void SetUp() override {
    AppInstance::SetUp();
    ChatModuleServices::install(std::make_shared<PalvorChatModule>());
    IncomingCallScreens::install(std::make_shared<PalvorCallScreens>());
    device().resetForTest();
    device().setSine(kLinHz, kVoiceCallToneAmplitude);
  }
  void TearDown() override {
    // What A's speaker played, beside the pictures, for a look after a failure.
    ScriptAudio::writeWav(pictures("A-speaker.wav"), device().played(),
                          static_cast<int>(kVoiceCallRate));
    if (b) b->finish();
    IncomingCallScreens::install(nullptr);
    AppInstance::TearDown();
    device().resetForTest();
  }

  static platform::media::VirtualAudioDevice& device() {
    return platform::media::VirtualAudioDevice::shared();
  }
  // What the last second A's speaker played holds.
  static ScriptAudio::Measure lastSecond() {
    const std::vector<int16_t> played = device().played();
    const size_t second = static_cast<size_t>(kVoiceCallRate);
    if (played.size() < second) return {};
    return ScriptAudio::measure(played.data() + played.size() - second, second,
                                static_cast<int>(kVoiceCallRate));
  }
  static std::string describe(const ScriptAudio::Measure& heard) {
    return std::to_string(heard.pitchHz) + " Hz at " + std::to_string(heard.levelDbfs) +
           " dBFS, quietest tenth " + std::to_string(heard.quietestDbfs) + " dBFS";
  }
  // True once A's speaker holds `hz` through its last second, loud enough.
  bool hears(double hz) {
    return pumpUntil([hz] {
      const ScriptAudio::Measure heard = lastSecond();
      return heard.quietestDbfs > kVoiceCallHeardDbfs &&
             std::abs(heard.pitchHz - hz) <= kVoiceCallPitchTolerance * hz;
    });
  }
  bool quiet() {
    return pumpUntil([] { return lastSecond().levelDbfs < kVoiceCallQuietDbfs; });
  }
  // True when a loud second of the last `seconds` A played holds something other than `hz`
  // (speech, where the far end's tone was before).
  static bool heardOtherThan(double hz, int seconds) {
    const std::vector<int16_t> played = device().played();
    const size_t second = static_cast<size_t>(kVoiceCallRate);
    const size_t span = std::min(played.size(), second * seconds);
    for (size_t start = played.size() - span; start + second <= played.size();
         start += second / 10) {
      const ScriptAudio::Measure heard =
          ScriptAudio::measure(played.data() + start, second, static_cast<int>(kVoiceCallRate));
      if (heard.levelDbfs > kVoiceCallHeardDbfs - 5 && std::abs(heard.pitchHz - hz) > 0.02 * hz) {
        return true;
      }
    }
    return false;
  }
  // Whether soxi reads `path` as 16 kHz mono and `sox ... stat` finds `hz` (its rough frequency
  // within 1 %) in one of its seconds.
  static bool soxFindsTone(const std::string& path, double hz) {
    const std::optional<std::string> rate = testbed::CommandOutput("soxi -r '" + path + "'");
    const std::optional<std::string> channels = testbed::CommandOutput("soxi -c '" + path + "'");
    EXPECT_EQ(rate.value_or(""), "16000\n") << path;
    EXPECT_EQ(channels.value_or(""), "1\n") << path;
    const std::optional<std::string> seconds = testbed::CommandOutput("soxi -D '" + path + "'");
    const double length = std::atof(seconds.value_or("0").c_str());
    for (double start = 0; start + 1 <= length; start += 0.5) {
      const std::optional<std::string> stat = testbed::CommandOutput(
          "sox '" + path + "' -n trim " + std::to_string(start) + " 1 stat 2>&1");
      const size_t at = stat ? stat->find("Rough   frequency:") : std::string::npos;
      if (at == std::string::npos) continue;
      const double found = std::atof(stat->c_str() + at + std::strlen("Rough   frequency:"));
      if (std::abs(found - hz) <= 0.01 * hz) return true;
    }
    return false;
  }
  void signal(const std::string& name) { std::ofstream(pair.file(name)) << "\n"; }
  bool bSaid(const std::string& step, std::chrono::seconds patience = std::chrono::seconds(60)) {
    return app_e2e_internal::programSaid(*b, step, /*step=*/true, patience);
  }
  std::string bOutput() { return app_e2e_internal::programOutput(*b); }
  std::string pictures(const std::string& name) const {
    const std::string folder = platform::uikit::test::artifactsFolder() + "/TwoInstancesVoiceCall";
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
  }
  void snapshot(const std::string& name) {
    platform::uikit::Snapshot::writePNG(*delegate->window, pictures(name + ".png"), 2);
  }

  platform::test::TemporaryFolder bHome;
  platform::test::TemporaryFolder pair;
  std::unique_ptr<testbed::PeerProcess> b;
  std::shared_ptr<ChatViewController> chat;
};

TEST_F(TwoInstancesVoiceCall, ACallsFromTheBookedChatBothTalkBHangsUpAndRefusesTheNext) {
  // A enters its booked chat when it starts; B signs in and waits on its home tab.
  ASSERT_NO_FATAL_FAILURE(enterStartedChat([] {}, chat));
  // The tones are steady: the capture's noise suppressor would take them for noise (B's script
  // switches its own off).
  ASSERT_EQ(ECDevice::sharedInstance()->VoIPManager->setAudioConfigEnabledWithType(
                kVoiceCallNoiseSuppression, false, 0),
            0);
  b = app_e2e_internal::startProgram(*servers, bHome.path(), "call-host.txt", pictures("B"),
                                     pair.path());
  ASSERT_TRUE(b->started());
  ASSERT_TRUE(bSaid("signal host-ready", std::chrono::seconds(120))) << bOutput();

  // A calls from the chat: its call screen waits for B to answer.
  chat->voiceCallBtnTap();
  std::shared_ptr<UIViewController> root = delegate->window->rootViewController();
  auto calling = std::dynamic_pointer_cast<VoipCallController>(root->presentedViewController());
  ASSERT_TRUE(calling);
  EXPECT_FALSE(calling->callid().empty());
  EXPECT_EQ(calling->realTimeStatusLabel()->text(), VoipCallController::kConnecting);
  ASSERT_TRUE(pumpUntil(
      [&] { return calling->realTimeStatusLabel()->text() == VoipCallController::kAlerting; }));
  snapshot("A-calling");

  // B's incoming screen shows A; B answers and both clocks run.
  ASSERT_TRUE(bSaid("wait 1001 120")) << bOutput();
  ASSERT_TRUE(bSaid("tap-picture call_answer_button.png")) << bOutput();
  ASSERT_TRUE(pumpUntil([&] { return calling->clockRunning(); }));
  EXPECT_EQ(calling->realTimeStatusLabel()->text().rfind("00:0", 0), 0u);
  EXPECT_TRUE(DemoGlobalClass::sharedInstance().isCallBusy);
  ASSERT_TRUE(bSaid("wait 00:0")) << bOutput();

  // One side sends at a time (echo control would take a steady tone coming in while another goes
  // out): B hears A's tone, then A's speech to its end; A hears B's tone, then B's speech.
  ASSERT_TRUE(bSaid("hear 440 10")) << bOutput();
  snapshot("A-talking");
  std::string problem;
  auto speech = ScriptAudio::speak("Hello Anna, this is Lin calling from our chat.",
                                   static_cast<int>(kVoiceCallRate), &problem);
  ASSERT_TRUE(speech) << problem;
  device().setSourceSamples(*speech);
  signal("lin-speaking");
  ASSERT_TRUE(bSaid("signal anna-tone")) << bOutput();
  EXPECT_TRUE(hears(kAnnaHz)) << describe(lastSecond());
  ScriptAudio::writeWav(pictures("A-heard-tone.wav"), device().played(),
                        static_cast<int>(kVoiceCallRate));
  signal("lin-heard-tone");
  ASSERT_TRUE(bSaid("signal anna-speaking")) << bOutput();
  EXPECT_TRUE(quiet()) << describe(lastSecond());
  EXPECT_TRUE(heardOtherThan(kAnnaHz, 10)) << "B's speech";

  // The keypad's 5 and A's tone again; muted, B hears silence; unmuted, the tone.
  device().setSine(kLinHz, kVoiceCallToneAmplitude);
  calling->showKeyboardView();
  auto five = std::dynamic_pointer_cast<UIButton>(
      calling->keyboardView()->viewWithTag(VoipCallController::kKeyTagBase + 5));
  ASSERT_TRUE(five);
  EXPECT_TRUE(platform::uikit::TestUser::tap(*five));
  calling->showKeyboardView();
  signal("lin-tone-again");
  ASSERT_TRUE(bSaid("signal anna-heard-tone-again")) << bOutput();
  ASSERT_TRUE(platform::uikit::TestUser::tap(*calling->muteButton()));
  signal("lin-muted");
  ASSERT_TRUE(bSaid("signal anna-heard-quiet")) << bOutput();
  ASSERT_TRUE(platform::uikit::TestUser::tap(*calling->muteButton()));
  signal("lin-unmuted");
  ASSERT_TRUE(bSaid("signal anna-heard-again")) << bOutput();
  ASSERT_TRUE(platform::uikit::TestUser::tap(*calling->handfreeButton()));
  EXPECT_TRUE(calling->isLouder());

  // B hangs up: A's screen says so and goes, and both busy flags clear.
  signal("lin-hands-free");
  ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; })) << bOutput();
  EXPECT_EQ(calling->realTimeStatusLabel()->text(), VoipCallController::kHangingUp);
  EXPECT_FALSE(calling->clockRunning());
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isCallBusy);
  snapshot("A-ended");
  ASSERT_TRUE(bSaid("gone 1001 30")) << bOutput();

  // A calls again: B, free again, is rung and refuses; A's screen says so until A hangs up.
  chat->voiceCallBtnTap();
  auto second = std::dynamic_pointer_cast<VoipCallController>(root->presentedViewController());
  ASSERT_TRUE(second);
  ASSERT_TRUE(bSaid("tap-picture call_refuse_button.png")) << bOutput();
  constexpr int64_t kDeclined = 175603;
  ASSERT_TRUE(pumpUntil([&] {
    return second->realTimeStatusLabel()->text() == VoipCallController::failureText(kDeclined);
  }));
  EXPECT_FALSE(DemoGlobalClass::sharedInstance().isCallBusy);
  ASSERT_TRUE(platform::uikit::TestUser::tap(*second->hangUpButton()));
  ASSERT_TRUE(pumpUntil([&] { return root->presentedViewController() == nullptr; }));
  ASSERT_TRUE(app_e2e_internal::programSaid(*b, "palvor: script passed", /*step=*/false))
      << bOutput();
  EXPECT_EQ(b->finish(), 0) << bOutput();

  // What each speaker played, as sox reads it: B's saved by its script, A's here.
  EXPECT_TRUE(soxFindsTone(pictures("B/call-speaker.wav"), kLinHz));
  EXPECT_TRUE(soxFindsTone(pictures("A-heard-tone.wav"), kAnnaHz));
}

}  // namespace
