#pragma once

#include <string>

#include "voice_engine/main/source/ChannelManager.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEErrors.h"

namespace tessaromedia::voe {

// True when the engine is initialised; otherwise stores 8026.
inline bool EngineInitialized(SharedData& shared) {
  if (shared.statistics().Initialized()) return true;
  shared.SetLastError(kVeNotInitialized, kLevelError);
  return false;
}

// Runs `work` on the channel, held for the call, when it exists; otherwise stores 8002 with
// `notFoundText` and answers -1 (or `failed`).
template <typename Work, typename Result = int>
Result OnChannel(SharedData& shared, int channel, const char* notFoundText, Work work,
                 Result failed = -1) {
  ChannelScoped scoped(shared.channel_manager(), channel);
  Channel* channelPtr = scoped.Get();
  if (channelPtr == nullptr) {
    shared.SetLastError(kVeChannelNotValid, kLevelError, notFoundText);
    return failed;
  }
  return work(*channelPtr);
}

// Runs `work` on the channel when the engine is initialised and the channel exists; otherwise
// stores 8026 or 8002 with "<operation>() failed to locate channel" and answers -1.
template <typename Work>
int WithChannel(SharedData& shared, int channel, const char* operation, Work work) {
  if (!EngineInitialized(shared)) return -1;
  const std::string text = std::string(operation) + "() failed to locate channel";
  return OnChannel(shared, channel, text.c_str(), work);
}

}  // namespace tessaromedia::voe
