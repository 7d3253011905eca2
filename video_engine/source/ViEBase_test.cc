/*
 * Tests the engine's life cycle and its base interface through the public calls, checking both the
 * return value and the code that LastError gives afterwards. The VideoEngine tests mostly create
 * and delete the engine by hand to follow reference counts, while the ViEBase tests let
 * vietest::Engine own it. Failing calls are listed in tables of lambdas run against one engine, so
 * the state built up before a table decides which error each row meets. Trace texts are waited for
 * rather than read at once. Reading the last error also clears it, and several checks depend on
 * that.
 */
#include "video_engine/source/ViEBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "system_wrappers/interface/CpuWrapper.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

// The first engine dies with the inner block, before the second is built, so a freed id would show
// up as first_id again. The starting id is read rather than fixed because other tests in the same
// process may have created engines already.
TEST(VideoEngine, InstanceIdsCountUpAndAreNeverReused) {
  int first_id = 0;
  {
    vietest::Engine engine;
    first_id = engine.shared().instance_id();
  }
  vietest::Engine engine;
  EXPECT_EQ(engine.shared().instance_id(), first_id + 1);
}

TEST(VideoEngine, GetInterfaceOfNoEngineIsNull) {
  EXPECT_EQ(ViEBase::GetInterface(nullptr), nullptr);
  EXPECT_EQ(ViECodec::GetInterface(nullptr), nullptr);
  // Delete sets the caller's pointer to null on success, so it needs a variable to refer to and
  // not a bare nullptr.
  VideoEngine* none = nullptr;
  EXPECT_FALSE(VideoEngine::Delete(none));
}

TEST(VideoEngine, DeleteIsRefusedWhileAnInterfaceIsHeldNamingCaptureBeforeCodec) {
  vietest::TraceLines traces;
  VideoEngine* vie = VideoEngine::Create();
  ViECodec* codec = ViECodec::GetInterface(vie);
  // This comparison takes a second codec reference, which is why the Release below returns 1 and
  // not 0. One codec hold is left for the later Delete to trip over.
  ASSERT_EQ(ViECodec::GetInterface(vie), codec);
  EXPECT_EQ(codec->Release(), 1);
  ViECapture* capture = ViECapture::GetInterface(vie);
  EXPECT_FALSE(VideoEngine::Delete(vie));
  EXPECT_TRUE(traces.WaitForEnding("ViECapture ref count: 1"));
  EXPECT_EQ(capture->Release(), 0);
  EXPECT_FALSE(VideoEngine::Delete(vie));
  EXPECT_TRUE(traces.WaitForEnding("ViECodec ref count: 1"));
  // A refused Delete leaves the caller's pointer alone, so the same variable serves for the next
  // try.
  ASSERT_NE(vie, nullptr);
  EXPECT_EQ(codec->Release(), 0);
  EXPECT_TRUE(VideoEngine::Delete(vie));
  EXPECT_EQ(vie, nullptr);
  // The count of 0 needs every other engine in the process to be gone by now, so a test that
  // leaked one would make this fail.
  EXPECT_TRUE(traces.WaitForEnding("Delete: instance deleted. Remaining instances: 0"));
}

TEST(VideoEngine, ReleaseAtZeroIsRefusedAndTheCountStaysAtZero) {
  vietest::TraceLines traces;
  VideoEngine* vie = VideoEngine::Create();
  ViEBase* base = ViEBase::GetInterface(vie);
  EXPECT_EQ(base->Release(), 0);
  EXPECT_EQ(base->Release(), -1);
  EXPECT_TRUE(traces.WaitForEnding("ViEBase release too many times"));
  // The interface can still be called at count zero because the engine itself is alive. This read
  // also clears the code, so the later check for 0 really shows that the render interface stored
  // nothing.
  EXPECT_EQ(base->LastError(), kViEAPIDoesNotExist);
  // A later holder keeps the engine alive: its reference is counted from 0, not from -1.
  ViEBase* holder = ViEBase::GetInterface(vie);
  EXPECT_FALSE(VideoEngine::Delete(vie));
  EXPECT_EQ(holder->Release(), 0);

  ViERender* render = ViERender::GetInterface(vie);
  EXPECT_EQ(render->Release(), 0);
  EXPECT_EQ(render->Release(), -1);
  EXPECT_EQ(holder->LastError(), 0);  // the render interface stores no code
  EXPECT_TRUE(VideoEngine::Delete(vie));
}

TEST(ViEBase, OperationsBeforeInitFail) {
  vietest::Engine engine(/*init=*/false);
  ViEBase& base = engine.base();
  int channel = 5;
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  // The lambdas capture `base` and `channel` by reference and run only in the loop below. The four
  // send and receive rows expect the invalid channel code, the others the not initialised one.
  const Case cases[] = {
      {"SetVoiceEngine", [&] { return base.SetVoiceEngine(nullptr); }, kViENotInitialized},
      {"CreateChannel", [&] { return base.CreateChannel(channel); }, kViENotInitialized},
      {"CreateChannel with original", [&] { return base.CreateChannel(channel, 0); },
       kViENotInitialized},
      {"DeleteChannel", [&] { return base.DeleteChannel(0); }, kViENotInitialized},
      {"ConnectAudioChannel", [&] { return base.ConnectAudioChannel(0, 0); }, kViENotInitialized},
      {"DisconnectAudioChannel", [&] { return base.DisconnectAudioChannel(0); },
       kViENotInitialized},
      {"StartSend", [&] { return base.StartSend(0); }, kViEBaseInvalidChannelId},
      {"StopSend", [&] { return base.StopSend(0); }, kViEBaseInvalidChannelId},
      {"StartReceive", [&] { return base.StartReceive(0); }, kViEBaseInvalidChannelId},
      {"StopReceive", [&] { return base.StopReceive(0); }, kViEBaseInvalidChannelId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(base.LastError(), c.error);
    // The second read gives 0 since the first one cleared the code. Each row therefore starts
    // clean and cannot pass on the code of the row before.
    EXPECT_EQ(base.LastError(), 0);
  }
  // A failed CreateChannel must not write its output argument.
  EXPECT_EQ(channel, 5);
}

TEST(ViEBase, InitTwiceSucceedsAndVersionIsFixed) {
  vietest::TraceLines traces;
  vietest::Engine engine;
  // The Engine helper has already run Init by default, so this is the second call.
  EXPECT_EQ(engine.base().Init(), 0);
  EXPECT_TRUE(traces.WaitForEnding("Init called twice"));

  char version[1024];
  // Filling the buffer with 'x' leaves no zero in it, so the string comparison holds only if
  // GetVersion writes its own terminator.
  memset(version, 'x', sizeof(version));
  EXPECT_EQ(engine.base().GetVersion(version), 0);
  EXPECT_STREQ(version, "VideoEngine 3.2.0\n");
  EXPECT_EQ(engine.base().GetVersion(nullptr), -1);
  EXPECT_EQ(engine.base().LastError(), kViEBaseInvalidArgument);
}

TEST(ViEBase, ChannelOperationsReportTheirCodes) {
  vietest::Engine engine;
  ViEBase& base = engine.base();
  EXPECT_EQ(base.SetVoiceEngine(nullptr), 0);
  int channel = -1;
  ASSERT_EQ(base.CreateChannel(channel), 0);
  EXPECT_EQ(channel, 0);
  int second = -1;
  ASSERT_EQ(base.CreateChannel(second), 0);
  EXPECT_EQ(second, 1);

  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  int created = 7;
  // Channels 0 and 1 exist here, so 9 is an unused id. Channel 0 has neither a send destination
  // nor a local receiver, which is what makes the StartSend and StartReceive rows fail.
  const Case cases[] = {
      {"connecting audio without a voice engine", [&] { return base.ConnectAudioChannel(0, 0); },
       kViEBaseVoEFailure},
      {"stopping a channel that does not send", [&] { return base.StopSend(0); },
       kViEBaseNotSending},
      {"receiving without a local receiver", [&] { return base.StartReceive(0); },
       kViEBaseUnknownError},
      {"deleting an unused id", [&] { return base.DeleteChannel(9); }, kViEBaseInvalidChannelId},
      {"a missing original channel", [&] { return base.CreateChannel(created, 9); },
       kViEBaseInvalidChannelId},
      {"sending without a destination", [&] { return base.StartSend(0); }, kViEBaseUnknownError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(base.LastError(), c.error);
  }
  EXPECT_EQ(created, 7);

  // Channel ids are reused, unlike instance ids: with 1 still in use, deleting 0 makes 0 the next
  // id handed out.
  EXPECT_EQ(base.DeleteChannel(0), 0);
  int reused = -1;
  ASSERT_EQ(base.CreateChannel(reused), 0);
  EXPECT_EQ(reused, 0);
}

TEST(ViEBase, StartSendTwiceLeavesTheEncoderRunning) {
  vietest::Engine engine;
  ViEBase& base = engine.base();
  int channel = -1;
  ASSERT_EQ(base.CreateChannel(channel), 0);
  const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 2u);
  ASSERT_TRUE(engine.WithChannel(channel, [&](ViEChannel& vie_channel, ViEEncoder&) {
    EXPECT_EQ(vie_channel.SetSendDestination("127.0.0.1", ports[0], ports[1], 0, 0), 0);
  }));
  EXPECT_EQ(base.StartSend(channel), 0);
  EXPECT_EQ(base.StartSend(channel), -1);
  EXPECT_EQ(base.LastError(), kViEBaseAlreadySending);
  // The refused second start must not leave the encoder paused, as the channel is still sending.
  engine.WithChannel(
      channel, [&](ViEChannel&, ViEEncoder& encoder) { EXPECT_FALSE(encoder.PausedForTest()); });

  int receive_only = -1;
  ASSERT_EQ(base.CreateReceiveChannel(receive_only, channel), 0);
  EXPECT_EQ(base.StartSend(receive_only), -1);
  EXPECT_EQ(base.LastError(), kViEBaseReceiveOnlyChannel);
  // Stopping succeeds, which shows that the refused starts did not end the sending.
  EXPECT_EQ(base.StopSend(channel), 0);
}

// Reports the same load on each query. The per-process queries fail with -1, and the core list is
// empty, with a count of 0 and a null array.
class ViEBaseFixedLoad : public CpuWrapper {
 public:
  explicit ViEBaseFixedLoad(int32_t load) : load_(load) {}
  int32_t AverageUsage() override { return load_; }
  int32_t UsageOfProcess(char*, uint32_t) override { return -1; }
  int32_t UsageOfProcessId(uint32_t) override { return -1; }
  int32_t CoreUsage(uint32_t& numCores, uint32_t*& coreLoads) override {
    numCores = 0;
    coreLoads = nullptr;
    return load_;
  }
  void Reset() override {}
  void Stop() override {}

 private:
  int32_t load_;
};

// Keeps the latest reported load. It is atomic because the alarm may come from another thread
// while the test polls the value.
class ViEBaseAlarms : public ViEBaseObserver {
 public:
  void PerformanceAlarm(unsigned int cpu_load) override { last_load = cpu_load; }
  std::atomic<unsigned int> last_load{0};
};

TEST(ViEBase, PerformanceObserverIsAlarmedAboveThreeQuartersLoad) {
  vietest::Engine engine;
  engine.shared().vie_performance_monitor()->SetCpuLoadSourceForTest(
      [] { return std::make_unique<ViEBaseFixedLoad>(90); });
  // Declared after the engine, so it is destroyed first. It has to be deregistered before the test
  // ends, and a fatal assertion between the two calls would skip that.
  ViEBaseAlarms alarms;
  EXPECT_EQ(engine.base().DeregisterObserver(), -1);
  EXPECT_EQ(engine.base().LastError(), kViEBaseObserverNotRegistered);
  ASSERT_EQ(engine.base().RegisterObserver(alarms), 0);
  EXPECT_EQ(engine.base().RegisterObserver(alarms), -1);
  EXPECT_EQ(engine.base().LastError(), kViEBaseObserverAlreadyRegistered);
  EXPECT_TRUE(vietest::WaitUntil([&] { return alarms.last_load == 90; }));
  EXPECT_EQ(engine.base().DeregisterObserver(), 0);

  ViEPerformanceMonitor monitor(99);
  EXPECT_EQ(monitor.Init(nullptr), -1);
}

}  // namespace
}  // namespace tessaromedia
