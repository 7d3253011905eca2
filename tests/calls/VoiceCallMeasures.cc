/*
 * Turns recorded 16-bit samples into figures the call tests can judge: levels, gaps, click delays
 * and how well speech survived. Most measures cut the audio into fixed blocks or windows, drop an
 * incomplete one at the end, and take a median, a maximum or a share of them. ExpectTone and
 * ExpectPitch report to gtest themselves, while the others return their figure for the caller to
 * judge. MatchSpeech, the longest, works on loudness envelopes: it finds one lag for the whole
 * speech, refines it second by second, then uses those lags to check the pauses. The functions
 * share constants but no changing state.
 */
#include "tests/calls/VoiceCallMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioMeasures.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_coding/main/test/ModuleLink.h"
#include "tests/calls/CallAudio.h"

namespace voicecall {
namespace {

constexpr int kRate = callaudio::kDeviceRateHz;
constexpr int kToneWindow = kRate / 5;
// Starting value of the maxima below, and the result when there is too little audio to measure.
constexpr double kNoBlockDb = -200;
// A tone is heard above this level (silence and the codecs' noise stay far below).
constexpr double kHeardDb = -50;

}  // namespace

std::vector<int16_t> Played::from(uint64_t from, uint64_t to) const {
  // The second clamp uses the already clamped `from` as its lower bound, so a reversed range gives
  // an empty vector instead of a negative length. With first = 1000 and 500 samples held,
  // from(900, 1200) returns the 200 samples 1000 to 1199.
  from = std::clamp(from, first, end());
  to = std::clamp(to, from, end());
  return std::vector<int16_t>(samples.begin() + static_cast<long>(from - first),
                              samples.begin() + static_cast<long>(to - first));
}

double RoundTripLevelDb(const tessaromedia::CodecInst& codec, double hz) {
  constexpr int kSeconds = 3;
  testbed::LinkConfig config;
  config.sendCodec = codec;
  config.inputRateHz = codec.plfreq;
  testbed::ModuleLink link(config);
  const std::vector<int16_t> tone =
      tessaromedia::test::Sine(hz, codec.plfreq, kSeconds * codec.plfreq, callaudio::kToneAmplitude);
  // A failed send is recorded but does not end the function, which must still return a level.
  EXPECT_EQ(link.Send(tone), 0) << codec.plname;
  const testbed::LinkOutput out = link.Run(kSeconds * 100);
  // The last second, after the decoder settled.
  if (out.rateHz <= 0 || out.samples.size() < static_cast<size_t>(out.rateHz)) return kNoBlockDb;
  // Counted in the link's output rate, which need not be the codec's: out.rateHz samples are one
  // second.
  return tessaromedia::test::LevelDb(out.samples.data() + out.samples.size() - out.rateHz,
                                     out.rateHz);
}

void ExpectTone(const std::vector<int16_t>& samples, double hz, double levelDb, const char* side,
                int seconds) {
  SCOPED_TRACE(side);
  const size_t span = static_cast<size_t>(seconds) * kRate;
  // A fatal failure leaves only this function; the caller runs on.
  ASSERT_GE(samples.size(), span);
  int windows = 0;
  int good = 0;
  std::string misses;
  // Starts `seconds` before the end, so whatever came earlier, such as the call settling, has no
  // say.
  for (size_t start = samples.size() - span; start + kToneWindow <= samples.size();
       start += kToneWindow) {
    const tessaromedia::test::SineFit fit =
        tessaromedia::test::FitSine(samples.data() + start, kToneWindow, kRate, hz);
    const double level = tessaromedia::test::LevelDb(samples.data() + start, kToneWindow);
    // Both must hold in the same window. At 440 Hz the pitch may be off by 2.2 Hz.
    const bool ok = std::abs(fit.frequencyHz - hz) <= hz * 0.005 && std::abs(level - levelDb) <= 2.0;
    ++windows;
    good += ok ? 1 : 0;
    if (!ok) {
      misses += " [" + std::to_string(start) + ": " + std::to_string(fit.frequencyHz) + " Hz, " +
                std::to_string(level) + " dB]";
    }
  }
  // Three quarters in whole numbers: two seconds make 10 windows, and 8 must be good, since 4 * 7
  // = 28 is under 30.
  EXPECT_GE(4 * good, 3 * windows) << "windows off:" << misses << " (level wanted " << levelDb
                                   << " dB)";
}

void ExpectPitch(const std::vector<int16_t>& samples, double hz, const char* side) {
  SCOPED_TRACE(side);
  ASSERT_GE(samples.size(), static_cast<size_t>(kToneWindow));
  int windows = 0;
  int good = 0;
  std::string misses;
  for (size_t start = 0; start + kToneWindow <= samples.size(); start += kToneWindow) {
    const tessaromedia::test::SineFit fit =
        tessaromedia::test::FitSine(samples.data() + start, kToneWindow, kRate, hz);
    const double level = tessaromedia::test::LevelDb(samples.data() + start, kToneWindow);
    // The level is required too, because a frequency fitted to near silence proves nothing.
    const bool ok = std::abs(fit.frequencyHz - hz) <= hz * 0.005 && level > kHeardDb;
    ++windows;
    good += ok ? 1 : 0;
    if (!ok) {
      misses += " [" + std::to_string(start) + ": " + std::to_string(fit.frequencyHz) + " Hz, " +
                std::to_string(level) + " dB, SNR " + std::to_string(fit.snrDb) + " dB]";
    }
  }
  EXPECT_GE(4 * good, 3 * windows) << good << " of " << windows << " windows hold " << hz
                                   << " Hz; off:" << misses;
}

double LongestGapMs(const std::vector<int16_t>& samples, int skipMs) {
  constexpr int kBlock = kRate / 200;
  constexpr double kBlockMs = 5.0;
  std::vector<double> levels;
  for (size_t at = 0; at + kBlock <= samples.size(); at += kBlock) {
    levels.push_back(tessaromedia::test::LevelDb(samples.data() + at, kBlock));
  }
  if (levels.empty()) return 0;
  std::vector<double> sorted = levels;
  // Works on a copy, since the search for runs below needs the levels in time order.
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  // Relative to the audio's own median, so the playback level does not matter: a median of -12 dB
  // puts the floor at -32 dB. This relies on at least half of the blocks holding sound; otherwise
  // the median is itself a silent block.
  const double floor = sorted[sorted.size() / 2] - 20;
  // The audio begins at its first block above the floor.
  size_t first = 0;
  while (first < levels.size() && levels[first] < floor) ++first;
  int run = 0;
  int longest = 0;
  // The skip is cut to whole blocks: 12 ms skips two. A skip past the end leaves nothing to scan
  // and gives 0.
  for (size_t block = first + static_cast<size_t>(skipMs / kBlockMs); block < levels.size();
       ++block) {
    // Any block at or above the floor ends the run. Silence at the very end counts as a gap as
    // well.
    run = levels[block] < floor ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest * kBlockMs;
}

double LoudestBlockDb(const std::vector<int16_t>& samples) {
  constexpr int kBlock = kRate / 100;
  double loudest = kNoBlockDb;
  for (size_t at = 0; at + kBlock <= samples.size(); at += kBlock) {
    loudest = std::max(loudest, tessaromedia::test::LevelDb(samples.data() + at, kBlock));
  }
  return loudest;
}

double StrongestWindowDb(const std::vector<int16_t>& samples, double hz) {
  constexpr int kWindow = kRate / 20;
  double strongest = kNoBlockDb;
  // Windows overlap by half, so a burst of up to 25 ms lies whole within one of them instead of
  // being split at a border, unless it falls in the incomplete end.
  for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow / 2) {
    strongest = std::max(strongest, testbed::GoertzelDb(samples.data() + at, kWindow, hz, kRate));
  }
  return strongest;
}

std::vector<double> ClickRoundTrips(const Played& played, uint64_t started, int clicks) {
  const std::vector<int16_t> click = testbed::Click();
  // Index 0 is now the moment capture began, so places in `heard` compare directly with the places
  // where clicks were sent.
  const std::vector<int16_t> heard = played.from(started, played.end());
  // The first click is the first sample after the start above a quarter of the loudest; each next
  // is looked for a click period after the one before.
  int loudest = 0;
  for (int16_t sample : heard) loudest = std::max(loudest, std::abs(int{sample}));
  // At least 1: in pure silence a threshold of 0 would accept the first sample as a click, while 1
  // lets the search run off the end and the result stay empty.
  const int loud = std::max(1, loudest / 4);
  constexpr size_t kSearch = kRate / 10;
  size_t expected = callaudio::kClickLead;
  while (expected < heard.size() && std::abs(int{heard[expected]}) < loud) ++expected;
  std::vector<double> trips;
  for (int k = 0; k < clicks && expected < heard.size(); ++k) {
    const size_t sent = callaudio::kClickLead + static_cast<size_t>(k) * callaudio::kClickPeriod;
    // Guards the unsigned subtraction. The search reaches 100 ms to either side of the expected
    // place.
    const size_t from = expected > kSearch ? expected - kSearch : 0;
    const size_t found = testbed::FindClick(heard, click, from, expected + kSearch);
    // Steps from where this click was found, not from where it was sent, so a slowly changing
    // delay is followed.
    expected = found + callaudio::kClickPeriod;
    // A click found no later than it was sent is dropped, which also keeps the unsigned difference
    // from wrapping; the result may therefore hold fewer than clicks - 1 entries.
    if (k > 0 && found > sent) trips.push_back(static_cast<double>(found - sent));
  }
  return trips;
}

std::vector<int16_t> MakeSpeech(const std::string& text, const std::string& path) {
  const std::string spoken = path + ".espeak.wav";
  const tessaromedia::test::ToolResult speech =
      tessaromedia::test::RunTool("espeak-ng -w '" + spoken + "' '" + text + "' 2>&1");
  // Needs the file the first command wrote, and brings it to the rate and format the measures work
  // in. If the first command failed, this one still runs and both outputs go into the failure
  // message.
  const tessaromedia::test::ToolResult converted = tessaromedia::test::RunTool(
      "sox '" + spoken + "' -r 16000 -c 1 -b 16 '" + path + "' 2>&1");
  if (speech.status != 0 || converted.status != 0) {
    ADD_FAILURE() << speech.output << converted.output;
    return {};
  }
  return callaudio::ReadWave(path);
}

namespace {

constexpr int kEnvelopeBlock = kRate / 100;

std::vector<double> EnvelopeOf(const std::vector<int16_t>& samples) {
  std::vector<double> envelope;
  for (size_t at = 0; at + kEnvelopeBlock <= samples.size(); at += kEnvelopeBlock) {
    double energy = 0;
    for (size_t i = at; i < at + kEnvelopeBlock; ++i) energy += double(samples[i]) * samples[i];
    // The block's RMS in sample units: a block of samples all at 1000 or -1000 gives 1000.
    envelope.push_back(std::sqrt(energy / kEnvelopeBlock));
  }
  return envelope;
}

// Pearson correlation of a[from, from + n) and b[from + lag, from + lag + n).
double CorrelationAt(const std::vector<double>& a, const std::vector<double>& b, size_t from,
                     size_t n, size_t lag) {
  // The caller must keep n above zero and both ranges inside their vectors; nothing is checked
  // here. Removing the means and dividing by the spread makes the result independent of loudness,
  // so a copy at half volume still gives 1.
  double meanA = 0;
  double meanB = 0;
  for (size_t i = from; i < from + n; ++i) {
    meanA += a[i];
    meanB += b[i + lag];
  }
  meanA /= n;
  meanB /= n;
  double cross = 0;
  double varianceA = 0;
  double varianceB = 0;
  for (size_t i = from; i < from + n; ++i) {
    cross += (a[i] - meanA) * (b[i + lag] - meanB);
    varianceA += (a[i] - meanA) * (a[i] - meanA);
    varianceB += (b[i + lag] - meanB) * (b[i + lag] - meanB);
  }
  // A flat envelope has no shape to compare and would divide by zero; it counts as no match.
  return varianceA > 0 && varianceB > 0 ? cross / std::sqrt(varianceA * varianceB) : 0;
}

}  // namespace

SpeechMatch MatchSpeech(const std::vector<int16_t>& source, const std::vector<int16_t>& played,
                        int maxLagBlocks) {
  const std::vector<double> sourceEnvelope = EnvelopeOf(source);
  const std::vector<double> playedEnvelope = EnvelopeOf(played);
  SpeechMatch match;
  if (sourceEnvelope.empty()) return match;
  const size_t n = sourceEnvelope.size();
  // Only a positive correlation sets a lag, and on a tie the smallest lag stays. Otherwise
  // lagBlocks remains -1, meaning not found.
  double best = 0;
  // The whole source must fit behind the lag: 600 source blocks in 620 played ones allow lags 0 to
  // 20, and a shorter recording allows none.
  for (int lag = 0; lag <= maxLagBlocks && static_cast<size_t>(lag) + n <= playedEnvelope.size();
       ++lag) {
    const double correlation =
        CorrelationAt(sourceEnvelope, playedEnvelope, 0, n, static_cast<size_t>(lag));
    if (correlation > best) {
      best = correlation;
      match.lagBlocks = lag;
    }
  }
  if (match.lagBlocks < 0) return match;
  // Second by second, each within kDrift blocks of the one before (the first of the whole's lag):
  // the jitter buffer stretches or shortens the pauses by a block or two at a time, and after a
  // stall of the path (a loaded host holds every packet for a while) it plays with up to a
  // hundred milliseconds more delay, which it then works off.
  constexpr size_t kWindowBlocks = 100;
  constexpr int kDrift = 12;
  std::vector<double> windows;
  std::vector<int> lags;  // per second of the source, silent ones too
  int lag = match.lagBlocks;
  for (size_t from = 0; from < n; from += kWindowBlocks) {
    // The last window may be short: with 650 blocks it has 50 and is still measured, with 640 it
    // has 40 and only inherits the lag.
    const size_t length = std::min(kWindowBlocks, n - from);
    if (length < kWindowBlocks / 2 ||
        *std::max_element(sourceEnvelope.begin() + static_cast<long>(from),
                          sourceEnvelope.begin() + static_cast<long>(from + length)) < 30) {
      lags.push_back(lag);  // silence or a short end: no envelope to follow
      continue;
    }
    // Below what a real match gives, so the first candidate that fits is normally taken, even at
    // 0. If none fits, it stays -1 and is stored as 0, which pulls the median down.
    double window = -1;
    int windowLag = lag;
    // Each second searches around the previous one's lag, so the delay can wander far in total:
    // from lag 10 the search covers 0 to 22, and from 22 it covers 10 to 34.
    for (int candidate = std::max(0, lag - kDrift); candidate <= lag + kDrift; ++candidate) {
      // Larger candidates would overrun the recording too, so the search ends here.
      if (from + length + static_cast<size_t>(candidate) > playedEnvelope.size()) break;
      const double correlation = CorrelationAt(sourceEnvelope, playedEnvelope, from, length,
                                               static_cast<size_t>(candidate));
      if (correlation > window) {
        window = correlation;
        windowLag = candidate;
      }
    }
    lag = windowLag;
    lags.push_back(lag);
    windows.push_back(std::max(0.0, window));
    match.seconds += " [" + std::to_string(from / kWindowBlocks) + " s: lag " + std::to_string(lag) +
                     ", " + std::to_string(window).substr(0, 5) + "]";
  }
  if (windows.empty()) return match;
  std::vector<double> sorted = windows;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  // The median keeps one badly disturbed second from deciding the result.
  match.correlation = sorted[sorted.size() / 2];
  constexpr int kSettled = 5;
  int quietRun = 0;
  for (size_t block = 0; block < n; ++block) {
    const double sourceDb =
        tessaromedia::test::LevelDb(source.data() + block * kEnvelopeBlock, kEnvelopeBlock);
    quietRun = sourceDb < -60.0 ? quietRun + 1 : 0;
    // The first five quiet blocks of each pause are passed over, so a pause of 20 blocks counts as
    // 15.
    if (quietRun <= kSettled) continue;
    // `lags` has an entry for every window, silent ones included, so this index is valid for each
    // source block. Block 130 at lag 23 is compared with the played samples from 153 * 160 =
    // 24480.
    const size_t at = (block + static_cast<size_t>(lags[block / kWindowBlocks])) * kEnvelopeBlock;
    if (at + kEnvelopeBlock > played.size()) break;
    ++match.pauses;
    // The limit is 10 dB looser than the source's, leaving room for some noise added on the way.
    match.quietPauses +=
        tessaromedia::test::LevelDb(played.data() + at, kEnvelopeBlock) < -50.0 ? 1 : 0;
  }
  return match;
}

}  // namespace voicecall
