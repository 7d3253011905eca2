/*
 * Drives the render module through its VideoRender interface, with real stream threads, a clock
 * the tests set by hand and real views on a test screen. Some tests pin the return values for
 * missing renderers and unknown streams; others push frames in and check where they come out: at
 * an external callback, as the last rendered frame, or as a colour in a snapshot. Delivery happens
 * on other threads, so arrival is waited for and not checked straight after RenderFrame. The last
 * two tests hold the display's GL set-up to fix the order of events between threads.
 */
#include "module/video_render/main/source/ModuleVideoRenderImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "module/interface/VideoFrame.h"
#include "module/video_render/test/RenderTestSupport.h"
#include "module/videojpegyuv/test/SyntheticI420.h"
#include "platform/media/I420Size.h"
#include "platform/media/testing/HeldGlSetUp.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace tessaromedia {
namespace {

using test::I420Picture;
using test::RecordingSink;
using test::SettableClock;

// Lets a unique_ptr release the module through DestroyVideoRender, the counterpart of the factory
// that made it.
struct RenderDeleter {
  void operator()(VideoRender* module) const { VideoRender::DestroyVideoRender(module); }
};
using RenderPtr = std::unique_ptr<VideoRender, RenderDeleter>;

// Holds the clock and the pacing state for the tests. Modules are locals of the test bodies, so
// they are gone before the clock they refer to.
class ModuleVideoRenderImplTest : public platform::uikit::test::ScreenTest {
 protected:
  // The parameter hides the fixture's own `window`; left out, it is null and the module has no
  // view to draw in.
  RenderPtr Make(VideoRenderType type, void* window = nullptr) {
    return RenderPtr(VideoRender::CreateVideoRender(3, window, false, type, clock_));
  }
  // An 8 x 8 I420 picture has 64 + 16 + 16 = 96 bytes. `level` ends up in the first byte, which is
  // how ChangeWindowMovesRunningStreamsToNewSinks recognises a frame.
  static void Fill(VideoFrame& frame, int64_t renderTime, uint8_t level) {
    const I420Picture picture(8, 8, level);
    frame.CopyFrame(static_cast<uint32_t>(picture.bytes.size()), picture.bytes.data());
    frame.SetWidth(8);
    frame.SetHeight(8);
    frame.SetRenderTime(renderTime);
  }

  // Whether `parent` shows the reddish picture given to stream 1 of `sink`, given again every
  // 20 ms (those given before the display is made are dropped); `shown` is the colour drawn.
  bool ShowsRed(VideoRenderCallback& sink, UIView& parent, uint32_t* shown) {
    // Static because the function is polled many times: the 32 x 24 picture is built once.
    static const I420Picture red(32, 24, 81, 90, 240);
    // The function is called in a tight poll, so this limits how often a frame is queued. `given_`
    // starts at the clock's epoch, so the first call gives a frame at once.
    if (std::chrono::steady_clock::now() - given_ > std::chrono::milliseconds(20)) {
      given_ = std::chrono::steady_clock::now();
      VideoFrame frame;
      frame.CopyFrame(static_cast<uint32_t>(red.bytes.size()), red.bytes.data());
      frame.SetWidth(32);
      frame.SetHeight(24);
      // Stamped with the test clock's present time, so the frame is due without the clock being
      // moved.
      frame.SetRenderTime(clock_.nowMs.load());
      sink.RenderFrame(1, frame);
    }
    // Point (80, 60) is the middle of the 160 x 120 parents used with this helper. The mask keeps
    // the 24 colour bits, and a missing snapshot counts as 0, which is not red.
    std::shared_ptr<UIImage> drawn = platform::uikit::Snapshot::imageOfView(parent);
    *shown = drawn ? drawn->pixelAt(80, 60) & 0xFFFFFF : 0;
    // Compared with a tolerance of 3, so small rounding differences in the drawing do not fail the
    // test.
    return test::NearColour(*shown, kRedShown, 3);
  }
  // Made from the same three values as the picture in ShowsRed; the two must be changed together.
  static inline const uint32_t kRedShown = test::ShaderColour(81, 90, 240);

  SettableClock clock_;
  std::chrono::steady_clock::time_point given_;
};

// Type 3 stands for a value the constructor has no renderer for. The module is still created, and
// each call then answers with its own failure value.
TEST_F(ModuleVideoRenderImplTest, DefaultTypeIsTheIosRendererAndOtherTypesHaveNone) {
  RenderPtr ios = Make(kRenderDefault);
  uint32_t width = 0;
  uint32_t height = 0;
  EXPECT_EQ(ios->GetScreenResolution(width, height), 0);
  const CGRect frame = UIScreen::mainScreen()->applicationFrame();
  EXPECT_EQ(width, static_cast<uint32_t>(frame.size.width));
  EXPECT_EQ(height, static_cast<uint32_t>(frame.size.height));
  EXPECT_NE(ios->AddIncomingRenderStream(1, 0, 0, 0, 1, 1), nullptr)
      << "streams work without a window; their pictures are dropped";

  RenderPtr none = Make(static_cast<VideoRenderType>(3));
  EXPECT_EQ(none->AddIncomingRenderStream(1, 0, 0, 0, 1, 1), nullptr);
  EXPECT_EQ(none->StartRender(1), -1);
  // 77 is a marker: the call returns 0 either way, so only the unchanged values show that nothing
  // was written.
  width = height = 77;
  EXPECT_EQ(none->GetScreenResolution(width, height), 0);
  EXPECT_EQ(width, 77u) << "untouched";
  EXPECT_EQ(none->PreferredVideoType(), kVideoI420);
  EXPECT_EQ(none->SetText(0, nullptr, 0, 0, 0, 0, 0, 1, 1), -1);
}

// Counting streams alone would not show that the first one survived, so a frame is also sent
// through its sink after the refusal.
TEST_F(ModuleVideoRenderImplTest, ASecondStreamOfOneIdIsRefused) {
  RenderPtr module = Make(kRenderExternal);
  VideoRenderCallback* sink = module->AddIncomingRenderStream(4, 1, 0, 0, 1, 1);
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(module->AddIncomingRenderStream(4, 1, 0, 0, 1, 1), nullptr);
  RecordingSink external;
  ASSERT_EQ(module->AddExternalRenderCallback(4, &external), 0);
  ASSERT_EQ(module->StartRender(4), 0);
  VideoFrame frame;
  Fill(frame, clock_.nowMs.load(), 90);
  EXPECT_EQ(sink->RenderFrame(4, frame), 0);
  // The frame arrives on the stream's thread, hence the wait.
  ASSERT_TRUE(external.WaitFor(1)) << "the first stream keeps working";
  EXPECT_EQ(module->GetNumIncomingRenderStreams(), 1u);
}

// Fixes the result of each call for an id that was never added. They are not uniform: most give
// -1, while GetLastRenderedFrame and MirrorRenderStream give 0.
TEST_F(ModuleVideoRenderImplTest, UnknownStreams) {
  RenderPtr module = Make(kRenderExternal);
  VideoFrame frame;
  // Filled beforehand so that an overwritten or emptied output would show in the length check.
  Fill(frame, 0, 1);
  EXPECT_EQ(module->StartRender(9), -1);
  EXPECT_EQ(module->StopRender(9), -1);
  EXPECT_EQ(module->DeleteIncomingRenderStream(9), -1);
  EXPECT_EQ(module->AddExternalRenderCallback(9, nullptr), -1);
  EXPECT_EQ(module->GetLastRenderedFrame(9, frame), 0);
  EXPECT_EQ(frame.Length(), platform::media::I420Size(8, 8)) << "the output is left alone";
  EXPECT_EQ(module->MirrorRenderStream(9, true, true, false), 0);
  EXPECT_EQ(module->SetStartImage(9, frame), -1);
  EXPECT_EQ(module->SetTimeoutImage(9, frame, 100), -1);
  EXPECT_EQ(module->GetIncomingFrameRate(9), 0u);
  EXPECT_FALSE(module->HasIncomingRenderStream(9));
  EXPECT_EQ(module->RegisterRawFrameCallback(9, nullptr), -1);
  EXPECT_EQ(module->FullScreenRender(nullptr, true), -1);
}

TEST_F(ModuleVideoRenderImplTest, TheExternalRendererGivesEveryStreamItselfAsSink) {
  RenderPtr module = Make(kRenderExternal);
  VideoRenderCallback* first = module->AddIncomingRenderStream(1, 0, 0, 0, 1, 1);
  VideoRenderCallback* second = module->AddIncomingRenderStream(2, 0, 0, 0, 1, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second) << "the module hands out each stream's own sink";
  // Values the external renderer would not give, so the zeros read back prove that it wrote them.
  // `right` comes back as 0 although the stream was added with 1: this renderer does not report
  // the placing.
  uint32_t zOrder = 9;
  float left = 1, top = 1, right = 1, bottom = 1;
  EXPECT_EQ(module->GetIncomingRenderStreamProperties(1, zOrder, left, top, right, bottom), 0);
  EXPECT_EQ(zOrder, 0u);
  EXPECT_EQ(right, 0);
  EXPECT_FALSE(module->IsFullScreen());
  ASSERT_EQ(module->StartRender(1), 0);
  VideoFrame frame;
  Fill(frame, clock_.nowMs.load(), 5);
  EXPECT_EQ(first->RenderFrame(1, frame), 0) << "taken, and shown nowhere";
}

// Two streams on layer 2 must keep separate entries, told apart by their left edges of 0.5 and 0.
TEST_F(ModuleVideoRenderImplTest, StreamsSharingAZOrderBothGetChannels) {
  auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
  window->addSubview(parent);
  RenderPtr module = Make(kRenderiOS, parent.get());
  ASSERT_NE(module->AddIncomingRenderStream(1, 2, 0, 0, 1, 1), nullptr);
  ASSERT_NE(module->AddIncomingRenderStream(2, 2, 0.5f, 0.5f, 1, 1), nullptr);
  uint32_t zOrder = 0;
  float left = 0, top = 0, right = 0, bottom = 0;
  ASSERT_EQ(module->GetIncomingRenderStreamProperties(2, zOrder, left, top, right, bottom), 0);
  EXPECT_EQ(zOrder, 2u);
  EXPECT_EQ(left, 0.5f);
  // Read into the same variables after stream 2, so `left` has to change from 0.5 back to 0.
  ASSERT_EQ(module->GetIncomingRenderStreamProperties(1, zOrder, left, top, right, bottom), 0);
  EXPECT_EQ(zOrder, 2u);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(module->GetIncomingRenderStreamProperties(3, zOrder, left, top, right, bottom), -1);
  EXPECT_EQ(module->DeleteIncomingRenderStream(2), 0);
  EXPECT_EQ(module->GetIncomingRenderStreamProperties(2, zOrder, left, top, right, bottom), -1);
}

// `sink` is obtained before the window changes and used after it: the stream object stays, and
// only the platform sink behind it is replaced.
TEST_F(ModuleVideoRenderImplTest, ChangeWindowMovesRunningStreamsToNewSinks) {
  auto first = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
  auto second = std::make_shared<UIView>(CGRectMake(0, 0, 480, 320));
  window->addSubview(first);
  window->addSubview(second);
  RenderPtr module = Make(kRenderiOS, first.get());
  VideoRenderCallback* sink = module->AddIncomingRenderStream(1, 0, 0, 0, 1, 1);
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(module->StartRender(1), 0);
  EXPECT_EQ(module->ChangeWindow(second.get()), 0);
  EXPECT_EQ(module->Window(), first.get()) << "the stored window stays";
  // The stream's thread keeps delivering, now to the new renderer's channel (a deleted sink
  // would be a use after free).
  for (int i = 0; i < 5; ++i) {
    VideoFrame frame;
    // Each round has its own level, 50 to 54, so a match on the first byte proves that this
    // round's frame got through and not the one before.
    Fill(frame, clock_.nowMs.load(), static_cast<uint8_t>(50 + i));
    EXPECT_EQ(sink->RenderFrame(1, frame), 0);
    // Moves the time on between rounds, so the five frames carry render times 40 ms apart.
    clock_.nowMs += 40;
    VideoFrame last;
    ASSERT_TRUE(runUntil([&] {
      module->GetLastRenderedFrame(1, last);
      return last.Length() > 0 && last.Buffer()[0] == 50 + i;
    }));
  }
  // A null window is reported as -1, but the module stays usable: the stream can still be stopped.
  EXPECT_EQ(module->ChangeWindow(nullptr), -1);
  EXPECT_EQ(module->StopRender(1), 0);
}

// A render module is made, its stream added and started on an engine thread, as a call does,
// while the display's GL set-up is held: none of it waits for the set-up or for the main thread.
// The stream's pictures show once the display is made.
TEST_F(ModuleVideoRenderImplTest, StreamsStartWithoutWaitingForTheDisplayAndShowOnceItIsMade) {
  UIApplication::sharedApplication()->becomeActive();  // the display draws only then
  auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 160, 120));
  window->addSubview(parent);
  // If starting the stream waited for the set-up, the hold would have to run out after three
  // seconds, and ranOut() would count it.
  platform::media::test::HeldGlSetUp held(std::chrono::seconds(3));
  RenderPtr module;
  VideoRenderCallback* sink = nullptr;
  // Atomic because it is polled while the other thread runs. `module` and `sink` can be plain
  // variables: they are read only after the join.
  std::atomic<bool> started = false;
  const auto asked = std::chrono::steady_clock::now();
  std::thread call([&] {
    module = Make(kRenderDefault, parent.get());
    sink = module->AddIncomingRenderStream(1, 2, 0, 0, 1, 1);
    module->StartRender(1);
    started = true;
  });
  runUntil([&] { return started.load(); });
  call.join();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked);
  EXPECT_EQ(held.ranOut(), 0) << "the engine thread waited " << waited.count()
                              << " ms for the display's set-up";
  ASSERT_NE(sink, nullptr);

  uint32_t shown = 0;
  const auto showsRed = [&] { return ShowsRed(*sink, *parent, &shown); };
  // Waits until the set-up has really begun, so the next check falls within it and not before it.
  EXPECT_TRUE(runUntil([&] { return held.begun() == 1; }));
  EXPECT_FALSE(showsRed()) << "nothing is drawn while the display is being made";
  // Released only after the negative check; from here the same polling must turn red.
  held.release();
  EXPECT_TRUE(runUntil(showsRed)) << std::hex << shown << " not " << kRedShown;
  EXPECT_EQ(module->StopRender(1), 0);
}

// Displays of calls that ended before their set-up began are not made: the set-ups run one after
// another, so each would hold back the display of the call that goes on. Here five modules are
// made and deleted, as five video calls ended at once, while the first set-up is held.
TEST_F(ModuleVideoRenderImplTest, ADisplayWhoseModuleWentBeforeItsSetUpBeganIsNotMade) {
  UIApplication::sharedApplication()->becomeActive();
  auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 160, 120));
  window->addSubview(parent);
  platform::media::test::HeldGlSetUp held(std::chrono::seconds(3));
  // Each module is destroyed at the end of its round, before the next is made.
  for (int call = 0; call < 5; ++call) {
    RenderPtr ended = Make(kRenderDefault, parent.get());
    ended->AddIncomingRenderStream(1, 2, 0, 0, 1, 1);
    ended->StartRender(1);
    // Only the first round waits for its set-up to begin. That one occupies the set-up, so the
    // other four modules are gone before theirs could start.
    if (call == 0) {
      EXPECT_TRUE(runUntil([&] { return held.begun() == 1; }));
    }
  }
  // Made while the first set-up is still held, so its own has to queue behind whatever the ended
  // modules left.
  RenderPtr module = Make(kRenderDefault, parent.get());
  VideoRenderCallback* sink = module->AddIncomingRenderStream(1, 2, 0, 0, 1, 1);
  ASSERT_NE(sink, nullptr);
  module->StartRender(1);
  held.release();
  uint32_t shown = 0;
  EXPECT_TRUE(runUntil([&] { return ShowsRed(*sink, *parent, &shown); }))
      << std::hex << shown << " not " << kRedShown;
  // Six modules were made in all. One set-up had begun before its module went and one belongs to
  // the live module, which gives 2; making every display would give 6.
  EXPECT_EQ(held.begun(), 2) << "set-ups begun: the one held and the live module's";
  EXPECT_EQ(module->StopRender(1), 0);
}

}  // namespace
}  // namespace tessaromedia
