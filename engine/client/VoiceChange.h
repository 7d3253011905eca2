#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/ECSountTouchConfig.h"

// The voice change of both roads (the message manager's and SoundTouchMultiThread): mono 16-bit
// samples through a SoundTouch processor with the change's tempo, pitch and rate (sequence 40 ms,
// seek window 15 ms, overlap 6 ms). The processor is flushed at the end, so the tail of the
// sound is kept. Any thread; each call has its own processor.
std::vector<int16_t> changeVoiceSamples(const std::vector<int16_t>& samples,
                                        const sountTouchConfig& config);

// The 16-bit samples of a sound file's audio: the "data" chunk of a RIFF/WAVE file of 16-bit
// or 8-bit PCM (8-bit centred: (byte - 128) x 256), or the whole file as raw 16-bit samples.
// `sampleRate` gets the WAV file's rate (left alone for raw data). A WAV file whose chunks run
// past the data or whose format is not 8- or 16-bit mono PCM gives no samples.
std::vector<int16_t> soundFileSamples(const std::vector<uint8_t>& file, int32_t* sampleRate);

// The whole content of a file; none when it cannot be read.
std::optional<std::vector<uint8_t>> readVoiceFile(const std::string& path);

// Samples as little-endian 16-bit bytes.
std::vector<uint8_t> samplesToBytes(const std::vector<int16_t>& samples);

// Writes `bytes` to `path` whole: into a scratch file beside it, then renamed over it. False
// when either step fails (the scratch file is removed then).
bool writeVoiceFile(const std::string& path, const std::vector<uint8_t>& bytes);
