#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Signals of the voice call tests and benchmarks, shared by the test process and call_peer
// --media: both devices run at 16 kHz.
namespace callaudio {

constexpr int kDeviceRateHz = 16000;
constexpr double kToneAmplitude = 6000;
// Clicks (testbed::Click) every half second after kClickLead samples of silence.
constexpr size_t kClickPeriod = kDeviceRateHz / 2;
constexpr size_t kClickLead = 400;

std::vector<int16_t> ClickTrain(int clicks);

// The frames of one cycle of the process's running audio device (0 when none ran).
uint32_t DeviceCycleFrames();

// The samples of a 16-bit WAVE file; empty when it cannot be read.
std::vector<int16_t> ReadWave(const std::string& path);

}  // namespace callaudio
