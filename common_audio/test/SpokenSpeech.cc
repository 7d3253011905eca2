/*
 * Makes a clip of synthetic speech with espeak-ng and sox, and marks which of its blocks contain
 * speech. Each sentence passes through files in a temporary folder, is read back as raw samples
 * and is joined to the clip between pauses. The marks are computed last, over the whole clip. If a
 * tool or the folder fails, the caller gets an empty clip instead of a partial one.
 */
#include "common_audio/test/SpokenSpeech.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "common_audio/test/AudioAnalysis.h"

namespace tessaromedia::test {
namespace {

struct SpokenUtterance {
  const char* voice;
  const char* text;
};

// Sentences of their own: none of them is in the SILK tables' training corpus.
constexpr SpokenUtterance kSpokenUtterances[] = {
    {"en-us+m3", "The lighthouse keeper painted his little boat a bright shade of green."},
    {"en-gb+f2", "Fresh bread and warm soup were waiting for us after the long walk home."},
    {"cmn+m1", "明天早上我们一起去市场买一些新鲜的水果。"},
    {"cmn+f4", "她把那本旧书放回了书架最上面的一层。"},
};

// Inside single quotes the shell treats everything literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string SpokenQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::vector<bool> SpeechBlocks(const std::vector<int16_t>& samples, int rateHz) {
  const size_t block = static_cast<size_t>(rateHz / 50);
  std::vector<double> levels;
  for (size_t at = 0; at + block <= samples.size(); at += block) {
    double sum = 0;
    for (size_t i = at; i < at + block; ++i) sum += double(samples[i]) * samples[i];
    // The floor keeps the logarithm finite: a block of zeros comes out near -120 dB.
    levels.push_back(10 * std::log10(std::max(sum / block, 1e-3) / (32767.0 * 32767.0)));
  }
  const double loudest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
  std::vector<bool> speech(levels.size());
  for (size_t b = 0; b < levels.size(); ++b) {
    // A block must pass both limits. With the loudest block at -15 dB the threshold is -50; with
    // it at -30 the fixed -55 applies, so a faint clip does not have its noise marked as speech.
    speech[b] = levels[b] > loudest - 35 && levels[b] > -55;
  }
  return speech;
}

// A positive bandHz adds a sinc low-pass at that frequency after the rate change; 0 leaves the
// band as it is.
SpokenSpeech MakeSpokenSpeech(int rateHz, int bandHz) {
  SpokenSpeech clip;
  std::string folder = (std::filesystem::temp_directory_path() / "palvor-speech-XXXXXX").string();
  // mkdtemp writes the unique name over the X characters, so `folder` has to be a modifiable
  // string and holds the real path only after this call.
  if (mkdtemp(folder.data()) == nullptr) return clip;
  const std::vector<int16_t> pause(static_cast<size_t>(rateHz * 3 / 10), 0);
  bool ok = true;
  for (const SpokenUtterance& utterance : kSpokenUtterances) {
    const std::string wav = folder + "/u.wav";
    const std::string raw = folder + "/u.raw";
    // Halved first: espeak-ng speaks close to full scale, and resampling would clip.
    const std::string command = "espeak-ng -v " + std::string(utterance.voice) + " -w " + wav +
                                " " + SpokenQuoted(utterance.text) + " && sox -D " + wav +
                                " -b 16 -e signed-integer -c 1 -t raw " + raw + " vol 0.5 rate " +
                                std::to_string(rateHz) +
                                (bandHz > 0 ? " sinc -" + std::to_string(bandHz) : "");
    if (RunTool(command + " 2>/dev/null").status != 0) {
      ok = false;
      break;
    }
    const std::vector<int16_t> spoken = ReadSamples(raw);
    // An empty or unreadable file counts as a failure even though the tools reported success.
    if (spoken.empty()) {
      ok = false;
      break;
    }
    clip.samples.insert(clip.samples.end(), pause.begin(), pause.end());
    clip.samples.insert(clip.samples.end(), spoken.begin(), spoken.end());
  }
  std::error_code ignored;
  // Runs before the check of `ok`, so the folder is removed after a failure too. The error_code
  // form keeps a failed removal from throwing.
  std::filesystem::remove_all(folder, ignored);
  if (!ok) return SpokenSpeech{};
  // A pause precedes each sentence and this one closes the clip, so four sentences carry five
  // pauses of 300 ms.
  clip.samples.insert(clip.samples.end(), pause.begin(), pause.end());
  clip.rateHz = rateHz;
  clip.speechBlocks = SpeechBlocks(clip.samples, rateHz);
  return clip;
}

}  // namespace tessaromedia::test
