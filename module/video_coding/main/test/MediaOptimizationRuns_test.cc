// Media optimisation over a minute of frames with an encoder model: the dropper against an
// overshooting encoder, the protection methods over a grid of channels, and quality-mode
// decisions over content, rate and size. Each run prints its figures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "module/interface/VideoContentMetrics.h"
#include "module/video_coding/main/source/VCMMediaOptimization.h"
#include "module/video_coding/main/test/EncoderModel.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace testbed {
namespace {

using namespace tessaromedia;

// Shared by the runs below; the rates passed to SetTargetRates are in kbit/s.
constexpr int kFrameRate = 30;
constexpr uint32_t kTargetKbps = 500;
// Outside its overshoot the encoder's rate control keeps it just under its target.
constexpr double kOnTarget = 0.95;

// Encoded bytes summed per second of the run, and the times of the frames that were dropped before
// encoding.
struct DropperRun {
  std::vector<uint32_t> bytesPerSecond;
  std::vector<int64_t> dropTimesMs;
};

// 60 s at 30 frames/s; the encoder overshoots by `overshoot` from 20 s to 40 s.
DropperRun RunDropper(bool dropperOn, double overshoot) {
  SettableClock clock(0);
  VCMMediaOptimization optimization(0, &clock);
  optimization.Reset();
  optimization.SetEncodingData(kVideoCodecVP8, 1000, kFrameRate, kTargetKbps, 640, 480, 1);
  optimization.EnableFrameDropper(dropperOn);
  EncoderModel encoder(kFrameRate, 3000);
  encoder.SetTargetKbps(kTargetKbps);
  DropperRun run;
  run.bytesPerSecond.assign(60, 0);
  for (int frame = 0; frame < 60 * kFrameRate; ++frame) {
    // Computed from the frame number, so rounding doesn't add up: 0, 33, 66, 100 ms. The last of
    // the 1800 frames falls at 59966 ms, which keeps nowMs / 1000 within the 60 buckets.
    const int64_t nowMs = frame * 1000 / kFrameRate;
    clock.SetMs(nowMs);
    // Once a second the optimiser turns the available rate, here with no loss and a 50 ms round
    // trip, into the encoder's target.
    if (frame % kFrameRate == 0) encoder.SetTargetKbps(optimization.SetTargetRates(kTargetKbps, 0, 50));
    encoder.SetOvershoot(nowMs >= 20000 && nowMs < 40000 ? overshoot : kOnTarget);
    optimization.UpdateIncomingFrameRate();
    // The decision comes before encoding. A dropped frame never reaches the encoder model, adds no
    // bytes and isn't reported as encoded data; a key frame that was due moves to the next frame
    // that gets through.
    if (optimization.DropFrame()) {
      run.dropTimesMs.push_back(nowMs);
      continue;
    }
    const EncoderModel::Frame encoded = encoder.Encode(nowMs);
    // Feeds the actual size back, which is how the optimiser can learn that the encoder
    // overshoots.
    optimization.UpdateWithEncodedData(encoded.bytes, encoded.key ? kVideoFrameKey : kVideoFrameDelta);
    run.bytesPerSecond[nowMs / 1000] += encoded.bytes;
  }
  return run;
}

// Mean rate over the seconds from `from` up to but not including `to`, which must be larger. One
// second of 62500 bytes gives 500 kbit/s.
double Kbps(const std::vector<uint32_t>& bytesPerSecond, int from, int to) {
  double bytes = 0;
  for (int s = from; s < to; ++s) bytes += bytesPerSecond[s];
  return bytes * 8 / 1000 / (to - from);
}

// Runs the same overshoot with and without the dropper, so the second run shows that the encoder
// model would really exceed the target if left alone.
TEST(VCMMediaOptimization, TheDropperHoldsAnOvershootingEncoderToItsTarget) {
  const DropperRun on = RunDropper(/*dropperOn=*/true, 1.5);
  const DropperRun off = RunDropper(/*dropperOn=*/false, 1.5);
  std::printf("dropper on: %.1f kbit/s over the run, %.1f during the overshoot, %zu drops\n",
              Kbps(on.bytesPerSecond, 0, 60), Kbps(on.bytesPerSecond, 20, 40), on.dropTimesMs.size());
  std::printf("dropper off: %.1f kbit/s over the run, %.1f during the overshoot\n",
              Kbps(off.bytesPerSecond, 0, 60), Kbps(off.bytesPerSecond, 20, 40));
  EXPECT_LE(Kbps(on.bytesPerSecond, 0, 60), 1.1 * kTargetKbps);
  // Pairs of seconds even out the key frame that comes every 3 s. At 95 % of 500 kbit/s a second
  // with a key frame carries about 561 kbit/s and one without about 432, a mean of 497 against the
  // limit of 650.
  for (int s = 0; s + 2 <= 60; ++s) {
    EXPECT_LE(Kbps(on.bytesPerSecond, s, s + 2), 1.3 * kTargetKbps) << "from " << s << " s";
  }
  // Stops the test here if nothing was dropped, since front() and back() below need at least one
  // element.
  ASSERT_FALSE(on.dropTimesMs.empty());
  std::printf("drops from %lld to %lld ms\n", static_cast<long long>(on.dropTimesMs.front()),
              static_cast<long long>(on.dropTimesMs.back()));
  for (int64_t dropMs : on.dropTimesMs) {
    EXPECT_GE(dropMs, 20000);
    // The overshoot ends at 40 s; one more second is allowed for late drops.
    EXPECT_LT(dropMs, 41000) << "drops only while the encoder overshoots";
  }
  // An overshoot of 1.5 on 500 kbit/s comes to about 750, comfortably over the 700 asked for here.
  EXPECT_GT(Kbps(off.bytesPerSecond, 20, 40), 1.4 * kTargetKbps) << "without the dropper it passes";
}

// Tries 3 methods × 4 round trips × 4 losses × 4 sizes × 4 rates, 768 cases, and checks rules that
// should hold across the grid instead of exact factors.
TEST(VCMMediaOptimization, ProtectionOverAGridOfChannels) {
  struct Size {
    uint16_t width, height;
  };
  const VCMProtectionMethodType methods[] = {VCMProtectionMethodType::kNack,
                                             VCMProtectionMethodType::kFec,
                                             VCMProtectionMethodType::kNackFec};
  const char* methodNames[] = {"NACK", "FEC", "hybrid"};
  const int rtts[] = {10, 50, 100, 250};
  // Loss is given on a scale of 0 to 255, so 64 means 64 / 255, about 25 %.
  const uint8_t losses[] = {0, 13, 26, 64};  // 0, 5, 10, 25 %
  const Size sizes[] = {{176, 144}, {352, 288}, {640, 480}, {1280, 720}};
  const uint32_t rates[] = {100, 300, 700, 1500};
  std::printf("method rtt loss size rate: delta key uep frames overhead target\n");
  for (int m = 0; m < 3; ++m) {
    for (int rtt : rtts) {
      for (uint8_t loss : losses) {
        for (const Size& size : sizes) {
          for (uint32_t rate : rates) {
            SettableClock clock(1000);
            // A fresh optimiser and clock for each case, so no rate or loss history carries over
            // from the one before.
            VCMMediaOptimization optimization(0, &clock);
            optimization.Reset();
            optimization.SetEncodingData(kVideoCodecVP8, 2000, kFrameRate, rate, size.width,
                                         size.height, 1);
            RecordingProtectionCallback protection;
            // The callback reports bits per second, while the grid's rates are in kbit/s.
            protection.videoRateBps = rate * 1000;
            protection.lossShare = loss / 255.0;
            optimization.RegisterProtectionCallback(&protection);
            optimization.EnableProtectionMethod(true, methods[m]);
            // A few seconds of frames so that the rates and packets per frame are known.
            EncoderModel encoder(kFrameRate, 3000);
            encoder.SetTargetKbps(rate);
            for (int frame = 0; frame < 3 * kFrameRate; ++frame) {
              clock.SetMs(1000 + frame * 1000 / kFrameRate);
              optimization.UpdateIncomingFrameRate();
              const EncoderModel::Frame encoded = encoder.Encode(clock.NowMs());
              optimization.UpdateWithEncodedData(encoded.bytes,
                                                 encoded.key ? kVideoFrameKey : kVideoFrameDelta);
            }
            // The only SetTargetRates call of the case, made after the 90 warm-up frames; the loss
            // and round trip enter here, and exactly one protection request is expected in total.
            const uint32_t target = optimization.SetTargetRates(rate, loss, rtt);
            ASSERT_EQ(protection.delta.size(), 1u);
            const FecParameters& delta = protection.delta.back();
            const FecParameters& key = protection.key.back();
            std::printf("%s %d %u %ux%u %u: %d %d %d/%d %d %u %u\n", methodNames[m], rtt, loss,
                        size.width, size.height, rate, delta.fec_rate, key.fec_rate,
                        delta.use_unequal_protection, key.use_unequal_protection, delta.max_frames,
                        rate - target, target);
            // The loss is converted to int because a uint8_t would be streamed as a character.
            SCOPED_TRACE(testing::Message() << methodNames[m] << " rtt " << rtt << " loss "
                                            << int{loss} << " " << size.width << "x"
                                            << size.height << " " << rate);
            // Protection may take at most half the rate. The subtraction is unsigned, so a target
            // above the rate fails as well: 300 - 301 wraps to 4294967295.
            EXPECT_LE(rate - target, rate / 2);
            // Unequal protection is never asked for; without FEC factors the delta switch keeps
            // its first value.
            const bool computed = methods[m] != VCMProtectionMethodType::kNack && loss > 0;
            EXPECT_EQ(delta.use_unequal_protection, !computed);
            EXPECT_FALSE(key.use_unequal_protection);
            EXPECT_GE(delta.max_frames, 1);
            EXPECT_LE(delta.max_frames, 6);
            EXPECT_LE(delta.fec_rate, 255);
            EXPECT_LE(key.fec_rate, 255);
            if (methods[m] == VCMProtectionMethodType::kNack || loss == 0) {
              EXPECT_EQ(delta.fec_rate, 0);
              EXPECT_EQ(key.fec_rate, 0);
            } else {
              // Key frames must get at least as much FEC as delta frames, since the frames after
              // them depend on them.
              EXPECT_GE(key.fec_rate, delta.fec_rate);
            }
            // Of the grid's round trips only 10 ms falls under this limit.
            if (methods[m] == VCMProtectionMethodType::kNackFec && rtt < 20) {
              EXPECT_EQ(delta.fec_rate, 0) << "short round trips leave delta frames to NACK";
            }
            if (methods[m] == VCMProtectionMethodType::kFec && loss > 0) {
              EXPECT_GE(key.fec_rate, VCMFecMethod::ToRtpProtectionRate(loss)) << "at least the loss";
            }
          }
        }
      }
    }
  }
}

// Plays one minute of frames for each of 48 combinations of content, size and rate, and checks the
// timing and shape of each change the optimiser asks for.
TEST(VCMMediaOptimization, QualityDecisionsOverContentRateAndSize) {
  struct Content {
    const char* name;
    float motion, detail;
  };
  const Content contents[] = {
      {"still plain", 0.01f, 0.01f}, {"moving plain", 0.1f, 0.01f},
      {"medium", 0.05f, 0.03f},      {"still detailed", 0.01f, 0.05f},
  };
  struct Size {
    uint16_t width, height;
  };
  const Size sizes[] = {{320, 240}, {640, 480}, {960, 540}, {1280, 720}};
  const uint32_t rates[] = {60, 200, 700};
  int decisions = 0;
  for (const Content& content : contents) {
    for (const Size& size : sizes) {
      for (uint32_t rate : rates) {
        SCOPED_TRACE(testing::Message() << content.name << " " << size.width << "x" << size.height
                                        << " " << rate);
        SettableClock clock(0);
        VCMMediaOptimization optimization(0, &clock);
        optimization.Reset();
        RecordingQmCallback qm;
        optimization.RegisterVideoQMCallback(&qm);
        // The clock moves on after Reset, so encoding starts at 2000 ms and not at zero.
        clock.SetMs(2000);
        optimization.SetEncodingData(kVideoCodecVP8, 2000, kFrameRate, rate, size.width,
                                     size.height, 1);
        VideoContentMetrics metrics;
        metrics.motionMagnitude = content.motion;
        metrics.spatialPredErr = metrics.spatialPredErrH = metrics.spatialPredErrV = content.detail;
        EncoderModel encoder(kFrameRate, 3000);
        uint32_t frameRate = kFrameRate;
        // Kept in microseconds because a whole-millisecond step would drift: 33 ms is 30.3
        // frames/s, while 33333 µs places frames at 2000, 2034, 2067 and 2100 ms.
        int64_t nextFrameUs = 2000 * 1000;
        // Steps by the millisecond and not by the frame, so the once-a-second target update
        // doesn't depend on the current frame rate.
        for (int64_t ms = 2000; ms < 62000; ++ms) {
          clock.SetMs(ms);
          // Set before SetTargetRates, so a decision made inside that call is logged with the
          // right time.
          qm.nowMs = ms;
          if (ms % 1000 == 0) encoder.SetTargetKbps(optimization.SetTargetRates(rate, 0, 50));
          // The source follows the latest decision from the same millisecond on; the lower limit
          // of 1 keeps the division below from dividing by zero.
          if (!qm.settings.empty()) frameRate = std::max<uint32_t>(qm.settings.back().frameRate, 1);
          if (ms * 1000 < nextFrameUs) continue;
          nextFrameUs += 1000000 / frameRate;
          optimization.UpdateIncomingFrameRate();
          // Content is reported for each incoming frame, including those that are then dropped.
          optimization.UpdateContentData(&metrics);
          if (optimization.DropFrame()) continue;
          const EncoderModel::Frame encoded = encoder.Encode(ms);
          optimization.UpdateWithEncodedData(encoded.bytes,
                                             encoded.key ? kVideoFrameKey : kVideoFrameDelta);
        }
        // Starting at the beginning of the run holds the first decision to the 10 s spacing too:
        // none may come before 12000 ms.
        int64_t previousMs = 2000;
        for (const RecordingQmCallback::Setting& setting : qm.settings) {
          std::printf("%s %ux%u %u kbit/s: at %lld ms -> %ux%u %u fps\n", content.name, size.width,
                      size.height, rate, static_cast<long long>(setting.atMs), setting.width,
                      setting.height, setting.frameRate);
          EXPECT_GE(setting.atMs - previousMs, 10000);
          previousMs = setting.atMs;
          // Even sides let the half-size I420 chroma planes line up exactly.
          EXPECT_EQ(setting.width % 2, 0u);
          EXPECT_EQ(setting.height % 2, 0u);
          EXPECT_LE(setting.width, size.width);
          EXPECT_LE(setting.height, size.height);
          EXPECT_GT(setting.frameRate, 0u);
          ++decisions;
        }
      }
    }
  }
  // Without any decision the checks in the loop above would never have run.
  EXPECT_GT(decisions, 0);
}

}  // namespace
}  // namespace testbed
