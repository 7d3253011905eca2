// The external media interface's registrations and refusals.

#include <gtest/gtest.h>

#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEExternalMedia.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// Does nothing with the audio; the test needs two distinct objects to register, not their effect.
class ExternalMediaNullProcessor : public ExternalMediaProcess {
 public:
  void Process(int, ProcessingTypes, int16_t[], int, int, bool) override {}
};

TEST(VoEExternalMedia, RegistrationsByTypeAndTheUnsupportedDeviceOperations) {
  test::DrivenEngine driven;
  // No getter returns this interface, so the test casts down to the implementation, which converts
  // to its external media base. The reference is good while `driven` lives.
  VoEExternalMedia& media = *static_cast<VoiceEngineImpl*>(driven.engine);
  ExternalMediaNullProcessor first;
  ExternalMediaNullProcessor second;
  int16_t samples[160] = {};
  // A marker value that shows whether the refused playout call writes its length.
  int length = -5;
  // External recording and playout are refused before and after Init.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(media.SetExternalRecordingStatus(true), -1);
    EXPECT_EQ(driven.base->LastError(), kVeFuncNotSupported);
    EXPECT_EQ(media.SetExternalPlayoutStatus(true), -1);
    EXPECT_EQ(media.ExternalRecordingInsertData(samples, 160, 16000, 0), -1);
    EXPECT_EQ(media.ExternalPlayoutGetData(samples, 16000, 0, length), -1);
    EXPECT_EQ(driven.base->LastError(), kVeFuncNotSupported);
    EXPECT_EQ(length, -5);
    // Init happens at the end of the first round, so the same refusals are checked once without
    // and once with a running engine.
    if (round == 0) {
      EXPECT_EQ(media.RegisterExternalMediaProcessing(0, kRecordingAllChannelsMixed, first), -1);
      EXPECT_EQ(driven.base->LastError(), kVeNotInitialized);
      ASSERT_EQ(driven.Init(), 0);
    }
  }
  // The refused calls with `true` must not have switched the shared flags on.
  EXPECT_FALSE(driven.shared().ext_recording());
  EXPECT_FALSE(driven.shared().ext_playout());
  const int channel = driven.base->CreateChannel();

  // The mixers' types ignore the channel and replace their processor.
  for (int type : {kPlaybackAllChannelsMixed, kRecordingAllChannelsMixed}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(media.RegisterExternalMediaProcessing(-1, type, first), 0);
    // Channel 7 was not created and a processor is already registered, yet the result is 0: the
    // mixer swaps `first` for `second`.
    EXPECT_EQ(media.RegisterExternalMediaProcessing(7, type, second), 0);
    EXPECT_EQ(media.DeRegisterExternalMediaProcessing(-1, type), 0);
    // Repeating the deregistration is harmless and gives 0 again.
    EXPECT_EQ(media.DeRegisterExternalMediaProcessing(-1, type), 0);
  }
  // The channel's types need the channel and refuse a second processor.
  for (int type : {kPlaybackPerChannel, kRecordingPerChannel}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(media.RegisterExternalMediaProcessing(-1, type, first), -1);
    EXPECT_EQ(driven.base->LastError(), kVeChannelNotValid);
    ASSERT_EQ(media.RegisterExternalMediaProcessing(channel, type, first), 0);
    // `first` stays registered after this refusal, which is why one deregistration below is
    // enough.
    EXPECT_EQ(media.RegisterExternalMediaProcessing(channel, type, second), -1);
    EXPECT_EQ(driven.base->LastError(), kVeInvalidOperation);
    ASSERT_EQ(media.DeRegisterExternalMediaProcessing(channel, type), 0);
    // The refusal above left 8088 in the store. Without this reset the check after the next call
    // would pass even if that call stored nothing.
    driven.shared().statistics().SetLastError(0);
    EXPECT_EQ(media.DeRegisterExternalMediaProcessing(channel, type), 0);
    EXPECT_EQ(driven.base->LastError(), kVeInvalidOperation);  // a warning
  }
  // Types outside 0..3: -1 without a code.
  for (int type : {4, 9, -1}) {
    SCOPED_TRACE(type);
    // Cleared in each round so that the 0 expected at the end proves that neither call stored a
    // code.
    driven.shared().statistics().SetLastError(0);
    EXPECT_EQ(media.RegisterExternalMediaProcessing(channel, type, first), -1);
    EXPECT_EQ(media.DeRegisterExternalMediaProcessing(channel, type), -1);
    EXPECT_EQ(driven.base->LastError(), 0);
  }
}

}  // namespace
}  // namespace tessaromedia
