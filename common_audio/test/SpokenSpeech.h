#pragma once

#include <cstdint>
#include <vector>

// Real speech for codec tests, made at test time: espeak-ng speaks fixed English and Mandarin
// sentences with male and female voices, and sox (no dither) brings each utterance to the rate
// asked for. The same clip comes out at every rate, so that figures at two rates compare the
// same words. Needs espeak-ng and sox on the path (scripts/install-deps).
namespace tessaromedia::test {

struct SpokenSpeech {
  std::vector<int16_t> samples;
  // Per 20 ms block: true where the block is speech (its level within 35 dB of the loudest
  // block and above -55 dB).
  std::vector<bool> speechBlocks;
  int rateHz = 0;
};

// The clip: four utterances (English male and female, Mandarin male and female) with 300 ms of
// silence before each and after the last, about 13 s in all, at half of espeak-ng's full scale.
// `bandHz` above 0 low-passes the speech to that band (sox's sinc filter). Empty when a tool
// fails.
SpokenSpeech MakeSpokenSpeech(int rateHz, int bandHz = 0);

// The 20 ms speech blocks of any signal by the rule above.
std::vector<bool> SpeechBlocks(const std::vector<int16_t>& samples, int rateHz);

}  // namespace tessaromedia::test
